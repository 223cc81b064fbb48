// Fuzz target of the volume configuration values: arbitrary stored settings, then a read,
// and, as the input asks, an update and a delete of the key.
//
// Input: one byte of flags, one byte k, k bytes of key, then the stored values,
// separated by 0xFF 0xFF; each value's bytes are its 16-bit units (a
// terminator is added, units of any value, zeros inside included). The read's
// output is a heap block of 513 bytes, so that a write past it is caught.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/host.h"
#include "simhost/control_volumes.h"
#include "volumes/volumes.h"

namespace {

uint32_t gVolume = 0;
constexpr char kAttr[] = "ZarvVolumeConfValues";
constexpr size_t kValueBytes = 513;

void Store(const uint8_t* p, size_t n) {
  simhost::ClearAttribute(gVolume, kAttr);
  size_t start = 0;
  for (size_t i = 0; i <= n; ++i) {
    bool cut = i == n || (i + 1 < n && p[i] == 0xFF && p[i + 1] == 0xFF);
    if (!cut) continue;
    std::vector<uint8_t> value(p + start, p + i);
    if (value.size() % 2) value.push_back(0);
    value.push_back(0);
    value.push_back(0);
    simhost::AddValue(gVolume, kAttr, 3, value);
    start = i + 2;
    ++i;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  simhost::Reset();
  gVolume = simhost::AddEntry(
      {.parent = simhost::OrganisationEntry(), .rdn = "CN=SRV1_VOL1", .objectClass = "Volume"});
  simhost::AddServerVolume("VOL1", ".CN=SRV1_VOL1.O=org.T1.");
  zarvfuzz::QuietHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 1 << 14) return 0;
  const uint8_t flags = data[0];
  const size_t k = data[1];
  if (size < 2 + k) return 0;
  std::string key(reinterpret_cast<const char*>(data + 2), k);
  key = key.c_str();  // a key ends at its first zero byte
  Store(data + 2 + k, size - 2 - k);

  std::vector<char> value(kValueBytes, '\x55');
  int status = readZarvVolumeConfValues("VOL1", key.c_str(), value.data());
  FUZZ_CHECK(status == 0);
  FUZZ_CHECK(std::memchr(value.data(), 0, value.size()) != nullptr);
  zarvfuzz::CheckBalanced();

  if (flags & 1) {
    std::string setting(reinterpret_cast<const char*>(data + 2), k);
    status = updateZarvVolumeConfValues("VOL1", key.c_str(), setting.c_str());
    FUZZ_CHECK(status == 0 || status == -1 || status < -1);
    zarvfuzz::CheckBalanced();
  }
  if (flags & 2) {
    status = deleteZarvVolumeConfValues("VOL1", key.c_str());
    FUZZ_CHECK(status <= 1);
    zarvfuzz::CheckBalanced();
  }
  return 0;
}
