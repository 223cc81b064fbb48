// Creating and destroying the plug-in's UID report queue around the session.
#include "program/report_queue.h"

#include <iostream>

namespace zhost {

ReportQueue::ReportQueue(Plugin& plugin) : plugin_(plugin) {
  if (auto init = plugin_.exports().InitializeMirkQueue.address) {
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
  if (auto cleanup = plugin_.exports().CleanupMirkQueue.address) cleanup();
}

}  // namespace zhost
