// The sweep's test allocator: what it counts, what it fails, and that leaks stay visible.
#include "support/alloc_fault.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "idbroker/dispatcher.h"
#include "support/fixture.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using zarvtest::Message;
namespace alloc = zarvtest::alloc;

// Verb 6 allocates exactly one block: the tree's name.
int LocalTree(char** reply, int* replyLength) {
  Message m(kBroxLocalTree);
  m.Int(0).Seal();
  return zarv_idbroker_handler(m.size(), m.data(), replyLength, reply);
}

class AllocFault : public zarvtest::HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    ASSERT_TRUE(alloc::Init());
  }
  void TearDown() override {
    alloc::Disarm();
    HostTest::TearDown();
  }
};

TEST_F(AllocFault, CountsThePluginsAllocationsOnly) {
  alloc::Arm(0, alloc::Mode::kTransient);
  void* mine = std::malloc(32);  // the test's own: neither counted nor failed
  ASSERT_NE(mine, nullptr);
  EXPECT_EQ(alloc::Seen(), 0u);
  const int64_t live = alloc::LiveBlocks();
  char* reply = nullptr;
  int length = 0;
  ASSERT_EQ(LocalTree(&reply, &length), 0);
  EXPECT_EQ(alloc::Seen(), 1u);
  EXPECT_EQ(alloc::LiveBlocks(), live + 1) << "the reply is the plug-in's block";
  std::free(reply);  // freed by the caller: no longer live
  EXPECT_EQ(alloc::LiveBlocks(), live);
  std::free(mine);
  EXPECT_EQ(alloc::Failed(), 0u);
}

TEST_F(AllocFault, FailsTheChosenAllocationTransientlyOrFromThereOn) {
  struct Case {
    alloc::Mode mode;
    uint64_t k;
    int first, second;  // statuses of two requests in a row
  };
  const Case cases[] = {
      {alloc::Mode::kTransient, 1, ERR_OUT_OF_MEMORY, 0},
      {alloc::Mode::kTransient, 2, 0, ERR_OUT_OF_MEMORY},
      {alloc::Mode::kPersistent, 1, ERR_OUT_OF_MEMORY, ERR_OUT_OF_MEMORY},
      {alloc::Mode::kPersistent, 3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    alloc::Arm(c.k, c.mode);
    for (int want : {c.first, c.second}) {
      char* reply = nullptr;
      int length = 0;
      EXPECT_EQ(LocalTree(&reply, &length), want);
      EXPECT_EQ(reply == nullptr, want != 0);
      std::free(reply);
    }
    EXPECT_EQ(alloc::Seen(), 2u);
    alloc::Disarm();
  }
}

#if defined(__SANITIZE_ADDRESS__)
// The allocator remembers the plug-in's blocks; LeakSanitizer must still see
// one that nobody frees.
TEST_F(AllocFault, ADroppedReplyIsStillALeakToLeakSanitizer) {
  char* reply = nullptr;
  int length = 0;
  ASSERT_EQ(LocalTree(&reply, &length), 0);
  // Keep the address only in a form that is no pointer, as the allocator does.
  volatile uintptr_t hidden = reinterpret_cast<uintptr_t>(reply) ^ 0xFFFF000000000000ull;
  reply = nullptr;
  EXPECT_NE(__lsan_do_recoverable_leak_check(), 0);
  std::free(reinterpret_cast<char*>(hidden ^ 0xFFFF000000000000ull));
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

}  // namespace
