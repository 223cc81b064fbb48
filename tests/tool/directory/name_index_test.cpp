// The entries' names in one block: numbered in the order added, each found by its whole text.
#include "directory/name_index.h"

#include <gtest/gtest.h>

#include <string>

namespace zhost {
namespace {

TEST(NameIndex, NumbersNamesInOrderAndFindsOnlyWholeNames) {
  NameIndex names;
  names.Reserve(4, 16);  // less than the names need: the block and the index grow
  for (int k = 0; k < 20000; ++k) {
    std::string name = "CN=U" + std::to_string(k) + ",OU=PEOPLE,O=GEN";
    ASSERT_EQ(names.Find(name), -1) << name;
    ASSERT_EQ(names.Add(name, NameIndex::Hash(name)), k);
  }
  names.Add("O=GEN", NameIndex::Hash("O=GEN"));
  EXPECT_EQ(names.size(), 20001u);
  EXPECT_EQ(names.Find("CN=U0,OU=PEOPLE,O=GEN"), 0);
  EXPECT_EQ(names.Find("CN=U19999,OU=PEOPLE,O=GEN"), 19999);
  EXPECT_EQ(names.Find("O=GEN"), 20000);
  // Neither a part of a name nor two names run together is one.
  for (const char* other :
       {"O=GE", "", "CN=U1", "CN=U1,OU=PEOPLE,O=GENO=GEN", "cn=u1,ou=people,o=gen"})
    EXPECT_EQ(names.Find(other), -1) << other;
}

}  // namespace
}  // namespace zhost
