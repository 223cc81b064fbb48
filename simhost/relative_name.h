// An entry's relative name as the model holds it: in place when short, one byte a unit when it can.
#pragma once

#include <string>

#include "simhost/value_bytes.h"

namespace simhost::detail {

// A relative name ("CN=u1") held as a value's bytes are (simhost/value_bytes.h): 16 bytes, the
// units in place up to 14 of them when each fits a byte, else in one block of their size. Reads
// as the string it was given, units and all, as a new string each time (str(), or where a
// std::u16string is wanted). Not thread-safe: an entry's name is read and changed under the
// model's lock.
class RelativeName {
 public:
  RelativeName() = default;
  RelativeName(const std::u16string& s) : bytes_(Bytes::Text(s)) {}  // NOLINT: the name it holds
  RelativeName& operator=(const std::u16string& s) {
    bytes_ = Bytes::Text(s);
    return *this;
  }
  std::u16string str() const {
    // The bytes stand for the units and their terminator.
    size_t units = bytes_.size() < 2 ? 0 : bytes_.size() / 2 - 1;
    std::u16string s(units, u'\0');
    if (units != 0) bytes_.CopyTo(reinterpret_cast<uint8_t*>(s.data()), 0, units * 2);
    return s;
  }
  operator std::u16string() const { return str(); }  // NOLINT: it reads as its name

 private:
  Bytes bytes_;
};

}  // namespace simhost::detail
