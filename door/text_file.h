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

// The longest line the door takes from a host's file or its configuration: no path, name or
// number it uses comes near it, and a longer one (a file of zeros, say) is not read on.
constexpr std::size_t kMaxLineLength = 4096;

// The words that say where in a file a fault is, for the sysop: "DOOR.SYS line 4".
std::string FileLine(std::string_view path, std::size_t line);
// Why a file that ends after linesThere lines lacks the next one, for the sysop.
std::string MissingLineReason(std::string_view path, std::size_t linesThere);
// Why a line of a file is not read on.
std::string LongLineReason(std::string_view path, std::size_t line);
// Why path cannot be read as a file (it does not exist, cannot be opened, is a directory or
// something else than a regular file), for the sysop; empty when it can.
std::string UnreadableFileReason(const std::string& path);

// A text file read line by line (CR LF, CR or LF end a line), no line past kMaxLineLength.
class TextFile {
 public:
  // Opens path for reading; false when it cannot.
  [[nodiscard]] bool Open(const std::string& path);
  // The next line; false at the end of the file. A line longer than kMaxLineLength is read no
  // further: a run-time failure with code 62 whose reason names the file and the line; a read
  // error fails with its errno's code and the reason.
  [[nodiscard]] bool ReadLine(std::string& line);
  // The next line, or a run-time failure with code 62 at the end of the file (its reason names
  // the file, the line missing and the last one there is).
  std::string ReadLineOrFail();
  // How many lines have been read.
  std::size_t LinesRead() const { return linesRead_; }
  const std::string& Path() const { return path_; }
  void Close();
  ~TextFile() { Close(); }
  TextFile() = default;
  TextFile(TextFile&& other) noexcept;
  TextFile& operator=(TextFile&& other) noexcept;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;

 private:
  std::FILE* file_ = nullptr;
  std::string path_;
  std::size_t linesRead_ = 0;
};

}  // namespace tavrin
