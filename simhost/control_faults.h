// Test control of the simulated host's fault injection: which functions can be failed.
#pragma once

#include <string>

namespace simhost {

// False for a function that has been called and whose result is not a status
// (CTServerID, NNID, EndNameBaseLock, ...): FailNext and friends have no effect
// on it, only ThrowNth does. True for status functions and unseen names.
bool ReturnsStatus(const std::string& function);

}  // namespace simhost
