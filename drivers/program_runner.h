#pragma once

#include <string>
#include <vector>

namespace tavrin {

// Runs outside programs without a shell: argv[0] is looked up on PATH and argv is passed as it is.
// Overridden by the fake in tests.
class ProgramRunner {
 public:
  enum class Mode {
    kInteractive,  // on the sysop's terminal, standard streams inherited (the sysop's shell)
    kQuiet,        // standard streams on /dev/null (the archiver): nothing reaches the caller
  };
  virtual ~ProgramRunner() = default;
  // Runs and waits. Returns the exit status, or -1 when the program could not be started.
  virtual int Run(const std::vector<std::string>& argv, Mode mode) = 0;
  // True when a program of that name is found on PATH.
  virtual bool Exists(const std::string& program) = 0;
};

// fork/exec/waitpid; signals the door ignores are reset to default in the child.
class PosixRunner final : public ProgramRunner {
 public:
  int Run(const std::vector<std::string>& argv, Mode mode) override;
  bool Exists(const std::string& program) override;
};

}  // namespace tavrin
