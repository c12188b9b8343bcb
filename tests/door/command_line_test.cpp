#include "door/command_line.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tavrin {
namespace {

using Line = CommandLineOptions::Line;
using Charset = CommandLineOptions::Charset;
using Args = std::vector<std::string>;

std::string Joined(const Args& args) {
  std::string out;
  for (const std::string& a : args) out += "[" + a + "]";
  return out;
}

void ExpectSameOptions(const CommandLineOptions& got, const CommandLineOptions& want) {
  EXPECT_EQ(got.configPath, want.configPath);
  EXPECT_EQ(got.doorDirectory, want.doorDirectory);
  EXPECT_EQ(got.dropFile, want.dropFile);
  EXPECT_EQ(got.node, want.node);
  EXPECT_EQ(got.line, want.line);
  EXPECT_EQ(got.socket, want.socket);
  EXPECT_EQ(got.archiveDirectory, want.archiveDirectory);
  EXPECT_EQ(got.telnet, want.telnet);
  EXPECT_EQ(got.charset, want.charset);
  EXPECT_EQ(got.logFile, want.logFile);
}

// An accepted line gives the defaults changed by want; a refusal is a failure with its problem.
void ExpectAccepted(const CommandLine& parsed,
                    const std::function<void(CommandLineOptions&)>& want) {
  const auto* options = std::get_if<CommandLineOptions>(&parsed);
  if (options == nullptr) {
    ADD_FAILURE() << "refused: " << std::get<CommandLineError>(parsed).problem;
    return;
  }
  CommandLineOptions wanted;
  want(wanted);
  ExpectSameOptions(*options, wanted);
}

struct Accepted {
  Args args;
  std::function<void(CommandLineOptions&)> want;  // applied to the defaults
};

const Accepted kAccepted[] = {
    // The configuration file keeps the old command-tail rule.
    {{}, [](auto&) {}},
    {{"tavrin.cnf"}, [](auto& o) { o.configPath = "tavrin.cnf"; }},
    {{"/bbs/doors/tavrin/node.cnf"}, [](auto& o) { o.configPath = "/bbs/doors/tavrin/node.cnf"; }},
    {{"ab"}, [](auto&) {}},
    {{"   ab"}, [](auto&) {}},
    {{"  abc"}, [](auto& o) { o.configPath = "abc"; }},
    {{"my", "door.cnf"}, [](auto& o) { o.configPath = "my door.cnf"; }},
    {{"--", "-odd.cnf"}, [](auto& o) { o.configPath = "-odd.cnf"; }},
    // A path is taken as written, brackets and all.
    {{"[abc]"}, [](auto& o) { o.configPath = "[abc]"; }},
    {{"-N", "2", "[", "x]"},
     [](auto& o) {
       o.node = 2;
       o.configPath = "[ x]";
     }},
    {{"--", "[ a ]"}, [](auto& o) { o.configPath = "[ a ]"; }},
    // Whole numbers are a host's appended node and socket, never the file's name; the first is
    // the node unless -N gives it.
    {{"123"}, [](auto& o) { o.node = 123; }},
    {{"my.cnf", "7"},
     [](auto& o) {
       o.configPath = "my.cnf";
       o.node = 7;
     }},
    {{"node1.cnf"}, [](auto& o) { o.configPath = "node1.cnf"; }},
    {{"-N", "3", "17"}, [](auto& o) { o.node = 3; }},
    {{"1"}, [](auto& o) { o.node = 1; }},       // Envy, Talisman: the node
    {{"2", "9"}, [](auto& o) { o.node = 2; }},  // Magicka: the node, then the socket
    {{"007", "x.cnf"},
     [](auto& o) {
       o.node = 7;
       o.configPath = "x.cnf";
     }},
    {{"-D", "/envy/tmp/%N/door32.sys", "4"},
     [](auto& o) {
       o.dropFile = "/envy/tmp/4/door32.sys";
       o.node = 4;
     }},
    {{"+12"}, [](auto& o) { o.configPath = "+12"; }},  // not a whole number: a file's name
    {{"-N", "3", "40000"}, [](auto& o) { o.node = 3; }},
    // The door's own directory.
    {{"-C", "/bbs/doors/tavrin"}, [](auto& o) { o.doorDirectory = "/bbs/doors/tavrin"; }},
    {{"-c/x/Tavrin"}, [](auto& o) { o.doorDirectory = "/x/Tavrin"; }},
    {{"--door-dir", "d"}, [](auto& o) { o.doorDirectory = "d"; }},
    {{"-DOORDIR=/d"}, [](auto& o) { o.doorDirectory = "/d"; }},
    {{"-Door-Dir", "/d"}, [](auto& o) { o.doorDirectory = "/d"; }},
    // The drop file, in every spelling; the path's case is kept.
    {{"-D", "/bbs/node1/DOOR.SYS"}, [](auto& o) { o.dropFile = "/bbs/node1/DOOR.SYS"; }},
    {{"-d", "/bbs/x/Door32.Sys"}, [](auto& o) { o.dropFile = "/bbs/x/Door32.Sys"; }},
    {{"--drop-file", "D.SYS"}, [](auto& o) { o.dropFile = "D.SYS"; }},
    {{"-DROPFILE", "D.SYS"}, [](auto& o) { o.dropFile = "D.SYS"; }},
    {{"--Drop-File=/a/B"}, [](auto& o) { o.dropFile = "/a/B"; }},
    {{"-D/bbs/Temp1/DOOR.SYS"}, [](auto& o) { o.dropFile = "/bbs/Temp1/DOOR.SYS"; }},
    // %N in the drop file's path is the -N number, wherever -N stands.
    {{"-D", "/bbs/node%N/door32.sys", "-N", "3"},
     [](auto& o) {
       o.dropFile = "/bbs/node3/door32.sys";
       o.node = 3;
     }},
    {{"-N", "12", "-D", "/t/%N/%N.sys"},
     [](auto& o) {
       o.dropFile = "/t/12/12.sys";
       o.node = 12;
     }},
    {{"-D", "/bbs/%n/50%"}, [](auto& o) { o.dropFile = "/bbs/%n/50%"; }},
    // The node, decimal whatever its leading zeros.
    {{"-N", "3"}, [](auto& o) { o.node = 3; }},
    {{"-n", "12"}, [](auto& o) { o.node = 12; }},
    {{"-NODE", "7"}, [](auto& o) { o.node = 7; }},
    {{"--node=9"}, [](auto& o) { o.node = 9; }},
    {{"-N4"}, [](auto& o) { o.node = 4; }},
    {{"-N", "010"}, [](auto& o) { o.node = 10; }},
    {{"-N", "08"}, [](auto& o) { o.node = 8; }},
    {{"-N", "+5"}, [](auto& o) { o.node = 5; }},
    {{"-N", "0"}, [](auto& o) { o.node = 0; }},
    {{"-N", "32767"}, [](auto& o) { o.node = 32767; }},
    // The caller's line.
    {{"-STDIO"}, [](auto& o) { o.line = Line::kStdio; }},
    {{"-stdio"}, [](auto& o) { o.line = Line::kStdio; }},
    {{"--Stdio"}, [](auto& o) { o.line = Line::kStdio; }},
    {{"-STDIO", "-STDIO"}, [](auto& o) { o.line = Line::kStdio; }},
    {{"-SOCKET", "5"},
     [](auto& o) {
       o.line = Line::kSocket;
       o.socket = 5;
     }},
    {{"-socket=0"},
     [](auto& o) {
       o.line = Line::kSocket;
       o.socket = 0;
     }},
    {{"--socket", "2147483647"},
     [](auto& o) {
       o.line = Line::kSocket;
       o.socket = 2147483647;
     }},
    {{"-LOCAL"}, [](auto& o) { o.line = Line::kLocal; }},
    {{"--local"}, [](auto& o) { o.line = Line::kLocal; }},
    {{"-NOTELNET"}, [](auto& o) { o.telnet = false; }},
    {{"--no-telnet"}, [](auto& o) { o.telnet = false; }},
    {{"-No-Telnet"}, [](auto& o) { o.telnet = false; }},
    // The archive directory.
    {{"-A", "/bbs/files/node1"}, [](auto& o) { o.archiveDirectory = "/bbs/files/node1"; }},
    {{"--archive-dir", "Files"}, [](auto& o) { o.archiveDirectory = "Files"; }},
    {{"-ARCHIVE", "x y"}, [](auto& o) { o.archiveDirectory = "x y"; }},
    // The caller's character set.
    {{"-CHARSET", "utf8"}, [](auto& o) { o.charset = Charset::kUtf8; }},
    {{"-charset", "UTF8"}, [](auto& o) { o.charset = Charset::kUtf8; }},
    {{"--charset=Auto"}, [](auto& o) { o.charset = Charset::kAuto; }},
    {{"-CHARSET", "cp437"}, [](auto&) {}},
    {{"-UTF8"}, [](auto& o) { o.charset = Charset::kUtf8; }},
    {{"--utf8"}, [](auto& o) { o.charset = Charset::kUtf8; }},
    {{"-UTF8", "-CHARSET", "UTF8"}, [](auto& o) { o.charset = Charset::kUtf8; }},
    // The log.
    {{"-LOG", "/bbs/logs/tavrin%N.log"}, [](auto& o) { o.logFile = "/bbs/logs/tavrin%N.log"; }},
    {{"--log=door.log", "3"},
     [](auto& o) {
       o.logFile = "door.log";
       o.node = 3;
     }},
    // Whole lines as hosts write them, options before or after the configuration file.
    {{"-D", "/bbs/temp1/door32.sys", "-N", "1", "-SOCKET", "5", "/bbs/doors/tavrin/tavrin.cnf"},
     [](auto& o) {
       o.dropFile = "/bbs/temp1/door32.sys";
       o.node = 1;
       o.line = Line::kSocket;
       o.socket = 5;
       o.configPath = "/bbs/doors/tavrin/tavrin.cnf";
     }},
    {{"tavrin.cnf", "-d", "drop/node2/DOOR.SYS", "-n", "2", "-stdio"},
     [](auto& o) {
       o.dropFile = "drop/node2/DOOR.SYS";
       o.node = 2;
       o.line = Line::kStdio;
     }},
    // Magicka's shell command with the node and the socket it appends.
    {{"--door-dir", "/bbs/doors/tavrin", "-D", "/bbs/magicka/node%N/door32.sys", "-N", "2", "9"},
     [](auto& o) {
       o.doorDirectory = "/bbs/doors/tavrin";
       o.dropFile = "/bbs/magicka/node2/door32.sys";
       o.node = 2;
     }},
};

TEST(CommandLine, AcceptsEveryFormOfEachOption) {
  for (const Accepted& c : kAccepted) {
    SCOPED_TRACE(Joined(c.args));
    ExpectAccepted(ParseCommandLine(c.args), c.want);
  }
}

struct Refused {
  Args args;
  std::string_view problemHas;  // a piece of the problem text
};

const Refused kRefused[] = {
    {{"-X"}, "-X"},
    {{"--frobnicate"}, "--frobnicate"},
    {{"-SOCKETS", "3"}, "-SOCKETS"},
    {{"-D"}, "drop-file"},
    {{"-D", ""}, "empty"},
    {{"-LOG"}, "log"},
    {{"-LOG", ""}, "empty"},
    {{"-LOG", "a", "--log", "b"}, "log"},
    {{"-A"}, "archive"},
    {{"-N"}, "node"},
    {{"-N", "x"}, "node number"},
    {{"-N", "-1"}, "node"},
    {{"-N", "3x"}, "node number"},
    {{"-N", "32768"}, "node number"},
    {{"-N", ""}, "node number"},
    {{"-N", "0x10"}, "node number"},
    {{"-N", "1", "-N", "2"}, "node"},
    {{"-SOCKET"}, "socket"},
    {{"-SOCKET", "abc"}, "socket descriptor"},
    {{"-SOCKET", "2147483648"}, "socket descriptor"},
    {{"-STDIO", "-LOCAL"}, "excludes"},
    {{"-STDIO", "-SOCKET", "3"}, "excludes"},
    {{"-LOCAL", "-SOCKET", "3"}, "excludes"},
    {{"-CHARSET"}, "charset"},
    {{"-CHARSET", "latin1"}, "latin1"},
    {{"-UTF8", "-CHARSET", "cp437"}, "disagree"},
    {{"-C"}, "door-dir"},
    {{"-C", ""}, "empty"},
    {{"-C", "/a", "-C", "/b"}, "door-dir"},
    {{"-D", "/bbs/node%N/DOOR.SYS"}, "%N"},
    {{"40000"}, "node number"},
    {{"x.cnf", "32768", "1"}, "\"32768\""},
};

TEST(CommandLine, RefusesUnknownOptionsAndMissingOrBadValuesWithTheUsage) {
  for (const Refused& c : kRefused) {
    SCOPED_TRACE(Joined(c.args));
    const CommandLine parsed = ParseCommandLine(c.args);
    const auto* error = std::get_if<CommandLineError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->problem.find(c.problemHas), std::string::npos) << error->problem;
    EXPECT_EQ(error->usage, CommandLineUsage());
  }
}

struct Merged {
  Args args;
  Args kept;  // line 5 of the configuration file
  std::function<void(CommandLineOptions&)> want;
};

const Merged kMerged[] = {
    // What Envy, Talisman and Magicka (stdio = true) run: the node appended, all else kept.
    {{"1"},
     {"-D", "/envy/tmp/%N/door32.sys", "-STDIO"},
     [](auto& o) {
       o.node = 1;
       o.dropFile = "/envy/tmp/1/door32.sys";
       o.line = Line::kStdio;
     }},
    {{"2", "9"},
     {"-D", "/bbs/magicka/node%N/door32.sys", "-STDIO"},
     [](auto& o) {
       o.node = 2;
       o.dropFile = "/bbs/magicka/node2/door32.sys";
       o.line = Line::kStdio;
     }},
    // Nothing kept: the command line alone.
    {{"-N", "2", "my.cnf"},
     {},
     [](auto& o) {
       o.node = 2;
       o.configPath = "my.cnf";
     }},
    // Where both give one, the command line wins; -N or the appended node over the kept -N.
    {{"-N", "5"}, {"-N", "3"}, [](auto& o) { o.node = 5; }},
    {{"4"}, {"-N", "3"}, [](auto& o) { o.node = 4; }},
    {{}, {"-N", "3"}, [](auto& o) { o.node = 3; }},
    {{"-N", "2"},
     {"-D", "/t/%N.sys"},
     [](auto& o) {
       o.node = 2;
       o.dropFile = "/t/2.sys";
     }},
    {{"-N", "2", "-D", "/a"},
     {"-D", "/b", "-N", "7"},
     [](auto& o) {
       o.node = 2;
       o.dropFile = "/a";
     }},
    {{"-A", "/x"}, {"-A", "/y/%N"}, [](auto& o) { o.archiveDirectory = "/x"; }},
    {{}, {"-A", "/y/%N"}, [](auto& o) { o.archiveDirectory = "/y/%N"; }},
    // The line is one choice: the command line's, whole, however the kept one says it.
    {{"-SOCKET", "7"},
     {"-STDIO"},
     [](auto& o) {
       o.line = Line::kSocket;
       o.socket = 7;
     }},
    {{"-LOCAL"},
     {"-SOCKET", "5", "-NOTELNET"},
     [](auto& o) {
       o.line = Line::kLocal;
       o.telnet = false;
     }},
    {{},
     {"-SOCKET", "5"},
     [](auto& o) {
       o.line = Line::kSocket;
       o.socket = 5;
     }},
    {{"--no-telnet=0"}, {"-NOTELNET"}, [](auto&) {}},
    {{"-CHARSET", "cp437"}, {"-UTF8"}, [](auto&) {}},
    {{}, {"--charset=auto"}, [](auto& o) { o.charset = Charset::kAuto; }},
    {{"-UTF8"}, {"-CHARSET", "auto"}, [](auto& o) { o.charset = Charset::kUtf8; }},
    {{}, {"-LOG", "/var/log/tavrin.log"}, [](auto& o) { o.logFile = "/var/log/tavrin.log"; }},
    {{"-log", "/a.log"}, {"-LOG", "/b.log"}, [](auto& o) { o.logFile = "/a.log"; }},
    // The command line keeps its own directory and file.
    {{"-C", "/d", "x.cnf"},
     {"-STDIO"},
     [](auto& o) {
       o.doorDirectory = "/d";
       o.configPath = "x.cnf";
       o.line = Line::kStdio;
     }},
};

TEST(CommandLine, KeptOptionsCountBeforeTheArgumentsWhichWin) {
  for (const Merged& c : kMerged) {
    SCOPED_TRACE(Joined(c.args) + " kept " + Joined(c.kept));
    ExpectAccepted(ParseCommandLine(c.args, c.kept), c.want);
  }
}

struct KeptRefused {
  Args args;
  Args kept;
  std::vector<std::string_view> problemHas;
  bool stdio;  // the refusal is shown to a caller on the standard streams
};

const KeptRefused kKeptRefused[] = {
    {{"1"}, {"-Q", "-STDIO"}, {"line 5", "-Q"}, true},
    {{"-STDIO"}, {"-Q"}, {"line 5", "-Q"}, true},
    {{"1"}, {"-Q"}, {"line 5", "-Q"}, false},
    {{}, {"-N", "x"}, {"line 5", "node number"}, false},
    {{}, {"-N", "1", "-N", "2"}, {"line 5", "node"}, false},
    {{}, {"-STDIO", "-LOCAL"}, {"line 5", "excludes"}, true},
    {{}, {"-D"}, {"line 5", "drop-file"}, false},
    // The kept options are read from the file the directory and the loose words find.
    {{}, {"-C", "/elsewhere"}, {"line 5", "-C"}, false},
    {{"1"}, {"-STDIO", "other.cnf"}, {"line 5", "options only", "other.cnf"}, true},
    {{}, {"-N", "1", "2"}, {"line 5", "\"2\""}, false},
    // %N needs a node from somewhere.
    {{}, {"-D", "/envy/tmp/%N/door32.sys", "-STDIO"}, {"%N", "node number"}, true},
    // The command line's own faults come first, shown as before.
    {{"-X"}, {"-STDIO"}, {"-X"}, true},
    // The caller is where the chosen line says: the command line's other line wins over the
    // kept -STDIO, refused or not.
    {{"-LOCAL", "-X"}, {"-STDIO"}, {"-X"}, false},
    {{"-SOCKET", "7"}, {"-STDIO", "-Q"}, {"line 5", "-Q"}, false},
    {{"-STDIO"}, {"-LOCAL", "-Q"}, {"line 5", "-Q"}, true},
};

TEST(CommandLine, ARefusedLineFiveIsARefusedCommandLine) {
  for (const KeptRefused& c : kKeptRefused) {
    SCOPED_TRACE(Joined(c.args) + " kept " + Joined(c.kept));
    const CommandLine parsed = ParseCommandLine(c.args, c.kept);
    const auto* error = std::get_if<CommandLineError>(&parsed);
    ASSERT_NE(error, nullptr);
    for (std::string_view piece : c.problemHas)
      EXPECT_NE(error->problem.find(piece), std::string::npos) << error->problem;
    EXPECT_EQ(error->usage, CommandLineUsage());
    EXPECT_EQ(error->stdio, c.stdio);
  }
  // --help kept in the file asks for the usage as on the command line.
  const CommandLine help = ParseCommandLine(Args{}, Args{"--help"});
  ASSERT_TRUE(std::holds_alternative<CommandLineError>(help));
  EXPECT_EQ(std::get<CommandLineError>(help).problem, "");
}

TEST(CommandLine, OptionWordsSplitAtBlanksWithoutQuotingOrExpansion) {
  const std::pair<std::string_view, Args> cases[] = {
      {"", {}},
      {" \t ", {}},
      {"-STDIO", {"-STDIO"}},
      {"  -D  /envy/tmp/%N/door32.sys\t-STDIO  ", {"-D", "/envy/tmp/%N/door32.sys", "-STDIO"}},
      {"-D \"/a b/door.sys\"", {"-D", "\"/a", "b/door.sys\""}},
      {"-A $HOME/* `x` ~", {"-A", "$HOME/*", "`x`", "~"}},
      {"-N;3", {"-N;3"}},
  };
  for (const auto& [line, words] : cases) {
    SCOPED_TRACE(testing::PrintToString(line));
    EXPECT_EQ(SplitOptionWords(line), words);
  }
}

// A refusal tells whether the caller is on the door's standard streams, to be shown it there.
TEST(CommandLine, ARefusalTellsWhetherTheArgumentsNameStdio) {
  const std::pair<Args, bool> cases[] = {
      {{"-X", "-STDIO"}, true},        {{"--stdio", "-N"}, true},
      {{"-Stdio=yes", "-X"}, true},    {{"-X"}, false},
      {{"-SOCKET", "x"}, false},       {{"--stdio=0", "-X"}, false},
      {{"-X", "--", "-STDIO"}, false}, {{"--help", "-stdio"}, true},
  };
  for (const auto& [args, stdio] : cases) {
    SCOPED_TRACE(Joined(args));
    const CommandLine parsed = ParseCommandLine(args);
    const auto* error = std::get_if<CommandLineError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->stdio, stdio);
  }
}

TEST(CommandLine, NodeNumberReplacesEveryPercentN) {
  EXPECT_EQ(WithNodeNumber("/bbs/files/node%N", 3), "/bbs/files/node3");
  EXPECT_EQ(WithNodeNumber("%N-%N", 12), "12-12");
  EXPECT_EQ(WithNodeNumber("/no/marker", 1), "/no/marker");
  EXPECT_EQ(WithNodeNumber("%n %% %", 5), "%n %% %");
  EXPECT_EQ(WithNodeNumber("%%N", 0), "%0");
}

TEST(CommandLine, HelpGivesTheUsageWithoutAProblem) {
  for (const Args& args : {Args{"--help"}, Args{"-?"}, Args{"-HELP"}, Args{"-N", "2", "--help"}}) {
    SCOPED_TRACE(Joined(args));
    const CommandLine parsed = ParseCommandLine(args);
    const auto* error = std::get_if<CommandLineError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->problem, "");
    EXPECT_EQ(error->usage, CommandLineUsage());
  }
}

// --version anywhere gives the version line in place of the usage; alone it is what the door's
// entry prints before anything else.
TEST(CommandLine, VersionGivesTheVersionLine) {
  EXPECT_EQ(VersionText().substr(0, 7), "tavrin ");
  EXPECT_NE(VersionText().find_first_of("0123456789"), std::string_view::npos);
  for (const Args& args : {Args{"--version"}, Args{"-VERSION"}, Args{"-N", "2", "--version"}}) {
    SCOPED_TRACE(Joined(args));
    const CommandLine parsed = ParseCommandLine(args);
    const auto* error = std::get_if<CommandLineError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->problem, "");
    EXPECT_EQ(error->usage, VersionText());
  }
  struct Row {
    std::vector<const char*> argv;
    bool version;
  };
  const Row rows[] = {{{"tavrin", "--version"}, true},  {{"tavrin", "-Version"}, true},
                      {{"tavrin", "--version", "x"}, false}, {{"tavrin", "-V"}, false},
                      {{"tavrin"}, false},                  {{"tavrin", "tavrin.cnf"}, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argv.size() > 1 ? row.argv[1] : "(none)");
    EXPECT_EQ(AsksForVersion(static_cast<int>(row.argv.size()), row.argv.data()), row.version);
  }
}

TEST(CommandLine, UsageAndProblemAreSinglePrintableLines) {
  const std::string_view usage = CommandLineUsage();
  EXPECT_EQ(usage.substr(0, 13), "Usage: tavrin");
  for (std::string_view word : {"-C", "-D", "-N", "-STDIO", "-SOCKET", "-LOCAL", "-NOTELNET", "-A",
                                "-CHARSET", "-UTF8", "-LOG", "configuration-file"})
    EXPECT_NE(usage.find(word), std::string_view::npos) << word;

  const CommandLine parsed = ParseCommandLine(Args{"-\x1b[2J\r\nX\x7f\xff"});
  const auto* error = std::get_if<CommandLineError>(&parsed);
  ASSERT_NE(error, nullptr);
  for (std::string_view text : {std::string_view(error->problem), usage}) {
    for (char c : text) {
      const auto u = static_cast<unsigned char>(c);
      EXPECT_TRUE(u >= 0x20 && u < 0x7F) << static_cast<int>(u);
    }
  }
  EXPECT_NE(error->problem.find("-?[2J??X??"), std::string::npos) << error->problem;
}

// What a refusal quotes is cut short: a word of megabytes costs a short line, its start kept.
TEST(CommandLine, AProblemQuotesLongWordsCutShort) {
  const std::string huge(1 << 20, 'w');
  const std::string start(64, 'w');
  struct Case {
    const char* name;
    Args args;
    Args kept;
    std::string has;  // a piece of the problem text
  };
  const std::vector<Case> cases = {
      {"an unknown option", {"-" + huge}, {}, "-" + start.substr(1) + "..."},
      {"a bad node number", {"-N", huge}, {}, start + "..."},
      {"a loose word in line 5", {}, {"-STDIO", huge}, "options only, not \"" + start + "...\""},
      {"a bad value in line 5", {}, {"-SOCKET", huge}, start + "..."},
      {"many words", {"-N", "x" + std::string(200, ' ') + huge}, {}, "node number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine parsed = ParseCommandLine(c.args, c.kept);
    const auto* error = std::get_if<CommandLineError>(&parsed);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(error->problem.find(c.has), std::string::npos) << error->problem;
    EXPECT_LE(error->problem.size(), 243u) << error->problem;
    EXPECT_EQ(error->problem.find(start + "w"), std::string::npos) << error->problem;
  }
  // Words of at most 64 characters and lines of at most 240 are shown whole.
  const std::string word64(64, 'v');
  EXPECT_EQ(ProblemLine("not \"" + word64 + "\""), "not \"" + word64 + "\"");
  EXPECT_EQ(ProblemLine("a " + word64), "a " + word64);
  EXPECT_EQ(ProblemLine(std::string(240, ' ')), std::string(240, ' '));
  EXPECT_EQ(ProblemLine(std::string(241, ' ')), std::string(240, ' ') + "...");
}

TEST(CommandLine, ArgcArgvFormSkipsTheProgramName) {
  const char* argv[] = {"/usr/local/bin/tavrin", "-N", "6", "-STDIO", "door.cnf", nullptr};
  const CommandLine parsed = ParseCommandLine(5, argv);
  const auto* options = std::get_if<CommandLineOptions>(&parsed);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options->node, 6);
  EXPECT_EQ(options->line, Line::kStdio);
  EXPECT_EQ(options->configPath, "door.cnf");
}

}  // namespace
}  // namespace tavrin
