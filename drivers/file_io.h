#pragma once

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <utility>

namespace tavrin {

// An open file descriptor that is closed when its owner goes; moved, never copied.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  [[nodiscard]] int Release() { return std::exchange(fd_, -1); }
  // Closes the descriptor held (errno is kept) and holds fd instead.
  void Reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Reads size bytes from offset into out, continuing short reads and reads a signal cut short;
// fewer only at the end of the file. Empty on a read error, with errno set.
[[nodiscard]] std::optional<std::size_t> ReadFullyAt(int fd, void* out, std::size_t size,
                                                     off_t offset);

}  // namespace tavrin
