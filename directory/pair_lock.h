#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "drivers/file_io.h"

namespace tavrin {

// A reason the sysop's tool will not work on the directory files; its text is shown as is.
struct DirectoryRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The record of a committed rewrite of the pair, in the directory that holds the files: while it
// is there the rewrite is not finished, and the next holder of the lock finishes it.
inline constexpr const char* kRewriteRecordName = ".tavrin-rewrite";
// Every temporary file of a rewrite is named this, then "<pid>.<process start time>.", then
// what it is to become: the name says which run made it, and whether that run still lives.
inline constexpr const char* kRewriteTempPrefix = ".tavrin-rewrite.";

// Where the pair really lies: tavrin.dat and longdesc.dat as links are followed to the files
// behind them. dir is "." when neither is a link.
struct PairPlace {
  std::string dir;
  std::string entries;       // the file's name in dir
  std::string descriptions;  // the same; its directory may differ only when linked oddly
  std::string descriptionsDir;
};
PairPlace FindPairPlace();

// The lock every holder of the directory files takes: a door reading (shared), a door adding or
// storing (exclusive), the sysop's tool. It is a flock on the directory that really holds the
// files, which no rename moves and which is there on read-only media too. A thread that holds
// it already takes it again for free (an exclusive hold serves a shared one). Taking it first
// finishes a committed rewrite that was interrupted; a holder that may not rename there (a
// door as another user, read-only media) and only reads, reads the new files the record names.
class PairLock {
 public:
  enum class Mode { kShared, kExclusive };
  // readOnly: a holder that only reads, which goes on without the lock where the directory
  // cannot be opened for reading.
  PairLock(Mode mode, bool readOnly);
  ~PairLock();
  PairLock(const PairLock&) = delete;
  PairLock& operator=(const PairLock&) = delete;

  // The directory that holds the files; -1 when not held (see readOnly).
  int DirFd() const;
  const PairPlace& Place() const;
  // The name in DirFd() a reader opens for file name there: its new file while an interrupted
  // rewrite this user could not finish names one, else name itself.
  std::string ReadName(const std::string& name) const;
};

// One step of a rewrite as its record lists it.
struct RewriteStep {
  bool remove = false;  // remove to; else rename from to to
  std::string from;
  std::string to;
};
// The record's bytes for the steps, and the steps of such bytes (nullopt when it is not one).
std::string EncodeRewriteSteps(const std::vector<RewriteStep>& steps);
std::optional<std::vector<RewriteStep>> DecodeRewriteSteps(const std::string& bytes);

// Carries out what a committed rewrite's record in dir lists that was not done yet, then
// removes the record; the caller holds the lock exclusively. 0 when done (or there was none),
// else the errno that stopped it.
int FinishRewrite(int dir);
// True when dir holds the record of a committed rewrite not finished.
bool RewriteRecordThere(int dir);

// The pid and start time of this process as the temporary files' names give them.
std::string RunTag();
// True when the run a temporary file's name gives is still alive.
bool RunAlive(const std::string& name);

}  // namespace tavrin
