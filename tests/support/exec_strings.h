#pragma once

#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

namespace tavrin::test {

// The strings of a program's argument or environment list with the null-ended array of pointers
// into them that execve takes. They are made before fork: a test that starts programs from
// several threads forks while another thread may hold the allocator's lock, so the child may
// make only async-signal-safe calls and must not allocate (under the sanitizers it would wait
// for that lock for ever).
class ExecStrings {
 public:
  explicit ExecStrings(std::vector<std::string> strings) : strings_(std::move(strings)) {
    for (std::string& s : strings_) pointers_.push_back(s.data());
    pointers_.push_back(nullptr);
  }
  ExecStrings(const ExecStrings&) = delete;
  ExecStrings& operator=(const ExecStrings&) = delete;

  char* const* Get() const { return pointers_.data(); }

 private:
  std::vector<std::string> strings_;
  std::vector<char*> pointers_;
};

// The test's own environment with settings NAME=VALUE added in order, a later one of a name
// replacing what came before.
inline std::vector<std::string> EnvironmentWith(std::vector<std::string> settings) {
  std::vector<std::string> all;
  for (char** e = environ; *e != nullptr; ++e) all.emplace_back(*e);
  for (std::string& setting : settings) {
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = setting.substr(0, equals + 1);
    std::erase_if(all, [&](const std::string& e) { return e.starts_with(name); });
    all.push_back(std::move(setting));
  }
  return all;
}

}  // namespace tavrin::test
