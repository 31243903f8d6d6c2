#pragma once
// Files of fixed-size records (U7MAP, U7CHUNKS, U7NBUF.DAT): record n at n * size.

#include <cstdint>

#include "shell/DosFiles.h"

// Reads record n into rec. Bytes of the record that lie past the end of the file read as zero,
// a failed check.
void readRecord(DosFile& f, uint32_t n, void* rec, uint32_t size);
// Writes record n from rec.
void writeRecord(DosFile& f, uint32_t n, const void* rec, uint32_t size);
