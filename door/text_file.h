#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin {

// Splits text into lines ending at CR LF, CR or LF. The line ends are not part of the lines;
// a last line without an end counts when it is not empty.
std::vector<std::string> SplitLines(std::string_view text);
// The same lines as views into text.
std::vector<std::string_view> SplitLineViews(std::string_view text);

// The number at the start of a text: leading blanks skipped, an optional sign, digits and an
// optional fraction, rounded half to even; 0 when there is none. Clamped to [lo, hi].
long long LeadingNumber(std::string_view text, long long lo, long long hi);

// A text file read line by line (CR LF, CR or LF end a line).
class TextFile {
 public:
  // Opens path for reading; false when it cannot.
  [[nodiscard]] bool Open(const std::string& path);
  // The next line; false at the end of the file.
  [[nodiscard]] bool ReadLine(std::string& line);
  // The next line, or a run-time failure with code 62 at the end of the file.
  std::string ReadLineOrFail();
  void Close();
  ~TextFile() { Close(); }
  TextFile() = default;
  TextFile(TextFile&& other) noexcept;
  TextFile& operator=(TextFile&& other) noexcept;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace tavrin
