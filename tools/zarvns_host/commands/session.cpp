// The services a session owns, stopped in order.
#include "commands/session.h"

#include "commands/lookup_threads.h"
#include "sync/follower.h"

namespace zhost {

Services::Services() = default;

Services::~Services() {
  End();
}

void Services::End() {
  lookupThreads.reset();
  if (follower) follower->Stop();
}

}  // namespace zhost
