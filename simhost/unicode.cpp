// Unicode helpers of the simulated host: sizes, copies, case-insensitive compares, conversions.
// The server's local code page is UTF-8, as on any Linux system.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "simhost/internal.h"

namespace {

unicode Fold(unicode c) {
  return (c >= 'a' && c <= 'z') ? static_cast<unicode>(c - 32) : c;
}

// Decodes one UTF-8 sequence; false on a malformed one: a stray or missing continuation byte, an
// overlong form (C0 AF for "/"), a surrogate, or a code point past U+10FFFF, as the C library's
// UTF-8 locales refuse them.
bool DecodeUtf8(const unsigned char*& p, char32_t& out) {
  static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  unsigned char c = *p;
  int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
  if (extra < 0) return false;
  char32_t v = extra == 0 ? c : c & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) {
    if ((p[i] & 0xC0) != 0x80) return false;
    v = (v << 6) | (p[i] & 0x3F);
  }
  if (v < kLeast[extra] || v > 0x10FFFF || (v >= 0xD800 && v < 0xE000)) return false;
  p += extra + 1;
  out = v;
  return true;
}

void EncodeUtf8(char32_t v, std::string& out) {
  if (v < 0x80) {
    out += static_cast<char>(v);
  } else if (v < 0x800) {
    out += static_cast<char>(0xC0 | (v >> 6));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else if (v < 0x10000) {
    out += static_cast<char>(0xE0 | (v >> 12));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (v >> 18));
    out += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (v & 0x3F));
  }
}

bool ToUtf16(const std::string& utf8, std::u16string& out) {
  out.clear();
  auto* p = reinterpret_cast<const unsigned char*>(utf8.c_str());
  while (*p != 0) {
    char32_t v;
    if (!DecodeUtf8(p, v)) return false;
    if (v >= 0x10000) {
      v -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (v >> 10));
      out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    } else {
      out += static_cast<char16_t>(v);
    }
  }
  return true;
}

std::string ToUtf8(const char16_t* s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    char32_t v = s[i];
    if (v >= 0xD800 && v < 0xDC00 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      v = 0x10000 + ((v - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    EncodeUtf8(v, out);
  }
  return out;
}

}  // namespace

namespace simhost {

std::u16string U(const std::string& utf8) {
  std::u16string out;
  ToUtf16(utf8, out);
  return out;
}
std::string Utf8(const std::u16string& s) {
  return ToUtf8(s.c_str(), s.size());
}
std::string Utf8(const unicode* s) {
  if (s == nullptr) return {};
  return Utf8(detail::FromUnicode(s));
}

}  // namespace simhost

namespace simhost::detail {

std::u16string FromUnicode(const unicode* s) {
  std::u16string out;
  if (s == nullptr) return out;
  while (*s != 0) out += static_cast<char16_t>(*s++);
  return out;
}

std::u16string UpperU(const std::u16string& s) {
  std::u16string out = s;
  for (auto& c : out) c = Fold(c);
  return out;
}

bool SameUnits(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && UpperU(a) == UpperU(b);
}

}  // namespace simhost::detail

using namespace simhost::detail;

extern "C" {

size_t DSunilen(const unicode* s) {
  size_t n = 0;
  while (s[n] != 0) ++n;
  return n;
}

size_t DSunisize(const unicode* s) {
  return (DSunilen(s) + 1) * 2;
}

unicode* DSunicpy(unicode* dest, const unicode* src) {
  std::memmove(dest, src, DSunisize(src));
  return dest;
}

unicode* DSunicat(unicode* dest, const unicode* src) {
  DSunicpy(dest + DSunilen(dest), src);
  return dest;
}

int DSuniicmp(const unicode* a, const unicode* b) {
  while (*a != 0 && Fold(*a) == Fold(*b)) ++a, ++b;
  return static_cast<int>(Fold(*a)) - static_cast<int>(Fold(*b));
}

// A lone surrogate has no local form.
int UniToLocal(int a, int b, int c, int d, const unicode* src, int64_t size, char* dest) {
  SIM_HOOK(a, b, c, d, src, size, dest);
  size_t n = DSunilen(src);
  for (size_t i = 0; i < n; ++i) {
    bool high = src[i] >= 0xD800 && src[i] < 0xDC00, low = src[i] >= 0xDC00 && src[i] < 0xE000;
    bool paired = high && i + 1 < n && src[i + 1] >= 0xDC00 && src[i + 1] < 0xE000;
    if (low || (high && !paired)) return ERR_CONVERSION;
    if (paired) ++i;
  }
  std::string local = ToUtf8(reinterpret_cast<const char16_t*>(src), n);
  if (size < 0 || static_cast<uint64_t>(size) < local.size() + 1) return ERR_BUFFER_TOO_SMALL;
  std::memcpy(dest, local.c_str(), local.size() + 1);
  return 0;
}

// Bytes that are not UTF-8 have no Unicode form.
int UniFromLocal(int a, int b, int c, int d, const char* src, int64_t size, unicode* dest) {
  SIM_HOOK(a, b, c, d, src, size, dest);
  std::u16string units;
  if (!ToUtf16(src, units)) return ERR_CONVERSION;
  if (size < 0 || static_cast<uint64_t>(size) < (units.size() + 1) * 2) return ERR_BUFFER_TOO_SMALL;
  std::memcpy(dest, units.c_str(), (units.size() + 1) * 2);
  return 0;
}

// The caller provides room for the whole result: one unit per input byte and the terminator.
int ConvertUTF8ToUnicodeString(const char* utf8, unicode* dest) {
  SIM_HOOK(utf8, dest);
  std::u16string out;
  if (!ToUtf16(utf8, out)) {
    dest[0] = 0;
    return ERR_CONVERSION;
  }
  std::memcpy(dest, out.c_str(), (out.size() + 1) * 2);
  return 0;
}

// The caller provides room for the whole result: up to three bytes a unit and the terminator.
int ConvertUnicodeToUTF8String(const unicode* src, char* dest) {
  SIM_HOOK(src, dest);
  std::string out = simhost::Utf8(src);
  std::memcpy(dest, out.c_str(), out.size() + 1);
  return 0;
}

void UUID_to_string(const void* guid, char* text) {
  SIM_RECORD(guid, text);
  const auto* g = static_cast<const unsigned char*>(guid);
  std::snprintf(text, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], g[9], g[10], g[11], g[12],
                g[13], g[14], g[15]);
}

}  // extern "C"
