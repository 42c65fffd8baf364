#include "platform/memory.h"

#include <malloc.h>

#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Bytes the allocator holds from the system, all heaps together.
size_t HeldBytes() { return mallinfo2().arena; }

// A thread of its own allocates about 40 MB in small blocks, as a database
// driver reading a whole result does, frees them and ends. Its heap is
// glibc's second arena, whose free end ReleaseFreedMemory alone leaves
// resident.
TEST(MemoryTest, WhatAShortLivedThreadFreedGoesBack) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers bring their own allocator";
  pqtal::platform::ReturnFreedMemoryPromptly();
  const size_t before = HeldBytes();
  std::thread burst([] {
    std::vector<char*> blocks;
    blocks.reserve(500000);
    for (int i = 0; i < 500000; ++i) {
      blocks.push_back(static_cast<char*>(malloc(80)));
      memset(blocks.back(), 1, 80);
    }
    // A large block as well, which would make glibc raise its limits.
    char* large = static_cast<char*>(malloc(20 << 20));
    memset(large, 1, 20 << 20);
    free(large);
    for (char* block : blocks) free(block);
  });
  burst.join();
  pqtal::platform::ReleaseFreedMemory();
  EXPECT_LT(HeldBytes(), before + (8u << 20)) << "held before the burst: " << before;
}

}  // namespace
