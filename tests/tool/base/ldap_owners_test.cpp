// The owners of libldap's and liblber's objects: a connection closed by its last owner only, a
// fill that frees what was held, a value never freed once disowned, and each owner holding what
// its call gives. (That each frees its object exactly once the sanitizer build's leak check
// sees, as every test of the libraries' objects runs there.)
#include "base/ldap_owners.h"

#include <gtest/gtest.h>
#include <openldap.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>

namespace zhost {
namespace {

// A libldap handle on one end of a socket pair; the test reads the other end.
struct OwnersSocket {
  int peer = -1;
  LdapPtr ld;
  OwnersSocket() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    peer = fds[1];
    EXPECT_EQ(ldap_init_fd(fds[0], LDAP_PROTO_TCP, "ldap://127.0.0.1/", ld.out()), LDAP_SUCCESS);
  }
  ~OwnersSocket() { close(peer); }
  // Whether the handle's end is closed: what it sent (an unbind) is read, then the end of file.
  bool Closed() const {
    char buffer[256];
    for (;;) {
      pollfd p{peer, POLLIN, 0};
      if (poll(&p, 1, 0) <= 0) return false;
      ssize_t n = read(peer, buffer, sizeof buffer);
      if (n <= 0) return n == 0;
    }
  }
};

TEST(LdapOwners, AConnectionIsClosedByItsLastOwnerOnly) {
  OwnersSocket s;
  ASSERT_NE(s.ld, nullptr);
  LdapPtr moved = std::move(s.ld);
  EXPECT_EQ(s.ld, nullptr);
  EXPECT_FALSE(s.Closed());
  LdapPtr assigned;
  assigned = std::move(moved);
  EXPECT_FALSE(s.Closed());
  assigned.reset();
  EXPECT_TRUE(s.Closed());
}

TEST(LdapOwners, AFillClosesWhatWasHeld) {
  OwnersSocket first;
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The owner of the first connection takes a second: the first is closed then, not later.
  ASSERT_EQ(ldap_init_fd(fds[0], LDAP_PROTO_TCP, "ldap://127.0.0.1/", first.ld.out()),
            LDAP_SUCCESS);
  EXPECT_TRUE(first.Closed());
  first.ld.reset();
  close(fds[1]);
}

TEST(LdapOwners, ADisownedBervalIsReadButNeverFreed) {
  // As ldif_parse_line2 leaves a value that points into its line: freeing it would abort.
  char line[] = "cn: ada";
  OwnedBerval value;
  *value.out() = berval{3, line + 4};
  value.Disown();
  EXPECT_EQ(value.text(), "ada");
  EXPECT_FALSE(value.empty());
  // Emptied after it was disowned, it frees nothing either.
  value.reset();
  EXPECT_TRUE(value.empty());
}

TEST(LdapOwners, EachOwnerHoldsWhatItsCallGives) {
  berval text{5, const_cast<char*>("hello")};
  struct Case {
    const char* owner;
    std::function<void()> body;
  } cases[] = {
      {"BerPtr and BervalPtr",
       [&] {
         BerPtr ber(ber_alloc_t(LBER_USE_DER));
         ASSERT_NE(ber_printf(ber.get(), "{O}", &text), -1);
         BervalPtr flat;
         ASSERT_EQ(ber_flatten(ber.get(), flat.out()), 0);
         EXPECT_EQ(flat->bv_len, 9u);  // a sequence (2 bytes) of one octet string (2 + 5)
       }},
      {"BervalArrayPtr",
       [&] {
         // The array takes the value's bytes, not the berval that holds them: each is copied
         // into one on the stack.
         BerVarray raw = nullptr;
         berval first{}, second{};
         ASSERT_NE(ber_dupbv(&first, &text), nullptr);
         ASSERT_EQ(ber_bvarray_add(&raw, &first), 1);
         ASSERT_NE(ber_dupbv(&second, &text), nullptr);
         ASSERT_EQ(ber_bvarray_add(&raw, &second), 2);
         BervalArrayPtr array(raw);
         EXPECT_EQ(std::string(array.get()[1].bv_val, array.get()[1].bv_len), "hello");
         EXPECT_EQ(array.get()[2].bv_val, nullptr);
       }},
      {"ValuesPtr",
       [&] {
         auto** values = static_cast<berval**>(ber_memcalloc(3, sizeof(berval*)));
         values[0] = ber_bvdup(&text);
         values[1] = ber_bvdup(&text);
         ValuesPtr own(values);
         EXPECT_EQ(own.get()[2], nullptr);
       }},
      {"ControlPtr and ControlsPtr",
       [&] {
         ControlPtr control;
         ASSERT_EQ(ldap_control_create(LDAP_CONTROL_SYNC, 1, &text, 1, control.out()),
                   LDAP_SUCCESS);
         LDAPControl* list[] = {control.get(), control.get(), nullptr};
         ControlsPtr copies(ldap_controls_dup(list));
         ASSERT_NE(copies, nullptr);
         EXPECT_NE(copies.get()[1], control.get());
         EXPECT_STREQ(copies.get()[1]->ldctl_oid, LDAP_CONTROL_SYNC);
       }},
      {"DnPtr and TextPtr",
       [] {
         DnPtr dn;
         ASSERT_EQ(ldap_str2dn("cn=a\\,b+sn=c,ou=x,dc=y", dn.out(), LDAP_DN_FORMAT_LDAPV3),
                   LDAP_SUCCESS);
         TextPtr written;
         ASSERT_EQ(ldap_dn2str(dn.get(), written.out(), LDAP_DN_FORMAT_LDAPV3), LDAP_SUCCESS);
         EXPECT_STREQ(written.get(), "cn=a\\2Cb+sn=c,ou=x,dc=y");
       }},
      {"OwnedBerval",
       [] {
         OwnedBerval value;
         ber_str2bv("a value", 0, 1, value.out());
         EXPECT_EQ(value.text(), "a value");
         ber_str2bv("another", 0, 1, value.out());  // the first freed
         EXPECT_EQ(value.text(), "another");
       }},
      {"GrownBuffer",
       [] {
         GrownBuffer buffer;
         for (int size : {16, 4096, 65536}) {
           *buffer.data() = static_cast<char*>(ber_memrealloc(*buffer.data(), size));
           *buffer.size() = size;
           ASSERT_NE(buffer.get(), nullptr);
         }
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner);
    c.body();
  }
}

}  // namespace
}  // namespace zhost
