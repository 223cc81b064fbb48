// Heap use of the store handles: a value handle gives back the heap block of a large value when
// it goes.
#include "host/handles.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "alloc/alloc_counter.h"
#include "host/host.h"
#include "support/handles_fixture.h"

namespace {

using ValueHandleHeap = zarvtest::NameBaseHandles;

// A value longer than the handle's 32-byte inline buffer is held in a heap block that the host's
// bufferData allocates; the destructor gives that block back.
TEST_F(ValueHandleHeap, DestructorGivesBackTheBlockOfALargeValue) {
  simhost::AddValue(user_, "Blob", 9, std::vector<uint8_t>(100, 7));
  alignas(NBValueH) unsigned char room[sizeof(NBValueH)];
  auto* v = ::new (room) NBValueH;
  ASSERT_EQ(v->findAttr(user_, zarvtest::Attr("Blob")), 0);
  const void* block = v->data(kWholeValue);
  ASSERT_NE(block, nullptr);
  const auto* at = static_cast<const unsigned char*>(block);
  ASSERT_FALSE(at >= room && at < room + sizeof room) << "held outside the handle";
  ASSERT_TRUE(zarvalloc::Start(block)) << "the libraries' code was not found";
  v->~NBValueH();
  EXPECT_TRUE(zarvalloc::Stop().watchedFreed);
}

}  // namespace
