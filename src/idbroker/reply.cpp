// Verb replies: heap copies of what a verb answers, owned by the caller.
#include "idbroker/reply.h"

#include <cstdlib>
#include <cstring>

#include "host/host.h"

namespace zarv {

int ReplyWithBytes(const void* bytes, size_t size, int* replyLength, char** reply) {
  auto* buffer = static_cast<char*>(std::malloc(size));
  if (buffer == nullptr) return ERR_OUT_OF_MEMORY;
  std::memcpy(buffer, bytes, size);
  *reply = buffer;
  *replyLength = static_cast<int>(size);
  return 0;
}

int ReplyWithString(const unicode* s, int* replyLength, char** reply) {
  return ReplyWithBytes(s, DSunisize(s), replyLength, reply);
}

}  // namespace zarv
