// Look-up threads: the requests of a list sent round and round until stopped, outcomes counted.
#include "commands/lookup_threads.h"

#include <system_error>

#include "simhost/control.h"

namespace zhost {

namespace {

// Sends a fixed list of look-ups round and round from several threads and counts the distinct
// outcomes of each. The constructor checks the requests, turns the journal off, sizes the tallies
// and only then starts the threads. Run writes to its own thread's tally without a lock, and Stop
// joins the threads before it adds the tallies up. While threads run, requests_ and tallies_ must
// keep their size, because Run indexes the one and holds a reference into the other.
constexpr int kMaxThreads = 64;

const char* const kLookups[] = {"guid-to-dn", "dn-to-guid", "guid-to-uid", "uid-to-guid",
                                "dn-to-sev"};

// A reply's value in one line: "text", "7", "a,b" for a list.
std::string Flat(const Value& v) {
  switch (v.kind) {
    case Value::Kind::kList: {
      std::string out;
      for (const Value& item : v.items) out += (out.empty() ? "" : ",") + Flat(item);
      return out;
    }
    case Value::Kind::kRecord: {
      std::string out;
      for (const auto& [key, item] : v.fields)
        out += (out.empty() ? "" : " ") + key + "=" + Flat(item);
      return out;
    }
    default:
      return Scalar(v);
  }
}

// The status and what the reply says ("0 guid=..."), without its length.
std::string OutcomeOf(const Reply& reply) {
  // A reply that carries no status is counted as status 0, and so as a success.
  std::string out = std::to_string(reply.status.value_or(0));
  for (const auto& [key, v] : reply.fields.fields)
    if (key != "reply_length") out += " " + key + "=" + Flat(v);
  return out;
}

}  // namespace

bool LookupThreads::Succeeded(const std::string& outcome) {
  // The blank after the 0 matters: "0" and "0 guid=..." pass, while "-601" and "refused: ..." do
  // not.
  return outcome == "0" || outcome.rfind("0 ", 0) == 0;
}

bool LookupThreads::IsLookup(const std::string& command) {
  for (const char* name : kLookups)
    if (command == name) return true;
  return false;
}

LookupThreads::LookupThreads(Plugin& plugin, bool stable, std::vector<Words> requests, int threads,
                             uint64_t rounds)
    : plugin_(plugin), stable_(stable), rounds_(rounds) {
  if (threads < 1 || threads > kMaxThreads)
    throw UsageError("the look-up threads number 1 to " + std::to_string(kMaxThreads));
  if (requests.empty()) throw UsageError("no look-ups to send");
  for (const Words& w : requests) {
    std::string line;
    for (const std::string& word : w) line += (line.empty() ? "" : " ") + word;
    auto notALookup = [&line] {
      return UsageError("'" + line + "' is not a look-up (guid-to-dn, dn-to-guid, guid-to-uid, " +
                        "uid-to-guid, dn-to-sev)");
    };
    if (w.empty() || !IsLookup(w[0])) throw notALookup();
    Invocation invocation;
    try {
      invocation = Prepare(w);
    } catch (const UsageError& e) {
      throw UsageError("'" + line + "': " + e.what());
    }
    // A look-up asked for its --help reads as help.
    if (!IsLookup(invocation.command->name)) throw notALookup();
    requests_.push_back(std::move(invocation));
    lines_.push_back(line);
  }
  // The journal goes off only after the requests have passed their checks, so a UsageError from
  // above leaves it as it was.
  simhost::SetJournalEnabled(false);
  tallies_.resize(static_cast<size_t>(threads));
  for (Tally& t : tallies_) t.outcomes.resize(requests_.size());
  try {
    // Starting points are spread over the list: 10 requests and 4 threads start at 0, 2, 5 and 7.
    for (size_t k = 0; k < tallies_.size(); ++k)
      threads_.emplace_back(
          [this, k] { Run(k * requests_.size() / tallies_.size(), tallies_[k]); });
  } catch (const std::system_error& e) {
    // The destructor does not run when a constructor throws, and destroying a thread that was not
    // joined ends the process. The threads already started are therefore stopped and joined here.
    stop_ = true;
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    simhost::SetJournalEnabled(true);
    throw UsageError(std::string("cannot start the look-up threads: ") + e.what());
  }
}

LookupThreads::~LookupThreads() {
  stop_ = true;  // rounds or not: the host is ending
  Stop();
}

void LookupThreads::Run(size_t first, Tally& tally) {
  // A session of the thread's own: the commands read nothing else of it.
  Session session{plugin_};
  session.output.stable = stable_;
  uint64_t left = rounds_ * requests_.size();
  for (size_t k = first; !stop_.load(std::memory_order_relaxed); k = (k + 1) % requests_.size()) {
    // With 3 rounds of 4 requests left starts at 12, so the thread sends 12 and leaves on the 13th
    // pass, each request sent 3 times wherever it began. With 0 rounds left is not looked at.
    if (rounds_ != 0 && left-- == 0) break;
    std::string outcome;
    // An exception that leaves a thread's function ends the process, so it becomes an outcome.
    try {
      outcome = OutcomeOf(zhost::Run(session, requests_[k]));
    } catch (const std::exception& e) {
      outcome = std::string("refused: ") + e.what();
    }
    ++tally.outcomes[k][outcome];
  }
}

LookupThreads::Result LookupThreads::Stop() {
  Result result;
  if (threads_.empty()) return result;
  // With rounds given the flag stays as it is, and the joins below wait for the threads to finish
  // their rounds.
  if (rounds_ == 0) stop_ = true;
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  simhost::SetJournalEnabled(true);
  result.threads = static_cast<int>(tallies_.size());
  for (size_t k = 0; k < requests_.size(); ++k) {
    Counts counts{lines_[k], {}};
    for (const Tally& t : tallies_)
      for (const auto& [outcome, n] : t.outcomes[k]) {
        counts.outcomes[outcome] += n;
        result.requests += n;
        if (!Succeeded(outcome)) result.failed += n;
      }
    result.lookups.push_back(std::move(counts));
  }
  tallies_.clear();
  return result;
}

}  // namespace zhost
