// The write-through hook: changes of the model go to the directory behind it first.
#include "simhost/internal.h"
#include "simhost/internal_writes.h"

namespace simhost {

namespace {

std::mutex gHookLock;
// Set and read under gHookLock; called with a copy so it may be replaced meanwhile.
WriteThrough gHook;
// A transaction's changes, on the thread that runs it.
thread_local std::vector<DirectoryChange> tPending;

WriteThrough CurrentHook() {
  std::lock_guard<std::mutex> lock(gHookLock);
  return gHook;
}

}  // namespace

void SetWriteThrough(WriteThrough hook) {
  std::lock_guard<std::mutex> lock(gHookLock);
  gHook = std::move(hook);
}

namespace detail {

EntryImage ImageOf(const Entry& e) {
  EntryImage image;
  image.id = e.id;
  image.objectClass = e.objectClass;
  image.mts = e.mts;
  for (const Entry* at = &e; at != nullptr && at->id != gDir.rootID;
       at = at->parent == 0 ? nullptr : FindAny(at->parent))
    image.rdns.push_back(Utf8(at->rdn));
  for (const auto& [attr, values] : e.attrs) {
    if (values.empty()) continue;
    EntryImage::Attribute a;
    auto name = gDir.attrNames.find(attr);
    a.name = name == gDir.attrNames.end() ? std::string() : Utf8(name->second);
    for (const Value& v : values)
      if (v.present()) a.values.emplace_back(v.syntax(), v.bytes.Vector());
    image.attributes.push_back(std::move(a));
  }
  return image;
}

int SendChange(DirectoryChange&& change, bool inTransaction) {
  if (inTransaction) {
    if (CurrentHook()) tPending.push_back(std::move(change));
    return 0;
  }
  WriteThrough hook = CurrentHook();
  if (!hook) return 0;
  return hook(std::vector<DirectoryChange>{std::move(change)});
}

int SendAttributeChange(Entry& e, decltype(Entry::attrs)& attrs) {
  DirectoryChange change;
  change.before = ImageOf(e);
  std::swap(e.attrs, attrs);
  change.after = ImageOf(e);
  std::swap(e.attrs, attrs);
  return SendChange(std::move(change), InTransaction());
}

int SendPending() {
  std::vector<DirectoryChange> pending = std::move(tPending);
  tPending.clear();
  WriteThrough hook = CurrentHook();
  if (!hook || pending.empty()) return 0;
  return hook(pending);
}

void DropPending() {
  tPending.clear();
}

}  // namespace detail

}  // namespace simhost
