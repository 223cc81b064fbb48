// Entries of an LDAP server read as the host's: the class rule, the names, the base entry.
#include "directory/schema_map.h"

#include <gtest/gtest.h>

#include "directory/error.h"
#include "ldif/reader.h"
#include "ldif/server_form.h"

namespace zhost {
namespace {

TEST(SchemaMap, MostSpecificStructuralClassDecides) {
  struct Case {
    std::vector<std::string> classes;
    std::string structural, zarvClass, host;
  } cases[] = {
      {{"top", "person", "organizationalPerson", "inetOrgPerson", "posixAccount"},
       "",
       "",
       "inetOrgPerson"},
      {{"inetOrgPerson", "top", "person"}, "", "", "inetOrgPerson"},
      {{"top", "groupOfNames"}, "", "", "groupOfNames"},
      {{"top", "posixGroup"}, "", "", "groupOfNames"},
      {{"organizationalUnit", "zarvObject"}, "", "", "organizationalUnit"},
      {{"zarvVolume", "zarvObject"}, "", "", "Volume"},
      {{"zarvEntry", "zarvObject"}, "", "Widget", "Widget"},
      // The server's own answer wins over the chain.
      {{"top", "person", "device"}, "device", "", "device"},
      {{"top", "posixAccount", "shadowAccount"}, "", "", ""},
      {{"top", "person"}, "applicationProcess", "", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HostClassOf(c.classes, c.structural, c.zarvClass), c.host) << c.classes[1];
}

// Which form an entry's classes are in: the host's own one class, or the server's.
TEST(SchemaMap, TheClassesChooseTheFormAndTheHostClass) {
  struct Case {
    std::vector<std::string> classes;
    std::string structural, zarvClass;
    bool serverForm;
    std::string host;
  } cases[] = {
      {{"Server"}, "", "", false, ""},
      {{"Widget"}, "", "", false, ""},
      {{"groupOfNames"}, "", "", true, "groupOfNames"},
      {{"person"}, "", "", true, "inetOrgPerson"},
      // One known class with the server's structural class: the server's answer decides.
      {{"person"}, "device", "", true, "device"},
      // A structural class the host does not know is the entry's class, with top or without.
      {{"Widget", "Top"}, "", "", true, "Widget"},
      {{"top", "organizationalRole"}, "", "", true, "organizationalRole"},
      {{"top", "alias", "extensibleObject"}, "", "", true, "alias"},
      {{"applicationProcess"}, "", "", false, ""},
      {{"top", "posixAccount", "applicationProcess"},
       "applicationProcess",
       "",
       true,
       "applicationProcess"},
      // Only top and auxiliaries: no class.
      {{"top", "posixAccount"}, "", "", true, ""},
      {{"zarvEntry", "zarvObject"}, "", "Widget", true, "Widget"},
      {{}, "", "", false, ""},
  };
  for (const Case& c : cases) {
    ClassChoice choice = ChooseHostClass(c.classes, c.structural, c.zarvClass);
    std::string classes;
    for (const std::string& k : c.classes) classes += k + " ";
    EXPECT_EQ(choice.serverForm, c.serverForm) << classes;
    EXPECT_EQ(choice.hostClass, c.host) << classes;
  }
}

TEST(SchemaMap, HostClassesGoToTheServerAndBack) {
  for (const char* host : {"organization", "organizationalUnit", "Server", "Volume",
                           "inetOrgPerson", "groupOfNames", "device", "Widget"}) {
    bool needsClass = false;
    std::vector<std::string> classes = LdapClassesOf(host, &needsClass);
    EXPECT_EQ(HostClassOf(classes, "", needsClass ? host : ""), host);
  }
  EXPECT_EQ(HostAttributeName(LdapAttributeName("Host Resource Name")), "Host Resource Name");
  EXPECT_EQ(LdapAttributeName("GUID"), "zarvGUID");
  EXPECT_EQ(HostAttributeName("mail"), "mail");
}

// What slapcat writes for a tree: the base entry, several classes, the naming
// value, operational attributes, a GUID whose bytes happen to be text.
TEST(SchemaMap, ServerFormReadsAsTheHostTree) {
  const std::string text =
      "dn: dc=zarvns\nobjectClass: domain\nobjectClass: zarvTree\ndc: zarvns\n"
      "zarvTreeName: T9\nstructuralObjectClass: domain\nentryUUID: 1\n\n"
      "dn: o=x,dc=zarvns\nobjectClass: organization\nobjectClass: zarvObject\no: x\n"
      "zarvGUID: ABCDEFGHIJKLMNOP\ncreateTimestamp: 20261218000000Z\n\n"
      "dn: cn=S,o=x,dc=zarvns\nobjectClass: zarvServer\nobjectClass: zarvObject\ncn: S\n"
      "hostServer: TRUE\nhostManages: cn=ada,o=x,dc=zarvns\n\n"
      "dn: cn=ada,o=x,dc=zarvns\nobjectClass: top\nobjectClass: person\n"
      "objectClass: inetOrgPerson\nobjectClass: posixAccount\ncn: ada\ncn: Ada L\nsn: L\n"
      "uidNumber: 1001\nmail: ada@example.org\nstructuralObjectClass: inetOrgPerson\n";
  DirectoryTree tree = ReadLdifText("server form", text);
  ASSERT_EQ(tree.entries.size(), 3u);
  EXPECT_EQ(tree.treeName, "T9");
  EXPECT_EQ(tree.entries[0].dn, "o=x");
  EXPECT_EQ(tree.entries[0].objectClass, "organization");
  ASSERT_TRUE(tree.entries[0].guid);
  EXPECT_EQ((*tree.entries[0].guid)[0], 'A');
  EXPECT_TRUE(tree.entries[0].attributes.empty());  // o: x is the name, the rest operational
  EXPECT_EQ(tree.entries[1].facts().manages, std::vector<int>{2});
  const DirectoryEntry& ada = tree.entries[2];
  EXPECT_EQ(ada.dn, "cn=ada,o=x");
  EXPECT_EQ(ada.objectClass, "inetOrgPerson");
  EXPECT_EQ(ada.uid, 1001u);
  std::vector<std::string> kept;
  for (const AttributeValue& a : ada.attributes) kept.push_back(a.name + "=" + a.value);
  // A stock entry keeps every class the server holds.
  EXPECT_EQ(kept, (std::vector<std::string>{"objectClass=top", "objectClass=person",
                                            "objectClass=inetOrgPerson", "objectClass=posixAccount",
                                            "cn=Ada L", "sn=L", "mail=ada@example.org"}));
}

// One class: a class of the server's schema maps, the host's own stays as written.
TEST(SchemaMap, OneClassMapsWhenTheServerKnowsIt) {
  const std::string text =
      "dn: o=x\nobjectClass: organization\n\n"
      "dn: cn=S,o=x\nobjectClass: Server\nhostServer: TRUE\n\n"
      "dn: cn=g,o=x\nobjectClass: groupOfNames\nmember: cn=S,o=x\n\n"
      "dn: ou=u,o=x\nobjectClass: organizationalUnit\n\n"
      "dn: cn=p,o=x\nobjectClass: person\n\n"
      "dn: cn=w,o=x\nobjectClass: Widget\n";
  DirectoryTree tree = ReadLdifText("one", text);
  ASSERT_EQ(tree.entries.size(), 6u);
  EXPECT_EQ(tree.entries[0].objectClass, "organization");
  EXPECT_EQ(tree.entries[1].objectClass, "Server");
  EXPECT_EQ(tree.entries[2].objectClass, "groupOfNames");
  EXPECT_EQ(tree.entries[3].objectClass, "organizationalUnit");
  EXPECT_EQ(tree.entries[4].objectClass, "inetOrgPerson");
  EXPECT_EQ(tree.entries[5].objectClass, "Widget");
  ASSERT_EQ(tree.entries[2].attributes.size(), 1u);
  EXPECT_EQ(tree.entries[2].attributes[0].name, "member");
}

TEST(SchemaMap, ExampleTreeRoundTripsThroughTheServerForm) {
  DirectoryTree tree = ReadLdif(ZARV_SOURCE_DIR "/examples/tree.ldif");
  DirectoryTree back = ReadLdifText("server", ServerLdif(tree, "ou=t,dc=test"), "ou=t,dc=test");
  ASSERT_EQ(back.entries.size(), tree.entries.size());
  EXPECT_EQ(back.treeName, tree.treeName);
  for (size_t i = 0; i < tree.entries.size(); ++i) {
    const DirectoryEntry &a = tree.entries[i], &b = back.entries[i];
    EXPECT_EQ(a.dn, b.dn);
    EXPECT_EQ(a.objectClass, b.objectClass) << a.dn;
    EXPECT_EQ(a.guid, b.guid) << a.dn;
    EXPECT_EQ(a.uid, b.uid) << a.dn;
    EXPECT_EQ(a.facts().manages, b.facts().manages) << a.dn;
    EXPECT_EQ(a.facts().equivalentTo, b.facts().equivalentTo) << a.dn;
    EXPECT_EQ(a.facts().connections.size(), b.facts().connections.size()) << a.dn;
    EXPECT_EQ(a.facts().volumeName, b.facts().volumeName) << a.dn;
    ASSERT_EQ(a.attributes.size(), b.attributes.size()) << a.dn;
    for (size_t k = 0; k < a.attributes.size(); ++k) {
      EXPECT_EQ(a.attributes[k].name, b.attributes[k].name);
      EXPECT_EQ(a.attributes[k].value, b.attributes[k].value);
    }
  }
  EXPECT_THROW(ReadLdifText("server", "dn: cn=a,o=elsewhere\nobjectClass: a\n", "dc=test"),
               DirectoryError);
}

// The project's user and group classes allow cn alone: a host file's user with an sn, or group
// with a member, goes to the server under the standard class, which allows its other values.
TEST(SchemaMap, AHostUserWithStandardValuesIsWrittenWithTheStandardClass) {
  struct Case {
    const char* record;   // the entry cn=e,o=x in the host's form
    const char* written;  // its structural class on the server
    const char* notWritten;
  } cases[] = {
      {"objectClass: inetOrgPerson\nsn: Smith\nmail: ann@example.org\n", "inetOrgPerson",
       "zarvUser"},
      {"objectClass: inetOrgPerson\nmail: ann@example.org\n", "zarvUser", "inetOrgPerson"},
      {"objectClass: groupOfNames\nmember: cn=u,o=x\n", "groupOfNames", "zarvGroup"},
      {"objectClass: groupOfNames\n", "zarvGroup", "groupOfNames"},
  };
  for (const Case& c : cases) {
    const std::string file = std::string("version: 1\n\ndn:\ntreeName: T\n\n") +
                             "dn: o=x\nobjectClass: organization\n\n" +
                             "dn: cn=u,o=x\nobjectClass: Server\nhostServer: TRUE\n\n" +
                             "dn: cn=e,o=x\n" + c.record;
    const std::string out = ServerLdif(ReadLdifText("host", file), "dc=test");
    const size_t at = out.find("dn: cn=e,o=x,dc=test\n");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string entry = out.substr(at, out.find("\n\n", at) - at);
    EXPECT_NE(entry.find(std::string("objectClass: ") + c.written + "\n"), std::string::npos)
        << entry;
    EXPECT_EQ(entry.find(std::string("objectClass: ") + c.notWritten + "\n"), std::string::npos)
        << entry;
  }
}

}  // namespace
}  // namespace zhost
