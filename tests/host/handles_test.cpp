// Store handle classes: layout, table order, the carried members' forwarding and
// fallbacks, and the name-base value, entry and schema handles over the simulated host.
#include "host/handles.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "host/host.h"
#include "simhost/control_handles.h"
#include "support/fixture.h"

namespace {

// ---- Layout, checked at compile time ----
// The probes add no fields, so their offsets are those of the host's classes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct FObjectProbe : F_Object {
  static constexpr size_t kRefCount() { return offsetof(FObjectProbe, refCount_); }
};
struct EntryProbe : SMEntryHandle {
  static constexpr size_t kRefCount() { return offsetof(EntryProbe, refCount_); }
  static constexpr size_t kEntry() { return offsetof(EntryProbe, entry_); }
  static constexpr size_t kCursor() { return offsetof(EntryProbe, cursor_); }
};
struct PartitionProbe : SMPartitionHandle {
  static constexpr size_t kRefCount() { return offsetof(PartitionProbe, refCount_); }
  static constexpr size_t kPartition() { return offsetof(PartitionProbe, partition_); }
};
struct ValueProbe : NBValueH {
  static constexpr size_t kRefCount() { return offsetof(ValueProbe, refCount_); }
  static constexpr size_t kEntryID() { return offsetof(ValueProbe, entryID_); }
  static constexpr size_t kStore() { return offsetof(ValueProbe, store_); }
  static constexpr size_t kValue() { return offsetof(ValueProbe, value_); }
  static constexpr size_t kReserved() { return offsetof(ValueProbe, reserved_); }
  static constexpr size_t kValueSize() { return offsetof(ValueProbe, valueSize_); }
  static constexpr size_t kValueSyntax() { return offsetof(ValueProbe, valueSyntax_); }
  static constexpr size_t kAttrID() { return offsetof(ValueProbe, attrID_); }
  static constexpr size_t kIndex() { return offsetof(ValueProbe, index_); }
  static constexpr size_t kValueFlags() { return offsetof(ValueProbe, valueFlags_); }
  static constexpr size_t kPresent() { return offsetof(ValueProbe, present_); }
  static constexpr size_t kKind() { return offsetof(ValueProbe, kind_); }
  static constexpr size_t kInline() { return offsetof(ValueProbe, inline_); }
  static constexpr size_t kData() { return offsetof(ValueProbe, data_); }
  static constexpr size_t kReserved0() { return offsetof(ValueProbe, reserved0_); }
  static constexpr size_t kLength() { return offsetof(ValueProbe, length_); }
  static constexpr size_t kBufferSize() { return offsetof(ValueProbe, bufferSize_); }
  static constexpr size_t kReserved1() { return offsetof(ValueProbe, reserved1_); }
};
struct SchemaProbe : SchemaH {
  static constexpr size_t kDefinition() { return offsetof(SchemaProbe, definition_); }
};
struct PartitionObjectProbe : KovPartition {
  static constexpr size_t kId() { return offsetof(PartitionObjectProbe, id_); }
  static constexpr size_t kRootID() { return offsetof(PartitionObjectProbe, rootID_); }
  static constexpr size_t kType() { return offsetof(PartitionObjectProbe, type_); }
  static constexpr size_t kState() { return offsetof(PartitionObjectProbe, state_); }
  static constexpr size_t kFlags() { return offsetof(PartitionObjectProbe, flags_); }
  static constexpr size_t kLastIssued() {
    return offsetof(PartitionObjectProbe, lastTimeStampIssued_);
  }
};
#pragma GCC diagnostic pop

// The interface bases are a table pointer each.
static_assert(sizeof(IF_Object) == 8 && sizeof(SMSearch_Base) == 8);
static_assert(sizeof(SMSearchContext_Base) == 8 && sizeof(SMEntryHandle_Base) == 8);
static_assert(sizeof(SMPartitionHandle_Base) == 8 && sizeof(SMValueHandle_Base) == 8);
// F_Object: its table pointer, then the 32-bit count.
static_assert(sizeof(F_Object) == 16 && FObjectProbe::kRefCount() == 8);
// Two-base handles: the store base's table at 0, the F_Object part at 8 (its count at 16).
static_assert(EntryProbe::kRefCount() == 16 && EntryProbe::kEntry() == 24);
static_assert(EntryProbe::kCursor() == 32 && sizeof(SMEntryHandle) == 40);
static_assert(sizeof(NBEntryH) == 40);
static_assert(PartitionProbe::kRefCount() == 16 && PartitionProbe::kPartition() == 24);
static_assert(sizeof(SMPartitionHandle) == 32);
// SMValueHandle's first field sits in the tail padding of its F_Object part.
static_assert(ValueProbe::kRefCount() == 16 && ValueProbe::kEntryID() == 20);
static_assert(ValueProbe::kStore() == 24 && ValueProbe::kValue() == 32);
static_assert(ValueProbe::kReserved() == 40 && ValueProbe::kValueSize() == 48);
static_assert(ValueProbe::kValueSyntax() == 56 && ValueProbe::kAttrID() == 64);
static_assert(ValueProbe::kIndex() == 72 && ValueProbe::kValueFlags() == 80);
static_assert(ValueProbe::kPresent() == 84 && ValueProbe::kKind() == 86);
static_assert(sizeof(SMValueHandle) == 88);
static_assert(ValueProbe::kInline() == 88 && ValueProbe::kData() == 120);
static_assert(ValueProbe::kReserved0() == 128 && ValueProbe::kLength() == 136);
static_assert(ValueProbe::kBufferSize() == 144 && ValueProbe::kReserved1() == 152);
static_assert(sizeof(NBValueH) == 160);
static_assert(SchemaProbe::kDefinition() == 8 && sizeof(SchemaH) == 16);
static_assert(PartitionObjectProbe::kId() == 0 && PartitionObjectProbe::kRootID() == 4);
static_assert(PartitionObjectProbe::kType() == 8 && PartitionObjectProbe::kState() == 16);
static_assert(PartitionObjectProbe::kFlags() == 24 && PartitionObjectProbe::kLastIssued() == 32);
static_assert(sizeof(KovPartition) == 40);

bool Same(const TIMESTAMP& a, const TIMESTAMP& b) {
  return std::memcmp(&a, &b, 8) == 0;
}

uint32_t Attr(const char* name) {
  return simhost::AttributeID(name);
}

class NameBaseHandles : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    user_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                               .rdn = "CN=u1",
                               .objectClass = "User",
                               .guid = simhost::MakeGuid(1),
                               .uid = 500});
  }
  uint32_t user_ = 0;
};

TEST_F(NameBaseHandles, ValueHandleReadsTheGuidOfAnEntry) {
  NBValueH value;
  EXPECT_EQ(value.attrID(), 0xFFFFFFFFu) << "a new value handle holds no attribute";
  ASSERT_EQ(value.findPresentAttr(user_, NNID(194)), 0);
  EXPECT_EQ(simhost::GetBalance().liveHandles, 1);
  EXPECT_EQ(value.attrID(), NNID(194));
  EXPECT_EQ(value.size(), 16u);
  auto* bytes = static_cast<const uint8_t*>(value.data(0xFFFFFFFF));
  ASSERT_NE(bytes, nullptr);
  simhost::Guid guid = simhost::MakeGuid(1);
  EXPECT_EQ(std::memcmp(bytes, guid.data(), 16), 0);
}

TEST_F(NameBaseHandles, FindFailsWithoutTheAttributeOrTheEntry) {
  NBValueH value;
  EXPECT_EQ(value.findAttr(user_, Attr("Description")), simhost::kErrNoSuchAttribute);
  EXPECT_EQ(value.findAttr(9999, NNID(194)), ERR_ENTRY_NOT_FOUND);
  EXPECT_EQ(value.data(0xFFFFFFFF), nullptr);
  EXPECT_EQ(value.size(), 0u);
  EXPECT_EQ(value.attrID(), 0xFFFFFFFFu);
}

TEST_F(NameBaseHandles, FindPresentSkipsValuesThatAreNotPresent) {
  simhost::AddStringValue(user_, "Description", 3, "old");
  simhost::AddStringValue(user_, "Description", 3, "new");
  simhost::SetValuePresent(user_, "Description", 0, false);
  NBValueH value;
  ASSERT_EQ(value.findPresentAttr(user_, Attr("Description")), 0);
  EXPECT_EQ(value.position(), 1u);
  ASSERT_EQ(value.findAttr(user_, Attr("Description")), 0);
  EXPECT_EQ(value.position(), 0u);
  simhost::SetValuePresent(user_, "Description", 1, false);
  EXPECT_EQ(value.findPresentAttr(user_, Attr("Description")), simhost::kErrNoSuchAttribute);
}

TEST_F(NameBaseHandles, EntryHandleReadsAndSetsTheModificationTimestamp) {
  NBEntryH entry;
  ASSERT_EQ(entry.use(user_), 0);
  EXPECT_EQ(entry.id(), user_);
  EXPECT_EQ(entry.classID(), Attr("class:User"));
  TIMESTAMP before = entry.mts();
  EXPECT_TRUE(Same(before, simhost::EntryMts(user_)));
  TIMESTAMP later{before.seconds + 10, 1, 0};
  EXPECT_EQ(entry.mts(later), 0);
  EXPECT_TRUE(Same(simhost::EntryMts(user_), later));
  EXPECT_EQ(NBEntryH().use(9999), ERR_ENTRY_NOT_FOUND);
}

TEST_F(NameBaseHandles, ValueTimestampIsSetAndReadThroughTheHandle) {
  NBValueH value;
  ASSERT_EQ(value.findPresentAttr(user_, NNID(194)), 0);
  TIMESTAMP ts{4242, 1, 7};
  EXPECT_EQ(value.mts(ts), 0);
  EXPECT_TRUE(Same(value.mts(), ts));
  EXPECT_TRUE(Same(*simhost::ValueMts(user_, "GUID", 0), ts));
}

TEST_F(NameBaseHandles, SchemaHandleNamesAnAttribute) {
  SchemaH schema;
  unicode name[kDNUnits] = {0x55, 0};
  EXPECT_EQ(schema.getName(name), name);
  EXPECT_EQ(name[0], 0) << "an unpositioned handle names nothing";
  ASSERT_EQ(schema.use(Attr("uidNumber")), 0);
  EXPECT_EQ(simhost::GetBalance().liveHandles, 1);
  schema.getName(name);
  EXPECT_EQ(simhost::Utf8(name), "uidNumber");
  EXPECT_EQ(schema.use(0x7FFFFFF0u), simhost::kErrNoSuchAttribute);
  EXPECT_EQ(simhost::GetBalance().liveHandles, 0);
}

TEST_F(NameBaseHandles, FaultsInjectedIntoTheHostMembers) {
  simhost::FailNext("NBValueH::findPresentAttr", -603);
  simhost::FailNext("NBEntryH::use", -601);
  simhost::FailNext("SchemaH::use", -603);
  NBValueH value;
  NBEntryH entry;
  SchemaH schema;
  EXPECT_EQ(value.findPresentAttr(user_, NNID(194)), -603);
  EXPECT_EQ(entry.use(user_), -601);
  EXPECT_EQ(schema.use(NNID(194)), -603);
  EXPECT_EQ(value.findPresentAttr(user_, NNID(194)), 0);
}

}  // namespace
