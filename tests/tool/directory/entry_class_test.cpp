// An entry's class as the tree holds it: it reads, compares and joins as the name it was given
// (its names are AttributeNames', whose tests take them from many threads).
#include "directory/entry_class.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "directory/tree.h"

namespace zhost {
namespace {

// A tree's entry keeps its class through copies and moves, and each class reads back exactly,
// the empty one (no class yet) and classes that differ only in case among them.
TEST(EntryClass, AnEntryReadsItsClassAsGiven) {
  const std::string names[] = {"", "inetOrgPerson", "InetOrgPerson", std::string("a\0b", 3),
                               std::string(300, 'x')};
  std::vector<DirectoryEntry> entries;
  for (const std::string& name : names) {
    DirectoryEntry e;
    e.objectClass = name;
    entries.push_back(e);  // a copy
  }
  std::vector<DirectoryEntry> moved = std::move(entries);
  for (size_t k = 0; k < moved.size(); ++k) {
    const std::string& read = moved[k].objectClass;
    EXPECT_EQ(read, names[k]);
    EXPECT_EQ(moved[k].objectClass.empty(), names[k].empty());
    for (size_t j = 0; j < moved.size(); ++j)
      EXPECT_EQ(moved[k].objectClass == moved[j].objectClass, j == k) << k << " " << j;
  }
  EXPECT_FALSE(EntryClass("Server") == "server");
}

TEST(EntryClass, AClassJoinsPrintsAndIsReplacedAsAName) {
  EntryClass c = "Volume";
  EXPECT_EQ("class " + c, "class Volume");
  EXPECT_EQ(std::string("a ") + c + " b", "a Volume b");
  std::ostringstream out;
  out << c;
  EXPECT_EQ(out.str(), "Volume");
  c = std::string("Server");
  EXPECT_EQ(c, "Server");
  c = "";
  EXPECT_TRUE(c.empty());
}

}  // namespace
}  // namespace zhost
