// A temporary folder for tests that need real files, and a writer of AppleDouble companions.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/ByteOrder.h"
#include "tests/support/TempFolder.h"

namespace tvx::testing {

using FixtureDir = ::tvx::test::TempFolder;

struct AppleDoubleSpec {
    std::uint32_t magic = 0x00051607;
    bool finderInfo = true;
    std::uint32_t type = 0;
    std::uint32_t creator = 0;
    std::uint16_t flags = 0;
    std::string rsrc;  // resource fork bytes (no entry when empty and !emptyRsrcEntry)
    bool emptyRsrcEntry = false;
    bool dates = false;
    std::int64_t createUnix = 0;           // written as seconds since 2000
    std::uint32_t rsrcLengthOverride = 0;  // a crafted length (0: the real one)
};

// Bytes of an AppleDouble (or AppleSingle) file with Finder information, dates and a resource fork.
inline std::vector<std::uint8_t> makeAppleDouble(const AppleDoubleSpec& s) {
    struct Entry {
        std::uint32_t id;
        std::vector<std::uint8_t> data;
        std::uint32_t lengthField;
    };
    std::vector<Entry> entries;
    if (s.finderInfo) {
        std::vector<std::uint8_t> fi(32, 0);
        putBE32(fi.data(), s.type);
        putBE32(fi.data() + 4, s.creator);
        putBE16(fi.data() + 8, s.flags);
        entries.push_back({9, fi, 32});
    }
    if (s.dates) {
        std::vector<std::uint8_t> d(16, 0);
        putBE32(d.data(), std::uint32_t(std::int32_t(s.createUnix - 946684800)));
        putBE32(d.data() + 4, std::uint32_t(std::int32_t(s.createUnix - 946684800)));
        putBE32(d.data() + 8, 0x80000000u);
        putBE32(d.data() + 12, 0x80000000u);
        entries.push_back({8, d, 16});
    }
    if (!s.rsrc.empty() || s.emptyRsrcEntry) {
        entries.push_back({2, std::vector<std::uint8_t>(s.rsrc.begin(), s.rsrc.end()),
                           s.rsrcLengthOverride ? s.rsrcLengthOverride : std::uint32_t(s.rsrc.size())});
    }
    std::vector<std::uint8_t> out(26 + 12 * entries.size(), 0);
    putBE32(out.data(), s.magic);
    putBE32(out.data() + 4, 0x00020000);
    putBE16(out.data() + 24, std::uint16_t(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::uint8_t* d = out.data() + 26 + 12 * i;
        putBE32(d, entries[i].id);
        putBE32(d + 4, std::uint32_t(out.size()));
        putBE32(d + 8, entries[i].lengthField);
        out.insert(out.end(), entries[i].data.begin(), entries[i].data.end());
        d = out.data() + 26 + 12 * i;  // the vector may have moved
        putBE32(d + 4, std::uint32_t(out.size() - entries[i].data.size()));
    }
    return out;
}

inline constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}

}  // namespace tvx::testing
