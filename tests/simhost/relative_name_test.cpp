// The model's relative names: a name reads back unit for unit, however it is held.
#include "simhost/relative_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace simhost::detail {
namespace {

// Puts names through a RelativeName and expects the same units back. The table crosses the limits
// between the ways of holding a name: 14 against 15 units, and units of one byte against two. Each
// name is read after construction, conversion, copy, assignment and move; the second test then
// reuses one object across those forms.
TEST(RelativeName, ANameReadsBackUnitForUnit) {
  struct Case {
    const char* what;
    std::u16string name;
  } cases[] = {
      {"empty", u""},
      {"one unit", u"x"},
      {"short, in place", u"CN=u1"},
      {"14 units, the most in place", u"CN=u123456789A"},
      {"15 units, in a block", u"CN=u123456789AB"},
      {"long", std::u16string(300, u'x')},
      {"units of one byte above ASCII", u"CN=\u00E9\u00FF"},
      {"a unit of two bytes, held wide", u"CN=\u0100x"},
      {"a surrogate pair", u"CN=\U0001F600"},
      {"a NUL unit inside", std::u16string(u"CN=a\0b", 6)},
      {"a NUL unit last", std::u16string(u"CN=a\0", 5)},
  };
  for (const Case& c : cases) {
    RelativeName held(c.name);
    EXPECT_EQ(held.str(), c.name) << c.what;
    std::u16string read = held;
    EXPECT_EQ(read, c.name) << c.what;
    RelativeName copy = held;
    EXPECT_EQ(copy.str(), c.name) << c.what;
    RelativeName assigned;
    assigned = c.name;
    EXPECT_EQ(assigned.str(), c.name) << c.what;
    // Moving comes last because it gives up the copy, which is not read again.
    RelativeName moved(std::move(copy));
    EXPECT_EQ(moved.str(), c.name) << c.what;
  }
  EXPECT_EQ(RelativeName().str(), u"");
}

TEST(RelativeName, AssigningReplacesTheWholeName) {
  RelativeName name(std::u16string(40, u'a'));  // in a block
  name = u"CN=b";                               // then in place
  EXPECT_EQ(name.str(), u"CN=b");
  // Four units and twenty more make 24, so this name is both wide and past the in-place limit.
  name = u"CN=\u0100" + std::u16string(20, u'c');  // then wide
  EXPECT_EQ(name.str(), u"CN=\u0100" + std::u16string(20, u'c'));
  std::vector<std::u16string> parts;
  parts.push_back(name);  // where a string is wanted
  EXPECT_EQ(parts[0], name.str());
}

}  // namespace
}  // namespace simhost::detail
