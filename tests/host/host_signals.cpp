// Starts a program the way a host that leaves its own signal settings behind does:
//
//   host_signals [--ignore <signal number>]... [--block-all] [--] <program> [<argument>]...
//
// Ignored dispositions and the blocked-signal mask survive exec, so the program starts with
// them, as a door started by such a host would.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  sigset_t blocked;
  sigemptyset(&blocked);
  int i = 1;
  for (; i < argc; ++i) {
    if (std::strcmp(argv[i], "--ignore") == 0 && i + 1 < argc) {
      if (signal(std::atoi(argv[++i]), SIG_IGN) == SIG_ERR) {
        std::perror("host_signals: --ignore");
        return 126;
      }
    } else if (std::strcmp(argv[i], "--block-all") == 0) {
      sigfillset(&blocked);
    } else if (std::strcmp(argv[i], "--") == 0) {
      ++i;
      break;
    } else {
      break;
    }
  }
  if (i >= argc) {
    std::fputs("usage: host_signals [--ignore N]... [--block-all] [--] program [args]\n", stderr);
    return 2;
  }
  sigprocmask(SIG_SETMASK, &blocked, nullptr);
  execv(argv[i], argv + i);
  std::perror("host_signals: exec");
  return 127;
}
