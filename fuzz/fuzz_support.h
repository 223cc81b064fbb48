// Shared helpers of the fuzz targets: invariant checks that abort with a message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "simhost/control.h"

// Aborts the run (libFuzzer keeps the input) when cond is false.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace zarvfuzz {

// Every scope, context, lock and transaction the plug-in opened was closed, and
// no store handle is live.
inline void CheckBalanced() {
  simhost::Balance b = simhost::GetBalance();
  FUZZ_CHECK(b.scopesOpened == b.scopesEnded);
  FUZZ_CHECK(b.contextsCreated == b.contextsFreed);
  FUZZ_CHECK(b.locksTaken == b.locksReleased);
  FUZZ_CHECK(b.transactionsBegun == b.transactionsFinished);
  FUZZ_CHECK(b.liveHandles == 0);
}

// Quiet, journal-free host for long runs: the journal would grow without end.
inline void QuietHost() {
  simhost::SetJournalEnabled(false);
  simhost::SetLogCapture(false);
}

// The UTF-16 units of UTF-8 text, as the host's local code page (UTF-8) reads it; nothing for
// bytes that are not UTF-8 (a stray or missing continuation byte, an overlong form, a surrogate,
// a code point past U+10FFFF). The targets' own reading, kept apart from the host's.
inline std::optional<std::u16string> Utf16OfUtf8(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t extra = 0;
    if (lead >= 0x80) {
      if ((lead & 0xE0) == 0xC0)
        extra = 1;
      else if ((lead & 0xF0) == 0xE0)
        extra = 2;
      else if ((lead & 0xF8) == 0xF0)
        extra = 3;
      else
        return std::nullopt;  // a continuation byte, or no lead byte of UTF-8
    }
    uint32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
      if (i + k >= text.size()) return std::nullopt;
      const auto next = static_cast<uint8_t>(text[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      cp = (cp << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i += extra + 1;
  }
  return out;
}

}  // namespace zarvfuzz
