#include <gtest/gtest.h>

#include <cstring>

#include "platform/kernel/globalmem.h"

namespace {

// Fixed blocks are what libraries hand to one another by address: the address is the handle,
// the bytes start cleared, and a freed address is no longer a block.
TEST(GlobalMemory, FixedBlockIsItsOwnHandleAndFreesOnce) {
    auto* p = static_cast<unsigned char*>(GlobalAlloc(GMEM_FIXED, 64));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(p[i], 0) << i;
    EXPECT_EQ(GlobalSize(p), 64u);
    EXPECT_EQ(GlobalHandle(p), static_cast<HGLOBAL>(p));
    std::memset(p, 0xAB, 64);
    EXPECT_EQ(GlobalFree(p), nullptr);
    SetLastError(0);
    EXPECT_EQ(GlobalFree(p), static_cast<HGLOBAL>(p));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(GlobalSize(p), 0u);
}

TEST(GlobalMemory, MovableBlockLocksAndGrowsKeepingItsBytes) {
    HGLOBAL h = GlobalAlloc(GHND, 4);
    ASSERT_NE(h, nullptr);
    auto* p = static_cast<unsigned char*>(GlobalLock(h));
    std::memcpy(p, "abcd", 4);
    EXPECT_EQ(GlobalFlags(h) & GMEM_LOCKCOUNT, 1u);
    EXPECT_FALSE(GlobalUnlock(h));
    ASSERT_EQ(GlobalReAlloc(h, 1000, GMEM_MOVEABLE | GMEM_ZEROINIT), h);
    p = static_cast<unsigned char*>(GlobalLock(h));
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    EXPECT_EQ(p[999], 0);
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), nullptr);
}

}  // namespace
