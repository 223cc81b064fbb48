// The simulated storage service: the volume table, the information record and the DN mapping.
#include <gtest/gtest.h>

#include <cstring>

#include "host/host.h"
#include "simhost/control_volumes.h"
#include "support/fixture.h"

namespace {

using StorageService = zarvtest::HostTest;

// Registers a volume for an entry, reads its record back under a differently cased name, and maps
// the DN in that record to the entry's ID. It ends with an unknown DN and a removed volume.
TEST_F(StorageService, VolumeTable) {
  uint32_t entry = simhost::AddEntry({.parent = simhost::OrganisationEntry(), .rdn = "CN=E"});
  simhost::AddServerVolume("Vol1", ".CN=E.O=org.T1.");
  broxVolumeInfo_s info;
  // Filled with 0xEE beforehand, so the zero found in opaque later must have been written by the
  // call.
  std::memset(&info, 0xEE, sizeof info);
  ASSERT_EQ(getAllBroxVolumeInfo("VOL1", &info), 0);
  EXPECT_STREQ(info.volumeDN, ".CN=E.O=org.T1.");
  EXPECT_EQ(info.opaque[0], 0);
  uint32_t id = 0;
  setupDN(info.volumeDN);
  ASSERT_EQ(broxMapDNToID(1, info.volumeDN, &id), 0);
  EXPECT_EQ(id, entry);
  char missing[] = ".CN=Gone.O=org.T1.";
  EXPECT_EQ(broxMapDNToID(1, missing, &id), ERR_ENTRY_NOT_FOUND);
  simhost::RemoveServerVolume("vol1");
  EXPECT_EQ(getAllBroxVolumeInfo("VOL1", &info), ERR_NO_SUCH_VOLUME);
}

}  // namespace
