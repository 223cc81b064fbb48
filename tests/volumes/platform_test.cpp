// The volume functions' platform seam: the file system type a mount-point value is labelled
// with, and each failing step of a verification thread's start.
#include "volumes/platform.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "simhost/control.h"
#include "support/fixture.h"
#include "support/platform_fake.h"
#include "volumes/volumes.h"

namespace {

using zarvtest::FakePlatform;

class PlatformSeam : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    FakePlatform::Reset();
  }
  void TearDown() override {
    FakePlatform::Reset();
    HostTest::TearDown();
  }
  static std::string MountValue(const char* path) {
    unicode* value = nullptr;
    EXPECT_EQ(BuildMountPointValue(path, &value), 0);
    std::string text;
    for (const unicode* u = value; u != nullptr && *u != 0; ++u) text += static_cast<char>(*u);
    std::free(value);
    return text;
  }
};

TEST_F(PlatformSeam, MountPointValueTakesTheFileSystemTypeStatfsGives) {
  const struct {
    long type;
    const char* value;
  } cases[] = {
      {XFS_SUPER_MAGIC, "XFS/srv/vol1"},
      {EXT3_SUPER_MAGIC, "EXT3/srv/vol1"},
      {0x1234, "0x4660/srv/vol1"},
  };
  for (const auto& c : cases) {
    FakePlatform::fileSystemType = c.type;
    EXPECT_EQ(MountValue("/srv/vol1"), c.value);
  }
  FakePlatform::Reset();
  FakePlatform::statfsError = ENOENT;
  EXPECT_EQ(MountValue("/srv/vol1"), "Unknown/srv/vol1");
}

// A thread call that fails: its error number is the result, the attributes made are destroyed,
// and no thread runs (the request block is freed, as LeakSanitizer checks in the sanitizer build).
TEST_F(PlatformSeam, AFailingThreadStartIsReturnedAndStartsNothing) {
  const struct {
    const char* failing;
    std::vector<std::string> calls;
  } cases[] = {
      {"pthread_attr_init", {"pthread_attr_init"}},
      {"pthread_attr_setdetachstate",
       {"pthread_attr_init", "pthread_attr_setdetachstate", "pthread_attr_destroy"}},
      {"pthread_attr_setstacksize",
       {"pthread_attr_init", "pthread_attr_setdetachstate", "pthread_attr_setstacksize",
        "pthread_attr_destroy"}},
      {"pthread_create",
       {"pthread_attr_init", "pthread_attr_setdetachstate", "pthread_attr_setstacksize",
        "pthread_create", "pthread_attr_destroy"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    FakePlatform::Reset();
    FakePlatform::failingCall = c.failing;
    FakePlatform::failingError = EAGAIN;
    EXPECT_EQ(ScheduleVerifyVolumeObject("vol1", "/tmp"), EAGAIN);
    EXPECT_EQ(FakePlatform::threadCalls, c.calls);
  }
  simhost::WaitForTasks();
  EXPECT_EQ(simhost::CountCalls("DSAClientStart"), 0u) << "no verification ran";
}

TEST_F(PlatformSeam, WithoutAStandInEveryCallIsTheRealOne) {
  EXPECT_EQ(zarv_platform_calls()->statfs, nullptr);
  EXPECT_EQ(zarv_platform_calls()->pthread_create, nullptr);
  struct statfs info;
  ASSERT_EQ(statfs("/proc", &info), 0);
  EXPECT_EQ(info.f_type, PROC_SUPER_MAGIC);
  EXPECT_EQ(MountValue("/proc"), "PROC/proc");
  EXPECT_TRUE(FakePlatform::threadCalls.empty());
}

}  // namespace
