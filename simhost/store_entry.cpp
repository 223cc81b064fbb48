// The simulated host's entry store object (KovEntry) and the host members of the entry handle
// that walk or change the store.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "simhost/control_nameserv.h"
#include "simhost/internal_writes.h"
#include "simhost/store.h"

using namespace simhost::detail;

namespace {

// Reads and changes single entries of the directory model, and moves entry handles through its
// tree. KovEntry holds only an entry ID and looks the entry up again under the directory lock on
// each access, so it can outlive its entry and then answers with a fallback or an error.
// SMEntryHandle keeps a KovEntry in entry_ and moves by replacing it; value handles move by
// binding again at position() + 1. Changes to names, parents and values are followed by
// IndexEntry. kNoID stands for no entry, class or attribute, and ends the list from getAttrIdList.
constexpr unsigned int kNoID = 0xFFFFFFFFu;

// Compares the whole struct byte by byte, so every field must agree, not just the two that Later
// looks at.
bool SameStamp(const TIMESTAMP& a, const TIMESTAMP& b) {
  return std::memcmp(&a, &b, sizeof(TIMESTAMP)) == 0;
}
// Seconds decide first and event breaks a tie: (10, 2) is later than (10, 1), and (11, 0) is later
// than both. Equal stamps are not later than each other.
bool Later(const TIMESTAMP& a, const TIMESTAMP& b) {
  if (a.seconds != b.seconds) return a.seconds > b.seconds;
  return a.event > b.event;
}

// The attribute's distributed timestamp: the latest modification of its values.
TIMESTAMP AttributeStamp(const ValueSpan<Value>& values) {
  // With no values the result stays ZeroTimeStamp. Values that are not present count too, so
  // stamps at seconds 5, 9 and 7 give 9 whatever their state.
  TIMESTAMP t = ZeroTimeStamp;
  for (const Value& v : values)
    if (Later(v.mts, t)) t = v.mts;
  return t;
}

// A value that refers to the entry `target`.
bool RefersTo(const Value& v, uint32_t target, bool presentOnly) {
  // The size test must come before the copy below, which reads exactly four bytes.
  if (v.syntax() != simhost::kSyntaxEntryReference || v.bytes.size() != 4) return false;
  if (presentOnly && !v.present()) return false;
  uint32_t id;
  // Copied rather than cast, since the byte buffer need not be aligned for a uint32_t.
  std::memcpy(&id, v.bytes.data(), 4);
  return id == target;
}

}  // namespace

// ---- KovEntry: one entry, read and changed in the model ----

KovEntry::KovEntry(uint32_t entryID) : entryID_(entryID) {}
// Nothing is owned here: deleting a KovEntry leaves the entry itself in the model.
KovEntry::~KovEntry() {}

// Declares lock and e in the calling method, so the lock is held until that method returns and e
// stays usable for the rest of it. Use it once per method, at the top level of the body, because
// it also returns.
#define ENTRY_OR(fallback)      \
  auto lock = LockDir();        \
  Entry* e = FindAny(entryID_); \
  if (e == nullptr) return (fallback)

unsigned int KovEntry::id() {
  SIM_RECORD_AS("KovEntry::id");
  ENTRY_OR(kNoID);
  return e->id;
}
unsigned int KovEntry::partitionID() {
  SIM_RECORD_AS("KovEntry::partitionID()");
  ENTRY_OR(kNoID);
  return e->partitionID;
}
// Moves this one entry; its children keep the partition they have. The target partition must
// already exist.
int KovEntry::partitionID(unsigned int partition) {
  SIM_HOOK_AS("KovEntry::partitionID(value)", partition);
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  if (FindPartition(partition) == nullptr) return fsmiMakeErr(simhost::kStoreNotFound);
  e->partitionID = partition;
  return 0;
}
TIMESTAMP KovEntry::cts() {
  SIM_RECORD_AS("KovEntry::cts()");
  ENTRY_OR(ZeroTimeStamp);
  return e->cts;
}
// Stored directly, with no change sent, unlike the mts setter.
int KovEntry::cts(const TIMESTAMP& ts) {
  SIM_HOOK_AS("KovEntry::cts(value)", ts.seconds);
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  e->cts = ts;
  return 0;
}
TIMESTAMP KovEntry::mts() {
  SIM_RECORD_AS("KovEntry::mts()");
  ENTRY_OR(ZeroTimeStamp);
  return e->mts;
}
int KovEntry::mts(const TIMESTAMP& ts) {
  SIM_HOOK_AS("KovEntry::mts(value)", ts.seconds);
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  simhost::DirectoryChange change;
  change.kind = simhost::DirectoryChange::Kind::kTimestamp;
  change.before = ImageOf(*e);
  // Starting from a copy of the before image makes mts the only difference between the two.
  change.after = change.before;
  change.after.mts = ts;
  // The change is sent before the model is touched, so a nonzero status leaves the entry with its
  // old timestamp.
  if (int status = SendChange(std::move(change), InTransaction())) return status;
  e->mts = ts;
  return 0;
}
unsigned int KovEntry::flags() {
  SIM_RECORD_AS("KovEntry::flags()");
  ENTRY_OR(0);
  return e->flags;
}
int KovEntry::flags(unsigned int value) {
  SIM_HOOK_AS("KovEntry::flags(value)", value);
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  e->flags = value;
  return 0;
}
unsigned int KovEntry::internalflags() {
  SIM_RECORD_AS("KovEntry::internalflags()");
  ENTRY_OR(0);
  return e->internalFlags;
}
int KovEntry::internalflags(unsigned int value) {
  SIM_HOOK_AS("KovEntry::internalflags(value)", value);
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  e->internalFlags = value;
  return 0;
}
unsigned int KovEntry::parentID() {
  SIM_RECORD_AS("KovEntry::parentID()");
  ENTRY_OR(kNoID);
  return e->parent;
}
int KovEntry::parentID(unsigned int parent) {
  SIM_HOOK_AS("KovEntry::parentID(value)", parent);
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  // The new parent must exist and must not be the entry itself; on refusal the old parent stays.
  if (parent == e->id || FindAny(parent) == nullptr) return ERR_ENTRY_NOT_FOUND;
  e->parent = parent;
  // Runs after the assignment so that the indexing sees the new parent.
  IndexEntry(e->id);
  return 0;
}
unsigned int KovEntry::classID() {
  SIM_RECORD_AS("KovEntry::classID()");
  ENTRY_OR(kNoID);
  return e->classID;
}
int KovEntry::classID(unsigned int classID) {
  SIM_HOOK_AS("KovEntry::classID(value)", classID);
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  auto name = gDir.attrNames.find(classID);
  // rfind with position 0 can match only at the start, so this asks whether the name begins with
  // "class:". IDs of ordinary attributes are refused.
  if (name == gDir.attrNames.end() || name->second.rfind(u"class:", 0) != 0)
    return ERR_INVALID_REQUEST;
  e->classID = classID;
  // Drops the six-unit prefix, so "class:User" is stored as "User" and the class ID and name stay
  // in step.
  e->objectClass = simhost::Utf8(name->second.substr(6));
  return 0;
}
unicode* KovEntry::rdn(unicode* buffer) {
  SIM_RECORD_AS("KovEntry::rdn", buffer);
  // Written out instead of using ENTRY_OR because the buffer is returned in every case; a missing
  // entry gives an empty string. The buffer must have room for kDNUnits units.
  auto lock = LockDir();
  Entry* e = FindAny(entryID_);
  CopyBounded(e != nullptr ? e->rdn.str() : std::u16string(), buffer, kDNUnits);
  return buffer;
}
unsigned int KovEntry::subordinateCount() {
  SIM_RECORD_AS("KovEntry::subordinateCount()");
  ENTRY_OR(0);
  // A count that was set explicitly wins over the real number of children: after setting 5, an
  // entry with two children reports 5. A stored 0 also counts as set.
  if (e->subordinateCount) return *e->subordinateCount;
  return ChildCount(e->id);
}
int KovEntry::subordinateCount(unsigned int count) {
  SIM_HOOK_AS("KovEntry::subordinateCount(value)", count);
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  e->subordinateCount = count;
  return 0;
}

int KovEntry::insertAttributeValue(unsigned int attrID, unsigned int syntax, const TIMESTAMP* ts,
                                   unsigned long length, const void* data, SMValueHandle* value) {
  SIM_HOOK_AS("KovEntry::insertAttributeValue", attrID, syntax, length);
  // Null data is accepted only together with length 0, which stores an empty value.
  if (length != 0 && data == nullptr) return ERR_INVALID_REQUEST;
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  Value v;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (length != 0) v.bytes.assign(bytes, bytes + length);
  v.SetSyntax(static_cast<int>(syntax));
  // Without a timestamp from the caller the value gets a fresh one.
  v.mts = ts != nullptr ? *ts : NextTimestamp();
  auto values = e->attrs[attrID];
  values.push_back(std::move(v));
  IndexEntry(e->id);
  // The new value was appended, so its index is size() - 1. The value stays inserted even if bind
  // returns an error, and a null handle simply skips the binding.
  return value != nullptr ? value->bind(entryID_, attrID, values.size() - 1, false) : 0;
}

int KovEntry::getAncestorIDs(unsigned long* count, unsigned int* ids) {
  // *count is read here as the capacity of ids, so the caller must set it before the call.
  SIM_HOOK_AS("KovEntry::getAncestorIDs", *count);
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  std::vector<uint32_t> chain;
  // Collects the nearest parent first and ends once the root is in the chain. With root 1, an
  // entry under 3 under 1 gives {3, 1}; the root itself gives an empty chain.
  for (Entry* p = e; p->id != gDir.rootID;) {
    p = FindAny(p->parent);
    // A parent that cannot be found ends the chain early without an error. The size limit ends the
    // walk if the parent links form a loop.
    if (p == nullptr || chain.size() > gDir.entries.size()) break;
    chain.push_back(p->id);
  }
  // A capacity of 1 for two ancestors sets *count to 2 and leaves ids untouched, so the caller can
  // allocate and call again.
  if (*count < chain.size()) {
    *count = chain.size();
    return ERR_BUFFER_TOO_SMALL;
  }
  std::copy(chain.begin(), chain.end(), ids);
  *count = chain.size();
  return 0;
}

// The ancestors follow the parents, so the first ID becomes the parent.
int KovEntry::setAncestorIDs(unsigned long count, unsigned int* ids) {
  SIM_HOOK_AS("KovEntry::setAncestorIDs", count);
  if (count == 0 || ids == nullptr) return ERR_INVALID_REQUEST;
  // Only the first ID is used. parentID takes the lock, checks the new parent and runs its own
  // hook, so its status is what the caller gets.
  return parentID(ids[0]);
}

int KovEntry::setRDN(const unicode* name, const unicode* delims) {
  SIM_HOOK_AS("KovEntry::setRDN", name, delims);
  if (name == nullptr) return ERR_INVALID_REQUEST;
  std::u16string rdn = FromUnicode(name);
  // Strips one leading delimiter at most: ".Users" with delimiters "." becomes "Users".
  if (!rdn.empty() && delims != nullptr && FromUnicode(delims).find(rdn[0]) != std::u16string::npos)
    rdn.erase(0, 1);  // an absolute form's leading delimiter
  // Checked after the stripping, so a name of just one delimiter is refused as empty. The upper
  // limit leaves room for the terminator when rdn() copies the name into kDNUnits units.
  if (rdn.empty() || rdn.size() >= kDNUnits) return ERR_INVALID_REQUEST;
  ENTRY_OR(ERR_ENTRY_NOT_FOUND);
  e->rdn = rdn;
  IndexEntry(e->id);
  return 0;
}

// flags bit 0: present values only.
int KovEntry::getAttribute(SMValueHandle* value, unsigned int attrID, unsigned long length,
                           const void* data, unsigned int flags) {
  SIM_HOOK_AS("KovEntry::getAttribute(value, attr, length, data, flags)", attrID, length, flags);
  if (length != 0 && data == nullptr) return ERR_INVALID_REQUEST;
  auto lock = LockDir();
  bool presentOnly = (flags & 1) != 0;
  // The loop ends when bind finds no further value. Each step goes on from position(), not from a
  // counter, so it follows wherever bind put the handle. On a match the handle stays on that
  // value.
  for (int s = value->bind(entryID_, attrID, 0, presentOnly); s == 0;
       s = value->bind(entryID_, attrID, value->position() + 1, presentOnly)) {
    Value* v = FindValue(entryID_, attrID, value->position());
    if (v->bytes.Equals(data, length)) return 0;
  }
  return ERR_NO_SUCH_VALUE;
}

int KovEntry::getAttribute(SMValueHandle* value, unsigned int attrID, const TIMESTAMP& ts,
                           void** reserved) {
  SIM_HOOK_AS("KovEntry::getAttribute(value, attr, ts)", attrID, simhost::PackTimestamp(ts),
              reserved);
  // Held over the whole search, so the value that bind found is still there when FindValue looks
  // it up.
  auto lock = LockDir();
  // Passing false includes values that are not present; the first value whose stamp matches
  // exactly wins.
  for (int s = value->bind(entryID_, attrID, 0, false); s == 0;
       s = value->bind(entryID_, attrID, value->position() + 1, false))
    if (SameStamp(FindValue(entryID_, attrID, value->position())->mts, ts)) return 0;
  return ERR_NO_SUCH_VALUE;
}

#undef ENTRY_OR

// ---- SMEntryHandle: the host's walking and changing members ----

int SMEntryHandle::purge() {
  SIM_HOOK_AS("SMEntryHandle::purge");
  if (int s = testState()) return s;
  {
    // The inner block releases the lock before the handle is given up below.
    auto lock = LockDir();
    // Only this entry goes; entries that name it as their parent stay in the model.
    gDir.entries.erase(entry_->id());
    IndexEntry(entry_->id());
  }
  return SMEntryHandle::unuse();
}

namespace {

// The first entry after `after` (0: from the start) with the given parent.
uint32_t NextChild(uint32_t parent, uint32_t after) {
  // Children come in ascending ID order, because the map is ordered by ID. For a parent with
  // children 4 and 9, after 4 comes 9, and after 9 comes 0 for none. An entry that is its own
  // parent is skipped, as are remote-only entries.
  for (auto it = gDir.entries.upper_bound(after); it != gDir.entries.end(); ++it)
    if (it->second.parent == parent && it->first != parent && !it->second.remoteOnly)
      return it->first;
  return 0;
}

}  // namespace

int SMEntryHandle::sibling() {
  SIM_HOOK_AS("SMEntryHandle::sibling");
  if (int s = testState()) return s;
  auto lock = LockDir();
  // Both calls take the directory lock again while it is held here, so LockDir must allow nesting
  // on one thread.
  uint32_t next = NextChild(entry_->parentID(), entry_->id());
  if (next == 0) return fsmiMakeErr(simhost::kStoreNoMore);
  // The old object is dropped only once a sibling is known, so at the end of the list the handle
  // stays where it was. The live handle count does not change, as the handle remains in use.
  delete entry_;
  entry_ = new KovEntry(next);
  return 0;
}

int SMEntryHandle::child() {
  SIM_HOOK_AS("SMEntryHandle::child");
  if (int s = testState()) return s;
  auto lock = LockDir();
  // Starting after 0 finds the child with the lowest ID; sibling() then carries on from there.
  uint32_t first = NextChild(entry_->id(), 0);
  if (first == 0) return fsmiMakeErr(simhost::kStoreNoMore);
  delete entry_;
  entry_ = new KovEntry(first);
  return 0;
}

int SMEntryHandle::insertChild(const unicode* rdn, unsigned int classID, SMEntryHandle* child) {
  // The child takes this handle's partition, zero flags and fresh timestamps. There is no hook
  // here, so the journal shows the call as insertChildExt2.
  return SMEntryHandle::insertChildExt2(rdn, classID, 0, partitionID(), nullptr, nullptr, 0, child,
                                        0);
}

int SMEntryHandle::insertChildExt2(const unicode* rdn, unsigned int classID, unsigned int flags,
                                   unsigned int partitionID, const TIMESTAMP* cts,
                                   const TIMESTAMP* mts, unsigned int internalflags,
                                   SMEntryHandle* child, unsigned int encryptionScheme) {
  SIM_HOOK_AS("SMEntryHandle::insertChildExt2", rdn, classID, flags, partitionID, internalflags,
              child, encryptionScheme);
  if (int s = testState()) return s;
  if (rdn == nullptr || rdn[0] == 0) return ERR_INVALID_REQUEST;
  std::u16string name = FromUnicode(rdn);
  if (name.size() >= kDNUnits) return ERR_INVALID_REQUEST;
  auto lock = LockDir();
  uint32_t parent = entry_->id();
  // Names are unique under one parent. This check and the next come before nextID is advanced, so
  // a refused insert uses up no ID.
  if (ChildWithRdn(parent, name)) return ERR_ENTRY_EXISTS;
  if (FindPartition(partitionID) == nullptr) return fsmiMakeErr(simhost::kStoreNotFound);
  Entry e;
  e.id = gDir.nextID++;
  e.parent = parent;
  e.rdn = name;
  e.classID = classID;
  auto className = gDir.attrNames.find(classID);
  // An unknown class is not refused here, unlike in KovEntry::classID: the ID is stored and
  // objectClass is left unset.
  if (className != gDir.attrNames.end() && className->second.rfind(u"class:", 0) == 0)
    e.objectClass = simhost::Utf8(className->second.substr(6));
  e.cts = cts != nullptr ? *cts : NextTimestamp();
  // Falls back to the creation time, so a new entry without given stamps has equal cts and mts.
  e.mts = mts != nullptr ? *mts : e.cts;
  e.flags = flags;
  e.internalFlags = internalflags;
  e.partitionID = partitionID;
  // Kept aside because e is moved from on the next line.
  uint32_t id = e.id;
  gDir.entries[id] = std::move(e);
  IndexEntry(id);
  if (child != nullptr) {
    // A handle that held nothing becomes live and is counted; one already in use only swaps its
    // entry. The parent ID was read earlier, so child may even be this same handle.
    if (child->entry_ == nullptr) ++gCounters.liveHandles;
    delete child->entry_;
    child->entry_ = new KovEntry(id);
  }
  return 0;
}

int SMEntryHandle::getAttribute(SMValueHandle* value) {
  SIM_HOOK_AS("SMEntryHandle::getAttribute(value)");
  if (int s = testState()) return s;
  auto lock = LockDir();
  Entry* e = FindAny(entry_->id());
  // Attributes left without values are passed over, since there is nothing in them to bind to.
  for (auto& [attr, values] : e->attrs)
    if (!values.empty()) return value->bind(e->id, attr, 0, false);
  // Releases the value handle so that it does not keep pointing at an earlier value.
  value->unuse();
  return ERR_NO_SUCH_ATTRIBUTE;
}

int SMEntryHandle::getAttribute(SMValueHandle* value, unsigned int attrID) {
  SIM_HOOK_AS("SMEntryHandle::getAttribute(value, attr)", attrID);
  if (int s = testState()) return s;
  return value->bind(entry_->id(), attrID, 0, false);
}

// The next value of the entry after the one the value handle holds, across attributes.
int SMEntryHandle::nextAttribute(SMValueHandle* value) {
  SIM_HOOK_AS("SMEntryHandle::nextAttribute");
  if (int s = testState()) return s;
  unsigned int attr = value->attrID();
  // An unbound value handle starts at the first value, so a loop can use this method alone.
  if (attr == kNoID) return getAttribute(value);
  auto lock = LockDir();
  uint32_t id = entry_->id();
  // Tries the same attribute first, then the next higher attribute ID that has values. Attribute 3
  // with two values and 8 with one are visited as (3, 0), (3, 1), (8, 0), then kStoreNoMore. attr
  // was read beforehand, so the walk does not depend on what a failed bind does to the handle.
  if (value->bind(id, attr, value->position() + 1, false) == 0) return 0;
  Entry* e = FindAny(id);
  for (auto it = e->attrs.upper_bound(attr); it != e->attrs.end(); ++it)
    if (!it->second.empty()) return value->bind(id, it->first, 0, false);
  return fsmiMakeErr(simhost::kStoreNoMore);
}

int SMEntryHandle::setAttributeDTS(unsigned int attrID, const TIMESTAMP& ts) {
  SIM_HOOK_AS("SMEntryHandle::setAttributeDTS", attrID, ts.seconds);
  if (int s = testState()) return s;
  auto lock = LockDir();
  Entry* e = FindAny(entry_->id());
  auto it = e->attrs.find(attrID);
  if (it == e->attrs.end()) return ERR_NO_SUCH_ATTRIBUTE;
  // An attribute has no stamp of its own; its time is derived from its values, so each of them is
  // set.
  for (Value& v : it->second) v.mts = ts;
  return 0;
}

int SMEntryHandle::getAttributeDTS(unsigned int attrID, TIMESTAMP* ts) {
  SIM_HOOK_AS("SMEntryHandle::getAttributeDTS", attrID);
  if (int s = testState()) return s;
  auto lock = LockDir();
  Entry* e = FindAny(entry_->id());
  auto it = e->attrs.find(attrID);
  if (it == e->attrs.end() || it->second.empty()) return ERR_NO_SUCH_ATTRIBUTE;
  *ts = AttributeStamp(it->second);
  return 0;
}

int SMEntryHandle::nextAttributeDTS(unsigned int* attrID, TIMESTAMP* ts) {
  SIM_HOOK_AS("SMEntryHandle::nextAttributeDTS", *attrID);
  if (int s = testState()) return s;
  auto lock = LockDir();
  Entry* e = FindAny(entry_->id());
  // *attrID is both the starting point and the result: with attributes 3 and 8, passing 3 returns
  // 8. At the end neither output is changed.
  for (auto it = e->attrs.upper_bound(*attrID); it != e->attrs.end(); ++it)
    if (!it->second.empty()) {
      *attrID = it->first;
      *ts = AttributeStamp(it->second);
      return 0;
    }
  return fsmiMakeErr(simhost::kStoreNoMore);
}

// The next entry after *entryID holding a value that refers to this entry.
int SMEntryHandle::nextReferenceToMe(unsigned int* entryID, bool presentOnly,
                                     SMValueHandle* value) {
  SIM_HOOK_AS("SMEntryHandle::nextReferenceToMe", *entryID, presentOnly);
  if (int s = testState()) return s;
  auto lock = LockDir();
  uint32_t me = entry_->id();
  // Starts strictly after *entryID, so each entry is reported once however many references it
  // holds; getValueReferencingMeFromEntry walks the rest. The entry itself is not left out if it
  // refers to itself.
  for (auto it = gDir.entries.upper_bound(*entryID); it != gDir.entries.end(); ++it)
    for (auto& [attr, values] : it->second.attrs)
      for (size_t i = 0; i < values.size(); ++i)
        if (RefersTo(values[i], me, presentOnly)) {
          *entryID = it->first;
          return value != nullptr ? value->bind(it->first, attr, i, presentOnly) : 0;
        }
  return fsmiMakeErr(simhost::kStoreNoMore);
}

// Walks the values of attrID, on the entry the value handle is on, that refer to this entry.
int SMEntryHandle::getValueReferencingMeFromEntry(unsigned int attrID, SMValueHandle* value,
                                                  bool first) {
  SIM_HOOK_AS("SMEntryHandle::getValueReferencingMeFromEntry", attrID, first);
  if (int s = testState()) return s;
  unsigned int from = value->entryID();
  // The value handle chooses the entry to search, so it must already be bound.
  if (from == kNoID) return ERR_NO_SUCH_VALUE;
  auto lock = LockDir();
  uint32_t me = entry_->id();
  // A continued walk starts after the handle's position, which belongs to the attribute it is on,
  // so pass the same attrID as before.
  unsigned long start = first ? 0 : value->position() + 1;
  for (int s = value->bind(from, attrID, start, false); s == 0;
       s = value->bind(from, attrID, value->position() + 1, false))
    if (RefersTo(*FindValue(from, attrID, value->position()), me, false)) return 0;
  return fsmiMakeErr(simhost::kStoreNoMore);
}

int SMEntryHandle::nextValueReferencingMeFromEntry(unsigned int attrID, SMValueHandle* value) {
  return getValueReferencingMeFromEntry(attrID, value, false);
}

int SMEntryHandle::getAttrIdList(unsigned int** list) {
  SIM_HOOK_AS("SMEntryHandle::getAttrIdList");
  *list = nullptr;
  if (int s = testState()) return s;
  auto lock = LockDir();
  Entry* e = FindAny(entry_->id());
  // One slot more than the attributes, for the end mark; an entry without attributes still gets a
  // list. Attributes 3 and 8 give {3, 8, kNoID}.
  auto* out = static_cast<unsigned int*>(std::malloc((e->attrs.size() + 1) * sizeof(unsigned int)));
  if (out == nullptr) return ERR_OUT_OF_MEMORY;
  size_t n = 0;
  // Attributes without values are listed too, unlike in nextAttribute.
  for (auto& [attr, values] : e->attrs) out[n++] = attr;
  out[n] = kNoID;
  *list = out;
  HandOut(out);
  return 0;
}

// ---- Test control ----

namespace simhost {

void SetValuePresent(uint32_t entry, const std::string& attr, size_t index, bool present) {
  auto lock = LockDir();
  // An index past the last value is ignored without a report.
  if (Value* v = FindValue(entry, AttrID(U(attr)), index)) v->SetPresent(present);
}

TIMESTAMP EntryMts(uint32_t entry) {
  return EntryModificationTime(entry);
}

std::optional<TIMESTAMP> ValueMts(uint32_t entry, const std::string& attr, size_t index) {
  auto lock = LockDir();
  Value* v = FindValue(entry, AttrID(U(attr)), index);
  // An empty result tells a missing value apart from one whose stamp is zero.
  return v != nullptr ? std::optional<TIMESTAMP>(v->mts) : std::nullopt;
}

}  // namespace simhost
