// A guard over a directory-client context of the host, so that a context once asked for is freed
// on every path, also when a host call throws through the library.
#pragma once

#include "host/host.h"

namespace zarv {

// One directory-client context for one call, on its stack. Create() asks the host for it
// (CreateAgentContext); the handle is -1 until then and afterwards holds whatever the host left
// in it. The context is freed (DCFreeContext) once, by Free() or at destruction, under the rule
// the caller names:
//  - kIfCreated: only when CreateAgentContext succeeded;
//  - kAlways:    whatever happened, with the handle as it stands (-1 when nothing was created);
//  - kIfSet:     only when the handle is not -1.
// Not shared between threads.
class AgentContext {
 public:
  enum class FreeRule { kIfCreated, kAlways, kIfSet };

  explicit AgentContext(FreeRule rule) : rule_(rule) {}
  AgentContext(const AgentContext&) = delete;
  AgentContext& operator=(const AgentContext&) = delete;
  ~AgentContext() { Free(); }

  // CreateAgentContext's status.
  int Create() {
    const int status = CreateAgentContext(&handle_);
    created_ = status == 0;
    return status;
  }
  int Handle() const { return handle_; }
  // Frees the context now, under the rule; the handle is -1 afterwards and nothing more is freed.
  void Free() {
    if (freed_) return;
    freed_ = true;
    const bool free = rule_ == FreeRule::kAlways || (rule_ == FreeRule::kIfCreated && created_) ||
                      (rule_ == FreeRule::kIfSet && handle_ != -1);
    if (free) DCFreeContext(handle_);
    handle_ = -1;
  }

 private:
  const FreeRule rule_;
  int handle_ = -1;
  bool created_ = false;
  bool freed_ = false;
};

}  // namespace zarv
