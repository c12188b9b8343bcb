#pragma once

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/exec_strings.h"
#include "support/program_for_everyone.h"

namespace tavrin::test {

// What one run of build/tavrin-sysop gave.
struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct ToolOptions {
  // RLIMIT_FSIZE in bytes; 0 leaves it.
  rlim_t fileSizeLimit = 0;
  // As root, the tool runs as the unprivileged user nobody (65534), so permission bits stop it.
  bool unprivileged = false;
  // A program the tool is run under, by its full path, with its arguments (strace, setpriv); the
  // tool's path and arguments follow them.
  std::vector<std::string> prefix;
  // How long the tool may be silent before it counts as hung: a run over the largest
  // directory in a sanitizer's build takes tens of seconds.
  int patienceMs = 30000;
};

// Runs the built tool with args in dir (its working directory) and collects what it wrote.
inline ToolRun RunTool(const std::filesystem::path& dir, std::vector<std::string> args,
                       ToolOptions options = {}) {
  ToolRun run;
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return run;
  // The child only makes async-signal-safe calls: what it needs is made here (see ExecStrings).
  args.insert(args.begin(), options.unprivileged || !options.prefix.empty()
                                ? ProgramForEveryone(TAVRIN_SYSOP_BINARY)
                                : TAVRIN_SYSOP_BINARY);
  args.insert(args.begin(), options.prefix.begin(), options.prefix.end());
  const ExecStrings argv(std::move(args));
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(out[1]);
    close(err[0]);
    close(err[1]);
    if (options.fileSizeLimit != 0) {
      const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(125);
    }
    if (options.unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
      _exit(124);
    execve(argv.Get()[0], argv.Get(), environ);
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  int open = 2;
  while (open > 0 && poll(fds, 2, options.patienceMs) > 0) {
    for (pollfd& p : fds) {
      if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP)) == 0) continue;
      char buf[65536];
      const ssize_t n = read(p.fd, buf, sizeof buf);
      if (n <= 0) {
        close(p.fd);
        p.fd = -1;
        --open;
      } else {
        (p.fd == out[0] ? run.out : run.err).append(buf, static_cast<std::size_t>(n));
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  return run;
}

}  // namespace tavrin::test
