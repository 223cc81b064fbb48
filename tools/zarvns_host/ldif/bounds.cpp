// Reading a directory file within its limits, and the text a value may hold.
#include "ldif/bounds.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "directory/ldif_loader.h"

namespace zhost {

namespace {

std::string Size(size_t bytes) {
  if (bytes >= (size_t{1} << 30) && bytes % (size_t{1} << 30) == 0)
    return std::to_string(bytes >> 30) + " GiB";
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The length of the UTF-8 sequence at s[i], or 0 when it is not one (an
// overlong form, a surrogate, a code point past U+10FFFF, a cut sequence).
size_t Utf8Sequence(const std::string& s, size_t i) {
  auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = at(i);
  if (c < 0x80) return 1;
  size_t n = c >= 0xC2 && c <= 0xDF   ? 2
             : c >= 0xE0 && c <= 0xEF ? 3
             : c >= 0xF0 && c <= 0xF4 ? 4
                                      : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  if (c == 0xE0 && at(i + 1) < 0xA0) return 0;   // overlong
  if (c == 0xED && at(i + 1) >= 0xA0) return 0;  // a surrogate
  if (c == 0xF0 && at(i + 1) < 0x90) return 0;   // overlong
  if (c == 0xF4 && at(i + 1) >= 0x90) return 0;  // past U+10FFFF
  return n;
}

}  // namespace

std::string ReadLdifFile(const std::string& path, size_t maxFileBytes, size_t maxLineBytes) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec))
    throw LdifError(path + ": is a folder, not an LDIF file");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw LdifError(path + ": cannot open: " + std::strerror(errno));
  std::string text;
  char chunk[1 << 16];
  size_t line = 1, lineBytes = 0;
  while (in) {
    in.read(chunk, sizeof chunk);
    size_t got = static_cast<size_t>(in.gcount());
    if (text.size() + got > maxFileBytes)
      throw LdifError(path + ": larger than " + Size(maxFileBytes) +
                      ", the limit on a directory file");
    for (size_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        ++line;
        lineBytes = 0;
      } else if (++lineBytes > maxLineBytes) {
        throw LdifError(path + ":" + std::to_string(line) + ": a line longer than " +
                        Size(maxLineBytes) + ", the limit on a line");
      }
    }
    text.append(chunk, got);
  }
  if (in.bad()) throw LdifError(path + ": cannot read: " + std::strerror(errno));
  if (text.rfind("\xEF\xBB\xBF", 0) == 0)
    throw LdifError(path + ":1: the file begins with a UTF-8 byte-order mark; LDIF has none");
  return text;
}

std::optional<std::string> TextProblem(const std::string& value) {
  for (size_t i = 0; i < value.size();) {
    if (value[i] == '\0') return "holds a NUL byte";
    size_t n = Utf8Sequence(value, i);
    if (n == 0) return "is not valid UTF-8";
    i += n;
  }
  return std::nullopt;
}

}  // namespace zhost
