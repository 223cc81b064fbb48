// Reading directories from LDIF and seeding the simulated host with them.
#include "ldif_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "args.h"
#include "host/host.h"
#include "simhost/control.h"
#include "simhost/control_nameserv.h"

namespace zhost {
namespace {

// A file holding the text, removed at the end of the test.
class TempFile {
 public:
  // Each test text gets a file of its own. The checks here are non-fatal because a fatal gtest
  // assertion returns from its function, which a constructor cannot do.
  explicit TempFile(const std::string& text) {
    // mkstemp replaces the six X's in place, so this must be a writable array, and path_ may be
    // copied from it only after the call.
    char name[] = "/tmp/zarvns-ldif-XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    ssize_t written = write(fd, text.data(), text.size());
    close(fd);
    EXPECT_EQ(written, static_cast<ssize_t>(text.size()));
  }
  ~TempFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Twelve lines long. A text appended with a leading newline therefore has its blank line at 13 and
// its first 'dn:' at 14, and the numbers expected below count from there. Adding or removing a
// line here shifts all of those.
const char kBase[] =
    "version: 1\n"
    "\n"
    "dn:\n"
    "treeName: T9\n"
    "\n"
    "dn: o=x\n"
    "objectClass: Organization\n"
    "\n"
    "dn: cn=S,o=x\n"
    "objectClass: NCP Server\n"
    "GUID: 00000000-0000-0000-0000-0000000000aa\n"
    "hostServer: TRUE\n";

// Gives the refusal of a text as "LINE: message", or "no error" when the text is read without one,
// so that a case that wrongly passes shows up as a plain mismatch.
std::string Error(const std::string& text) {
  TempFile f(text);
  try {
    ReadLdif(f.path());
  } catch (const LdifError& e) {
    std::string m = e.what();
    // The message starts with the path and a colon, and the path has no colon of its own, so the
    // first one found ends it: "/tmp/...:16: text" becomes "16: text".
    return m.substr(m.find(':') + 1);  // without the temporary file's name
  }
  return "no error";
}

// Line numbers count every line of the file: comments, blank lines and the
// continuation lines of folded values.
TEST(ReadLdif, ErrorsCarryTheirLineNumber) {
  struct Case {
    std::string tail;
    std::string message;
  } cases[] = {
      {"\ndn: cn=u,o=x\nobjectClass: User\nbroken\n",
       "16: malformed line: expected 'attribute: value'"},
      {"\n# a comment\n#  and more\ndn: cn=u,o=x\nDescription: a long\n  folded "
       "value\nobjectClass: User\n"
       "uidNumber: x\n",
       "20: malformed uidNumber 'x': expected a number"},
      {"\n\n\ndn: cn=u,o=x\nobjectClass: User\nGUID: 00000000-0000-0000-0000-0000000000aa\n",
       "16: entry 'cn=u,o=x' has the GUID of 'cn=S,o=x'"},
      {"\ndn: cn=u,o=x\nobjectClass: User\nobjectClass: Top\n",
       "16: entry 'cn=u,o=x' has a second objectClass; the host keeps one"},
      {"\ndn: cn=u+sn=v,o=x\nobjectClass: User\n",
       "14: DN 'cn=u+sn=v,o=x': multi-valued names are not supported"},
      {"\ndn: cn=S,o=x\nobjectClass: User\n", "14: entry 'cn=S,o=x' is defined twice"},
      {"\ndn: not a dn\nobjectClass: User\n", "14: malformed DN 'not a dn'"},
      {"\ndn: cn=u,o=x\nobjectClass: User\nhostConnection: console root\n",
       "16: hostConnection takes console, supervisor, zarv and auth=N, not 'root'"},
      {"\ndn: cn=u,o=x\nobjectClass: User\nhostServer: yes\n",
       "16: hostServer takes TRUE or FALSE, not 'yes'"},
      {"\ndn: cn=u,o=x\nobjectClass: User\nhostServer: TRUE\n",
       "14: a second server entry: 'cn=S,o=x' already has hostServer"},
      {"\ndn: cn=u,o=x\nobjectClass: User\nhostVolume: V\n",
       "14: a volume needs both hostVolume and hostMountPath"},
      {"\ndn:\ntreeName: T8\n", "15: a second treeName"},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(kBase + c.tail), c.message) << c.tail;
  EXPECT_EQ(Error("version: 2\n"), "1: unsupported LDIF version '2'");
  EXPECT_EQ(Error("objectClass: User\n"), "1: a record must begin with 'dn:'");
}

TEST(ReadLdif, ReadsTheExampleTree) {
  LdifTree t = ReadLdif(ZARV_SOURCE_DIR "/examples/tree.ldif");
  EXPECT_EQ(t.treeName, "EXAMPLE");
  // The server is an index into the entries. This check is fatal because the next line uses it as
  // a subscript.
  ASSERT_GE(t.server, 0);
  EXPECT_EQ(t.entries[t.server].dn, "cn=SRV1,o=example");
  // Without this flag the checks inside the loop would pass unnoticed if the entry were missing
  // from the example tree.
  bool sawBase64Guid = false;
  for (const LdifEntry& e : t.entries) {
    if (e.dn == "cn=brook,ou=staff,o=example") {
      sawBase64Guid = true;
      ASSERT_TRUE(e.guid);
      EXPECT_EQ(GuidText(*e.guid), "20000000-0000-4000-8000-000000001002");
      EXPECT_EQ(e.uid, 1002u);
    }
  }
  EXPECT_TRUE(sawBase64Guid);
}

TEST(Seed, GivesTheHostEveryFact) {
  TempFile f(std::string(kBase) +
             "\n"
             "dn: cn=g,o=x\n"
             "objectClass: Group\n"
             "hostManages: cn=S,o=x\n"
             "\n"
             "dn: cn=u,o=x\n"
             "objectClass: User\n"
             "GUID:: AAECAwQFBgcICQoLDA0ODw==\n"
             "uidNumber: 500\n"
             "hostSecurityEquals: cn=g,o=x\n"
             "hostConnection: console auth=2\n"
             "Description: first user\n"
             "\n"
             "dn: cn=r,o=x\n"
             "objectClass: User\n"
             "hostRemoteOnly: TRUE\n"
             "hostAnswersUid: 77\n");
  // Six records give five IDs, in the order of the text: the record with the empty DN names the
  // tree and gets none. So ids[0] is o=x and ids[1] the server.
  std::vector<uint32_t> ids = Seed(ReadLdif(f.path()));
  ASSERT_EQ(ids.size(), 5u);
  uint32_t server = ids[1], group = ids[2], user = ids[3], remote = ids[4];
  EXPECT_EQ(simhost::ServerEntry(), server);
  EXPECT_EQ(simhost::DistName(user), ".CN=u.O=x.T9.");
  EXPECT_EQ(simhost::FindEntry("cn=u,o=x"), user);
  // The double colon in the text marks a base64 value. Its bytes must arrive in the order written,
  // 0 to 15, with no group of them swapped.
  EXPECT_EQ(simhost::Values(user, "GUID")[0],
            std::vector<uint8_t>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
  EXPECT_EQ(simhost::StringValues(user, "Description"), std::vector<std::string>{"first user"});
  EXPECT_TRUE(simhost::IsRemoteOnly(remote));
  // The user manages the server through its equivalence to the group.
  int granted = 0;
  EXPECT_EQ(_GlobalCheckManagement(0, server, 8, user, &granted, nullptr, 4), 0);
  EXPECT_EQ(granted, 1);
  uint32_t mapped = 0;
  // cn=r has no uidNumber, so the answer for 77 can come only from its hostAnswersUid.
  EXPECT_EQ(MapUIDToLocalID(77, &mapped), 0);
  EXPECT_EQ(mapped, remote);
  // The first connection of the table is the user's, with its vector.
  uint32_t identity = 0, count = 0;
  uint32_t* list = nullptr;
  EXPECT_EQ(CTGetConnIdentity(10, &identity), 0);
  EXPECT_EQ(identity, user);
  EXPECT_EQ(CTGetConnAuthLevel(10), 2);
  // The vector holds the user itself first, then the group from hostSecurityEquals. The caller
  // owns the returned list and releases it with free.
  EXPECT_EQ(CTGetConnSEV(10, &count, &list), 0);
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(list[0], user);
  EXPECT_EQ(list[1], group);
  std::free(list);
  // The default tree's organisation and server are gone.
  EXPECT_FALSE(simhost::FindEntry(".CN=SRV1.O=org.T1."));
}

}  // namespace
}  // namespace zhost
