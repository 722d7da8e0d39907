#include <gtest/gtest.h>

#include <vector>

#include "platform/core/ByteOrder.h"
#include "platform/core/Status.h"

using namespace tvx;

TEST(ByteOrder, EncodesEachOrderAsTheFormatsPrescribe) {
    std::uint8_t b[8] = {};
    putBE32(b, 0x12345678);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 4), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
    putLE32(b, 0x12345678);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 4), (std::vector<std::uint8_t>{0x78, 0x56, 0x34, 0x12}));
    putBoth32(b, 0x00000102);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 8), (std::vector<std::uint8_t>{2, 1, 0, 0, 0, 0, 1, 2}));
    putBoth16(b, 0x0800);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 4), (std::vector<std::uint8_t>{0x00, 0x08, 0x08, 0x00}));
    putBE24(b, 0x01000005);
    EXPECT_EQ(std::vector<std::uint8_t>(b, b + 3), (std::vector<std::uint8_t>{0, 0, 5}));
}

TEST(ByteOrder, RoundTripsAndDetectsDisagreeingBothOrderHalves) {
    std::uint8_t b[8];
    putBE64(b, 0x0102030405060708ull);
    EXPECT_EQ(getBE64(b), 0x0102030405060708ull);
    putLE64(b, 0x0102030405060708ull);
    EXPECT_EQ(getLE64(b), 0x0102030405060708ull);
    EXPECT_EQ(b[0], 0x08);
    putBoth32(b, 0xCAFEBABE);
    std::uint32_t v = 0;
    EXPECT_TRUE(getBoth32(b, &v));
    EXPECT_EQ(v, 0xCAFEBABE);
    b[7] ^= 1;
    EXPECT_FALSE(getBoth32(b, &v));
}

TEST(PlatformStatus, NoFailureReadsAsSuccessOrMinusOne) {
    for (PlatformStatus s :
         {kPlatformError, kPlatformNoMemory, kPlatformNoResources, kPlatformIPCError, kPlatformNoDevice,
          kPlatformNotPrivileged, kPlatformBadArgument, kPlatformExclusiveAccess, kPlatformUnsupported,
          kPlatformTimeout, kPlatformNotReady, kPlatformNoMedia}) {
        EXPECT_NE(lowStatus(s), 0) << std::hex << s;
        EXPECT_NE(lowStatus(s), -1) << std::hex << s;
    }
}
