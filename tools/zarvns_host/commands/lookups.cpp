// Commands that start and stop look-up threads: look-ups from several threads while the session
// goes on.
#include <algorithm>
#include <fstream>
#include <memory>

#include "commands/commands.h"
#include "commands/lookup_threads.h"

namespace zhost {

namespace {

// Keeps look-up threads running between two commands of a session. The start command reads the
// requests from a file, builds a LookupThreads and leaves it in the session's services; the stop
// command ends it, drops it and turns its counts into a reply. Whether that pointer is set decides
// what is allowed: a second start is refused while it is set, and a stop while it is empty.
constexpr size_t kMaxLookups = 1000000;

// The look-ups of a file, one command line a line; blank lines and comments skipped.
std::vector<Words> ReadLookups(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw UsageError("cannot read " + path);
  std::vector<Words> out;
  unsigned long number = 0;
  for (std::string line; std::getline(in, line);) {
    // Blank lines are counted too, so the number in an error message is the line's place in the
    // file.
    ++number;
    Words words;
    try {
      words = SplitWords(line);
    } catch (const UsageError& e) {
      throw UsageError(path + ":" + std::to_string(number) + ": " + e.what());
    }
    if (words.empty()) continue;
    // Tested after blank lines are skipped, so only real look-ups count towards the limit.
    if (out.size() == kMaxLookups)
      throw UsageError(path + " holds more than " + std::to_string(kMaxLookups) + " look-ups");
    out.push_back(std::move(words));
  }
  return out;
}

Reply LookupsStart(Session& s, const Args& a) {
  if (s.services.lookupThreads)
    throw UsageError("look-up threads are running already (lookups-stop ends them)");
  uint32_t threads = ParseU32(a[0], "THREADS");
  uint32_t rounds = a.size() > 2 ? ParseU32(a[2], "ROUNDS") : 0;
  // The cap keeps a huge THREADS from turning negative in the cast: 4294967295 becomes 1000, which
  // the constructor still refuses as over 64. If the constructor or ReadLookups throws, the
  // pointer stays empty and another start is possible.
  s.services.lookupThreads =
      std::make_unique<LookupThreads>(s.plugin, s.output.stable, ReadLookups(a[1]),
                                      static_cast<int>(std::min<uint32_t>(threads, 1000)), rounds);
  Reply out;
  out.fields.Add("threads", Value::Int(threads));
  out.fields.Add("rounds", Value::Int(rounds));
  return out;
}

Reply LookupsStop(Session& s, const Args&) {
  if (!s.services.lookupThreads)
    throw UsageError("no look-up threads are running (lookups-start starts them)");
  // When ROUNDS was given this waits until the threads have sent them all.
  LookupThreads::Result r = s.services.lookupThreads->Stop();
  s.services.lookupThreads.reset();
  Reply out;
  out.fields.Add("threads", Value::Int(r.threads));
  out.fields.Add("requests", Value::Int(static_cast<int64_t>(r.requests)));
  out.fields.Add("failed", Value::Int(static_cast<int64_t>(r.failed)));
  Value lookups = Value::List();
  for (const LookupThreads::Counts& c : r.lookups) {
    Value one = Value::Record();
    one.Add("request", Value::Text(c.request));
    Value outcomes = Value::List();
    // The outcomes come from a map, so they are listed in the order of their text, not by count.
    for (const auto& [outcome, n] : c.outcomes) {
      Value counted = Value::Record();
      counted.Add("count", Value::Int(static_cast<int64_t>(n)));
      counted.Add("outcome", Value::Text(outcome));
      outcomes.items.push_back(std::move(counted));
    }
    one.Add("outcomes", outcomes);
    lookups.items.push_back(std::move(one));
  }
  out.fields.Add("lookups", lookups);
  return out;
}

}  // namespace

void AddLookupThreadCommands(std::vector<Command>& t) {
  t.push_back({"lookups-start", "THREADS FILE [ROUNDS]",
               "threads sending FILE's look-ups, ROUNDS times round (default: until lookups-stop)",
               2, 3, LookupsStart});
  t.push_back({"lookups-stop", "",
               "end the look-up threads: requests, failures, each look-up's outcomes", 0, 0,
               LookupsStop});
}

}  // namespace zhost
