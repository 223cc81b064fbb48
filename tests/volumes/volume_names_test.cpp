// Volume names and mount-point values: the label table, statfs on real mounts, names and DNs.
#include "volumes/volume_names.h"

#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>

#include <cstdlib>
#include <string>

#include "support/fixture.h"
#include "volumes/fs_labels.h"

namespace {

using zarv::volumes::FileSystemLabelForType;
using zarv::volumes::kLabelBytes;

// The buffer starts zeroed, and the returned string ends at the first zero byte, so a test
// compares the exact label and not the rest of the buffer.
std::string Label(long type) {
  char label[kLabelBytes] = {};
  FileSystemLabelForType(type, label);
  return label;
}

// The mount-point value built for a path, as UTF-8; the status must be 0.
std::string MountValue(const std::string& path) {
  // This start value is neither null nor a usable address, so a success that stores no pointer
  // cannot pass for an empty value.
  unicode* value = reinterpret_cast<unicode*>(0x1);
  int status = BuildMountPointValue(path.c_str(), &value);
  EXPECT_EQ(status, 0) << path;
  // Without a successful build there is no text to convert or free, so the helper ends here and
  // the failed expectation above carries the path.
  if (status != 0) return "";
  std::string text = simhost::Utf8(value);
  std::free(value);
  return text;
}

// The kernel's own numbers, from <linux/magic.h>, with the label each is stored under.
TEST(FileSystemLabel, KernelMagicNumbers) {
  // The labels are not always the constant's own name: NCP_SUPER_MAGIC is stored as ZARV,
  // CRAMFS_MAGIC and CIFS_MAGIC_NUMBER keep their suffix, and three of the four MINIX numbers
  // share the label MINIX while the fourth gives MINIX2. EXT3 also stands for ext2 and ext4, which
  // report the same number.
  const struct {
    long type;
    const char* label;
  } rows[] = {
      {QNX4_SUPER_MAGIC, "QNX4"},
      {MINIX_SUPER_MAGIC, "MINIX"},
      {MINIX_SUPER_MAGIC2, "MINIX"},
      {MINIX2_SUPER_MAGIC, "MINIX"},
      {MINIX2_SUPER_MAGIC2, "MINIX2"},
      {MSDOS_SUPER_MAGIC, "MSDOS"},
      {SMB_SUPER_MAGIC, "SMB"},
      {NCP_SUPER_MAGIC, "ZARV"},
      {NFS_SUPER_MAGIC, "NFS"},
      {JFFS2_SUPER_MAGIC, "JFFS2"},
      {ISOFS_SUPER_MAGIC, "ISOFS"},
      {PROC_SUPER_MAGIC, "PROC"},
      {OPENPROM_SUPER_MAGIC, "OPENPROM"},
      {USBDEVICE_SUPER_MAGIC, "USBDEVICE"},
      {ADFS_SUPER_MAGIC, "ADFS"},
      {AFFS_SUPER_MAGIC, "AFFS"},
      {EXT3_SUPER_MAGIC, "EXT3"},
      {EFS_SUPER_MAGIC, "EFS"},
      {TMPFS_MAGIC, "TMPFS"},
      {UDF_SUPER_MAGIC, "UDF"},
      {CRAMFS_MAGIC, "CRAMFS_MAGIC"},
      {REISERFS_SUPER_MAGIC, "REISERFS"},
      {XFS_SUPER_MAGIC, "XFS"},
      {CODA_SUPER_MAGIC, "CODA"},
      {HUGETLBFS_MAGIC, "HUGETLBFS"},
      {HPFS_SUPER_MAGIC, "HPFS"},
      {CIFS_SUPER_MAGIC, "CIFS_MAGIC_NUMBER"},
  };
  for (const auto& row : rows) EXPECT_EQ(Label(row.type), row.label) << std::hex << row.type;
}

// The file systems the kernel's header does not name (any more), by their on-disk numbers.
TEST(FileSystemLabel, NumbersOutsideTheKernelHeader) {
  // These labels are compared literally, so the odd prefixes and suffixes of _XIAFS, BFS_MAGIC and
  // NTFS_SB are part of the stored value.
  const struct {
    long type;
    const char* label;
  } rows[] = {
      {0x1373, "DEVFS"},     {0x137D, "EXT"},      {0x4244, "HFS"},
      {0x7275, "ROMFS"},     {0xEF51, "EXT2_OLD"}, {0x11954, "UFS"},
      {0x12FD16D, "_XIAFS"}, {0x12FF7B4, "XENIX"}, {0x12FF7B5, "SYSV4"},
      {0x12FF7B6, "SYSV2"},  {0x12FF7B7, "COH"},   {0x1BADFACE, "BFS_MAGIC"},
      {0x3153464A, "JFS"},   {0x42465331, "BEFS"}, {0x5346544E, "NTFS_SB"},
      {0xA501FCF5, "VXFS"},
  };
  for (const auto& row : rows) EXPECT_EQ(Label(row.type), row.label) << std::hex << row.type;
}

// The digits after 0x are decimal: 0x100 is 256 and becomes "0x256". 0xEF52 lies between the
// listed 0xEF51 and EXT3's 0xEF53, so it shows that only an exact match gets a name.
TEST(FileSystemLabel, UnlistedNumbersInSignedDecimalBehind0x) {
  EXPECT_EQ(Label(0x100), "0x256");
  EXPECT_EQ(Label(0), "0x0");
  EXPECT_EQ(Label(0xEF52), "0x61266");
  EXPECT_EQ(Label(-5), "0x-5");
  EXPECT_EQ(Label(0x794C7630), "0x2035054128");
}

TEST(MountPointValue, RealMountsThroughStatfs) {
  const struct {
    const char* path;
    const char* label;
  } mounts[] = {{"/proc", "PROC"}, {"/dev/shm", "TMPFS"}};
  for (const auto& m : mounts) {
    struct statfs info;
    ASSERT_EQ(statfs(m.path, &info), 0) << m.path;
    // What is mounted on /dev/shm depends on the machine, so the row counts only where statfs
    // reports the tmpfs number.
    if (std::string(m.path) == "/dev/shm" && info.f_type != 0x1021994)
      continue;  // not a tmpfs on this machine
    EXPECT_EQ(Label(info.f_type), m.label);
    EXPECT_EQ(MountValue(m.path), std::string(m.label) + m.path);
  }
  struct statfs root;
  ASSERT_EQ(statfs("/", &root), 0);
  // The root's file system differs between machines, so the expected label is worked out from
  // statfs instead of being written down.
  EXPECT_EQ(MountValue("/"), Label(root.f_type) + "/");
}

TEST(MountPointValue, PathStatfsCannotExamineIsUnknown) {
  EXPECT_EQ(MountValue("/no/such/volume"), "Unknown/no/such/volume");
  // An empty path cannot be examined either and adds nothing after the label, which leaves the
  // bare word.
  EXPECT_EQ(MountValue(""), "Unknown");
}

// Helpers that call the name functions with guarded outputs, so a test also notices what a failing
// call leaves behind.
class VolumeNames : public zarvtest::HostTest {
 protected:
  // Converts a name and checks the status; on failure the output must have been reset to null,
  // which the invalid start value makes visible.
  std::u16string UniVolume(const char* name, int expectStatus = 0) {
    unicode* out = reinterpret_cast<unicode*>(0x1);
    std::string copy = name;
    EXPECT_EQ(LocalVolumeToUniVolume(copy.data(), &out), expectStatus);
    if (expectStatus != 0) {
      EXPECT_EQ(out, nullptr);
      return u"";
    }
    std::u16string s(reinterpret_cast<const char16_t*>(out));
    std::free(out);
    return s;
  }
  // Runs VolumeNameToDN on a writable copy of the name and a zero-filled server buffer; the
  // server's DN must be shorter than kDNUnits to keep its terminator. The output has four extra
  // units, and all of it is prefilled with 0xAAAA so that a write made before a failure shows up.
  int ToDN(const char* name, const std::string& serverDN, std::string* dn) {
    std::u16string server = simhost::U(serverDN);
    unicode serverBuf[kDNUnits] = {};
    std::copy(server.begin(), server.end(), serverBuf);
    unicode out[kDNUnits + 4];
    std::fill(std::begin(out), std::end(out), 0xAAAA);
    std::string copy = name;
    int status = VolumeNameToDN(copy.data(), serverBuf, out);
    if (status == 0) {
      *dn = simhost::Utf8(out);
    } else {
      for (unicode u : out) EXPECT_EQ(u, 0xAAAA) << "output written on failure";
    }
    return status;
  }
};

TEST_F(VolumeNames, UpperCasedUnicodeName) {
  EXPECT_EQ(UniVolume("vol1"), u"VOL1");
  EXPECT_EQ(UniVolume("VoL1"), UniVolume("VOL1"));
  EXPECT_EQ(UniVolume("data_2.x"), u"DATA_2.X");
  EXPECT_EQ(UniVolume(""), u"");
  auto conv = simhost::CallsOf("UniFromLocal");
  ASSERT_FALSE(conv.empty());
  // The four characters and the terminator make 2 * (4 + 1) = 10 bytes.
  EXPECT_EQ(conv[0].args[5], 10u) << "2 * (n + 1) bytes for vol1";
}

TEST_F(VolumeNames, ConversionFailurePassesThrough) {
  simhost::FailNext("UniFromLocal", -622);
  UniVolume("vol1", -622);
}

// The underscore and the upper-cased name go in behind the server's first component, and the rest
// of its DN follows unchanged. An empty name is not refused and leaves "SRV1_".
TEST_F(VolumeNames, ObjectDNOfFivePieces) {
  std::string dn;
  ASSERT_EQ(ToDN("vol1", ".CN=SRV1.O=org.T1.", &dn), 0);
  EXPECT_EQ(dn, ".CN=SRV1_VOL1.O=org.T1.");
  std::string mixed;
  ASSERT_EQ(ToDN("VoL1", ".CN=SRV1.O=org.T1.", &mixed), 0);
  EXPECT_EQ(mixed, dn);
  ASSERT_EQ(ToDN("", ".CN=SRV1.O=org.T1.", &dn), 0);
  EXPECT_EQ(dn, ".CN=SRV1_.O=org.T1.");
  ASSERT_EQ(ToDN("v", ".CN=FS.OU=east.O=org.T1.", &dn), 0);
  EXPECT_EQ(dn, ".CN=FS_V.OU=east.O=org.T1.");
}

TEST_F(VolumeNames, ObjectDNThatDoesNotFitIsRefused) {
  // ".CN=SRV1_" (9) + name + ".O=org.T1." (10) must leave room for the terminator.
  std::string dn;
  // 9 + 237 + 10 gives 256 characters, the most that fit with a terminator; one more letter makes
  // 257 and is refused.
  std::string longest(237, 'v');
  ASSERT_EQ(ToDN(longest.c_str(), ".CN=SRV1.O=org.T1.", &dn), 0);
  EXPECT_EQ(dn.size(), 256u);
  std::string tooLong(238, 'v');
  EXPECT_EQ(ToDN(tooLong.c_str(), ".CN=SRV1.O=org.T1.", &dn), ERR_BUFFER_TOO_SMALL);
}

TEST_F(VolumeNames, HostFailuresPassThrough) {
  std::string dn;
  simhost::FailNext("UniFromLocal", -622);
  EXPECT_EQ(ToDN("vol1", ".CN=SRV1.O=org.T1.", &dn), -622);
  // The conversion fault was used up by the call above, so this call gets as far as splitting the
  // server's DN.
  simhost::FailNext("SplitDN", -610);
  EXPECT_EQ(ToDN("vol1", ".CN=SRV1.O=org.T1.", &dn), -610);
}

TEST_F(VolumeNames, MountValueConversionFailureLeavesNoValue) {
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    // A rule left over from the previous turn could fail a call in this one, so the faults are
    // dropped first.
    simhost::ClearFaults();
    simhost::FailNth("UniFromLocal", nth, -622);
    unicode* value = reinterpret_cast<unicode*>(0x1);
    EXPECT_EQ(BuildMountPointValue("/proc", &value), -622);
    EXPECT_EQ(value, nullptr);
  }
  simhost::ClearJournal();
  unicode* value = nullptr;
  ASSERT_EQ(BuildMountPointValue("/proc", &value), 0);
  std::free(value);
  auto conv = simhost::CallsOf("UniFromLocal");
  ASSERT_EQ(conv.size(), 2u);
  EXPECT_EQ(conv[0].args[5], 10u) << "the label PROC and its terminator";
  EXPECT_EQ(conv[1].args[5], 12u) << "the path /proc and its terminator";
  // Four units of two bytes are the 8 added here, so the path's first unit replaces the label's
  // terminator and the two join without a gap.
  EXPECT_EQ(conv[1].args[6], conv[0].args[6] + 8) << "the path starts at unit 4";
}

}  // namespace
