#include "drivers/line_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <signal.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "drivers/signals.h"
#include "drivers/tty_line.h"

namespace tavrin {

namespace {

constexpr std::size_t kReadChunk = 4096;

// The kernel signals (SIGIO, with the descriptor in its siginfo) when input or a hang-up
// arrives on a line, so looking at a quiet line costs no system call. Signals of two lines can
// merge, so a line is still really looked at every kFullLookIntervalMs.
constexpr int kMaxWatchedFd = 1024;
constexpr std::int64_t kFullLookIntervalMs = 5;
std::atomic<bool> gInputSignalled[kMaxWatchedFd];

void OnInputSignal(int, siginfo_t* info, void*) {
  if (info->si_code == POLL_OUT) return;  // room to write again: nothing to read
  const int fd = info->si_fd;
  if (fd >= 0 && fd < kMaxWatchedFd) gInputSignalled[fd].store(true, std::memory_order_relaxed);
}

bool WatchInput(int fd) {
  if (fd < 0 || fd >= kMaxWatchedFd) return false;
  static const bool handled = [] {
    struct sigaction sa {};
    sa.sa_sigaction = OnInputSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    return sigaction(SIGIO, &sa, nullptr) == 0;
  }();
  if (!handled) return false;
  gInputSignalled[fd].store(true);
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETOWN, getpid()) == 0 && fcntl(fd, F_SETSIG, SIGIO) == 0 &&
         fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}
// A caller flooding the line cannot hold the door in one drain; the ring keeps 1199 anyway.
constexpr std::size_t kMaxDrainBytes = 64 * 1024;
// How long queued output may take to go out before the line is restored and closed.
constexpr int kSettleMs = 2000;
constexpr int kSettleStepMs = 10;

std::int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool SpeedCode(long speed, speed_t& code) {
  switch (speed) {
    case 300:
      code = B300;
      return true;
    case 1200:
      code = B1200;
      return true;
    case 2400:
      code = B2400;
      return true;
    case 4800:
      code = B4800;
      return true;
    case 9600:
      code = B9600;
      return true;
    case 19200:
      code = B19200;
      return true;
    case 38400:
      code = B38400;
      return true;
    default:
      return false;
  }
}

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

std::optional<termios> LineSettings(const termios& found, long speed, int dataBits,
                                    bool evenParity) {
  speed_t speedCode;
  tcflag_t sizeCode;
  if (!SpeedCode(speed, speedCode) || !SizeCode(dataBits, sizeCode)) return std::nullopt;
  termios t = found;
  MakeRaw(t);
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | HUPCL);
  // CLOCAL: the carrier is read from DCD by the driver, not left to the kernel's hang-up.
  // HUPCL off: DTR stays up when the door closes the line, so the host keeps the caller.
  t.c_cflag |= sizeCode | CREAD | CLOCAL | CRTSCTS;
  if (evenParity) t.c_cflag |= PARENB;
  if (cfsetispeed(&t, speedCode) != 0 || cfsetospeed(&t, speedCode) != 0) return std::nullopt;
  return t;
}

bool FdLine::Configure(long speed, int dataBits, bool evenParity) {
  if (!terminal_) return true;
  termios found;
  if (tcgetattr(inFd_, &found) != 0) return false;
  const std::optional<termios> wanted = LineSettings(found, speed, dataBits, evenParity);
  return wanted && tcsetattr(inFd_, TCSANOW, &*wanted) == 0;
}

LineDevice::Status FdLine::ReadAvailable(std::string& out) {
  if (hangupSeen_) return Status::kHangup;
  if (watched_ && !gInputSignalled[inFd_].exchange(false)) {
    const std::int64_t now = NowMs();
    if (now - lastFullLookMs_ < kFullLookIntervalMs) return Status::kOk;
    lastFullLookMs_ = now;
  }
  // One poll tells a quiet line, the common case, from waiting bytes and from a hang-up.
  bool readable = false;
  const bool gone = PeerGone(&readable);
  if (!readable && !gone) return Status::kOk;
  char buffer[kReadChunk];
  std::size_t taken = 0;
  while (taken < kMaxDrainBytes) {
    const ssize_t n = read(inFd_, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<std::size_t>(n));
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) {
      // End of input on a pipe or socket; a raw terminal also reads 0 when nothing waits,
      // so there the poll below decides.
      if (!terminal_) {
        hangupSeen_ = true;
        return Status::kHangup;
      }
      break;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    hangupSeen_ = true;  // EIO: a pty whose other side closed, or a device gone
    return Status::kHangup;
  }
  if (gone) {
    hangupSeen_ = true;
    return Status::kHangup;
  }
  // A drain cut short leaves bytes waiting: the next look must read on.
  if (watched_ && taken >= kMaxDrainBytes) gInputSignalled[inFd_].store(true);
  return Status::kOk;
}

LineDevice::Status FdLine::WriteAll(std::string_view bytes, int stallMs) {
  if (hangupSeen_) return Status::kHangup;
  std::size_t done = 0;
  std::int64_t lastProgress = NowMs();
  while (done < bytes.size()) {
    const ssize_t n = write(outFd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      lastProgress = NowMs();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      hangupSeen_ = true;  // EIO, EPIPE, ECONNRESET: nobody is there to read
      return Status::kHangup;
    }
    // The line takes nothing more for now. After SIGHUP it is gone; after SIGTERM the host
    // wants the door ended now, and a door that waited here for the stall bound would be
    // killed in the middle of its goodbye.
    if (HangupSignalled() || TerminateSignalled()) {
      hangupSeen_ = true;
      return Status::kHangup;
    }
    const std::int64_t left = stallMs - (NowMs() - lastProgress);
    if (left <= 0) {
      hangupSeen_ = true;  // the line has accepted nothing for stallMs
      return Status::kHangup;
    }
    // The signal pipe wakes the wait for a signal that came between the test above and the
    // poll, which EINTR alone would miss.
    pollfd p[2] = {{outFd_, POLLOUT, 0}, {SignalFd(), POLLIN, 0}};
    const int r = poll(p, SignalFd() >= 0 ? 2 : 1, static_cast<int>(left));
    if (r < 0 && errno != EINTR) {
      hangupSeen_ = true;
      return Status::kHangup;
    }
    if (r > 0 && (p[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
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
  if (PeerGoneLately()) {
    hangupSeen_ = true;
    return false;
  }
  return true;
}

bool FdLine::PeerGoneLately() {
  const std::int64_t now = NowMs();
  if (now - lastPeerCheckMs_ < kPeerCheckIntervalMs) return false;
  lastPeerCheckMs_ = now;
  return PeerGone();
}

bool FdLine::PeerGone(bool* readable) const {
  pollfd p[2] = {{inFd_, POLLIN | POLLRDHUP, 0}, {outFd_, 0, 0}};
  const nfds_t count = outFd_ == inFd_ ? 1 : 2;
  if (poll(p, count, 0) <= 0) return false;
  if (readable != nullptr) *readable = (p[0].revents & POLLIN) != 0;
  constexpr short kGone = POLLHUP | POLLERR | POLLNVAL;
  return (p[0].revents & (kGone | POLLRDHUP)) != 0 || (count == 2 && (p[1].revents & kGone) != 0);
}

void FdLine::SettleOutput() const {
  if (hangupSeen_ || !isatty(outFd_)) return;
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
  std::unique_ptr<TtyLine> line(new TtyLine(fd, saved));
  line->watched_ = WatchInput(fd);
  return line;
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
  if (inFlags_ >= 0) watched_ = WatchInput(inFd_);
}

StdioLine::~StdioLine() {
  SettleOutput();
  if (haveSaved_) tcsetattr(inFd_, TCSANOW, &saved_);
  if (outFlags_ >= 0) fcntl(outFd_, F_SETFL, outFlags_);
  if (inFlags_ >= 0) fcntl(inFd_, F_SETFL, inFlags_);
}

std::unique_ptr<LineDevice> DeviceLineOpener::Open(int portIndex) {
  if (portIndex < 0) return nullptr;
  const int n = portIndex + 1;
  const std::string setting = "TAVRIN_COM" + std::to_string(n);
  const char* value = std::getenv(setting.c_str());
  const std::string path =
      value != nullptr && *value != '\0' ? value : "/dev/ttyS" + std::to_string(n - 1);
  if (path == "stdio") {
    if (fcntl(STDIN_FILENO, F_GETFL) < 0 || fcntl(STDOUT_FILENO, F_GETFL) < 0) return nullptr;
    return std::make_unique<StdioLine>(STDIN_FILENO, STDOUT_FILENO);
  }
  return TtyLine::Open(path);
}

}  // namespace tavrin
