// Cache lines of their own for the objects that threads on different cores read and write often.
#pragma once

#include <cstddef>

namespace zarv {

inline constexpr size_t kCacheLine = 64;

// A private object alone on its line (or lines): nothing else the library holds shares them.
template <typename T>
struct alignas(kCacheLine) OwnLine {
  T value;
};

}  // namespace zarv

// Defines the exported C object `name` of type `type` and `size` bytes, initialised with the
// rest of the arguments, alone on a cache line: a private block of one line, aligned to it,
// holds the object, and the exported symbol names the block's start with the object's own type
// and size (the name, type and size the callers link against stay as they are; only the
// address is aligned and the rest of the line left empty). Declare the object in a header as
// usual; use the macro at namespace scope, outside any extern "C" block, once.
#define ZARV_EXPORTED_ON_OWN_LINE(type, name, size, ...)                                \
  static_assert(sizeof(type) == (size) && (size) <= ::zarv::kCacheLine);                \
  [[gnu::used]] static ::zarv::OwnLine<type> name##OwnLine_ asm("zarv_line_" #name) = { \
      __VA_ARGS__};                                                                     \
  asm(".globl " #name "\n.type " #name ", @object\n.set " #name ", zarv_line_" #name    \
      "\n.size " #name ", " #size "\n")
