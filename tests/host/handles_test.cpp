// Store handle classes: layout, table order, the carried members' forwarding and
// fallbacks, and the name-base value handle's data buffer.
#include "host/handles.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "simhost/control_handles.h"
#include "simhost/control_nameserv.h"
#include "support/fixture.h"
#include "support/handles_fixture.h"

namespace {

// ---- Layout, checked at compile time ----
// The probes add no fields, so their offsets are those of the host's classes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct FObjectProbe : F_Object {
  // The offsets are functions because offsetof needs a complete class, which a function body sees
  // and a static member initializer inside the class does not. Deriving from the host's class
  // gives access to its protected fields.
  static constexpr size_t kRefCount() { return offsetof(FObjectProbe, refCount_); }
};
// Any field added to this probe or its siblings could change the sizes and offsets being measured,
// so they hold functions only.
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
  // What the construction set, and where the data lies.
  bool Constructed() const {
    // Both IDs start at all ones and index_ likewise, so zero is not mistaken for "none". The
    // contents of inline_, reserved0_ and reserved1_ are not checked here.
    return refCount_ == 1 && entryID_ == -1 && store_ == 0 && value_ == 0 && reserved_ == 0 &&
           valueSize_ == 0 && valueSyntax_ == 0 && attrID_ == 0xFFFFFFFFu &&
           index_ == ~uint64_t{0} && valueFlags_ == 0 && present_ == 0 && kind_ == 0 &&
           data_ == nullptr && length_ == 0 && bufferSize_ == 0;
  }
  const void* Data() const { return data_; }
  // Sets the fields that could gate attrID(): the first two 64-bit fields and the ID.
  void SetGateFields(uint64_t store, uint64_t value, uint32_t attr) {
    // Writes the fields directly, without binding a value, so the handle must be put back to zero
    // before its destructor runs.
    store_ = store;
    value_ = value;
    attrID_ = attr;
  }
  // Tells the two homes of the data apart: data_ points into the handle itself for small values
  // and to a heap block for large ones.
  bool DataInline() const { return data_ == inline_; }
  uint64_t Held() const { return length_; }
  uint64_t BufferSize() const { return bufferSize_; }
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
// One pointer of 8 bytes each: a data member added to an interface base would shift every field of
// the handles derived from it.
static_assert(sizeof(SMSearchContext_Base) == 8 && sizeof(SMEntryHandle_Base) == 8);
static_assert(sizeof(SMPartitionHandle_Base) == 8 && sizeof(SMValueHandle_Base) == 8);
// F_Object: its table pointer, then the 32-bit count.
static_assert(sizeof(F_Object) == 16 && FObjectProbe::kRefCount() == 8);
// Two-base handles: the store base's table at 0, the F_Object part at 8 (its count at 16).
static_assert(EntryProbe::kRefCount() == 16 && EntryProbe::kEntry() == 24);
// The cursor fills bytes 32 to 40, which ends the handle.
static_assert(EntryProbe::kCursor() == 32 && sizeof(SMEntryHandle) == 40);
// The name-base entry handle has the same size as its base, so it adds no fields of its own.
static_assert(sizeof(NBEntryH) == 40);
static_assert(PartitionProbe::kRefCount() == 16 && PartitionProbe::kPartition() == 24);
// The partition pointer fills bytes 24 to 32; unlike the entry handle there is no cursor after it.
static_assert(sizeof(SMPartitionHandle) == 32);
// SMValueHandle's first field sits in the tail padding of its F_Object part.
static_assert(ValueProbe::kRefCount() == 16 && ValueProbe::kEntryID() == 20);
// The F_Object part spans bytes 8 to 24 and its count ends at 20, so entryID_ fills 20 to 24 and
// store_ follows without a gap.
static_assert(ValueProbe::kStore() == 24 && ValueProbe::kValue() == 32);
static_assert(ValueProbe::kReserved() == 40 && ValueProbe::kValueSize() == 48);
static_assert(ValueProbe::kValueSyntax() == 56 && ValueProbe::kAttrID() == 64);
// attrID_ ends at 68, and the 64-bit index_ needs an 8-byte boundary, so 4 bytes of padding come
// before it at 72.
static_assert(ValueProbe::kIndex() == 72 && ValueProbe::kValueFlags() == 80);
static_assert(ValueProbe::kPresent() == 84 && ValueProbe::kKind() == 86);
// The fields of the base end exactly at 88, which is where the inline buffer of the name-base
// handle begins.
static_assert(sizeof(SMValueHandle) == 88);
// The 32-byte inline buffer runs from 88 to 120, so data_ comes right behind it.
static_assert(ValueProbe::kInline() == 88 && ValueProbe::kData() == 120);
static_assert(ValueProbe::kReserved0() == 128 && ValueProbe::kLength() == 136);
static_assert(ValueProbe::kBufferSize() == 144 && ValueProbe::kReserved1() == 152);
static_assert(sizeof(NBValueH) == 160);
static_assert(SchemaProbe::kDefinition() == 8 && sizeof(SchemaH) == 16);
// The first field is at offset 0, so the partition object carries no table pointer, unlike the
// handles.
static_assert(PartitionObjectProbe::kId() == 0 && PartitionObjectProbe::kRootID() == 4);
static_assert(PartitionObjectProbe::kType() == 8 && PartitionObjectProbe::kState() == 16);
static_assert(PartitionObjectProbe::kFlags() == 24 && PartitionObjectProbe::kLastIssued() == 32);
// The last timestamp starts at 32 and takes 8 bytes.
static_assert(sizeof(KovPartition) == 40);

using zarvtest::Attr;
using zarvtest::NameBaseHandles;
using zarvtest::Same;

// ---- Operation tables ----

// Slot k of the table an object's table pointer (at byte offset `at`) points to.
void* Slot(void* object, size_t at, size_t k) {
  // In the Itanium ABI the pointer stored in an object addresses the first function slot of its
  // table, so index 0 is the first destructor. It has to be read at the offset of the base part
  // whose table is wanted.
  void** table = *reinterpret_cast<void***>(static_cast<char*>(object) + at);
  return table[k];
}
// Table slots: the destructor pair, then the operations in order.
constexpr size_t kEntryOps = 2, kEntryId = kEntryOps + 6, kEntryFlags = kEntryOps + 13;
// The numbers count operations in declaration order from Search at 0. classID() is number 19, so
// its slot is 2 + 19 = 21; getAttrIdList follows the base's 49 operations at slot 51.
constexpr size_t kEntryClassID = kEntryOps + 19, kEntryAttrIdList = kEntryOps + 49;
constexpr size_t kPartitionUse = 2 + 12, kPartitionId = 2 + 1, kPartitionRootID = 2 + 2;
// The single-ID addToChangeCache is operation 17, at slot 19. entryCountFromChangeCache comes
// after the base's 27 operations, at slot 29.
constexpr size_t kPartitionAddOne = 2 + 17, kPartitionCountFromCache = 2 + 27;
constexpr size_t kValueAttrID = 2 + 1, kValueSize = 2 + 3, kValueFindPresent = 2 + 9;
// F_Object has a table of its own, so its slots are counted afresh after its own destructor pair.
constexpr size_t kFObjectAddRef = 2, kFObjectRelease = 3, kFObjectRefCount = 4;

using UIntOp = unsigned int (*)(void*);
using IntOp = int (*)(void*);

class HandleTables : public NameBaseHandles {};

// Calls the operations as the host's compiled code would, by slot number with the handle as first
// argument. This works because the ABI passes the object pointer as a hidden first parameter. A
// declaration moved in the header would make these calls reach another member.
TEST_F(HandleTables, EntryOperationsBySlot) {
  SMEntryHandle empty;
  EXPECT_EQ(reinterpret_cast<IntOp>(Slot(&empty, 0, kEntryOps))(&empty), 0) << "Search";
  EXPECT_EQ(reinterpret_cast<UIntOp>(Slot(&empty, 0, kEntryId))(&empty), 0xFFFFFFFFu);
  NBEntryH entry;
  ASSERT_EQ(entry.use(user_), 0);
  // A non-zero value is stored first, since flags() on an empty handle also answers 0 and could
  // not be told from a wrong slot.
  ASSERT_EQ(entry.flags(0x24u), 0);
  EXPECT_EQ(reinterpret_cast<UIntOp>(Slot(&entry, 0, kEntryId))(&entry), user_);
  EXPECT_EQ(reinterpret_cast<UIntOp>(Slot(&entry, 0, kEntryFlags))(&entry), 0x24u);
  EXPECT_EQ(reinterpret_cast<UIntOp>(Slot(&entry, 0, kEntryClassID))(&entry),
            Attr("class:inetOrgPerson"));
  unsigned int* list = nullptr;
  using ListOp = int (*)(void*, unsigned int**);
  ASSERT_EQ(reinterpret_cast<ListOp>(Slot(&entry, 0, kEntryAttrIdList))(&entry, &list), 0);
  ASSERT_NE(list, nullptr);
  // An attribute ID of 0xFFFFFFFF means none, so this checks that the list is not empty.
  EXPECT_NE(list[0], 0xFFFFFFFFu);
  // The caller owns the list and releases it with free.
  std::free(list);
}

TEST_F(HandleTables, FObjectPartHasItsOwnTable) {
  for (F_Object* part :
       {static_cast<F_Object*>(new SMEntryHandle), static_cast<F_Object*>(new SMPartitionHandle),
        static_cast<F_Object*>(new NBValueH)}) {
    // Dropping to void* makes the calls below go through the raw table instead of the compiler's
    // own dispatch.
    void* at = part;
    // dynamic_cast to void* yields the start of the complete object, so the difference is the
    // F_Object part's offset inside the handle.
    EXPECT_EQ(reinterpret_cast<char*>(at) - reinterpret_cast<char*>(dynamic_cast<void*>(part)), 8);
    EXPECT_EQ(reinterpret_cast<IntOp>(Slot(at, 0, kFObjectRefCount))(at), 1);
    // The count runs 1, 2, 1 through the slots, then the direct Release takes it to 0. The handles
    // are made with new because that last release deletes them; part must not be used afterwards.
    EXPECT_EQ(reinterpret_cast<IntOp>(Slot(at, 0, kFObjectAddRef))(at), 2);
    EXPECT_EQ(reinterpret_cast<IntOp>(Slot(at, 0, kFObjectRelease))(at), 1);
    EXPECT_EQ(part->Release(), 0) << "the last release deletes the handle";
  }
}

TEST_F(HandleTables, PartitionAndValueOperationsBySlot) {
  SMPartitionHandle partition;
  using UseOp = int (*)(void*, unsigned int);
  ASSERT_EQ(reinterpret_cast<UseOp>(Slot(&partition, 0, kPartitionUse))(&partition, 1), 0);
  EXPECT_EQ(reinterpret_cast<UIntOp>(Slot(&partition, 0, kPartitionId))(&partition), 1u);
  EXPECT_EQ(reinterpret_cast<UIntOp>(Slot(&partition, 0, kPartitionRootID))(&partition),
            simhost::RootEntry());
  // Although a partition is in use, the single-ID form is refused. The cache count of 0 read below
  // confirms that nothing was added.
  EXPECT_EQ(reinterpret_cast<UseOp>(Slot(&partition, 0, kPartitionAddOne))(&partition, 5),
            fsmiMakeErr(-714));
  // Starts at 99 so that the expected 0 has to be written by the call.
  unsigned int count = 99;
  using CountOp = int (*)(void*, unsigned int*);
  EXPECT_EQ(
      reinterpret_cast<CountOp>(Slot(&partition, 0, kPartitionCountFromCache))(&partition, &count),
      0);
  EXPECT_EQ(count, 0u);

  NBValueH value;
  using FindOp = int (*)(void*, unsigned int, unsigned int);
  ASSERT_EQ(reinterpret_cast<FindOp>(Slot(&value, 0, kValueFindPresent))(&value, user_, NNID(194)),
            0);
  EXPECT_EQ(reinterpret_cast<UIntOp>(Slot(&value, 0, kValueAttrID))(&value), NNID(194));
  using SizeOp = unsigned long (*)(void*);
  // The attribute holds a GUID, hence 16 bytes.
  EXPECT_EQ(reinterpret_cast<SizeOp>(Slot(&value, 0, kValueSize))(&value), 16u);
}

// A derived handle: the composed members must reach its "next" members.
struct RecordingEntry : NBEntryH {
  // Each override returns its own number (71, 72, 73), so a test can tell which one was reached
  // and that its result came back unchanged.
  int nextAttributeDTS(unsigned int* attrID, TIMESTAMP* ts) override {
    seenAttr = attrID;
    // The value is copied during the call, because the pointer alone would not show what the base
    // had written before calling.
    seenValueAtCall = *attrID;
    seenTs = ts;
    return 71;
  }
  int nextReferenceToMe(unsigned int* entryID, bool presentOnly, SMValueHandle* value) override {
    seenEntry = entryID;
    seenValueAtCall = *entryID;
    seenPresent = presentOnly;
    seenValue = value;
    return 72;
  }
  int insertChildExt2(const unicode* rdn, unsigned int classID, unsigned int flags,
                      unsigned int partitionID, const TIMESTAMP* cts, const TIMESTAMP* mts,
                      unsigned int internalflags, SMEntryHandle* child,
                      unsigned int encryptionScheme) override {
    // Pointers are stored as integers so that the whole argument list can be compared at once,
    // order included.
    seenArgs = {reinterpret_cast<uintptr_t>(rdn),
                classID,
                flags,
                partitionID,
                reinterpret_cast<uintptr_t>(cts),
                reinterpret_cast<uintptr_t>(mts),
                internalflags,
                reinterpret_cast<uintptr_t>(child),
                encryptionScheme};
    return 73;
  }
  unsigned int* seenAttr = nullptr;
  unsigned int* seenEntry = nullptr;
  // 1234 differs from the tests' starting 99 and from the expected 0, so an override that was not
  // called is noticed.
  unsigned int seenValueAtCall = 1234;
  TIMESTAMP* seenTs = nullptr;
  bool seenPresent = false;
  SMValueHandle* seenValue = nullptr;
  std::vector<uintptr_t> seenArgs;
};

TEST_F(HandleTables, ComposedMembersReachTheDerivedHandlesOverrides) {
  RecordingEntry entry;
  // Calls go through the base type, so only virtual dispatch inside the base members can lead to
  // the overrides.
  SMEntryHandle& base = entry;
  unsigned int attr = 99;
  TIMESTAMP ts{};
  // attr goes in as 99 and the override sees 0: firstAttributeDTS resets the caller's ID and then
  // calls nextAttributeDTS with the same pointers.
  EXPECT_EQ(base.firstAttributeDTS(&attr, &ts), 71);
  EXPECT_EQ(entry.seenAttr, &attr);
  EXPECT_EQ(entry.seenValueAtCall, 0u) << "the walk starts at attribute 0";
  EXPECT_EQ(entry.seenTs, &ts);

  unsigned int id = 99;
  NBValueH value;
  // firstReferenceToMe works the same way: the entry ID is set to 0, and presentOnly and the value
  // handle are passed on as given.
  EXPECT_EQ(base.firstReferenceToMe(&id, true, &value), 72);
  EXPECT_EQ(entry.seenEntry, &id);
  EXPECT_EQ(entry.seenValueAtCall, 0u);
  EXPECT_TRUE(entry.seenPresent);
  EXPECT_EQ(entry.seenValue, &value);

  const unicode rdn[] = {'C', 'N', '=', 'x', 0};
  TIMESTAMP cts{1, 2, 3}, mts{4, 5, 6};
  SMEntryHandle child;
  // insertChildExt has no encryption argument; it passes its eight arguments on in order and adds
  // 0 as the ninth. Distinct values make a swapped pair visible.
  EXPECT_EQ(base.insertChildExt(rdn, 7, 8, 9, &cts, &mts, 10, &child), 73);
  std::vector<uintptr_t> want = {reinterpret_cast<uintptr_t>(rdn),
                                 7,
                                 8,
                                 9,
                                 reinterpret_cast<uintptr_t>(&cts),
                                 reinterpret_cast<uintptr_t>(&mts),
                                 10,
                                 reinterpret_cast<uintptr_t>(&child),
                                 0};
  EXPECT_EQ(entry.seenArgs, want);
  // Zero calls of the host's version show that the override replaced it and was not merely called
  // as well.
  EXPECT_EQ(simhost::CountCalls("SMEntryHandle::insertChildExt2"), 0u);
}

// ---- Entry handle: forwarding and fallbacks ----

int64_t Stamp(const TIMESTAMP& t) {
  int64_t v;
  // Copies the 8 bytes of the stamp into one integer, so timestamp results fit the same tables as
  // the numeric ones.
  std::memcpy(&v, &t, 8);
  return v;
}

size_t StoreCalls() {
  size_t n = 0;
  // rfind with position 0 tests for a prefix. Only calls on the stored entry count, not calls of
  // the handle's members or other host functions.
  for (const auto& c : simhost::Journal()) n += c.function.rfind("KovEntry::", 0) == 0 ? 1 : 0;
  return n;
}

// kNothing is a handle that was never bound. kGoneEntry still holds an entry, but that entry was
// removed and reports ID -1. The two differ because some members check only that an entry is held.
enum class Held { kNothing, kGoneEntry, kEntryInUse };
const char* Name(Held h) {
  return h == Held::kNothing ? "no entry" : h == Held::kGoneEntry ? "entry reporting -1" : "in use";
}

// The two stamps differ, so a member that read or wrote the wrong one would be caught.
constexpr TIMESTAMP kCts{77, 1, 0}, kMts{88, 1, 0};

class EntryForwarding : public NameBaseHandles {
 protected:
  // A handle in the given state, on a fresh entry with known facts to read back.
  std::unique_ptr<SMEntryHandle> Make(Held held) {
    if (held == Held::kNothing) {
      // Clearing the journal here and at the end of Make lets a test count only the calls made by
      // the member it examines.
      simhost::ClearJournal();
      return std::make_unique<SMEntryHandle>();
    }
    // A new entry for each handle keeps changes made by one case from reaching the next. user_ is
    // replaced too, so expected values have to be read after Make.
    user_ = simhost::AddEntry({.parent = simhost::OrganisationEntry(),
                               .rdn = "CN=u1",
                               .objectClass = "inetOrgPerson",
                               .guid = simhost::MakeGuid(1)});
    auto h = std::make_unique<NBEntryH>();
    EXPECT_EQ(h->use(user_), 0);
    // Or-ing the statuses gives 0 only if each setter succeeded. The stored values all differ, so
    // each reader can be recognised by its answer.
    EXPECT_EQ(h->cts(kCts) | h->mts(kMts) | h->flags(5) | h->internalflags(6), 0);
    EXPECT_EQ(h->subordinateCount(7), 0);
    // The entry is removed after the handle was bound, which leaves the handle holding it.
    if (held == Held::kGoneEntry) simhost::RemoveEntry(user_);
    simhost::ClearJournal();
    return h;
  }

 public:  // read and written by the case tables
  simhost::Guid guid_ = simhost::MakeGuid(1);
  unicode name_[kDNUnits];
  unsigned int ancestors_[8];
  // Goes in as the number of IDs ancestors_ can take and comes back as the number written.
  unsigned long room_ = 8;
};

struct ReaderCase {
  const char* name;
  // Results of different types are widened to int64_t so that one table can cover IDs, timestamps
  // and error codes.
  std::function<int64_t(EntryForwarding&, SMEntryHandle&, SMValueHandle&)> call;
  int64_t fallback;
  const char* forwardsTo;
  // The expected answer is computed when the case runs, after the handle has been made.
  std::function<int64_t(EntryForwarding&)> inUse;
};

// Readers and attribute members give the same fallback for an unbound handle as for one whose
// entry is gone. For the second they must ask the entry for its ID first, which is the one store
// call allowed.
TEST_F(EntryForwarding, ReadersAndAttributeMembersApplyTheInUseTest) {
  uint32_t guidAttr = NNID(194);
  uint32_t org = simhost::OrganisationEntry();
  uint32_t cls = Attr("class:inetOrgPerson");
  uint32_t description = Attr("Description");
  const ReaderCase cases[] = {
      {"partitionID()", [](auto&, auto& h, auto&) { return int64_t{h.partitionID()}; }, 0xFFFFFFFF,
       "KovEntry::partitionID()", [](auto&) { return int64_t{1}; }},
      {"parentID()", [](auto&, auto& h, auto&) { return int64_t{h.parentID()}; }, 0xFFFFFFFF,
       "KovEntry::parentID()", [org](auto&) { return int64_t{org}; }},
      {"classID()", [](auto&, auto& h, auto&) { return int64_t{h.classID()}; }, 0xFFFFFFFF,
       "KovEntry::classID()", [cls](auto&) { return int64_t{cls}; }},
      {"cts()", [](auto&, auto& h, auto&) { return Stamp(h.cts()); }, Stamp(ZeroTimeStamp),
       "KovEntry::cts()", [](auto&) { return Stamp(kCts); }},
      {"mts()", [](auto&, auto& h, auto&) { return Stamp(h.mts()); }, Stamp(ZeroTimeStamp),
       "KovEntry::mts()", [](auto&) { return Stamp(kMts); }},
      {"flags()", [](auto&, auto& h, auto&) { return int64_t{h.flags()}; }, 0, "KovEntry::flags()",
       [](auto&) { return int64_t{5}; }},
      {"internalflags()", [](auto&, auto& h, auto&) { return int64_t{h.internalflags()}; }, 0,
       "KovEntry::internalflags()", [](auto&) { return int64_t{6}; }},
      {"subordinateCount()", [](auto&, auto& h, auto&) { return int64_t{h.subordinateCount()}; }, 0,
       "KovEntry::subordinateCount()", [](auto&) { return int64_t{7}; }},
      {"rdn (units written, -99 for a foreign pointer)",
       [](auto& f, auto& h, auto&) {
         // The buffer starts non-empty, so the fallback length of 0 shows that rdn wrote a
         // terminator. In use, "CN=u1" gives 5.
         f.name_[0] = 'x';
         unicode* r = h.rdn(f.name_);
         return r != f.name_ ? int64_t{-99} : static_cast<int64_t>(simhost::Utf8(f.name_).size());
       },
       0, "KovEntry::rdn", [](auto&) { return int64_t{5}; }},
      {"getAncestorIDs",
       [](auto& f, auto& h, auto&) { return int64_t{h.getAncestorIDs(&f.room_, f.ancestors_)}; },
       -1, "KovEntry::getAncestorIDs", [](auto&) { return int64_t{0}; }},
      {"getAttribute(value, attr, length, data)",
       [guidAttr](auto& f, auto& h, auto& v) {
         // guid_ is built from seed 1, as is the entry's GUID in Make, so the lookup finds the
         // value and returns 0.
         return int64_t{h.getAttribute(&v, guidAttr, 16, f.guid_.data())};
       },
       -718, "KovEntry::getAttribute(value, attr, length, data, flags)",
       [](auto&) { return int64_t{0}; }},
      {"getAttribute(value, attr, length, data, flags)",
       [guidAttr](auto& f, auto& h, auto& v) {
         return int64_t{h.getAttribute(&v, guidAttr, 16, f.guid_.data(), 1)};
       },
       -718, "KovEntry::getAttribute(value, attr, length, data, flags)",
       [](auto&) { return int64_t{0}; }},
      {"getAttribute(value, attr, ts)",
       [guidAttr](auto&, auto& h, auto& v) {
         // No value carries this stamp. ERR_NO_SUCH_VALUE therefore comes from the entry itself,
         // while -718 is the handle's own answer when no entry is in use.
         return int64_t{h.getAttribute(&v, guidAttr, TIMESTAMP{1, 1, 1})};
       },
       -718, "KovEntry::getAttribute(value, attr, ts)",
       [](auto&) { return int64_t{ERR_NO_SUCH_VALUE}; }},
      {"insertAttributeValue",
       [description](auto&, auto& h, auto& v) {
         // Length 4 covers "abc" and its terminator.
         return int64_t{h.insertAttributeValue(description, 3, nullptr, 4, "abc", &v)};
       },
       -718, "KovEntry::insertAttributeValue", [](auto&) { return int64_t{0}; }},
  };
  for (const ReaderCase& c : cases)
    for (Held held : {Held::kNothing, Held::kGoneEntry, Held::kEntryInUse}) {
      SCOPED_TRACE(std::string(c.name) + ", " + Name(held));
      // Make clears the journal last, so the counts below cover only c.call.
      auto h = Make(held);
      NBValueH value;
      int64_t got = c.call(*this, *h, value);
      if (held == Held::kEntryInUse) {
        EXPECT_EQ(got, c.inUse(*this));
        EXPECT_EQ(simhost::CountCalls(c.forwardsTo), 1u);
      } else {
        EXPECT_EQ(got, c.fallback);
        EXPECT_EQ(simhost::CountCalls(c.forwardsTo), 0u) << "a fallback calls nothing";
        EXPECT_EQ(StoreCalls(), held == Held::kNothing ? 0u : 1u) << "only the entry's id";
      }
    }
}

// id() skips the in-use test: with any entry held it returns what the entry reports. For a removed
// entry the result is the same all-ones ID, but it costs a call to the store.
TEST_F(EntryForwarding, IdTestsOnlyThatAnEntryIsHeld) {
  EXPECT_EQ(Make(Held::kNothing)->id(), 0xFFFFFFFFu);
  EXPECT_EQ(StoreCalls(), 0u);
  EXPECT_EQ(Make(Held::kGoneEntry)->id(), 0xFFFFFFFFu);
  EXPECT_EQ(simhost::CountCalls("KovEntry::id"), 1u) << "the entry itself reports -1";
  // Make changes user_, but the macro takes it by reference, so the comparison uses the new
  // entry's ID.
  EXPECT_EQ(Make(Held::kEntryInUse)->id(), user_);
}

TEST_F(EntryForwarding, TimestampLookupPassesTheWholeStampAndANullFourthArgument) {
  auto h = Make(Held::kEntryInUse);
  NBValueH value;
  // Each part of the stamp has a different value, so a truncated or reordered stamp would pack to
  // another number.
  const TIMESTAMP ts{0x12345678, 0x9A, 0xBC};
  h->getAttribute(&value, NNID(194), ts);
  auto calls = simhost::CallsOf("KovEntry::getAttribute(value, attr, ts)");
  ASSERT_EQ(calls.size(), 1u);
  // The last recorded argument is the null pointer the handle adds, journaled as 0.
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{NNID(194), simhost::PackTimestamp(ts), 0}));
}

TEST_F(EntryForwarding, ShortAttributeLookupPassesFlagsZero) {
  auto h = Make(Held::kEntryInUse);
  NBValueH value;
  ASSERT_EQ(h->getAttribute(&value, NNID(194), 16, guid_.data()), 0);
  auto calls = simhost::CallsOf("KovEntry::getAttribute(value, attr, length, data, flags)");
  ASSERT_EQ(calls.size(), 1u);
  // The form without flags reaches the same entry function as the longer one, with 0 in the flags
  // place. The data pointer is not among the recorded arguments.
  EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{NNID(194), 16, 0}));
  EXPECT_EQ(value.attrID(), NNID(194)) << "the value handle now holds the GUID";
}

struct SetterCase {
  const char* name;
  std::function<int(SMEntryHandle&)> call;
  const char* forwardsTo;
};

// A setter on a removed entry still forwards, and the error comes from the store. Only an unbound
// handle answers by itself, with testState(). The readers above would have given their fallback in
// both states.
TEST_F(EntryForwarding, SettersTestOnlyThatAnEntryIsHeld) {
  // Static variables can be used in lambdas without a capture, which keeps the table entries
  // short.
  static unsigned int org = simhost::OrganisationEntry();
  static unsigned int cls = Attr("class:inetOrgPerson");
  static const unicode kName[] = {'C', 'N', '=', 'u', '2', 0};
  const SetterCase cases[] = {
      {"partitionID", [](auto& h) { return h.partitionID(1u); }, "KovEntry::partitionID(value)"},
      {"cts", [](auto& h) { return h.cts(kCts); }, "KovEntry::cts(value)"},
      {"mts", [](auto& h) { return h.mts(kMts); }, "KovEntry::mts(value)"},
      {"flags", [](auto& h) { return h.flags(3u); }, "KovEntry::flags(value)"},
      {"internalflags", [](auto& h) { return h.internalflags(3u); },
       "KovEntry::internalflags(value)"},
      {"parentID", [](auto& h) { return h.parentID(org); }, "KovEntry::parentID(value)"},
      {"subordinateCount", [](auto& h) { return h.subordinateCount(3u); },
       "KovEntry::subordinateCount(value)"},
      {"setAncestorIDs", [](auto& h) { return h.setAncestorIDs(1, &org); },
       "KovEntry::setAncestorIDs"},
      {"classID", [](auto& h) { return h.classID(cls); }, "KovEntry::classID(value)"},
      {"setRDN", [](auto& h) { return h.setRDN(kName, DotDelims); }, "KovEntry::setRDN"},
  };
  for (const SetterCase& c : cases)
    for (Held held : {Held::kNothing, Held::kGoneEntry, Held::kEntryInUse}) {
      SCOPED_TRACE(std::string(c.name) + ", " + Name(held));
      auto h = Make(held);
      int got = c.call(*h);
      if (held == Held::kNothing) {
        EXPECT_EQ(got, h->testState());
        EXPECT_EQ(got, fsmiMakeErr(simhost::kStoreNotInUse));
        EXPECT_EQ(StoreCalls(), 0u);
      } else {
        EXPECT_EQ(simhost::CountCalls(c.forwardsTo), 1u) << "reaches the entry";
        EXPECT_EQ(got, held == Held::kGoneEntry ? int{ERR_ENTRY_NOT_FOUND} : 0);
      }
    }
}

TEST_F(EntryForwarding, FixedMembersAnswerWithoutTheStore) {
  for (Held held : {Held::kNothing, Held::kGoneEntry, Held::kEntryInUse}) {
    SCOPED_TRACE(Name(held));
    auto h = Make(held);
    EXPECT_EQ(h->Search(), 0);
    EXPECT_EQ(h->AddAuxillaryClass(5), 0);
    EXPECT_EQ(h->RemoveAuxillaryClass(5), 0);
    // The whole journal is empty, so these members call no recorded host function, not just
    // nothing on the entry.
    EXPECT_EQ(simhost::Journal().size(), 0u);
  }
}

TEST_F(EntryForwarding, ForwardedResultsComeBackUnchanged) {
  auto h = Make(Held::kEntryInUse);
  // The injected code is returned as it is, neither mapped nor replaced by one of the handle's own
  // errors.
  simhost::FailNext("KovEntry::flags(value)", -6123);
  EXPECT_EQ(h->flags(1u), -6123);
  ASSERT_EQ(h->getAncestorIDs(&room_, ancestors_), 0);
  // Room for 8 IDs goes in and 2 comes out. The nearest ancestor is first: the organisation, then
  // the root.
  ASSERT_EQ(room_, 2u);
  EXPECT_EQ(ancestors_[0], simhost::OrganisationEntry());
  EXPECT_EQ(ancestors_[1], simhost::RootEntry());
  h->rdn(name_);
  EXPECT_EQ(simhost::Utf8(name_), "CN=u1");
}

// ---- Partition handle ----

struct PartitionCase {
  const char* name;
  std::function<int(SMPartitionHandle&)> call;
  const char* forwardsTo;
};

class PartitionForwarding : public zarvtest::HostTest {
 public:
  char buffer_[64];
  unsigned long length_ = 0;
  unsigned int id_ = 0;
  unsigned int count_ = 0;
  TIMESTAMP ts_{5, 1, 0};
};

TEST_F(PartitionForwarding, ReadersWithAndWithoutAPartition) {
  // Without a partition the readers answer with fixed values: all ones for IDs, zero for the rest.
  // They do not report an error.
  SMPartitionHandle none;
  EXPECT_EQ(none.id(), 0xFFFFFFFFu);
  EXPECT_EQ(none.rootID(), 0xFFFFFFFFu);
  EXPECT_EQ(none.type(), 0u);
  EXPECT_EQ(none.state(), 0u);
  EXPECT_EQ(none.flags(), 0u);
  EXPECT_TRUE(Same(none.lastTimeStampIssued(), ZeroTimeStamp));
  EXPECT_EQ(none.Search(), 0);

  SMPartitionHandle p;
  ASSERT_EQ(p.use(simhost::kDefaultPartition), 0);
  // Type, state and flags get 3, 4 and 5, so a reader that returned a neighbouring field would
  // fail.
  ASSERT_EQ(p.type(3u) | p.state(4u) | p.flags(5u) | p.lastTimeStampIssued(ts_), 0);
  EXPECT_EQ(p.id(), simhost::kDefaultPartition);
  EXPECT_EQ(p.rootID(), simhost::RootEntry());
  EXPECT_EQ(p.type(), 3u);
  EXPECT_EQ(p.state(), 4u);
  EXPECT_EQ(p.flags(), 5u);
  EXPECT_TRUE(Same(p.lastTimeStampIssued(), ts_));
  EXPECT_EQ(p.Search(), 0);
}

// Unlike the readers, these members report a missing partition as an error, fsmiMakeErr(-322), and
// must not reach the partition at all.
TEST_F(PartitionForwarding, HostMembersWithAndWithoutAPartition) {
  const PartitionCase cases[] = {
      {"rootID", [](auto& p) { return p.rootID(simhost::RootEntry()); },
       "KovPartition::rootID(value)"},
      {"type", [](auto& p) { return p.type(1u); }, "KovPartition::type(value)"},
      {"state", [](auto& p) { return p.state(1u); }, "KovPartition::state(value)"},
      {"flags", [](auto& p) { return p.flags(1u); }, "KovPartition::flags(value)"},
      {"lastTimeStampIssued", [this](auto& p) { return p.lastTimeStampIssued(ts_); },
       "KovPartition::lastTimeStampIssued(value)"},
      {"entryCount", [this](auto& p) { return p.entryCount(&count_); }, "KovPartition::entryCount"},
      {"entryCountFromChangeCache",
       [this](auto& p) { return p.entryCountFromChangeCache(&count_); },
       "KovPartition::entryCountFromChangeCache"},
      {"addToChangeCache", [this](auto& p) { return p.addToChangeCache(7u, 2ul, buffer_, &ts_); },
       "KovPartition::addToChangeCache"},
      {"removeFromChangeCache", [](auto& p) { return p.removeFromChangeCache(7u); },
       "KovPartition::removeFromChangeCache"},
      {"isInChangeCache", [](auto& p) { return p.isInChangeCache(7u); },
       "KovPartition::isInChangeCache"},
      {"clearChangeCache", [](auto& p) { return p.clearChangeCache(); },
       "KovPartition::clearChangeCache"},
      {"firstInChangeCache",
       [this](auto& p) {
         // First, next and position all end in the partition's nextInChangeCache; the arguments
         // they pass tell them apart, as the walk test below checks.
         return p.firstInChangeCache(sizeof buffer_, buffer_, &length_, &id_, &ts_);
       },
       "KovPartition::nextInChangeCache"},
      {"nextInChangeCache",
       [this](auto& p) {
         return p.nextInChangeCache(sizeof buffer_, buffer_, &length_, &id_, &ts_);
       },
       "KovPartition::nextInChangeCache"},
      {"positionInChangeCache",
       [this](auto& p) {
         return p.positionInChangeCache(sizeof buffer_, buffer_, &length_, &id_, &ts_);
       },
       "KovPartition::nextInChangeCache"},
      {"purge", [](auto& p) { return p.purge(); }, "KovPartition::purge"},
  };
  for (const PartitionCase& c : cases) {
    SCOPED_TRACE(c.name);
    SMPartitionHandle none;
    simhost::ClearJournal();
    EXPECT_EQ(c.call(none), fsmiMakeErr(-322));
    EXPECT_EQ(simhost::CountCalls(c.forwardsTo), 0u);
    SMPartitionHandle p;
    ASSERT_EQ(p.use(simhost::kDefaultPartition), 0);
    simhost::ClearJournal();
    // The result is not checked. The cases share one partition, and the cache is already cleared
    // when the walks run, so only the arrival of the call is of interest.
    c.call(p);
    EXPECT_EQ(simhost::CountCalls(c.forwardsTo), 1u);
  }
}

TEST_F(PartitionForwarding, SingleIdChangeCacheMembersAreNeverSupported) {
  SMPartitionHandle none, p;
  ASSERT_EQ(p.use(simhost::kDefaultPartition), 0);
  // The answer is -714 with and without a partition, so these forms do not even apply the -322
  // test of their longer namesakes.
  for (SMPartitionHandle* h : {&none, &p}) {
    simhost::ClearJournal();
    EXPECT_EQ(h->addToChangeCache(7u), fsmiMakeErr(-714));
    EXPECT_EQ(h->firstInChangeCache(&id_), fsmiMakeErr(-714));
    EXPECT_EQ(h->nextInChangeCache(&id_), fsmiMakeErr(-714));
    EXPECT_EQ(simhost::CountCalls("KovPartition::nextInChangeCache"), 0u);
  }
  EXPECT_TRUE(simhost::ChangeCacheIDs(simhost::kDefaultPartition).empty());
}

// Walks over records 10, 20 and 30 (data "a", "bb", "ccc").
TEST_F(PartitionForwarding, ChangeCacheWalksKeepTheLengthRule) {
  SMPartitionHandle p;
  ASSERT_EQ(p.use(simhost::kDefaultPartition), 0);
  // The data lengths 1, 2 and 3 all differ, so the returned length also identifies the record.
  char a[] = "a", bb[] = "bb", ccc[] = "ccc";
  ASSERT_EQ(p.addToChangeCache(10u, 1ul, a, &ts_) | p.addToChangeCache(20u, 2ul, bb, &ts_) |
                p.addToChangeCache(30u, 3ul, ccc, &ts_),
            0);
  // The recorded arguments are a flag, the buffer size, the length and the ID. back() needs at
  // least one walk in the journal, so call this only after a step.
  auto lastWalk = [] { return simhost::CallsOf("KovPartition::nextInChangeCache").back().args; };

  length_ = 999;  // ignored by the first step
  id_ = 0;
  ASSERT_EQ(p.firstInChangeCache(sizeof buffer_, buffer_, &length_, &id_, &ts_), 0);
  // The first step passes flag 1 and length 0, whatever the caller's length held.
  EXPECT_EQ(lastWalk(), (std::vector<uint64_t>{1, sizeof buffer_, 0, 0}));
  EXPECT_EQ(id_, 10u);
  EXPECT_EQ(length_, 1u);

  ASSERT_EQ(p.nextInChangeCache(sizeof buffer_, buffer_, &length_, &id_, &ts_), 0);
  // The next step passes flag 0 with the length 1 and the ID 10 left by the step before. The
  // caller must therefore keep both variables unchanged between steps.
  EXPECT_EQ(lastWalk(), (std::vector<uint64_t>{0, sizeof buffer_, 1, 10}));
  EXPECT_EQ(id_, 20u);
  EXPECT_EQ(length_, 2u);
  // The string is built with an explicit length because the record's data is counted, not
  // terminated.
  EXPECT_EQ(std::string(buffer_, 2), "bb");

  // No record has ID 25, so positioning lands on the next higher one, 30. It passes flag 1 like
  // the first step, but with the caller's length 2 and ID.
  id_ = 25;
  ASSERT_EQ(p.positionInChangeCache(sizeof buffer_, buffer_, &length_, &id_, &ts_), 0);
  EXPECT_EQ(lastWalk(), (std::vector<uint64_t>{1, sizeof buffer_, 2, 25}));
  EXPECT_EQ(id_, 30u);
  EXPECT_EQ(length_, 3u);

  // A failed walk leaves the caller's length alone: past the end, and a buffer too small.
  length_ = 3;
  // Record 30 was the last one, so a further step has to fail.
  EXPECT_NE(p.nextInChangeCache(sizeof buffer_, buffer_, &length_, &id_, &ts_), 0);
  EXPECT_EQ(length_, 3u);
  length_ = 77;
  // A buffer of 0 bytes cannot take even the one byte of record 10. The 77 has to survive although
  // the first step passes 0 to the partition.
  EXPECT_EQ(p.firstInChangeCache(0, buffer_, &length_, &id_, &ts_),
            fsmiMakeErr(simhost::kStoreBufferTooSmall));
  EXPECT_EQ(length_, 77u);
}

// ---- Value handles ----

TEST(ValueHandle, ConstructionValues) {
  ValueProbe value;
  EXPECT_TRUE(value.Constructed());
  EXPECT_EQ(value.attrID(), 0xFFFFFFFFu);
  SMEntryHandle entry;
  // A new handle already counts its creator's reference, so a single Release ends it.
  EXPECT_EQ(entry.getRefCount(), 1);
  SchemaH schema;
  // The name starts with 'x', so an empty result proves that getName wrote the terminator.
  unicode name[4] = {'x', 0};
  schema.getName(name);
  EXPECT_EQ(name[0], 0) << "a new schema handle is on no definition";
}

// attrID() answers the ID only while the second 64-bit field is non-zero; the first does not
// gate it.
TEST(ValueHandle, AttrIDIsGatedByTheSecondField) {
  struct Case {
    uint64_t store, value;
    unsigned int expected;
  };
  // The last case has only bit 40 set, so its low 32 bits are zero; a test of just the lower half
  // would wrongly answer "no attribute".
  const Case cases[] = {{0, 0, 0xFFFFFFFFu}, {1, 0, 0xFFFFFFFFu}, {0, 1, 7u}, {0, 1ull << 40, 7u}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "store " << c.store << " value " << c.value);
    ValueProbe v;
    v.SetGateFields(c.store, c.value, 7);
    EXPECT_EQ(v.attrID(), c.expected);
    v.SetGateFields(0, 0, 0xFFFFFFFFu);  // the host's destructor sees a handle without a value
  }
}

class ValueData : public NameBaseHandles {
 protected:
  // Binds the probe to a value of n bytes (0, 1, 2, ...).
  void Hold(ValueProbe& v, size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(i);
    // Older values are removed first, so findAttr can only find the one added here.
    simhost::ClearAttribute(user_, "Blob");
    simhost::AddValue(user_, "Blob", 9, bytes);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(v.findAttr(user_, Attr("Blob")), 0);
    // Buffer calls are counted from the moment the value is bound.
    simhost::ClearJournal();
  }
  static size_t BufferCalls() { return simhost::CountCalls("NBValueH::bufferData"); }
};

TEST_F(ValueData, HeldBytesAreReturnedWhenEnoughAreHeld) {
  ValueProbe v;
  Hold(v, 16);
  // The request is for 4 bytes, but the host buffers the whole value, so 16 are held afterwards.
  ASSERT_NE(v.data(4), nullptr);
  ASSERT_EQ(BufferCalls(), 1u) << "nothing held yet: the host buffers the value";
  EXPECT_TRUE(v.DataInline());
  EXPECT_EQ(v.Held(), 16u);
  const void* held = v.data(4);
  EXPECT_EQ(held, v.Data());
  EXPECT_EQ(BufferCalls(), 1u) << "16 bytes held cover a request for 4";
  EXPECT_EQ(v.data(16), held);
  EXPECT_EQ(BufferCalls(), 1u) << "exactly 16 bytes held cover a request for 16";
  // data() compares the request with the bytes held, not with the value's size. It asks the host
  // again for 17 even though the value has no more than 16.
  v.data(17);
  EXPECT_EQ(BufferCalls(), 2u) << "16 bytes held do not cover a request for 17";
  v.data(32);
  EXPECT_EQ(simhost::CallsOf("NBValueH::bufferData").back().args, std::vector<uint64_t>{32});
  // A request for 0xFFFFFFFF goes back to the host even when the whole value is held. It is the
  // fourth buffering, after those for 4, 17 and 32 bytes.
  v.data(0xFFFFFFFF);
  EXPECT_EQ(BufferCalls(), 4u) << "less than 0xFFFFFFFF bytes are held";
}

TEST_F(ValueData, FreeDataOnTheInlineBufferFreesNothing) {
  ValueProbe v;
  Hold(v, 16);
  ASSERT_NE(v.data(0xFFFFFFFF), nullptr);
  ASSERT_TRUE(v.DataInline());
  // data_ points into the handle here, so passing it to free would corrupt the heap. freeData has
  // to recognise the inline buffer and only reset the fields.
  v.freeData();
  EXPECT_EQ(v.Data(), nullptr);
  EXPECT_EQ(v.Held(), 0u);
  EXPECT_EQ(v.BufferSize(), 0u);
  v.freeData();  // again: nothing to release
  EXPECT_EQ(v.Data(), nullptr);
}

TEST_F(ValueData, HeapBlockIsReleasedOnceAndReusedWhileLargeEnough) {
  ValueProbe v;
  // 100 bytes exceed the 32-byte inline buffer, so the data goes to the heap.
  Hold(v, 100);
  auto* bytes = static_cast<const uint8_t*>(v.data(0xFFFFFFFF));
  ASSERT_NE(bytes, nullptr);
  EXPECT_FALSE(v.DataInline());
  EXPECT_EQ(v.BufferSize(), 100u);
  // Hold stored each byte's own index, so the last byte shows that the whole value arrived.
  EXPECT_EQ(bytes[99], 99);
  v.clearData();
  EXPECT_EQ(v.Held(), 0u);
  EXPECT_EQ(v.Data(), bytes) << "clearData keeps the buffer";
  // After clearData no bytes are held, so this request goes to the host again. The value needs 100
  // bytes and the block still has room for 100, so it is filled in place.
  EXPECT_EQ(v.data(50), bytes) << "the block is reused";
  EXPECT_EQ(v.Held(), 100u);
  // freeData gives the block back and resets both pointer and size. A pointer left behind would be
  // released a second time by the destructor.
  v.freeData();
  EXPECT_EQ(v.Data(), nullptr);
  EXPECT_EQ(v.BufferSize(), 0u);
  ASSERT_NE(v.data(0xFFFFFFFF), nullptr);  // a new block, freed by the destructor
}

TEST_F(ValueData, MovingTheHandleDropsTheHeldBytes) {
  ValueProbe v;
  Hold(v, 40);
  ASSERT_NE(v.data(0xFFFFFFFF), nullptr);
  const void* block = v.Data();
  // Moving to another value must set the held length to 0. If the old 40 bytes still counted as
  // held, a request for 16 would return the previous value's bytes.
  ASSERT_EQ(v.findPresentAttr(user_, NNID(194)), 0);
  EXPECT_EQ(v.Held(), 0u);
  EXPECT_EQ(v.Data(), block) << "the buffer is kept";
  auto* guid = static_cast<const uint8_t*>(v.data(0xFFFFFFFF));
  ASSERT_NE(guid, nullptr);
  // The old value began with byte 0 and the GUID from seed 1 begins with 1, so the first byte is
  // enough to tell them apart.
  EXPECT_EQ(guid[0], 1) << "the GUID's bytes, not the old value's";
  EXPECT_TRUE(v.DataInline()) << "16 bytes fit the inline buffer; the block was released";
}

TEST_F(ValueData, NoDataWithoutAValue) {
  ValueProbe v;
  // A handle bound to nothing answers null.
  EXPECT_EQ(v.data(0xFFFFFFFF), nullptr);
  Hold(v, 8);
  simhost::FailNext("NBValueH::bufferData", -150);
  EXPECT_EQ(v.data(8), nullptr) << "the host could not buffer the value";
  // The failure was injected for one call only. The same request then succeeds, so a failed
  // buffering leaves the handle usable.
  EXPECT_NE(v.data(8), nullptr);
}

}  // namespace
