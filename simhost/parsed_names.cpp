// Record of the names that ParseDN was given, so that tests can see what a caller built, and the
// length adjustment ParseRDN reports.
#include <atomic>
#include <mutex>

#include "simhost/control_parsed.h"
#include "simhost/internal.h"

namespace {

// Guards gParsedNames.
std::mutex gParsedMutex;
std::vector<std::string> gParsedNames;
std::atomic<int> gRDNLengthAdjust{0};

}  // namespace

namespace simhost::detail {

void NoteParsedName(const unicode* name) {
  if (!gHooksOn.load(std::memory_order_relaxed)) return;
  std::string text = Utf8(name);
  std::lock_guard<std::mutex> lock(gParsedMutex);
  gParsedNames.push_back(std::move(text));
}

void ResetParsing() {
  gRDNLengthAdjust.store(0, std::memory_order_relaxed);
  std::lock_guard<std::mutex> lock(gParsedMutex);
  gParsedNames.clear();
}

int RDNLengthAdjust() {
  return gRDNLengthAdjust.load(std::memory_order_relaxed);
}

}  // namespace simhost::detail

namespace simhost {

std::vector<std::string> ParsedNames() {
  std::lock_guard<std::mutex> lock(gParsedMutex);
  return gParsedNames;
}

void SetRDNLengthAdjust(int units) {
  gRDNLengthAdjust.store(units, std::memory_order_relaxed);
}

}  // namespace simhost
