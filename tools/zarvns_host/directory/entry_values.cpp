// The run's shared attribute names and the compact value lists of entries.
#include "directory/entry_values.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "directory/error.h"

namespace zhost {

namespace {

// Names live in chunks that never move, so that a name is read without a lock: a number is
// handed out only after its name is in place, and a reader has its number from whoever took it.
constexpr uint32_t kChunkBits = 12, kChunk = 1u << kChunkBits;
constexpr uint32_t kChunks = AttributeNames::kMaxNames / kChunk;

struct NameTable {
  std::mutex lock;
  std::unordered_map<std::string, uint32_t> numbers;  // guarded by lock
  uint32_t count = 0;                                 // guarded by lock
  std::array<std::atomic<std::string*>, kChunks> chunks{};
  ~NameTable() {
    for (auto& c : chunks) delete[] c.load();
  }
};

NameTable& Table() {
  static NameTable table;
  return table;
}

// A thread's own memory of the names it has seen, so that the same few names met a million
// times cost no lock; bounded, after which the shared table answers.
constexpr size_t kRemembered = 4096;

void PutNumber(std::string& out, uint64_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>((n & 0x7F) | 0x80));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

uint64_t TakeNumber(const std::string& in, size_t* at) {
  uint64_t n = 0;
  for (int shift = 0;; shift += 7) {
    auto byte = static_cast<unsigned char>(in[(*at)++]);
    n |= static_cast<uint64_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return n;
  }
}

}  // namespace

uint32_t AttributeNames::Number(std::string_view name) {
  thread_local std::unordered_map<std::string, uint32_t> seen;
  std::string key(name);
  if (auto it = seen.find(key); it != seen.end()) return it->second;
  NameTable& t = Table();
  uint32_t number;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = t.numbers.find(key);
    if (it != t.numbers.end()) {
      number = it->second;
    } else {
      if (t.count == kMaxNames)
        throw DirectoryError("more than " + std::to_string(kMaxNames) +
                             " attribute names: the limit of a run");
      number = t.count;
      std::string* chunk = t.chunks[number >> kChunkBits].load(std::memory_order_relaxed);
      if (chunk == nullptr) {
        chunk = new std::string[kChunk];
        t.chunks[number >> kChunkBits].store(chunk, std::memory_order_release);
      }
      chunk[number & (kChunk - 1)] = key;
      t.numbers.emplace(key, number);
      ++t.count;
    }
  }
  if (seen.size() < kRemembered) seen.emplace(std::move(key), number);
  return number;
}

const std::string& AttributeNames::Name(uint32_t number) {
  return Table().chunks[number >> kChunkBits].load(
      std::memory_order_acquire)[number & (kChunk - 1)];
}

EntryValues::EntryValues(std::initializer_list<AttributeValue> values) {
  for (const AttributeValue& v : values) push_back(v);
}

void EntryValues::Add(std::string_view name, std::string_view value) {
  size_t need = block_.size() + value.size() + 2 * 10;
  // Half again, not double: a list is shrunk once read, and meanwhile wastes less.
  if (need > block_.capacity()) block_.reserve(std::max(need, block_.capacity() * 3 / 2));
  PutNumber(block_, AttributeNames::Number(name));
  PutNumber(block_, value.size());
  block_.append(value);
  ++count_;
}

ValueView EntryValues::operator[](size_t k) const {
  auto it = begin();
  for (; k > 0; --k) ++it;
  return *it;
}

EntryValues::const_iterator::const_iterator(const std::string& block, size_t at)
    : block_(&block), at_(at) {
  if (at_ < block_->size()) {
    size_t p = at_;
    const std::string& name = AttributeNames::Name(static_cast<uint32_t>(TakeNumber(block, &p)));
    size_t length = TakeNumber(block, &p);
    current_ = ValueView{name, std::string_view(block.data() + p, length)};
    next_ = p + length;
  }
}

EntryValues::const_iterator& EntryValues::const_iterator::operator++() {
  *this = const_iterator(*block_, next_);
  return *this;
}

}  // namespace zhost
