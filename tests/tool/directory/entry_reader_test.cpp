// An LDAP server's entries given to the reader as their names and values read
// as the same entries written as LDIF records: the same tree, the same refusals.
#include "directory/entry_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "directory/error.h"
#include "ldif/line.h"
#include "ldif/reader.h"

namespace zhost {
namespace {

struct Entry {
  std::string dn;
  std::vector<AttributeValue> values;
};

std::string RecordText(const Entry& e) {
  std::string text = LdifLine("dn", e.dn);
  for (const AttributeValue& v : e.values) text += LdifLine(v.name, v.value);
  return text;
}

// Every entry both ways; the trees, or "refused: " and the message.
struct Both {
  std::string fromText, fromValues;
};

std::string Describe(const DirectoryTree& tree) {
  std::string out =
      "tree " + tree.treeName.value_or("-") + " server " + std::to_string(tree.server) + "\n";
  for (const DirectoryEntry& e : tree.entries) {
    out += e.dn + " | " + e.rdn + " | " + std::to_string(e.parent) + " | " + e.objectClass + " |";
    if (e.guid)
      for (uint8_t b : *e.guid) out += " " + std::to_string(b);
    out += " | uid " + (e.uid ? std::to_string(*e.uid) : std::string("-"));
    for (int m : e.facts().manages) out += " manages " + std::to_string(m);
    for (const AttributeValue& a : e.attributes) out += " [" + a.name + "=" + a.value + "]";
    out += "\n";
  }
  return out;
}

// `named`: the readers name the entry in each refusal, as a server's reader does.
Both ReadBothWays(const std::vector<Entry>& entries, bool named = false) {
  Both both;
  try {
    EntryReader records("srv", "dc=zarvns");
    if (named) records.NameEntries();
    for (const Entry& e : entries) AddLdifRecord(records, RecordText(e));
    both.fromText = Describe(records.Finish());
  } catch (const DirectoryError& err) {
    both.fromText = std::string("refused: ") + err.what();
  }
  try {
    EntryReader records("srv", "dc=zarvns");
    if (named) records.NameEntries();
    for (const Entry& e : entries) records.Add(EntryRecord{e.dn, e.values});
    both.fromValues = Describe(records.Finish());
  } catch (const DirectoryError& err) {
    both.fromValues = std::string("refused: ") + err.what();
  }
  return both;
}

std::vector<Entry> ServerTree() {
  return {
      {"dc=zarvns",
       {{"objectClass", "domain"},
        {"objectClass", "zarvTree"},
        {"dc", "zarvns"},
        {"zarvTreeName", "T9"}}},
      {"o=x,dc=zarvns",
       {{"objectClass", "organization"},
        {"objectClass", "zarvObject"},
        {"o", "x"},
        // GUID bytes with a NUL and bytes above 127: written in base64.
        {"zarvGUID", std::string("\0\x01\xff\x80GHIJKLMNOPQR", 16)}}},
      {"cn=S,o=x,dc=zarvns",
       {{"objectClass", "zarvServer"},
        {"objectClass", "zarvObject"},
        {"cn", "S"},
        {"hostServer", "TRUE"},
        {"hostManages", "cn=Smith\\, Ada,o=x,dc=zarvns"}}},
      {"cn=Smith\\, Ada,o=x,dc=zarvns",
       {{"objectClass", "top"},
        {"objectClass", "inetOrgPerson"},
        {"objectClass", "posixAccount"},
        {"cn", "Smith, Ada"},
        {"cn", " leading blank"},
        {"sn", "Smith"},
        {"description", ""},
        {"uidNumber", "1001"},
        {"zarvGUID", "ABCDEFGHIJKLMNOP"},
        {"structuralObjectClass", "inetOrgPerson"}}},
  };
}

TEST(EntryReader, ValuesReadAsTheirRecordText) {
  Both both = ReadBothWays(ServerTree());
  EXPECT_EQ(both.fromValues, both.fromText);
  EXPECT_NE(both.fromValues.find("cn=Smith\\, Ada,o=x | CN=Smith, Ada | 0 | inetOrgPerson | 65 66"),
            std::string::npos)
      << both.fromValues;
  EXPECT_NE(both.fromValues.find("o=x | O=x | -1 | organization | 0 1 255 128 71"),
            std::string::npos)
      << both.fromValues;
  EXPECT_NE(both.fromValues.find("[cn= leading blank]"), std::string::npos) << both.fromValues;
}

// Refusals name the same record and line: a record's lines count from its number.
TEST(EntryReader, ValuesAreRefusedAsTheirRecordText) {
  std::vector<std::vector<Entry>> cases;
  {
    auto t = ServerTree();
    t[3].values[7].value = "x";  // uidNumber
    cases.push_back(t);
  }
  {
    auto t = ServerTree();
    t[1].values[3].value = "short";  // a GUID of 5 bytes
    cases.push_back(t);
  }
  {
    auto t = ServerTree();
    t[3].values[5].value = std::string("a\0b", 3);  // sn with a NUL byte
    cases.push_back(t);
  }
  {
    auto t = ServerTree();
    t[2].values[4].value = "cn=nobody,o=x,dc=zarvns";
    cases.push_back(t);
  }
  {
    auto t = ServerTree();
    t.push_back(t[3]);  // the same name twice
    cases.push_back(t);
  }
  for (const auto& entries : cases) {
    Both both = ReadBothWays(entries);
    EXPECT_EQ(both.fromValues, both.fromText);
    EXPECT_EQ(both.fromValues.rfind("refused: srv:", 0), 0u) << both.fromValues;
  }
  // The uidNumber is the eighth value of the fourth record.
  Both both = ReadBothWays(cases[0]);
  EXPECT_NE(both.fromValues.find("srv:12: malformed uidNumber 'x'"), std::string::npos)
      << both.fromValues;
}

// A server's records are not located by their numbers: each refusal names its entry as the
// server writes it, once, from the records' values and their text alike.
TEST(EntryReader, ARefusalOfAServersRecordNamesItsEntry) {
  const std::string ada = "cn=Smith\\, Ada,o=x,dc=zarvns";
  struct Case {
    std::function<void(std::vector<Entry>&)> change;
    std::string message;  // what the refusal says after "srv:LINE: "
  } cases[] = {
      {[](auto& t) { t[3].values[7].value = "x"; },
       "malformed uidNumber 'x': expected a decimal number, in entry '" + ada + "'"},
      {[](auto& t) { t[3].values[5].value = std::string("a\0b", 3); },
       "the value of 'sn' holds a NUL byte, in entry '" + ada + "'"},
      {[](auto& t) { t[2].values[4].value = "cn=nobody,o=x,dc=zarvns"; },
       "'cn=nobody,o=x' names no entry of the file, in entry 'cn=S,o=x,dc=zarvns'"},
      {[](auto& t) {
         t[3].values.push_back({"hostVolume", "V"});
       },
       "a volume needs both hostVolume and hostMountPath, in entry '" + ada + "'"},
      {[](auto& t) {
         t[2].values.push_back({"hostRemoteOnly", "TRUE"});
       },
       "the server's own entry cannot be remote-only, in entry 'cn=S,o=x,dc=zarvns'"},
      // A message that names the entry already names it once.
      {[](auto& t) { t.push_back(t[3]); }, "entry 'cn=Smith\\, Ada,o=x' is defined twice"},
      {[](auto& t) { t[3].values.erase(t[3].values.begin(), t[3].values.begin() + 3); },
       "entry 'cn=Smith\\, Ada,o=x' has no objectClass"},
  };
  for (const Case& c : cases) {
    auto t = ServerTree();
    c.change(t);
    Both both = ReadBothWays(t, true);
    EXPECT_EQ(both.fromValues, both.fromText);
    size_t at = both.fromValues.find(": ", std::string("refused: srv:").size());
    EXPECT_EQ(at == std::string::npos ? both.fromValues : both.fromValues.substr(at + 2), c.message)
        << both.fromValues;
  }
}

// The records read as far as they go alone (Prepare, by their numbers, as a server's reader may
// on other threads) and then taken in order: the reader's tree, or refusal, as it is when given
// the records themselves, named or not.
std::string ReadPrepared(const std::vector<Entry>& entries, bool named) {
  try {
    EntryReader records("srv", "dc=zarvns");
    if (named) records.NameEntries();
    unsigned long number = 0;
    for (const Entry& e : entries) {
      ++number;
      if (!records.Settled())
        records.Add(EntryRecord{e.dn, e.values});
      else
        records.Add(records.Prepare(EntryRecord{e.dn, e.values}, number));
    }
    EXPECT_EQ(records.records(), entries.size());
    return Describe(records.Finish());
  } catch (const DirectoryError& err) {
    return std::string("refused: ") + err.what();
  }
}

TEST(EntryReader, PreparedRecordsReadAsTheRecordsThemselves) {
  struct Case {
    const char* what;
    std::function<void(std::vector<Entry>&)> change;
  } cases[] = {
      {"the tree", [](auto&) {}},
      {"a malformed uidNumber", [](auto& t) { t[3].values[7].value = "x"; }},
      {"a name defined twice", [](auto& t) { t.push_back(t[3]); }},
      {"a reference to no entry",
       [](auto& t) { t[2].values[4].value = "cn=nobody,o=x,dc=zarvns"; }},
      {"a second server",
       [](auto& t) {
         t[3].values.push_back({"hostServer", "TRUE"});
       }},
  };
  for (const Case& c : cases)
    for (bool named : {false, true}) {
      auto t = ServerTree();
      c.change(t);
      std::string given = ReadBothWays(t, named).fromValues;
      EXPECT_EQ(ReadPrepared(t, named), given) << c.what << (named ? ", named" : "");
    }
}

// A multi-valued name is an entry's name like any other: its pairs are its naming values, a
// child names it in any order of them. A one-pair name that the host would read as a
// multi-valued one is left out with a note naming it, and the rest is read.
TEST(EntryReader, AMultiValuedNameIsAnEntrysName) {
  auto t = ServerTree();
  t.push_back({"uid=ann+cn=Ann,o=x,dc=zarvns",
               {{"objectClass", "inetOrgPerson"},
                {"cn", "Ann"},
                {"cn", "Other"},
                {"sn", "S"},
                {"uid", "ann"}}});
  t.push_back({"cn=c,CN=ann + uid=ann,o=x,dc=zarvns", {{"objectClass", "device"}, {"cn", "c"}}});
  t.push_back({"cn=a\\+UID\\=b,o=x,dc=zarvns", {{"objectClass", "device"}, {"cn", "a+UID=b"}}});
  testing::internal::CaptureStderr();
  Both both = ReadBothWays(t);
  std::string notes = testing::internal::GetCapturedStderr();
  EXPECT_EQ(both.fromValues, both.fromText);
  EXPECT_NE(both.fromValues.find("uid=ann+cn=Ann,o=x | CN=Ann+UID=ann | 0 | inetOrgPerson | | "
                                 "uid - [objectClass=inetOrgPerson] [cn=Other] [sn=S]\n"),
            std::string::npos)
      << both.fromValues;
  EXPECT_NE(both.fromValues.find("cn=c,CN=ann + uid=ann,o=x | CN=c | 3 | device"),
            std::string::npos)
      << both.fromValues;
  EXPECT_EQ(both.fromValues.find("a+UID"), std::string::npos) << both.fromValues;
  const std::string note =
      "entry 'cn=a\\+UID\\=b,o=x,dc=zarvns': its name's value reads in the host "
      "as a multi-valued name: left out";
  size_t first = notes.find(note);
  EXPECT_NE(first, std::string::npos) << notes;
  EXPECT_NE(notes.find(note, first + 1), std::string::npos) << "said once each way: " << notes;
}

}  // namespace
}  // namespace zhost
