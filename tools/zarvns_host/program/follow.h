// Following the live directory (--follow) from the start of the session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plugin/plugin.h"
#include "sync/follower.h"
#include "sync/options.h"

namespace zhost {

// Starts the follower and waits until the model holds what the server held, so that the first
// command sees it: as long as the server's entries come (a large tree's first refresh), and no
// more than 30 s in which none came; with --report-uid-changes a
// followed change that sets or moves a uidNumber is reported through the
// plug-in, which must outlive the follower. Null, with the message said on
// standard error, for options it cannot use.
std::unique_ptr<DirectorySync> StartFollowing(const SyncOptions& options, Plugin& plugin);

// The start-up wait: wait(stallSeconds, error) (DirectorySync::WaitSync) again as long as
// received() (DirectorySync::Received) grew during the last one; true once a wait succeeds,
// false with the last wait's reason in *error after one in which nothing came.
bool WaitWhileComing(const std::function<bool(double, std::string*)>& wait,
                     const std::function<uint64_t()>& received, double stallSeconds,
                     std::string* error);

}  // namespace zhost
