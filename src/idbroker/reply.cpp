// Verb replies: heap copies of what a verb answers, owned by the caller.
#include "idbroker/reply.h"

#include <cstring>

#include "host/heap_block.h"
#include "host/host.h"

namespace zarv {

int ReplyWithBytes(const void* bytes, size_t size, int* replyLength, char** reply) {
  HeapBlock<char> buffer = AllocateBlock<char>(size);
  if (!buffer) return ERR_OUT_OF_MEMORY;
  std::memcpy(buffer.get(), bytes, size);
  *reply = buffer.release();
  *replyLength = static_cast<int>(size);
  return 0;
}

int ReplyWithString(const unicode* s, int* replyLength, char** reply) {
  return ReplyWithBytes(s, DSunisize(s), replyLength, reply);
}

}  // namespace zarv
