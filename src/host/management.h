// The host's management check as the library asks it.
#pragma once

#include "host/host.h"

namespace zarv {

// Whether trustee manages target: _GlobalCheckManagement with the management rights (8) and
// flags (4). *granted is 0 first and non-zero when the check grants; returns the host's status.
inline int CheckManagement(uint32_t target, uint32_t trustee, int* granted) {
  constexpr int kManageRights = 8;
  constexpr int kManageFlags = 4;
  *granted = 0;
  return _GlobalCheckManagement(0, target, kManageRights, trustee, granted, nullptr, kManageFlags);
}

}  // namespace zarv
