// The bytes of one directory value with its syntax and presence, held in 16 bytes when short and
// as narrow text when they can be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace simhost::detail {

// A value's bytes: up to 14 stored in place, more in one heap block of exactly their size.
// Beside them the value's syntax (the number the plug-in gave) and whether it is present: a
// syntax of 0 to 254 in one byte, any other in front of the bytes in the block (such a value is
// always in a block). A copy, a move or an assignment of a whole Bytes carries its syntax and
// presence with it; assign(), data() and SetSyntax change only what they name.
// A Unicode string whose units all fit a byte (Text) is stored one byte a unit, without its
// terminator, and reads as the units and terminator it stands for: size(), CopyTo, Vector and
// the comparisons see only those bytes, whatever the form. data() gives them in place, widening
// a narrow value for good on first use (the pointer stays valid until the value changes).
// Not thread-safe, data() included: a value is read and changed under the model's lock.
class Bytes {
 public:
  Bytes() = default;
  Bytes(const uint8_t* p, size_t n) { Set(p, n, false, 0, true); }
  Bytes(const std::vector<uint8_t>& v) : Bytes(v.data(), v.size()) {}  // NOLINT: a value's bytes
  // The string's units and a terminator, one byte a unit when every unit fits one.
  static Bytes Text(const std::u16string& s);
  Bytes(const Bytes& o) { Set(o.stored(), o.storedSize(), o.narrow(), o.syntax(), o.present()); }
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
    Set(first, static_cast<size_t>(last - first), false, syntax(), present());
  }
  // Copies n bytes from offset (offset + n <= size()).
  void CopyTo(uint8_t* out, size_t offset, size_t n) const;
  bool Equals(const void* p, size_t n) const;
  bool operator==(const Bytes& o) const;
  bool operator==(const std::vector<uint8_t>& v) const { return Equals(v.data(), v.size()); }
  std::vector<uint8_t> Vector() const;
  // Whether the value is held one byte a unit (for the model's tests).
  bool narrow() const { return (tag() & kNarrow) != 0; }
  // Whether the value is held in a block of its own (for the model's tests).
  bool onHeap() const { return (tag() & kHeap) != 0; }

  int syntax() const {
    if (raw_[kCode] != kWideSyntax) return raw_[kCode];
    int32_t s;
    std::memcpy(&s, heap(), 4);
    return s;
  }
  void SetSyntax(int s);
  // false: kept for replication but not present (store handles).
  bool present() const { return (tag() & kAbsent) == 0; }
  void SetPresent(bool p) {
    raw_[kTag] = static_cast<uint8_t>(p ? tag() & ~kAbsent : tag() | kAbsent);
  }

 private:
  static constexpr uint8_t kHeap = 0x80, kNarrow = 0x40, kAbsent = 0x20, kLengthMask = 0x0F;
  static constexpr uint8_t kWideSyntax = 0xFF;  // the syntax is in front of the block's bytes
  static constexpr size_t kLocal = 14, kCode = 14, kTag = 15;
  uint8_t tag() const { return raw_[kTag]; }
  bool wideSyntax() const { return raw_[kCode] == kWideSyntax; }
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
  const uint8_t* stored() const {
    if (!onHeap()) return raw_;
    return wideSyntax() ? heap() + 4 : heap();
  }
  // Holds these bytes, syntax and presence from now on; p may point into the old ones.
  void Set(const uint8_t* p, size_t n, bool narrowForm, int syntax, bool present);
  void Release() {
    if (onHeap()) delete[] heap();
    std::memset(raw_, 0, sizeof raw_);
  }
  void Take(Bytes& o) {
    std::memcpy(raw_, o.raw_, sizeof raw_);
    std::memset(o.raw_, 0, sizeof o.raw_);
  }

  // In place: the bytes, the syntax's byte at 14 and their count in the tag at 15; in a block:
  // the block's address, the bytes' count (32 bits) at 8, the syntax's byte and the tag.
  alignas(8) mutable uint8_t raw_[16] = {};
};

}  // namespace simhost::detail
