// The members of the host's store handle classes that the host declares inline.
//
// The out-of-line destructors of the bases, of F_Object, SMEntryHandle and
// SMPartitionHandle are their classes' key functions, so those tables and type
// information are emitted here. SMValueHandle, NBValueH, NBEntryH and SchemaH have host
// functions as key functions, so their tables stay the host's.
#include "host/handles.h"

#include "host/host.h"

namespace {

// All bits set: the unsigned form of the -1 that callers see as "no id".
constexpr unsigned int kNoID = 0xFFFFFFFFu;

// Store error numbers of the partition handle's fallbacks.
constexpr int kStoreNoPartition = -322;
// Neither number is returned bare: the partition members pass both through fsmiMakeErr first.
constexpr int kStoreNotSupported = -714;
// Status of the entry attribute members without an entry in use.

// The in-use test of an entry handle: it holds an entry, and the entry's id is not -1.
bool InUse(KovEntry* entry) {
  // The null test must come first, because id() is called on the entry itself.
  return entry != nullptr && entry->id() != kNoID;
}

}  // namespace

// ---- Reference counting ----

IF_Object::~IF_Object() {}

// The count starts at 1, so a new object already counts one reference before anyone adds another.
F_Object::F_Object() : refCount_(1) {}
F_Object::~F_Object() {}

// ---- Store bases ----

SMSearch_Base::~SMSearch_Base() {}
SMSearchContext_Base::~SMSearchContext_Base() {}
SMEntryHandle_Base::~SMEntryHandle_Base() {}
SMPartitionHandle_Base::~SMPartitionHandle_Base() {}
SMValueHandle_Base::~SMValueHandle_Base() {}

// ---- Entry handle ----

SMEntryHandle::SMEntryHandle() : entry_(nullptr), cursor_(0) {}

// The qualified call names this class's own unuse: when this body runs, the derived part of the
// handle is already destroyed.
SMEntryHandle::~SMEntryHandle() {
  SMEntryHandle::unuse();
}

int SMEntryHandle::Search() {
  return 0;
}

// A null test is enough here, since an entry that reports -1 yields kNoID either way.
unsigned int SMEntryHandle::id() {
  return entry_ != nullptr ? entry_->id() : kNoID;
}

// From here to subordinateCount() the getters report no error. Without an entry in use, ids read
// kNoID, timestamps ZeroTimeStamp, and flags and counts 0, so a caller that must tell a real 0
// from a missing entry has to check id() first.
unsigned int SMEntryHandle::partitionID() {
  return InUse(entry_) ? entry_->partitionID() : kNoID;
}
unsigned int SMEntryHandle::parentID() {
  return InUse(entry_) ? entry_->parentID() : kNoID;
}
unsigned int SMEntryHandle::classID() {
  return InUse(entry_) ? entry_->classID() : kNoID;
}
TIMESTAMP SMEntryHandle::cts() {
  return InUse(entry_) ? entry_->cts() : ZeroTimeStamp;
}
TIMESTAMP SMEntryHandle::mts() {
  return InUse(entry_) ? entry_->mts() : ZeroTimeStamp;
}
unsigned int SMEntryHandle::flags() {
  return InUse(entry_) ? entry_->flags() : 0;
}
unsigned int SMEntryHandle::internalflags() {
  return InUse(entry_) ? entry_->internalflags() : 0;
}
unsigned int SMEntryHandle::subordinateCount() {
  return InUse(entry_) ? entry_->subordinateCount() : 0;
}

unicode* SMEntryHandle::rdn(unicode* buffer) {
  if (InUse(entry_)) return entry_->rdn(buffer);
  // With no entry in use the caller still gets a terminated, empty name, so buffer must have room
  // for at least one unit.
  buffer[0] = 0;
  return buffer;
}

// The fallback is a plain -1, not STATUS_NO_ENTRY_IN_USE as in the attribute members below, and it
// leaves *count and ids untouched.
int SMEntryHandle::getAncestorIDs(unsigned long* count, unsigned int* ids) {
  return InUse(entry_) ? entry_->getAncestorIDs(count, ids) : -1;
}

// The same lookup as the overload below, with flags fixed at 0.
int SMEntryHandle::getAttribute(SMValueHandle* value, unsigned int attrID, unsigned long length,
                                const void* data) {
  return InUse(entry_) ? entry_->getAttribute(value, attrID, length, data, 0)
                       : STATUS_NO_ENTRY_IN_USE;
}

int SMEntryHandle::getAttribute(SMValueHandle* value, unsigned int attrID, unsigned long length,
                                const void* data, unsigned int flags) {
  return InUse(entry_) ? entry_->getAttribute(value, attrID, length, data, flags)
                       : STATUS_NO_ENTRY_IN_USE;
}

int SMEntryHandle::getAttribute(SMValueHandle* value, unsigned int attrID, const TIMESTAMP& ts) {
  return InUse(entry_) ? entry_->getAttribute(value, attrID, ts, nullptr) : STATUS_NO_ENTRY_IN_USE;
}

// Although it writes, this member uses the full in-use test, unlike the setters below: an entry
// whose id is -1 is refused here.
int SMEntryHandle::insertAttributeValue(unsigned int attrID, unsigned int syntax,
                                        const TIMESTAMP* ts, unsigned long length, const void* data,
                                        SMValueHandle* value) {
  return InUse(entry_) ? entry_->insertAttributeValue(attrID, syntax, ts, length, data, value)
                       : STATUS_NO_ENTRY_IN_USE;
}

// The setters test only that an entry is held: they reach an entry that reports -1.
int SMEntryHandle::partitionID(unsigned int partition) {
  // With no entry held, this and the setters after it return whatever testState() reports, and the
  // new value is dropped.
  return entry_ != nullptr ? entry_->partitionID(partition) : testState();
}
int SMEntryHandle::cts(const TIMESTAMP& ts) {
  return entry_ != nullptr ? entry_->cts(ts) : testState();
}
int SMEntryHandle::mts(const TIMESTAMP& ts) {
  return entry_ != nullptr ? entry_->mts(ts) : testState();
}
int SMEntryHandle::flags(unsigned int value) {
  return entry_ != nullptr ? entry_->flags(value) : testState();
}
int SMEntryHandle::internalflags(unsigned int value) {
  return entry_ != nullptr ? entry_->internalflags(value) : testState();
}
int SMEntryHandle::parentID(unsigned int parent) {
  return entry_ != nullptr ? entry_->parentID(parent) : testState();
}
int SMEntryHandle::subordinateCount(unsigned int count) {
  return entry_ != nullptr ? entry_->subordinateCount(count) : testState();
}
int SMEntryHandle::setAncestorIDs(unsigned long count, unsigned int* ids) {
  return entry_ != nullptr ? entry_->setAncestorIDs(count, ids) : testState();
}
int SMEntryHandle::classID(unsigned int classID) {
  return entry_ != nullptr ? entry_->classID(classID) : testState();
}
int SMEntryHandle::setRDN(const unicode* name, const unicode* delims) {
  return entry_ != nullptr ? entry_->setRDN(name, delims) : testState();
}

// Auxiliary classes are accepted and ignored: both members return 0 for any class id and change
// nothing.
int SMEntryHandle::AddAuxillaryClass(unsigned int) {
  return 0;
}
int SMEntryHandle::RemoveAuxillaryClass(unsigned int) {
  return 0;
}

// The composed members call through the table, so a derived handle's versions are used.
int SMEntryHandle::insertChildExt(const unicode* rdn, unsigned int classID, unsigned int flags,
                                  unsigned int partitionID, const TIMESTAMP* cts,
                                  const TIMESTAMP* mts, unsigned int internalflags,
                                  SMEntryHandle* child) {
  // The extended form takes one more argument than this one, and 0 is passed for it.
  return this->insertChildExt2(rdn, classID, flags, partitionID, cts, mts, internalflags, child, 0);
}

// The walk's position lives in the caller's *attrID. Zeroing it restarts the walk, so whatever the
// caller had there is lost; later steps must pass the same variable to nextAttributeDTS unchanged.
int SMEntryHandle::firstAttributeDTS(unsigned int* attrID, TIMESTAMP* ts) {
  *attrID = 0;
  return this->nextAttributeDTS(attrID, ts);
}

// Restarts in the same way through *entryID; presentOnly and value go on to the next step as
// given.
int SMEntryHandle::firstReferenceToMe(unsigned int* entryID, bool presentOnly,
                                      SMValueHandle* value) {
  *entryID = 0;
  return this->nextReferenceToMe(entryID, presentOnly, value);
}

// There is no id to reset here, so the final true asks for the first value instead.
int SMEntryHandle::firstValueReferencingMeFromEntry(unsigned int attrID, SMValueHandle* value) {
  return getValueReferencingMeFromEntry(attrID, value, true);
}

// ---- Partition handle ----

SMPartitionHandle::SMPartitionHandle() : partition_(nullptr) {}

SMPartitionHandle::~SMPartitionHandle() {
  SMPartitionHandle::unuse();
}

int SMPartitionHandle::Search() {
  return 0;
}

// Partition getters test only that a partition is held; there is no check for an id of -1 as with
// entries. The fallbacks follow the entry getters: kNoID for ids, 0 for type, state and flags,
// ZeroTimeStamp for the time.
unsigned int SMPartitionHandle::id() {
  return partition_ != nullptr ? partition_->id() : kNoID;
}
unsigned int SMPartitionHandle::rootID() {
  return partition_ != nullptr ? partition_->rootID() : kNoID;
}
unsigned long SMPartitionHandle::type() {
  return partition_ != nullptr ? partition_->type() : 0;
}
unsigned long SMPartitionHandle::state() {
  return partition_ != nullptr ? partition_->state() : 0;
}
unsigned long SMPartitionHandle::flags() {
  return partition_ != nullptr ? partition_->flags() : 0;
}
TIMESTAMP SMPartitionHandle::lastTimeStampIssued() {
  return partition_ != nullptr ? partition_->lastTimeStampIssued() : ZeroTimeStamp;
}

// Unlike the entry setters, which fall back on testState(), these members answer a missing
// partition with a fixed store error.
int SMPartitionHandle::purge() {
  return partition_ != nullptr ? partition_->purge() : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::rootID(unsigned int root) {
  return partition_ != nullptr ? partition_->rootID(root) : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::type(unsigned int value) {
  return partition_ != nullptr ? partition_->type(value) : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::state(unsigned int value) {
  return partition_ != nullptr ? partition_->state(value) : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::flags(unsigned int value) {
  return partition_ != nullptr ? partition_->flags(value) : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::lastTimeStampIssued(TIMESTAMP& ts) {
  return partition_ != nullptr ? partition_->lastTimeStampIssued(ts)
                               : fsmiMakeErr(kStoreNoPartition);
}
// Without a partition *count is not written, so the caller must look at the status before using
// it.
int SMPartitionHandle::entryCount(unsigned int* count) {
  return partition_ != nullptr ? partition_->entryCount(count) : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::entryCountFromChangeCache(unsigned int* count) {
  return partition_ != nullptr ? partition_->entryCountFromChangeCache(count)
                               : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::addToChangeCache(unsigned int entryID, unsigned long size, char* data,
                                        TIMESTAMP* ts) {
  return partition_ != nullptr ? partition_->addToChangeCache(entryID, size, data, ts)
                               : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::removeFromChangeCache(unsigned int entryID) {
  return partition_ != nullptr ? partition_->removeFromChangeCache(entryID)
                               : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::isInChangeCache(unsigned int entryID) {
  return partition_ != nullptr ? partition_->isInChangeCache(entryID)
                               : fsmiMakeErr(kStoreNoPartition);
}
int SMPartitionHandle::clearChangeCache() {
  return partition_ != nullptr ? partition_->clearChangeCache() : fsmiMakeErr(kStoreNoPartition);
}

// These three short overloads fail whether or not a partition is held, and the two walks leave the
// caller's id unwritten. The change cache is reached through the longer overloads.
int SMPartitionHandle::addToChangeCache(unsigned int) {
  return fsmiMakeErr(kStoreNotSupported);
}
int SMPartitionHandle::firstInChangeCache(unsigned int*) {
  return fsmiMakeErr(kStoreNotSupported);
}
int SMPartitionHandle::nextInChangeCache(unsigned int*) {
  return fsmiMakeErr(kStoreNotSupported);
}

namespace {

// One change-cache walk step over a local length, stored back only on success.
int Walk(KovPartition* partition, int leading, unsigned long startLength, unsigned long size,
         char* buffer, unsigned long* length, unsigned int* entryID, TIMESTAMP* ts) {
  // firstInChangeCache relies on this test, as it passes the pointer on unchecked.
  if (partition == nullptr) return fsmiMakeErr(kStoreNoPartition);
  // The partition works on this copy, so a failed step leaves the caller's *length as it was. Only
  // the length is shielded: buffer, entryID and ts are handed over directly.
  unsigned long local = startLength;
  int status = partition->nextInChangeCache(leading, size, buffer, &local, entryID, ts);
  if (status == 0) *length = local;
  return status;
}

}  // namespace

// Starts with leading 1 and length 0, so *length is output only and need not be set beforehand.
int SMPartitionHandle::firstInChangeCache(unsigned long size, char* buffer, unsigned long* length,
                                          unsigned int* entryID, TIMESTAMP* ts) {
  return Walk(partition_, 1, 0, size, buffer, length, entryID, ts);
}
// Here *length is input as well: it must still hold the length the previous step stored, and
// buffer that step's data. The null test comes before the call because *length is read while the
// arguments are built; without a partition it is never touched.
int SMPartitionHandle::nextInChangeCache(unsigned long size, char* buffer, unsigned long* length,
                                         unsigned int* entryID, TIMESTAMP* ts) {
  return partition_ != nullptr ? Walk(partition_, 0, *length, size, buffer, length, entryID, ts)
                               : fsmiMakeErr(kStoreNoPartition);
}
// Differs from firstInChangeCache only in starting from the caller's *length rather than 0, and
// from nextInChangeCache only in passing leading as 1. The caller therefore fills buffer and
// *length before the call.
int SMPartitionHandle::positionInChangeCache(unsigned long size, char* buffer,
                                             unsigned long* length, unsigned int* entryID,
                                             TIMESTAMP* ts) {
  return partition_ != nullptr ? Walk(partition_, 1, *length, size, buffer, length, entryID, ts)
                               : fsmiMakeErr(kStoreNoPartition);
}

// ---- Value handles ----

SMValueHandle::SMValueHandle()
    : entryID_(-1),
      store_(0),
      value_(0),
      reserved_(0),
      valueSize_(0),
      valueSyntax_(0),
      attrID_(kNoID),
      index_(~uint64_t{0}),
      valueFlags_(0),
      present_(0),
      kind_(0) {}

// attrID_ counts only while value_ is set; without a value the handle answers kNoID whatever the
// field holds.
unsigned int SMValueHandle::attrID() {
  return value_ != 0 ? attrID_ : kNoID;
}

// The inline buffer is deliberately left uninitialised: only data_/length_ say what it holds.
NBValueH::NBValueH() : data_(nullptr), length_(0), bufferSize_(0) {}

NBValueH::~NBValueH() {
  freeData();
}

// Forgets the bytes but keeps the buffer and its size. With length_ at 0, the next data() goes to
// bufferData instead of returning old contents.
void NBValueH::clearData() {
  length_ = 0;
}

void NBValueH::freeData() {
  // data_ may point at inline_, which is part of this object and must not reach delete[]; any
  // other non-null pointer is an array the handle owns.
  if (data_ != nullptr && data_ != inline_) delete[] data_;
  // Resetting the pointer and size makes a second call harmless, such as the destructor's after an
  // explicit freeData.
  data_ = nullptr;
  bufferSize_ = 0;
  clearData();
}

// Bytes already held are reused when they cover the request: with length_ 20, a request for 16
// returns data_ and one for 32 goes to bufferData. A length_ of 0 counts as nothing held, even for
// a request of 0 bytes. The buffer stays the handle's, so the caller must not delete it, and a
// pointer to it is dead after freeData.
void* NBValueH::data(unsigned long size) {
  if (length_ != 0 && data_ != nullptr && length_ >= size) return data_;
  return bufferData(size);
}

NBEntryH::NBEntryH() {}
NBEntryH::~NBEntryH() {}

SchemaH::SchemaH() : definition_(0) {}

// ---- Host store objects: the carried readers of a partition ----

unsigned int KovPartition::id() {
  // The partition's readers return their fields as they stand; the null test belongs to the
  // SMPartitionHandle getters that call them.
  return id_;
}
unsigned int KovPartition::rootID() {
  return rootID_;
}
unsigned long KovPartition::type() {
  return type_;
}
unsigned long KovPartition::state() {
  return state_;
}
unsigned long KovPartition::flags() {
  return flags_;
}
// Returned by value, so changing the result does not alter the partition's own timestamp.
TIMESTAMP KovPartition::lastTimeStampIssued() {
  return lastTimeStampIssued_;
}
