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

#include "base/handoff.h"
#include "base/load_threads.h"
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

// Batches of records in the order to read them, each record read as far as it goes alone
// (EntryReader::Prepare) on one of a few threads of its own once the reader is settled, and taken
// in order on the reader's thread: at most kAhead batches wait. A batch put before the reader is
// settled, or any with no thread, is left whole for the reader. Put and Close from one thread,
// Take and Settle from the reader's.
class PreparedBatches {
 public:
  static constexpr size_t kAhead = 6;
  struct Batch {
    std::vector<EntryRecord> whole;  // for EntryReader::Add(EntryRecord)
    std::vector<PreparedRecord> prepared;
    unsigned long first = 1;  // the number of its first record among all records put
    bool claimed = false, done = false;
  };
  PreparedBatches(const EntryReader& reader, int threads) : reader_(reader) {
    for (int k = 0; k < threads; ++k) threads_.emplace_back([this] { Run(); });
  }
  ~PreparedBatches() {
    Close();
    for (std::thread& t : threads_) t.join();
  }
  PreparedBatches(const PreparedBatches&) = delete;
  PreparedBatches& operator=(const PreparedBatches&) = delete;

  // Waits for room; a batch put once closed is dropped.
  void Put(std::vector<EntryRecord> records) ZARV_EXCLUDES(m_) {
    {
      MutexLock hold(m_);
      changed_.wait(hold,
                    [this]() ZARV_REQUIRES(m_) { return closed_ || batches_.size() < kAhead; });
      if (closed_) return;
      batches_.emplace_back();
      batches_.back().first = put_ + 1;
      put_ += records.size();
      batches_.back().whole = std::move(records);
      if (threads_.empty()) batches_.back().claimed = batches_.back().done = true;
    }
    changed_.notify_all();
  }
  // No more batches come: Take then gives those left, then false.
  void Close() ZARV_EXCLUDES(m_) {
    {
      MutexLock hold(m_);
      closed_ = true;
    }
    changed_.notify_all();
  }
  // Waits for the next batch in order; false once closed and empty.
  bool Take(Batch* batch) ZARV_EXCLUDES(m_) {
    {
      MutexLock hold(m_);
      changed_.wait(hold, [this]() ZARV_REQUIRES(m_) {
        return (!batches_.empty() && batches_.front().done) || (closed_ && batches_.empty());
      });
      if (batches_.empty()) return false;
      *batch = std::move(batches_.front());
      batches_.pop_front();
    }
    changed_.notify_all();
    return true;
  }
  // The reader is settled (EntryReader::Settled): nothing Prepare reads of it changes again.
  void Settle() { settled_.store(true, std::memory_order_release); }

 private:
  void Run() ZARV_EXCLUDES(m_) {
    for (;;) {
      Batch* mine = nullptr;
      {
        MutexLock hold(m_);
        // At most kAhead batches to look through.
        changed_.wait(hold, [&]() ZARV_REQUIRES(m_) {
          for (Batch& b : batches_)
            if (!b.claimed) return (mine = &b) != nullptr;
          return closed_;
        });
        if (mine == nullptr) return;
        mine->claimed = true;
      }
      // The deque keeps its elements where they are while others are added and taken.
      if (settled_.load(std::memory_order_acquire)) {
        mine->prepared.reserve(mine->whole.size());
        unsigned long number = mine->first;
        for (EntryRecord& r : mine->whole)
          mine->prepared.push_back(reader_.Prepare(std::move(r), number++));
        mine->whole.clear();
      }
      {
        MutexLock hold(m_);
        mine->done = true;
      }
      changed_.notify_all();
    }
  }

  const EntryReader& reader_;  // only Prepare, once settled_
  std::atomic<bool> settled_{false};
  Mutex m_;
  std::condition_variable_any changed_;
  std::deque<Batch> batches_ ZARV_GUARDED_BY(m_);
  bool closed_ ZARV_GUARDED_BY(m_) = false;
  unsigned long put_ ZARV_GUARDED_BY(m_) = 0;  // records put so far
  std::vector<std::thread> threads_;           // last: they start once the rest is made
};

// The threads that read a server's records as far as they go alone: a few beside the threads
// of the load that are there already (the server's, the ordering, the reader's, the seed's).
int PrepareThreads() {
  int threads = LoadThreads();
  return threads > 1 ? std::min(threads, 4) : 0;
}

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
        prepared_(reader_, PrepareThreads()),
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
    prepared_.Put(std::move(orphans));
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
    prepared_.Close();
    if (reading_.joinable()) reading_.join();
  }
  void Order() {
    for (std::vector<EntryRecord> page; pages_.Pop(&page);) {
      if (failed_) continue;
      std::vector<EntryRecord> ordered;
      ordered.reserve(page.size());
      for (EntryRecord& entry : page) records_.Add(std::move(entry), ordered);
      prepared_.Put(std::move(ordered));
    }
  }
  void Read() {
    for (PreparedBatches::Batch batch; prepared_.Take(&batch);) {
      if (error_) continue;
      try {
        for (EntryRecord& entry : batch.whole) {
          reader_.Add(std::move(entry));
          if (reader_.Settled()) prepared_.Settle();
        }
        for (PreparedRecord& entry : batch.prepared) reader_.Add(std::move(entry));
        if (seeder_) seeder_->Add(reader_.TakeRead());
      } catch (...) {
        error_ = std::current_exception();
        failed_ = true;
      }
    }
  }

  EntryReader reader_;                       // the reading thread's until it is joined
  ParentsFirst records_;                     // the ordering thread's until it is joined
  Handoff<std::vector<EntryRecord>> pages_;  // from the server's thread to the ordering one
  PreparedBatches prepared_;                 // from the ordering thread to the reading one
  std::exception_ptr error_;                 // the reading thread's, read after it is joined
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
