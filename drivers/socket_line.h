#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "drivers/line_device.h"

namespace tavrin {

// A caller's line on a connected TCP socket the door inherited from its host. The socket's
// flags are shared with the host's own descriptor, so they are never changed: every call asks
// for no waiting itself. The peer's FIN or a reset, and a failed send, are a hang-up. The
// descriptor belongs to the host and is not closed; it is marked close-on-exec so that no
// outside program the door runs keeps the call up.
class SocketLine final : public LineDevice {
 public:
  // Null when fd is not a connected stream socket.
  static std::unique_ptr<SocketLine> Adopt(int fd);

  bool IsTerminal() const override { return false; }
  // A socket has no line settings; the speed is only shown.
  bool Configure(long, int, bool) override { return true; }
  Status ReadAvailable(std::string& out) override;
  Status WriteSome(std::string_view bytes, std::size_t& written) override;
  bool Carrier() override;
  int InputFd() const override { return fd_; }
  int OutputFd() const override { return fd_; }
  // What the kernel already holds for the peer cannot be taken back; the door only stops
  // adding to it.
  void DiscardOutput() override {}

 private:
  explicit SocketLine(int fd) : fd_(fd) {}
  // Polls once without waiting; true when the peer has closed or reset the connection.
  bool PeerGone() const;

  int fd_;
  bool hangupSeen_ = false;
};

}  // namespace tavrin
