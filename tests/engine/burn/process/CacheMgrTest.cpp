#include <gtest/gtest.h>

#include "engine/burn/BurnStatus.h"
#include "engine/burn/process/CacheMgr.h"

TEST(CacheMgr, BufferCountsAndTheHeldBackBuffer) {
    struct Case {
        std::uint32_t bytes;
        std::uint32_t buffers;
    } cases[] = {{2048 * 1024, 17}, {1, 2}, {131072, 2}, {131073, 3}};
    for (const auto& c : cases) {
        CacheMgr cache(c.bytes, kCacheBufferSize);
        ASSERT_EQ(cache.Initialize(), 0);
        EXPECT_EQ(cache.TotalBlocks(), c.buffers) << c.bytes;
        // The reader gets all but one buffer.
        CacheBlock b;
        for (std::uint32_t i = 0; i + 1 < c.buffers; ++i) {
            ASSERT_EQ(cache.Popup_Empty(&b), 0);
            b.dataBytes = 10;
            ASSERT_EQ(cache.Push_Data(&b), 0);
        }
        EXPECT_EQ(cache.Popup_Empty(&b), kCM_ErrNothingNow);
        EXPECT_EQ(cache.WrittenBlocks(), c.buffers - 1);
    }
    CacheMgr none(0, kCacheBufferSize);
    EXPECT_EQ(none.Initialize(), tvx::kErrBadArgument);
    EXPECT_EQ(none.TotalBlocks(), 0u);
}

TEST(CacheMgr, EachBufferComesBackFromTheSideThatTookIt) {
    CacheMgr cache(4 * 131072, kCacheBufferSize);
    ASSERT_EQ(cache.Initialize(), 0);
    CacheBlock a, b;
    ASSERT_EQ(cache.Popup_Empty(&a), 0);
    EXPECT_EQ(cache.Popup_Empty(&b), kCM_ErrProtocol);  // the first is still out
    EXPECT_EQ(cache.Popup_Data(&b), kCM_ErrNothingNow);
    // Handed back empty, it goes back to the empty queue.
    a.dataBytes = 0;
    ASSERT_EQ(cache.Push_Data(&a), 0);
    EXPECT_EQ(cache.WrittenBlocks(), 0u);
    EXPECT_EQ(cache.Push_Data(&a), kCM_ErrProtocol);  // not out any more
    ASSERT_EQ(cache.Popup_Empty(&a), 0);
    a.dataBytes = 100;
    a.blockSize = 50;
    ASSERT_EQ(cache.Push_Data(&a), 0);
    ASSERT_EQ(cache.Popup_Data(&b), 0);
    EXPECT_EQ(b.dataBytes, 100u);
    EXPECT_EQ(b.blockSize, 50u);
    CacheBlock wrong = b;
    wrong.index ^= 1;
    EXPECT_EQ(cache.Push_Empty(&wrong), kCM_ErrProtocol);
    EXPECT_EQ(cache.Push_Empty(nullptr), tvx::kErrBadArgument);
    EXPECT_EQ(cache.Push_Empty(&b), 0);
    EXPECT_EQ(cache.FreeBlocks(), 5u);
}

TEST(CacheMgr, EmptyBuffersComeBackInTheOrderTheyWereReturned) {
    CacheMgr cache(3 * 131072, kCacheBufferSize);  // 4 buffers
    ASSERT_EQ(cache.Initialize(), 0);
    std::vector<std::uint32_t> filled;
    CacheBlock b;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(cache.Popup_Empty(&b), 0);
        filled.push_back(b.index);
        b.dataBytes = 1;
        ASSERT_EQ(cache.Push_Data(&b), 0);
    }
    // The writer hands them back in the order 0, 1, 2; the empty queue holds 3 first.
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(cache.Popup_Data(&b), 0);
        EXPECT_EQ(b.index, filled[i]);
        ASSERT_EQ(cache.Push_Empty(&b), 0);
    }
    std::vector<std::uint32_t> order;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(cache.Popup_Empty(&b), 0);
        order.push_back(b.index);
        b.dataBytes = 0;
        ASSERT_EQ(cache.Push_Data(&b), 0);  // back to the end of the empty queue
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{3, filled[0], filled[1]}));
}
