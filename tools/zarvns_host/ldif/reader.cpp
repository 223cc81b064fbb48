// Reading LDIF text into the entry reader: its pieces parsed on the load's threads, the records
// taken in the file's order, the host seeded beside.
#include "ldif/reader.h"

#include <lber.h>
#include <ldif.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "base/ldap_owners.h"
#include "base/load_threads.h"
#include "base/mutex.h"
#include "directory/dn.h"
#include "directory/error.h"
#include "directory/seed_thread.h"
#include "directory/value_text.h"
#include "ldif/bounds.h"
#include "ldif/pieces.h"
#include "ldif/records.h"

namespace zhost {

namespace {

// The entries the reader has read go to the seed's thread, when there is one, a batch at a time.
class Seeding {
 public:
  Seeding(EntryReader& reader, TreeSeed* seed)
      : reader_(reader),
        seed_(seed),
        thread_(seed != nullptr ? std::make_unique<SeedThread>(*seed) : nullptr) {}
  // Sizes the reader's and the host's indexes for about `entries` entries in all, once the first
  // records tell how large the entries are: before the first batch goes to the seed's thread.
  void SizeFor(size_t entries) {
    reader_.Reserve(entries);
    if (seed_ != nullptr && !passed_) seed_->Reserve(entries);
  }
  // After a batch of records given to the reader.
  void Pass() {
    if (!thread_) return;
    std::vector<DirectoryEntry*> read = reader_.TakeRead();
    passed_ = passed_ || !read.empty();
    thread_->Add(std::move(read));
  }
  // Every entry read is in the host: before the reader finishes the tree.
  void Finish() {
    if (!thread_) return;
    Pass();
    thread_->Finish();
  }

 private:
  EntryReader& reader_;
  TreeSeed* seed_;
  bool passed_ = false;  // a batch went to the seed's thread
  std::unique_ptr<SeedThread> thread_;
};

// Reads the file's pieces on the load's threads while the entry reader takes their records in
// the file's order on this one: the same records, lines and first fault as one reading of the
// whole, a bounded number of pieces read ahead. Once the reader is settled (its base known), the
// threads also read each record as far as it goes alone (EntryReader::Prepare), so that the
// reader's own thread is left the ordered step.
class PieceReaders {
 public:
  PieceReaders(const std::string& name, PieceSource& source, size_t target, int threads,
               const EntryReader& reader)
      : name_(name),
        source_(source),
        target_(target),
        reader_(reader),
        settled_(reader.Settled()),
        ahead_(static_cast<size_t>(threads) * 4) {
    for (int k = 0; k < threads; ++k) threads_.emplace_back([this] { Run(); });
  }
  ~PieceReaders() { Stop(); }
  PieceReaders(const PieceReaders&) = delete;
  PieceReaders& operator=(const PieceReaders&) = delete;

  // Gives every record to the reader in order; rethrows the first fault in the file's order.
  // `given` is called after each piece with the bytes of the pieces given so far.
  void GiveAll(EntryReader& reader, Seeding& seeding, const std::function<void(size_t)>& given)
      ZARV_EXCLUDES(m_) {
    size_t bytes = 0;
    for (;;) {
      Slot slot;
      {
        MutexLock hold(m_);
        changed_.wait(hold, [&]() ZARV_REQUIRES(m_) {
          return (!slots_.empty() && slots_.front().done) || (end_ && slots_.empty());
        });
        if (slots_.empty()) break;
        slot = std::move(slots_.front());
        slots_.pop_front();
        ++taken_;
      }
      changed_.notify_all();
      for (ReadyRecord& r : slot.records) {
        reader.Add(std::move(r.record), std::move(r.where));
        // Nothing the threads read of the reader changes from here on.
        if (!settled_.load(std::memory_order_relaxed) && reader.Settled())
          settled_.store(true, std::memory_order_release);
      }
      for (PreparedRecord& r : slot.prepared) reader.Add(std::move(r));
      given(bytes += slot.bytes);
      seeding.Pass();
      if (slot.error) std::rethrow_exception(slot.error);
    }
  }
  // Stops the threads: they read no more of the source once this returns.
  void Stop() ZARV_EXCLUDES(m_) {
    {
      MutexLock hold(m_);
      stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& t : threads_)
      if (t.joinable()) t.join();
  }

 private:
  // A piece's records as read: those read before the reader was settled whole, then the
  // prepared ones.
  struct Slot {
    std::vector<ReadyRecord> records;
    std::vector<PreparedRecord> prepared;
    std::exception_ptr error;  // where the piece's reading stopped, after its records
    size_t bytes = 0;
    bool done = false;
  };
  void Run() ZARV_EXCLUDES(m_) {
    for (;;) {
      Piece piece;
      size_t i;
      {
        MutexLock hold(m_);
        changed_.wait(hold,
                      [&]() ZARV_REQUIRES(m_) { return stop_ || end_ || slots_.size() < ahead_; });
        if (stop_ || end_) return;
        // The source is read in the file's order under the lock, a piece at a time.
        try {
          end_ = !source_.Next(target_, &piece);
        } catch (...) {
          end_ = true;
        }
        if (end_) {
          changed_.notify_all();
          return;
        }
        i = taken_ + slots_.size();
        slots_.emplace_back();
      }
      Slot slot;
      slot.bytes = piece.text().size();
      try {
        ReadPiece(name_, piece.text(), piece.firstLine, piece.fileStart, [&](ReadyRecord r) {
          if (slot.prepared.empty() && !settled_.load(std::memory_order_acquire))
            slot.records.push_back(std::move(r));
          else
            slot.prepared.push_back(reader_.Prepare(std::move(r.record), std::move(r.where)));
        });
      } catch (...) {
        slot.error = std::current_exception();
      }
      slot.done = true;
      {
        MutexLock hold(m_);
        slots_[i - taken_] = std::move(slot);
      }
      changed_.notify_all();
    }
  }

  const std::string& name_;
  PieceSource& source_ ZARV_GUARDED_BY(m_);
  const size_t target_;
  const EntryReader& reader_;  // only Prepare, once settled_
  std::atomic<bool> settled_;  // the reader's Settled(), published by its thread
  Mutex m_;
  std::condition_variable_any changed_;
  std::deque<Slot> slots_ ZARV_GUARDED_BY(m_);  // the pieces taken from the source, not yet given
  size_t taken_ ZARV_GUARDED_BY(m_) = 0;        // the pieces given to the entry reader
  bool end_ ZARV_GUARDED_BY(m_) = false;        // the source gave its last piece
  bool stop_ ZARV_GUARDED_BY(m_) = false;
  const size_t ahead_;                // pieces read and not yet given, at most
  std::vector<std::thread> threads_;  // last: they start once the rest is made
};

void ReadPieces(const std::string& name, PieceSource& source, EntryReader& reader,
                Seeding& seeding) {
  int threads = LoadThreads();
  // Pieces of a size that keeps every thread busy, a few for each, and no smaller than a page
  // of records; no larger than 64 KiB either, since the records of the pieces read ahead are
  // held beside the tree.
  constexpr size_t kSmallestPiece = 4096, kLargestPiece = 64 * 1024;
  size_t target = std::clamp(source.bytes() / (static_cast<size_t>(threads) * 16), kSmallestPiece,
                             kLargestPiece);
  size_t given = 0;  // records given since the seed's last batch
  auto add = [&](ReadyRecord r) {
    reader.Add(std::move(r.record), std::move(r.where));
    if (++given % 1024 == 0) seeding.Pass();
  };
  // A text of one piece is read on this thread alone.
  bool alone = threads <= 1 || (source.bytes() != 0 && source.bytes() <= target);
  // The file's first records, up to the one that settles the reader's base, are read here
  // before the threads start, so that they prepare every record after them.
  size_t head = 0;
  Piece piece;
  while ((alone || (head < kSmallestPiece && !reader.Settled())) &&
         source.Next(alone ? kLargestPiece : 0, &piece)) {
    ReadPiece(name, piece.text(), piece.firstLine, piece.fileStart, add);
    head += piece.text().size();
  }
  if (alone) {
    seeding.Pass();
    return;
  }
  // Once some 64 KiB are read, their records tell how many the whole holds.
  bool sized = false;
  auto sizeAfter = [&](size_t bytes) {
    if (sized || head + bytes < kLargestPiece / 2 || source.bytes() == 0) return;
    sized = true;
    seeding.SizeFor(static_cast<size_t>(static_cast<double>(source.bytes()) * reader.records() /
                                        static_cast<double>(head + bytes) * 1.05));
  };
  PieceReaders pieces(name, source, target, threads, reader);
  pieces.GiveAll(reader, seeding, sizeAfter);
}

// Reads the source's records into the reader; the refusal of the whole source's bounds stands
// before any of its records'.
void ReadSource(const std::string& name, PieceSource& source, EntryReader& reader,
                Seeding& seeding) {
  try {
    ReadPieces(name, source, reader, seeding);
  } catch (const DirectoryError&) {
    source.ThrowBounds();
    throw;
  }
  source.ThrowBounds();
}

}  // namespace

namespace {

DirectoryTree ReadFrom(const std::string& name, PieceSource& source, const std::string& base,
                       const std::string& serverEntry, TreeSeed* seed) {
  // The reader's own complaints (a bad base64 character) would print beside
  // ours; the refusal names the line and says what is wrong.
  static const bool quiet = [] {
    BER_LOG_PRINT_FN silent = [](const char*) {};
    return ber_set_option(nullptr, LBER_OPT_LOG_PRINT_FN, reinterpret_cast<void*>(silent)) ==
           LBER_OPT_SUCCESS;
  }();
  (void)quiet;
  EntryReader reader(name, base, serverEntry);
  Seeding seeding(reader, seed);  // after the reader: its entries are seeded before they go
  try {
    ReadSource(name, source, reader, seeding);
  } catch (const DirectoryError&) {
    seeding.Finish();  // the host holds every entry read before the refusal
    throw;
  }
  seeding.Finish();
  // Said as such, not as a tree that lacks its server entry.
  if (reader.records() == 0)
    throw DirectoryError(name + ": the file is empty: it holds no LDIF record");
  return reader.Finish();
}

}  // namespace

DirectoryTree ReadLdif(const std::string& path, const std::string& base,
                       const std::string& serverEntry, TreeSeed* seed) {
  std::unique_ptr<PieceSource> source = FilePieces(std::make_unique<BoundedFile>(path));
  return ReadFrom(path, *source, base, serverEntry, seed);
}

DirectoryTree ReadLdifText(const std::string& name, std::string text, const std::string& base,
                           const std::string& serverEntry, TreeSeed* seed) {
  std::unique_ptr<PieceSource> source = TextPieces(text);
  return ReadFrom(name, *source, base, serverEntry, seed);
}

bool FirstDnIs(const std::string& text, const std::string& dn) {
  std::string problem;
  std::optional<ParsedDn> want = ParseDn(dn, &problem);
  size_t at = text.find("dn:");
  while (at != std::string::npos && at > 0 && text[at - 1] != '\n') at = text.find("dn:", at + 1);
  if (!want || at == std::string::npos || text.compare(at, 4, "dn::") == 0) return false;
  size_t end = text.find('\n', at);
  std::string first =
      text.substr(at + 3, end == std::string::npos ? std::string::npos : end - at - 3);
  first.erase(0, first.find_first_not_of(' '));
  std::optional<ParsedDn> got = ParseDn(first, &problem);
  return got && got->normal == want->normal;
}

void AddLdifRecord(EntryReader& reader, std::string text) {
  unsigned long number = reader.records() + 1;
  GiveRecord(reader.source(), reader, text.data(), number, number == 1);
}

}  // namespace zhost
