// Volume settings against the simulated directory and storage service: read, delete, update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "simhost/control_volumes.h"
#include "support/fixture.h"
#include "zarvns.h"

namespace {

using Texts = std::vector<std::string>;
using simhost::Level;
using zarvtest::Error;
using zarvtest::Info;
using zarvtest::LogLines;

constexpr char kAttr[] = "ZarvVolumeConfValues";
// Update calls delete and delete calls read, and each logs under its own name, so the prefix tells
// which level wrote a line.
const std::string kR = "readZarvVolumeConfValues: ";
const std::string kD = "deleteZarvVolumeConfValues: ";
const std::string kU = "updateZarvVolumeConfValues: ";

// The string constructor can repeat one char only; the settings tests also need characters of two
// and four UTF-8 bytes.
std::string Repeat(const std::string& unit, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// Stores settings as "key=value" texts in one attribute of a volume object and calls the three
// functions on them. The helpers are public because the failure table reaches them through plain
// function pointers.
class VolumeSettings : public zarvtest::HostTest {
 public:
  void SetUp() override {
    HostTest::SetUp();
    volume_ = simhost::AddEntry(
        {.parent = simhost::OrganisationEntry(), .rdn = "CN=SRV1_VOL1", .objectClass = "Volume"});
    // The settings functions get a volume's DN from the storage service by name, so the volume
    // must be known there as well as in the directory.
    simhost::AddServerVolume("VOL1", ".CN=SRV1_VOL1.O=org.T1.");
  }
  // Replaces the whole attribute and keeps the given order, which the tests on duplicate keys
  // depend on.
  void Store(const std::vector<std::string>& settings) {
    simhost::ClearAttribute(volume_, kAttr);
    for (const auto& s : settings) simhost::AddStringValue(volume_, kAttr, 3, s);
  }
  std::vector<std::string> Stored() { return simhost::StringValues(volume_, kAttr); }
  int Read(const std::string& key, std::string* value, const char* volume = "VOL1") {
    char buffer[520];
    // The filling contains no zero byte, so the terminator checked below must come from the
    // function. 513 bytes are the longest setting of 512 and its terminator.
    std::memset(buffer, 'Z', sizeof buffer);
    int status = readZarvVolumeConfValues(volume, key.c_str(), buffer);
    EXPECT_NE(std::memchr(buffer, 0, 513), nullptr) << "value ends within 513 bytes";
    *value = buffer;
    return status;
  }
  int Update(const std::string& key, const std::string& value, const char* volume = "VOL1") {
    return updateZarvVolumeConfValues(volume, key.c_str(), value.c_str());
  }
  int Delete(const std::string& key, const char* volume = "VOL1") {
    return deleteZarvVolumeConfValues(volume, key.c_str());
  }
  // Drops what earlier calls logged, journaled or left armed but keeps the directory's contents.
  // It has to come before a fault is set, as it would remove that too.
  void Fresh() {
    simhost::ClearLogs();
    simhost::ClearJournal();
    simhost::ClearFaults();
  }
  // The directory id of the volume object, set anew for each test.
  uint32_t volume_ = 0;
};

TEST_F(VolumeSettings, ReadCases) {
  // 604 bytes in all, above the 512 that a setting may have.
  const std::string big = "big=" + std::string(600, 'b');
  // U+1F600: four UTF-8 bytes, two UTF-16 units.
  const std::string astral = "\xf0\x9f\x98\x80";
  // Every row expects status 0, even for a missing key or an attribute that cannot be read: the
  // caller just gets an empty value, and the log line is what tells these cases apart.
  struct Case {
    const char* name;
    std::vector<std::string> stored;
    std::string key;
    const char* fault;  // a host function made to fail once, or null
    int status;
    std::string value;
    Texts lines;
  };
  // A key matches only when "=" follows it directly, so "ab" does not find "abc=1", and the value
  // starts after the first "=", so "ab==x" gives "=x". The size limit counts UTF-8 bytes, not
  // UTF-16 units: "m=" with 255 two-byte characters is 2 + 510 = 512 and fits, while 256 of them
  // make 514 and are passed over. With four-byte characters, 4 + 127 * 4 = 512 fits and 5 + 508 =
  // 513 does not.
  const Case cases[] = {
      {"found", {"x=9", "ab=1"}, "ab", nullptr, 0, "1", {kR + "configuration VOL1 found for ab=1"}},
      {"key is a prefix of another key",
       {"abc=1"},
       "ab",
       nullptr,
       0,
       "",
       {kR + "configuration VOL1 could not be found for ab"}},
      {"value starting with =",
       {"ab==x"},
       "ab",
       nullptr,
       0,
       "=x",
       {kR + "configuration VOL1 found for ab==x"}},
      {"empty value", {"ab="}, "ab", nullptr, 0, "", {kR + "configuration VOL1 found for ab="}},
      {"keys are case-sensitive",
       {"key=1"},
       "Key",
       nullptr,
       0,
       "",
       {kR + "configuration VOL1 could not be found for Key"}},
      {"first of duplicate keys",
       {"k=1", "k=2"},
       "k",
       nullptr,
       0,
       "1",
       {kR + "configuration VOL1 found for k=1"}},
      {"no settings",
       {},
       "k",
       nullptr,
       0,
       "",
       {kR + "No Zarv configuration to read from volume VOL1"}},
      {"read fails",
       {"k=1"},
       "k",
       "DCReadToBuffer",
       0,
       "",
       {kR + "Unable to read Zarv configuration from volume VOL1 error -699"}},
      {"oversized stored value is skipped",
       {big, "big=2"},
       "big",
       nullptr,
       0,
       "2",
       {kR + "configuration VOL1 found for big=2"}},
      {"stored value of 512 bytes in two-byte units",
       {"m=" + Repeat("\xc3\xa9", 255)},
       "m",
       nullptr,
       0,
       Repeat("\xc3\xa9", 255),
       {kR + "configuration VOL1 found for m=" + Repeat("\xc3\xa9", 255)}},
      {"stored value of 514 bytes in two-byte units is skipped",
       {"m=" + Repeat("\xc3\xa9", 256), "m=2"},
       "m",
       nullptr,
       0,
       "2",
       {kR + "configuration VOL1 found for m=2"}},
      {"stored value of 512 bytes ending in characters outside the BMP",
       {"m=ab" + Repeat(astral, 127)},
       "m",
       nullptr,
       0,
       "ab" + Repeat(astral, 127),
       {kR + "configuration VOL1 found for m=ab" + Repeat(astral, 127)}},
      {"stored value of 513 bytes ending in characters outside the BMP is skipped",
       {"m=abc" + Repeat(astral, 127), "m=2"},
       "m",
       nullptr,
       0,
       "2",
       {kR + "configuration VOL1 found for m=2"}},
      {"stored value of 512 bytes",
       {"m=" + std::string(510, 'm')},
       "m",
       nullptr,
       0,
       std::string(510, 'm'),
       {kR + "configuration VOL1 found for m=" + std::string(510, 'm')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store(c.stored);
    // Comes after storing and before arming the fault, so the log holds the read's lines only and
    // the fault is still in place for it.
    Fresh();
    if (c.fault != nullptr) simhost::FailNext(c.fault, -699);
    std::string value;
    EXPECT_EQ(Read(c.key, &value), c.status);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(Lines(), c.lines);
    // A failed attribute read is logged at information level too, in keeping with the status 0 it
    // returns.
    for (const auto& l : simhost::Logs()) EXPECT_EQ(l.level, Level::kInfo);
    EXPECT_EQ(Stored(), c.stored);
    ExpectBalanced();
  }
}

// Only a returned record's value pointer is the plug-in's to read: a host that
// fills the value-length field otherwise changes nothing.
TEST_F(VolumeSettings, ValueLengthFieldIsNotRead) {
  // Zero, two small lengths and the largest 32-bit number: if a function used the field, at least
  // one of them would cut the value short or run past it.
  for (uint32_t field : {0u, 2u, 7u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(field);
    simhost::SetReadToBufferFill({.valueLength = field});
    Store({"x=9", "k=1", "k=2"});
    Fresh();
    std::string value;
    EXPECT_EQ(Read("k", &value), 0);
    EXPECT_EQ(value, "1");
    // Removes the first k and leaves "k=2", which the update then replaces; the new setting goes
    // to the end.
    EXPECT_EQ(Delete("k"), 0);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"x=9", "k=2"}));
    EXPECT_EQ(Update("k", "3"), 0);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"x=9", "k=3"}));
  }
}

// A count beyond what the 2048-byte buffer holds: only the records inside it are read.
TEST_F(VolumeSettings, CountBeyondTheBufferReadsOnlyTheRecordsInIt) {
  simhost::SetReadToBufferFill({.overCount = true});
  std::vector<std::string> settings;
  for (int i = 0; i < 60; ++i)
    settings.push_back("s" + std::to_string(i) + "=" + std::to_string(i));
  Store(settings);
  // 2048 / 40 gives 51 whole records, s0 to s50, out of the 60 stored.
  constexpr int kFit = 2048 / 40;  // records of 40 bytes
  std::string value;
  Fresh();
  EXPECT_EQ(Read("s" + std::to_string(kFit - 1), &value), 0);
  EXPECT_EQ(value, std::to_string(kFit - 1));
  Fresh();
  // s51 is stored but lies beyond the buffer, so it is reported like a key that does not exist,
  // with status 0.
  EXPECT_EQ(Read("s" + std::to_string(kFit), &value), 0);
  EXPECT_EQ(value, "");
  EXPECT_EQ(Logged(), LogLines{Info(kR + "configuration VOL1 could not be found for s" +
                                    std::to_string(kFit))});
}

TEST_F(VolumeSettings, ReadHostCalls) {
  Store({"k=1"});
  std::string value;
  ASSERT_EQ(Read("k", &value), 0);
  std::vector<std::string> order;
  for (const auto& c : simhost::Journal())
    if (c.function == "CTDSConnID" || c.function == "CTDSTaskID" || c.function == "DSAClientStart")
      order.push_back(c.function);
  EXPECT_EQ(order, (std::vector<std::string>{"CTDSConnID", "CTDSTaskID", "DSAClientStart"}));
  auto setup = simhost::CallsOf("setupDN");
  auto map = simhost::CallsOf("broxMapDNToID");
  ASSERT_EQ(setup.size(), 1u);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map[0].args[0], 1u);
  EXPECT_EQ(map[0].args[1], setup[0].args[0]) << "the same DN string, set up first";
  auto info = simhost::CallsOf("getAllBroxVolumeInfo");
  // The DN is passed as a pointer into the volume record itself, 536 bytes from its start, and not
  // as a separate copy.
  EXPECT_EQ(map[0].args[1], info[0].args[1] + 536) << "the DN inside the record";
  EXPECT_EQ(simhost::CallsOf("GlobalResolveEntry")[0].args[1], 2u);
  EXPECT_EQ(simhost::CallsOf("GlobalResolveEntry")[0].args[2], volume_);
  auto read = simhost::CallsOf("DCReadToBuffer")[0];
  EXPECT_EQ((std::vector<uint64_t>{read.args[2], read.args[3], read.args[4]}),
            (std::vector<uint64_t>{1, 2048, 2048}));
  // The journal holds the selection's address, which is followed here after the read has returned,
  // so the selection must outlive the call.
  const auto* selection = reinterpret_cast<const ReadSelection*>(read.args[1]);
  EXPECT_EQ(selection->zero, 0u);
  EXPECT_EQ(selection->reserved[0] | selection->reserved[1], 0u);
  EXPECT_EQ(simhost::Utf8(selection->names[0]), "ZarvVolumeConfValues");
  // One attribute is asked for; the unused name slots must be null.
  for (int i = 1; i < 4; ++i) EXPECT_EQ(selection->names[i], nullptr);
  // The context goes right after the read, before the records are looked at.
  std::vector<std::string> tail;
  for (const auto& c : simhost::Journal()) tail.push_back(c.function);
  // Keeps the last four calls. One setting is stored, so there is one conversion between freeing
  // the context and ending the scope.
  tail.erase(tail.begin(), tail.end() - 4);
  EXPECT_EQ(tail, (std::vector<std::string>{"DCReadToBuffer", "DCFreeContext",
                                            "ConvertUnicodeToUTF8String", "DSAClientEnd"}));
}

// "_ADMIN" is compared over exactly its six characters: near names are ordinary volumes.
TEST_F(VolumeSettings, NamesNearAdminAreOrdinaryVolumes) {
  // The names differ in the sixth character, are too short, or lack the underscore. Each is mapped
  // to the same DN, so an accepted name finds "k=1".
  for (const char* name : {"_ADMIX", "_ADM", "_ADMI", "ADMIN"}) {
    SCOPED_TRACE(name);
    simhost::AddServerVolume(name, ".CN=SRV1_VOL1.O=org.T1.");
    Store({"k=1"});
    std::string value;
    EXPECT_EQ(Read("k", &value, name), 0);
    EXPECT_EQ(value, "1");
  }
}

TEST_F(VolumeSettings, AdminVolumesAreRefusedInAnyCase) {
  // Letter case does not matter, and the last name shows that anything after the six characters is
  // ignored: a longer name with this beginning is refused as well.
  for (const char* name : {"_ADMIN", "_admin", "_Admin", "_aDmInX"}) {
    SCOPED_TRACE(name);
    simhost::AddServerVolume(name, ".CN=SRV1_VOL1.O=org.T1.");
    Store({"k=1"});
    Fresh();
    std::string value;
    EXPECT_EQ(Read("k", &value, name), -1);
    // The buffer was full of Z, so even a refused read must have written a terminator at its
    // start.
    EXPECT_EQ(value, "");
    EXPECT_EQ(Delete("k", name), -1);
    EXPECT_EQ(Update("k", "2", name), -1);
    EXPECT_TRUE(Lines().empty());
    // The name is checked before any host call, and the refusal is not logged: the status -1 is
    // all the caller gets.
    EXPECT_TRUE(simhost::Journal().empty());
    EXPECT_EQ(Stored(), std::vector<std::string>{"k=1"});
  }
}

TEST_F(VolumeSettings, DeleteRemovesOnlyTheFirstMatch) {
  Store({"k=1", "j=5", "k=2"});
  EXPECT_EQ(Delete("k"), 0);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"j=5", "k=2"}));
  // The one line comes from the read that delete makes first to learn the value; a successful
  // removal adds no line of its own.
  EXPECT_EQ(Logged(), LogLines{Info(kR + "configuration VOL1 found for k=1")});
  auto modify = simhost::CallsOf("DCModifyEntry");
  ASSERT_EQ(modify.size(), 1u);
  EXPECT_EQ(modify[0].args[1], 1u);
  // The second resolve belongs to the delete, which passes 4 where the read passes 2.
  EXPECT_EQ(simhost::CallsOf("GlobalResolveEntry")[1].args[1], 4u);
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 2u) << "the read's scope, then the delete's";

  // Delete learns the value through the read, which gives an empty text with status 0 both for
  // "e=" and for a missing key. It treats the two alike: nothing is removed, and the result is 0.
  for (const char* empty : {"e=", "other=1"}) {
    SCOPED_TRACE(empty);
    Store({empty});
    Fresh();
    EXPECT_EQ(Delete("e"), 0);
    EXPECT_EQ(Stored(), std::vector<std::string>{empty});
    // Only the last line is compared, since the read before it logs differently in the two cases.
    EXPECT_EQ(Logged().back(), Info(kD + "configuration VOL1 could not be found for e"));
    EXPECT_EQ(simhost::CountCalls("DCModifyEntry"), 0u);
  }
}

TEST_F(VolumeSettings, UpdateReplacesTheSetting) {
  Store({"k=1", "j=5"});
  EXPECT_EQ(Update("k", "2"), 0);
  // The old setting is removed and the new one added at the end, so an update changes the order.
  EXPECT_EQ(Stored(), (std::vector<std::string>{"j=5", "k=2"}));
  EXPECT_EQ(Logged(), LogLines{Info(kR + "configuration VOL1 found for k=1")});
  auto modify = simhost::CallsOf("DCModifyEntry");
  // Removal and addition are separate modifications, each made in its own scope.
  ASSERT_EQ(modify.size(), 2u);
  EXPECT_EQ(simhost::CountCalls("DSAClientEnd"), 3u) << "read, delete, update: three scopes";
}

// Deleting a key that is not there counts as success, so the update goes on to add the setting.
TEST_F(VolumeSettings, UpdateOfAMissingKey) {
  Store({"j=5"});
  EXPECT_EQ(Update("k", "2"), 0);
  EXPECT_EQ(Logged(), (LogLines{Info(kR + "configuration VOL1 could not be found for k"),
                                Info(kD + "configuration VOL1 could not be found for k")}));
  EXPECT_EQ(Stored(), (std::vector<std::string>{"j=5", "k=2"}));

  Store({});
  Fresh();
  EXPECT_EQ(Update("k", "2"), 0);
  EXPECT_EQ(Logged(), (LogLines{Info(kR + "No Zarv configuration to read from volume VOL1"),
                                Info(kD + "configuration VOL1 could not be found for k")}));
  EXPECT_EQ(Stored(), std::vector<std::string>{"k=2"});

  // An attribute that cannot be read reads as no setting: the new one is added beside the old.
  Store({"k=1"});
  Fresh();
  // Only the first attribute read fails. Delete then sees an empty value and removes nothing, and
  // the addition is made as usual.
  simhost::FailNext("DCReadToBuffer", -699);
  EXPECT_EQ(Update("k", "2"), 0);
  EXPECT_EQ(Stored(), (std::vector<std::string>{"k=1", "k=2"}));
}

TEST_F(VolumeSettings, UpdateLengthLimit) {
  // The limit of 512 covers the key and the "=" as well as the value, so a longer key leaves less
  // room.
  const std::string fits(512 - 2, 'v');  // "k=" and 510 bytes
  EXPECT_EQ(Update("k", fits), 0);
  EXPECT_EQ(Stored(), std::vector<std::string>{"k=" + fits});
  std::string value;
  EXPECT_EQ(Read("k", &value), 0);
  EXPECT_EQ(value, fits);

  Fresh();
  // 2 + 511 = 513 bytes, one too many.
  EXPECT_EQ(Update("k", fits + "v"), -1);
  EXPECT_EQ(Logged(), LogLines{Error(kU + "Large Zarv volume configuration value for VOL1")});
  // The length is checked before the volume is looked up, and so before the old setting could be
  // removed.
  EXPECT_TRUE(simhost::CallsOf("getAllBroxVolumeInfo").empty());
  EXPECT_EQ(Stored(), std::vector<std::string>{"k=" + fits});
}

TEST_F(VolumeSettings, FailedAdditionPutsTheOldSettingBack) {
  Store({"k=1", "j=5"});
  // The first modification is the delete's removal, the second the update's addition.
  simhost::FailNth("DCModifyEntry", 2, -699);
  // The caller gets the failed addition's status even though the old setting was put back.
  EXPECT_EQ(Update("k", "2"), -699);
  EXPECT_EQ(Logged(),
            (LogLines{Info(kR + "configuration VOL1 found for k=1"),
                      Error(kU + "Unable to add configuration k=2 to volume VOL1 error -699\n")}));
  auto stored = Stored();
  // The restored setting is added behind "j=5", so sorting keeps the check independent of the
  // order.
  std::sort(stored.begin(), stored.end());
  EXPECT_EQ(stored, (std::vector<std::string>{"j=5", "k=1"}));
  EXPECT_EQ(simhost::CountCalls("DCModifyEntry"), 3u) << "removal, failed addition, restore";
}

// A restore that fails too is logged, and the volume is left without the setting.
TEST_F(VolumeSettings, FailedRestoreIsLogged) {
  Store({"k=1", "j=5"});
  // The update's addition, then the restore: the second rule does not see the
  // call the first one fails, so the restore is the second call it counts.
  simhost::FailNth("DCModifyEntry", 2, -699);
  simhost::FailNth("DCModifyEntry", 2, -698);
  // The addition's -699 is returned; the restore's -698 appears in the log only.
  EXPECT_EQ(Update("k", "2"), -699);
  const LogLines logs = Logged();
  // Stops the test here if a line is missing, as the third one is indexed next.
  ASSERT_EQ(logs.size(), 3u);
  EXPECT_EQ(logs[2], Error(kU + "Unable to restore configuration k=1 to volume VOL1 error -698\n"));
  EXPECT_EQ(Stored(), std::vector<std::string>{"j=5"});
}

// Fails one host call for each row and checks status, log and stored settings together. A failed
// read or delete inside another function comes back as -1, while a function's own step returns its
// own status.
TEST_F(VolumeSettings, FailurePaths) {
  struct Case {
    const char* name;
    // A plain pointer, so the lambdas below can capture nothing and are given the fixture as an
    // argument.
    int (*call)(VolumeSettings&);
    const char* function;
    // Counted across the nested calls: in an update the first call is the read's, the second the
    // delete's and the third the update's own, so 3 fails a step after the removal.
    int nth;  // which call of it fails
    int status;
    zarvtest::LogLines lines;
    std::vector<std::string> stored;
  };
  auto read = [](VolumeSettings& t) {
    std::string v;
    return t.Read("k", &v);
  };
  auto del = [](VolumeSettings& t) { return t.Delete("k"); };
  auto upd = [](VolumeSettings& t) { return t.Update("k", "2"); };
  const std::vector<std::string> kept{"k=1"};
  // A DN ends in a dot of its own, so the message's full stop makes two. A failed resolve is
  // reported with the same text as a failed context creation. In the last two rows the failure
  // comes before the addition, and nothing is stored afterwards, as the old setting is put back
  // after a failed addition.
  const Case cases[] = {
      {"read: unknown volume",
       read,
       "getAllBroxVolumeInfo",
       1,
       1,
       {Error(kR + "GUID for volume VOL1 could not be found")},
       kept},
      {"read: DN not mapped",
       read,
       "broxMapDNToID",
       1,
       -601,
       {Error(kR + "Invalid volume DN .CN=SRV1_VOL1.O=org.T1.. rc=-601")},
       kept},
      {"read: scope",
       read,
       "DSAClientStart",
       1,
       -698,
       {Error(kR + "DSA client start failed")},
       kept},
      {"read: context",
       read,
       "CreateAgentContext",
       1,
       -697,
       {Error(kR + "Context creation for VOL1 failed. rc=-697")},
       kept},
      {"read: resolve",
       read,
       "GlobalResolveEntry",
       1,
       -601,
       {Error(kR + "Context creation for VOL1 failed. rc=-601")},
       kept},
      {"read: authenticate",
       read,
       "DCAuthenticateConnection",
       1,
       -672,
       {Error(kR + "Connection could not be authenticated. rc=-672")},
       kept},
      {"delete: inner read fails",
       del,
       "getAllBroxVolumeInfo",
       1,
       -1,
       {Error(kR + "GUID for volume VOL1 could not be found")},
       kept},
      {"delete: own lookup fails",
       del,
       "getAllBroxVolumeInfo",
       2,
       1,
       {Info(kR + "configuration VOL1 found for k=1"),
        Error(kD + "GUID for volume VOL1 could not be found")},
       kept},
      {"delete: context",
       del,
       "GlobalResolveEntry",
       2,
       -601,
       {Info(kR + "configuration VOL1 found for k=1"),
        Error(kD + "Context creation failed. rc=-601")},
       kept},
      {"delete: modify",
       del,
       "DCModifyEntry",
       1,
       -699,
       {Info(kR + "configuration VOL1 found for k=1"),
        Error(kD + "Unable to delete configuration k=1 from volume VOL1 error -699\n")},
       kept},
      {"update: inner delete fails",
       upd,
       "DCModifyEntry",
       1,
       -1,
       {Info(kR + "configuration VOL1 found for k=1"),
        Error(kD + "Unable to delete configuration k=1 from volume VOL1 error -699\n")},
       kept},
      {"update: own scope fails after the removal",
       upd,
       "DSAClientStart",
       3,
       -698,
       {Info(kR + "configuration VOL1 found for k=1"), Error(kU + "DSA client start failed")},
       {}},
      {"update: authenticate fails after the removal",
       upd,
       "DCAuthenticateConnection",
       3,
       -672,
       {Info(kR + "configuration VOL1 found for k=1"),
        Error(kU + "Connection could not be authenticated. rc=-672")},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store({"k=1"});
    Fresh();
    // A status of -1 is the outer function's own answer to an inner failure, so the host call
    // itself is made to fail with -699, the number the log lines show.
    simhost::FailNth(c.function, c.nth, c.status == -1 ? -699 : c.status);
    // The functions return 1 for an unknown volume whatever the host reports, so -6001 is injected
    // instead. The rule set just above has to go first, or both would be armed.
    if (c.status == 1) {
      simhost::ClearFaults();
      simhost::FailNth(c.function, c.nth, -6001);
    }
    EXPECT_EQ(c.call(*this), c.status);
    EXPECT_EQ(Logged(), c.lines);
    EXPECT_EQ(Stored(), c.stored);
    ExpectBalanced();
  }
}

}  // namespace

namespace {

// The settings free a context only when the host set its handle, and end the scope with the
// operation's status.
TEST_F(VolumeSettings, FailedContextCreationFreesNothingAndEndsWithItsStatus) {
  Store({"a=1"});
  std::string value;
  Fresh();
  simhost::FailNext("CreateAgentContext", -699);
  EXPECT_EQ(Read("a", &value), -699);
  // Here the free depends on the handle being set, unlike in the volume object functions, which
  // pass -1 on to DCFreeContext.
  EXPECT_EQ(simhost::CountCalls("DCFreeContext"), 0u);
  auto ends = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(static_cast<int>(ends[0].args.at(0)), -699);

  // The delete's read succeeds; the removal's own context fails.
  Fresh();
  // The first context belongs to the read that delete starts with, so the second is the removal's
  // own.
  simhost::FailNth("CreateAgentContext", 2, -699);
  EXPECT_EQ(Delete("a"), -699);
  EXPECT_EQ(simhost::CountCalls("DCFreeContext"), 1u) << "only the read's context";
  ends = simhost::CallsOf("DSAClientEnd");
  ASSERT_EQ(ends.size(), 2u);
  // The scopes end in the order read, then delete, so the second end carries the failure, and the
  // setting must still be stored.
  EXPECT_EQ(static_cast<int>(ends[1].args.at(0)), -699);
  EXPECT_EQ(Stored(), std::vector<std::string>{"a=1"});
}

}  // namespace
