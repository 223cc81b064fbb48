// Reading directories from LDIF: line numbers of refusals, the example tree.
#include "ldif/reader.h"

#include <gtest/gtest.h>

#include "base/args.h"
#include "directory/error.h"
#include "ldif_test_files.h"

namespace zhost {
namespace {

std::string Error(const std::string& text) {
  TempFile f(text);
  try {
    ReadLdif(f.path());
  } catch (const DirectoryError& e) {
    std::string m = e.what();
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
      {"\ndn: cn=u,o=x\nobjectClass: inetOrgPerson\nbroken\n",
       "16: malformed line: expected 'attribute: value'"},
      {"\n# a comment\n#  and more\ndn: cn=u,o=x\nDescription: a long\n  folded "
       "value\nobjectClass: inetOrgPerson\n"
       "uidNumber: x\n",
       "20: malformed uidNumber 'x': expected a decimal number"},
      {"\n# a paragraph of comments only\n\n\n# and another\n\ndn: cn=u,o=x\nbroken\n",
       "20: malformed line: expected 'attribute: value'"},
      {"\n\n\ndn: cn=u,o=x\nobjectClass: inetOrgPerson\nGUID: "
       "00000000-0000-0000-0000-0000000000aa\n",
       "16: entry 'cn=u,o=x' has the GUID of 'cn=S,o=x'"},
      {"\ndn: cn=u,o=x\nobjectClass: inetOrgPerson\nGUID:: !!!!\n", "16: malformed base64 value"},
      {"\ndn: cn=u,o=x\nobjectClass: posixAccount\nobjectClass: Top\n",
       "14: entry 'cn=u,o=x': no known structural class among posixAccount, Top: the host class "
       "cannot "
       "be chosen"},
      // A multi-valued name is the same name in any order of its pairs.
      {"\ndn: cn=u+sn=v,o=x\nobjectClass: inetOrgPerson\n\ndn: SN=v+CN=U,o=x\nobjectClass: "
       "inetOrgPerson\n",
       "17: entry 'SN=v+CN=U,o=x' is defined twice"},
      {"\ndn: cn=S,o=x\nobjectClass: inetOrgPerson\n", "14: entry 'cn=S,o=x' is defined twice"},
      {"\ndn: not a dn\nobjectClass: inetOrgPerson\n", "14: malformed DN 'not a dn'"},
      {"\ndn: cn=u,o=x\nobjectClass: inetOrgPerson\nhostConnection: console root\n",
       "16: hostConnection takes console, supervisor, zarv and auth=N, not 'root'"},
      {"\ndn: cn=u,o=x\nobjectClass: inetOrgPerson\nhostServer: yes\n",
       "16: hostServer takes TRUE or FALSE, not 'yes'"},
      {"\ndn: cn=u,o=x\nobjectClass: inetOrgPerson\nhostServer: TRUE\n",
       "14: a second server entry: 'cn=S,o=x' already has hostServer"},
      {"\ndn: cn=u,o=x\nobjectClass: inetOrgPerson\nhostVolume: V\n",
       "14: a volume needs both hostVolume and hostMountPath"},
      {"\ndn:\ntreeName: T8\n", "15: a second treeName"},
      // Records ended by blank lines (one a carriage return) before more.
      {"\ndn: cn=u,o=x\nobjectClass: inetOrgPerson\nuidNumber: x\n\ndn: cn=v,o=x\n"
       "objectClass: inetOrgPerson\n",
       "16: malformed uidNumber 'x': expected a decimal number"},
      {"\ndn: cn=v,o=x\nobjectClass: inetOrgPerson\n\r\ndn: cn=u,o=x\nobjectClass: "
       "inetOrgPerson\nuidNumber: x\n\r\n\ndn: cn=w,o=x\nobjectClass: inetOrgPerson\n",
       "19: malformed uidNumber 'x': expected a decimal number"},
      {"\r\ndn: cn=u,o=x\r\nobjectClass: inetOrgPerson\r\nuidNumber: x\r\n\r\ndn: cn=v,o=x\r\n"
       "objectClass: inetOrgPerson\r\n",
       "16: malformed uidNumber 'x': expected a decimal number"},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(kBase + c.tail), c.message) << c.tail;
  EXPECT_EQ(Error("version: 2\n"), "1: unsupported LDIF version '2'");
  EXPECT_EQ(Error("objectClass: inetOrgPerson\n"), "1: a record must begin with 'dn:'");
}

TEST(ReadLdif, ReadsTheExampleTree) {
  DirectoryTree t = ReadLdif(ZARV_SOURCE_DIR "/examples/tree.ldif");
  EXPECT_EQ(t.treeName, "EXAMPLE");
  ASSERT_GE(t.server, 0);
  EXPECT_EQ(t.entries[t.server].dn, "cn=SRV1,o=example");
  bool sawBase64Guid = false;
  for (const DirectoryEntry& e : t.entries) {
    if (e.dn == "cn=brook,ou=staff,o=example") {
      sawBase64Guid = true;
      ASSERT_TRUE(e.guid);
      EXPECT_EQ(GuidText(*e.guid), "20000000-0000-4000-8000-000000001002");
      EXPECT_EQ(e.uid, 1002u);
    }
  }
  EXPECT_TRUE(sawBase64Guid);
}

}  // namespace
}  // namespace zhost
