// The hand-over frame a second launch sends: what it accepts, where it waits for more bytes, and
// every cap that makes it drop the connection.
#include <gtest/gtest.h>

#include "platform/appkit/InstanceFrame.h"
#include "platform/core/ByteOrder.h"

using namespace tvx::appkit;

namespace {

std::string frame(std::uint32_t count, const std::vector<std::string>& paths) {
    std::string f = encodeInstanceFrame(paths);
    std::uint8_t n[4];
    tvx::putBE32(n, count);
    f.replace(4, 4, reinterpret_cast<const char*>(n), 4);
    return f;
}

FrameParse parse(const std::string& bytes, std::vector<std::string>* paths = nullptr) {
    std::vector<std::string> local;
    return parseInstanceFrame(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
                              paths ? paths : &local);
}

}  // namespace

TEST(InstanceFrame, RoundTripAndEveryShorterPrefixWaitsForMore) {
    const std::vector<std::string> paths = {"/home/u/a b.tvxd", "/tmp/\xC3\xA9t\xC3\xA9.kcd", "/x"};
    const std::string f = encodeInstanceFrame(paths);
    std::vector<std::string> got;
    std::size_t used = 0;
    ASSERT_EQ(parseInstanceFrame(reinterpret_cast<const std::uint8_t*>(f.data()), f.size(), &got, &used),
              FrameParse::Complete);
    EXPECT_EQ(got, paths);
    EXPECT_EQ(used, f.size());
    for (std::size_t n = 0; n < f.size(); ++n) EXPECT_EQ(parse(f.substr(0, n)), FrameParse::NeedMore) << n;
    EXPECT_EQ(parse(encodeInstanceFrame({})), FrameParse::Complete);
}

TEST(InstanceFrame, BrokenRulesDropTheFrame) {
    const std::string longPath = "/" + std::string(kFrameMaxPathBytes, 'a');
    std::vector<std::string> many(kFrameMaxPaths + 1, "/a");
    std::vector<std::string> big(kFrameMaxPaths, "/" + std::string(kFrameMaxPathBytes - 1, 'b'));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"wrong magic", "TVX2" + frame(0, {}).substr(4)},
        {"wrong magic, short", "TV?"},
        {"relative path", encodeInstanceFrame({"a.tvxd"})},
        {"empty path", encodeInstanceFrame({""})},
        {"NUL inside", encodeInstanceFrame({std::string("/a\0b", 4)})},
        {"path of PATH_MAX bytes", encodeInstanceFrame({longPath})},
        {"257 paths announced", frame(257, {})},
        {"257 paths", encodeInstanceFrame(many)},
        {"over 1 MiB in all", encodeInstanceFrame(big)},
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.bytes), FrameParse::Bad) << c.name;
}
