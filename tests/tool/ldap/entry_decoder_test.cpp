// The decoder of a search entry: entries written with liblber's own encoder, read by libldap as
// it reads a server's answer on a socket, decoded into records.
#include "ldap/entry_decoder.h"

#include <gtest/gtest.h>
#include <openldap.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "base/ldap_owners.h"

namespace zhost {
namespace {

using DecoderAttribute = std::pair<std::string, std::vector<std::string>>;

// Borrows the string's bytes without copying, so the string must outlive the berval. The cast is
// there because bv_val is not const, though the encoder only reads through it.
berval DecoderBv(const std::string& s) {
  return berval{s.size(), const_cast<char*>(s.data())};
}

// A libldap handle with one search outstanding, on one end of a socket pair: what the test writes
// on the other end is the search's answer.
class DecoderFeed {
 public:
  DecoderFeed() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer_ = fds[1];
    // The handle takes over this end of the pair, which is why the destructor closes only the
    // peer.
    EXPECT_EQ(ldap_init_fd(fds[0], LDAP_PROTO_TCP, "ldap://127.0.0.1/", ld_.out()), LDAP_SUCCESS);
    // Nobody reads this request from the peer end. It is sent so that msgid_ is outstanding:
    // libldap drops an answer whose message ID it does not expect.
    EXPECT_EQ(ldap_search_ext(ld_.get(), "dc=x", LDAP_SCOPE_SUBTREE, "(objectClass=*)", nullptr, 0,
                              nullptr, nullptr, nullptr, 0, &msgid_),
              LDAP_SUCCESS);
  }
  ~DecoderFeed() {
    // Released by hand because members are destroyed only after this body, when the peer would
    // already be closed; this way libldap lets go of its end while the other is still open.
    ld_.reset();
    close(peer_);
  }
  LDAP* ld() const { return ld_.get(); }

  // Sends a search entry encoded by liblber: `attributes` with their values, or with the values'
  // set left out of each attribute when `cut` (an encoding the decoder must refuse).
  MessagePtr Entry(const std::string& dn, const std::vector<DecoderAttribute>& attributes,
                   bool cut = false) {
    BerPtr ber(ber_alloc_t(LBER_USE_DER));
    berval name = DecoderBv(dn);
    // Opens the message's sequence and writes its ID; "t" then sets the tag of the next element,
    // so the second brace opens a search entry instead of a plain sequence. After the DN, the
    // third brace opens the attribute list. All three stay open until the "}}}" below.
    EXPECT_NE(ber_printf(ber.get(), "{it{O{", msgid_, ber_tag_t{LDAP_RES_SEARCH_ENTRY}, &name), -1);
    for (const auto& [type, values] : attributes) {
      berval t = DecoderBv(type);
      // With `cut` the set is never opened, yet the loop below still writes the values, so they
      // stand as bare strings where the set belongs. The closing format has to match, which keeps
      // the lengths right: libldap can still frame the message, and the refusal is left to the
      // decoder.
      EXPECT_NE(ber_printf(ber.get(), cut ? "{O" : "{O[", &t), -1);
      for (const std::string& v : values) {
        berval value = DecoderBv(v);
        EXPECT_NE(ber_printf(ber.get(), "O", &value), -1);
      }
      EXPECT_NE(ber_printf(ber.get(), cut ? "}" : "]}"), -1);
    }
    EXPECT_NE(ber_printf(ber.get(), "}}}"), -1);
    BervalPtr bytes;
    EXPECT_EQ(ber_flatten(ber.get(), bytes.out()), 0);
    // Written and read by the same thread, so the encoded entry has to fit in the socket's buffer
    // or this call would block.
    EXPECT_EQ(write(peer_, bytes->bv_val, bytes->bv_len), static_cast<ssize_t>(bytes->bv_len));
    MessagePtr message;
    timeval timeout{5, 0};
    // Asks for a single message because the end of the search is never sent, so waiting for the
    // whole result would run into the timeout. The five seconds turn an incomplete message into a
    // failure rather than a hang.
    EXPECT_EQ(ldap_result(ld_.get(), msgid_, LDAP_MSG_ONE, &timeout, message.out()),
              LDAP_RES_SEARCH_ENTRY);
    return message;
  }

 private:
  LdapPtr ld_;
  int peer_ = -1;
  int msgid_ = 0;
};

// Keeps order and repeats, so a comparison also catches values that were reordered or merged.
std::vector<std::pair<std::string, std::string>> Pairs(const EntryRecord& record) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const AttributeValue& v : record.values) out.emplace_back(v.name, v.value);
  return out;
}

TEST(EntryDecoder, GivesTheDnAndEveryValueInTheServersOrder) {
  using Values = std::vector<std::pair<std::string, std::string>>;
  // The length is explicit because the first byte is a NUL: without it the string would be empty.
  std::string binary("\x00\x01\xff\x00z", 5);
  struct Case {
    const char* name;
    std::string dn;
    std::vector<DecoderAttribute> attributes;
    Values values;
  } cases[] = {
      {"values of one attribute in order, the attribute's name as sent",
       "cn=ada,ou=staff,dc=x",
       {{"objectClass", {"top", "inetOrgPerson", "posixAccount"}}, {"CN", {"ada"}}},
       {{"objectClass", "top"},
        {"objectClass", "inetOrgPerson"},
        {"objectClass", "posixAccount"},
        {"CN", "ada"}}},
      {"bytes as they are, NULs and all",
       "cn=b,dc=x",
       {{"zarvGUID", {binary}}},
       {{"zarvGUID", binary}}},
      {"an attribute sent without values gives none",
       "cn=c,dc=x",
       {{"description", {}}, {"sn", {"c"}}},
       {{"sn", "c"}}},
      {"an attribute sent twice keeps both places",
       "cn=d,dc=x",
       {{"mail", {"a@x"}}, {"sn", {"d"}}, {"mail", {"b@x"}}},
       {{"mail", "a@x"}, {"sn", "d"}, {"mail", "b@x"}}},
      {"an escaped DN as the server writes it",
       "cn=a\\2Cb+sn=c,dc=x",
       {{"cn", {"a,b"}}},
       {{"cn", "a,b"}}},
      {"no attributes at all", "dc=x", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handle and socket pair for each case, so nothing left from one answer can reach the
    // next.
    DecoderFeed feed;
    MessagePtr message = feed.Entry(c.dn, c.attributes);
    ASSERT_NE(message, nullptr);
    // Filled beforehand to show that decoding replaces the record rather than adding to it. The
    // case without attributes depends on this: its expected values are empty.
    EntryRecord record{"stale", {{"stale", "stale"}}};
    ASSERT_TRUE(DecodeEntry(feed.ld(), message.get(), &record));
    EXPECT_EQ(record.dn, c.dn);
    EXPECT_EQ(Pairs(record), c.values);
  }
}

TEST(EntryDecoder, RefusesAnEntryItCannotDecode) {
  DecoderFeed feed;
  MessagePtr message = feed.Entry("cn=e,dc=x", {{"cn", {"e"}}}, /*cut=*/true);
  // The message must have arrived, so that the false below is the decoder's verdict and not a
  // failure to receive.
  ASSERT_NE(message, nullptr);
  EntryRecord record;
  EXPECT_FALSE(DecodeEntry(feed.ld(), message.get(), &record));
}

TEST(EntryDecoder, FirstValueIsTheFirstOfTheAttributeInAnyCase) {
  EntryRecord record{"cn=f,dc=x",
                     {{"cn", "f"}, {"entryUUID", "u-1"}, {"ENTRYUUID", "u-2"}, {"entryCSN", ""}}};
  // The name asked for matches neither spelling exactly, so both entries qualify and the earlier
  // one, u-1, is returned.
  EXPECT_EQ(FirstValue(record, "entryuuid"), "u-1");
  EXPECT_EQ(FirstValue(record, "entryCSN"), "");
  // An absent attribute gives the same empty string as the empty entryCSN above, so the result
  // alone cannot tell the two apart.
  EXPECT_EQ(FirstValue(record, "mail"), "");
}

}  // namespace
}  // namespace zhost
