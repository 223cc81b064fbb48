// Small owners of what the volume functions open on the host: heap blocks, DSA client scopes,
// directory-client contexts; and Unicode constants in read-only data.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "host/host.h"
#include "host/scope.h"
#include "host/unicode_text.h"

namespace zarv::volumes {

using zarv::UniText;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// A malloc'ed block, released with free.
template <typename T>
using HeapPtr = std::unique_ptr<T, FreeDeleter>;

template <typename T>
HeapPtr<T> Allocate(size_t bytes) {
  return HeapPtr<T>(static_cast<T*>(std::malloc(bytes)));
}

// Ends an open DSA client scope with the status the operation holds at its end.
// The end's own result is not used.
class ClientScope {
 public:
  explicit ClientScope(const int& status) : status_(status) {}
  ~ClientScope() { DSAClientEnd(status_, kAllOnes32, kAllOnes32); }
  ClientScope(const ClientScope&) = delete;
  ClientScope& operator=(const ClientScope&) = delete;

 private:
  const int& status_;
};

// A directory-client context handle, -1 until CreateAgentContext sets it.
// Released on destruction: always (the object functions free the handle as it
// stands), or only when it is not -1 (the settings functions).
class AgentContext {
 public:
  enum class Free { kAlways, kWhenSet };
  explicit AgentContext(Free when) : when_(when) {}
  ~AgentContext() {
    if (when_ == Free::kAlways || handle != -1) DCFreeContext(handle);
  }
  // Releases a set handle now and marks it unset.
  void Release() {
    if (handle != -1) DCFreeContext(handle);
    handle = -1;
  }
  AgentContext(const AgentContext&) = delete;
  AgentContext& operator=(const AgentContext&) = delete;

  int handle = -1;

 private:
  Free when_;
};

}  // namespace zarv::volumes
