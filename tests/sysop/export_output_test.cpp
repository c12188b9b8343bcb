// Where export -o writes, on the built tool: a file created new under a name nobody can guess,
// renamed over the output so that readers and a second export never meet half a file, never
// through a link, and never over the directory's own files. And the web page's text from hostile
// stored fields and titles, read back by Python's HTML parser.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"
#include "sysop/sysop_fixture.h"

namespace tavrin::test {
namespace {

namespace fs = std::filesystem;

class ExportOutputTest : public SysopDir {
 protected:
  // Writes n boards, every one described, so that an export is large enough to take a while.
  void WriteBoards(int n) {
    std::vector<BbsRecord> entries;
    std::vector<LongDescRecord> descriptions;
    for (int i = 1; i <= n; ++i) {
      const auto ref = static_cast<std::int16_t>(i);
      entries.push_back(MakeEntry(ref, "Board " + std::to_string(i), "Austin", "TX", "2400",
                                  std::to_string(5120000000LL + i), "PCB"));
      descriptions.push_back(MakeDesc(ref, "A line of text for board " + std::to_string(i),
                                      "and a second one, with a comma"));
    }
    Write(FileOf(entries), FileOf(descriptions));
  }
};

// The names created in a directory while it is watched.
class CreatedNames {
 public:
  explicit CreatedNames(const fs::path& dir)
      : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
        watch_(inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO)) {}
  ~CreatedNames() { close(fd_); }
  bool Watching() const { return fd_ >= 0 && watch_ >= 0; }
  std::vector<std::string> Take() {
    std::vector<std::string> names;
    alignas(inotify_event) char buf[65536];
    for (ssize_t n; (n = read(fd_, buf, sizeof buf)) > 0;) {
      for (char* at = buf; at < buf + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_CREATE) != 0 && event->len > 0) names.emplace_back(event->name);
        at += sizeof(inotify_event) + event->len;
      }
    }
    return names;
  }

 private:
  int fd_;
  int watch_;
};

// A link at the output's name, or at the name the temporary file once had, is never written
// through: the victims keep their bytes, the output becomes a file of its own, and every
// temporary file is a new hidden one with a name of its own, gone afterwards.
TEST_F(ExportOutputTest, NeverWritesThroughALinkAndUsesAFreshNameEachTime) {
  WriteFixture();
  ScratchDir elsewhere;
  const std::string victim = elsewhere.Write("victim", "not for export\n");
  const std::string other = elsewhere.Write("other", "nor this\n");
  fs::create_symlink(victim, Dir() / "out.csv.part");
  fs::create_symlink(other, Dir() / "linked.csv");
  const std::string csv = Run({"export", "--format", "csv"}).out;
  ASSERT_FALSE(csv.empty());

  CreatedNames created(Dir());
  ASSERT_TRUE(created.Watching());
  for (const char* output : {"out.csv", "out.csv", "linked.csv"}) {
    SCOPED_TRACE(output);
    const ToolRun run = Run({"export", "--format", "csv", "-o", output});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(Dir() / output), csv);
  }
  EXPECT_EQ(ReadBytes(victim), "not for export\n");
  EXPECT_EQ(ReadBytes(other), "nor this\n");
  EXPECT_FALSE(fs::is_symlink(Dir() / "linked.csv"));
  EXPECT_TRUE(fs::is_symlink(Dir() / "out.csv.part"));

  // The names the exports created, beside any file the door's locks may make.
  std::vector<std::string> names;
  for (const std::string& name : created.Take())
    if (name.find(".csv") != std::string::npos) names.push_back(name);
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 3u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(name[0], '.');
    EXPECT_NE(name, "out.csv.part");
    EXPECT_FALSE(fs::exists(Dir() / name));
  }
}

// -o naming tavrin.dat, longdesc.dat or their backups, by any spelling or link, is refused with
// one line and every file kept; a file of another name, or of the same name elsewhere, is not.
TEST_F(ExportOutputTest, RefusesToWriteOverTheDirectorysOwnFiles) {
  WriteFixture();
  ScratchDir home;
  fs::copy_file(Dir() / "tavrin.dat", Dir() / "tavrin.dat.bak");
  fs::copy_file(Dir() / "longdesc.dat", Dir() / "longdesc.dat.bak");
  fs::create_directory(fs::path(home.Path()) / "sub");
  fs::create_directory_symlink(Dir(), fs::path(home.Path()) / "alias");
  fs::create_symlink(Dir() / "tavrin.dat", fs::path(home.Path()) / "link.csv");
  fs::create_hard_link(Dir() / "longdesc.dat", fs::path(home.Path()) / "hard.csv");
  const std::string dir = Dir().string();
  struct Case {
    std::string output;  // from home, with -C the fixture directory
    const char* file;    // the file refused, or nullptr when the export is written
  };
  const Case cases[] = {
      {dir + "/tavrin.dat", "tavrin.dat"},
      {dir + "/./longdesc.dat", "longdesc.dat"},
      {dir + "/../" + Dir().filename().string() + "/tavrin.dat.bak", "tavrin.dat.bak"},
      {dir + "//longdesc.dat.bak", "longdesc.dat.bak"},
      {"alias/tavrin.dat", "tavrin.dat"},
      {"link.csv", "tavrin.dat"},
      {"hard.csv", "longdesc.dat"},
      {"tavrin.dat", nullptr},  // home's, not the directory's
      {"sub/tavrin.dat", nullptr},
      {dir + "/tavrin.dat.csv", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const auto before = Snapshot(Dir());
    const ToolRun run =
        RunTool(home.Path(), {"-C", dir, "export", "--format", "csv", "-o", c.output});
    if (c.file == nullptr) {
      EXPECT_EQ(run.exitCode, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err.rfind("tavrin-sysop: will not export over " + std::string(c.file) +
                                ", a file of the directory: ",
                            0),
              0u)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_EQ(Snapshot(Dir()), before);
    EXPECT_TRUE(fs::is_symlink(fs::path(home.Path()) / "link.csv"));
  }
  EXPECT_EQ(ReadBytes(fs::path(home.Path()) / "hard.csv"), Descriptions());
}

// Two exports of different text to one output at once, over and over, while a reader reads it:
// both succeed every time and the reader only ever sees one whole text or the other.
TEST_F(ExportOutputTest, ExportsAtOnceToOneFileNeverShowHalfAFile) {
  WriteBoards(3000);
  const std::string csv = Run({"export", "--format", "csv"}).out;
  const std::string json = Run({"export", "--format", "json"}).out;
  ASSERT_GT(csv.size(), 200000u);
  const fs::path output = Dir() / "boards.out";
  ASSERT_EQ(Run({"export", "--format", "csv", "-o", output.string()}).exitCode, 0);
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (writing) {
      const std::string seen = ReadBytes(output);
      if (seen != csv && seen != json) ++torn;
      ++reads;
    }
  });
  int failed = 0;
  for (int round = 0; round < 15; ++round) {
    ToolRun first, second;
    std::thread a([&] { first = Run({"export", "--format", "csv", "-o", output.string()}); });
    std::thread b([&] { second = Run({"export", "--format", "json", "-o", output.string()}); });
    a.join();
    b.join();
    failed += (first.exitCode != 0) + (second.exitCode != 0);
  }
  writing = false;
  reader.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 0);
  const std::string last = ReadBytes(output);
  EXPECT_TRUE(last == csv || last == json);
  // Nothing is left beside it.
  std::set<std::string> files;
  for (const auto& entry : fs::directory_iterator(Dir()))
    files.insert(entry.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"boards.out", "longdesc.dat", "tavrin.dat"}));
}

// A write that fails (the disk full, a directory that is not there or not writable) says why
// in one line, exit 1, and leaves the old output and no temporary file.
TEST_F(ExportOutputTest, AFailedWriteKeepsTheOldOutputAndLeavesNothing) {
  WriteBoards(200);
  ScratchDir out;
  for (const fs::path& dir : {fs::path(out.Path()), Dir()})
    fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
  const std::string old = out.Write("boards.csv", "the old export\n");
  ToolOptions full;
  full.fileSizeLimit = 4096;
  ToolOptions unprivileged;
  unprivileged.unprivileged = true;
  struct Case {
    const char* what;
    std::string output;
    ToolOptions options;
    std::string error;
  };
  const Case cases[] = {
      {"disk full", old, full, "cannot write " + old + ": File too large"},
      {"no such directory",
       out.File("missing/boards.csv"),
       {},
       "cannot write " + out.File("missing/boards.csv") + ": No such file or directory"},
      {"no permission", old, unprivileged, "cannot write " + old + ": Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.options.unprivileged && geteuid() != 0) continue;  // only root can become nobody
    const ToolRun run = Run({"export", "--format", "csv", "-o", c.output}, c.options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tavrin-sysop: " + c.error + "\n");
    EXPECT_EQ(Snapshot(out.Path()),
              (std::map<std::string, std::string>{{"boards.csv", "the old export\n"}}));
  }
}

// The page's title: the board's name from line 2 of tavrin.cnf, read as the door reads its lines
// and no further than the file's start; a file that is not a regular one, or a link to a file
// of someone other than the directory's owner, gives the plain title. --title is for the page
// only, and not empty.
TEST_F(ExportOutputTest, TheTitleComesFromTavrinCnfOrTitle) {
  WriteFixture();
  ScratchDir elsewhere;
  const std::string own = elsewhere.Write("own.cnf", ".\nOwn Board\n");
  const std::string foreign = elsewhere.Write("foreign.cnf", ".\nSecret Line\n");
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
  }
  enum class Kind { kFile, kLinkTo, kFifo, kDirectory, kNone };
  struct Case {
    const char* what;
    Kind kind;
    std::string content;  // the file's bytes, or the file a link names
    std::string title;
  };
  const Case cases[] = {
      {"lines ending in LF", Kind::kFile, ".\nNorth Star\n0\n", "North Star: BBS Directory"},
      {"lines ending in CR", Kind::kFile, ".\rNorth Star\r0\r", "North Star: BBS Directory"},
      {"lines ending in CR LF", Kind::kFile, "C:\\\r\nNorth Star\r\n", "North Star: BBS Directory"},
      {"a last line without its end", Kind::kFile, ".\nNorth Star", "North Star: BBS Directory"},
      {"blanks around the name", Kind::kFile, ".\n   North Star   \n", "North Star: BBS Directory"},
      {"a single line", Kind::kFile, "only one\n", "BBS Directory"},
      {"a first line longer than what is read", Kind::kFile,
       std::string(5000, 'x') + "\nNorth Star\n", "BBS Directory"},
      {"a link to a file of the directory's owner", Kind::kLinkTo, own, "Own Board: BBS Directory"},
      {"a link to another user's file", Kind::kLinkTo, foreign, "BBS Directory"},
      {"a FIFO", Kind::kFifo, "", "BBS Directory"},
      {"a directory", Kind::kDirectory, "", "BBS Directory"},
      {"no tavrin.cnf", Kind::kNone, "", "BBS Directory"},
  };
  const fs::path config = Dir() / "tavrin.cnf";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.content == foreign && !root) continue;  // only root can give a file to another user
    fs::remove_all(config);
    switch (c.kind) {
      case Kind::kFile:
        std::ofstream(config, std::ios::binary) << c.content;
        break;
      case Kind::kLinkTo:
        fs::create_symlink(c.content, config);
        break;
      case Kind::kFifo:
        ASSERT_EQ(mkfifo(config.c_str(), 0644), 0);
        break;
      case Kind::kDirectory:
        fs::create_directory(config);
        break;
      case Kind::kNone:
        break;
    }
    const ToolRun run = Run({"export", "--format", "html"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::size_t from = run.out.find("<title>") + 7;
    EXPECT_EQ(run.out.substr(from, run.out.find("</title>") - from), c.title);
  }
  fs::remove_all(config);

  struct Refused {
    std::vector<std::string> args;
    std::string error;
  };
  const Refused refused[] = {
      {{"export", "--format", "csv", "--title", "Mine"}, "--title is for --format html only"},
      {{"export", "--format", "html", "--title", ""}, "--title is empty"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.error);
    const ToolRun run = Run(r.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.rfind("tavrin-sysop: " + r.error + "\n", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// What Debian's Python's HTML parser makes of a page: every start tag with its attributes, the
// text of the title and of the heading, and all the page's text, as JSON.
nlohmann::json ParsedPage(const fs::path& page) {
  const std::string script =
      "import json, sys\n"
      "from html.parser import HTMLParser\n"
      "class P(HTMLParser):\n"
      "    def __init__(self):\n"
      "        super().__init__(convert_charrefs=True)\n"
      "        self.tags, self.text, self.inside, self.named = [], [], None, {}\n"
      "    def handle_starttag(self, tag, attrs):\n"
      "        self.tags.append([tag, dict(attrs)]); self.inside = tag\n"
      "    def handle_endtag(self, tag): self.inside = None\n"
      "    def handle_data(self, data):\n"
      "        self.text.append(data)\n"
      "        if self.inside in ('title', 'h1'):\n"
      "            self.named[self.inside] = self.named.get(self.inside, '') + data\n"
      "p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read())\n"
      "print(json.dumps({'tags': p.tags, 'text': ''.join(p.text), **p.named}))\n";
  std::string out;
  const std::string command =
      "/usr/bin/python3 - '" + page.string() + "' <<'EOF'\n" + script + "EOF\n";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return nullptr;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return nlohmann::json::parse(out, nullptr, false);
}

// Stored fields and titles that would end an attribute or start an element if written raw:
// a parser of the page finds only the page's own elements, and every value as it was stored.
TEST_F(ExportOutputTest, HostileFieldsAndTitlesNeverAddAnElement) {
  BbsRecord board = MakeEntry(1, "\"><b>x</b>", "<i>ci'ty", "\">", "2400", "5125550101", "\"><b>");
  board.dateEntered = FitField("\"><b>", BbsRecord::kDateWidth);
  Write(FileOf(std::vector<BbsRecord>{board}),
        FileOf(std::vector<LongDescRecord>{MakeDesc(1, "<script>x</script>", "a & b")}));
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string config;  // tavrin.cnf, when there is one
    std::string title;
  };
  const Case cases[] = {
      {"no tavrin.cnf", {}, "", "BBS Directory"},
      {"the board's name",
       {},
       "C:\\DOORS\r\n Joe's \"<b>\" BBS \r\n0\r\n",
       "Joe's \"<b>\" BBS: BBS Directory"},
      {"a name in code page 437", {}, ".\nCaf\x82 <Nord>\n", "Caf\xC3\xA9 <Nord>: BBS Directory"},
      {"an empty line 2", {}, ".\n  \n0\n", "BBS Directory"},
      {"--title", {"--title", "</title><b>\"&'"}, ".\nIgnored\n", "</title><b>\"&'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(Dir() / "tavrin.cnf");
    if (!c.config.empty()) std::ofstream(Dir() / "tavrin.cnf", std::ios::binary) << c.config;
    std::vector<std::string> args = {"export", "--format", "html", "-o", "page.html"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ToolRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const nlohmann::json page = ParsedPage(Dir() / "page.html");
    ASSERT_TRUE(page.is_object());
    std::multiset<std::string> tags;
    std::vector<std::string> options;
    std::string dateKey;
    for (const auto& tag : page["tags"]) {
      tags.insert(tag[0].get<std::string>());
      if (tag[0] == "option" && tag[1].contains("value"))
        options.push_back(tag[1]["value"].get<std::string>());
      if (tag[1].value("data-label", "") == "Date Entered") dateKey = tag[1].value("data-sort", "");
    }
    for (const char* stranger : {"b", "i", "script"})
      EXPECT_EQ(tags.count(stranger), stranger == std::string("script") ? 1u : 0u) << stranger;
    EXPECT_EQ(tags.count("td"), 10u);
    EXPECT_EQ(tags.count("br"), 1u);
    // The filters' values and the date's sort key are the stored text.
    EXPECT_NE(std::find(options.begin(), options.end(), "\">"), options.end());
    EXPECT_NE(std::find(options.begin(), options.end(), "\"><b>"), options.end());
    EXPECT_EQ(dateKey, "\">/<b/>");
    const std::string text = page["text"];
    for (const std::string shown : {"\"><b>x</b>", "<i>ci'ty", "<script>x</script>", "a & b"})
      EXPECT_NE(text.find(shown), std::string::npos) << shown;
    EXPECT_EQ(page.value("title", ""), c.title);
    EXPECT_EQ(page.value("h1", ""), c.title);
  }
}

}  // namespace
}  // namespace tavrin::test
