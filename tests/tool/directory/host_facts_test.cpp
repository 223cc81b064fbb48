// The host facts' grammar: which names are facts, and what each value makes of the entry.
#include "directory/host_facts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/error.h"

namespace zhost {
namespace {

// Runs each name through FactOf and compares the kind it returns. The rows pin two rules: a known
// fact is recognised in any mix of cases, as HOSTSERVER and hostmanages show, and a name that
// merely begins with "host", such as hostname, stays an ordinary attribute.
TEST(HostFacts, NamesOfTheFactsFormAreFactsOrMistakes) {
  struct Case {
    std::string name;
    // kUnknownHost is kept apart from kValue so that a mistyped fact can be refused by ReadFact
    // instead of being stored as an attribute; the hostFrobnicate row of the next test shows that
    // refusal.
    Fact fact;
  } cases[] = {
      {"hostServer", Fact::kServer},
      {"HOSTSERVER", Fact::kServer},
      {"hostmanages", Fact::kManages},
      {"objectclass", Fact::kObjectClass},
      {"changeType", Fact::kChangeType},
      {"DN", Fact::kDn},
      {"guid", Fact::kGuid},
      {"hostFrobnicate", Fact::kUnknownHost},
      // Not of the facts' form: attributes of the entry.
      {"hostname", Fact::kValue},
      {"host", Fact::kValue},
      {"Host Resource Name", Fact::kValue},
      {"description", Fact::kValue},
  };
  for (const Case& c : cases) EXPECT_EQ(FactOf(c.name), c.fact) << c.name;
}

// Each value on a fresh entry (after `before`, when given): what the entry holds, or the refusal.
TEST(HostFacts, EachValueReadsIntoTheEntryOrIsRefusedAtItsLine) {
  // Rows that leave out the last member get an empty `before`, so their value is read into an
  // entry that holds only its dn.
  struct Case {
    std::string type, value;
    // With base64 set, the value is given as the decoded bytes: a GUID is then 16 raw bytes, and
    // "short" is refused for having 5. Without it the GUID must be in its dashed text form.
    bool base64, url;
    // Empty when the value is accepted but leaves nothing to describe, as hostServer "false" does.
    std::string outcome;  // the entry's description below, or "refused: " and the message
    std::vector<std::pair<std::string, std::string>> before;
  } cases[] = {
      {"Description", "first user", false, false, "attr Description=first user"},
      {"objectClass", "device", false, false, "class device"},
      {"objectClass", "", false, false, "refused: src:7: an empty objectClass"},
      {"objectClass",
       "device",
       false,
       false,
       "refused: src:7: entry 'cn=u,o=x' has a second objectClass; the host keeps one",
       {{"objectClass", "Server"}}},
      {"GUID", "00010203-0405-0607-0809-0a0b0c0d0e0f", false, false, "guid 0..15"},
      {"GUID", std::string("\0\1\2\3\4\5\6\7\10\11\12\13\14\15\16\17", 16), true, false,
       "guid 0..15"},
      {"GUID", "short", true, false, "refused: src:7: a base64 GUID must hold 16 bytes, not 5"},
      {"GUID", "000102030405060708090a0b0c0d0e0f", false, false,
       "refused: src:7: malformed GUID '000102030405060708090a0b0c0d0e0f': expected "
       "8-4-4-4-12 hexadecimal digits, such as 00112233-4455-6677-8899-aabbccddeeff"},
      {"uidNumber", "1001", false, false, "uid 1001"},
      {"uidNumber", "0x10", false, false,
       "refused: src:7: malformed uidNumber '0x10': expected a decimal number"},
      {"uidNumber",
       "2",
       false,
       false,
       "refused: src:7: entry 'cn=u,o=x' has a second uidNumber",
       {{"uidNumber", "1"}}},
      {"hostServer", "TRUE", false, false, "server"},
      {"hostServer", "false", false, false, ""},
      {"hostRemoteOnly", "yes", false, false,
       "refused: src:7: hostRemoteOnly takes TRUE or FALSE, not 'yes'"},
      {"hostManages", "cn=S,o=x", false, false, "reference manages cn=S,o=x at 7"},
      {"hostSecurityEquals", "cn=g,o=x", false, false, "reference equivalent cn=g,o=x at 7"},
      {"hostAnswersUid", "77", false, false, "answers 77"},
      {"hostConnection", "console supervisor zarv auth=3", false, false, "connection 1113"},
      {"hostConnection", "", false, false, "connection 0000"},
      {"hostConnection", "auth=x", false, false,
       "refused: src:7: malformed authentication level 'x': expected a decimal number"},
      {"hostVolume", "SYS", false, false, "volume SYS"},
      {"hostVolume", "", false, false, "refused: src:7: one non-empty hostVolume per entry"},
      {"hostMountPath",
       "/b",
       false,
       false,
       "refused: src:7: one non-empty hostMountPath per entry",
       {{"hostMountPath", "/a"}}},
      {"jpegPhoto", "", false, true, "refused: src:7: values by URL (':<') are not supported"},
      {"changetype", "add", false, false,
       "refused: src:7: change records are not supported; give entries"},
      {"dn", "cn=v,o=x", false, false,
       "refused: src:7: a second 'dn:' in one record (separate records by a blank line)"},
      {"hostFrobnicate", "1", false, false, "refused: src:7: unknown host fact 'hostFrobnicate'"},
  };
  // Joins whatever is set, in a fixed order with single spaces, so a value that also sets some
  // other described field changes the text and fails the comparison.
  auto describe = [](const DirectoryEntry& e, const std::vector<Reference>& refs) {
    std::string out;
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : " ") + s; };
    for (const AttributeValue& a : e.attributes) add("attr " + a.name + "=" + a.value);
    if (!e.objectClass.empty()) add("class " + e.objectClass);
    if (e.guid) {
      // Stays true only if byte k equals k for all 16, which lets the text and the base64 row
      // share one outcome.
      bool counting = true;
      for (size_t k = 0; k < 16; ++k) counting = counting && (*e.guid)[k] == k;
      add(counting ? "guid 0..15" : "guid other");
    }
    if (e.uid) add("uid " + std::to_string(*e.uid));
    if (e.server) add("server");
    if (e.remoteOnly) add("remote-only");
    for (const Reference& r : refs)
      add("reference " + std::string(r.manages ? "manages " : "equivalent ") + r.dn + " at " +
          std::to_string(r.line));
    for (uint32_t u : e.facts().answersUids) add("answers " + std::to_string(u));
    // Four numbers run together: console, supervisor and zarv as 0 or 1, then the level. "console
    // supervisor zarv auth=3" gives 1113, an empty value 0000.
    for (const HostConnection& c : e.facts().connections)
      add("connection " + std::to_string(c.console) + std::to_string(c.supervisor) +
          std::to_string(c.zarv) + std::to_string(c.authLevel));
    if (e.facts().volumeName) add("volume " + *e.facts().volumeName);
    if (e.facts().mountPath) add("mount " + *e.facts().mountPath);
    return out;
  };
  for (const Case& c : cases) {
    DirectoryEntry e;
    e.dn = "cn=u,o=x";
    std::vector<Reference> refs;
    std::string outcome;
    // The earlier values are read inside the try too. If one of them were refused, its message
    // would name src:6 and not match the expected src:7.
    try {
      for (const auto& [type, value] : c.before) {
        AttributeValue v{type, value};
        ReadFact("src", e, 3, v, ValueLine{6, false, false}, FactOf(type), &refs);
      }
      AttributeValue v{c.type, c.value};
      ReadFact("src", e, 3, v, ValueLine{7, c.base64, c.url}, FactOf(c.type), &refs);
      // A row with earlier values leaves the outcome empty on acceptance, which sends it to
      // ADD_FAILURE below.
      if (c.before.empty()) outcome = describe(e, refs);
    } catch (const DirectoryError& err) {
      outcome = std::string("refused: ") + err.what();
    }
    // rfind from position 0 tests for the prefix alone.
    if (c.before.empty() || outcome.rfind("refused: ", 0) == 0)
      EXPECT_EQ(outcome, c.outcome) << c.type << ": " << c.value;
    else
      ADD_FAILURE() << c.type << " after " << c.before[0].first << " was accepted";
    // Each reference must carry the entry index 3 handed to ReadFact; with no references this
    // checks nothing.
    for (const Reference& r : refs) EXPECT_EQ(r.entry, 3) << c.type;
  }
}

}  // namespace
}  // namespace zhost
