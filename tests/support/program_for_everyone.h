#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace tavrin::test {

// A path of the built program that the unprivileged user can run. The build tree may lie below
// a directory only its owner may enter (a clone in a private temporary directory); the program
// is then copied once per test process into a directory of its own under /tmp, removed at exit.
inline std::string ProgramForEveryone(const std::string& program) {
  namespace fs = std::filesystem;
  const auto othersMayRun = [](const fs::path& path) {
    std::error_code ec;
    const fs::perms perms = fs::status(path, ec).permissions();
    return !ec && (perms & fs::perms::others_exec) != fs::perms::none;
  };
  const fs::path absolute = fs::absolute(program);
  bool reachable = othersMayRun(absolute);
  for (fs::path dir = absolute.parent_path(); reachable && dir != dir.root_path();
       dir = dir.parent_path())
    reachable = othersMayRun(dir);
  if (reachable) return program;

  struct Copies {
    std::mutex mutex;
    fs::path dir;
    std::map<std::string, std::string> made;
    ~Copies() {
      std::error_code ec;
      if (!dir.empty()) fs::remove_all(dir, ec);
    }
  };
  static Copies copies;
  const std::lock_guard<std::mutex> lock(copies.mutex);
  if (const auto found = copies.made.find(program); found != copies.made.end())
    return found->second;
  if (copies.dir.empty()) {
    std::string pattern = "/tmp/tavrin-programs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return program;
    copies.dir = pattern;
    fs::permissions(copies.dir, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  }
  const fs::path copy = copies.dir / absolute.filename();
  std::error_code ec;
  fs::copy_file(absolute, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return program;
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
  return copies.made[program] = copy.string();
}

}  // namespace tavrin::test
