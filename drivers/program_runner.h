#pragma once

#include <functional>
#include <string>
#include <vector>

#include "drivers/clock.h"

namespace tavrin {

// Runs outside programs without a shell: argv[0] is looked up on PATH and argv is passed as it is.
// Overridden by the fake in tests.
class ProgramRunner {
 public:
  enum class Mode {
    kInteractive,  // on the sysop's terminal, standard streams inherited (the sysop's shell)
    kQuiet,        // standard streams on /dev/null (the archiver): nothing reaches the caller
  };
  // Asked over and over while a program runs; true means the door cannot wait any longer (the
  // call is over), and the program is to be ended. An empty check waits for the program.
  using StopCheck = std::function<bool()>;
  // How long a program that is told to stop has before it is killed.
  static constexpr int kStopGraceMs = 250;
  // How often the stop check is asked.
  static constexpr int kStopCheckMs = 50;

  virtual ~ProgramRunner() = default;
  // Runs and waits. Returns the exit status (128 + the signal for a program a signal ended),
  // or -1 when the program could not be started (its working directory included). When stop
  // answers true, the program and everything it started are ended (SIGTERM, then SIGKILL after
  // kStopGraceMs) and waited for. The program runs in workingDir; empty: the door's own.
  virtual int Run(const std::vector<std::string>& argv, Mode mode, const StopCheck& stop,
                  const std::string& workingDir) = 0;
  // True when a program of that name is found on PATH.
  virtual bool Exists(const std::string& program) = 0;
};

// posix_spawn and waitpid; the signals the door ignores or handles are at their defaults in the
// program. A quiet program runs in a process group of its own, so that stopping it reaches
// whatever it started too. The waits of the stop check and of the grace are on the clock.
class PosixRunner final : public ProgramRunner {
 public:
  explicit PosixRunner(Clock& clock) : clock_(clock) {}
  int Run(const std::vector<std::string>& argv, Mode mode, const StopCheck& stop,
          const std::string& workingDir) override;
  bool Exists(const std::string& program) override;

 private:
  int WaitOrStop(int pid, bool ownGroup, const StopCheck& stop);

  Clock& clock_;
};

}  // namespace tavrin
