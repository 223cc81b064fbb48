// A directory source read again: the entries keep their host IDs (by entryUUID, else by name),
// new ones get IDs never given, a failed read leaves the host's copy, and the session follows
// the copy's volume table.
#include "program/directory_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include "directory/error.h"
#include "ldif_test_files.h"
#include "program/ldif_source.h"
#include "program/serving.h"
#include "simhost/control.h"

namespace zhost {
namespace {

void Rewrite(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
}

std::string User(const std::string& rdn, const std::string& uuid) {
  return "\ndn: " + rdn + ",o=x\nobjectClass: inetOrgPerson\n" +
         (uuid.empty() ? "" : "entryUUID: " + uuid + "\n");
}

std::string Volume(const std::string& rdn, const std::string& name) {
  return "\ndn: " + rdn + ",o=x\nobjectClass: Volume\nhostVolume: " + name +
         "\nhostMountPath: /srv/" + name + "\n";
}

uint32_t IdOf(const std::string& dn) {
  std::optional<uint32_t> id = simhost::FindEntry(dn);
  EXPECT_TRUE(id.has_value()) << dn;
  return id.value_or(0);
}

constexpr char kUuidA[] = "6a1f1c2e-0000-4000-8000-00000000000a";
constexpr char kUuidB[] = "6a1f1c2e-0000-4000-8000-00000000000b";

TEST(DirectorySource, AReloadKeepsEachEntrysIdByItsUuidElseByItsName) {
  TempFile file(std::string(kBase) + User("cn=a", kUuidA) + User("cn=b", kUuidB) +
                User("cn=plain", "") + User("cn=gone", ""));
  LdifFileSource source(file.path());
  source.Load();
  const uint32_t a = IdOf("cn=a,o=x"), b = IdOf("cn=b,o=x"), plain = IdOf("cn=plain,o=x");
  const uint32_t highest = *std::max_element(source.ids().begin(), source.ids().end());

  // a is renamed (its UUID stays), b's name now carries another UUID's entry, gone is gone,
  // and fresh is new.
  Rewrite(file.path(), std::string(kBase) + User("cn=renamed", kUuidA) +
                           User("cn=b", "6a1f1c2e-0000-4000-8000-0000000000ff") +
                           User("cn=plain", "") + User("cn=fresh", ""));
  source.Reload();
  EXPECT_EQ(IdOf("cn=renamed,o=x"), a);
  EXPECT_EQ(IdOf("cn=plain,o=x"), plain);
  EXPECT_NE(IdOf("cn=b,o=x"), b) << "the name of an entry with a UUID went to another UUID";
  EXPECT_GT(IdOf("cn=b,o=x"), highest);
  EXPECT_GT(IdOf("cn=fresh,o=x"), highest);
  EXPECT_FALSE(simhost::FindEntry("cn=gone,o=x").has_value());
  EXPECT_FALSE(simhost::FindEntry("cn=a,o=x").has_value());
  // The tree and its IDs are those of the read that replaced the copy.
  ASSERT_EQ(source.tree().entries.size(), source.ids().size());
  for (size_t i = 0; i < source.ids().size(); ++i)
    EXPECT_EQ(simhost::FindEntry(source.tree().entries[i].dn), source.ids()[i])
        << source.tree().entries[i].dn;

  // A second reload pairs the UUIDs of the first: the renamed entry is found by its UUID again.
  Rewrite(file.path(), std::string(kBase) + User("cn=again", kUuidA));
  source.Reload();
  EXPECT_EQ(IdOf("cn=again,o=x"), a);
}

TEST(DirectorySource, AReloadThatFailsLeavesTheHostsCopy) {
  TempFile file(std::string(kBase) + User("cn=a", kUuidA));
  LdifFileSource source(file.path());
  source.Load();
  const uint32_t a = IdOf("cn=a,o=x");
  const std::vector<uint32_t> ids = source.ids();
  Rewrite(file.path(), std::string(kBase) + User("cn=a", kUuidA) + User("cn=u,ou=missing", ""));
  EXPECT_THROW(source.Reload(), DirectoryError);
  EXPECT_EQ(IdOf("cn=a,o=x"), a);
  EXPECT_EQ(source.ids(), ids);
  EXPECT_EQ(source.tree().entries.size(), ids.size());
}

TEST(DirectorySource, VolumesNameTheHostsObjects) {
  TempFile file(std::string(kBase) + Volume("cn=S_V1", "V1"));
  LdifFileSource source(file.path());
  source.Load();
  std::vector<VolumeFact> volumes = source.Volumes();
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].name, "V1");
  EXPECT_EQ(volumes[0].mountPath, "/srv/V1");
  EXPECT_EQ(volumes[0].dn, simhost::DistName(IdOf("cn=S_V1,o=x")));
}

// A source standing for a server that was away: back (and read again), or refusing.
class ComingBack : public LdifFileSource {
 public:
  using LdifFileSource::LdifFileSource;
  Standing BeforeCommand(bool) override {
    Standing out;
    if (refuse) {
      out.refusal = "away";
    } else if (back) {
      Reload();
      out.reloaded = true;
    }
    return out;
  }
  bool back = false, refuse = false;
};

TEST(Serving, AfterAReloadTheSessionHasItsVolumesAndItsMarksAtTheNewEnds) {
  TempFile file(std::string(kBase) + Volume("cn=S_V1", "V1"));
  ComingBack source(file.path());
  source.Load();
  Plugin plugin(ZARV_PLUGIN_PATH);
  Session session{plugin};
  BeginServing(session, source);
  ASSERT_EQ(session.directory.volumes.size(), 1u);
  std::string refusal;
  EXPECT_TRUE(ServeNextCommand(session, source, &refusal));
  EXPECT_EQ(refusal, "");

  // The reseed numbers the host's journal and log from 0 again: marks left where the session's
  // commands had taken them would hide the next command's first lines.
  Rewrite(file.path(), std::string(kBase) + Volume("cn=S_V1", "V1") + Volume("cn=S_V2", "V2"));
  source.back = true;
  session.marks.log = session.marks.journal = 1000;
  EXPECT_TRUE(ServeNextCommand(session, source, &refusal));
  ASSERT_EQ(session.directory.volumes.size(), 2u);
  EXPECT_EQ(session.directory.volumes[1].dn, simhost::DistName(IdOf("cn=S_V2,o=x")));
  size_t logEnd = 0, journalEnd = 0;
  simhost::LogsSince(SIZE_MAX, &logEnd);
  simhost::JournalSince(SIZE_MAX, &journalEnd);
  EXPECT_EQ(session.marks.log, logEnd);
  EXPECT_EQ(session.marks.journal, journalEnd);

  source.refuse = true;
  EXPECT_FALSE(ServeNextCommand(session, source, &refusal));
  EXPECT_EQ(refusal, "away");
}

}  // namespace
}  // namespace zhost
