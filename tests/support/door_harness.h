#pragma once

#include <gtest/gtest.h>

#include <string>

#include "door/door.h"
#include "support/fakes.h"

namespace tavrin::test {

// A door on fakes: a fake clock, keyboard, screen view, caller line and program runner.
// Start() leaves the door as start-up would, without reading any file.
struct DoorHarness {
  FakeClock clock;
  FakeKeyboard keyboard;
  FakeView view;
  LocalConsole console{keyboard, &view};
  FakeLineOpener opener;
  SerialPort serial{opener, clock};
  FakeRunner runner;
  Door door{DoorServices{clock, console, serial, runner}};

  // A caller on COM1 (remote) or at the local keyboard.
  void Start(bool remote, bool colour, std::int16_t minutes = 60) {
    CallerInfo& c = door.caller;
    c.sysopName = "Sam Sysop";
    c.callerName = "JOHN DOE";
    c.minutesAtEntry = minutes;
    c.pageLength = 23;
    c.colour = colour ? 1 : 0;
    c.portNumber = remote ? 1 : 0;
    c.connectSpeed = 2400;
    c.portSpeed = 2400;
    SessionState& i = door.info;
    i.bbsName = "Test BBS";
    i.minutesLeft = minutes;
    i.colourMode = colour ? ColourMode::kColour : ColourMode::kPlain;
    i.localMode = remote ? 0 : 1;
    door.PrepareFixedTexts();
    i.doorStartTime = i.timeOfLastCheck = door.DoorClock();
    i.lastActivityTime = i.doorStartTime;
    if (remote) {
      ASSERT_EQ(serial.ComInstall(0, 2400, 0, 0), 0);
      ASSERT_EQ(serial.ComSetLine(0, 8), 0);
    }
  }

  FakeLine& Line() { return *opener.line; }
  // What the caller received since the last call.
  std::string TakeSent() {
    if (serial.Installed() && Line().carrier) serial.Flush(clock.MonotonicMs());
    std::string s = std::move(Line().sent);
    Line().sent.clear();
    return s;
  }
  // Bytes from the caller. They have arrived a while ago, as the port sees it: its next look
  // reads the line (a port reads a line it found quiet only every few milliseconds, and the
  // fake clock does not move by itself).
  void Type(std::string_view bytes) {
    Line().incoming.append(bytes);
    serial.LookAgain();
  }
  std::string Row(int row) const { return console.Grid().RowText(row); }

  // Runs f, which must end the door (DoorExit); fails the test when it returns.
  template <class F>
  void ExpectExit(F f) {
    bool exited = false;
    try {
      f();
    } catch (const DoorExit&) {
      exited = true;
    }
    EXPECT_TRUE(exited) << "the door did not end";
  }
};

}  // namespace tavrin::test
