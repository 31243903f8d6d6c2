#pragma once
// A private copy of a generated game installation, started the way the program starts it, for
// scripted runs of the screens on the headless machine. Each run gets a fresh machine (graphics
// started as InitGraphic does) and ends when its script has run out and the screen waits.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gamefiles/ChnkFile.h"
#include "gamefiles/IRegFile.h"
#include "gamefiles/NPCs.h"
#include "gamefiles/RegsFile.h"
#include "gamefiles/TFA.h"
#include "gamefiles/Texts.h"
#include "gamefiles/U7Files.h"
#include "graphics/Mouse.h"
#include "graphics/Screen.h"
#include "graphics/Shots.h"
#include "graphics/Shapes.h"
#include "shell/Asserts.h"
#include "shell/Common.h"
#include "shell/U7Files.h"
#include "support/GameModules.h"
#include "support/PlatformSupport.h"
#include "support/TestSupport.h"
#include "ui/Event.h"
#include "ui/Tools.h"

class ScreenWorld : public ::testing::Test {
 protected:
  // Changes to the installation before the modules open it.
  virtual void prepare(const fs::path& game) {}
  // The start steps of the modules above the interaction framework.
  virtual void startViews() {}
  // The edition of the generated world: "bg" or "si".
  virtual std::string edition() const { return "bg"; }
  // Its size: "small" or "full".
  virtual std::string worldSize() const { return "small"; }

  void SetUp() override {
    copyTree(generatedWorld(edition(), worldSize(), 1), game());
    prepare(game());
    startGame();
  }

  // The program ended and started again on a copy of another installation in game().
  void restartOn(const fs::path& installation) {
    machine_.reset();
    runExitChain();
    resetModules();
    fs::remove_all(game());
    copyTree(installation, game());
    startGame();
  }

  // The modules started on game() as the program starts them.
  void startGame() {
    resetModules();
    RecordingConsole quiet;
    startU7Files({}, game().string());
    loadMapCoords();
    startTFA();
    LibStart(startShapes, doneShapes);
    LibStart(startTexts, doneTexts);
    startIRegFile();
    startNPCs();
    LibStart(startChnkFile, doneChnkFile);
    LibStart(startRegsFile, doneRegsFile);
    startViews();
    Common::flags = flagBit(showFixed) | flagBit(showMoveable) | flagBit(showNPC) | flagBit(allowMouseMove);
    Common::content = entireMap;
  }

  void TearDown() override {
    machine_.reset();
    runExitChain();
    resetModules();
  }

 public:
  // Every module's state as at the program's start (also for tests that open the world
  // themselves).
  static void resetModules() {
    resetGameModules();
    Screen::reset();
    Event::reset();
    Tools::reset();
    Mouse::reset();
    Shapes::reset();
    Randomize(0);
  }

 protected:
  // Runs body on a fresh headless machine under the script until the script has run out and
  // the program waits (or body returns). Gives the machine, which lives until the next run.
  HeadlessPlatform& run(const std::string& script, const std::function<void()>& body) {
    machine_.reset();
    THeadlessOptions options = ScopedHeadless::quiet();
    options.shotsDir = shots();
    machine_ = std::make_unique<ScopedHeadless>(script, options);
    InitGraphic();
    try {
      body();
    } catch (const ProgramExit&) {
    }
    return machine_->machine;
  }

  // The messages (errorMsg and notices) shown during the last watched run.
  std::vector<std::string> messages;

  // Runs body on a machine that notes every message as it is shown.
  void runWatched(const std::string& script, const std::function<void()>& body) {
    struct Watching : HeadlessPlatform {
      Watching(const std::string& s, std::vector<std::string>& out)
          : HeadlessPlatform(s, ScopedHeadless::quiet()), seen(out) {}
      void messageShown(std::string_view text) override { seen.emplace_back(text); }
      std::vector<std::string>& seen;
    };
    machine_.reset();
    messages.clear();
    Watching w(script, messages);
    installPlatform(&w);
    InitGraphic();
    try {
      body();
    } catch (const ProgramExit&) {
    }
    installPlatform(nullptr);
  }
  bool shown(const std::string& message) const {
    for (const std::string& m : messages)
      if (m.rfind(message, 0) == 0) return true;
    return false;
  }

  fs::path game() const { return work_.path() / "game"; }
  fs::path shots() const { return work_.path() / "shots"; }
  fs::path staticFile(const std::string& name) const { return game() / "STATIC" / name; }
  fs::path gamedatFile(const std::string& name) const { return game() / "GAMEDAT" / name; }

  // The palette index at a screen pixel of the machine of the last run.
  uint8_t pixel(int x, int y) const { return machine_->machine.screen()[y * SCREEN_W + x]; }
  // The text of the last run's screen at row, from column col on, len characters.
  // Cells that show no glyph of the font in one colour read as '~'.
  std::string text(int col, int row, int len) const {
    std::string s;
    for (int c = col; c < col + len; ++c) {
      const int ch = cellCharacter(machine_->machine.screen(), c, row);
      s += ch < 0 ? '~' : static_cast<char>(ch);
    }
    return s;
  }

  TempDir work_{true};
  std::unique_ptr<ScopedHeadless> machine_;
};
