// Look-ups from several threads at once while the host goes on with its
// commands (and with the live directory it follows): the load a file server
// puts on the plug-in, with every request's outcomes counted.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "commands/commands.h"
#include "commands/runner.h"

namespace zhost {

// Runs `threads` threads, each sending the requests round the list (from its
// own starting point) through the runner a user's commands go through
// (commands/runner.h), each request checked once here, `rounds` times round
// the list (0: until Stop()).
// The requests are look-ups only: guid-to-dn, dn-to-guid, guid-to-uid,
// uid-to-guid, dn-to-sev. Each thread counts its own outcomes; nothing is
// shared between them but the plug-in, the host and the stop flag.
//
// The host's call journal, and with it its fault injection, is off while the
// threads run (it would grow by every request's calls); Stop() turns it on again.
class LookupThreads {
 public:
  // Throws UsageError for a request that is not a look-up or has the wrong
  // arguments, for no requests, and for threads outside 1..64.
  LookupThreads(Plugin& plugin, bool stable, std::vector<Words> requests, int threads,
                uint64_t rounds);
  ~LookupThreads();  // stops the threads, rounds left or not
  LookupThreads(const LookupThreads&) = delete;
  LookupThreads& operator=(const LookupThreads&) = delete;

  // What one request gave over the run: each distinct outcome ("0 guid=...",
  // "-601", "refused: ...") and how often.
  struct Counts {
    std::string request;
    std::map<std::string, uint64_t> outcomes;
  };
  struct Result {
    int threads = 0;
    uint64_t requests = 0;
    uint64_t failed = 0;          // requests with a status other than 0, or refused
    std::vector<Counts> lookups;  // in the order given
  };
  // Stops the threads (with rounds, waits for them to finish) and gathers their
  // counts; the second call returns an empty result.
  Result Stop();

  // Whether a command may be sent by the threads.
  static bool IsLookup(const std::string& command);
  // Whether an outcome is a success (status 0).
  static bool Succeeded(const std::string& outcome);

 private:
  struct Tally {
    std::vector<std::map<std::string, uint64_t>> outcomes;  // by request
  };
  void Run(size_t first, Tally& tally);

  Plugin& plugin_;
  bool stable_;
  uint64_t rounds_;
  std::vector<Invocation> requests_;  // each checked once, run again and again
  std::vector<std::string> lines_;
  std::vector<Tally> tallies_;  // one per thread, its own until joined
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
};

}  // namespace zhost
