// Seeding on the seed's own thread while the file is read gives the host what a seed after it
// gives.
#include "directory/seed_thread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/load_threads.h"
#include "directory/error.h"
#include "ldif/reader.h"
#include "ldif_test_files.h"
#include "simhost/control.h"
#include "simhost/control_walk.h"

namespace zhost {
namespace {

// Everything the host holds of its directory, as text: every entry with its name, parent, class,
// values (with their syntax) and vector, and the grants and UID answers.
std::string HostHolds() {
  std::string out = simhost::TreeName() + "\n";
  for (uint32_t id : simhost::AllEntries()) {
    out += std::to_string(id) + " " + simhost::DistName(id) + " " +
           std::to_string(simhost::ParentOf(id)) + " " + simhost::ObjectClassOf(id);
    for (const simhost::AttributeValues& a : simhost::AttributesOf(id))
      for (const auto& v : a.values)
        out += " " + a.name + "/" + std::to_string(v.syntax) + "=" +
               std::string(v.bytes.begin(), v.bytes.end());
    if (auto sev = simhost::SecurityEquivalenceOf(id))
      for (uint32_t other : *sev) out += " sev " + std::to_string(other);
    out += "\n";
  }
  for (auto [trustee, target] : simhost::Grants())
    out += "grant " + std::to_string(trustee) + " " + std::to_string(target) + "\n";
  for (auto [uid, entry] : simhost::UidAnswers())
    out += "uid " + std::to_string(uid) + " " + std::to_string(entry) + "\n";
  return out;
}

// A tree of `users` users, a group naming some by DN, and a user who manages the server.
std::string Tree(int users, const std::string& lastUser = "") {
  std::string t = std::string(kBase) + "\ndn: cn=g,o=x\nobjectClass: groupOfNames\n";
  for (int k = 1; k <= users; k += 7) t += "member: cn=u" + std::to_string(k) + ",o=x\n";
  for (int k = 1; k <= users; ++k) {
    t += "\ndn: cn=u" + std::to_string(k) + ",o=x\nobjectClass: inetOrgPerson\n";
    t += "uidNumber: " + std::to_string(1000 + k) + "\nDescription: user " + std::to_string(k) +
         "\n";
    if (k == 5) t += "hostManages: cn=S,o=x\nhostAnswersUid: 77\n";
    if (k == users) t += lastUser;
  }
  return t;
}

TEST(SeedThread, SeedsWhileReadingAsASeedAfterTheRead) {
  TempFile f(Tree(3000));
  for (int threads : {1, 3, 8}) {
    SetLoadThreads(threads);
    Seed(ReadLdif(f.path()));
    std::string after = HostHolds();
    TreeSeed seed;
    DirectoryTree tree = ReadLdif(f.path(), "", "", &seed);
    seed.Finish(tree);
    EXPECT_EQ(HostHolds(), after) << threads << " threads";
    // The tree keeps what the host's groups are found by, and no more.
    for (const DirectoryEntry& e : tree.entries)
      for (ValueView v : e.attributes) EXPECT_NE(v.name, "Description") << e.dn;
  }
  SetLoadThreads(0);
  EXPECT_NE(HostHolds().find("sev"), std::string::npos) << "the group's members have vectors";
}

TEST(SeedThread, ARefusedFileStopsTheSeedWithTheEntriesBeforeIt) {
  TempFile f(Tree(3000, "uidNumber: x\n"));
  SetLoadThreads(8);
  TreeSeed seed;
  EXPECT_THROW(ReadLdif(f.path(), "", "", &seed), DirectoryError);
  SetLoadThreads(0);
  // The users before the refused one are in the host, seeded before the reading stopped.
  EXPECT_TRUE(simhost::FindEntry("cn=u2999,o=x"));
  EXPECT_FALSE(simhost::FindEntry("cn=u3000,o=x"));
}

}  // namespace
}  // namespace zhost
