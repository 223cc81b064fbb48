// Words of a command line and the typed arguments in them: GUIDs, numbers, entries.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zhost {

using Guid = std::array<uint8_t, 16>;

// Bad input in a command or an argument; the message says what is wrong.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Splits a line into words as the shell does: blanks separate, "double" and
// 'single' quotes group, outside quotes a backslash takes the next character
// literally, inside double quotes only before $ ` " \ and newline (and is kept
// before anything else), inside single quotes never; a backslash and a newline
// both go. A '#' at the start of a word begins a comment. Throws UsageError
// for an unterminated quote.
std::vector<std::string> SplitWords(const std::string& line);

// A GUID as UUID text: 8-4-4-4-12 hexadecimal digits, or (unless
// `dashesOnly`, as in a directory file) 32 digits without dashes; the bytes in
// the order written (the host's text form).
Guid ParseGuid(const std::string& text, bool dashesOnly = false);
std::string GuidText(const Guid& g);
std::string GuidText(const void* bytes16);

// Numbers in decimal or 0x hexadecimal. `what` names the argument in the message.
uint32_t ParseU32(const std::string& text, const char* what);
int32_t ParseI32(const std::string& text, const char* what);
uint64_t ParseU64(const std::string& text, const char* what);
// Numbers in decimal only, as LDIF writes them.
uint32_t ParseDecimalU32(const std::string& text, const char* what);
int32_t ParseDecimalI32(const std::string& text, const char* what);

}  // namespace zhost
