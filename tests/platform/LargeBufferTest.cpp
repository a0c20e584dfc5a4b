// The large record buffer: room is kept while it suffices, given back on release.
#include "platform/pl_LargeBuffer.h"

#include <cstring>
#include <gtest/gtest.h>

TEST(LargeBuffer, KeepsItsMemoryWhileLargeEnough)
{
    TLargeBuffer b;
    EXPECT_EQ(b.Data(), nullptr);
    ASSERT_TRUE(b.Resize(3 << 20));
    char* first = b.Data();
    ASSERT_NE(first, nullptr);
    EXPECT_GE(b.Capacity(), size_t(3) << 20);
    std::memset(b.Data(), 0x5A, b.Size());
    ASSERT_TRUE(b.Resize(100));
    EXPECT_EQ(b.Data(), first);
    EXPECT_EQ(b.Size(), 100u);
    ASSERT_TRUE(b.Resize(5 << 20));
    EXPECT_EQ(b.Size(), size_t(5) << 20);
    b.Release();
    EXPECT_EQ(b.Data(), nullptr);
    EXPECT_EQ(b.Capacity(), 0u);
    ASSERT_TRUE(b.Resize(10));
    EXPECT_NE(b.Data(), nullptr);
}
