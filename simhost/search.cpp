// Tree-wide searches of the simulated host, and local IDs for entries known only to remote
// replicas.
#include <cstring>

#include "simhost/control_search.h"
#include "simhost/internal.h"

using namespace simhost::detail;

namespace {

// True when id is base itself or lies below it.
bool InSubtree(uint32_t id, uint32_t base) {
  for (Entry* e = FindAny(id); e != nullptr; e = FindAny(e->parent)) {
    if (e->id == base) return true;
    if (e->id == gDir.rootID) break;
  }
  return false;
}

// The records of the last search; guarded by gDirMutex.
std::optional<simhost::SearchSeen> gLastSearch;

void RecordSearch(const SearchRequest& request, int maxEntries, int first, int second) {
  simhost::SearchSeen seen{};
  seen.request = request;
  seen.maxEntries = maxEntries;
  seen.first = first;
  seen.second = second;
  if (request.filter != nullptr) {
    seen.filter = *request.filter;
    if (request.filter->item != nullptr) {
      seen.item = *request.filter->item;
      seen.attrName = simhost::Utf8(seen.item.attrName);
      if (seen.item.value != nullptr) {
        const auto* v = static_cast<const uint8_t*>(seen.item.value);
        seen.value.assign(v, v + seen.item.valueLength);
      }
    }
  }
  if (request.selection != nullptr) {
    seen.selection = *request.selection;
    if (request.selection->names != nullptr)
      for (const unicode* const* n = request.selection->names; *n != nullptr; ++n)
        seen.selected.push_back(simhost::Utf8(*n));
  }
  gLastSearch = std::move(seen);
}

struct Match {
  uint32_t id;
  std::u16string name;
};

}  // namespace

extern "C" {

// Searches the subtree of the context's entry, remote-only entries included,
// for entries holding a value of the filter item's attribute equal to its
// bytes (only the equality item, SEARCH_EQUALS, is modelled). Each entry found
// is handed to the callback with its full name, at most maxEntries of them when
// maxEntries is positive. A non-zero callback result stops the search and is
// returned; otherwise the result is 0, also when nothing was found. The
// directory lock is not held while the callback runs.
int DCSearchToCB(int context, const SearchRequest* request, int maxEntries,
                 DCSearchCallback callback, int first, int second, void* userData) {
  SIM_HOOK(context, request, maxEntries, reinterpret_cast<void*>(callback), first, second,
           userData);
  if (request != nullptr) {
    auto lock = LockDir();
    RecordSearch(*request, maxEntries, first, second);
  }
  if (request == nullptr || request->filter == nullptr || request->filter->item == nullptr ||
      callback == nullptr)
    return ERR_INVALID_REQUEST;
  const AttributeChange& item = *request->filter->item;
  if (item.operation != SEARCH_EQUALS || item.attrName == nullptr ||
      (item.value == nullptr && item.valueLength != 0))
    return ERR_INVALID_REQUEST;

  std::vector<Match> matches;
  {
    auto lock = LockDir();
    Context* c = FindContext(context);
    if (c == nullptr) return ERR_NO_SUCH_CONTEXT;
    if (c->entry == 0 || FindAny(c->entry) == nullptr) return ERR_ENTRY_NOT_FOUND;
    std::optional<uint32_t> attr = AttrIDIfKnown(FromUnicode(item.attrName));
    if (!attr) return 0;
    const auto* want = static_cast<const uint8_t*>(item.value);
    for (auto& [id, e] : gDir.entries) {
      auto it = e.attrs.find(*attr);
      if (it == e.attrs.end() || !InSubtree(id, c->entry)) continue;
      for (const Value& v : it->second)
        if (v.bytes.Equals(want, item.valueLength)) {
          matches.push_back({id, FullName(id)});
          break;
        }
    }
  }
  int delivered = 0;
  for (const Match& m : matches) {
    if (maxEntries > 0 && delivered == maxEntries) break;
    EntryInfo info{};
    info.entryID = m.id;
    info.name = reinterpret_cast<const unicode*>(m.name.c_str());
    ++delivered;
    if (int result = callback(context, &info, userData)) return result;
  }
  return 0;
}

// Gives the context's entry a local ID: a remote-only entry becomes known to
// the local maps (MapGUIDToObjectID, names, UIDs). Its own entry ID serves as
// the local ID; an entry that is already local keeps it.
int MapRemoteIDToLocal(int context, int flag, uint32_t* localID) {
  SIM_HOOK(context, flag, localID);
  auto lock = LockDir();
  Context* c = FindContext(context);
  if (c == nullptr) return ERR_NO_SUCH_CONTEXT;
  Entry* e = FindAny(c->entry);
  if (e == nullptr) return ERR_ENTRY_NOT_FOUND;
  e->remoteOnly = false;
  IndexEntry(e->id);  // now local, it answers for its name, GUID and UID
  if (localID != nullptr) *localID = e->id;
  return 0;
}

}  // extern "C"

namespace simhost {

std::optional<SearchSeen> LastSearch() {
  auto lock = LockDir();
  return gLastSearch;
}

}  // namespace simhost
