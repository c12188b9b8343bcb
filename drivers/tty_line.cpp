#include "drivers/tty_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "drivers/line_speed.h"

namespace tavrin {

namespace {

constexpr std::size_t kReadChunk = 4096;
// A caller flooding the line cannot hold the door in one drain; the ring keeps only its
// newest bytes anyway.
constexpr std::size_t kMaxDrainBytes = 64 * 1024;
// How long queued output may take to go out before the line is restored and closed.
constexpr int kSettleMs = 2000;
constexpr int kSettleStepMs = 10;

bool SizeCode(int dataBits, tcflag_t& code) {
  switch (dataBits) {
    case 5:
      code = CS5;
      return true;
    case 6:
      code = CS6;
      return true;
    case 7:
      code = CS7;
      return true;
    case 8:
      code = CS8;
      return true;
    default:
      return false;
  }
}

// Raw bytes both ways; a read returns at once with whatever is waiting. Parity errors are not
// checked, as the UART driver never looked at them either.
void MakeRaw(termios& t) {
  cfmakeraw(&t);
  t.c_iflag &= ~INPCK;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
}

}  // namespace

std::optional<termios> RawLineSettings(const termios& found, int dataBits, bool evenParity) {
  tcflag_t sizeCode;
  if (!SizeCode(dataBits, sizeCode)) return std::nullopt;
  termios t = found;
  MakeRaw(t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | HUPCL);
  // CLOCAL: the carrier is read from DCD by the driver, not left to the kernel's hang-up.
  // HUPCL off: DTR stays up when the door closes the line, so the host keeps the caller.
  t.c_cflag |= sizeCode | CREAD | CLOCAL | CRTSCTS;
  if (evenParity) t.c_cflag |= PARENB;
  return t;
}

std::optional<termios> LineSettings(const termios& found, long speed, int dataBits,
                                    bool evenParity) {
  const std::optional<speed_t> speedCode = TermiosSpeed(speed);
  std::optional<termios> t = RawLineSettings(found, dataBits, evenParity);
  if (!speedCode || !t) return std::nullopt;
  if (cfsetispeed(&*t, *speedCode) != 0 || cfsetospeed(&*t, *speedCode) != 0) return std::nullopt;
  return t;
}

bool FdLine::Configure(long speed, int dataBits, bool evenParity) {
  if (!terminal_) return true;
  termios found;
  if (tcgetattr(inFd_, &found) != 0) return false;
  // A real serial device has modem lines and must run at the caller's speed; a pty (a host's
  // caller on stdio) has none, and its speed is only shown: it takes the speed when termios
  // has one for it and keeps its own otherwise.
  int lines = 0;
  const bool serial = ioctl(inFd_, TIOCMGET, &lines) == 0;
  std::optional<termios> wanted = LineSettings(found, speed, dataBits, evenParity);
  if (!wanted && !serial) wanted = RawLineSettings(found, dataBits, evenParity);
  if (!wanted || tcsetattr(inFd_, TCSANOW, &*wanted) != 0) return false;
  if (!serial) return true;
  // tcsetattr succeeds when any part of the settings was taken; a device that cannot run at
  // the speed shows it when the settings are read back.
  termios applied;
  return tcgetattr(inFd_, &applied) == 0 && cfgetospeed(&applied) == cfgetospeed(&*wanted) &&
         cfgetispeed(&applied) == cfgetispeed(&*wanted);
}

// A terminal is polled first: one poll tells a quiet line, the common case, from waiting bytes
// and from a hang-up (a raw terminal reads 0 both when nothing waits and when its other side
// has gone). Pipes and sockets are read at once: EAGAIN is a quiet line, 0 the end of input.
// A look that found the peer there also answers the next carrier question.
LineDevice::Status FdLine::ReadAvailable(std::string& out) {
  if (hangupSeen_) return Status::kHangup;
  if (terminal_) {
    pollfd p{inFd_, POLLIN, 0};
    const int ready = poll(&p, 1, 0);
    if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // What arrived before the hang-up is still taken.
      ReadWaiting(out);
      hangupSeen_ = true;
      return Status::kHangup;
    }
    if (ready <= 0) {
      inputAlive_ = ready == 0;
      return Status::kOk;
    }
  }
  if (!ReadWaiting(out)) {
    hangupSeen_ = true;
    return Status::kHangup;
  }
  inputAlive_ = true;
  return Status::kOk;
}

// Bytes are read straight onto the end of out, which has room made for a whole chunk first.
bool FdLine::ReadWaiting(std::string& out) {
  std::size_t taken = 0;
  while (taken < kMaxDrainBytes) {
    const std::size_t had = out.size();
    out.resize(had + kReadChunk);
    const ssize_t n = read(inFd_, out.data() + had, kReadChunk);
    const int error = errno;
    out.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      // A terminal gives all it holds in one read; a pipe or socket is read on to tell a
      // quiet line from the end of its input.
      if (terminal_ && static_cast<std::size_t>(n) < kReadChunk) return true;
      continue;
    }
    if (n == 0) return terminal_;  // end of input on a pipe or socket
    if (error == EINTR) continue;
    if (error == EAGAIN || error == EWOULDBLOCK) return true;
    return false;  // EIO: a pty whose other side closed, or a device gone
  }
  return true;
}

LineDevice::Status FdLine::WriteSome(std::string_view bytes, std::size_t& written) {
  if (hangupSeen_) return Status::kHangup;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      // A line that took part of the bytes is full for now: another write would only be
      // refused.
      if (done < bytes.size()) break;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // full for now
    if (n == 0) break;
    written += done;
    hangupSeen_ = true;  // EIO, EPIPE, ECONNRESET: nobody is there to read
    return Status::kHangup;
  }
  written += done;
  if (done < bytes.size()) {
    // A full line whose peer has gone reports only through poll.
    pollfd p{outFd_, POLLOUT, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
      hangupSeen_ = true;
      return Status::kHangup;
    }
  }
  return Status::kOk;
}

bool FdLine::Carrier() {
  if (hangupSeen_) return false;
  if (terminal_ && !noModemLines_) {
    int lines = 0;
    if (ioctl(inFd_, TIOCMGET, &lines) == 0) return (lines & TIOCM_CD) != 0;
    // A pty has no modem lines: its carrier is its peer being there. Any other failure
    // (EIO after the tty was hung up) means the line is gone.
    if (errno != ENOTTY && errno != EINVAL) {
      hangupSeen_ = true;
      return false;
    }
    noModemLines_ = true;
  }
  // A read since the last question found the peer there (a quiet line reads EAGAIN or 0 only
  // while it is). A reader gone from a pipe or socket the door writes to shows at the next
  // write (EPIPE) or at the next poll here.
  if (std::exchange(inputAlive_, false)) return true;
  if (PeerGone()) {
    hangupSeen_ = true;
    return false;
  }
  return true;
}

void FdLine::DiscardOutput() {
  if (terminal_ && !hangupSeen_) tcflush(outFd_, TCOFLUSH);
  discarded_ = true;
}

bool FdLine::PeerGone() const {
  pollfd p[2] = {{inFd_, POLLIN | POLLRDHUP, 0}, {outFd_, 0, 0}};
  const nfds_t count = outFd_ == inFd_ ? 1 : 2;
  if (poll(p, count, 0) <= 0) return false;
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
  return (p[0].revents & (kGone | POLLRDHUP)) != 0 || (count == 2 && (p[1].revents & kGone) != 0);
}

void FdLine::SettleOutput() const {
  if (hangupSeen_ || discarded_ || !isatty(outFd_)) return;
  for (int waited = 0; waited < kSettleMs; waited += kSettleStepMs) {
    int queued = 0;
    if (ioctl(outFd_, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
    poll(nullptr, 0, kSettleStepMs);
  }
  tcflush(outFd_, TCOFLUSH);
}

std::unique_ptr<TtyLine> TtyLine::Open(const std::string& path) {
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  termios saved;
  if (tcgetattr(fd, &saved) != 0) {
    close(fd);
    return nullptr;
  }
  return std::unique_ptr<TtyLine>(new TtyLine(fd, saved));
}

TtyLine::~TtyLine() {
  SettleOutput();
  tcsetattr(inFd_, TCSANOW, &saved_);
  close(inFd_);
}

StdioLine::StdioLine(int inFd, int outFd)
    : FdLine(inFd, outFd, isatty(inFd) == 1),
      inFlags_(fcntl(inFd, F_GETFL)),
      outFlags_(fcntl(outFd, F_GETFL)) {
  if (terminal_ && tcgetattr(inFd_, &saved_) == 0) {
    haveSaved_ = true;
    termios raw = saved_;
    MakeRaw(raw);
    tcsetattr(inFd_, TCSANOW, &raw);
  }
  // Without O_NONBLOCK a read could wait for the caller and a write could wait past the stall
  // bound; the flags belong to descriptors the host shares, so they are put back afterwards.
  if (inFlags_ >= 0) fcntl(inFd_, F_SETFL, inFlags_ | O_NONBLOCK);
  if (outFlags_ >= 0) fcntl(outFd_, F_SETFL, outFlags_ | O_NONBLOCK);
}

StdioLine::~StdioLine() {
  SettleOutput();
  if (haveSaved_) tcsetattr(inFd_, TCSANOW, &saved_);
  if (outFlags_ >= 0) fcntl(outFd_, F_SETFL, outFlags_);
  if (inFlags_ >= 0) fcntl(inFd_, F_SETFL, inFlags_);
}

}  // namespace tavrin
