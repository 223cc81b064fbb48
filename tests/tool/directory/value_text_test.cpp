// The text a string value may hold: UTF-8 without a NUL byte.
#include "directory/value_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zhost::TextProblem;

TEST(TextProblem, RefusesWhatIsNotUtf8AndNulBytes) {
  struct Case {
    std::string value;
    const char* problem;  // null: accepted
  } cases[] = {
      {"", nullptr},
      {"plain", nullptr},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", nullptr},  // 2, 3 and 4 bytes
      {"\xff\xfe", "is not valid UTF-8"},
      {"\xc3", "is not valid UTF-8"},              // cut
      {"\xc0\xaf", "is not valid UTF-8"},          // overlong
      {"\xe0\x80\xaf", "is not valid UTF-8"},      // overlong
      {"\xed\xa0\x80", "is not valid UTF-8"},      // a surrogate
      {"\xf4\x90\x80\x80", "is not valid UTF-8"},  // past U+10FFFF
      {"\xe2\x82", "is not valid UTF-8"},
      {std::string("a\0b", 3), "holds a NUL byte"},
  };
  for (const Case& c : cases) {
    auto problem = TextProblem(c.value);
    if (c.problem == nullptr)
      EXPECT_FALSE(problem) << c.value;
    else
      EXPECT_EQ(problem.value_or("accepted"), c.problem) << c.value;
  }
}

}  // namespace
