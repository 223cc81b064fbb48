// Reading a server's tree in one order: the listing of the base's children, the search of each
// child's subtree on the connections' threads, and the hand-over of their pages in order.
#include "ldap/tree_pages.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "base/load_threads.h"
#include "base/mutex.h"
#include "directory/dn.h"
#include "ldap/connection.h"

namespace zhost {

namespace {

using Page = std::vector<EntryRecord>;
using PageSink = std::function<bool(Page)>;

// The names of the base's children as the server lists them, in its order; kMaxSplitChildren + 1
// at most kept, which is enough to know there are too many.
SearchEnd ListChildren(LDAP* ld, const SubtreeSearch& whole, std::vector<std::string>* names) {
  SubtreeSearch list = whole;
  list.scope = LDAP_SCOPE_ONELEVEL;
  list.attributes = {LDAP_NO_ATTRS};
  list.pageSize = kMaxSplitChildren + 1;
  return SearchSubtree(
      ld, list,
      [names](EntryRecord e) {
        if (names->size() <= kMaxSplitChildren) names->push_back(std::move(e.dn));
      },
      [names] { return names->size() <= kMaxSplitChildren; });
}

// Whether the children listed are each worth a search: 2 to kMaxSplitChildren, each directly
// below the base, none twice. A server that lists anything else is read in one search.
bool Splits(const std::string& base, const std::vector<std::string>& children) {
  if (children.size() < 2 || children.size() > kMaxSplitChildren) return false;
  std::string top = NormalAndParent(base).first;
  std::set<std::string> seen;
  for (const std::string& child : children) {
    auto [normal, parent] = NormalAndParent(child);
    if (parent != top || !seen.insert(std::move(normal)).second) return false;
  }
  return true;
}

// One search on `ld`, its entries given to `done` a page at a time. A child's subtree (`child`)
// that is no longer there gives nothing.
SearchEnd RunSearch(LDAP* ld, const SubtreeSearch& search, bool child, const PageSink& done) {
  Page entries;
  SearchEnd end = SearchSubtree(
      ld, search, [&entries](EntryRecord e) { entries.push_back(std::move(e)); },
      [&] {
        Page full;
        full.swap(entries);
        return done(std::move(full));
      });
  if (child && end.rc == LDAP_NO_SUCH_OBJECT && end.refused.empty()) return SearchEnd{};
  return end;
}

SearchEnd Stopped() {
  SearchEnd end;
  end.stopped = true;
  return end;
}

// The searches spread over the connections' threads (Work), their pages handed to the caller's
// thread (Deliver) in the searches' order. A thread takes the next search not taken, and before
// each page it reads waits for room: the search the caller reads may hold kPagesAhead pages
// besides the one being read, all those after it kPagesAside together, read or being read.
class Spread {
 public:
  explicit Spread(const std::vector<SubtreeSearch>& searches)
      : searches_(searches), count_(searches.size()), slots_(count_) {}

  // Reads the searches left on `ld` until none is left or the read stops. `own`: the caller
  // holds `ld` and reads a failure's diagnostic from it. Any thread; never throws.
  void Work(LDAP* ld, bool own) ZARV_EXCLUDES(m_) {
    for (;;) {
      size_t at = 0;
      {
        MutexLock hold(m_);
        if (stopped_ || next_ >= slots_.size()) return;
        at = next_++;
      }
      SearchEnd end;
      bool reserved = Reserve(at);
      if (reserved) {
        try {
          end = RunSearch(ld, searches_[at], at > 0, [this, at, &reserved](Page page) {
            Put(at, std::move(page));
            reserved = Reserve(at);
            return reserved;
          });
        } catch (const std::exception&) {
          end.rc = LDAP_NO_MEMORY;
        }
      }
      if (!end.ok() && !own) end.diagnostic = DiagnosticOf(ld);
      Done(at, end, reserved);
    }
  }

  // The pages in the searches' order, each given to `page` on the calling thread, until the
  // last or the first failure, which is returned. Stops the read before it returns.
  SearchEnd Deliver(const PageSink& page) ZARV_EXCLUDES(m_) {
    for (size_t at = 0; at < count_;) {
      Page next;
      {
        MutexLock hold(m_);
        Slot& slot = slots_[at];
        changed_.wait(
            hold, [&]() ZARV_REQUIRES(m_) { return failure_ || !slot.pages.empty() || slot.done; });
        if (failure_) {
          stopped_ = true;
          changed_.notify_all();
          return *failure_;
        }
        if (slot.pages.empty()) {
          // The search is done: the next one's pages are now held against kPagesAhead.
          head_ = ++at;
          if (at < slots_.size()) aside_ -= slots_[at].held;
          changed_.notify_all();
          continue;
        }
        next = std::move(slot.pages.front());
        slot.pages.pop_front();
        --slot.held;
      }
      changed_.notify_all();
      if (!page(std::move(next))) {
        Stop();
        return Stopped();
      }
    }
    return SearchEnd{};
  }

  void Stop() ZARV_EXCLUDES(m_) {
    MutexLock hold(m_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  struct Slot {
    std::deque<Page> pages;  // read, waiting for the caller
    size_t held = 0;         // those and the one being read
    bool done = false;
  };

  // Waits for room for one more page of search `at`; false once the read stops.
  bool Reserve(size_t at) ZARV_EXCLUDES(m_) {
    MutexLock hold(m_);
    changed_.wait(hold, [&]() ZARV_REQUIRES(m_) {
      return stopped_ || (at == head_ ? slots_[at].held <= kPagesAhead : aside_ < kPagesAside);
    });
    if (stopped_) return false;
    ++slots_[at].held;
    if (at != head_) ++aside_;
    return true;
  }
  void Put(size_t at, Page page) ZARV_EXCLUDES(m_) {
    MutexLock hold(m_);
    slots_[at].pages.push_back(std::move(page));
    changed_.notify_all();
  }
  // The search `at` ended with `end`, holding room for a page it did not read when `reserved`.
  void Done(size_t at, const SearchEnd& end, bool reserved) ZARV_EXCLUDES(m_) {
    MutexLock hold(m_);
    if (reserved) {
      --slots_[at].held;
      if (at != head_) --aside_;
    }
    slots_[at].done = true;
    if (!end.ok() && !failure_) {
      failure_ = end;
      stopped_ = true;
    }
    changed_.notify_all();
  }

  const std::vector<SubtreeSearch>& searches_;
  const size_t count_;  // of the searches
  Mutex m_;
  std::condition_variable_any changed_;
  std::vector<Slot> slots_ ZARV_GUARDED_BY(m_);
  size_t next_ ZARV_GUARDED_BY(m_) = 0;   // the next search to take
  size_t head_ ZARV_GUARDED_BY(m_) = 0;   // the search whose pages the caller takes
  size_t aside_ ZARV_GUARDED_BY(m_) = 0;  // pages held by the searches after the head
  bool stopped_ ZARV_GUARDED_BY(m_) = false;
  std::optional<SearchEnd> failure_ ZARV_GUARDED_BY(m_);  // the first
};

// The searches on `connections` threads: one on `ld`, the others each on a connection of its own.
SearchEnd ReadSpread(LDAP* ld, const std::vector<SubtreeSearch>& searches, int connections,
                     const std::function<LdapPtr()>& connect, const PageSink& page) {
  Spread spread(searches);
  std::once_flag said;
  std::vector<std::thread> threads;
  threads.emplace_back([&spread, ld] { spread.Work(ld, true); });
  for (int i = 1; i < connections; ++i)
    threads.emplace_back([&] {
      LdapPtr own;
      try {
        own = connect();
      } catch (const std::exception& e) {
        std::call_once(said, [&e] {
          std::cerr << "zarvns-host: " << e.what() << ": the tree is read on the other connections"
                    << std::endl;
        });
        return;
      }
      spread.Work(own.get(), false);
    });
  SearchEnd end = spread.Deliver(page);
  for (std::thread& t : threads) t.join();
  return end;
}

}  // namespace

int LdapConnections() {
  static const int given = CountFromEnvironment("ZARVNS_LDAP_CONNECTIONS", kMaxLdapConnections);
  return given;
}

std::pair<std::string, std::string> NormalAndParent(const std::string& dn) {
  std::string problem;
  std::optional<ParsedDn> name = ParseDn(dn, &problem);
  if (!name) return {dn, ""};
  std::string parent =
      name->parentAt == std::string::npos ? "" : name->normal.substr(name->parentAt);
  return {std::move(name->normal), std::move(parent)};
}

SearchEnd ReadTreePages(LDAP* ld, const SubtreeSearch& request, int connections,
                        const std::function<LdapPtr()>& connect, const PageSink& page) {
  std::atomic<int> references{0};
  std::mutex saying;
  SubtreeSearch whole = request;
  whole.scope = LDAP_SCOPE_SUBTREE;
  if (whole.since == std::chrono::steady_clock::time_point{})
    whole.since = std::chrono::steady_clock::now();
  whole.references = &references;
  if (request.reference)
    whole.reference = [&saying, &request](const std::vector<std::string>& urls) {
      std::lock_guard<std::mutex> hold(saying);
      request.reference(urls);
    };
  if (connections < 1) return RunSearch(ld, whole, false, page);
  std::vector<std::string> children;
  SearchEnd listed = ListChildren(ld, whole, &children);
  // A result of the server's own (not the transport's, nor a breach of the bounds) refuses the
  // listing only: the one search follows.
  bool refusedOnly = !listed.ok() && listed.rc > 0 && listed.rc != LDAP_NO_SUCH_OBJECT &&
                     listed.refused.empty() && !listed.malformed;
  if (!listed.ok() && !refusedOnly) return listed;
  std::vector<SubtreeSearch> searches{whole};
  if (listed.ok() && Splits(request.base, children)) {
    // A tree that one page holds is that page, in the server's order: the split is for trees
    // larger than a page, whose first page is dropped.
    Page first;
    SearchEnd one = RunSearch(ld, whole, false, [&first](Page p) {
      first = std::move(p);
      return false;
    });
    if (!one.ok()) return one;
    if (!one.stopped) return page(std::move(first)) ? one : Stopped();
    first = Page{};
    searches[0].scope = LDAP_SCOPE_BASE;
    for (std::string& child : children) {
      searches.push_back(whole);
      searches.back().base = std::move(child);
    }
  }
  int threads = std::min(connections, static_cast<int>(searches.size()));
  if (threads > 1) return ReadSpread(ld, searches, threads, connect, page);
  for (size_t at = 0; at < searches.size(); ++at) {
    SearchEnd end = RunSearch(ld, searches[at], at > 0, page);
    if (!end.ok() || end.stopped) return end;
  }
  return SearchEnd{};
}

}  // namespace zhost
