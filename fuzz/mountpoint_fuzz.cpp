// Fuzz target of BuildMountPointValue with arbitrary mount paths.
//
// The input is the path (up to its first zero byte). The value must be the
// file-system label followed by the path (read as UTF-8, the host's local code
// page), in a block the caller frees; null on failure.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "host/host.h"
#include "volumes/volumes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  simhost::Reset();
  zarvfuzz::QuietHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::string path(reinterpret_cast<const char*>(data), size);
  path = path.c_str();
  unicode* value = reinterpret_cast<unicode*>(&path);
  int status = BuildMountPointValue(path.c_str(), &value);
  if (status != 0) {
    FUZZ_CHECK(value == nullptr);
    return 0;
  }
  FUZZ_CHECK(value != nullptr);
  size_t units = DSunilen(value);
  // The path in the local code page (UTF-8) ends the value, as its UTF-16 units.
  std::optional<std::u16string> wide = zarvfuzz::Utf16OfUtf8(path);
  FUZZ_CHECK(wide.has_value());
  FUZZ_CHECK(units >= wide->size());
  const unicode* tail = value + (units - wide->size());
  for (size_t i = 0; i < wide->size(); ++i) FUZZ_CHECK(tail[i] == (*wide)[i]);
  std::free(value);
  zarvfuzz::CheckBalanced();
  return 0;
}
