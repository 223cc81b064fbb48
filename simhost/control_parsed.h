// Test control of the simulated host's name parsing: the names that ParseDN was given, and the
// length adjustment that ParseRDN reports.
#pragma once

#include <string>
#include <vector>

namespace simhost {

// The names passed to ParseDN since the last Reset, in call order, as UTF-8.
// Recorded while the journal is on, also for calls whose result is injected.
std::vector<std::string> ParsedNames();

// ParseRDN's record carries a count that its caller adds to the naming value's length; what a
// real host puts there is its own. The simulated host reports `units` from now on; Reset()
// restores 0.
void SetRDNLengthAdjust(int units);

}  // namespace simhost
