#include <csignal>
#include <iostream>

#include "sysop/cli.h"

int main(int argc, char** argv) {
  // A file size limit reached while a new file is written makes the write fail, which the tool
  // reports and cleans up after, instead of killing it half-way.
  std::signal(SIGXFSZ, SIG_IGN);
  return tavrin::sysop::RunSysop(argc, argv, std::cout, std::cerr);
}
