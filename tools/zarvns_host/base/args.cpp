// Parsing of command words and typed arguments.
#include "base/args.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zhost {

// Turns command text into words, and words into typed values. Splitting makes one pass with two
// pieces of state, the open quote and whether a word has begun; the second is kept apart from the
// word's text so that "" still yields an empty word. The 32-bit numbers share one range check, and
// the decimal-only forms put a stricter look at the text before it. Nothing is kept between calls,
// and malformed input ends in a UsageError, never in a partial result.
std::vector<std::string> SplitWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quote != 0) {
      if (c == quote) {
        quote = 0;
      } else if (c == '\\' && quote == '"' && i + 1 < line.size() &&
                 std::strchr("$`\"\\\n", line[i + 1]) != nullptr) {
        // As the shell: inside double quotes a backslash escapes only these, and with a
        // newline both go; before anything else it stays ("cn=Smith\, Ada" keeps its DN escape).
        if (line[++i] != '\n') word += line[i];
      } else {
        word += c;
      }
      continue;
    }
    // Taking '\r' as a blank keeps a CRLF line end out of the last word.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
      continue;
    }
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\n') {
      // inWord stays as it was, so a word broken across two lines is joined: ab, backslash,
      // newline, cd gives abcd.
      ++i;  // a backslash and a newline both go, and begin no word
      continue;
    }
    // Only a '#' that begins a word ends the parse; a#b stays one word.
    if (c == '#' && !inWord) break;
    inWord = true;
    if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '\\' && i + 1 < line.size()) {
      // A backslash that is the last character has nothing to escape and is kept by the branch
      // below.
      word += line[++i];
    } else {
      word += c;
    }
  }
  if (quote != 0) throw UsageError("unterminated quote");
  if (inWord) words.push_back(word);
  return words;
}

namespace {

// Gives -1 for a non-digit, since 0 is a valid value.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Guid ParseGuid(const std::string& text, bool dashesOnly) {
  std::string digits;
  bool dashed = text.size() == 36;
  for (size_t i = 0; i < text.size(); ++i) {
    // At 36 characters, leaving out these four places leaves exactly 32 digits; a dash anywhere
    // else reaches HexDigit and is refused.
    bool dashHere = dashed && (i == 8 || i == 13 || i == 18 || i == 23);
    if (dashHere) {
      if (text[i] != '-') dashed = false;
      continue;
    }
    digits += text[i];
  }
  Guid g{};
  // The size check comes before the loop, which reads digits up to index 31.
  bool ok = (dashed || (text.size() == 32 && !dashesOnly)) && digits.size() == 32;
  for (size_t i = 0; ok && i < 16; ++i) {
    int hi = HexDigit(digits[2 * i]), lo = HexDigit(digits[2 * i + 1]);
    if (hi < 0 || lo < 0) ok = false;
    // The first digit is the high half: "aa" gives 10 * 16 + 10 = 170.
    g[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  if (!ok)
    throw UsageError("malformed GUID '" + text +
                     "': expected 8-4-4-4-12 hexadecimal digits, such as "
                     "00112233-4455-6677-8899-aabbccddeeff" +
                     (dashesOnly ? "" : " (or the 32 digits without dashes)"));
  return g;
}

std::string GuidText(const void* bytes16) {
  const auto* b = static_cast<const uint8_t*>(bytes16);
  // The text takes 36 characters and a terminating null.
  char text[40];
  std::snprintf(text, sizeof text,
                "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  return text;
}

std::string GuidText(const Guid& g) {
  return GuidText(g.data());
}

namespace {

// Parses the whole text as a number of at most `max` (or at least `min`).
int64_t ParseRange(const std::string& text, const char* what, int64_t min, uint64_t max) {
  const std::string bad = std::string("malformed ") + what + " '" + text + "'";
  if (text.empty()) throw UsageError(bad + ": expected a number");
  bool negative = text[0] == '-';
  std::string body = negative ? text.substr(1) : text;
  int base = 10;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    base = 16;
    body = body.substr(2);
  }
  // strtoull takes a sign of its own, so without this "--5" would pass.
  if (body.empty() || body[0] == '+' || body[0] == '-' || body[0] == ' ')
    throw UsageError(bad + ": expected a number");
  // strtoull sets errno on overflow but never clears it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  unsigned long long v = std::strtoull(body.c_str(), &end, base);
  if (*end != '\0') throw UsageError(bad + ": expected a number");
  if (errno == ERANGE || (!negative && v > max) ||
      (negative && (min >= 0 || v > static_cast<unsigned long long>(-(min + 1)) + 1)))
    throw UsageError(bad + ": out of range");
  // v is the magnitude without its sign. For a minimum of -2147483648 the check above admits up to
  // 2147483647 + 1, so that the minimum itself parses; with a minimum of 0 even "-0" is refused.
  return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

}  // namespace

uint32_t ParseU32(const std::string& text, const char* what) {
  return static_cast<uint32_t>(ParseRange(text, what, 0, UINT32_MAX));
}

int32_t ParseI32(const std::string& text, const char* what) {
  return static_cast<int32_t>(ParseRange(text, what, INT32_MIN, INT32_MAX));
}

uint64_t ParseU64(const std::string& text, const char* what) {
  // strtoull would wrap "-1" to 18446744073709551615 without an error. ParseRange can't serve
  // here, as its int64_t result can't hold the upper half of the range.
  if (text.rfind("-", 0) == 0)
    throw UsageError(std::string("malformed ") + what + " '" + text + "': out of range");
  errno = 0;
  char* end = nullptr;
  int base = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
  unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (text.empty() || *end != '\0' || errno == ERANGE)
    throw UsageError(std::string("malformed ") + what + " '" + text + "': expected a number");
  return v;
}

namespace {

// Refuses a number that is not plain decimal (0x10, +5, 1e3).
void NeedDecimal(const std::string& text, const char* what) {
  // A minus is let through even for unsigned callers; ParseU32 then refuses it as out of range.
  size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
  if (text.size() == start || text.find_first_not_of("0123456789", start) != std::string::npos)
    throw UsageError(std::string("malformed ") + what + " '" + text +
                     "': expected a decimal number");
}

}  // namespace

uint32_t ParseDecimalU32(const std::string& text, const char* what) {
  // Must come first, as ParseU32 alone would take 0x10 as 16.
  NeedDecimal(text, what);
  return ParseU32(text, what);
}

int32_t ParseDecimalI32(const std::string& text, const char* what) {
  NeedDecimal(text, what);
  return ParseI32(text, what);
}

}  // namespace zhost
