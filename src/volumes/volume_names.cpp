// Volume names and mount-point values: the Unicode volume name, the volume object's DN, the
// file-system label and the mount-point value.
#include "volumes/volume_names.h"

#include <cctype>
#include <cstring>
#include <type_traits>

#include "host/heap_block.h"
#include "host/host.h"
#include "host/unicode_text.h"
#include "volumes/fs_labels.h"
#include "volumes/platform.h"

using zarv::AllocateBlock;
using zarv::HeapBlock;

extern "C" {
ZARV_EXPORT unicode UniUnderscore[2] = {'_', 0};
}

namespace zarv::volumes {

namespace {

static_assert(std::is_same_v<decltype(statfs::f_type), long>,
              "the label table compares f_type as a long");

// The label of the file system under path into the caller's zeroed buffer.
// Returns statfs's result; on failure the buffer is left as it was.
int FileSystemTypeToLabel(const char* path, char (&label)[kLabelBytes]) {
  struct statfs info;
  int rc = Statfs(path, &info);
  if (rc != 0) return rc;
  FileSystemLabelForType(info.f_type, label);
  return 0;
}

}  // namespace

int VolumeObjectNames(const unicode* leftmost, const unicode* uniVolume, const unicode* container,
                      unicode* relativeName, unicode* dn) {
  // The first 1 is the dot, the second the underscore; the terminator is added in the test. With
  // lengths 3, 4 and 10 the sum is 19, so 20 units are needed. The check comes before any write
  // because the copies below take no buffer size.
  uint64_t units = 1 + DSunilen(leftmost) + 1 + DSunilen(uniVolume) + DSunilen(container);
  if (units + 1 > kDNUnits) return ERR_BUFFER_TOO_SMALL;
  static constexpr zarv::UniText kDot(u".");
  DSunicpy(dn, kDot.units);
  DSunicat(dn, leftmost);
  DSunicat(dn, UniUnderscore);
  DSunicat(dn, uniVolume);
  // The relative name is the DN's run between the dot and the container.
  if (relativeName != nullptr) {
    // This must run before the container is appended, or the relative name would include it. With
    // "SRV" and "VOL1", dn holds ".SRV_VOL1" here, so 8 units are copied from dn + 1.
    const size_t relativeUnits = DSunilen(dn) - 1;
    std::memcpy(relativeName, dn + 1, relativeUnits * sizeof(unicode));
    relativeName[relativeUnits] = 0;
  }
  DSunicat(dn, container);
  return 0;
}

int ServerVolumeDN(const unicode* serverDN, const unicode* uniVolume, unicode* dn) {
  unicode container[kDNUnits];
  unicode leftmost[kDNUnits];
  int status = SplitDN(serverDN, 0, container, leftmost);
  if (status != 0) return status;
  return VolumeObjectNames(leftmost, uniVolume, container, nullptr, dn);
}

}  // namespace zarv::volumes

using namespace zarv::volumes;

int LocalVolumeToUniVolume(char* volumeName, unicode** uniVolume) {
  *uniVolume = nullptr;
  const uint64_t n = std::strlen(volumeName);
  HeapBlock<char> upper = AllocateBlock<char>(n + 1);
  if (!upper) return ERR_OUT_OF_MEMORY;
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values, for
  // which its behaviour is undefined.
  for (uint64_t i = 0; i < n; ++i)
    upper.get()[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(volumeName[i])));
  upper.get()[n] = 0;
  // The size is in bytes, two per unit: a name of 4 bytes gets 10, enough for 4 units and the
  // terminator.
  HeapBlock<unicode> out = AllocateBlock<unicode>(2 * (n + 1));
  if (!out) return ERR_OUT_OF_MEMORY;
  int status = UniFromLocal(0, 0, 0, 0, upper.get(), static_cast<int64_t>(2 * (n + 1)), out.get());
  // Ownership passes to the caller only on success; otherwise the block is freed here and
  // *uniVolume stays null.
  if (status == 0) *uniVolume = out.release();
  return status;
}

int VolumeNameToDN(char* volumeName, unicode* serverDN, unicode* volumeDN) {
  unicode* raw = nullptr;
  int status = LocalVolumeToUniVolume(volumeName, &raw);
  // Taking ownership before the status test frees the name on each return path; after a failure
  // raw is null.
  HeapBlock<unicode> uniVolume(raw);
  if (status != 0) return status;
  return ServerVolumeDN(serverDN, uniVolume.get(), volumeDN);
}

extern "C" int BuildMountPointValue(const char* mountPath, unicode** value) {
  *value = nullptr;
  char label[kLabelBytes] = {};
  // A failed lookup does not fail the call: the value is still built, with this label in front of
  // the path.
  if (FileSystemTypeToLabel(mountPath, label) != 0) std::snprintf(label, sizeof label, "Unknown");
  const uint64_t labelLength = std::strlen(label);
  const uint64_t pathLength = std::strlen(mountPath);
  // A 4-byte label and the path "/mnt/a" give 2 * (6 + 4 + 2) = 24 bytes. The joined text needs 11
  // units with its terminator, 22 bytes, so one unit is spare.
  HeapBlock<unicode> block = AllocateBlock<unicode>(2 * (pathLength + labelLength + 2));
  if (!block) return ERR_OUT_OF_MEMORY;
  // The label has to be converted first: written after the path, its terminator would replace the
  // path's first unit and end the value there.
  int status =
      UniFromLocal(0, 0, 0, 0, label, static_cast<int64_t>(2 * (labelLength + 1)), block.get());
  // The path's first unit overwrites the label's terminator.
  if (status == 0)
    status = UniFromLocal(0, 0, 0, 0, mountPath, static_cast<int64_t>(2 * (pathLength + 1)),
                          block.get() + labelLength);
  if (status == 0) *value = block.release();
  return status;
}
