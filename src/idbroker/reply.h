// Verb replies: the reply outputs cleared, and heap copies handed to the caller.
#pragma once

#include <cstddef>

#include "host/types.h"

namespace zarv {

// Sets *replyLength to 0 and *reply to null.
inline void ClearReply(int* replyLength, char** reply) {
  *replyLength = 0;
  *reply = nullptr;
}

// Hands size bytes to the caller as a verb reply: a heap copy, *replyLength its size.
// ERR_OUT_OF_MEMORY when it cannot be allocated; the outputs are untouched then.
int ReplyWithBytes(const void* bytes, size_t size, int* replyLength, char** reply);

// ReplyWithBytes of a Unicode string with its terminator.
int ReplyWithString(const unicode* s, int* replyLength, char** reply);

}  // namespace zarv
