// One piece of LDIF text read into records: the file's lines named, the version line only first.
#include "ldif/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "directory/error.h"

namespace zhost {
namespace {

// The records of a piece, each as "DN@line" and its values as "name=value@line".
std::string Records(const std::string& piece, unsigned long firstLine, bool fileStart) {
  std::string out;
  try {
    ReadPiece("f.ldif", piece, firstLine, fileStart, [&](ReadyRecord r) {
      out += r.record.dn + "@" + std::to_string(r.where.dn);
      for (size_t k = 0; k < r.record.values.size(); ++k)
        out += " " + r.record.values[k].name + "=" + r.record.values[k].value + "@" +
               std::to_string(r.where.values[k].line);
      out += "\n";
    });
  } catch (const DirectoryError& e) {
    out += e.what();
  }
  return out;
}

TEST(Records, APieceNamesTheFilesLinesFromItsFirst) {
  std::string piece =
      "# a comment\n"
      "dn: cn=a,o=x\n"
      "Description: folded\n"
      "  on\n"
      "objectClass: device\n"
      "\n"
      "\n"
      "dn: cn=b,o=x\n"
      "Description:: Yg==\n";
  EXPECT_EQ(Records(piece, 100, false),
            "cn=a,o=x@101 Description=folded on@102 objectClass=device@104\n"
            "cn=b,o=x@107 Description=b@108\n");
  // The version line opens the file only.
  EXPECT_EQ(Records("version: 1\n\n" + piece, 1, true),
            "cn=a,o=x@4 Description=folded on@5 objectClass=device@7\n"
            "cn=b,o=x@10 Description=b@11\n");
  EXPECT_EQ(Records("version: 1\ndn: cn=a,o=x\n", 50, false),
            "f.ldif:50: a record must begin with 'dn:'");
  // The records before a refusal are given, and the refusal names the file's line.
  EXPECT_EQ(Records("dn: cn=a,o=x\n\ndn: cn=b,o=x\nbroken\n", 20, false),
            "cn=a,o=x@20\nf.ldif:23: malformed line: expected 'attribute: value'");
}

}  // namespace
}  // namespace zhost
