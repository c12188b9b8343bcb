#include "door/caller_line.h"

#include <gtest/gtest.h>

#include <string>

#include "door/door32_sys.h"

namespace tavrin {
namespace {

using Line = CommandLineOptions::Line;
using Drop = DropFileLine::Kind;
using Caller = CallerLine::Kind;
using Handed = HandedLine::Kind;

CommandLineOptions Options(Line line, int socket = -1, bool telnet = true) {
  CommandLineOptions o;
  o.line = line;
  o.socket = socket;
  o.telnet = telnet;
  return o;
}

TEST(CallerLine, DropFilesNameTheirLines) {
  EXPECT_EQ(DropFileLineOfPort(0).kind, Drop::kLocal);
  EXPECT_EQ(DropFileLineOfPort(2).kind, Drop::kComPort);
  EXPECT_EQ(DropFileLineOfPort(2).port, 2);
  const std::pair<std::int16_t, Drop> types[] = {{kDoor32Local, Drop::kLocal},
                                                 {kDoor32Serial, Drop::kSerialHandle},
                                                 {kDoor32Telnet, Drop::kSocketHandle},
                                                 {3, Drop::kUnknown},
                                                 {-1, Drop::kUnknown}};
  for (const auto& [type, kind] : types) {
    SCOPED_TRACE(type);
    const DropFileLine line = DropFileLineOfDoor32(type, 7);
    EXPECT_EQ(line.kind, kind);
    EXPECT_EQ(line.handle, 7);
  }
}

TEST(CallerLine, TheCommandLineWinsAndANegativeHandleIsNoDescriptor) {
  struct Case {
    const char* what;
    CommandLineOptions options;
    DropFileLine drop;
    Caller kind;
    int portIndex;
    Handed handed;
    int descriptor;
    bool telnet;
  };
  const DropFileLine local = DropFileLineOfPort(0);
  const DropFileLine com2 = DropFileLineOfPort(2);
  const DropFileLine socket5 = DropFileLineOfDoor32(kDoor32Telnet, 5);
  const DropFileLine enigma = DropFileLineOfDoor32(kDoor32Telnet, -1);
  const DropFileLine serial4 = DropFileLineOfDoor32(kDoor32Serial, 4);
  const DropFileLine envy = DropFileLineOfDoor32(kDoor32Local, 9);
  const Case cases[] = {
      {"DOOR.SYS COM0:", Options(Line::kFromDropFile), local, Caller::kLocal, 0, {}, -1, false},
      {"DOOR.SYS COM2:", Options(Line::kFromDropFile), com2, Caller::kComPort, 1, {}, -1, false},
      {"COM0: with -STDIO is a caller on stdio", Options(Line::kStdio), local, Caller::kHanded, 0,
       Handed::kStdio, -1, false},
      {"COM2: with -STDIO", Options(Line::kStdio), com2, Caller::kHanded, 0, Handed::kStdio, -1,
       false},
      {"COM2: with -LOCAL", Options(Line::kLocal), com2, Caller::kLocal, 0, {}, -1, false},
      {"-SOCKET over the drop file", Options(Line::kSocket, 8), com2, Caller::kHanded, 0,
       Handed::kSocket, 8, true},
      {"-SOCKET -NOTELNET", Options(Line::kSocket, 8, false), local, Caller::kHanded, 0,
       Handed::kSocket, 8, false},
      {"DOOR32.SYS telnet socket", Options(Line::kFromDropFile), socket5, Caller::kHanded, 0,
       Handed::kSocket, 5, true},
      {"DOOR32.SYS socket with -NOTELNET", Options(Line::kFromDropFile, -1, false), socket5,
       Caller::kHanded, 0, Handed::kSocket, 5, false},
      {"DOOR32.SYS serial descriptor", Options(Line::kFromDropFile), serial4, Caller::kHanded, 0,
       Handed::kSerial, 4, false},
      {"DOOR32.SYS socket -1 (ENiGMA)",
       Options(Line::kFromDropFile),
       enigma,
       Caller::kNone,
       0,
       {},
       -1,
       false},
      {"DOOR32.SYS socket -1 with -STDIO", Options(Line::kStdio), enigma, Caller::kHanded, 0,
       Handed::kStdio, -1, false},
      {"DOOR32.SYS serial -1",
       Options(Line::kFromDropFile),
       DropFileLineOfDoor32(1, -1),
       Caller::kNone,
       0,
       {},
       -1,
       false},
      {"DOOR32.SYS comm type 3",
       Options(Line::kFromDropFile),
       DropFileLineOfDoor32(3, 5),
       Caller::kNone,
       0,
       {},
       -1,
       false},
      {"DOOR32.SYS local with a socket number (Envy)",
       Options(Line::kFromDropFile),
       envy,
       Caller::kLocal,
       0,
       {},
       -1,
       false},
      {"Envy's file with -STDIO", Options(Line::kStdio), envy, Caller::kHanded, 0, Handed::kStdio,
       -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CallerLine line = ChooseCallerLine(c.options, c.drop);
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_EQ(line.telnet, c.telnet);
    if (c.kind == Caller::kComPort) {
      EXPECT_EQ(line.portIndex, c.portIndex);
    }
    if (c.kind == Caller::kHanded) {
      EXPECT_EQ(line.handed.kind, c.handed);
      if (c.handed != Handed::kStdio) {
        EXPECT_EQ(line.handed.descriptor, c.descriptor);
      }
    }
  }
}

TEST(CallerLine, StdioIsTheCallersByOptionOrByTheComSetting) {
  EXPECT_TRUE(CallerOnStdio(Options(Line::kStdio), false));
  EXPECT_TRUE(CallerOnStdio(Options(Line::kFromDropFile), true));
  EXPECT_FALSE(CallerOnStdio(Options(Line::kFromDropFile), false));
  EXPECT_FALSE(CallerOnStdio(Options(Line::kSocket, 3), true)) << "the socket is the line";
  EXPECT_FALSE(CallerOnStdio(Options(Line::kLocal), true));
}

}  // namespace
}  // namespace tavrin
