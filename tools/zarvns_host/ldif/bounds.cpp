// Reading a directory file within its limits.
#include "ldif/bounds.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "directory/error.h"

namespace zhost {

namespace {

std::string Size(size_t bytes) {
  if (bytes >= (size_t{1} << 30) && bytes % (size_t{1} << 30) == 0)
    return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string ReadLdifFile(const std::string& path, size_t maxFileBytes, size_t maxLineBytes) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw DirectoryError(path + ": is a folder, not an LDIF file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw DirectoryError(path + ": cannot open: " + std::strerror(errno));
  std::string text;
  char chunk[1 << 16];
  size_t line = 1, lineBytes = 0;
  while (in) {
    in.read(chunk, sizeof chunk);
    size_t got = static_cast<size_t>(in.gcount());
    if (text.size() + got > maxFileBytes)
      throw DirectoryError(path + ": larger than " + Size(maxFileBytes) +
                           ", the limit on a directory file");
    for (size_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        ++line;
        lineBytes = 0;
      } else if (++lineBytes > maxLineBytes) {
        throw DirectoryError(path + ":" + std::to_string(line) + ": a line longer than " +
                             Size(maxLineBytes) + ", the limit on a line");
      }
    }
    text.append(chunk, got);
  }
  if (in.bad()) throw DirectoryError(path + ": cannot read: " + std::strerror(errno));
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    throw DirectoryError(path + ":1: the file begins with a UTF-8 byte-order mark; LDIF has none");
  return text;
}

}  // namespace zhost
