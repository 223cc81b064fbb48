// The message codec beside a plain bounds-checked load, store or memcpy of the same bytes. Each
// iteration reads or writes a message of kFields fields; a figure is the time of one field.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/host.h"
#include "idbroker/codec.h"

namespace {

constexpr int kFields = 64;
constexpr size_t kDataBytes = 16;
constexpr size_t kStringUnits = 16;  // without the terminator
constexpr size_t kStringBytes = (kStringUnits + 1) * 2;

// A message of kFields fields of one kind, as the writers lay them out.
std::vector<char> Message(int kind) {
  std::vector<char> m(kFields * (4 + kStringBytes));
  char* c = m.data();
  char* end = m.data() + m.size();
  unicode s[kStringUnits + 1];
  for (size_t i = 0; i < kStringUnits; ++i) s[i] = static_cast<unicode>('a' + i);
  s[kStringUnits] = 0;
  for (int i = 0; i < kFields; ++i) {
    if (kind == 0) PutInt32(&c, end, i);
    if (kind == 1) PutData(&c, end, kDataBytes, "0123456789abcdef");
    if (kind == 2) PutUnicodeString(&c, end, s);
  }
  m.resize(static_cast<size_t>(c - m.data()));
  return m;
}

void Finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kFields);
}

// ---- Readers ----

void LibGetInt32(benchmark::State& state) {
  std::vector<char> m = Message(0);
  char* end = m.data() + m.size();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      int32_t v;
      if (GetInt32(&c, end, &v) != 0) state.SkipWithError("decode");
      benchmark::DoNotOptimize(v);
    }
  }
  Finish(state);
}

void BaseGetInt32(benchmark::State& state) {
  std::vector<char> m = Message(0);
  char* end = m.data() + m.size();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      int32_t v;
      if (end - c < 4) state.SkipWithError("decode");
      std::memcpy(&v, c, 4);
      c += 4;
      benchmark::DoNotOptimize(v);
    }
  }
  Finish(state);
}

void LibGetData(benchmark::State& state) {
  std::vector<char> m = Message(1);
  char* end = m.data() + m.size();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      uint64_t n;
      void* p;
      if (GetData(&c, end, &n, &p) != 0) state.SkipWithError("decode");
      benchmark::DoNotOptimize(n);
      benchmark::DoNotOptimize(p);
    }
  }
  Finish(state);
}

void BaseGetData(benchmark::State& state) {
  std::vector<char> m = Message(1);
  char* end = m.data() + m.size();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      uint32_t n;
      if (end - c < 4) state.SkipWithError("decode");
      std::memcpy(&n, c, 4);
      c += 4;
      if (static_cast<uint64_t>(end - c) < n) state.SkipWithError("decode");
      void* p = c;
      c += n;
      uint64_t wide = n;
      benchmark::DoNotOptimize(wide);
      benchmark::DoNotOptimize(p);
    }
  }
  Finish(state);
}

void LibGetUnicodeString(benchmark::State& state) {
  std::vector<char> m = Message(2);
  char* end = m.data() + m.size();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      unicode* s;
      if (GetUnicodeString(&c, end, &s) != 0) state.SkipWithError("decode");
      benchmark::DoNotOptimize(s);
    }
  }
  Finish(state);
}

void BaseGetUnicodeString(benchmark::State& state) {
  std::vector<char> m = Message(2);
  char* end = m.data() + m.size();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      uint32_t n;
      unicode last;
      if (end - c < 4) state.SkipWithError("decode");
      std::memcpy(&n, c, 4);
      if (static_cast<uint64_t>(end - c - 4) < n || n < 2 || (n & 1) != 0)
        state.SkipWithError("decode");
      std::memcpy(&last, c + 4 + n - 2, 2);
      if (last != 0) state.SkipWithError("decode");
      auto* s = reinterpret_cast<unicode*>(c + 4);
      c += 4 + n;
      benchmark::DoNotOptimize(s);
    }
  }
  Finish(state);
}

// The same load in a shared library of its own, with the exported reader's shape
// (shape/call_shape.cpp): what the call and the cursor in memory cost before the plug-in's own
// body does anything.
extern "C" int ShapedGetInt32(char** cursor, char* end, int32_t* value);

void ShapeGetInt32(benchmark::State& state) {
  std::vector<char> m = Message(0);
  char* end = m.data() + m.size();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      int32_t v;
      if (ShapedGetInt32(&c, end, &v) != 0) state.SkipWithError("decode");
      benchmark::DoNotOptimize(v);
    }
  }
  Finish(state);
}

// ---- Writers ----

void LibPutInt32(benchmark::State& state) {
  std::vector<char> m = Message(0);
  char* end = m.data() + m.size();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i)
      if (PutInt32(&c, end, i) != 0) state.SkipWithError("encode");
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BasePutInt32(benchmark::State& state) {
  std::vector<char> m = Message(0);
  char* end = m.data() + m.size();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      if (end - c < 4) state.SkipWithError("encode");
      int32_t v = i;
      std::memcpy(c, &v, 4);
      c += 4;
      benchmark::ClobberMemory();
    }
  }
  Finish(state);
}

void LibPutData(benchmark::State& state) {
  std::vector<char> m = Message(1);
  char* end = m.data() + m.size();
  const char data[] = "0123456789abcdef";
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i)
      if (PutData(&c, end, kDataBytes, data) != 0) state.SkipWithError("encode");
    benchmark::ClobberMemory();
  }
  Finish(state);
}

void BasePutData(benchmark::State& state) {
  std::vector<char> m = Message(1);
  char* end = m.data() + m.size();
  const char data[] = "0123456789abcdef";
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      uint64_t n = kDataBytes;
      benchmark::DoNotOptimize(n);
      if (end - c < 4) state.SkipWithError("encode");
      uint32_t count = static_cast<uint32_t>(n);
      std::memcpy(c, &count, 4);
      c += 4;
      if (static_cast<uint64_t>(end - c) < n) state.SkipWithError("encode");
      std::memcpy(c, data, n);
      c += n;
      benchmark::ClobberMemory();
    }
  }
  Finish(state);
}

unicode* TestString() {
  static unicode s[kStringUnits + 1];
  for (size_t i = 0; i < kStringUnits; ++i) s[i] = static_cast<unicode>('a' + i);
  return s;
}

void LibPutUnicodeString(benchmark::State& state) {
  std::vector<char> m = Message(2);
  char* end = m.data() + m.size();
  const unicode* s = TestString();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i)
      if (PutUnicodeString(&c, end, s) != 0) state.SkipWithError("encode");
    benchmark::ClobberMemory();
  }
  Finish(state);
}

// The writer takes the string's size from the host's DSunisize; so does its baseline.
void BasePutUnicodeString(benchmark::State& state) {
  std::vector<char> m = Message(2);
  char* end = m.data() + m.size();
  const unicode* s = TestString();
  for (auto _ : state) {
    char* c = m.data();
    for (int i = 0; i < kFields; ++i) {
      uint64_t n = DSunisize(s);
      if (end - c < 4) state.SkipWithError("encode");
      uint32_t count = static_cast<uint32_t>(n);
      std::memcpy(c, &count, 4);
      c += 4;
      if (static_cast<uint64_t>(end - c) < n) state.SkipWithError("encode");
      std::memcpy(c, s, n);
      c += n;
      benchmark::ClobberMemory();
    }
  }
  Finish(state);
}

BENCHMARK(LibGetInt32)->Name("lib/codec_GetInt32");
BENCHMARK(BaseGetInt32)->Name("base/codec_GetInt32");
BENCHMARK(LibGetInt32)->Name("lib/codec_GetInt32_vs_a_load_behind_the_same_call");
BENCHMARK(ShapeGetInt32)->Name("base/codec_GetInt32_vs_a_load_behind_the_same_call");
BENCHMARK(LibGetData)->Name("lib/codec_GetData_16B");
BENCHMARK(BaseGetData)->Name("base/codec_GetData_16B");
BENCHMARK(LibGetUnicodeString)->Name("lib/codec_GetUnicodeString_16u");
BENCHMARK(BaseGetUnicodeString)->Name("base/codec_GetUnicodeString_16u");
BENCHMARK(LibPutInt32)->Name("lib/codec_PutInt32");
BENCHMARK(BasePutInt32)->Name("base/codec_PutInt32");
BENCHMARK(LibPutData)->Name("lib/codec_PutData_16B");
BENCHMARK(BasePutData)->Name("base/codec_PutData_16B");
BENCHMARK(LibPutUnicodeString)->Name("lib/codec_PutUnicodeString_16u");
BENCHMARK(BasePutUnicodeString)->Name("base/codec_PutUnicodeString_16u");

}  // namespace
