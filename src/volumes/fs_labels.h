// The labels of file-system type numbers as they are stored in mount-point values.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace zarv::volumes {

// A label buffer as BuildMountPointValue holds it.
constexpr size_t kLabelBytes = 64;

struct FileSystemLabel {
  long type;  // statfs's f_type, compared as a whole number
  const char* label;
};

// The stored format: every label, including the rows that share one, must stay as it is.
inline constexpr FileSystemLabel kFileSystemLabels[] = {
    {0x2F, "QNX4"},
    {0x1373, "DEVFS"},
    {0x137D, "EXT"},
    {0x137F, "MINIX"},
    {0x138F, "MINIX"},
    {0x2468, "MINIX"},
    {0x2478, "MINIX2"},
    {0x4244, "HFS"},
    {0x4D44, "MSDOS"},
    {0x517B, "SMB"},
    {0x564C, "ZARV"},
    {0x6969, "NFS"},
    {0x7275, "ROMFS"},
    {0x72B6, "JFFS2"},
    {0x9660, "ISOFS"},
    {0x9FA0, "PROC"},
    {0x9FA1, "OPENPROM"},
    {0x9FA2, "USBDEVICE"},
    {0xADF5, "ADFS"},
    {0xADFF, "AFFS"},
    {0xEF51, "EXT2_OLD"},
    {0xEF53, "EXT3"},
    {0x11954, "UFS"},
    {0x414A53, "EFS"},
    {0x1021994, "TMPFS"},
    {0x12FD16D, "_XIAFS"},
    {0x12FF7B4, "XENIX"},
    {0x12FF7B5, "SYSV4"},
    {0x12FF7B6, "SYSV2"},
    {0x12FF7B7, "COH"},
    {0x15013346, "UDF"},
    {0x1BADFACE, "BFS_MAGIC"},
    {0x28CD3D45, "CRAMFS_MAGIC"},
    {0x3153464A, "JFS"},
    {0x42465331, "BEFS"},
    {0x52654973, "REISERFS"},
    {0x5346544E, "NTFS_SB"},
    {0x58465342, "XFS"},
    {0x73757245, "CODA"},
    {0x958458F6, "HUGETLBFS"},
    {0xA501FCF5, "VXFS"},
    {0xF995E849, "HPFS"},
    {0xFF534D42, "CIFS_MAGIC_NUMBER"},
};
static_assert(sizeof kFileSystemLabels / sizeof kFileSystemLabels[0] == 43);

// Writes the label of a type number: its row's label, or "0x" and the number in
// signed decimal for a number no row lists.
inline void FileSystemLabelForType(long type, char (&label)[kLabelBytes]) {
  for (const FileSystemLabel& row : kFileSystemLabels)
    if (row.type == type) {
      std::snprintf(label, kLabelBytes, "%s", row.label);
      return;
    }
  std::snprintf(label, kLabelBytes, "0x%0ld", type);
}

}  // namespace zarv::volumes
