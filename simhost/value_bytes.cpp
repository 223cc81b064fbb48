// A value's bytes in place or in one block, text one byte a unit where it fits.
#include "simhost/value_bytes.h"

namespace simhost::detail {

// The narrow form stores only the units, so "ab" takes two bytes yet size() reports 2 * (2 + 1) =
// 6. One unit of 0x100 or more puts the whole string in the two-byte form, terminator included. An
// empty string is narrow with no stored bytes and still reads as a two-byte terminator.
Bytes Bytes::Text(const std::u16string& s) {
  Bytes b;
  bool fits = true;
  for (char16_t u : s) fits = fits && u < 0x100;
  if (fits) {
    std::string units(s.begin(), s.end());
    b.Set(reinterpret_cast<const uint8_t*>(units.data()), units.size(), true, 0, true);
  } else {
    b.Set(reinterpret_cast<const uint8_t*>(s.c_str()), (s.size() + 1) * 2, false, 0, true);
  }
  return b;
}

void Bytes::Set(const uint8_t* p, size_t n, bool narrowForm, int syntax, bool present) {
  uint8_t raw[16] = {};
  // 0xFF in the code byte marks a syntax kept in the block, so 254 is the last that fits the byte;
  // 255 and negative numbers go in front of the bytes.
  bool wide = syntax < 0 || syntax >= kWideSyntax;
  uint8_t flags = static_cast<uint8_t>((narrowForm ? kNarrow : 0) | (present ? 0 : kAbsent));
  raw[kCode] = wide ? kWideSyntax : static_cast<uint8_t>(syntax);
  if (n <= kLocal && !wide) {
    if (n != 0) std::memcpy(raw, p, n);
    raw[kTag] = static_cast<uint8_t>(flags | n);
  } else {
    // A wide syntax forces a block even for short values: 3 bytes with syntax 300 take a block of
    // 4 + 3 = 7.
    size_t front = wide ? 4 : 0;
    auto* block = new uint8_t[front + n];
    if (wide) {
      auto s32 = static_cast<int32_t>(syntax);
      std::memcpy(block, &s32, 4);
    }
    if (n != 0) std::memcpy(block + front, p, n);
    std::memcpy(raw, &block, sizeof block);
    auto n32 = static_cast<uint32_t>(n);
    std::memcpy(raw + 8, &n32, 4);
    raw[kTag] = static_cast<uint8_t>(flags | kHeap);
  }
  // The old bytes go only now: p may point into them.
  Release();
  std::memcpy(raw_, raw, sizeof raw_);
}

void Bytes::SetSyntax(int s) {
  if (s == syntax()) return;
  // Only the code byte changes here, in place or in a block. Any other change adds, drops or
  // rewrites the four-byte prefix, so Set lays the value out anew.
  if (!wideSyntax() && s >= 0 && s < kWideSyntax) {
    raw_[kCode] = static_cast<uint8_t>(s);
    return;
  }
  Set(stored(), storedSize(), narrow(), s, present());
}

const uint8_t* Bytes::data() const {
  if (narrow()) {
    // Widened for good: a caller holds on to the pointer (records that point into the storage).
    std::vector<uint8_t> wide = Vector();
    // Six narrow units widen to 14 bytes and stay in place; seven need 16 and move to a block.
    const_cast<Bytes*>(this)->Set(wide.data(), wide.size(), false, syntax(), present());
  }
  return stored();
}

// Offsets count widened bytes. For a narrow "AB", offset 1 and n 4 give 00 42 00 00: A's high
// byte, B's unit, then the terminator's first byte.
void Bytes::CopyTo(uint8_t* out, size_t offset, size_t n) const {
  if (!narrow()) {
    if (n != 0) std::memcpy(out, stored() + offset, n);
    return;
  }
  const uint8_t* units = stored();
  size_t count = storedSize();
  for (size_t k = 0; k < n; ++k) {
    size_t at = offset + k;
    // Little-endian units: the low byte is the unit's, the high byte 0; the terminator all 0.
    out[k] = (at % 2 == 0 && at / 2 < count) ? units[at / 2] : 0;
  }
}

bool Bytes::Equals(const void* p, size_t n) const {
  // This test also bounds the loop below: a narrow value needs exactly 2 * count + 2 bytes in
  // other.
  if (n != size()) return false;
  const auto* other = static_cast<const uint8_t*>(p);
  if (!narrow()) return n == 0 || std::memcmp(stored(), other, n) == 0;
  const uint8_t* units = stored();
  size_t count = storedSize();
  for (size_t k = 0; k < count; ++k)
    if (other[2 * k] != units[k] || other[2 * k + 1] != 0) return false;
  return other[2 * count] == 0 && other[2 * count + 1] == 0;
}

// Syntax and presence take no part in the comparison.
bool Bytes::operator==(const Bytes& o) const {
  if (narrow() == o.narrow())
    return storedSize() == o.storedSize() &&
           (storedSize() == 0 || std::memcmp(stored(), o.stored(), storedSize()) == 0);
  const Bytes& raw = narrow() ? o : *this;
  const Bytes& text = narrow() ? *this : o;
  return text.Equals(raw.stored(), raw.storedSize());
}

std::vector<uint8_t> Bytes::Vector() const {
  std::vector<uint8_t> out(size());
  CopyTo(out.data(), 0, out.size());
  return out;
}

}  // namespace simhost::detail
