// Unicode string constants of the library, built at compile time into read-only data.
#pragma once

#include <cstddef>

#include "host/types.h"

namespace zarv {

// A zero-terminated Unicode string built from a UTF-16 literal: UniText kName(u"name").
template <size_t N>
struct UniText {
  unicode units[N];
  consteval UniText(const char16_t (&text)[N]) : units{} {
    for (size_t i = 0; i < N; ++i) units[i] = static_cast<unicode>(text[i]);
  }
};

}  // namespace zarv
