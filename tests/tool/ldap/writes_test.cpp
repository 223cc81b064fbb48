// Changes sent to a real slapd, started by the suite on loopback: order, undo and refusal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "host/host.h"
#include "ldap/server.h"
#include "simhost/control.h"

namespace zhost {
namespace {

namespace fs = std::filesystem;
using simhost::DirectoryChange;
using simhost::EntryImage;
using Kind = DirectoryChange::Kind;

// Runs the command through popen and returns what it prints, without trailing newlines. A command
// that cannot start, one that exits nonzero and one that prints nothing all give an empty string,
// so a caller can only test for emptiness.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, p) != nullptr) out += buffer;
  // In a pipeline the shell reports the status of the last command, so a failure earlier in it
  // shows here only as missing output.
  if (pclose(p) != 0) return "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The tests of one process share a server, while each has its own LdapDirectory. Entries outlive a
// test, so a new test should use names of its own or remove what it adds.
class LdapWrites : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One server per process: ctest runs each test in a process of its own, side by side.
    dir_ = fs::path(ZARV_PLUGIN_PATH).parent_path() / "ldap-tests" /
           ("writes-unit-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    std::string tools = fs::path(ZARV_PLUGIN_PATH).parent_path().string();
    std::string server = std::string(ZARV_SOURCE_DIR) + "/scripts/ldap-server.sh";
    // Set before the early return below, because TearDownTestSuite builds its stop command from it
    // even when no server was started.
    script_ = server;
    // Returning here leaves uri_ empty, which makes SetUp skip each test.
    if (!fs::exists("/usr/sbin/slapd")) return;
    // The last line the script prints is taken as the server's URI; its error output is dropped.
    uri_ = Shell("ZARV_TOOLS_DIR=" + tools + " " + server + " start " + dir_.string() +
                 " 2>/dev/null | tail -1");
  }
  static void TearDownTestSuite() {
    Shell(script_ + " stop " + dir_.string() + " >/dev/null 2>&1");
    std::error_code ignored;
    // The error_code overload reports a failed removal without throwing, so cleanup cannot fail
    // the run.
    fs::remove_all(dir_, ignored);
  }
  void SetUp() override {
    if (uri_.empty()) GTEST_SKIP() << "slapd is not installed";
    LdapOptions o;
    o.uri = uri_;
    // Tests name entries without this base, but the logged refusals carry it: o=example appears
    // there as o=example,dc=zarvns.
    o.base = "dc=zarvns";
    directory_ = std::make_unique<LdapDirectory>(o);
    directory_->Connect();
    // Cleared after connecting, so that Logged finds neither the connection's messages nor an
    // earlier test's.
    simhost::ClearLogs();
  }

  static EntryImage Entry(std::vector<std::string> rdns, const std::string& cls,
                          std::vector<std::pair<std::string, std::string>> values) {
    EntryImage e;
    e.rdns = std::move(rdns);
    e.objectClass = cls;
    for (auto& [name, value] : values) {
      std::u16string units = simhost::U(value);
      // Two bytes for each UTF-16 unit and a zero unit at the end: "one" takes (3 + 1) * 2 = 8
      // bytes, the last two left zero by the fill.
      std::vector<uint8_t> bytes((units.size() + 1) * 2, 0);
      std::memcpy(bytes.data(), units.data(), units.size() * 2);
      e.attributes.push_back({name, {{3, bytes}}});
    }
    return e;
  }
  // An addition passes an empty before image and a removal an empty after image.
  static DirectoryChange Change(Kind kind, EntryImage before, EntryImage after) {
    DirectoryChange c;
    c.kind = kind;
    c.before = std::move(before);
    c.after = std::move(after);
    return c;
  }
  // The attributes of one entry as the server holds them, read back as the host reads them.
  std::vector<std::string> Values(const std::string& dn, const std::string& attr) {
    std::vector<std::string> out;
    for (const DirectoryEntry& e : directory_->ReadTree(false).entries)
      if (e.dn == dn)
        for (const AttributeValue& a : e.attributes)
          if (a.name == attr) out.push_back(a.value);
    // Empty both when the entry is missing and when it lacks the attribute; use Exists to tell the
    // two apart.
    return out;
  }
  bool Exists(const std::string& dn) {
    for (const DirectoryEntry& e : directory_->ReadTree(false).entries)
      if (e.dn == dn) return true;
    return false;
  }
  bool Logged(const std::string& part) {
    for (const std::string& t : simhost::LogTexts())
      if (t.find(part) != std::string::npos) return true;
    return false;
  }

  static inline fs::path dir_;
  static inline std::string uri_, script_;
  std::unique_ptr<LdapDirectory> directory_;
};

const std::vector<std::string> kVol1 = {"CN=SRV1_VOL1", "O=example"};

TEST_F(LdapWrites, TransactionSentInOrderAndUndoneWhenALaterChangeIsRefused) {
  EntryImage before = Entry(kVol1, "Volume", {{"Description", "one"}});
  EntryImage after = Entry(kVol1, "Volume", {{"Description", "two"}});
  EntryImage child = Entry({"CN=x", "CN=SRV1_VOL1", "O=example"}, "Widget", {});
  EntryImage orphan = Entry({"CN=y", "CN=nowhere", "O=example"}, "Volume", {});
  // Sets a known starting value, so that the "one" read after the refused transaction below can
  // only come from the undo.
  ASSERT_EQ(directory_->Send({Change(Kind::kModify, {}, before)}), 0);
  EXPECT_EQ(Values("cn=SRV1_VOL1,o=example", "Description"), std::vector<std::string>{"one"});

  // The modification and the new child go, the third is refused: both are taken back.
  EXPECT_EQ(directory_->Send({Change(Kind::kModify, before, after), Change(Kind::kAdd, {}, child),
                              Change(Kind::kAdd, {}, orphan)}),
            ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(Values("cn=SRV1_VOL1,o=example", "Description"), std::vector<std::string>{"one"});
  EXPECT_FALSE(Exists("cn=x,cn=SRV1_VOL1,o=example"));
  EXPECT_TRUE(Logged("refused the change of 'cn=y,cn=nowhere,o=example,dc=zarvns'"));
  EXPECT_FALSE(Logged("cannot undo"));

  // In order: an entry made, then changed, then removed.
  EntryImage made = Entry({"CN=z", "O=example"}, "Widget", {{"Description", "a"}});
  EntryImage changed = Entry({"CN=z", "O=example"}, "Widget", {{"Description", "b"}});
  // The second change's before image is what the first one writes, so the pair works only if sent
  // in this order.
  ASSERT_EQ(directory_->Send({Change(Kind::kAdd, {}, made), Change(Kind::kModify, made, changed)}),
            0);
  EXPECT_EQ(Values("cn=z,o=example", "Description"), std::vector<std::string>{"b"});
  ASSERT_EQ(directory_->Send({Change(Kind::kRemove, changed, {})}), 0);
  EXPECT_FALSE(Exists("cn=z,o=example"));
}

TEST_F(LdapWrites, ARefusalThatCannotBeUndoneIsSaid) {
  // The first change removes an entry whose image lacks what the server requires
  // back (no naming value may be added twice): undoing it fails and is logged.
  EntryImage made = Entry({"CN=w", "O=example"}, "Widget", {});
  ASSERT_EQ(directory_->Send({Change(Kind::kAdd, {}, made)}), 0);
  // The name is enough for the removal to go through, but the undo must add the entry again from
  // this image, and the server refuses the attribute name.
  EntryImage bad = Entry({"CN=w", "O=example"}, "Widget", {{"no such attribute", "v"}});
  EntryImage orphan = Entry({"CN=y", "CN=nowhere", "O=example"}, "Volume", {});
  // The result is the error of the refused addition, not that of the failed undo.
  EXPECT_EQ(directory_->Send({Change(Kind::kRemove, bad, {}), Change(Kind::kAdd, {}, orphan)}),
            ERR_ENTRY_NOT_FOUND);
  EXPECT_TRUE(Logged("cannot undo the change of 'cn=w,o=example,dc=zarvns'"));
  // The entry stays gone: after a failed undo the directory is not back in its earlier state.
  EXPECT_FALSE(Exists("cn=w,o=example"));
}

}  // namespace
}  // namespace zhost
