#pragma once

#include "directory/data_file.h"

namespace tavrin {

// Closes the data file on every way out of the command that opened it, an ending included.
class DataFileCloser {
 public:
  explicit DataFileCloser(DataFile& file) : file_(file) {}
  ~DataFileCloser() { file_.Close(); }
  DataFileCloser(const DataFileCloser&) = delete;
  DataFileCloser& operator=(const DataFileCloser&) = delete;

 private:
  DataFile& file_;
};

}  // namespace tavrin
