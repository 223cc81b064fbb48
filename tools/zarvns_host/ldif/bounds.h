// What the LDIF reader accepts at all: the limits on a file and on a line (the text a value
// may hold: directory/value_text.h).
#pragma once

#include <cstddef>
#include <string>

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

}  // namespace zhost
