// The model's class names, each held once for the run, so that an entry holds its class in 4 bytes.
#pragma once

#include <cstdint>
#include <string>

namespace simhost::detail {

// A class name ("inetOrgPerson") as its number in the run's table of class names, which only
// grows (a model has few classes). Reads as the name; a name given is filed in the table on
// first sight. Thread-safe: the table has a lock of its own, and a name read stays where it is
// for the run.
class ClassName {
 public:
  ClassName() = default;
  ClassName(const std::string& name) : number_(NumberOf(name)) {}  // NOLINT: a name stands for it
  ClassName(const char* name) : ClassName(std::string(name)) {}    // NOLINT: as above
  operator const std::string&() const { return str(); }            // NOLINT: it reads as its name
  const std::string& str() const;
  bool empty() const { return number_ == 0; }
  bool operator==(const ClassName& o) const { return number_ == o.number_; }

 private:
  static uint32_t NumberOf(const std::string& name);
  uint32_t number_ = 0;  // 0: the empty name
};

}  // namespace simhost::detail
