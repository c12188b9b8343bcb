#pragma once

#include <termios.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "drivers/line_device.h"

namespace tavrin {

// The settings Configure gives a terminal: found made raw, with the character size, even parity
// or none, one stop bit, CTS flow control, HUPCL off and CLOCAL on, and the speed kept as found.
// Empty for a size the line cannot take.
std::optional<termios> RawLineSettings(const termios& found, int dataBits, bool evenParity);
// The same with the line's speed set (any speed termios has a constant for, up to 460800).
// Empty for a speed or size the line cannot take.
std::optional<termios> LineSettings(const termios& found, long speed, int dataBits,
                                    bool evenParity);

// A caller's line on file descriptors: reads and writes without blocking, and tells a hang-up
// of the peer from a line that is merely quiet or full.
class FdLine : public LineDevice {
 public:
  FdLine(const FdLine&) = delete;
  FdLine& operator=(const FdLine&) = delete;

  bool IsTerminal() const override { return terminal_; }
  // Applies the line settings to a terminal; on pipes and sockets there is nothing to set. A
  // real serial device (one with modem lines) must take the speed; a pty keeps its own speed
  // when termios has none for the one given.
  bool Configure(long speed, int dataBits, bool evenParity) override;
  Status ReadAvailable(std::string& out) override;
  Status WriteSome(std::string_view bytes, std::size_t& written) override;
  bool Carrier() override;
  int InputFd() const override { return inFd_; }
  int OutputFd() const override { return outFd_; }
  void DiscardOutput() override;

 protected:
  FdLine(int inFd, int outFd, bool terminal) : inFd_(inFd), outFd_(outFd), terminal_(terminal) {}

  // Lets the output already queued on a terminal go out for a short while, then discards the
  // rest, so that restoring settings and closing never hang on a line that accepts nothing.
  void SettleOutput() const;

  int inFd_;
  int outFd_;
  bool terminal_;
  bool hangupSeen_ = false;
  bool discarded_ = false;  // the queued output was dropped: nothing to settle

 private:
  // Polls both descriptors once for a hang-up.
  bool PeerGone() const;
  // Reads what is waiting into out; false when the read found the peer gone.
  bool ReadWaiting(std::string& out);
  bool noModemLines_ = false;  // TIOCMGET failed with ENOTTY or EINVAL once: a pty
  bool inputAlive_ = false;    // a read since the last carrier question found the peer there
};

// A serial tty or pty opened by path; owns the descriptor and, when destroyed, puts back the
// settings it found and closes it.
class TtyLine final : public FdLine {
 public:
  // Null when the path does not open or is not a terminal.
  static std::unique_ptr<TtyLine> Open(const std::string& path);
  ~TtyLine() override;

 private:
  TtyLine(int fd, const termios& saved) : FdLine(fd, fd, true), saved_(saved) {}
  termios saved_;
};

// The door's standard streams as the caller's line, as a Linux BBS host runs a native door, or
// a serial line's descriptor the host handed over (both descriptors the same). The
// descriptors are not owned. A terminal on the input is set raw; both descriptors are
// made non-blocking; everything is put back as it was when the line is destroyed.
class StdioLine final : public FdLine {
 public:
  StdioLine(int inFd, int outFd);
  ~StdioLine() override;

 private:
  int inFlags_;
  int outFlags_;
  bool haveSaved_ = false;
  termios saved_{};
};

}  // namespace tavrin
