#include "drivers/socket_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

namespace tavrin {

namespace {

constexpr std::size_t kReadChunk = 4096;
// As on any line: a caller flooding the socket cannot hold the door in one drain.
constexpr std::size_t kMaxDrainBytes = 64 * 1024;

}  // namespace

std::unique_ptr<SocketLine> SocketLine::Adopt(int fd) {
  if (fd < 0) return nullptr;
  int type = 0;
  socklen_t length = sizeof type;
  if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
    return nullptr;
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0) return nullptr;
  // Close-on-exec belongs to this descriptor alone, not to the host's copy.
  const int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  return std::unique_ptr<SocketLine>(new SocketLine(fd));
}

LineDevice::Status SocketLine::ReadAvailable(std::string& out) {
  if (hangupSeen_) return Status::kHangup;
  std::size_t taken = 0;
  while (taken < kMaxDrainBytes) {
    // Received straight onto the end of out, which has room made for a whole chunk first.
    const std::size_t had = out.size();
    out.resize(had + kReadChunk);
    const ssize_t n = recv(fd_, out.data() + had, kReadChunk, MSG_DONTWAIT);
    const int error = errno;
    out.resize(had + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n > 0) {
      taken += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && error == EINTR) continue;
    if (n < 0 && (error == EAGAIN || error == EWOULDBLOCK)) return Status::kOk;
    // 0: the peer's FIN, after everything it sent has been read; otherwise a reset.
    hangupSeen_ = true;
    return Status::kHangup;
  }
  return Status::kOk;
}

LineDevice::Status SocketLine::WriteSome(std::string_view bytes, std::size_t& written) {
  if (hangupSeen_) return Status::kHangup;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        send(fd_, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // full for now
    written += done;
    hangupSeen_ = true;  // EPIPE, ECONNRESET: nobody is there to read
    return Status::kHangup;
  }
  written += done;
  return Status::kOk;
}

bool SocketLine::Carrier() {
  if (hangupSeen_) return false;
  if (PeerGone()) hangupSeen_ = true;
  return !hangupSeen_;
}

bool SocketLine::PeerGone() const {
  pollfd p{fd_, POLLRDHUP, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  return (p.revents & (POLLHUP | POLLERR | POLLNVAL | POLLRDHUP)) != 0;
}

}  // namespace tavrin
