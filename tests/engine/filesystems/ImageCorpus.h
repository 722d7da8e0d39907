// A small corpus of ordinary-folder trouble, made at test time: case twins at several depths,
// names with a TAB and an emoji, a group of 1,001 names of 70 characters, files dated in summer
// and winter 2024, a deep and a wide folder, and AppleDouble companions.
#pragma once

#include <sys/time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/platform/files/FixtureDir.h"

namespace corpus {

// 2024-06-15 23:30:00 and 2024-01-10 23:45:00 UTC: late in the day, so a shift by any zone shows.
inline constexpr std::int64_t kSummer = 1718494200;
inline constexpr std::int64_t kWinter = 1704930300;
inline constexpr int kLongGroup = 1001;
inline constexpr int kDeep = 12;
inline constexpr int kWide = 300;

struct File {
    std::string rel;  // below the corpus folder, as on disk
    std::string bytes;
    std::int64_t modified = 0;  // 0: left as written
    std::string rsrc;           // resource fork from a companion
};

inline std::string bytesFor(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    return s;
}

// Writes the corpus under dir/folder and answers its files.
inline std::vector<File> make(const tvx::testing::FixtureDir& dir, const std::string& folder) {
    std::vector<File> files;
    auto add = [&](const std::string& rel, std::string bytes, std::int64_t modified = 0) {
        files.push_back({rel, std::move(bytes), modified, {}});
    };
    // Case twins: files, a file and a folder, and twins below twins.
    add("twins/Makefile", "all:\n\tcc -o a a.c\n");
    add("twins/makefile", "# the other makefile\n");
    add("twins/Docs/guide.txt", "guide\n");
    add("twins/docs", "a file beside the Docs folder\n");
    add("twins/Docs/deeper/Read.me", "upper\n");
    add("twins/Docs/deeper/READ.ME", "lower\n");
    add("twins/Docs/deeper/x/y/Z", "Z\n");
    add("twins/Docs/deeper/x/y/z", "z\n");
    // Names that break rules: a TAB, an emoji.
    add("names/tab\there.txt", "tab\n");
    add("names/smile \xF0\x9F\x98\x80.txt", "emoji\n");
    // 1,001 names of 70 characters that agree in their first 64.
    for (int i = 0; i < kLongGroup; ++i)
        add("long/" + std::string(70, 'P') + std::to_string(i), std::to_string(i));
    // Dated files.
    add("dated/summer.txt", "summer\n", kSummer);
    add("dated/winter.txt", "winter\n", kWinter);
    // A deep and a wide folder.
    std::string deep = "deep";
    for (int i = 1; i <= kDeep; ++i) deep += "/d" + std::to_string(i);
    add(deep + "/bottom.bin", bytesFor(5000, 1));
    for (int i = 0; i < kWide; ++i)
        add("wide/file" + std::to_string(i) + ".dat", bytesFor(std::size_t(i) * 37, unsigned(i)));
    add("wide/big.bin", bytesFor(3 << 20, 99));

    for (const File& f : files) {
        const std::string path = dir.write(folder + "/" + f.rel, f.bytes);
        if (f.modified != 0) {
            const struct timeval times[2] = {{time_t(f.modified), 0}, {time_t(f.modified), 0}};
            ::utimes(path.c_str(), times);
        }
    }
    // A file with Finder information and a resource fork in its AppleDouble companion.
    tvx::testing::AppleDoubleSpec spec;
    spec.type = tvx::testing::fourCC("APPL");
    spec.creator = tvx::testing::fourCC("TVXa");
    spec.rsrc = bytesFor(7000, 7);
    dir.write(folder + "/mac/Resource File", "data fork\n");
    dir.write(folder + "/mac/._Resource File", tvx::testing::makeAppleDouble(spec));
    files.push_back({"mac/Resource File", "data fork\n", 0, spec.rsrc});
    return files;
}

}  // namespace corpus
