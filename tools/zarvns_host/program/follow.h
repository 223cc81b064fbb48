// Following the live directory (--follow) from the start of the session.
#pragma once

#include <memory>

#include "plugin/plugin.h"
#include "sync/follower.h"
#include "sync/options.h"

namespace zhost {

// Starts the follower and waits (30 s at most) until the model holds what the
// server held, so that the first command sees it; with --report-uid-changes a
// followed change that sets or moves a uidNumber is reported through the
// plug-in, which must outlive the follower. Null, with the message said on
// standard error, for options it cannot use.
std::unique_ptr<DirectorySync> StartFollowing(const SyncOptions& options, Plugin& plugin);

}  // namespace zhost
