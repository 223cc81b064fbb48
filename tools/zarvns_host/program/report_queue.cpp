// Creating and destroying the plug-in's UID report queue around the session.
#include "program/report_queue.h"

#include <iostream>

namespace zhost {

ReportQueue::ReportQueue(Plugin& plugin) : plugin_(plugin) {
  if (auto init = reinterpret_cast<StatusFn>(plugin_.Find("InitializeMirkQueue"))) {
    int status = init();
    if (status != 0)
      std::cerr << "zarvns-host: InitializeMirkQueue failed: " << status << std::endl;
  }
}

ReportQueue::~ReportQueue() {
  Destroy();
}

void ReportQueue::Destroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (auto cleanup = reinterpret_cast<VoidFn>(plugin_.Find("CleanupMirkQueue"))) cleanup();
}

}  // namespace zhost
