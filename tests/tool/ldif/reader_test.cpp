// Reading directories from LDIF: line numbers of refusals, the example tree.
#include "ldif/reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/args.h"
#include "base/load_threads.h"
#include "directory/error.h"
#include "ldif/bounds.h"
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

// A directory of `users` users in the host's form, written as a file may write it: folded values,
// base64, paragraphs of comments, "\r\n" line ends when asked; `fault(k)` adds lines to user k.
std::string GeneratedTree(int users, bool crlf, const std::function<std::string(int)>& fault) {
  std::string t =
      "version: 1\n\ndn:\ntreeName: GEN\n\n"
      "dn: o=gen\nobjectClass: organization\nGUID: 10000000-0000-4000-8000-000000000001\n\n"
      "dn: cn=SRV1,o=gen\nobjectClass: Server\nGUID: 10000000-0000-4000-8000-000000000002\n"
      "hostServer: TRUE\n\n"
      "dn: ou=people,o=gen\nobjectClass: organizationalUnit\n\n";
  for (int k = 1; k <= users; ++k) {
    std::string n = std::to_string(k);
    if (k % 37 == 0) t += "# a paragraph of comments only\n#  folded on\n\n";
    t += "dn: cn=u" + n + ",ou=people,o=gen\nobjectClass: inetOrgPerson\n";
    t += "GUID: 20000000-0000-4000-8000-" + std::string(12 - n.size(), '0') + n + "\n";
    if (k % 10 != 0) t += "uidNumber: " + std::to_string(10000 + k) + "\n";
    if (k % 7 == 0) t += "Description: a description long enough to fold, of user\n  " + n + "\n";
    if (k % 11 == 0) t += "# a comment in the record\ntelephoneNumber: +1 555 " + n + "\n";
    if (k % 13 == 0) t += "Description:: dXNlciB3aXRoIGJhc2U2NA==\n";
    t += fault(k) + "\n";
  }
  if (!crlf) return t;
  std::string out;
  for (char c : t) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

// The tree as text, every entry with all it holds, for comparing two readings.
std::string Described(const DirectoryTree& t) {
  std::string out = t.treeName.value_or("-") + " server " + std::to_string(t.server) + "\n";
  for (const DirectoryEntry& e : t.entries) {
    out += std::to_string(e.line) + " " + e.dn + " " + e.rdn + " " + std::to_string(e.parent) +
           " " + e.objectClass + " " + (e.guid ? GuidText(*e.guid) : "-") + " " +
           (e.uid ? std::to_string(*e.uid) : "-") + (e.server ? " server" : "");
    for (int m : e.facts().manages) out += " manages " + std::to_string(m);
    for (int q : e.facts().equivalentTo) out += " equals " + std::to_string(q);
    for (ValueView v : e.attributes) out += " " + std::string(v.name) + "=" + std::string(v.value);
    out += "\n";
  }
  return out;
}

// What a reading on `threads` threads gives: the tree described, or the refusal.
std::string Outcome(const std::function<DirectoryTree()>& read, int threads) {
  SetLoadThreads(threads);
  std::string got;
  try {
    got = Described(read());
  } catch (const DirectoryError& e) {
    got = e.what();
  }
  SetLoadThreads(0);
  return got;
}

std::string Reading(const std::string& text, int threads) {
  return Outcome([&] { return ReadLdifText("tree.ldif", text); }, threads);
}

// The file read in pieces on several threads gives what one reading of the whole gives: the
// same entries, values, lines and order, and the same first refusal (in the file's order, with
// the file's line), wherever the faults stand among the pieces.
TEST(ReadLdif, PiecesOnThreadsReadAsTheWholeFile) {
  auto none = [](int) { return std::string(); };
  struct Case {
    const char* what;
    bool crlf;
    std::function<std::string(int)> fault;
    const char* refusal;  // in the reading of the whole, "" for none
  } cases[] = {
      {"a clean tree", false, none, ""},
      {"a clean tree, CRLF", true, none, ""},
      {"a malformed line late in the file", false,
       [](int k) { return k == 280 ? std::string("broken\n") : ""; }, "malformed line"},
      {"the reader's refusal before a later malformed line", false,
       [](int k) { return k == 40    ? std::string("uidNumber: x\n")
                          : k == 290 ? "broken\n"
                                     : ""; },
       "malformed uidNumber"},
      {"a malformed base64 value before a later refusal of the reader", true,
       [](int k) {
         return k == 120 ? std::string("GUID:: !!!\n") : k == 250 ? "uidNumber: x\n" : "";
       },
       "malformed base64"},
  };
  for (const Case& c : cases) {
    std::string text = GeneratedTree(300, c.crlf, c.fault);
    // Pieces are 4 KiB at least: several of them, on every thread.
    ASSERT_GT(text.size(), 30000u);
    std::string whole = Reading(text, 1);
    if (*c.refusal == '\0') {
      EXPECT_EQ(whole.rfind("GEN server", 0), 0u) << c.what << ": " << whole.substr(0, 200);
    } else {
      EXPECT_NE(whole.find(c.refusal), std::string::npos) << c.what << ": " << whole;
    }
    for (int threads : {2, 3, 8})
      EXPECT_EQ(Reading(text, threads), whole) << c.what << " on " << threads << " threads";
  }
  // The same user twice, the second copy in the file's last piece.
  std::string twice =
      GeneratedTree(300, false, none) + "dn: cn=u2,ou=people,o=gen\nobjectClass: inetOrgPerson\n\n";
  std::string whole = Reading(twice, 1);
  EXPECT_NE(whole.find("defined twice"), std::string::npos) << whole;
  EXPECT_EQ(Reading(twice, 8), whole);
}

// What a reading says on standard error beside its outcome (Reading's).
std::string ReadingWithNotes(const std::string& text, int threads) {
  testing::internal::CaptureStderr();
  std::string got = Reading(text, threads);
  return testing::internal::GetCapturedStderr() + "--\n" + got;
}

// The steps of the reader that depend on the records before (a name defined once, its parent
// above it, one server entry, a GUID held once, a UUID given twice) and the notes of entries
// left out come out on several threads as in one reading: the same notes in the same order, the
// same tree or first refusal, wherever the records stand among the pieces.
TEST(ReadLdif, OrderedStepsOnThreadsReadAsTheWholeFile) {
  auto record = [](const std::string& dn, const std::string& lines) {
    return "\ndn: " + dn + "\nobjectClass: inetOrgPerson\n" + lines;
  };
  auto at = [](int where, std::string lines) {
    return [where, lines](int k) { return k == where ? lines : std::string(); };
  };
  auto both = [](std::function<std::string(int)> a, std::function<std::string(int)> b) {
    return [a, b](int k) { return a(k) + b(k); };
  };
  const std::string uuid = "entryUUID: 60000000-0000-4000-8000-000000000001\n";
  struct Case {
    const char* what;
    std::function<std::string(int)> fault;
    const char* outcome;  // in the reading of the whole
  } cases[] = {
      {"a name defined twice, before a later malformed line",
       both(at(200, record("cn=u3,ou=people,o=gen", "")), at(260, "broken\n")), "defined twice"},
      {"a malformed line before a later name defined twice",
       both(at(30, "broken\n"), at(200, record("cn=u3,ou=people,o=gen", ""))), "malformed line"},
      {"a parent not defined above", at(150, record("cn=x,ou=nowhere,o=gen", "")),
       "is not defined above it"},
      {"a second server entry", at(240, "hostServer: TRUE\n"), "a second server entry"},
      {"a GUID held twice, a later entry's refusal first",
       both(at(60, record("cn=x,ou=people,o=gen", "GUID: 20000000-0000-4000-8000-000000000001\n")),
            at(270, "uidNumber: x\n")),
       "malformed uidNumber"},
      {"a GUID held twice",
       at(260, record("cn=x,ou=people,o=gen", "GUID: 20000000-0000-4000-8000-000000000001\n")),
       "has the GUID of 'cn=u1,ou=people,o=gen'"},
      {"a UUID given twice: the second entry has no GUID of it",
       both(at(20, record("cn=x1,ou=people,o=gen", uuid)),
            at(230, record("cn=x2,ou=people,o=gen", uuid))),
       "cn=x2,ou=people,o=gen CN=x2 2 inetOrgPerson - -"},
      {"referrals and binary values left out with a note, then a refusal",
       both(both(at(40, "objectClass: referral\nref: ldap://elsewhere/\n"),
                 at(140, "jpegPhoto:: AAEC\njpegPhoto:: AAED\n")),
            at(290, "uidNumber: x\n")),
       "malformed uidNumber"},
  };
  for (const Case& c : cases) {
    std::string text = GeneratedTree(300, false, c.fault);
    std::string whole = ReadingWithNotes(text, 1);
    EXPECT_NE(whole.find(c.outcome), std::string::npos) << c.what << ": " << whole.substr(0, 300);
    for (int threads : {2, 3, 8})
      EXPECT_EQ(ReadingWithNotes(text, threads), whole)
          << c.what << " on " << threads << " threads";
  }
  // The notes stand in the file's order, before the refusal.
  std::string noted = ReadingWithNotes(GeneratedTree(300, false, cases[7].fault), 8);
  size_t referral = noted.find("is a referral to ldap://elsewhere/"),
         binary = noted.find("jpegPhoto");
  ASSERT_NE(referral, std::string::npos) << noted;
  EXPECT_LT(referral, binary) << noted;
  EXPECT_EQ(noted.find("jpegPhoto", binary + 1), std::string::npos) << "noted once: " << noted;
}

// What reading the file gives on `threads` threads.
std::string FileReading(const TempFile& f, int threads) {
  return Outcome([&] { return ReadLdif(f.path()); }, threads);
}

// A file is read a block at a time while it is parsed, never whole: it gives what its text read
// whole gives, on any number of threads; and a refusal of the file's limits (a line too long, a
// byte-order mark) stands before any of its records' wherever it is, as when the file was
// checked whole before its records were read.
TEST(ReadLdif, AFileReadWhileParsedReadsAsItsText) {
  auto none = [](int) { return std::string(); };
  // Over a megabyte: the file comes in several blocks.
  std::string text = GeneratedTree(9000, false, none);
  ASSERT_GT(text.size(), size_t{1} << 20);
  TempFile f(text);
  std::string whole = Reading(text, 1);
  ASSERT_EQ(whole.rfind("GEN server", 0), 0u) << whole.substr(0, 200);
  for (int threads : {1, 3, 8}) EXPECT_EQ(FileReading(f, threads), whole) << threads << " threads";

  const std::string longLine = "Description: " + std::string(kMaxLdifLineBytes, 'x') + "\n";
  struct Case {
    const char* what;
    std::string text;
    std::string refusal;  // after the file's name
  } cases[] = {
      {"a malformed line, then a line too long",
       GeneratedTree(300, false,
                     [&](int k) {
                       return k == 10 ? std::string("broken\n") : k == 290 ? longLine : "";
                     }),
       ":"},
      {"a byte-order mark", "\xEF\xBB\xBF" + GeneratedTree(300, false, none),
       ":1: the file begins with a UTF-8 byte-order mark; LDIF has none"},
  };
  for (const Case& c : cases) {
    TempFile bad(c.text);
    std::string refusal;
    try {
      ReadLdifFile(bad.path());
    } catch (const DirectoryError& e) {
      refusal = e.what();
    }
    ASSERT_NE(refusal, "") << c.what;
    EXPECT_EQ(refusal.rfind(bad.path() + c.refusal, 0), 0u) << c.what << ": " << refusal;
    for (int threads : {1, 3, 8})
      EXPECT_EQ(FileReading(bad, threads), refusal) << c.what << " on " << threads << " threads";
  }
}

}  // namespace
}  // namespace zhost
