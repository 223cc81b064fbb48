// A value's bytes in place or in one block, text one byte a unit where it fits.
#include "simhost/value_bytes.h"

namespace simhost::detail {

Bytes Bytes::Text(const std::u16string& s) {
  Bytes b;
  bool fits = true;
  for (char16_t u : s) fits = fits && u < 0x100;
  if (fits) {
    std::string units(s.begin(), s.end());
    b.Store(reinterpret_cast<const uint8_t*>(units.data()), units.size(), true);
  } else {
    b.Store(reinterpret_cast<const uint8_t*>(s.c_str()), (s.size() + 1) * 2, false);
  }
  return b;
}

void Bytes::Store(const uint8_t* p, size_t n, bool narrowForm) {
  uint8_t flags = narrowForm ? kNarrow : 0;
  if (n <= kLocal) {
    if (n != 0) std::memcpy(raw_, p, n);
    raw_[15] = static_cast<uint8_t>(flags | n);
    return;
  }
  auto* block = new uint8_t[n];
  std::memcpy(block, p, n);
  std::memcpy(raw_, &block, sizeof block);
  auto n32 = static_cast<uint32_t>(n);
  std::memcpy(raw_ + 8, &n32, 4);
  raw_[15] = static_cast<uint8_t>(flags | kHeap);
}

const uint8_t* Bytes::data() const {
  if (narrow()) {
    // Widened for good: a caller holds on to the pointer (records that point into the storage).
    std::vector<uint8_t> wide = Vector();
    const_cast<Bytes*>(this)->Release();
    const_cast<Bytes*>(this)->Store(wide.data(), wide.size(), false);
  }
  return stored();
}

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
  if (n != size()) return false;
  const auto* other = static_cast<const uint8_t*>(p);
  if (!narrow()) return n == 0 || std::memcmp(stored(), other, n) == 0;
  const uint8_t* units = stored();
  size_t count = storedSize();
  for (size_t k = 0; k < count; ++k)
    if (other[2 * k] != units[k] || other[2 * k + 1] != 0) return false;
  return other[2 * count] == 0 && other[2 * count + 1] == 0;
}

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
