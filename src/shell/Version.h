#pragma once

// The version the program reports everywhere: console titles, the log, archive titles.
inline constexpr const char* TARVELIN_VERSION = "1.9c";
