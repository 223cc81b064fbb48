// The sync control the host sends and the sync done control it reads, checked against liblber's
// own encoding and decoding of the same values.
#include "sync/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zhost {
namespace {

// A control with `oid` whose value liblber writes from `format` and its arguments.
template <typename... Args>
ControlPtr Control(const char* oid, const char* format, Args... args) {
  // ber_printf is variadic and checks no types, so callers must pass just what the format reads: a
  // berval pointer for "O", a ber_int_t for "b".
  BerPtr ber(ber_alloc_t(LBER_USE_DER));
  EXPECT_NE(ber_printf(ber.get(), format, args...), -1);
  BervalPtr value;
  EXPECT_EQ(ber_flatten(ber.get(), value.out()), 0);
  ControlPtr control;
  // The 1 asks libldap to copy the value, as the control outlives `value`, which ends with this
  // function.
  EXPECT_EQ(ldap_control_create(oid, 0, value.get(), 1, control.out()), LDAP_SUCCESS);
  return control;
}

TEST(SyncProtocol, TheRequestCarriesTheModeAndTheCookie) {
  // The last cookie holds a zero byte: 20 characters, the zero and an "x" make the length 22. It
  // would come back cut to 20 if the control were built from a C string.
  struct Case {
    int mode;
    std::string cookie;
  } cases[] = {{LDAP_SYNC_REFRESH_ONLY, ""},
               {LDAP_SYNC_REFRESH_AND_PERSIST, ""},
               {LDAP_SYNC_REFRESH_AND_PERSIST, std::string("rid=001,csn=20261218\0x", 22)}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + ", cookie '" + c.cookie + "'");
    ControlPtr control(SyncRequestControl(c.mode, c.cookie));
    ASSERT_NE(control, nullptr);
    EXPECT_STREQ(control->ldctl_oid, LDAP_CONTROL_SYNC);
    // A critical control makes a server that does not support it refuse the search, rather than
    // run it as a plain one.
    EXPECT_TRUE(control->ldctl_iscritical);
    BerPtr ber(ber_init(&control->ldctl_value));
    ASSERT_NE(ber, nullptr);
    ber_int_t mode = -1;
    ber_len_t len = 0;
    // "{e" enters the sequence and reads the enumerated mode, which leaves the decoder at the
    // place where a cookie would follow.
    ASSERT_NE(ber_scanf(ber.get(), "{e", &mode), LBER_ERROR);
    EXPECT_EQ(mode, c.mode);
    if (c.cookie.empty()) {
      // No cookie element at all, not an empty one: the server then starts from nothing.
      EXPECT_NE(ber_peek_tag(ber.get(), &len), LDAP_TAG_SYNC_COOKIE);
    } else {
      berval cookie{0, nullptr};
      ASSERT_EQ(ber_peek_tag(ber.get(), &len), LDAP_TAG_SYNC_COOKIE);
      // "m" gives a pointer into the decoder's own buffer, so `cookie` must not be freed and is
      // valid only while `ber` lives.
      ASSERT_NE(ber_scanf(ber.get(), "m", &cookie), LBER_ERROR);
      EXPECT_EQ(BervalText(cookie), c.cookie);
    }
  }
}

TEST(SyncProtocol, TheDoneControlGivesItsCookieAndRefreshDeletes) {
  // The berval carries its length itself: 12 is that of "rid=001,csn=", without the terminator.
  berval cookie{12, const_cast<char*>("rid=001,csn=")};
  ControlPtr both = Control(LDAP_CONTROL_SYNC_DONE, "{Ob}", &cookie, ber_int_t{1});
  ControlPtr cookieOnly = Control(LDAP_CONTROL_SYNC_DONE, "{O}", &cookie);
  ControlPtr deletesOnly = Control(LDAP_CONTROL_SYNC_DONE, "{b}", ber_int_t{1});
  ControlPtr empty = Control(LDAP_CONTROL_SYNC_DONE, "{}");
  ControlPtr other = Control(LDAP_CONTROL_SYNC_STATE, "{}");
  // Both elements of the value are optional. A missing cookie must read as nullopt, not as an
  // empty string, and a missing refreshDeletes as false.
  struct Case {
    const char* name;
    LDAPControl* control;
    bool found;
    std::optional<std::string> cookie;
    bool deletes;
  } cases[] = {
      {"cookie and refreshDeletes", both.get(), true, "rid=001,csn=", true},
      {"cookie only", cookieOnly.get(), true, "rid=001,csn=", false},
      {"refreshDeletes only", deletesOnly.get(), true, std::nullopt, true},
      {"empty sequence", empty.get(), true, std::nullopt, false},
      {"another control", other.get(), false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // libldap's control lists end with a null pointer, so the reader needs no count.
    LDAPControl* controls[] = {c.control, nullptr};
    std::string error;
    std::optional<SyncDone> done = ResultSyncDone(controls, &error);
    ASSERT_EQ(done.has_value(), c.found);
    if (!done) continue;
    EXPECT_EQ(done->cookie, c.cookie);
    EXPECT_EQ(done->refreshDeletes, c.deletes);
  }
  std::string error;
  // No control list at all is an ordinary answer: nothing is found and no error is set.
  EXPECT_FALSE(ResultSyncDone(nullptr, &error).has_value());
  EXPECT_EQ(error, "");
}

TEST(SyncProtocol, AUuidOfSixteenBytesIsWrittenAsEntryUuidIs) {
  // The first byte is zero, so the length must come from the berval; a string function would see
  // an empty text.
  const char bytes[] = "\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff";
  EXPECT_EQ(UuidText(berval{16, const_cast<char*>(bytes)}), "00112233-4455-6677-8899-aabbccddeeff");
  // Any other length is kept as it came.
  EXPECT_EQ(UuidText(berval{3, const_cast<char*>("abc")}), "abc");
  // A null pointer is allowed when the length is zero.
  EXPECT_EQ(UuidText(berval{0, nullptr}), "");
}

}  // namespace
}  // namespace zhost
