// The simulated host's members of the value, name-base and schema handles, F_Object and
// fsmiMakeErr.
//
// A value, entry or schema handle counts as live (GetBalance().liveHandles) from the host
// call that binds it to the store until the host call that releases it.
#include <cstring>
#include <new>

#include "simhost/store.h"

using namespace simhost::detail;

namespace simhost::detail {

// Implements handles that let callers walk and edit the simulated directory. A value handle stores
// an entry ID, attribute ID and index instead of a pointer, and FindValue looks the value up again
// under the lock, so a value that has gone is reported as missing. The find and next calls meet in
// bind, which positions the handle or releases it on failure. NBValueH adds a byte buffer, which
// it clears before moving. Entry handles own a KovEntry, while a schema handle packs its attribute
// ID into one word. Binding and releasing must keep gCounters.liveHandles in step.
Value* FindValue(uint32_t entryID, uint32_t attrID, uint64_t index) {
  Entry* e = FindAny(entryID);
  if (e == nullptr) return nullptr;
  auto it = e->attrs.find(attrID);
  if (it == e->attrs.end() || index >= it->second.size()) return nullptr;
  return &it->second[index];
}

// The units argument includes the terminator and must be at least 1, since 0 would wrap in units -
// 1. With 4 units, "abc" fits whole and "abcd" is cut to "abc".
void CopyBounded(const std::u16string& s, unicode* dest, size_t units) {
  size_t n = s.size() < units ? s.size() : units - 1;
  std::memcpy(dest, s.data(), n * sizeof(unicode));
  dest[n] = 0;
}

}  // namespace simhost::detail

// Shifts a nonzero store error down by 10000, so 5 becomes -9995; 0 stays success.
extern "C" int fsmiMakeErr(int storeError) {
  SIM_RECORD(storeError);
  return storeError == 0 ? 0 : storeError - 10000;
}

// ---- F_Object ----

int F_Object::AddRef() {
  return ++refCount_;
}
int F_Object::Release() {
  // The count is kept in a local because the object may be deleted before the return, when
  // refCount_ can no longer be read.
  int left = --refCount_;
  if (left == 0) delete this;
  return left;
}
int F_Object::getRefCount() {
  return refCount_;
}
void* F_Object::operator new(size_t size) {
  return ::operator new(size);
}
void F_Object::operator delete(void* p) {
  ::operator delete(p);
}

// ---- SMValueHandle ----

SMValueHandle::~SMValueHandle() {
  SIM_RECORD_AS("SMValueHandle::~SMValueHandle");
  // Releasing here keeps the live count right when a handle is destroyed while still bound.
  SMValueHandle::unuse();
}

// Takes the first acceptable value at or after from. With values 0 and 2 present and 1 not,
// starting at 1 with presentOnly lands on 2. Any failure releases the handle, even one that was
// bound before the call.
int SMValueHandle::bind(unsigned int entryID, unsigned int attrID, unsigned long from,
                        bool presentOnly) {
  auto lock = LockDir();
  Entry* e = FindLocal(entryID);
  // This status stands if nothing is found: a remote-only entry counts as missing, and an
  // attribute without a suitable value counts as absent when the search began at 0.
  int status = e == nullptr ? int{ERR_ENTRY_NOT_FOUND} : int{ERR_NO_SUCH_ATTRIBUTE};
  if (e != nullptr) {
    auto it = e->attrs.find(attrID);
    if (it != e->attrs.end()) {
      // A search starting past 0 is a continuation, so running out means no further value, not a
      // missing attribute.
      if (from > 0) status = ERR_NO_SUCH_VALUE;
      for (uint64_t i = from; i < it->second.size(); ++i) {
        const Value& v = it->second[i];
        if (presentOnly && !v.present()) continue;
        // Counted on the change from empty to bound; moving a bound handle must not count it
        // again.
        if (value_ == 0) ++gCounters.liveHandles;
        entryID_ = static_cast<int32_t>(entryID);
        value_ = 1;
        // Size, syntax and presence are copies taken at bind time; refresh brings them up to date
        // after the store changes.
        valueSize_ = v.bytes.size();
        valueSyntax_ = static_cast<uint64_t>(v.syntax());
        attrID_ = attrID;
        index_ = i;
        present_ = v.present() ? 1 : 0;
        kind_ = presentOnly ? 1 : 0;
        return 0;
      }
    }
  }
  // The qualified name runs the base version, even on an NBValueH.
  SMValueHandle::unuse();
  return status;
}

int SMValueHandle::unuse() {
  // The test makes a repeated release harmless, so the count drops once per binding.
  if (value_ != 0) --gCounters.liveHandles;
  entryID_ = -1;
  value_ = 0;
  valueSize_ = valueSyntax_ = 0;
  attrID_ = 0xFFFFFFFFu;
  index_ = ~uint64_t{0};
  // Flags are reset here but not in bind, so they survive a successful move to the next value.
  valueFlags_ = 0;
  present_ = kind_ = 0;
  return 0;
}

unsigned int SMValueHandle::entryID() {
  return value_ != 0 ? static_cast<unsigned int>(entryID_) : 0xFFFFFFFFu;
}
unsigned int SMValueHandle::syntaxID() {
  return value_ != 0 ? static_cast<unsigned int>(valueSyntax_) : 0xFFFFFFFFu;
}

// Reads the current length from the store, not the cached valueSize_, so changes made through
// another handle show up.
unsigned long SMValueHandle::size() {
  SIM_RECORD_AS("SMValueHandle::size");
  auto lock = LockDir();
  Value* v = value_ != 0 ? FindValue(entryID_, attrID_, index_) : nullptr;
  return v != nullptr ? v->bytes.size() : 0;
}

TIMESTAMP SMValueHandle::mts() {
  SIM_RECORD_AS("SMValueHandle::mts()");
  auto lock = LockDir();
  Value* v = value_ != 0 ? FindValue(entryID_, attrID_, index_) : nullptr;
  return v != nullptr ? v->mts : ZeroTimeStamp;
}

int SMValueHandle::mts(const TIMESTAMP& ts) {
  SIM_HOOK_AS("SMValueHandle::mts(ts)", ts.seconds);
  auto lock = LockDir();
  Value* v = value_ != 0 ? FindValue(entryID_, attrID_, index_) : nullptr;
  if (v == nullptr) return ERR_NO_SUCH_VALUE;
  v->mts = ts;
  return 0;
}

// Flags belong to the handle, not to the stored value, so another handle on the same value does
// not see them.
unsigned int SMValueHandle::flags() {
  return valueFlags_;
}
int SMValueHandle::flags(unsigned int value) {
  if (value_ == 0) return ERR_NO_SUCH_VALUE;
  valueFlags_ = value;
  return 0;
}

int SMValueHandle::findAttr(unsigned int entryID, unsigned int attrID) {
  SIM_HOOK_AS("SMValueHandle::findAttr", entryID, attrID);
  return bind(entryID, attrID, 0, false);
}
int SMValueHandle::findPresentAttr(unsigned int entryID, unsigned int attrID) {
  SIM_HOOK_AS("SMValueHandle::findPresentAttr", entryID, attrID);
  return bind(entryID, attrID, 0, true);
}

int SMValueHandle::findValue(unsigned int entryID, unsigned int attrID, unsigned long length,
                             const void* data) {
  SIM_HOOK_AS("SMValueHandle::findValue", entryID, attrID, length);
  // A null pointer is accepted with length 0, which searches for an empty value.
  if (length != 0 && data == nullptr) return ERR_INVALID_REQUEST;
  auto lock = LockDir();
  // Compares values in order, including those not present, and stops with the handle on the match.
  // The outer lock keeps the list steady between steps, and bind takes the lock again inside it.
  for (int status = bind(entryID, attrID, 0, false); status == 0;
       status = bind(entryID, attrID, index_ + 1, false)) {
    // No null check is needed: bind has just positioned the handle on this value under the same
    // lock.
    Value* v = FindValue(entryID, attrID, index_);
    if (v->bytes.Equals(data, length)) return 0;
  }
  // A missing entry or attribute is also reported this way, and the failed bind has already
  // released the handle.
  return ERR_NO_SUCH_VALUE;
}

// Stepping past the last value releases the handle, so the walk cannot be resumed without a new
// find.
int SMValueHandle::nextValue() {
  if (value_ == 0) return ERR_NO_SUCH_VALUE;
  return bind(entryID_, attrID_, index_ + 1, false);
}
int SMValueHandle::nextPresentValue() {
  if (value_ == 0) return ERR_NO_SUCH_VALUE;
  return bind(entryID_, attrID_, index_ + 1, true);
}

int SMValueHandle::getData(unsigned long offset, unsigned long size, void* buffer) {
  auto lock = LockDir();
  Value* v = value_ != 0 ? FindValue(entryID_, attrID_, index_) : nullptr;
  if (v == nullptr) return ERR_NO_SUCH_VALUE;
  // Subtracting after the offset check avoids overflow in offset + size. For a 10-byte value at
  // offset 4, a size of 6 passes and 7 is refused.
  if (offset > v->bytes.size() || size > v->bytes.size() - offset) return ERR_INVALID_REQUEST;
  v->bytes.CopyTo(static_cast<uint8_t*>(buffer), offset, size);
  return 0;
}

int SMValueHandle::setData(unsigned long length, const void* data) {
  if (length != 0 && data == nullptr) return ERR_INVALID_REQUEST;
  auto lock = LockDir();
  Value* v = value_ != 0 ? FindValue(entryID_, attrID_, index_) : nullptr;
  if (v == nullptr) return ERR_NO_SUCH_VALUE;
  const auto* bytes = static_cast<const uint8_t*>(data);
  v->bytes.assign(bytes, bytes + length);
  // Keeps the cached size in step with the new bytes. The value's syntax and timestamp are left
  // alone.
  valueSize_ = length;
  return 0;
}

int SMValueHandle::removeValue() {
  auto lock = LockDir();
  Entry* e = value_ != 0 ? FindAny(entryID_) : nullptr;
  // The empty iterator is a placeholder for a null entry; the next line tests e first, so it is
  // never compared.
  auto it = e != nullptr ? e->attrs.find(attrID_) : decltype(e->attrs.end()){};
  if (e == nullptr || it == e->attrs.end() || index_ >= it->second.size()) return ERR_NO_SUCH_VALUE;
  // Read before the erase, after which the iterator may no longer be usable.
  bool last = it->second.size() == 1;
  e->attrs.EraseValue(it, index_);
  // Removing the attribute with its last value avoids leaving an empty list behind.
  if (last) e->attrs.erase(attrID_);
  // The handle is released because its index could now name a different value.
  SMValueHandle::unuse();
  return 0;
}

int SMValueHandle::clearAttr() {
  auto lock = LockDir();
  Entry* e = value_ != 0 ? FindAny(entryID_) : nullptr;
  // An erase count of 0 shows that the attribute was already gone; the handle then stays bound.
  if (e == nullptr || e->attrs.erase(attrID_) == 0) return ERR_NO_SUCH_ATTRIBUTE;
  SMValueHandle::unuse();
  return 0;
}

bool SMValueHandle::isPresent() {
  auto lock = LockDir();
  Value* v = value_ != 0 ? FindValue(entryID_, attrID_, index_) : nullptr;
  return v != nullptr && v->present();
}

unsigned long SMValueHandle::position() {
  return value_ != 0 ? index_ : ~0ul;
}

// Counts values that are not present too. On failure *count is not written.
int SMValueHandle::valueCount(unsigned long* count) {
  auto lock = LockDir();
  Entry* e = value_ != 0 ? FindAny(entryID_) : nullptr;
  auto it = e != nullptr ? e->attrs.find(attrID_) : decltype(e->attrs.end()){};
  if (e == nullptr || it == e->attrs.end()) return ERR_NO_SUCH_VALUE;
  *count = it->second.size();
  return 0;
}

// Looks up the same index again and renews the cached fields. If the index no longer exists, the
// handle is released.
int SMValueHandle::refresh() {
  auto lock = LockDir();
  Value* v = value_ != 0 ? FindValue(entryID_, attrID_, index_) : nullptr;
  if (v == nullptr) {
    SMValueHandle::unuse();
    return ERR_NO_SUCH_VALUE;
  }
  valueSize_ = v->bytes.size();
  valueSyntax_ = static_cast<uint64_t>(v->syntax());
  present_ = v->present() ? 1 : 0;
  return 0;
}

// ---- NBValueH ----

int NBValueH::findAttr(unsigned int entryID, unsigned int attrID) {
  SIM_HOOK_AS("NBValueH::findAttr", entryID, attrID);
  // The buffer is dropped before the move, so bytes of the old value cannot be taken for the new
  // one, even if the bind fails.
  clearData();
  return bind(entryID, attrID, 0, false);
}
int NBValueH::findPresentAttr(unsigned int entryID, unsigned int attrID) {
  SIM_HOOK_AS("NBValueH::findPresentAttr", entryID, attrID);
  clearData();
  return bind(entryID, attrID, 0, true);
}
int NBValueH::findValue(unsigned int entryID, unsigned int attrID, unsigned long length,
                        const void* data) {
  clearData();
  return SMValueHandle::findValue(entryID, attrID, length, data);
}
int NBValueH::nextValue() {
  clearData();
  return SMValueHandle::nextValue();
}
int NBValueH::nextPresentValue() {
  clearData();
  return SMValueHandle::nextPresentValue();
}
int NBValueH::unuse() {
  clearData();
  return SMValueHandle::unuse();
}

// Values of up to 32 bytes go into the inline buffer, longer ones into a heap block
// that is kept while it is large enough. The request size is not a limit.
void* NBValueH::bufferData(unsigned long size) {
  // A nonzero hook result makes the call fail before the buffer is touched.
  if (simhost::detail::Hook("NBValueH::bufferData", size)) return nullptr;
  auto lock = LockDir();
  Value* v = value_ != 0 ? FindValue(entryID_, attrID_, index_) : nullptr;
  // An empty value also returns null, so null alone does not mean that the handle is unbound.
  if (v == nullptr || v->bytes.empty()) {
    clearData();
    return nullptr;
  }
  // The whole value is buffered whatever the request, so that the held bytes always
  // cover what size() reports.
  size_t n = v->bytes.size();
  // The inline buffer is part of the object and must never reach delete[], so ownership is worked
  // out from the pointer.
  bool heap = data_ != nullptr && data_ != inline_;
  if (n <= sizeof inline_) {
    if (heap) delete[] data_;
    data_ = inline_;
    bufferSize_ = sizeof inline_;
  } else if (!heap || bufferSize_ < n) {
    // After a 100-byte value, a 60-byte one reuses the block, while a 200-byte one frees it and
    // allocates anew.
    if (heap) delete[] data_;
    data_ = new (std::nothrow) unsigned char[n];
    bufferSize_ = data_ != nullptr ? n : 0;
    // The non-throwing new reports failure as null, which is passed on to the caller after the
    // buffer state is cleared.
    if (data_ == nullptr) {
      clearData();
      return nullptr;
    }
  }
  v->bytes.CopyTo(data_, 0, n);
  // This is the value's length; bufferSize_ is the capacity and may be larger.
  length_ = n;
  return data_;
}

// ---- Entry handles: binding ----

namespace {

// Binds slot to a new store entry for id, counting the handle live when it was empty.
void BindEntry(KovEntry*& slot, uint32_t id) {
  // Replacing an entry leaves the count alone, since the handle was already live.
  if (slot != nullptr)
    delete slot;
  else
    ++gCounters.liveHandles;
  slot = new KovEntry(id);
}

}  // namespace

int NBEntryH::use(unsigned int entryID) {
  SIM_HOOK_AS("NBEntryH::use", entryID);
  auto lock = LockDir();
  // FindLocal refuses remote-only entries here, whereas SMEntryHandle::use accepts them through
  // FindAny.
  if (FindLocal(entryID) == nullptr) {
    SMEntryHandle::unuse();
    return ERR_ENTRY_NOT_FOUND;
  }
  BindEntry(entry_, entryID);
  return 0;
}

int SMEntryHandle::use(unsigned int entryID) {
  SIM_HOOK_AS("SMEntryHandle::use", entryID);
  auto lock = LockDir();
  if (FindAny(entryID) == nullptr) {
    SMEntryHandle::unuse();
    return ERR_ENTRY_NOT_FOUND;
  }
  BindEntry(entry_, entryID);
  return 0;
}

int SMEntryHandle::use(unsigned int parentID, const unicode* namingType, const unicode* namingValue,
                       unsigned int flags) {
  SIM_HOOK_AS("SMEntryHandle::use(parent, type, value, flags)", parentID, flags);
  // This early return leaves an existing binding in place, unlike a failed lookup, which releases
  // it.
  if (namingValue == nullptr) return ERR_INVALID_REQUEST;
  std::u16string value = FromUnicode(namingValue);
  // A null or empty type searches by value alone. With type "CN" and value "SRV1", the child is
  // looked up as "CN=SRV1".
  bool typed = namingType != nullptr && namingType[0] != 0;
  auto lock = LockDir();
  std::optional<uint32_t> id = typed
                                   ? ChildWithRdn(parentID, FromUnicode(namingType) + u"=" + value)
                                   : ChildWithValue(parentID, value);
  if (id) {
    BindEntry(entry_, *id);
    return 0;
  }
  SMEntryHandle::unuse();
  return ERR_ENTRY_NOT_FOUND;
}

// Binds only if the creation stamp matches byte for byte, so an ID that now belongs to a different
// entry is refused.
int SMEntryHandle::use(unsigned int entryID, const TIMESTAMP* creation) {
  SIM_HOOK_AS("SMEntryHandle::use(id, cts)", entryID);
  auto lock = LockDir();
  Entry* e = FindAny(entryID);
  if (e == nullptr || creation == nullptr ||
      std::memcmp(&e->cts, creation, sizeof(TIMESTAMP)) != 0) {
    SMEntryHandle::unuse();
    return ERR_ENTRY_NOT_FOUND;
  }
  BindEntry(entry_, entryID);
  return 0;
}

int SMEntryHandle::unuse() {
  SIM_RECORD_AS("SMEntryHandle::unuse");
  if (entry_ != nullptr) {
    delete entry_;
    entry_ = nullptr;
    --gCounters.liveHandles;
  }
  // The cursor is reset even when nothing was bound.
  cursor_ = 0;
  return 0;
}

int SMEntryHandle::testState() {
  SIM_RECORD_AS("SMEntryHandle::testState");
  // An unbound handle reports a store error in shifted form, distinct from a bound handle whose
  // entry ID is all ones.
  if (entry_ == nullptr) return fsmiMakeErr(simhost::kStoreNotInUse);
  return entry_->id() == 0xFFFFFFFFu ? ERR_ENTRY_NOT_FOUND : 0;
}

// ---- SchemaH ----

SchemaH::~SchemaH() {
  SIM_RECORD_AS("SchemaH::~SchemaH");
  if (definition_ != 0) --gCounters.liveHandles;
}

// definition_ holds the attribute ID with bit 32 set while positioned.
int SchemaH::use(unsigned int attrID) {
  SIM_HOOK_AS("SchemaH::use", attrID);
  auto lock = LockDir();
  bool known = gDir.attrNames.count(attrID) != 0;
  // The count moves only when the handle changes between positioned and not; going from one known
  // attribute to another leaves it alone.
  if (known != (definition_ != 0)) gCounters.liveHandles += known ? 1 : -1;
  // The extra bit keeps the word nonzero even for attribute ID 0. ID 5 is held as 0x100000005, and
  // getName's cast to 32 bits recovers the 5.
  definition_ = known ? (uint64_t{1} << 32) | attrID : 0;
  return known ? 0 : ERR_NO_SUCH_ATTRIBUTE;
}

// The buffer must hold kDNUnits units. An unpositioned handle or an unknown ID gives an empty
// string; otherwise the current display name is used, including one set by RenameAttribute.
unicode* SchemaH::getName(unicode* name) {
  SIM_RECORD_AS("SchemaH::getName");
  auto lock = LockDir();
  auto it = definition_ != 0 ? gDir.attrNames.find(static_cast<uint32_t>(definition_))
                             : gDir.attrNames.end();
  CopyBounded(it != gDir.attrNames.end() ? it->second : std::u16string(), name, kDNUnits);
  return name;
}
