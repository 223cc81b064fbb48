// Command words and typed arguments of the command-line host.
#include "base/args.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace zhost {
namespace {

// Checks how a command line becomes words and how words become typed values. SplitWords is held to
// a fixed table and then to bash itself, with ShellWords running the same line through a real
// shell. ParseGuid, ParseU32 and ParseI32 are tried at the edges of what they accept, and each
// refusal is expected as a UsageError.
TEST(SplitWords, Table) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"", {}},
      {"   ", {}},
      {"local-tree", {"local-tree"}},
      {"  dn-to-guid   cn=u1,o=org  7 ", {"dn-to-guid", "cn=u1,o=org", "7"}},
      {"dn-to-guid \"cn=John Smith,o=org\"", {"dn-to-guid", "cn=John Smith,o=org"}},
      {"x 'a \"b\" c'", {"x", "a \"b\" c"}},
      {"x \"a\\\"b\"", {"x", "a\"b"}},
      {"x a\\ b", {"x", "a b"}},
      {"x \"\"", {"x", ""}},
      {"# a comment", {}},
      {"x y # the rest", {"x", "y"}},
      {"x a#b", {"x", "a#b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitWords(c.line), c.words) << c.line;
}

// The words bash makes of `line`, as bash -c "printf '%s\0' LINE" prints them.
std::vector<std::string> ShellWords(const std::string& line) {
  // printf ends each word with a NUL, so words that are empty or hold spaces or newlines still
  // come back distinct.
  std::string script = "printf '%s\\0' " + line, quoted = "'";
  // popen's own shell must hand the script to bash untouched, so it goes in single quotes. A quote
  // inside is written '\'' (close, escaped quote, reopen): it's becomes 'it'\''s'.
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  FILE* pipe = popen(("bash --norc --noprofile -c " + quoted).c_str(), "r");
  if (pipe == nullptr) return {"(bash did not start)"};
  std::string out;
  char buffer[256];
  // Appended by length, since the output holds NULs that would cut a C string short.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  std::vector<std::string> words;
  // Each NUL closes one word, so x, NUL, NUL gives "x" and an empty word.
  for (size_t start = 0, end; (end = out.find('\0', start)) != std::string::npos; start = end + 1)
    words.push_back(out.substr(start, end - start));
  return words;
}

// Quoting as the shell's: each line split by SplitWords and by bash gives the same words. Each
// line begins with a word, so that bash's printf prints none of its own.
TEST(SplitWords, QuotesAsTheShellDoes) {
  // Raw strings pass backslashes on as written. The one ordinary literal needs real newlines, each
  // after a backslash, to test line continuation.
  const char* lines[] = {
      R"(dn-to-id "cn=Smith\, Ada,ou=staff,o=example")",
      R"(dn-to-id 'cn=Smith\, Ada,ou=staff,o=example')",
      R"(dn-to-id cn=Smith\,\ Ada,o=example)",
      R"(x "a\b" "a\\b" "a\"b" "a\$b" "a\`b" "\n" "\#" "\'" "\ ")",
      "x \"a\\\nb\" a\\\nb \\\n y",
      R"(x 'a\b' 'a\\b' 'a"b' a\b a\\b a\"b a\'b a\$b)",
      R"(x "" '' a""b a''b "a"'b'c)",
      R"(x "a b" 'c d' e\ f "g  h"	tab)",
      R"(x a#b "#c" '#d' \#e # the rest)",
      R"(x "it's" 'say "so"' "\\\"" "\\")",
      R"(x a\)",
  };
  for (const char* line : lines) EXPECT_EQ(SplitWords(line), ShellWords(line)) << line;
}

TEST(SplitWords, UnterminatedQuoteIsRefused) {
  EXPECT_THROW(SplitWords("x \"abc"), UsageError);
  EXPECT_THROW(SplitWords("x 'abc"), UsageError);
}

TEST(ParseGuid, AcceptsUuidTextInByteOrder) {
  // The bytes stand in the order of the text: 00112233 gives 00 11 22 33, with no group swapped to
  // little-endian.
  Guid expected{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  for (const char* text :
       {"00112233-4455-6677-8899-aabbccddeeff", "00112233-4455-6677-8899-AABBCCDDEEFF",
        "00112233445566778899aabbccddeeff"}) {
    EXPECT_EQ(ParseGuid(text), expected) << text;
  }
  EXPECT_EQ(GuidText(expected), "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(ParseGuid, RefusesMalformedText) {
  // Wrong lengths, a wrong separator and non-hex digits. The text starting 0011223-3 has the right
  // length and 32 digits, but its first hyphen comes one place early.
  for (const char* text :
       {"", "1234", "00112233-4455-6677-8899-aabbccddeef", "00112233-4455-6677-8899-aabbccddeeffa",
        "00112233_4455-6677-8899-aabbccddeeff", "0011223-34455-6677-8899-aabbccddeeff",
        "g0112233-4455-6677-8899-aabbccddeeff", "00112233445566778899aabbccddeeg0"}) {
    EXPECT_THROW(ParseGuid(text), UsageError) << text;
  }
}

TEST(ParseNumbers, Table) {
  EXPECT_EQ(ParseU32("0", "n"), 0u);
  EXPECT_EQ(ParseU32("4294967295", "n"), 4294967295u);
  EXPECT_EQ(ParseU32("0x10", "n"), 16u);
  EXPECT_EQ(ParseI32("-641", "n"), -641);
  EXPECT_EQ(ParseI32("-2147483648", "n"), INT32_MIN);
  EXPECT_EQ(ParseI32("2147483647", "n"), INT32_MAX);
  // 4294967296 is one past the top and must not wrap to 0. C's strtoul would take "-1", " 1" and
  // "+1", so these pin a stricter reading.
  for (const char* bad : {"", "x", "12x", "4294967296", "-1", " 1", "+1", "0x", "1.5"})
    EXPECT_THROW(ParseU32(bad, "n"), UsageError) << bad;
  for (const char* bad : {"2147483648", "-2147483649", "--1", "-"})
    EXPECT_THROW(ParseI32(bad, "n"), UsageError) << bad;
}

TEST(ParseNumbers, MessageNamesTheArgument) {
  try {
    ParseU32("12x", "UID");
    // Without this a call that throws nothing would pass the test.
    FAIL() << "no refusal";
  } catch (const UsageError& e) {
    EXPECT_STREQ(e.what(), "malformed UID '12x': expected a number");
  }
}

}  // namespace
}  // namespace zhost
