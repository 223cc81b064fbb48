// Store handle operation tables, slot by slot: every named operation of the entry and
// partition handles (and their bases) sits at the slot the host's binary interface gives it.
//
// Both the plug-in and the simulated host compile from one header, so a reorder of its
// declarations passes every behaviour test while moving the host's slots. The slots here
// are read from the compiler's own answer (the Itanium pointer to a virtual member holds
// 1 + the slot's byte offset in the table, and the this-adjustment of the part whose table
// it is) and compared with the order written out below, member by member.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/handles.h"

namespace {

struct Row {
  std::string name;
  uintptr_t slot;  // counted from the table's first slot, the destructor pair being 0 and 1
  ptrdiff_t adjustment;
};

// The table slot a pointer to a virtual member designates.
template <class Sig, class C>
Row At(const char* name, Sig C::*member) {
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } raw;
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof(raw));
  EXPECT_EQ(raw.ptr & 1, 1u) << name << " is not virtual";
  return {name, (raw.ptr - 1) / sizeof(void*), raw.adj};
}

// Each row's slot is its place in the list after the destructor pair.
void ExpectInOrder(const std::vector<Row>& rows, ptrdiff_t adjustment) {
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].slot, 2 + i) << rows[i].name;
    EXPECT_EQ(rows[i].adjustment, adjustment) << rows[i].name;
  }
}

// The entry handle's first 49 operations, as SMEntryHandle_Base declares them.
template <class C>
std::vector<Row> EntryOperations() {
  using T = const TIMESTAMP&;
  using V = SMValueHandle*;
  using U = const unicode*;
  using E = SMEntryHandle*;
  using P = const TIMESTAMP*;
  return {
      At<int()>("Search", &C::Search),
      At<int(unsigned int)>("use(unsigned int)", &C::use),
      At<int(unsigned int, U, U, unsigned int)>("use(unsigned int, name, name, unsigned int)",
                                                &C::use),
      At<int(unsigned int, P)>("use(unsigned int, TIMESTAMP const*)", &C::use),
      At<int()>("unuse", &C::unuse),
      At<int()>("purge", &C::purge),
      At<unsigned int()>("id", &C::id),
      At<unsigned int()>("partitionID()", &C::partitionID),
      At<int(unsigned int)>("partitionID(unsigned int)", &C::partitionID),
      At<TIMESTAMP()>("cts()", &C::cts),
      At<int(T)>("cts(TIMESTAMP const&)", &C::cts),
      At<TIMESTAMP()>("mts()", &C::mts),
      At<int(T)>("mts(TIMESTAMP const&)", &C::mts),
      At<unsigned int()>("flags()", &C::flags),
      At<int(unsigned int)>("flags(unsigned int)", &C::flags),
      At<unsigned int()>("internalflags()", &C::internalflags),
      At<int(unsigned int)>("internalflags(unsigned int)", &C::internalflags),
      At<unsigned int()>("parentID()", &C::parentID),
      At<int(unsigned int)>("parentID(unsigned int)", &C::parentID),
      At<unsigned int()>("classID()", &C::classID),
      At<int(unsigned int)>("classID(unsigned int)", &C::classID),
      At<unicode*(unicode*)>("rdn", &C::rdn),
      At<int(U, U)>("setRDN", &C::setRDN),
      At<int(unsigned int)>("AddAuxillaryClass", &C::AddAuxillaryClass),
      At<int(unsigned int)>("RemoveAuxillaryClass", &C::RemoveAuxillaryClass),
      At<unsigned int()>("subordinateCount()", &C::subordinateCount),
      At<int(unsigned int)>("subordinateCount(unsigned int)", &C::subordinateCount),
      At<int()>("sibling", &C::sibling),
      At<int()>("child", &C::child),
      At<int(U, unsigned int, E)>("insertChild", &C::insertChild),
      At<int(U, unsigned int, unsigned int, unsigned int, P, P, unsigned int, E)>(
          "insertChildExt", &C::insertChildExt),
      At<int(U, unsigned int, unsigned int, unsigned int, P, P, unsigned int, E, unsigned int)>(
          "insertChildExt2", &C::insertChildExt2),
      At<int(V)>("getAttribute(value)", &C::getAttribute),
      At<int(V, unsigned int)>("getAttribute(value, attr)", &C::getAttribute),
      At<int(V, unsigned int, T)>("getAttribute(value, attr, TIMESTAMP const&)", &C::getAttribute),
      At<int(V, unsigned int, unsigned long, const void*)>(
          "getAttribute(value, attr, length, data)", &C::getAttribute),
      At<int(V, unsigned int, unsigned long, const void*, unsigned int)>(
          "getAttribute(value, attr, length, data, flags)", &C::getAttribute),
      At<int(V)>("nextAttribute", &C::nextAttribute),
      At<int(unsigned int, unsigned int, P, unsigned long, const void*, V)>(
          "insertAttributeValue", &C::insertAttributeValue),
      At<int(unsigned int, T)>("setAttributeDTS", &C::setAttributeDTS),
      At<int(unsigned int, TIMESTAMP*)>("getAttributeDTS", &C::getAttributeDTS),
      At<int(unsigned int*, TIMESTAMP*)>("firstAttributeDTS", &C::firstAttributeDTS),
      At<int(unsigned int*, TIMESTAMP*)>("nextAttributeDTS", &C::nextAttributeDTS),
      At<int(unsigned long*, unsigned int*)>("getAncestorIDs", &C::getAncestorIDs),
      At<int(unsigned long, unsigned int*)>("setAncestorIDs", &C::setAncestorIDs),
      At<int(unsigned int*, bool, V)>("firstReferenceToMe", &C::firstReferenceToMe),
      At<int(unsigned int*, bool, V)>("nextReferenceToMe", &C::nextReferenceToMe),
      At<int(unsigned int, V)>("firstValueReferencingMeFromEntry",
                               &C::firstValueReferencingMeFromEntry),
      At<int(unsigned int, V)>("nextValueReferencingMeFromEntry",
                               &C::nextValueReferencingMeFromEntry),
  };
}

// The partition handle's first 27 operations, as SMPartitionHandle_Base declares them.
template <class C>
std::vector<Row> PartitionOperations() {
  using Walk = int(unsigned long, char*, unsigned long*, unsigned int*, TIMESTAMP*);
  return {
      At<int()>("Search", &C::Search),
      At<unsigned int()>("id", &C::id),
      At<unsigned int()>("rootID()", &C::rootID),
      At<int(unsigned int)>("rootID(unsigned int)", &C::rootID),
      At<unsigned long()>("flags()", &C::flags),
      At<int(unsigned int)>("flags(unsigned int)", &C::flags),
      At<unsigned long()>("type()", &C::type),
      At<int(unsigned int)>("type(unsigned int)", &C::type),
      At<unsigned long()>("state()", &C::state),
      At<int(unsigned int)>("state(unsigned int)", &C::state),
      At<TIMESTAMP()>("lastTimeStampIssued()", &C::lastTimeStampIssued),
      At<int(TIMESTAMP&)>("lastTimeStampIssued(TIMESTAMP&)", &C::lastTimeStampIssued),
      At<int(unsigned int)>("use", &C::use),
      At<int()>("unuse", &C::unuse),
      At<int()>("purge", &C::purge),
      At<int(unsigned int*)>("entryCount", &C::entryCount),
      At<int(unsigned long*)>("partitionSize", &C::partitionSize),
      At<int(unsigned int)>("addToChangeCache(unsigned int)", &C::addToChangeCache),
      At<int(unsigned int)>("removeFromChangeCache", &C::removeFromChangeCache),
      At<int(unsigned int)>("isInChangeCache", &C::isInChangeCache),
      At<int(unsigned int*)>("firstInChangeCache(unsigned int*)", &C::firstInChangeCache),
      At<int(unsigned int*)>("nextInChangeCache(unsigned int*)", &C::nextInChangeCache),
      At<int()>("clearChangeCache", &C::clearChangeCache),
      At<int(unsigned int, unsigned long, char*, TIMESTAMP*)>(
          "addToChangeCache(unsigned int, unsigned long, char*, TIMESTAMP*)", &C::addToChangeCache),
      At<Walk>("firstInChangeCache(five)", &C::firstInChangeCache),
      At<Walk>("nextInChangeCache(five)", &C::nextInChangeCache),
      At<Walk>("positionInChangeCache(five)", &C::positionInChangeCache),
  };
}

// The F_Object part's table as seen from a handle: AddRef, Release, getRefCount after the
// destructor pair, in the part that starts 8 bytes into the handle.
template <class Handle>
std::vector<Row> FObjectOperations() {
  return {
      At<int(), Handle>("F_Object::AddRef", &F_Object::AddRef),
      At<int(), Handle>("F_Object::Release", &F_Object::Release),
      At<int(), Handle>("F_Object::getRefCount", &F_Object::getRefCount),
  };
}

TEST(HandleTableOrder, EntryHandleBaseHoldsTheFirst49InOrder) {
  std::vector<Row> rows = EntryOperations<SMEntryHandle_Base>();
  ASSERT_EQ(rows.size(), 49u);
  ExpectInOrder(rows, 0);
}

TEST(HandleTableOrder, EntryHandleHoldsThe49ThenGetAttrIdList) {
  std::vector<Row> rows = EntryOperations<SMEntryHandle>();
  rows.push_back(At<int(unsigned int**)>("getAttrIdList", &SMEntryHandle::getAttrIdList));
  ASSERT_EQ(rows.size(), 50u);
  ExpectInOrder(rows, 0);
}

TEST(HandleTableOrder, PartitionHandleBaseHoldsTheFirst27InOrder) {
  std::vector<Row> rows = PartitionOperations<SMPartitionHandle_Base>();
  ASSERT_EQ(rows.size(), 27u);
  ExpectInOrder(rows, 0);
}

TEST(HandleTableOrder, PartitionHandleHoldsThe27ThenEntryCountFromChangeCache) {
  std::vector<Row> rows = PartitionOperations<SMPartitionHandle>();
  rows.push_back(At<int(unsigned int*)>("entryCountFromChangeCache",
                                        &SMPartitionHandle::entryCountFromChangeCache));
  ASSERT_EQ(rows.size(), 28u);
  ExpectInOrder(rows, 0);
}

TEST(HandleTableOrder, FObjectPartOfEachHandleHasItsThreeOperations) {
  ExpectInOrder(FObjectOperations<F_Object>(), 0);
  ExpectInOrder(FObjectOperations<SMEntryHandle>(), 8);
  ExpectInOrder(FObjectOperations<SMPartitionHandle>(), 8);
}

// The F_Object part of each handle object carries the operations F_Object's own table
// holds at those slots.
TEST(HandleTableOrder, FObjectPartOfAnObjectCarriesFObjectsOperations) {
  auto table = [](const void* object, size_t at) {
    return *reinterpret_cast<void* const* const*>(static_cast<const char*>(object) + at);
  };
  SMEntryHandle entry;
  SMPartitionHandle partition;
  F_Object alone;
  for (size_t k = 2; k < 5; ++k) {
    EXPECT_EQ(table(&entry, 8)[k], table(&alone, 0)[k]) << "entry, F_Object slot " << k;
    EXPECT_EQ(table(&partition, 8)[k], table(&alone, 0)[k]) << "partition, F_Object slot " << k;
  }
}

}  // namespace
