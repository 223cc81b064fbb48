// The refusal of a directory's data: a source that cannot be read, or an entry the host cannot
// read.
#pragma once

#include <stdexcept>
#include <string>

namespace zhost {

// An unreadable or malformed directory (an LDIF file, a server's entries); the message names the
// source and, where there is one, the line.
struct DirectoryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws the DirectoryError "source:line: what".
[[noreturn]] inline void FailAt(const std::string& source, unsigned long line,
                                const std::string& what) {
  throw DirectoryError(source + ":" + std::to_string(line) + ": " + what);
}

}  // namespace zhost
