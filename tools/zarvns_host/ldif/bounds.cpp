// Reading a directory file within its limits.
#include "ldif/bounds.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace zhost {

namespace {

// Reads a directory file in chunks, counting its bytes and lines as they pass, and keeps the first
// limit passed as a stored fault instead of throwing it mid-read. Read hands out text until the
// end or that fault; Refusal then drains what is left and reports the fault, a read error or a
// byte-order mark, in that order. ReadLdifFile runs both and throws the result. Limits print as
// whole GiB or MiB only when exact: 1048576 gives "1 MiB", 1048577 gives "1048577 bytes".
std::string Size(size_t bytes) {
  if (bytes >= (size_t{1} << 30) && bytes % (size_t{1} << 30) == 0)
    return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

BoundedFile::BoundedFile(std::string path, size_t maxFileBytes, size_t maxLineBytes)
    : path_(std::move(path)), maxFileBytes_(maxFileBytes), maxLineBytes_(maxLineBytes) {
  std::error_code ec;
  if (std::filesystem::is_directory(path_, ec))
    throw DirectoryError(path_ + ": is a folder, not an LDIF file");
  in_.open(path_, std::ios::binary);
  if (!in_) throw DirectoryError(path_ + ": cannot open: " + std::strerror(errno));
  if (std::filesystem::is_regular_file(path_, ec)) {
    auto bytes = std::filesystem::file_size(path_, ec);
    if (!ec) size_ = static_cast<size_t>(bytes);
  }
}

bool BoundedFile::Read(std::string& out, size_t bytes) {
  // `out` may already hold text, so `bytes` limits only what this call appends.
  size_t before = out.size();
  // A chunk at a time, as the limits are stated for: the file's size is checked before the
  // lines of each chunk.
  constexpr size_t kChunk = size_t{1} << 16;
  while (!end_ && !fault_ && out.size() - before < bytes) {
    size_t at = out.size(), want = std::min(kChunk, bytes - (at - before));
    out.resize(at + want);
    in_.read(out.data() + at, static_cast<std::streamsize>(want));
    size_t got = static_cast<size_t>(in_.gcount());
    if (read_ + got > maxFileBytes_) {
      fault_ = DirectoryError(path_ + ": larger than " + Size(maxFileBytes_) +
                              ", the limit on a directory file");
      // The whole chunk is dropped, which also skips the line check below, so the size fault is
      // not overwritten.
      got = 0;
    }
    for (size_t i = 0; i < got; ++i) {
      if (out[at + i] == '\n') {
        ++line_;
        lineBytes_ = 0;
      } else if (++lineBytes_ > maxLineBytes_) {
        // With a limit of 4, "abcde" faults at the fifth byte and "abcd" stays in `out`; the
        // newline itself is not counted.
        fault_ = DirectoryError(path_ + ":" + std::to_string(line_) + ": a line longer than " +
                                Size(maxLineBytes_) + ", the limit on a line");
        got = i;
        break;
      }
    }
    // Gathered across chunks, since a read may give fewer than three bytes.
    if (head_.size() < 3) head_.append(out, at, std::min<size_t>(got, 3 - head_.size()));
    out.resize(at + got);
    read_ += got;
    if (!in_) end_ = true;
  }
  return out.size() > before;
}

std::optional<DirectoryError> BoundedFile::Refusal() {
  // A caller may have stopped early, and a limit passed further on still has to be found.
  std::string rest;
  while (Read(rest, 1 << 16)) rest.clear();
  if (fault_) return fault_;
  if (in_.bad()) return DirectoryError(path_ + ": cannot read: " + std::strerror(errno));
  if (head_ == "\xEF\xBB\xBF")
    return DirectoryError(path_ +
                          ":1: the file begins with a UTF-8 byte-order mark; LDIF has none");
  return std::nullopt;
}

std::string ReadLdifFile(const std::string& path, size_t maxFileBytes, size_t maxLineBytes) {
  BoundedFile file(path, maxFileBytes, maxLineBytes);
  std::string text;
  while (file.Read(text, 1 << 16)) {
  }
  if (std::optional<DirectoryError> refusal = file.Refusal()) throw *refusal;
  return text;
}

}  // namespace zhost
