// What the LDIF reader accepts at all: the limits on a file and on a line (the text a value
// may hold: directory/value_text.h).
#pragma once

#include <cstddef>
#include <fstream>
#include <optional>
#include <string>

#include "directory/error.h"

namespace zhost {

// A directory file holds at most this many bytes, and a line at most this many.
constexpr size_t kMaxLdifFileBytes = size_t{1} << 30;  // 1 GiB
constexpr size_t kMaxLdifLineBytes = size_t{1} << 20;  // 1 MiB

// Reads a whole directory file within the limits. Throws DirectoryError, naming the
// file (and the line), for a folder, a file that cannot be read, one past a
// limit (stated in the message), and one that begins with a UTF-8 byte-order
// mark. Reading stops at the first byte past a limit.
std::string ReadLdifFile(const std::string& path, size_t maxFileBytes = kMaxLdifFileBytes,
                         size_t maxLineBytes = kMaxLdifLineBytes);

// A directory file read a block at a time within the same limits, for a reader that parses it
// while it reads: the file's refusal (Refusal) is the one ReadLdifFile would throw, found as the
// blocks are read and after the last. Used from one thread at a time.
class BoundedFile {
 public:
  // Throws DirectoryError as ReadLdifFile does for a folder or a file that cannot be opened.
  explicit BoundedFile(std::string path, size_t maxFileBytes = kMaxLdifFileBytes,
                       size_t maxLineBytes = kMaxLdifLineBytes);
  // Appends the next block, at most `bytes`, to `out`: false, with nothing appended, at the end
  // or once a limit is passed (the block stops at the first byte past it).
  bool Read(std::string& out, size_t bytes);
  // The file's size on disk, 0 when it has none (a pipe), for sizing what is read from it.
  size_t size() const { return size_; }
  // Reads the rest of the file for its limits alone, and gives the refusal ReadLdifFile would
  // throw for the whole file, if any.
  std::optional<DirectoryError> Refusal();

 private:
  std::string path_;
  size_t maxFileBytes_, maxLineBytes_;
  std::ifstream in_;
  size_t size_ = 0;
  size_t read_ = 0;                      // bytes read so far
  size_t line_ = 1, lineBytes_ = 0;      // the line being read and its bytes so far
  std::string head_;                     // the file's first bytes, for its byte-order mark
  std::optional<DirectoryError> fault_;  // a limit passed
  bool end_ = false;
};

}  // namespace zhost
