// The bytes of one directory value, held in 16 bytes when short and as narrow text when they can
// be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace simhost::detail {

// A value's bytes: up to 15 stored in place, more in one heap block of exactly their size.
// A Unicode string whose units all fit a byte (Text) is stored one byte a unit, without its
// terminator, and reads as the units and terminator it stands for: size(), CopyTo, Vector and
// the comparisons see only those bytes, whatever the form. data() gives them in place, widening
// a narrow value for good on first use (the pointer stays valid until the value changes).
// Not thread-safe, data() included: a value is read and changed under the model's lock.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const uint8_t* p, size_t n) { Store(p, n, false); }
  Bytes(const std::vector<uint8_t>& v) : Bytes(v.data(), v.size()) {}  // NOLINT: a value's bytes
  // The string's units and a terminator, one byte a unit when every unit fits one.
  static Bytes Text(const std::u16string& s);
  Bytes(const Bytes& o) { Store(o.stored(), o.storedSize(), o.narrow()); }
  Bytes(Bytes&& o) noexcept { Take(o); }
  Bytes& operator=(const Bytes& o) {
    if (this != &o) {
      Bytes copy(o);
      Release();
      Take(copy);
    }
    return *this;
  }
  Bytes& operator=(Bytes&& o) noexcept {
    if (this != &o) {
      Release();
      Take(o);
    }
    return *this;
  }
  ~Bytes() { Release(); }

  size_t size() const { return narrow() ? 2 * (storedSize() + 1) : storedSize(); }
  bool empty() const { return size() == 0; }
  const uint8_t* data() const;
  void assign(const uint8_t* first, const uint8_t* last) {
    Release();
    Store(first, static_cast<size_t>(last - first), false);
  }
  // Copies n bytes from offset (offset + n <= size()).
  void CopyTo(uint8_t* out, size_t offset, size_t n) const;
  bool Equals(const void* p, size_t n) const;
  bool operator==(const Bytes& o) const;
  bool operator==(const std::vector<uint8_t>& v) const { return Equals(v.data(), v.size()); }
  std::vector<uint8_t> Vector() const;
  // Whether the value is held one byte a unit (for the model's tests).
  bool narrow() const { return (tag() & kNarrow) != 0; }

 private:
  static constexpr uint8_t kHeap = 0x80, kNarrow = 0x40, kLengthMask = 0x1F;
  static constexpr size_t kLocal = 15;
  uint8_t tag() const { return raw_[15]; }
  bool onHeap() const { return (tag() & kHeap) != 0; }
  uint8_t* heap() const {
    uint8_t* p;
    std::memcpy(&p, raw_, sizeof p);
    return p;
  }
  size_t storedSize() const {
    if (!onHeap()) return tag() & kLengthMask;
    uint32_t n;
    std::memcpy(&n, raw_ + 8, 4);
    return n;
  }
  const uint8_t* stored() const { return onHeap() ? heap() : raw_; }
  void Store(const uint8_t* p, size_t n, bool narrowForm);
  void Release() {
    if (onHeap()) delete[] heap();
    raw_[15] = 0;
  }
  void Take(Bytes& o) {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    o.raw_[15] = 0;
  }

  // In place: the bytes and their count in the tag; on the heap: the block's address, its
  // size (32 bits) at 8, and the tag.
  alignas(8) mutable uint8_t raw_[16] = {};
};

}  // namespace simhost::detail
