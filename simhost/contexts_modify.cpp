// Directory-client contexts of the simulated host: create, modify, compare and remove entries.
//
// Each call acts on the entry the context points at and needs an authenticated
// context. String values compare unit for unit. A modification of several
// changes applies them in order to a copy of the entry's attributes and keeps
// the copy only when every change succeeded.
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "simhost/internal.h"
#include "simhost/internal_writes.h"

using namespace simhost::detail;

namespace {

// The entry an authenticated context points at, or the status that refuses the call.
int TargetOf(int context, Entry** entry) {
  Context* c = FindContext(context);
  if (c == nullptr) return ERR_NO_SUCH_CONTEXT;
  if (!c->authenticated) return ERR_NOT_AUTHENTICATED;
  *entry = FindLocal(c->entry);
  return *entry == nullptr ? ERR_ENTRY_NOT_FOUND : 0;
}

Bytes BytesOf(const AttributeChange& change) {
  return Bytes(static_cast<const uint8_t*>(change.value), change.valueLength);
}

bool HasValue(const ValueSpan<Value>& values, const Bytes& bytes) {
  for (const Value& v : values)
    if (v.bytes == bytes) return true;
  return false;
}

// Applies one change to the attribute set; 0 or the status that refuses it.
int Apply(Attributes& attrs, const AttributeChange& change) {
  if (change.attrName == nullptr) return ERR_INVALID_REQUEST;
  if (change.valueLength != 0 && change.value == nullptr) return ERR_INVALID_REQUEST;
  uint32_t attr = AttrID(FromUnicode(change.attrName));
  auto it = attrs.find(attr);
  bool present = it != attrs.end() && !it->second.empty();
  Value value;
  value.bytes = BytesOf(change);
  value.SetSyntax(change.syntax);
  value.mts = NextTimestamp();
  switch (change.operation) {
    case ADD_ATTRIBUTE:
      if (present) return ERR_ATTRIBUTE_EXISTS;
      attrs[attr].clear();
      if (change.value != nullptr) attrs[attr].push_back(std::move(value));
      return 0;
    case ADD_VALUE:
      if (change.value == nullptr) return ERR_INVALID_REQUEST;
      if (present && HasValue(it->second, value.bytes)) return ERR_DUPLICATE_VALUE;
      attrs[attr].push_back(std::move(value));
      return 0;
    case REMOVE_VALUE: {
      if (!present) return ERR_NO_SUCH_ATTRIBUTE;
      for (size_t k = 0; k < it->second.size(); ++k)
        if (it->second[k].bytes == value.bytes) {
          bool last = it->second.size() == 1;
          attrs.EraseValue(it, k);
          if (last) attrs.erase(attr);
          return 0;
        }
      return ERR_NO_SUCH_VALUE;
    }
    case CLEAR_ATTRIBUTE:
      // Clearing an attribute that holds nothing is not an error.
      if (it != attrs.end()) attrs.erase(it);
      return 0;
    default:
      return ERR_INVALID_REQUEST;
  }
}

std::u16string UnescapeRdn(const std::u16string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == u'\\' && i + 1 < s.size()) ++i;
    out += s[i];
  }
  return out;
}

// The journal's arguments of an entry change: the call's own, then each
// change's operation code and syntax number, in array order.
std::vector<uint64_t> WithChanges(std::vector<uint64_t> args, int count,
                                  const AttributeChange* changes) {
  for (int i = 0; changes != nullptr && i < count; ++i) {
    args.push_back(Widen(changes[i].operation));
    args.push_back(Widen(changes[i].syntax));
  }
  return args;
}

simhost::ThreadFacts CallingThread() {
  simhost::ThreadFacts facts;
  facts.seen = true;
  facts.mainThread = getpid() == static_cast<pid_t>(syscall(SYS_gettid));
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    int state = 0;
    pthread_attr_getstacksize(&attr, &facts.stackSize);
    pthread_attr_getdetachstate(&attr, &state);
    facts.detached = state == PTHREAD_CREATE_DETACHED;
    pthread_attr_destroy(&attr);
  }
  return facts;
}

}  // namespace

namespace simhost {

ThreadFacts LastCompareThread() {
  auto lock = LockDir();
  return gDir.lastCompareThread;
}

}  // namespace simhost

extern "C" {

// Creates a child of the context's entry. The object-class change names the
// class; every change must be an ADD_ATTRIBUTE.
int DCCreateEntry(int context, const unicode* relativeName, int count, AttributeChange* changes) {
  if (auto injected = HookWith(
          __func__, WithChanges({Widen(context), Widen(relativeName), Widen(count), Widen(changes)},
                                count, changes)))
    return *injected;
  auto lock = LockDir();
  Entry* parent = nullptr;
  if (int status = TargetOf(context, &parent)) return status;
  std::u16string rdn = UnescapeRdn(FromUnicode(relativeName));
  if (rdn.empty() || count < 0 || (count > 0 && changes == nullptr)) return ERR_INVALID_REQUEST;
  if (ChildWithRdn(parent->id, rdn)) return ERR_ENTRY_EXISTS;

  Attributes attrs;
  std::u16string objectClass;
  for (int i = 0; i < count; ++i) {
    if (changes[i].operation != ADD_ATTRIBUTE) return ERR_INVALID_REQUEST;
    if (int status = Apply(attrs, changes[i])) return status;
    if (changes[i].attrName != nullptr && changes[i].value != nullptr &&
        SameUnits(FromUnicode(changes[i].attrName), FromUnicode(utnObjectClass)))
      objectClass = FromUnicode(static_cast<const unicode*>(changes[i].value));
  }
  Entry e;
  e.id = gDir.nextID++;
  e.parent = parent->id;
  e.rdn = rdn;
  e.objectClass = simhost::Utf8(objectClass);
  e.classID = AttrID(simhost::U("class:" + e.objectClass.str()));
  e.cts = e.mts = NextTimestamp();
  e.attrs = std::move(attrs);
  simhost::DirectoryChange change;
  change.kind = simhost::DirectoryChange::Kind::kAdd;
  change.after = ImageOf(e);
  if (int status = SendChange(std::move(change), InTransaction())) {
    --gDir.nextID;
    return status;
  }
  uint32_t id = e.id;
  gDir.entries[id] = std::move(e);
  IndexEntry(id);
  return 0;
}

int DCModifyEntry(int context, int count, AttributeChange* changes) {
  if (auto injected = HookWith(
          __func__, WithChanges({Widen(context), Widen(count), Widen(changes)}, count, changes)))
    return *injected;
  auto lock = LockDir();
  Entry* e = nullptr;
  if (int status = TargetOf(context, &e)) return status;
  if (count < 0 || (count > 0 && changes == nullptr)) return ERR_INVALID_REQUEST;
  Attributes attrs = e->attrs;
  for (int i = 0; i < count; ++i)
    if (int status = Apply(attrs, changes[i])) return status;
  if (int status = SendAttributeChange(*e, attrs)) return status;
  e->attrs = std::move(attrs);
  e->mts = NextTimestamp();
  IndexEntry(e->id);  // the changes may give the entry a GUID or UID
  return 0;
}

// Sets match when the entry holds a value of exactly these bytes. An attribute
// the entry does not have holds no value: the comparison succeeds, unmatched.
int DCCompareAttribute(int context, const unicode* attrName, int syntax, uint32_t valueLength,
                       const void* value, int* match) {
  SIM_HOOK(context, attrName, syntax, valueLength, value, match);
  simhost::ThreadFacts facts = CallingThread();
  auto lock = LockDir();
  gDir.lastCompareThread = facts;
  Entry* e = nullptr;
  if (int status = TargetOf(context, &e)) return status;
  if (attrName == nullptr || (valueLength != 0 && value == nullptr)) return ERR_INVALID_REQUEST;
  const auto* p = static_cast<const uint8_t*>(value);
  Bytes bytes(p, valueLength);
  auto it = e->attrs.find(AttrID(FromUnicode(attrName)));
  *match = (it != e->attrs.end() && HasValue(it->second, bytes)) ? 1 : 0;
  return 0;
}

// Removes a leaf entry; the context then points nowhere.
int DCRemoveEntry(int context) {
  SIM_HOOK(context);
  auto lock = LockDir();
  Entry* e = nullptr;
  if (int status = TargetOf(context, &e)) return status;
  uint32_t id = e->id;
  if (ChildCount(id) != 0) return ERR_NOT_LEAF;
  simhost::DirectoryChange change;
  change.kind = simhost::DirectoryChange::Kind::kRemove;
  change.before = ImageOf(*e);
  if (int status = SendChange(std::move(change), InTransaction())) return status;
  gDir.entries.erase(id);
  gDir.uidCache.erase(id);
  IndexEntry(id);
  FindContext(context)->entry = 0;
  return 0;
}

}  // extern "C"
