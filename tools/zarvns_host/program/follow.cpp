// Starting the follower of the live directory, with its UID reports wired to the plug-in.
#include "program/follow.h"

#include <iostream>

#include "commands/commands.h"
#include "directory/dn.h"

namespace zhost {

namespace {

constexpr double kStallSeconds = 30;

}  // namespace

bool WaitWhileComing(const std::function<bool(double, std::string*)>& wait,
                     const std::function<uint64_t()>& received, double stallSeconds,
                     std::string* error) {
  // The first refresh of a large tree takes as long as its entries take to come.
  for (uint64_t seen = received();;) {
    error->clear();
    if (wait(stallSeconds, error)) return true;
    uint64_t now = received();
    if (now == seen) return false;
    seen = now;
  }
}

std::unique_ptr<DirectorySync> StartFollowing(const SyncOptions& options, Plugin& plugin) {
  // Names are taken with the followed base as with the server's own.
  if (!options.base.empty()) SetServedBase(options.base);
  SyncApplier::UidChanged report;
  if (options.reportUidChanges)
    report = [&plugin](uint32_t uid, const std::string& dn) {
      int length = 0;
      try {
        SendUidReport(plugin, uid, dn, &length);
      } catch (const std::exception& e) {
        std::cerr << "zarvns-host: sync: the UID report of " << dn << " failed: " << e.what()
                  << std::endl;
      }
    };
  std::unique_ptr<DirectorySync> sync;
  try {
    sync = std::make_unique<DirectorySync>(options, report);
  } catch (const UsageError& e) {
    std::cerr << "zarvns-host: " << e.what() << std::endl;
    return nullptr;
  }
  sync->Start();
  std::string error;
  if (!WaitWhileComing(
          [&](double seconds, std::string* why) { return sync->WaitSync(seconds, why); },
          [&] { return sync->Received(); }, kStallSeconds, &error))
    std::cerr << "zarvns-host: sync: " << error << std::endl;
  return sync;
}

}  // namespace zhost
