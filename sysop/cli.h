#pragma once

#include <ostream>

namespace tavrin::sysop {

// The tool's entry: reads the command line, runs the command and gives the exit code: 0 done,
// 1 problems found or left, or the command could not be carried out (with a message on err; also
// a directory without tavrin.dat), 2 a bad command, option or value (a one-line error on err,
// followed by the usage for a usage error; no file touched).
int RunSysop(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace tavrin::sysop
