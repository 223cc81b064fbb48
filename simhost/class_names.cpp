// The run's table of class names.
#include "simhost/class_names.h"

#include <deque>
#include <unordered_map>

#include "simhost/mutex.h"

namespace simhost::detail {

namespace {

struct Table {
  Mutex mutex;
  // By number; a deque keeps each name in place as it grows.
  std::deque<std::string> names ZARV_GUARDED_BY(mutex){std::string()};
  std::unordered_map<std::string, uint32_t> numbers ZARV_GUARDED_BY(mutex){{std::string(), 0}};
};

// Made on first use and never destroyed, so that entries freed at exit still read their names.
Table& TheTable() {
  static Table* table = new Table;
  return *table;
}

}  // namespace

uint32_t ClassName::NumberOf(const std::string& name) {
  Table& t = TheTable();
  MutexLock lock(t.mutex);
  auto [at, added] = t.numbers.try_emplace(name, static_cast<uint32_t>(t.names.size()));
  if (added) t.names.push_back(name);
  return at->second;
}

const std::string& ClassName::str() const {
  Table& t = TheTable();
  MutexLock lock(t.mutex);
  return t.names[number_];
}

}  // namespace simhost::detail
