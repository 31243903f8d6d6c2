#pragma once
// A headless machine for the tests of the graphics layer and above: installed as the platform
// (and text console) while it lives.

#include <string_view>

#include "graphics/HeadlessPlatform.h"
#include "graphics/Mouse.h"

class ScopedHeadless {
 public:
  explicit ScopedHeadless(std::string_view script = {}, THeadlessOptions options = quiet())
      : machine(script, std::move(options)) {
    installPlatform(&machine);
  }
  ~ScopedHeadless() { installPlatform(nullptr); }
  ScopedHeadless(const ScopedHeadless&) = delete;
  ScopedHeadless& operator=(const ScopedHeadless&) = delete;

  // Options that keep the console text out of the test's output.
  static THeadlessOptions quiet() {
    THeadlessOptions o;
    o.echo = false;
    return o;
  }

  HeadlessPlatform machine;
};
