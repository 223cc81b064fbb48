// An entry's host class as the tree holds it: a number among the run's shared names, 4 bytes.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "directory/entry_values.h"

namespace zhost {

// The class ("inetOrgPerson"), held as its number among the run's names (AttributeNames, which
// holds each once for the run), so that a million entries of a few classes pay 4 bytes each.
// Reads as the name; compares, joins and prints as it. Thread-safe as AttributeNames is: a class
// is given and read from any thread. Giving one past AttributeNames::kMaxNames names throws
// DirectoryError, as a value's name does.
class EntryClass {
 public:
  EntryClass() = default;
  EntryClass(std::string_view name) { *this = name; }  // NOLINT: a name stands for its class
  EntryClass(const std::string& name) : EntryClass(std::string_view(name)) {}  // NOLINT: as above
  EntryClass(const char* name) : EntryClass(std::string_view(name)) {}         // NOLINT: as above
  EntryClass& operator=(std::string_view name) {
    number_ = name.empty() ? kNone : AttributeNames::Number(name);
    return *this;
  }
  EntryClass& operator=(const std::string& name) { return *this = std::string_view(name); }
  EntryClass& operator=(const char* name) { return *this = std::string_view(name); }

  const std::string& str() const {
    return number_ == kNone ? Empty() : AttributeNames::Name(number_);
  }
  operator const std::string&() const { return str(); }  // NOLINT: it reads as its name
  bool empty() const { return number_ == kNone; }

  friend bool operator==(const EntryClass& a, const EntryClass& b) {
    return a.number_ == b.number_;
  }
  friend bool operator==(const EntryClass& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const EntryClass& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const EntryClass& a, const char* b) { return a.str() == b; }
  friend std::string operator+(const std::string& a, const EntryClass& b) { return a + b.str(); }
  friend std::string operator+(const char* a, const EntryClass& b) { return a + b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const EntryClass& c) { return out << c.str(); }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;
  static const std::string& Empty() {
    static const std::string kEmpty;
    return kEmpty;
  }
  uint32_t number_ = kNone;
};

}  // namespace zhost
