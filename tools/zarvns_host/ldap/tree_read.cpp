// The paged read of the server's tree into the host's tree, seeding the host as it reads.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_set>

#include "base/mutex.h"
#include "directory/dn.h"
#include "directory/entry_reader.h"
#include "directory/seed_thread.h"
#include "ldap/search.h"
#include "ldap/server.h"
#include "ldap/tree_pages.h"

namespace zhost {

namespace {

constexpr int kPageSize = 1000;

// Records in the server's order, each child after its parent: a child the
// server sends before its parent waits for it. Used from one thread.
class ParentsFirst {
 public:
  explicit ParentsFirst(const std::string& base) { done_.insert(NormalAndParent(base).first); }
  // The record, and those that waited for it, go to `out` in the order to read them.
  void Add(EntryRecord entry, std::vector<EntryRecord>& out) {
    auto [key, parent] = NormalAndParent(entry.dn);
    if (done_.count(parent) == 0 && count > 0) {
      waiting_[parent].emplace_back(key, std::move(entry));
      return;
    }
    Emit(key, std::move(entry), out);
  }
  // Those whose parent never came, for the reader to refuse.
  void Flush(std::vector<EntryRecord>& out) {
    for (auto& [parent, children] : waiting_)
      for (auto& [key, entry] : children) out.push_back(std::move(entry));
    waiting_.clear();
  }
  size_t count = 0;

 private:
  void Emit(std::string key, EntryRecord entry, std::vector<EntryRecord>& out) {
    out.push_back(std::move(entry));
    ++count;
    auto it = waiting_.find(key);
    done_.insert(std::move(key));
    if (it == waiting_.end()) return;
    auto children = std::move(it->second);
    waiting_.erase(it);
    for (auto& [child, e] : children) Emit(std::move(child), std::move(e), out);
  }
  std::unordered_set<std::string> done_;
  std::map<std::string, std::vector<std::pair<std::string, EntryRecord>>> waiting_;
};

// Batches handed from one thread to the next, in order, at most kAhead waiting: the records
// of a page, as strings, take some four times their bytes, so a thread faster than the next
// waits rather than fill memory. Any thread may call each.
template <typename Batch>
class Handoff {
 public:
  static constexpr size_t kAhead = 4;
  void Push(Batch batch) ZARV_EXCLUDES(m_) {
    {
      MutexLock hold(m_);
      room_.wait(hold, [this]() ZARV_REQUIRES(m_) { return closed_ || batches_.size() < kAhead; });
      batches_.push_back(std::move(batch));
    }
    ready_.notify_one();
  }
  // No more batches come: Pop then gives those left, then false.
  void Close() ZARV_EXCLUDES(m_) {
    {
      MutexLock hold(m_);
      closed_ = true;
    }
    ready_.notify_one();
    room_.notify_all();
  }
  // Waits for the next batch; false once closed and empty.
  bool Pop(Batch* batch) ZARV_EXCLUDES(m_) {
    MutexLock hold(m_);
    ready_.wait(hold, [this]() ZARV_REQUIRES(m_) { return closed_ || !batches_.empty(); });
    if (batches_.empty()) return false;
    *batch = std::move(batches_.front());
    batches_.pop_front();
    room_.notify_one();
    return true;
  }

 private:
  Mutex m_;
  std::condition_variable_any ready_, room_;
  std::deque<Batch> batches_ ZARV_GUARDED_BY(m_);
  bool closed_ ZARV_GUARDED_BY(m_) = false;
};

// The reader of a server's records: a record's number does not locate it, its name does.
EntryReader Named(const std::string& name, const std::string& base,
                  const std::string& serverEntry) {
  EntryReader reader(name, base, serverEntry);
  reader.NameEntries();
  return reader;
}

// The reader's side of the load, beside the thread that reads the server: the pages of entries
// as they are decoded are put in order (each child after its parent) on one thread and read into
// the tree on another, while the next page comes from the server, and given to the seed's thread
// when there is a seed. The first refusal stops it; the pages after it are dropped.
class PageReader {
 public:
  PageReader(const std::string& name, const std::string& base, const std::string& serverEntry,
             TreeSeed* seed)
      : reader_(Named(name, base, serverEntry)),
        records_(base),
        seeder_(seed != nullptr ? std::make_unique<SeedThread>(*seed) : nullptr),
        reading_([this] { Read(); }),
        ordering_([this] { Order(); }) {}
  ~PageReader() { Stop(); }
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  void Add(std::vector<EntryRecord> page) { pages_.Push(std::move(page)); }
  // Whether an entry was refused (the load stops at the next page).
  bool failed() const { return failed_.load(); }
  // Once every page is given: waits for the reader, rethrows its refusal.
  DirectoryTree Finish() {
    StopOrdering();
    std::vector<EntryRecord> orphans;
    records_.Flush(orphans);
    ordered_.Push(std::move(orphans));
    Stop();
    if (error_) std::rethrow_exception(error_);
    if (seeder_) {
      seeder_->Add(reader_.TakeRead());
      seeder_->Finish();  // before the tree leaves the reader
    }
    return reader_.Finish();
  }
  // The reader's refusal of an entry given before a failure of the read,
  // which comes first: rethrown here when there is one.
  void RethrowRefusal() {
    Stop();
    if (error_) std::rethrow_exception(error_);
  }
  size_t count() const { return records_.count; }  // once stopped

 private:
  void StopOrdering() {
    pages_.Close();
    if (ordering_.joinable()) ordering_.join();
  }
  // Every page given is read (or dropped after a refusal) when it returns.
  void Stop() {
    StopOrdering();
    ordered_.Close();
    if (reading_.joinable()) reading_.join();
  }
  void Order() {
    for (std::vector<EntryRecord> page; pages_.Pop(&page);) {
      if (failed_) continue;
      std::vector<EntryRecord> ordered;
      ordered.reserve(page.size());
      for (EntryRecord& entry : page) records_.Add(std::move(entry), ordered);
      ordered_.Push(std::move(ordered));
    }
  }
  void Read() {
    for (std::vector<EntryRecord> batch; ordered_.Pop(&batch);) {
      if (error_) continue;
      try {
        for (EntryRecord& entry : batch) reader_.Add(std::move(entry));
        if (seeder_) seeder_->Add(reader_.TakeRead());
      } catch (...) {
        error_ = std::current_exception();
        failed_ = true;
      }
    }
  }

  EntryReader reader_;                         // the reading thread's until it is joined
  ParentsFirst records_;                       // the ordering thread's until it is joined
  Handoff<std::vector<EntryRecord>> pages_;    // from the server's thread to the ordering one
  Handoff<std::vector<EntryRecord>> ordered_;  // from the ordering thread to the reading one
  std::exception_ptr error_;                   // the reading thread's, read after it is joined
  std::atomic<bool> failed_{false};
  std::unique_ptr<SeedThread> seeder_;  // null: no seeding while reading
  std::thread reading_, ordering_;      // last: they start once the rest is made
};

// Who the server took the host for, as a refusal names it.
std::string BindNamed(const LdapOptions& o) {
  switch (BindWayFor(o.uri, o.bindDn)) {
    case BindWay::kPassword:
      return "'" + o.bindDn + "'";
    case BindWay::kExternal:
      return "the SASL EXTERNAL bind";
    case BindWay::kAnonymous:
      break;
  }
  return "an anonymous bind (--bind-dn DN --password-file FILE binds as DN)";
}

}  // namespace

DirectoryTree LdapDirectory::ReadTree(bool progress, TreeSeed* seed) {
  MutexLock hold(lock_);
  // Each entry's values in the server's form, read as a file's records are
  // (directory/schema_map.h), so that both sources follow one set of rules.
  auto reader =
      std::make_unique<PageReader>(options_.uri, options_.base, options_.serverEntry, seed);
  PageReader& records = *reader;
  size_t received = 0;
  bool terminal = progress && isatty(STDERR_FILENO);
  auto last = std::chrono::steady_clock::now();
  // The user attributes, the UUID that keeps an entry's ID across a reload, and where a
  // referral object refers to (an operational attribute).
  SubtreeSearch request{options_.base,   {"*", "entryUUID", "ref"},    kPageSize,
                        kTimeoutSeconds, options_.readDeadlineSeconds, options_.maxMessageBytes};
  // A referral object is read as the entry it is, which the entry reader leaves out with a note,
  // as it leaves out an export's. A server that sends a reference all the same has it said,
  // each reference once.
  request.referralsAsEntries = true;
  std::set<std::string> references;
  request.reference = [&](const std::vector<std::string>& urls) {
    std::string to;
    for (const std::string& url : urls) to += " " + url;
    if (references.insert(to).second)
      std::cerr << "zarvns-host: " << options_.uri << ": a search reference to" << to
                << ": left out (no referral is followed)" << std::endl;
  };
  // The other connections are made as the first was (ldap/connection.h), on their own threads.
  const ConnectionSettings& settings = settings_;
  SearchEnd end = ReadTreePages(
      ld_.get(), request, LdapConnections(), [&settings] { return zhost::Connect(settings); },
      [&](std::vector<EntryRecord> page) {
        received += page.size();
        records.Add(std::move(page));
        if (terminal && std::chrono::steady_clock::now() - last > std::chrono::milliseconds(200)) {
          std::cerr << "\rreading " << options_.base << ": " << received << " entries"
                    << std::flush;
          last = std::chrono::steady_clock::now();
        }
        return !records.failed();
      });
  if (!end.ok()) {
    // The reader's refusal of an entry given before the failure comes first.
    records.RethrowRefusal();
    // A server answers a base its ACL hides from the bind as it answers one it lacks.
    if (end.rc == LDAP_NO_SUCH_OBJECT)
      throw LdapError(options_.uri + ": the base '" + options_.base +
                      "' is absent, or hidden from " + BindNamed(options_) +
                      " by the server's access rules");
    if (!end.refused.empty())
      Fail("search of '" + options_.base + "' refused: the server sent " + end.refused, end.rc,
           end.diagnostic);
    Fail(end.malformed ? "a malformed entry in the search of '" + options_.base + "'"
                       : "search of '" + options_.base + "' failed",
         end.rc, end.diagnostic);
  }
  DirectoryTree tree = records.Finish();
  if (terminal)
    std::cerr << "\rreading " << options_.base << ": " << records.count() << " entries, done\n";
  // The reader's name index of a large tree takes a second to free: that
  // happens beside the host's first commands.
  if (release_.joinable()) release_.join();
  release_ = std::thread([done = std::move(reader)]() mutable { done.reset(); });
  return tree;
}

}  // namespace zhost
