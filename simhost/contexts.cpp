// Directory-client contexts of the simulated host: create, position, authenticate, read, free.
#include <cstring>

#include "simhost/internal.h"

using namespace simhost::detail;

namespace {

// Live contexts by handle; guarded by gDirMutex.
std::map<int, Context> gContexts;
// Handles count up and are not reused, so a freed handle stays unknown instead of naming a later
// context.
int gNextContext = 100;

}  // namespace

namespace simhost::detail {

// The caller holds the directory lock. The pointer goes into a map node, so creating other
// contexts does not move it; it is good until this context is freed.
Context* FindContext(int handle) {
  auto it = gContexts.find(handle);
  return it == gContexts.end() ? nullptr : &it->second;
}

}  // namespace simhost::detail

namespace simhost {

int64_t LiveContexts() {
  auto lock = LockDir();
  return static_cast<int64_t>(gContexts.size());
}

}  // namespace simhost

extern "C" {

int CreateAgentContext(int* context) {
  SIM_HOOK(context);
  auto lock = LockDir();
  int handle = gNextContext++;
  // A new context starts from the defaults of Context. It has to be positioned and, for the calls
  // that modify entries, authenticated before use.
  gContexts[handle] = Context{};
  *context = handle;
  ++gCounters.contextsCreated;
  return 0;
}

// The context is released even when a fault is injected into the result.
int DCFreeContext(int context) {
  bool freed = false;
  {
    // The lock covers just the removal and is released before NoteUnpaired and the hook run.
    auto lock = LockDir();
    // Nothing is erased for an unknown or already freed handle, which is how a second free is
    // noticed below.
    freed = gContexts.erase(context) != 0;
  }
  if (freed) ++gCounters.contextsFreed;
  // -1 is the handle as the plug-in leaves it when CreateAgentContext failed.
  if (!freed && context != -1) NoteUnpaired(__func__);
  // The hook comes last here, unlike in the other calls, so a result it injects cannot keep the
  // context alive.
  SIM_HOOK(context);
  return freed ? 0 : ERR_NO_SUCH_CONTEXT;
}

int DCSetContextBaseDN(int context, const unicode* base, const unicode* delims) {
  SIM_HOOK(context, base, delims);
  auto lock = LockDir();
  Context* c = FindContext(context);
  if (c == nullptr) return ERR_NO_SUCH_CONTEXT;
  c->base = FromUnicode(base);
  return 0;
}

int DCSetContextEntryID(int context, uint32_t entryID) {
  SIM_HOOK(context, entryID);
  auto lock = LockDir();
  Context* c = FindContext(context);
  if (c == nullptr) return ERR_NO_SUCH_CONTEXT;
  // FindAny is used here and FindLocal in GlobalResolveEntry. DCReadToBuffer looks the entry up
  // with FindLocal, so a context placed here can still get ERR_ENTRY_NOT_FOUND when read.
  if (FindAny(entryID) == nullptr) return ERR_ENTRY_NOT_FOUND;
  c->entry = entryID;
  // Positioning restarts reading from the first value, even when the entry is the same as before.
  c->readCursor = 0;
  return 0;
}

int GlobalResolveEntry(int context, int mode, uint32_t entryID) {
  SIM_HOOK(context, mode, entryID);
  auto lock = LockDir();
  Context* c = FindContext(context);
  if (c == nullptr) return ERR_NO_SUCH_CONTEXT;
  if (FindLocal(entryID) == nullptr) return ERR_ENTRY_NOT_FOUND;
  c->entry = entryID;
  c->readCursor = 0;
  return 0;
}

int DCResolveName(int context, int flags, const unicode* name) {
  SIM_HOOK(context, flags, name);
  auto lock = LockDir();
  Context* c = FindContext(context);
  if (c == nullptr) return ERR_NO_SUCH_CONTEXT;
  std::optional<uint32_t> id = ResolveName(FromUnicode(name), false);
  // A failed lookup leaves the context at its former entry, with its read position kept.
  if (!id) return ERR_ENTRY_NOT_FOUND;
  c->entry = *id;
  c->readCursor = 0;
  return 0;
}

int DCAuthenticateConnection(int context) {
  SIM_HOOK(context);
  auto lock = LockDir();
  Context* c = FindContext(context);
  if (c == nullptr) return ERR_NO_SUCH_CONTEXT;
  // The calls that create, modify, compare and remove entries refuse a context without this flag.
  // Reading does not ask for it.
  c->authenticated = true;
  return 0;
}

// Fills the buffer with AttributeChange records from its start and packs the
// names and values they point at from its end. Each call goes on where the
// previous one stopped; once everything has been handed out the count is 0.
int DCReadToBuffer(int context, const ReadSelection* selection, int infoType, uint32_t size,
                   uint32_t maxSize, void* buffer, uint32_t* count) {
  SIM_HOOK(context, selection, infoType, size, maxSize, buffer, count);
  auto lock = LockDir();
  Context* c = FindContext(context);
  if (c == nullptr) return ERR_NO_SUCH_CONTEXT;
  Entry* e = FindLocal(c->entry);
  if (e == nullptr) return ERR_ENTRY_NOT_FOUND;

  // Points into the entry's value block, so an item is good only while the lock is held and the
  // entry's attributes do not change.
  struct Item {
    uint32_t attr;
    const Value* value;
  };
  // The list is rebuilt on each call and readCursor is an index into it. Going on where the last
  // call stopped therefore relies on the same selection and unchanged attributes.
  std::vector<Item> items;
  auto want = [&](uint32_t attr) {
    // No selection or no name array means all attributes. A name array ends with a null pointer,
    // so one that starts with null selects nothing. Names without a known ID match nothing.
    if (selection == nullptr || selection->names == nullptr) return true;
    for (const unicode* const* n = selection->names; *n != nullptr; ++n)
      if (auto id = AttrIDIfKnown(FromUnicode(*n)); id && *id == attr) return true;
    return false;
  };
  // Items come in ascending attribute ID, each attribute's values in order. An attribute held
  // without values adds none.
  for (auto& [attr, values] : e->attrs)
    if (want(attr))
      for (const Value& v : values) items.push_back({attr, &v});

  auto* base = static_cast<char*>(buffer);
  const simhost::ReadToBufferFill& fill = gDir.readFill;
  // In this mode the records point straight at the directory's own names and values, and nothing
  // is packed into the buffer. The count reports all values that were left, not the records
  // written: with 5 left and room for 3, three records are written, the count is 5, and the next
  // call starts at the fourth.
  if (fill.overCount) {
    const size_t left = items.size() - c->readCursor;
    uint32_t n = 0;
    while (c->readCursor < items.size() && (n + 1) * sizeof(AttributeChange) <= size) {
      const Item& item = items[c->readCursor];
      AttributeChange rec{};
      rec.syntax = item.value->syntax();
      rec.valueLength = fill.valueLength.value_or(static_cast<uint32_t>(item.value->bytes.size()));
      rec.attrName = reinterpret_cast<const unicode*>(gDir.attrNames[item.attr].c_str());
      rec.value = item.value->bytes.data();
      std::memcpy(base + n * sizeof rec, &rec, sizeof rec);
      ++n;
      ++c->readCursor;
    }
    *count = static_cast<uint32_t>(left);
    return 0;
  }
  char* front = base;
  char* back = base + size;
  uint32_t n = 0;
  while (c->readCursor < items.size()) {
    const Item& item = items[c->readCursor];
    const std::u16string& name = gDir.attrNames[item.attr];
    size_t nameBytes = (name.size() + 1) * 2;
    size_t valueBytes = item.value->bytes.size();
    // The 8 spare bytes cover the alignment below, which takes at most one byte for the value and
    // one for the name. A 6-byte name and a 5-byte value need 19 bytes beside the record.
    size_t need = sizeof(AttributeChange) + nameBytes + valueBytes + 8;
    if (static_cast<size_t>(back - front) < need) break;
    back -= valueBytes;
    // Rounds down to an even address, since the value may be 16-bit text. From 1000, a 5-byte
    // value goes to 995 and then 994, and a 6-byte name to 988.
    back -= reinterpret_cast<uintptr_t>(back) & 1;
    item.value->bytes.CopyTo(reinterpret_cast<uint8_t*>(back), 0, valueBytes);
    const char* value = back;
    back -= nameBytes;
    back -= reinterpret_cast<uintptr_t>(back) & 1;
    std::memcpy(back, name.c_str(), nameBytes);
    AttributeChange rec{};
    rec.operation = 0;
    rec.syntax = item.value->syntax();
    // A length set in the fill replaces the reported length alone; the bytes copied stay the same.
    rec.valueLength = fill.valueLength.value_or(static_cast<uint32_t>(valueBytes));
    rec.attrName = reinterpret_cast<const unicode*>(back);
    rec.value = value;
    // Copied bytewise, so the caller's buffer needs no particular alignment.
    std::memcpy(front, &rec, sizeof rec);
    front += sizeof rec;
    ++n;
    ++c->readCursor;
  }
  // Not even one item fitted. The cursor has not moved, so a call with a larger buffer gets the
  // same item. With no items left the call succeeds with a count of 0.
  if (n == 0 && c->readCursor < items.size()) return ERR_BUFFER_TOO_SMALL;
  *count = n;
  return 0;
}

}  // extern "C"

namespace simhost {

// Applies to reads through any context, as the setting is held in gDir and not in a context.
void SetReadToBufferFill(const ReadToBufferFill& fill) {
  auto lock = detail::LockDir();
  detail::gDir.readFill = fill;
}

}  // namespace simhost
