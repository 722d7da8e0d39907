// Dates as every reader in every zone sees them: images built under two time zones, read back
// under a third, must show each file's modification time as the source has it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <map>
#include <sstream>

#include "tests/engine/filesystems/IsoTestSupport.h"

using namespace isotest;
using tvx::testing::FixtureDir;

#ifndef TVX_MKIMAGE
#error "the test needs the path of the mkimage tool"
#endif

namespace {

// A summer and a winter date, each late in the UTC day so a shift by any zone changes the day.
constexpr std::int64_t kSummer = 1718494200;  // 2024-06-15 23:30:00 UTC
constexpr std::int64_t kWinter = 1704930300;  // 2024-01-10 23:45:00 UTC

void setModified(const std::string& path, std::int64_t unixSeconds) {
    const struct timeval times[2] = {{time_t(unixSeconds), 0}, {time_t(unixSeconds), 0}};
    ASSERT_EQ(::utimes(path.c_str(), times), 0) << path;
}

std::string utcText(std::int64_t unixSeconds) {
    const std::time_t t = time_t(unixSeconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// "Modified" of every file 7-Zip lists, by lower-case name without a version (read in UTC).
std::map<std::string, std::string> sevenZipDates(const std::string& image) {
    std::string out;
    EXPECT_EQ(run("TZ=UTC 7z l -slt " + quote(image), &out), 0) << out;
    std::map<std::string, std::string> dates;
    std::istringstream in(out);
    std::string line, name;
    while (std::getline(in, line)) {
        if (line.rfind("Path = ", 0) == 0) {
            name = line.substr(7);
            name = name.substr(name.rfind('/') + 1);
            if (const auto v = name.find(';'); v != std::string::npos) name.resize(v);
            for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
        } else if (line.rfind("Modified = ", 0) == 0 && !name.empty()) {
            dates[name] = line.substr(11, 19);
        }
    }
    return dates;
}

struct DateCase {
    const char* zone;
    const char* format;
    bool iso;  // also extracted with osirrox, which restores modification times
};

TEST(ImageDates, EveryReaderShowsTheSourceModificationTimeWhateverTheBuildZone) {
    for (const char* t : {"7z", "osirrox"})
        if (!haveTool(t)) GTEST_SKIP() << t << " missing (scripts/install-deps.sh installs it)";
    FixtureDir d;
    const std::string summer = d.write("src/summer.txt", "summer\n");
    const std::string winter = d.write("src/sub/winter.txt", "winter\n");
    setModified(summer, kSummer);
    setModified(winter, kWinter);
    setModified(d / "src/sub", kWinter);

    const DateCase cases[] = {
        {"Asia/Tokyo", "0x100", true},       {"Asia/Tokyo", "0x200", true},
        {"Asia/Tokyo", "2", false},          {"America/New_York", "0x100", true},
        {"America/New_York", "0x200", true}, {"America/New_York", "2", false},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " format " + c.format);
        const std::string image = d / (std::string("img-") + c.format);
        std::string out;
        ASSERT_EQ(run("TZ=" + std::string(c.zone) + " " + TVX_MKIMAGE + " --format " + c.format + " " +
                          quote(d / "src") + " " + quote(image),
                      &out),
                  0)
            << out;
        const auto dates = sevenZipDates(image);
        EXPECT_EQ(dates.count("summer.txt") ? dates.at("summer.txt") : "", utcText(kSummer));
        EXPECT_EQ(dates.count("winter.txt") ? dates.at("winter.txt") : "", utcText(kWinter));
        if (!c.iso) continue;
        // A folder of its own per case: an earlier case's extraction keeps the disc's read-only modes.
        const std::string extract = image + "." + std::to_string(&c - cases) + ".x";
        ASSERT_EQ(run("TZ=UTC osirrox -indev " + quote(image) + " -extract / " + quote(extract), &out), 0)
            << out;
        struct stat st {};
        const std::string summerCopy =
            extract + (std::string(c.format) == "0x200" ? "/summer.txt" : "/SUMMER.TXT");
        const std::string winterCopy =
            extract + (std::string(c.format) == "0x200" ? "/sub/winter.txt" : "/SUB/WINTER.TXT");
        ASSERT_EQ(::stat(summerCopy.c_str(), &st), 0) << summerCopy;
        EXPECT_EQ(st.st_mtime, kSummer);
        ASSERT_EQ(::stat(winterCopy.c_str(), &st), 0) << winterCopy;
        EXPECT_EQ(st.st_mtime, kWinter);
    }
}

// A record's year is one byte from 1900: a date past 2155 is written as the last second it can
// say (2155-12-31 23:59:59, read back in UTC here), not as a day of 2155 the fields happen to give.
TEST(ImageDates, DatesOutsideTheRecordsYearsBecomeItsFirstAndLastSecond) {
    if (!haveTool("isoinfo") || !haveTool("osirrox")) GTEST_SKIP() << "isoinfo or osirrox missing";
    FixtureDir d;
    setModified(d.write("src/future.txt", "future\n"), 7258161600);  // 2200-01-01 12:00 UTC
    const std::string image = d / "limits.iso";
    std::string out;
    ASSERT_EQ(
        run("TZ=UTC " + std::string(TVX_MKIMAGE) + " --format 0x100 " + quote(d / "src") + " " + quote(image),
            &out),
        0)
        << out;
    ASSERT_EQ(run("isoinfo -l -i " + quote(image), &out), 0) << out;
    EXPECT_NE(out.find("Dec 31 2155 ["), std::string::npos) << out;
    const std::string extract = image + ".x";
    ASSERT_EQ(run("TZ=UTC osirrox -indev " + quote(image) + " -extract / " + quote(extract), &out), 0) << out;
    struct stat st {};
    ASSERT_EQ(::stat((extract + "/FUTURE.TXT").c_str(), &st), 0);
    EXPECT_EQ(std::int64_t(st.st_mtime), 5869583999);  // 2155-12-31 23:59:59 UTC
}

}  // namespace
