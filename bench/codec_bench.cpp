// The message codec beside a plain bounds-checked load, store or memcpy of the same bytes, timed
// in alternating batches. A call of a side reads or writes a message of kFields fields; a figure
// is the time of one field.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "host/host.h"
#include "pairs.h"
#include "zarvns.h"

// The same load as the baseline's, in a shared library of its own with the exported reader's
// shape (shape/call_shape.cpp): what the call and the cursor in memory cost before the plug-in's
// own body does anything.
extern "C" int ShapedGetInt32(char** cursor, char* end, int32_t* value);

namespace {

constexpr int kFields = 64;
constexpr size_t kDataBytes = 16;
constexpr size_t kStringUnits = 16;  // without the terminator
constexpr size_t kStringBytes = (kStringUnits + 1) * 2;
const char kData[] = "0123456789abcdef";

enum Kind { kInt32, kData16, kString16 };

const unicode* TestString() {
  static unicode s[kStringUnits + 1];
  for (size_t i = 0; i < kStringUnits; ++i) s[i] = static_cast<unicode>('a' + i);
  return s;
}

// A message of kFields fields of one kind, as the writers lay them out.
std::vector<char> Message(Kind kind) {
  std::vector<char> m(kFields * (4 + kStringBytes));
  char* c = m.data();
  char* end = m.data() + m.size();
  for (int i = 0; i < kFields; ++i) {
    if (kind == kInt32) PutInt32(&c, end, i);
    if (kind == kData16) PutData(&c, end, kDataBytes, kData);
    if (kind == kString16) PutUnicodeString(&c, end, TestString());
  }
  m.resize(static_cast<size_t>(c - m.data()));
  return m;
}

// ---- Readers: true when every field of the message decoded ----

bool LibGetInt32(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) {
    int32_t v;
    ok &= GetInt32(&c, end, &v) == 0;
    benchmark::DoNotOptimize(v);
  }
  return ok;
}

bool BaseGetInt32(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) {
    int32_t v = 0;
    if (end - c >= 4) {
      std::memcpy(&v, c, 4);
      c += 4;
    } else {
      ok = false;
    }
    benchmark::DoNotOptimize(v);
  }
  return ok;
}

bool ShapeGetInt32(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) {
    int32_t v;
    ok &= ShapedGetInt32(&c, end, &v) == 0;
    benchmark::DoNotOptimize(v);
  }
  return ok;
}

bool LibGetData(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) {
    uint64_t n;
    void* p;
    ok &= GetData(&c, end, &n, &p) == 0;
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(p);
  }
  return ok;
}

bool BaseGetData(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) {
    uint32_t n = 0;
    void* p = nullptr;
    if (end - c >= 4) {
      std::memcpy(&n, c, 4);
      if (static_cast<uint64_t>(end - c - 4) >= n) {
        p = c + 4;
        c += 4 + n;
      } else {
        ok = false;
      }
    } else {
      ok = false;
    }
    uint64_t wide = n;
    benchmark::DoNotOptimize(wide);
    benchmark::DoNotOptimize(p);
  }
  return ok;
}

bool LibGetUnicodeString(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) {
    unicode* s;
    ok &= GetUnicodeString(&c, end, &s) == 0;
    benchmark::DoNotOptimize(s);
  }
  return ok;
}

bool BaseGetUnicodeString(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) {
    uint32_t n = 0;
    unicode last = 1;
    unicode* s = nullptr;
    if (end - c >= 4) std::memcpy(&n, c, 4);
    if (end - c >= 4 && static_cast<uint64_t>(end - c - 4) >= n && n >= 2 && (n & 1) == 0)
      std::memcpy(&last, c + 4 + n - 2, 2);
    if (last == 0) {
      s = reinterpret_cast<unicode*>(c + 4);
      c += 4 + n;
    } else {
      ok = false;
    }
    benchmark::DoNotOptimize(s);
  }
  return ok;
}

// ---- Writers: true when every field fitted ----

bool LibPutInt32(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) ok &= PutInt32(&c, end, i) == 0;
  benchmark::ClobberMemory();
  return ok;
}

bool BasePutInt32(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) {
    if (end - c >= 4) {
      int32_t v = i;
      std::memcpy(c, &v, 4);
      c += 4;
    } else {
      ok = false;
    }
    benchmark::ClobberMemory();
  }
  return ok;
}

bool LibPutData(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) ok &= PutData(&c, end, kDataBytes, kData) == 0;
  benchmark::ClobberMemory();
  return ok;
}

// The count, then the bytes, each bounded as the writer bounds them.
bool WriteCounted(char*& c, char* end, const void* bytes, uint64_t n) {
  if (end - c < 4) return false;
  uint32_t count = static_cast<uint32_t>(n);
  std::memcpy(c, &count, 4);
  c += 4;
  if (static_cast<uint64_t>(end - c) < n) return false;
  std::memcpy(c, bytes, n);
  c += n;
  return true;
}

bool BasePutData(char* c, char* end) {
  bool ok = true;
  for (int i = 0; i < kFields; ++i) {
    uint64_t n = kDataBytes;
    benchmark::DoNotOptimize(n);
    ok &= WriteCounted(c, end, kData, n);
    benchmark::ClobberMemory();
  }
  return ok;
}

bool LibPutUnicodeString(char* c, char* end) {
  bool ok = true;
  const unicode* s = TestString();
  for (int i = 0; i < kFields; ++i) ok &= PutUnicodeString(&c, end, s) == 0;
  benchmark::ClobberMemory();
  return ok;
}

// The writer takes the string's size from the host's DSunisize; so does its baseline.
bool BasePutUnicodeString(char* c, char* end) {
  bool ok = true;
  const unicode* s = TestString();
  for (int i = 0; i < kFields; ++i) {
    ok &= WriteCounted(c, end, s, DSunisize(s));
    benchmark::ClobberMemory();
  }
  return ok;
}

template <bool (*kLibrary)(char*, char*), bool (*kBaseline)(char*, char*), Kind kKind>
void Paired(benchmark::State& state) {
  std::vector<char> m = Message(kKind);
  char* begin = m.data();
  char* end = begin + m.size();
  zarvbench::Alternate(
      state, 16, kFields, [=] { return kLibrary(begin, end); },
      [=] { return kBaseline(begin, end); });
}

BENCHMARK(Paired<LibGetInt32, BaseGetInt32, kInt32>)->Name("pair/codec_GetInt32");
BENCHMARK(Paired<LibGetInt32, ShapeGetInt32, kInt32>)
    ->Name("pair/codec_GetInt32_vs_a_load_behind_the_same_call");
BENCHMARK(Paired<LibGetData, BaseGetData, kData16>)->Name("pair/codec_GetData_16B");
BENCHMARK(Paired<LibGetUnicodeString, BaseGetUnicodeString, kString16>)
    ->Name("pair/codec_GetUnicodeString_16u");
BENCHMARK(Paired<LibPutInt32, BasePutInt32, kInt32>)->Name("pair/codec_PutInt32");
BENCHMARK(Paired<LibPutData, BasePutData, kData16>)->Name("pair/codec_PutData_16B");
BENCHMARK(Paired<LibPutUnicodeString, BasePutUnicodeString, kString16>)
    ->Name("pair/codec_PutUnicodeString_16u");

}  // namespace
