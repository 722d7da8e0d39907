// What users meet first with the raw-image tool on ordinary folders: small HFS volumes that HFS
// readers mount, and refusals that name the item and the limit.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/engine/filesystems/IsoTestSupport.h"

using namespace isotest;
using tvx::testing::FixtureDir;

#ifndef TVX_MKIMAGE
#error "the test needs the path of the mkimage tool"
#endif

namespace {

int mkimage(const std::string& options, const std::string& folder, const std::string& image,
            std::string* out) {
    return run(std::string(TVX_MKIMAGE) + " " + options + " " + quote(folder) + " " + quote(image), out);
}

TEST(ImageRefusals, SmallHfsVolumesAndHybridsMountInHfsReaders) {
    for (const char* t : {"hmount", "hls", "humount"})
        if (!haveTool(t)) GTEST_SKIP() << t << " missing (scripts/install-deps.sh installs it)";
    FixtureDir d;
    d.write("src/only.txt", "one file\n");
    for (const char* format : {"1", "0x101", "0x201"}) {
        SCOPED_TRACE(format);
        const std::string image = d / (std::string("small-") + format);
        std::string out;
        ASSERT_EQ(mkimage(std::string("--format ") + format, d / "src", image, &out), 0) << out;
        // hfsutils keeps its state under $HOME; the test gives it its own.
        const std::string env = "HOME=" + quote(d.path()) + " ";
        ASSERT_EQ(run(env + "hmount " + quote(image), &out), 0) << out;
        EXPECT_EQ(run(env + "hls", &out), 0);
        EXPECT_NE(out.find("only.txt"), std::string::npos) << out;
        run(env + "humount");
    }
}

TEST(ImageRefusals, AForkOverTwoGiBInHfsNamesTheFileAndTheLimit) {
    FixtureDir d;
    d.write("src/small.txt", "small\n");
    const std::string big = d.write("src/big.bin", "");
    ASSERT_EQ(::truncate(big.c_str(), 3'000'000'000LL), 0);  // sparse: no disc space taken
    std::string out;
    EXPECT_EQ(mkimage("--format 1", d / "src", d / "big.img", &out), 1);
    EXPECT_NE(out.find("mkimage: " + big + ": "), std::string::npos) << out;
    EXPECT_NE(out.find("2 GiB"), std::string::npos) << out;
    EXPECT_NE(::access((d / "big.img").c_str(), F_OK), 0) << "no image is left behind";
}

TEST(ImageRefusals, CaseTwinsRenderWithTheRenamePrinted) {
    if (!haveTool("osirrox") || !haveTool("7z")) GTEST_SKIP() << "osirrox or 7z missing";
    FixtureDir d;
    d.write("src/Makefile", "all:\n\tcc -o a a.c\n");
    d.write("src/makefile", "# the other one\n");
    for (const char* format : {"0x200", "2"}) {
        SCOPED_TRACE(format);
        const std::string image = d / (std::string("twins-") + format);
        std::string out;
        ASSERT_EQ(mkimage(std::string("--format ") + format, d / "src", image, &out), 0) << out;
        EXPECT_NE(out.find("mkimage: " + d / "src/makefile" + ": renamed \"makefile\" to \"makefile~1\""),
                  std::string::npos)
            << out;
        const std::string x = image + ".x";
        if (std::string(format) == "0x200")
            ASSERT_EQ(run("osirrox -indev " + quote(image) + " -extract / " + quote(x), &out), 0) << out;
        else
            ASSERT_EQ(run("7z x -o" + quote(x) + " " + quote(image), &out), 0) << out;
        std::string found;
        run("find " + quote(x) + " -name Makefile -o -name makefile~1", &found);
        std::string a, b;
        const std::string base = found.substr(0, found.find('\n'));
        const std::string dirOf = base.substr(0, base.rfind('/'));
        run("cat " + quote(dirOf + "/Makefile"), &a);
        run("cat " + quote(dirOf + "/makefile~1"), &b);
        EXPECT_EQ(a, "all:\n\tcc -o a a.c\n") << found;
        EXPECT_EQ(b, "# the other one\n") << found;
    }
}

}  // namespace
