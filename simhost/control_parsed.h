// Test control of the simulated host: the names that ParseDN was given.
#pragma once

#include <string>
#include <vector>

namespace simhost {

// The names passed to ParseDN since the last Reset, in call order, as UTF-8.
// Recorded while the journal is on, also for calls whose result is injected.
std::vector<std::string> ParsedNames();

}  // namespace simhost
