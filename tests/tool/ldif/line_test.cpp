// One LDIF value line: plain text as it is, anything LDIF cannot hold plainly in base64.
#include "ldif/line.h"

#include <gtest/gtest.h>

#include <string>

namespace zhost {
namespace {

TEST(LdifLine, WritesPlainTextAsItIsAndTheRestInBase64) {
  struct Case {
    std::string type, value;
    bool binary;
    std::string line;
  } cases[] = {
      {"cn", "ada", false, "cn: ada\n"},
      {"description", "", false, "description:\n"},
      {"cn", "Smith, Ada", false, "cn: Smith, Ada\n"},
      {"cn", " leading blank", false, "cn:: IGxlYWRpbmcgYmxhbms=\n"},
      {"cn", ":colon first", false, "cn:: OmNvbG9uIGZpcnN0\n"},
      {"sn", std::string("a\0b", 3), false, "sn:: YQBi\n"},
      {"cn", "caf\xc3\xa9", false, "cn:: Y2Fmw6k=\n"},
      {"zarvGUID", "ABCD", true, "zarvGUID:: QUJDRA==\n"},
      // A long value stays on one line.
      {"description", std::string(200, 'x'), false, "description: " + std::string(200, 'x') + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LdifLine(c.type, c.value, c.binary), c.line) << c.value;
}

}  // namespace
}  // namespace zhost
