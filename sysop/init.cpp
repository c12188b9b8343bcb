#include "sysop/init.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "drivers/ascii.h"
#include "sysop/failure.h"

namespace tavrin::sysop {

namespace fs = std::filesystem;

namespace {

// The files of a door directory that come with the door.
constexpr std::array<const char*, 4> kDoorFiles = {"tavrin.hlp", "tavrin.hlpG", "tavrin", "tavrinG"};
// The name of the program's link, for hosts that run a bare program path: never "tavrin",
// which is the opening screen.
constexpr const char* kLinkName = "tavrin-door";
// WWIV keeps this many characters of a chain's command and drops the rest without a word.
constexpr std::size_t kWwivCommandField = 79;
constexpr int kMostNodes = 999;
constexpr std::size_t kBbsNameMost = 60;

struct HostFacts {
  Host host;
  const char* name;
  const char* title;
  const char* usualDirectory;  // where the host keeps its files, for its drop files' paths
};

constexpr HostFacts kHosts[] = {
    {Host::kSynchronet, "synchronet", "Synchronet", "/sbbs"},
    {Host::kEnigma, "enigma", "ENiGMA\xc2\xbd", "/home/enigma"},
    {Host::kWwiv, "wwiv", "WWIV", "/home/wwiv"},
    {Host::kMystic, "mystic", "Mystic", "/mystic"},
    {Host::kMagicka, "magicka", "Magicka", "/bbs/magicka"},
    {Host::kEnvy, "envy", "Envy", "/envy"},
    {Host::kTalisman, "talisman", "Talisman", "/talisman"},
    {Host::kX84, "x84", "x/84", "/x84"},
};

const HostFacts* FactsOf(Host host) {
  for (const HostFacts& facts : kHosts)
    if (facts.host == host) return &facts;
  return nullptr;
}

// The host's door setting and what the directory needs for it.
struct Setting {
  std::vector<std::pair<std::string, std::string>> lines;  // label, value
  std::string lineFive;  // options kept in tavrin.cnf; empty for none
  bool link = false;     // the program's link in the door's directory
  std::string note;
};

Setting SettingFor(const InitRequest& r) {
  const std::string door = r.directory.string();
  const std::string program = r.program.string();
  const HostFacts* facts = FactsOf(r.host);
  const std::string home =
      r.hostDirectory ? r.hostDirectory->string() : (facts ? facts->usualDirectory : "");
  const std::string link = (r.directory / kLinkName).string();
  Setting s;
  switch (r.host) {
    case Host::kNone:
      s.lines = {{"command", program + " -C " + door + " -D <drop file> -N <node> -STDIO"}};
      s.note = "Put the host's own placeholders for the drop file and the node in; -STDIO when "
               "the host runs the door on its standard streams (--host names a host for its "
               "own setting).";
      break;
    case Host::kSynchronet:
      s.lines = {{"SCFG", "External Programs > Online Programs > Available Online Programs"},
                 {"Start-up Directory", door},
                 {"Command Line", program + " -D %f -N %# -STDIO"},
                 {"Native Executable", "Yes"},
                 {"I/O Method", "Standard"},
                 {"BBS Drop File Type", "GAP DOOR.SYS (or DOOR32.SYS)"},
                 {"Place Drop File In", "Node Directory"}};
      s.note = "Standard I/O runs the door on a pty: the sysop's screen is not shown on the node.";
      break;
    case Host::kEnigma:
      s.lines = {{"module", "abracadabra"},
                 {"config", "{ dropFileType: DOOR, io: stdio, cwd: " + door +
                                ", encoding: cp437, cmd: " + program +
                                ", args: [\"-D\", \"{dropFilePath}\", \"-N\", \"{node}\", "
                                "\"-STDIO\"] }"}};
      break;
    case Host::kWwiv: {
      std::string command = program + " -C " + door + " -D %R -N %N -STDIO";
      if (command.size() > kWwivCommandField) {
        // The link and line 5 make the command short enough.
        s.link = true;
        s.lineFive = "-STDIO";
        command = link + " -D %R -N %N";
      }
      if (command.size() > kWwivCommandField)
        throw CommandFailure{"WWIV keeps " + std::to_string(kWwivCommandField) +
                         " characters of a command and the shortest setting for " + door +
                         " has " + std::to_string(command.size()) +
                         ": choose a door directory with a shorter path"};
      s.lines = {{"chain editor", "//CE (or * at the chain list)"},
                 {"Filename", command},
                 {"Exec Mode", "STDIO"}};
      s.note = "WWIV keeps " + std::to_string(kWwivCommandField) +
               " characters of the command and drops the rest without a word; this one has " +
               std::to_string(command.size()) + ".";
      break;
    }
    case Host::kMystic:
      s.lines = {{"menu command", "DD"},
                 {"data", "cd " + door + " && exec " + program + " -D " + home +
                              "/temp%N/door32.sys -N %N -STDIO"}};
      break;
    case Host::kMagicka:
      s.lines = {{"stdio", "false"},
                 {"command", program + " -C " + door + " -D " + home + "/node%N/door32.sys -N"}};
      s.note = "Magicka appends the node and the socket to the command.";
      break;
    case Host::kEnvy:
      s.link = true;
      s.lineFive = "-STDIO -D " + home + "/tmp/%N/door32.sys";
      s.lines = {{"door program", link}};
      s.note = "Envy appends the node; the options are line 5 of tavrin.cnf.";
      break;
    case Host::kTalisman:
      s.link = true;
      s.lineFive = "-STDIO -D " + home + "/temp/%N/door32.sys";
      s.lines = {{"RUNDOOR data", link}};
      s.note = "Talisman appends the node; the options are line 5 of tavrin.cnf.";
      break;
    case Host::kX84:
      s.lines = {{"[sesame] tavrin",
                  program + " -C " + door + " -D " + home + "/drop/DOOR.SYS -N {node} -STDIO"},
                 {"[sesame] tavrin_droppath", home + "/drop"},
                 {"[sesame] tavrin_nodes", std::to_string(r.nodes)},
                 {"[sesame] tavrin_cp437", "yes"}};
      break;
  }
  return s;
}

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

void Fail(const std::string& what, const fs::path& path, const std::error_code& ec) {
  throw CommandFailure{"cannot " + what + " " + path.string() + ": " + ec.message()};
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) throw CommandFailure{"cannot write " + path.string() + ": " + std::strerror(errno)};
}

}  // namespace

std::optional<Host> HostNamed(std::string name) {
  for (char& c : name) c = ascii::ToLower(c);
  for (const HostFacts& facts : kHosts)
    if (name == facts.name) return facts.host;
  return std::nullopt;
}

fs::path DoorFilesFor(const fs::path& toolPath) {
  std::error_code ec;
  const fs::path installed = toolPath.parent_path().parent_path() / "share" / "tavrin";
  if (fs::is_regular_file(installed / "tavrin.hlp", ec)) return installed;
  return fs::path(TAVRIN_DEMO_DIR);
}

int InitCommand(const InitRequest& r, std::ostream& out) {
  if (r.nodes < 1 || r.nodes > kMostNodes)
    throw UsageError{"--nodes must be from 1 to " + std::to_string(kMostNodes)};
  if (r.bbsName.empty() || r.bbsName.size() > kBbsNameMost ||
      r.bbsName.find_first_of("\r\n") != std::string::npos)
    throw UsageError{"--bbs-name must be one line of 1 to " + std::to_string(kBbsNameMost) +
                     " characters"};
  const Setting setting = SettingFor(r);
  const fs::path& dir = r.directory;
  for (const char* name : {"tavrin.cnf", "tavrin.dat", "longdesc.dat"})
    if (Exists(dir / name))
      throw CommandFailure{(dir / name).string() +
                           " exists: init sets up a new door directory and changes no door "
                           "directory already set up"};
  if (setting.link && Exists(dir / kLinkName))
    throw CommandFailure{(dir / kLinkName).string() + " exists"};
  std::error_code ec;
  for (const char* name : kDoorFiles)
    if (!fs::is_regular_file(r.share / name, ec))
      throw CommandFailure{"the door's files are not in " + r.share.string() + " (no " + name + ")"};

  fs::create_directories(dir, ec);
  if (ec) Fail("make", dir, ec);
  for (const char* name : kDoorFiles) {
    if (Exists(dir / name)) {
      out << "kept      " << (dir / name).string() << '\n';
      continue;
    }
    fs::copy_file(r.share / name, dir / name, ec);
    if (ec) Fail("copy to", dir / name, ec);
    out << "copied    " << (dir / name).string() << '\n';
  }
  for (const char* name : {"tavrin.dat", "longdesc.dat"}) {
    WriteText(dir / name, "");
    out << "made      " << (dir / name).string() << " (empty)\n";
  }
  for (int node = 1; node <= r.nodes; ++node) {
    const fs::path area = dir / "files" / ("node" + std::to_string(node));
    fs::create_directories(area, ec);
    if (ec) Fail("make", area, ec);
    out << "made      " << area.string() << "/\n";
  }
  std::string cnf = "-\r\n" + r.bbsName + "\r\n0\r\n" + (dir / "files" / "node%N").string() + "\r\n";
  if (!setting.lineFive.empty()) cnf += setting.lineFive + "\r\n";
  WriteText(dir / "tavrin.cnf", cnf);
  out << "made      " << (dir / "tavrin.cnf").string() << '\n';
  if (setting.link) {
    fs::create_symlink(r.program, dir / kLinkName, ec);
    if (ec) Fail("make the link", dir / kLinkName, ec);
    out << "linked    " << (dir / kLinkName).string() << " -> " << r.program.string() << '\n';
  }

  const HostFacts* facts = FactsOf(r.host);
  out << '\n' << "Door setting" << (facts ? std::string(" for ") + facts->title : "") << ":\n";
  for (const auto& [label, value] : setting.lines) out << "  " << label << ": " << value << '\n';
  if (!setting.note.empty()) out << setting.note << '\n';
  return 0;
}

}  // namespace tavrin::sysop
