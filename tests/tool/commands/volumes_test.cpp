// The volume commands in the host's local code page, UTF-8: names and paths reach the plug-in
// and come back as written, and an empty volume name is refused.
#include <gtest/gtest.h>

#include "commands/commands.h"
#include "commands/runner.h"
#include "directory/seed.h"
#include "ldif/reader.h"
#include "ldif_test_files.h"
#include "plugin/plugin.h"
#include "simhost/control.h"

namespace zhost {
namespace {

std::string Field(const Reply& r, const std::string& key) {
  for (const auto& [name, value] : r.fields.fields)
    if (name == key) return value.text;
  return "(no " + key + ")";
}

Reply RunVolumeCommand(Session& session, Words words) {
  return Run(session, Prepare(words));
}

TEST(VolumeCommands, NamesAndPathsAreInUtf8AsWritten) {
  Seed(ReadLdifText("volumes", kBase));
  Plugin plugin(ZARV_PLUGIN_PATH);
  Session session{plugin};
  struct Case {
    const char* command;
    const char* argument;
    const char* field;
    const char* expected;
  } cases[] = {
      {"volume-name", "D\xc3\xbcsseldorf", "name", "D\xc3\xbcSSELDORF"},
      {"volume-name", "\xe6\x9d\xb1\xe4\xba\xac", "name", "\xe6\x9d\xb1\xe4\xba\xac"},
      {"mount-point", "/srv/d\xc3\xbcsseldorf", "value", "Unknown/srv/d\xc3\xbcsseldorf"},
  };
  for (const Case& c : cases) {
    Reply r = RunVolumeCommand(session, {c.command, c.argument});
    EXPECT_EQ(r.status, std::optional<int>(0)) << c.argument;
    EXPECT_EQ(Field(r, c.field), c.expected) << c.argument;
  }
  // Bytes that are not UTF-8 have no Unicode form.
  EXPECT_NE(RunVolumeCommand(session, {"volume-name", "D\xfcsseldorf"}).status,
            std::optional<int>(0));
}

TEST(VolumeCommands, AnEmptyVolumeNameIsRefused) {
  Seed(ReadLdifText("volumes", kBase));
  Plugin plugin(ZARV_PLUGIN_PATH);
  Session session{plugin};
  try {
    RunVolumeCommand(session, {"volume-create", "", "/srv/empty"});
    ADD_FAILURE() << "an empty volume name was taken";
  } catch (const UsageError& e) {
    EXPECT_NE(std::string(e.what()).find("empty volume name"), std::string::npos) << e.what();
  }
  EXPECT_EQ(RunVolumeCommand(session, {"volume-create", "V\xc3\x9c", "/srv/v"}).status,
            std::optional<int>(0));
}

}  // namespace
}  // namespace zhost
