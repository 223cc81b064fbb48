// The plug-in's UID report queue, kept as the directory host keeps it.
#pragma once

#include "plugin/plugin.h"

namespace zhost {

// Created when the plug-in is loaded (InitializeMirkQueue; a failure is said on
// standard error) and destroyed at the end (CleanupMirkQueue), once, after the
// background workers are done; a library without the exports has no queue.
// The plug-in outlives it.
class ReportQueue {
 public:
  explicit ReportQueue(Plugin& plugin);
  ~ReportQueue();  // Destroy()
  ReportQueue(const ReportQueue&) = delete;
  ReportQueue& operator=(const ReportQueue&) = delete;

  void Destroy();

 private:
  Plugin& plugin_;
  bool destroyed_ = false;
};

}  // namespace zhost
