// Volume names and mount-point values: the Unicode volume name, the volume object's DN, the
// file-system label and the mount-point value.
#include <sys/statfs.h>

#include <cctype>
#include <cstring>
#include <type_traits>

#include "host/host.h"
#include "volumes/fs_labels.h"
#include "volumes/guards.h"
#include "volumes/volumes.h"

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
  int rc = statfs(path, &info);
  if (rc != 0) return rc;
  FileSystemLabelForType(info.f_type, label);
  return 0;
}

}  // namespace

int AssembleVolumeDN(const unicode* leftmost, const unicode* uniVolume, const unicode* container,
                     unicode* dest) {
  uint64_t units = 1 + DSunilen(leftmost) + 1 + DSunilen(uniVolume) + DSunilen(container);
  if (units + 1 > kDNUnits) return ERR_BUFFER_TOO_SMALL;
  const unicode dot[] = {'.', 0};
  DSunicpy(dest, dot);
  DSunicat(dest, leftmost);
  DSunicat(dest, UniUnderscore);
  DSunicat(dest, uniVolume);
  DSunicat(dest, container);
  return 0;
}

int MakeRelativeName(unicode* leftmost, const unicode* uniVolume, const unicode* container) {
  uint64_t units = 1 + DSunilen(leftmost) + 1 + DSunilen(uniVolume) + DSunilen(container);
  if (units + 1 > kDNUnits) return ERR_BUFFER_TOO_SMALL;
  DSunicat(leftmost, UniUnderscore);
  DSunicat(leftmost, uniVolume);
  return 0;
}

}  // namespace zarv::volumes

using namespace zarv::volumes;

int LocalVolumeToUniVolume(char* volumeName, unicode** uniVolume) {
  *uniVolume = nullptr;
  const uint64_t n = std::strlen(volumeName);
  HeapPtr<char> upper = Allocate<char>(n + 1);
  if (!upper) return ERR_OUT_OF_MEMORY;
  for (uint64_t i = 0; i < n; ++i)
    upper.get()[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(volumeName[i])));
  upper.get()[n] = 0;
  HeapPtr<unicode> out = Allocate<unicode>(2 * (n + 1));
  if (!out) return ERR_OUT_OF_MEMORY;
  int status = UniFromLocal(0, 0, 0, 0, upper.get(), static_cast<int64_t>(2 * (n + 1)), out.get());
  if (status == 0) *uniVolume = out.release();
  return status;
}

int VolumeNameToDN(char* volumeName, unicode* serverDN, unicode* volumeDN) {
  unicode* raw = nullptr;
  int status = LocalVolumeToUniVolume(volumeName, &raw);
  HeapPtr<unicode> uniVolume(raw);
  if (status != 0) return status;
  unicode container[kDNUnits];
  unicode leftmost[kDNUnits];
  status = SplitDN(serverDN, 0, container, leftmost);
  if (status != 0) return status;
  return AssembleVolumeDN(leftmost, uniVolume.get(), container, volumeDN);
}

extern "C" int BuildMountPointValue(const char* mountPath, unicode** value) {
  *value = nullptr;
  char label[kLabelBytes] = {};
  if (FileSystemTypeToLabel(mountPath, label) != 0) std::snprintf(label, sizeof label, "Unknown");
  const uint64_t labelLength = std::strlen(label);
  const uint64_t pathLength = std::strlen(mountPath);
  HeapPtr<unicode> block = Allocate<unicode>(2 * (pathLength + labelLength + 2));
  if (!block) return ERR_OUT_OF_MEMORY;
  int status =
      UniFromLocal(0, 0, 0, 0, label, static_cast<int64_t>(2 * (labelLength + 1)), block.get());
  // The path's first unit overwrites the label's terminator.
  if (status == 0)
    status = UniFromLocal(0, 0, 0, 0, mountPath, static_cast<int64_t>(2 * (pathLength + 1)),
                          block.get() + labelLength);
  if (status == 0) *value = block.release();
  return status;
}
