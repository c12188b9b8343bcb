#include "door/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "door/errors.h"
#include "drivers/ascii.h"

namespace tavrin {

using ascii::IsDigit;

std::vector<std::string> SplitLines(std::string_view text) {
  const std::vector<std::string_view> views = SplitLineViews(text);
  return {views.begin(), views.end()};
}

std::vector<std::string_view> SplitLineViews(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '\r' && c != '\n') {
      ++i;
      continue;
    }
    lines.emplace_back(text.substr(start, i - start));
    ++i;
    if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
    start = i;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

long long LeadingNumber(std::string_view text, long long lo, long long hi) {
  // Anything past this magnitude is clamped anyway; stopping here keeps the sum from overflowing.
  constexpr long long kSaturation = 1'000'000'000'000'000'000LL;
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  bool anyDigit = false;
  long long whole = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    anyDigit = true;
    whole = whole < kSaturation / 10 ? whole * 10 + (text[i] - '0') : kSaturation;
  }
  // The fraction only decides the rounding: below, at or above one half.
  int firstFraction = -1;
  bool restNonZero = false;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && IsDigit(text[i]); ++i) {
      anyDigit = true;
      if (firstFraction < 0) {
        firstFraction = text[i] - '0';
      } else if (text[i] != '0') {
        restNonZero = true;
      }
    }
  }
  if (!anyDigit) return std::clamp(0LL, lo, hi);
  const bool roundUp = firstFraction > 5 || (firstFraction == 5 && (restNonZero || whole % 2 != 0));
  if (roundUp && whole < kSaturation) ++whole;
  return std::clamp(negative ? -whole : whole, lo, hi);
}

std::string FileLine(std::string_view path, std::size_t line) {
  return std::string(path) + " line " + std::to_string(line);
}

std::string MissingLineReason(std::string_view path, std::size_t linesThere) {
  return FileLine(path, linesThere + 1) + " is missing: the file ends " +
         (linesThere == 0 ? std::string("before its first line")
                          : "after line " + std::to_string(linesThere));
}

std::string LongLineReason(std::string_view path, std::size_t line) {
  return FileLine(path, line) + " is longer than " + std::to_string(kMaxLineLength) +
         " bytes, more than any line the door uses";
}

std::string UnreadableFileReason(const std::string& path) {
  if (path.empty()) return "no file is named";
  // Non-blocking, so a FIFO or device name cannot hang the look.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return path + " cannot be opened: " + std::strerror(errno);
  struct stat st {};
  const bool looked = ::fstat(fd, &st) == 0;
  const int error = errno;
  ::close(fd);
  if (!looked) return path + " cannot be looked at: " + std::strerror(error);
  if (S_ISDIR(st.st_mode)) return path + " is a directory, not a file";
  if (!S_ISREG(st.st_mode)) return path + " is not a regular file";
  return {};
}

bool TextFile::Open(const std::string& path) {
  Close();
  file_ = std::fopen(path.c_str(), "rb");
  if (file_ == nullptr) return false;
  struct stat st {};
  if (fstat(fileno(file_), &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    errno = EISDIR;
    return false;
  }
  path_ = path;
  linesRead_ = 0;
  return true;
}

bool TextFile::ReadLine(std::string& line) {
  line.clear();
  if (file_ == nullptr) return false;
  const auto readError = [&] {
    const int error = errno;
    Fail(ErrorCodeFromErrno(error),
         FileLine(path_, linesRead_ + 1) + " cannot be read: " + std::strerror(error));
  };
  int c = std::getc(file_);
  if (c == EOF) {
    if (std::ferror(file_)) readError();
    return false;
  }
  while (c != EOF && c != '\r' && c != '\n') {
    if (line.size() == kMaxLineLength)
      Fail(kErrPastEndOfFile, LongLineReason(path_, linesRead_ + 1));
    line.push_back(static_cast<char>(c));
    c = std::getc(file_);
  }
  if (c == '\r') {
    const int next = std::getc(file_);
    if (next != '\n' && next != EOF) std::ungetc(next, file_);
  }
  if (c == EOF && std::ferror(file_)) readError();
  ++linesRead_;
  return true;
}

std::string TextFile::ReadLineOrFail() {
  std::string line;
  if (!ReadLine(line)) Fail(kErrPastEndOfFile, MissingLineReason(path_, linesRead_));
  return line;
}

void TextFile::Close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

TextFile::TextFile(TextFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      linesRead_(std::exchange(other.linesRead_, 0)) {}

TextFile& TextFile::operator=(TextFile&& other) noexcept {
  if (this != &other) {
    Close();
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    linesRead_ = std::exchange(other.linesRead_, 0);
  }
  return *this;
}

}  // namespace tavrin
