// The simulated host's local code page is UTF-8: what it reads as local text, and what it refuses.
#include <gtest/gtest.h>

#include <string>

#include "host/host.h"
#include "support/fixture.h"

namespace {

class LocalCodePage : public zarvtest::HostTest {};

// Local text read as Unicode: well-formed UTF-8 gives its UTF-16 units; a malformed sequence is
// refused as a C library's UTF-8 locale refuses it, never read as some other character.
TEST_F(LocalCodePage, ReadsWellFormedUtf8AndRefusesTheRest) {
  struct Case {
    const char* what;
    std::string local;
    std::u16string units;  // empty with ok false: refused
    bool ok;
  } cases[] = {
      {"ASCII", "/srv/zarv", u"/srv/zarv", true},
      {"two-byte letters", "D\xC3\xBCsseldorf", u"D\u00FCsseldorf", true},
      {"three-byte letters", "\xE6\x9D\xB1\xE4\xBA\xAC", u"\u6771\u4EAC", true},
      {"a letter past the Basic Multilingual Plane", "\xF0\x9F\x98\x80", u"\U0001F600", true},
      {"an overlong slash", "/\xC0\xAF", u"", false},
      {"an overlong control character", "/\xC0\x94", u"", false},
      {"an overlong three-byte form", "\xE0\x80\xAF", u"", false},
      {"a surrogate written in UTF-8", "\xED\xA0\x80", u"", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", u"", false},
      {"a stray continuation byte", "a\x80", u"", false},
      {"a missing continuation byte", "\xC3", u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unicode out[64] = {0xFFFF};
    int status = UniFromLocal(0, 0, 0, 0, c.local.c_str(), sizeof out, out);
    if (c.ok) {
      ASSERT_EQ(status, 0);
      EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(out)), c.units);
    } else {
      EXPECT_EQ(status, ERR_CONVERSION);
    }
  }
}

}  // namespace
