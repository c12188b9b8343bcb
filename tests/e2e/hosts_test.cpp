// The door started the way each Linux BBS host starts a door, with the command line the README
// gives for that host: the drop file as the host writes it (its name, its directory, its line
// ends and values), the caller on a pty of the host's size and settings or on a socket, a whole
// visit, and the host's own hang-up. The door must end with code 0 within 1.2 seconds of the
// hang-up, leave nothing running, and leave its files whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "door/command_line.h"
#include "e2e/door_files.h"
#include "e2e/door_process.h"
#include "e2e/telnet_caller.h"
#include "support/expected_text.h"
#include "sysop/tool_process.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kDemoBoards = 31;
constexpr int kHangUpToExitMs = 1200;
constexpr int kStepTimeoutMs = 15000;

// Where the README's command lines say /usr/local/bin/tavrin.
const std::string kTavrin = TAVRIN_BINARY;
// An opening screen with CP437 255 in it, which telnet must carry as one byte.
constexpr std::string_view kBoxWithFF =
    "Box\xff"
    "End";

const std::string& Received(const DoorProcess& door) {
  return door.caller;
}
const std::string& Received(const TelnetCaller& telnet) {
  return telnet.screen;
}

// A host's tree in a fresh directory: Tavrin's door directory (the demo's files) at doorDir,
// with tavrin.cnf as the README shows it: line 1 left to -D, line 4 one archive directory per
// node.
class HostTree {
 public:
  explicit HostTree(const std::string& doorDir) {
    std::string pattern = (fs::temp_directory_path() / "tavrin-host-XXXXXX").string();
    root = mkdtemp(pattern.data());
    door = root / doorDir;
    fs::create_directories(door);
    fs::copy(fs::path(TAVRIN_SOURCE_DIR) / "demo", door, fs::copy_options::recursive);
    fs::remove(door / "DOOR.SYS");
    fs::create_directories(door / "files" / "node1");
    fs::create_directories(door / "files" / "node2");
    WriteWholeFile(door / "tavrin.cnf", "-\r\nLone Cypress BBS\r\n0\r\n" +
                                            (door / "files" / "node%N").string() + "\r\n");
  }
  ~HostTree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  HostTree(const HostTree&) = delete;
  HostTree& operator=(const HostTree&) = delete;

  // Writes a file of the host's, making its directories.
  fs::path Write(const fs::path& relative, const std::string& bytes) const {
    fs::create_directories((root / relative).parent_path());
    WriteWholeFile(root / relative, bytes);
    return root / relative;
  }

  fs::path root;
  fs::path door;
};

// A drop file's lines joined with the host's line end.
std::string Lines(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& l : lines) text += l + std::string(end);
  return text;
}

// DOOR.SYS's 52 lines with the values a host puts in; the caller's facts are set by each host.
std::vector<std::string> DoorSys52(const std::string& port, const std::string& speed,
                                   const std::string& node, const std::string& name,
                                   const std::string& minutes, const std::string& graphics,
                                   const std::string& pageLength, const std::string& mainDir) {
  return {port,       speed,       "8",        node,       speed,      "Y",    "Y",      "Y",
          "Y",        name,        "Anywhere", "555-0100", "555-0101", "NOPE", "30",     "12",
          "12/30/26", "15360",     minutes,    graphics,   pageLength, "N",    "1,2,3",  "1",
          "01/01/99", "7",         "Z",        "0",        "0",        "0",    "999999", "01/01/80",
          mainDir,    "X:\\GEN\\", "sysop",    "caller",   "00:05",    "Y",    "Y",      "Y",
          "7",        minutes,     "07/07/90", "10:00",    "10:00",    "9999", "0",      "0",
          "0",        "None",      "0",        "0"};
}

// The whole visit every host's caller makes: the help question, then a board added with its
// description, back at the main prompt. Fails naming the step and what the caller got.
template <class Caller>
::testing::AssertionResult AddABoard(Caller& caller, std::string_view phone) {
  struct Step {
    std::string_view what;
    std::string_view waitFor;
    std::string keys;
  };
  const Step steps[] = {
      {"the help question", "Would you like help now?", "n\r"},
      {"the main prompt", kMainPrompt, "a\r"},
      {"the add question", "/n) ", "\r"},
      {"the phone question", kPhonePrompt, std::string(phone) + "\r"},
      {"the name", kEnterName, "Host Board\r"},
      {"the city", kEnterCity, "Springfield\r"},
      {"the state", kEnterState, "il\r"},
      {"the speeds", kBaudMenuTitle, "e\r"},
      {"the board types", "Please Choose Board Type From List", "c\r"},
      {"the save question", "bort entry:", "s\r"},
      {"the description", "1: ", "Reached through the host.\r\r"},
      {"the description's last line", "3: ", "\r"},
      {"the description menu", "dit, or ", "s\r"},
  };
  std::size_t from = 0;
  for (const Step& step : steps) {
    if (!caller.WaitFor(step.waitFor, kStepTimeoutMs, from))
      return ::testing::AssertionFailure() << "no " << step.what << "; the caller got:\n"
                                           << testing::PrintToString(Received(caller).substr(from));
    from = Received(caller).size();
    caller.Send(step.keys);
  }
  if (!caller.WaitFor(kMainPrompt, kStepTimeoutMs, from))
    return ::testing::AssertionFailure() << "not back at the main prompt; the caller got:\n"
                                         << testing::PrintToString(Received(caller).substr(from));
  return ::testing::AssertionSuccess();
}

// The host hangs up (hangUp), and when the door is still there after 5 seconds does what it
// does next (later: Synchronet's SIGTERM). The door must have ended with code 0 within 1.2
// seconds of the hang-up, with nothing left in its session.
::testing::AssertionResult EndsAtTheHangUp(DoorProcess& door, const std::function<void()>& hangUp,
                                           const std::function<void()>& later = nullptr) {
  const auto start = Clock::now();
  hangUp();
  int code = -2;
  bool laterDone = false;
  while (!door.Exited(&code)) {
    const auto waited = Clock::now() - start;
    if (waited > std::chrono::seconds(5) && !laterDone && later) {
      later();
      laterDone = true;
    }
    if (waited > std::chrono::seconds(10))
      return ::testing::AssertionFailure() << "the door was still running 10 s after the hang-up";
    door.Drain(5);
  }
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  if (code != 0) return ::testing::AssertionFailure() << "exit code " << code;
  if (ms > kHangUpToExitMs)
    return ::testing::AssertionFailure() << "ended " << ms << " ms after the hang-up";
  if (!door.LeftoversAfter().empty()) return ::testing::AssertionFailure() << "processes left";
  return ::testing::AssertionSuccess();
}

// The directory files whole, with the visit's board added to the demo's.
::testing::AssertionResult OneBoardAdded(const HostTree& tree) {
  DirectoryCounts counts;
  const ::testing::AssertionResult whole = WholeAndNumbered(tree.door, &counts);
  if (!whole) return whole;
  if (counts.entries != kDemoBoards + 1 || counts.descriptions != counts.entries)
    return ::testing::AssertionFailure()
           << counts.entries << " entries, " << counts.descriptions << " descriptions";
  return ::testing::AssertionSuccess();
}

// The caller's name as the added board stores it ("Entered By").
std::string EnteredBy(const HostTree& tree) {
  const std::string dat = ReadWholeFile(tree.door / "tavrin.dat");
  constexpr std::size_t kEntry = 101;
  constexpr std::size_t kEnteredBy = 57;
  if (dat.size() < kEntry) return "";
  std::string field = dat.substr(dat.size() - kEntry + kEnteredBy, 32);
  field.erase(field.find_last_not_of(' ') + 1);
  return field;
}

// A host that runs the door on a pty it made: the caller's side is the master.
DoorProcess::Options OnHostPty(const HostTree& tree, std::vector<std::string> program,
                               const fs::path& cwd, unsigned short rows, unsigned short cols) {
  DoorProcess::Options o = DoorProcess::For(tree.door, DoorProcess::Line::kStdio);
  o.program = std::move(program);
  o.cwd = cwd;
  o.comEnv = false;
  o.rows = rows;
  o.cols = cols;
  o.controllingTerminal = true;
  return o;
}

// ENiGMA½: its abracadabra module writes drop/node<N>/DOOR.SYS (CR LF, COM1:, 57600, 256
// minutes, X:\MAIN\) and runs `cmd` with `args` on a pty at the caller's size in `cwd`; at the
// caller's hang-up it kills the pty's process with SIGHUP.
TEST(HostLaunch, EnigmaRunsTheReadmeLineOnItsPtyAndHangsUpWithSighup) {
  HostTree tree("doors/tavrin");
  const fs::path drop = tree.Write(
      "drop/node1/DOOR.SYS",
      Lines(DoorSys52("COM1:", "57600", "1", "Ann Lee", "256", "GR", "25", "X:\\MAIN\\"), "\r\n"));
  // cmd: /usr/local/bin/tavrin, args: ["-D", "{dropFilePath}", "-N", "{node}", "-STDIO"]
  DoorProcess door(
      OnHostPty(tree, {kTavrin, "-D", drop.string(), "-N", "1", "-STDIO"}, tree.door, 25, 80));
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(AddABoard(door, "2175550101"));
  EXPECT_NE(door.caller.find(ExpectedMainPass(256, true)), std::string::npos)
      << "256 minutes in colour";
  EXPECT_TRUE(EndsAtTheHangUp(door, [&] { door.Signal(SIGHUP); }));
  EXPECT_TRUE(OneBoardAdded(tree));
  EXPECT_EQ(EnteredBy(tree), "Ann Lee");
}

// Synchronet, I/O "Standard": DOOR32.SYS in the node directory with LF ends for a native
// program (comm type 0 and handle -1 for stdio), the command split on blanks and run in the
// start-up directory on a cooked pty at the caller's size; SIGHUP, then SIGTERM 5 s later.
TEST(HostLaunch, SynchronetStandardIoWithDoor32Sys) {
  HostTree tree("sbbs/xtrn/tavrin");
  const fs::path drop = tree.Write(
      "sbbs/node2/DOOR32.SYS", Lines({"0", "-1", "115200", "Synchronet BBS for Linux Version 3.20",
                                      "7", "Ann Lee", "ann", "50", "57", "1", "2"},
                                     "\n"));
  // Command Line: /usr/local/bin/tavrin -D %f -N %# -STDIO
  DoorProcess::Options o =
      OnHostPty(tree, {kTavrin, "-D", drop.string(), "-N", "2", "-STDIO"}, tree.door, 24, 80);
  o.env = {"TERM=pc3"};
  DoorProcess door(o);
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(AddABoard(door, "2175550102"));
  EXPECT_NE(door.caller.find(ExpectedMainPass(57, true)), std::string::npos) << "57 minutes";
  EXPECT_TRUE(EndsAtTheHangUp(
      door, [&] { door.Signal(SIGHUP); }, [&] { door.Signal(SIGTERM); }));
  EXPECT_TRUE(OneBoardAdded(tree));
  EXPECT_EQ(EnteredBy(tree), "Ann Lee");
}

// WWIV: door.sys in lower case with LF ends (text mode on Linux), `COM1` without a colon; the
// chain's command, cut at 79 characters, runs under /bin/bash -c from the BBS's directory on a
// cooked 80 x 25 pty; the host closes the pty.
TEST(HostLaunch, WwivRunsTheChainUnderBash) {
  HostTree tree("wwiv/doors/tavrin");
  const fs::path drop = tree.Write(
      "wwiv/e/1/temp/door.sys", Lines(DoorSys52("COM1", "115200", "1", "ann lee", "60", "GR", "25",
                                                (tree.root / "wwiv").string()),
                                      "\n"));
  // /usr/local/bin/tavrin -C /home/wwiv/doors/tavrin -D %R -N %N -STDIO
  const std::string command =
      kTavrin + " -C " + tree.door.string() + " -D " + drop.string() + " -N 1 -STDIO";
  DoorProcess door(OnHostPty(tree, {"/bin/bash", "-c", command}, tree.root / "wwiv", 25, 80));
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(AddABoard(door, "2175550103"));
  EXPECT_TRUE(EndsAtTheHangUp(door, [&] { door.HangUp(); }));
  EXPECT_TRUE(OneBoardAdded(tree));
  EXPECT_EQ(EnteredBy(tree), "ann lee");
}

// Mystic: DOOR32.SYS in temp<N>/ with the telnet socket's number; the menu command, its %N
// replaced by the node, runs under /bin/sh with the caller on its standard streams.
TEST(HostLaunch, MysticRunsTheMenuCommandUnderSh) {
  HostTree tree("mystic/doors/tavrin");
  tree.Write("mystic/temp1/door32.sys", Lines({"2", "9", "38400", "Mystic BBS v1.12 A48", "3",
                                               "Ann Lee", "ann", "20", "90", "1", "1"},
                                              "\r\n"));
  const std::string command = "cd " + tree.door.string() + " && exec " + kTavrin + " -D " +
                              (tree.root / "mystic" / "temp1" / "door32.sys").string() +
                              " -N 1 -STDIO";
  DoorProcess door(OnHostPty(tree, {"/bin/sh", "-c", command}, tree.root / "mystic", 25, 80));
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(AddABoard(door, "2175550104"));
  EXPECT_TRUE(EndsAtTheHangUp(door, [&] { door.HangUp(); }));
  EXPECT_TRUE(OneBoardAdded(tree));
}

// Envy and Talisman run the program they are given with the node as its only argument, on a
// raw 80 x 24 pty whose slave is the door's controlling terminal, and close the pty when the
// caller goes. A sysop's own wrapper script that passes the options works there.
TEST(HostLaunch, EnvyAndTalismanRunTheScriptWithTheNode) {
  struct Host {
    const char* name;
    const char* dropDir;  // the host's temporary directory; the node's directory is below it
  };
  const Host hosts[] = {{"Envy", "envy/tmp"}, {"Talisman", "talisman/temp"}};
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.name);
    HostTree tree("doors/tavrin");
    tree.Write(std::string(host.dropDir) + "/1/door32.sys",
               Lines({"0", "8", "38400", std::string(host.name) + " v0.1", "4", "Ann Lee", "ann",
                      "20", "255", "1", "1"},
                     "\r\n"));
    const fs::path script =
        tree.Write("doors/tavrin.sh", "#!/bin/sh\ncd " + tree.door.string() + " && exec " +
                                          kTavrin + " -D " + (tree.root / host.dropDir).string() +
                                          "/$1/door32.sys -N \"$1\" -STDIO\n");
    fs::permissions(script, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
    DoorProcess::Options o = OnHostPty(tree, {script.string(), "1"}, tree.root, 24, 80);
    o.rawPty = true;
    DoorProcess door(o);
    ASSERT_TRUE(door.Start());
    ASSERT_TRUE(AddABoard(door, "2175550105"));
    EXPECT_NE(door.caller.find(ExpectedMainPass(255, true)), std::string::npos);
    EXPECT_TRUE(EndsAtTheHangUp(door, [&] { door.HangUp(); }));
    EXPECT_TRUE(OneBoardAdded(tree));
  }
}

// The door's directory with the program's link in it, named in the host's door setting, and
// tavrin.cnf's line 5 holding the options the host cannot pass.
fs::path LinkTheProgram(const HostTree& tree, const std::string& lineFive) {
  const fs::path link = tree.door / "tavrin-door";
  fs::create_symlink(fs::absolute(kTavrin), link);
  WriteWholeFile(tree.door / "tavrin.cnf", "-\r\nLone Cypress BBS\r\n0\r\n" +
                                               (tree.door / "files" / "node%N").string() + "\r\n" +
                                               lineFive + "\r\n");
  return link;
}

// Envy, Talisman and Magicka with `stdio = true` exec the program path of their door setting
// with only the node (Magicka: the node and the socket) as arguments, without a shell, in the
// BBS's own directory, on a raw 80 x 24 pty whose slave is the door's controlling terminal;
// they close the pty when the caller goes. The setting names the link in the door's directory,
// line 5 gives -STDIO and the drop file with %N. The drop file exists only for node 2, so the
// visit shows the node taken from the arguments.
TEST(HostLaunch, EnvyTalismanAndMagickaExecTheLinkWithTheNode) {
  struct Host {
    const char* name;
    const char* home;                // the BBS's working directory
    const char* dropFile;            // below the tree's root, %N for the node
    std::vector<std::string> lines;  // door32.sys as the host writes it for node 2
    std::vector<std::string> appended;
  };
  const Host hosts[] = {
      {"Envy",
       "envy",
       "envy/tmp/%N/door32.sys",
       {"0", "8", "38400", "Envy v0.1", "4", "Ann Lee", "ann", "20", "255", "1", "2"},
       {"2"}},
      {"Talisman",
       "talisman",
       "talisman/temp/%N/door32.sys",
       {"0", "8", "38400", "Talisman v0.50", "4", "Ann Lee", "ann", "20", "255", "1", "2"},
       {"2"}},
      {"Magicka",
       "magicka",
       "magicka/node%N/door32.sys",
       {"2", "7", "38400", "Magicka 0.15", "4", "Ann Lee", "ann", "20", "255", "1", "2"},
       {"2", "7"}},
  };
  for (const Host& host : hosts) {
    SCOPED_TRACE(host.name);
    HostTree tree("doors/tavrin");
    const std::string dropPattern = (tree.root / host.dropFile).string();
    tree.Write(WithNodeNumber(host.dropFile, 2), Lines(host.lines, "\r\n"));
    const fs::path link = LinkTheProgram(tree, "-STDIO -D " + dropPattern);
    fs::create_directories(tree.root / host.home);
    std::vector<std::string> program = {link.string()};
    program.insert(program.end(), host.appended.begin(), host.appended.end());
    DoorProcess::Options o = OnHostPty(tree, program, tree.root / host.home, 24, 80);
    o.rawPty = true;
    DoorProcess door(o);
    ASSERT_TRUE(door.Start());
    // The clear, the opening screen, the help question and the colour of the answer's input.
    const std::string opening = "\x1b[2J\x1b[H" + ExpectedOpening(tree.door, true) +
                                "\x1b[0;1;32mWould you like help now?\x1b[0;1;33m "
                                "(y/\x1b[0;1;31mN\x1b[0;1;33m) \x1b[0;1;37m";
    ASSERT_TRUE(door.WaitFor("Would you like help now?", kStepTimeoutMs));
    door.Drain(300);
    EXPECT_EQ(door.caller, opening) << "the opening, byte for byte";
    ASSERT_TRUE(AddABoard(door, "2175550107"));
    EXPECT_NE(door.caller.find(ExpectedMainPass(255, true)), std::string::npos)
        << "255 minutes in colour, from node 2's door32.sys";
    EXPECT_TRUE(EndsAtTheHangUp(door, [&] { door.HangUp(); }));
    EXPECT_TRUE(OneBoardAdded(tree));
    EXPECT_EQ(EnteredBy(tree), "Ann Lee");
  }
}

// A line 5 the door cannot run with is refused as a command line is: with its -STDIO the
// problem, naming the file, and the usage reach the caller's pty; exit code 0.
TEST(HostLaunch, ARefusedLineFiveReachesTheCallersPty) {
  HostTree tree("doors/tavrin");
  const fs::path link = LinkTheProgram(tree, "-STDIO -D /envy/tmp/%N/door32.sys -Q");
  fs::create_directories(tree.root / "envy");
  DoorProcess::Options o = OnHostPty(tree, {link.string(), "2"}, tree.root / "envy", 24, 80);
  o.rawPty = true;
  DoorProcess door(o);
  ASSERT_TRUE(door.Start());
  const std::string problem = "line 5 of " + (tree.door / "tavrin.cnf").string() +
                              ": The following argument was not expected: -Q\r\n";
  EXPECT_TRUE(door.WaitFor(problem + std::string(CommandLineUsage()) + "\r\n"))
      << testing::PrintToString(door.caller);
  EXPECT_EQ(door.Wait(15000), 0);
  EXPECT_TRUE(door.LeftoversAfter().empty());
}

// x/84: DOOR.SYS (CR LF, COM1:, 57600, 256 minutes, NG, the caller's height, C:\XXX) in the
// door's drop path; the [sesame] command is split with shlex and exec'd in the x/84 server's
// own directory on a pty sized to the caller; the session's end closes the pty. -C gives the
// door its directory.
TEST(HostLaunch, X84RunsTheSesameCommandInItsOwnDirectory) {
  HostTree tree("x84/doors/tavrin");
  const fs::path drop = tree.Write(
      "x84/drop/DOOR.SYS",
      Lines(DoorSys52("COM1:", "57600", "1", "bob bob", "256", "NG", "30", "C:\\XXX"), "\r\n"));
  DoorProcess::Options o =
      OnHostPty(tree, {kTavrin, "-C", tree.door.string(), "-D", drop.string(), "-N", "1", "-STDIO"},
                tree.root / "x84", 30, 100);
  o.env = {"TERM=xterm-256color", "LANG=en_US.UTF-8", "LINES=30", "COLUMNS=100"};
  fs::create_directories(tree.root / "x84");
  DoorProcess door(o);
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(AddABoard(door, "2175550106"));
  EXPECT_NE(door.caller.find(ExpectedMainPass(256, false)), std::string::npos)
      << "256 minutes, plain as NG says";
  EXPECT_TRUE(EndsAtTheHangUp(door, [&] { door.HangUp(); }));
  EXPECT_TRUE(OneBoardAdded(tree));
}

// A host that hands the door the caller's telnet connection: Debian's telnet client on a pty
// is the caller, the accepted socket goes to the door as descriptor 7.
class SocketHost : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kTelnetClient, X_OK) != 0) GTEST_SKIP() << "Debian's telnet is not installed";
    ASSERT_TRUE(telnet.Start(listener.Port()));
    accepted = listener.Accept();
    ASSERT_GE(accepted, 0);
  }
  DoorProcess::Options Handed(const HostTree& tree, std::vector<std::string> program,
                              const fs::path& cwd) {
    DoorProcess::Options o = DoorProcess::For(tree.door, DoorProcess::Line::kSocket);
    o.program = std::move(program);
    o.cwd = cwd;
    o.comEnv = false;
    o.passFd = accepted;
    o.passAs = kSocketFd;
    return o;
  }
  // The caller closes the client; the door must see the connection end.
  ::testing::AssertionResult EndsWhenTheClientCloses(DoorProcess& door) {
    telnet.Send("\x1d");
    if (!telnet.WaitFor("telnet> ", 3000, telnet.screen.size()))
      return ::testing::AssertionFailure() << "no telnet prompt";
    return EndsAtTheHangUp(door, [&] { telnet.Send("close\r"); });
  }

  static constexpr int kSocketFd = 7;
  LoopbackListener listener;
  TelnetCaller telnet;
  int accepted = -1;
};

// Magicka with `stdio = false`: door32.sys in node<N>/ (CR LF, comm type 2, the telnet socket's
// number), and system() of the command with the node and the socket appended.
TEST_F(SocketHost, MagickaSystemWithTheNodeAndSocketAppended) {
  HostTree tree("doors/tavrin");
  tree.Write("magicka/node1/door32.sys",
             Lines({"2", std::to_string(kSocketFd), "38400", "Magicka 0.15", "4", "Ann Lee", "ann",
                    "20", "120", "1", "1"},
                   "\r\n"));
  // /usr/local/bin/tavrin -C /bbs/doors/tavrin -D /bbs/magicka/node%N/door32.sys -N
  const std::string command = kTavrin + " -C " + tree.door.string() + " -D " +
                              (tree.root / "magicka" / "node%N" / "door32.sys").string() +
                              " -N 1 " + std::to_string(kSocketFd);
  DoorProcess door(Handed(tree, {"/bin/sh", "-c", command}, tree.root / "magicka"));
  ASSERT_TRUE(door.Start());
  listener.CloseAccepted();
  ASSERT_TRUE(AddABoard(telnet, "2175550107"));
  EXPECT_NE(telnet.screen.find(ExpectedMainPass(120, true)), std::string::npos);
  EXPECT_TRUE(EndsWhenTheClientCloses(door));
  EXPECT_TRUE(OneBoardAdded(tree));
  EXPECT_EQ(EnteredBy(tree), "Ann Lee");
}

// Synchronet with socket I/O for a telnet caller: DOOR32.SYS comm type 2 with the caller's
// socket, and `-SOCKET %h` on the command line; SIGHUP at the hang-up, SIGTERM 5 s later.
TEST_F(SocketHost, SynchronetSocketIoForATelnetCaller) {
  HostTree tree("sbbs/xtrn/tavrin");
  const fs::path drop = tree.Write(
      "sbbs/node1/DOOR32.SYS",
      Lines({"2", std::to_string(kSocketFd), "115200", "Synchronet BBS for Linux Version 3.20", "7",
             "Ann Lee", "ann", "50", "57", "1", "1"},
            "\n"));
  // /usr/local/bin/tavrin -D %f -N %# -SOCKET %h
  DoorProcess door(
      Handed(tree, {kTavrin, "-D", drop.string(), "-N", "1", "-SOCKET", std::to_string(kSocketFd)},
             tree.door));
  ASSERT_TRUE(door.Start());
  listener.CloseAccepted();
  ASSERT_TRUE(AddABoard(telnet, "2175550108"));
  EXPECT_TRUE(EndsAtTheHangUp(
      door, [&] { door.Signal(SIGHUP); }, [&] { door.Signal(SIGTERM); }));
  EXPECT_TRUE(OneBoardAdded(tree));
}

// Synchronet's pass-through socket (an SSH or RLogin caller): the host has taken telnet off
// already, so `-SOCKET %h -NOTELNET` must send no negotiation and keep 0xFF single.
TEST(HostLaunch, SynchronetPassThroughSocketWithNoTelnet) {
  HostTree tree("sbbs/xtrn/tavrin");
  WriteWholeFile(tree.door / "tavrinG", std::string(kBoxWithFF) + "\r\n");
  const fs::path drop = tree.Write(
      "sbbs/node1/DOOR32.SYS", Lines({"2", "7", "115200", "Synchronet BBS for Linux Version 3.20",
                                      "7", "Ann Lee", "ann", "50", "57", "1", "1"},
                                     "\n"));
  LoopbackListener listener;
  const int peer = listener.ConnectPlain();
  ASSERT_GE(peer, 0);
  const int accepted = listener.Accept();
  ASSERT_GE(accepted, 0);
  DoorProcess::Options o = DoorProcess::For(tree.door, DoorProcess::Line::kSocket);
  o.program = {kTavrin, "-D", drop.string(), "-N", "1", "-SOCKET", "7", "-NOTELNET"};
  o.comEnv = false;
  o.passFd = accepted;
  o.passAs = 7;
  DoorProcess door(o);
  ASSERT_TRUE(door.Start());
  listener.CloseAccepted();

  std::string got;
  auto readUntil = [&](std::string_view needle) {
    const auto end = Clock::now() + std::chrono::milliseconds(kStepTimeoutMs);
    while (got.find(needle) == std::string::npos && Clock::now() < end) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(peer, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got.find(needle) != std::string::npos;
  };
  ASSERT_TRUE(readUntil("Would you like help now?")) << testing::PrintToString(got);
  EXPECT_EQ(got.substr(0, 2), "\x1b[") << "the door's clear comes first, no negotiation";
  EXPECT_NE(got.find(kBoxWithFF), std::string::npos) << "0xFF is not doubled";
  ASSERT_EQ(write(peer, "n\r", 2), 2);
  ASSERT_TRUE(readUntil(kMainPrompt)) << testing::PrintToString(got);
  EXPECT_TRUE(EndsAtTheHangUp(door, [&] { close(peer); }));
  EXPECT_TRUE(WholeAndNumbered(tree.door));
}

// Debian's telnet client handed to the door as -SOCKET, with the sysop's terminal on the
// door's standard streams: character mode without local echo, Enter is one key, CP437 255
// arrives whole, -N on status page 0, and closing the client ends the door at once.
TEST_F(SocketHost, TelnetClientOnTheSocketOption) {
  HostTree tree("doors/tavrin");
  WriteWholeFile(tree.door / "tavrin", std::string(kBoxWithFF) + "\r\n");
  const fs::path drop = tree.Write(
      "node2/DOOR.SYS",
      Lines(DoorSys52("COM1:", "115200", "1", "Dana Whitfield", "60", "NG", "24", "/nonexistent"),
            "\r\n"));
  DoorProcess::Options o =
      Handed(tree, {kTavrin, "-D", drop.string(), "-N", "2", "-SOCKET", "7"}, tree.door);
  o.sysop = DoorProcess::Sysop::kTerminal;
  DoorProcess door(o);
  ASSERT_TRUE(door.Start());
  listener.CloseAccepted();
  telnet.whileWaiting = [&] { door.Drain(5); };

  ASSERT_TRUE(telnet.WaitFor(kHelpQuestion)) << telnet.screen;
  EXPECT_NE(telnet.screen.find(kBoxWithFF), std::string::npos)
      << "one 0xFF on the caller's screen: " << testing::PrintToString(telnet.screen);
  EXPECT_EQ(telnet.screen.find("\xff\xff"), std::string::npos);
  ASSERT_TRUE(door.WaitForSysopScreen(" 2 (115200) Dana Whitfield")) << "-N on status page 0";

  // The key reaches the door without Enter and only the door's echo shows it (upper case).
  std::size_t from = telnet.screen.size();
  telnet.Send("n");
  ASSERT_TRUE(telnet.WaitFor("N", 5000, from));
  telnet.Drain(300);
  EXPECT_EQ(telnet.screen.find('n', from), std::string::npos)
      << "the client echoed locally: " << testing::PrintToString(telnet.screen.substr(from));
  // Enter is one key: the main menu comes once, not again for a second key.
  from = telnet.screen.size();
  telnet.Send("\r");
  ASSERT_TRUE(telnet.WaitFor(kMainPrompt, 5000, from));
  telnet.Drain(500);
  const std::size_t first = telnet.screen.find(kMainPrompt, from);
  EXPECT_EQ(telnet.screen.find(kMainPrompt, first + 1), std::string::npos)
      << "the client's Enter came as two keys";

  // The rest of a visit, then the caller closes the client.
  telnet.Send("a\r");
  ASSERT_TRUE(telnet.WaitFor("/n) ", 5000, from));
  telnet.Send("n\r");
  ASSERT_TRUE(telnet.WaitFor(kMainPrompt, 5000, first + 1));
  EXPECT_TRUE(EndsWhenTheClientCloses(door));
  EXPECT_TRUE(WholeAndNumbered(tree.door));
}

// The same client through DOOR32.SYS comm type 2 alone: the real name, the minutes and colour
// as the file gives them, node from line 11.
TEST_F(SocketHost, TelnetClientThroughDoor32SysCommType2) {
  HostTree tree("doors/tavrin");
  const fs::path drop = tree.Write(
      "node5/door32.sys",
      Lines({"2", "7", "115200", "Some BBS 1.0", "4", "Ann Lee", "ann", "20", "45", "1", "5"},
            "\r\n"));
  DoorProcess::Options o = Handed(tree, {kTavrin, "-D", drop.string()}, tree.door);
  o.sysop = DoorProcess::Sysop::kTerminal;
  DoorProcess door(o);
  ASSERT_TRUE(door.Start());
  listener.CloseAccepted();
  telnet.whileWaiting = [&] { door.Drain(5); };
  ASSERT_TRUE(door.WaitForSysopScreen(" 5 (115200) Ann Lee"));
  ASSERT_TRUE(AddABoard(telnet, "2175550109"));
  EXPECT_NE(telnet.screen.find(ExpectedMainPass(45, true)), std::string::npos)
      << "45 minutes, in colour";
  EXPECT_TRUE(EndsWhenTheClientCloses(door));
  EXPECT_TRUE(OneBoardAdded(tree));
  EXPECT_EQ(EnteredBy(tree), "Ann Lee");
}

// DOOR32.SYS comm type 1: the host hands over the caller's serial line as an open descriptor
// (here a pty's slave, which takes any speed), and closing it is the hang-up.
TEST(HostLaunch, Door32SysSerialLineOnTheHandedDescriptor) {
  HostTree tree("doors/tavrin");
  const fs::path drop = tree.Write(
      "node1/DOOR32.SYS",
      Lines({"1", "5", "115200", "A BBS", "4", "Ann Lee", "ann", "20", "30", "0", "1"}, "\r\n"));
  DoorProcess::Options o = DoorProcess::For(tree.door, DoorProcess::Line::kSocket);
  o.program = {kTavrin, "-D", drop.string()};
  o.comEnv = false;
  o.callerSlaveAs = 5;
  DoorProcess door(o);
  ASSERT_TRUE(door.Start());
  ASSERT_TRUE(AddABoard(door, "2175550110"));
  EXPECT_NE(door.caller.find(ExpectedMainPass(30, false)), std::string::npos)
      << "30 minutes, plain as emulation 0 says";
  EXPECT_TRUE(EndsAtTheHangUp(door, [&] { door.HangUp(); }));
  EXPECT_TRUE(OneBoardAdded(tree));
}

// Start-up failures under a host's pty reach the caller there: a refused command line with its
// usage, and a drop file that cannot be read. Both end with code 0.
TEST(HostLaunch, FailuresReachTheCallersPty) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string shown;
  };
  const Case cases[] = {
      {"an unknown option", {"-STDIO", "-Q"}, "Usage: tavrin "},
      {"%N without -N", {"-STDIO", "-D", "/x/node%N/DOOR.SYS"}, "needs the node number"},
      {"a missing drop file",
       {"-STDIO", "-D", "/nonexistent/DOOR.SYS"},
       "Could Not Read /nonexistent/DOOR.SYS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostTree tree("doors/tavrin");
    std::vector<std::string> program = {kTavrin};
    program.insert(program.end(), c.args.begin(), c.args.end());
    DoorProcess door(OnHostPty(tree, program, tree.door, 25, 80));
    ASSERT_TRUE(door.Start());
    EXPECT_TRUE(door.WaitFor(c.shown)) << testing::PrintToString(door.caller);
    EXPECT_EQ(door.Wait(15000), 0);
  }
}

// A door directory laid out by `tavrin-sysop init` for a host (in place of the demo's), and
// the door setting it printed, label by label.
struct InitedTree {
  explicit InitedTree(const char* host) : tree("doors/tavrin") {
    fs::remove_all(tree.door);
    hostDir = tree.root / host;
    fs::create_directories(hostDir);
    run = RunTool(tree.root, {"init", tree.door.string(), "--nodes", "2", "--bbs-name",
                              "Lone Cypress BBS", "--host", host, "--host-dir", hostDir.string()});
    std::istringstream lines(run.out);
    const std::regex settingLine(R"(^  ([^:]+): (.*)$)");
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (std::regex_match(line, m, settingLine)) setting[m[1]] = m[2];
    }
  }
  // The setting's value under label, with the host's placeholders filled in.
  std::string Value(const std::string& label,
                    const std::vector<std::pair<std::string, std::string>>& fill = {}) const {
    const auto found = setting.find(label);
    std::string value = found == setting.end() ? "" : found->second;
    for (const auto& [from, to] : fill)
      for (std::size_t at = value.find(from); at != std::string::npos; at = value.find(from, at))
        value.replace(at, from.size(), to), at += to.size();
    return value;
  }

  HostTree tree;
  fs::path hostDir;
  ToolRun run;
  std::map<std::string, std::string> setting;
};

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The directory init made, after the visit: the one board the caller added and its
// description, in files that started empty.
::testing::AssertionResult TheVisitsBoardOnly(const HostTree& tree) {
  DirectoryCounts counts;
  const ::testing::AssertionResult whole = WholeAndNumbered(tree.door, &counts);
  if (!whole) return whole;
  if (counts.entries != 1 || counts.descriptions != 1)
    return ::testing::AssertionFailure()
           << counts.entries << " entries, " << counts.descriptions << " descriptions";
  return ::testing::AssertionSuccess();
}

// `tavrin-sysop init --host H` for every host whose caller is on a pty, then a visit started
// the way that host starts the door, with exactly the setting init printed: the door must find
// its files, the caller add a board, and the host's hang-up end the door.
TEST(HostLaunch, InitLaysOutADirectoryEachHostRunsAsPrinted) {
  struct Row {
    const char* host;
    // Writes the host's drop file for the visit's node; gives how the host starts the door.
    std::function<DoorProcess::Options(InitedTree&)> launch;
    bool link;    // init made the program's link (WWIV: when the program's path is too long)
    bool sighup;  // the host's hang-up is SIGHUP (else it closes the pty)
    const char* cutField = nullptr;  // the setting's field the host cuts at 79 characters
  };
  const Row rows[] = {
      {"synchronet",
       [](InitedTree& t) {
         const fs::path drop = t.tree.Write(
             "synchronet/node2/DOOR32.SYS",
             Lines({"0", "-1", "115200", "Synchronet BBS for Linux Version 3.20", "7", "Ann Lee",
                    "ann", "50", "57", "1", "2"},
                   "\n"));
         DoorProcess::Options o = OnHostPty(
             t.tree, Words(t.Value("Command Line", {{"%f", drop.string()}, {"%#", "2"}})),
             t.Value("Start-up Directory"), 24, 80);
         o.env = {"TERM=pc3"};
         return o;
       },
       false, true},
      {"enigma",
       [](InitedTree& t) {
         const fs::path drop = t.tree.Write(
             "enigma/drop/node1/DOOR.SYS",
             Lines(DoorSys52("COM1:", "57600", "1", "Ann Lee", "256", "GR", "25", "X:\\MAIN\\"),
                   "\r\n"));
         const std::string config = t.Value("config");
         std::smatch cwd, cmd, args;
         std::regex_search(config, cwd, std::regex(R"(cwd: ([^,]+),)"));
         std::regex_search(config, cmd, std::regex(R"(cmd: ([^,]+),)"));
         std::regex_search(config, args, std::regex(R"(args: \[(.*)\])"));
         std::vector<std::string> program = {cmd[1]};
         const std::string list = args[1];
         const std::regex quoted("\"([^\"]*)\"");
         for (auto it = std::sregex_iterator(list.begin(), list.end(), quoted);
              it != std::sregex_iterator(); ++it) {
           std::string arg = (*it)[1];
           if (arg == "{dropFilePath}") arg = drop.string();
           if (arg == "{node}") arg = "1";
           program.push_back(arg);
         }
         return OnHostPty(t.tree, program, std::string(cwd[1]), 25, 80);
       },
       false, true},
      {"wwiv",
       [](InitedTree& t) {
         const fs::path drop = t.tree.Write(
             "wwiv/e/1/temp/door.sys",
             Lines(DoorSys52("COM1", "115200", "1", "Ann Lee", "60", "GR", "25", t.hostDir.string()),
                   "\n"));
         return OnHostPty(t.tree,
                          {"/bin/bash", "-c", t.Value("Filename", {{"%R", drop.string()}, {"%N", "1"}})},
                          t.hostDir, 25, 80);
       },
       false, false, "Filename"},
      {"mystic",
       [](InitedTree& t) {
         t.tree.Write("mystic/temp1/door32.sys", Lines({"2", "9", "38400", "Mystic BBS v1.12 A48",
                                                        "3", "Ann Lee", "ann", "20", "90", "1", "1"},
                                                       "\r\n"));
         return OnHostPty(t.tree, {"/bin/sh", "-c", t.Value("data", {{"%N", "1"}})}, t.hostDir, 25,
                          80);
       },
       false, false},
      {"envy",
       [](InitedTree& t) {
         t.tree.Write("envy/tmp/1/door32.sys", Lines({"0", "8", "38400", "Envy v0.1", "4", "Ann Lee",
                                                      "ann", "20", "255", "1", "1"},
                                                     "\r\n"));
         DoorProcess::Options o =
             OnHostPty(t.tree, {t.Value("door program"), "1"}, t.hostDir, 24, 80);
         o.rawPty = true;
         return o;
       },
       true, false},
      {"talisman",
       [](InitedTree& t) {
         t.tree.Write("talisman/temp/1/door32.sys",
                      Lines({"0", "8", "38400", "Talisman v0.50", "4", "Ann Lee", "ann", "20", "255",
                             "1", "1"},
                            "\r\n"));
         DoorProcess::Options o =
             OnHostPty(t.tree, {t.Value("RUNDOOR data"), "1"}, t.hostDir, 24, 80);
         o.rawPty = true;
         return o;
       },
       true, false},
      {"x84",
       [](InitedTree& t) {
         t.tree.Write(
             "x84/drop/DOOR.SYS",
             Lines(DoorSys52("COM1:", "57600", "1", "Ann Lee", "256", "NG", "30", "C:\\XXX"), "\r\n"));
         EXPECT_EQ(t.Value("[sesame] tavrin_droppath"), (t.hostDir / "drop").string());
         EXPECT_EQ(t.Value("[sesame] tavrin_nodes"), "2");
         DoorProcess::Options o =
             OnHostPty(t.tree, Words(t.Value("[sesame] tavrin", {{"{node}", "1"}})), t.hostDir, 30,
                       100);
         o.env = {"TERM=xterm-256color", "LANG=en_US.UTF-8", "LINES=30", "COLUMNS=100"};
         return o;
       },
       false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    InitedTree t(row.host);
    ASSERT_EQ(t.run.exitCode, 0) << t.run.err;
    ASSERT_FALSE(t.setting.empty()) << t.run.out;
    for (const char* file : {"tavrin.hlp", "tavrin.hlpG", "tavrin", "tavrinG"})
      EXPECT_EQ(ReadWholeFile(t.tree.door / file),
                ReadWholeFile(fs::path(TAVRIN_SOURCE_DIR) / "demo" / file))
          << file;
    EXPECT_TRUE(fs::is_directory(t.tree.door / "files" / "node1"));
    EXPECT_TRUE(fs::is_directory(t.tree.door / "files" / "node2"));
    EXPECT_FALSE(fs::exists(t.tree.door / "files" / "node3"));
    const std::vector<std::string> cnf = ReadCrLfLines(t.tree.door / "tavrin.cnf");
    ASSERT_GE(cnf.size(), 4U);
    EXPECT_EQ(cnf[1], "Lone Cypress BBS");
    EXPECT_EQ(cnf[3], (t.tree.door / "files" / "node%N").string());
    bool link = row.link;
    if (row.cutField != nullptr) {
      const std::string field = t.Value(row.cutField);
      EXPECT_LE(field.size(), 79U) << field;
      // The long form, the program's own path with -C, when it fits; the link and line 5's
      // -STDIO otherwise.
      const std::string longForm = kTavrin + " -C " + t.tree.door.string() + " -D %R -N %N -STDIO";
      link = longForm.size() > 79;
      EXPECT_EQ(field, link ? (t.tree.door / "tavrin-door").string() + " -D %R -N %N" : longForm);
      EXPECT_EQ(cnf.size() > 4 ? cnf[4] : "", link ? "-STDIO" : "");
    }
    EXPECT_EQ(fs::is_symlink(t.tree.door / "tavrin-door"), link);
    if (link) {
      EXPECT_TRUE(fs::equivalent(t.tree.door / "tavrin-door", kTavrin));
    }
    DoorProcess::Options o = row.launch(t);
    DoorProcess door(o);
    ASSERT_TRUE(door.Start());
    ASSERT_TRUE(AddABoard(door, "2175550111"));
    EXPECT_TRUE(EndsAtTheHangUp(door, [&] {
      if (row.sighup)
        door.Signal(SIGHUP);
      else
        door.HangUp();
    }));
    EXPECT_TRUE(TheVisitsBoardOnly(t.tree));
    EXPECT_EQ(EnteredBy(t.tree), "Ann Lee");
    EXPECT_EQ(door.caller.find("Unable to locate help file"), std::string::npos);
  }
}

// Magicka with `stdio = false` as init sets it up: the command run through /bin/sh with the
// node and the caller's telnet socket appended.
TEST_F(SocketHost, InitForMagickaRunsAsPrinted) {
  InitedTree t("magicka");
  ASSERT_EQ(t.run.exitCode, 0) << t.run.err;
  EXPECT_EQ(t.Value("stdio"), "false");
  t.tree.Write("magicka/node1/door32.sys",
               Lines({"2", std::to_string(kSocketFd), "38400", "Magicka 0.15", "4", "Ann Lee",
                      "ann", "20", "120", "1", "1"},
                     "\r\n"));
  const std::string command = t.Value("command") + " 1 " + std::to_string(kSocketFd);
  DoorProcess door(Handed(t.tree, {"/bin/sh", "-c", command}, t.hostDir));
  ASSERT_TRUE(door.Start());
  listener.CloseAccepted();
  ASSERT_TRUE(AddABoard(telnet, "2175550112"));
  EXPECT_TRUE(EndsWhenTheClientCloses(door));
  EXPECT_TRUE(TheVisitsBoardOnly(t.tree));
  EXPECT_EQ(EnteredBy(t.tree), "Ann Lee");
}

// What init refuses leaves nothing behind: a directory already set up, a value out of range,
// a host it does not know, a door directory too long for WWIV's command field.
TEST(HostLaunch, InitRefusesWithoutMakingAnything) {
  struct Row {
    const char* what;
    std::vector<std::string> args;  // after "init <dir>"
    bool setUpBefore;
    int exitCode;
    std::string errHas;
  };
  const Row rows[] = {
      {"set up already", {}, true, 1, "tavrin.cnf exists"},
      {"no nodes", {"--nodes", "0"}, false, 2, "--nodes"},
      {"an unknown host", {"--host", "citadel"}, false, 2, "citadel"},
      {"a name of two lines", {"--bbs-name", "a\nb"}, false, 2, "--bbs-name"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    HostTree tree("doors/tavrin");
    fs::remove_all(tree.door);
    const fs::path dir = tree.root / "new";
    if (row.setUpBefore) {
      ASSERT_EQ(RunTool(tree.root, {"init", dir.string()}).exitCode, 0);
      WriteWholeFile(dir / "tavrin.dat", std::string(101, 'x'));
    }
    const std::string before = row.setUpBefore ? ReadWholeFile(dir / "tavrin.cnf") : "";
    std::vector<std::string> args = {"init", dir.string()};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const ToolRun run = RunTool(tree.root, args);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    EXPECT_NE(run.err.find(row.errHas), std::string::npos) << run.err;
    if (row.setUpBefore) {
      EXPECT_EQ(ReadWholeFile(dir / "tavrin.cnf"), before);
      EXPECT_EQ(ReadWholeFile(dir / "tavrin.dat"), std::string(101, 'x'));
    } else {
      EXPECT_FALSE(fs::exists(dir));
    }
  }
  // WWIV keeps 79 characters of the command: a door directory whose shortest setting is longer
  // is refused.
  HostTree tree("doors/tavrin");
  const fs::path longDir = tree.root / std::string(90, 'd');
  const ToolRun run = RunTool(tree.root, {"init", longDir.string(), "--host", "WWIV"});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("79 characters"), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(longDir));
}

}  // namespace
}  // namespace tavrin::test
