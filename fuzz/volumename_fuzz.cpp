// Fuzz target of the volume names: LocalVolumeToUniVolume and VolumeNameToDN with arbitrary
// volume names and server names.
//
// Input: the volume name up to the first zero byte, then the server's DN as
// 16-bit units (a terminator is added). The volume DN is written into a heap
// DN buffer of exactly 514 bytes, so that a write past it is caught.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "host/host.h"
#include "volumes/volumes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  simhost::Reset();
  zarvfuzz::QuietHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 13) return 0;
  const uint8_t* zero = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t nameBytes = zero != nullptr ? static_cast<size_t>(zero - data) : size;
  std::string volume(reinterpret_cast<const char*>(data), nameBytes);
  size_t rest = zero != nullptr ? size - nameBytes - 1 : 0;
  std::vector<unicode> server(rest / 2 + 1, 0);
  if (rest) std::memcpy(server.data(), zero + 1, rest / 2 * 2);

  unicode* uni = reinterpret_cast<unicode*>(&server);
  int status = LocalVolumeToUniVolume(volume.data(), &uni);
  if (status == 0) {
    FUZZ_CHECK(uni != nullptr);
    // The name in the local code page (UTF-8), one unit for each of its UTF-16 units.
    std::optional<std::u16string> wide = zarvfuzz::Utf16OfUtf8(volume);
    FUZZ_CHECK(wide.has_value());
    FUZZ_CHECK(DSunilen(uni) == wide->size());
    for (size_t i = 0; i < wide->size(); ++i)
      FUZZ_CHECK(!(uni[i] >= 'a' && uni[i] <= 'z'));  // upper-cased
  } else {
    FUZZ_CHECK(uni == nullptr);
  }
  std::free(uni);

  std::vector<unicode> dn(kDNUnits, 0x5555);
  status = VolumeNameToDN(volume.data(), server.data(), dn.data());
  if (status == 0) {
    FUZZ_CHECK(std::find(dn.begin(), dn.end(), 0) != dn.end());
    FUZZ_CHECK(dn[0] == '.');
  } else {
    FUZZ_CHECK(dn[0] == 0x5555);  // written only on success
  }
  zarvfuzz::CheckBalanced();
  return 0;
}
