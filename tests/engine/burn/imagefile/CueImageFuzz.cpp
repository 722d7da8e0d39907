// Fuzzes the cue-sheet image reader behind the disc-image file: the input is the sheet, beside it
// lie two small track files and a CD-Text file; whatever the sheet says, opening, describing and
// reading every track stays within the files and answers whole blocks.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/burn/imagefile/KCDImageFile.h"

namespace {

std::string folder() {
    static std::string dir = [] {
        char pattern[] = "/tmp/fuzz-cue-XXXXXX";
        const char* made = ::mkdtemp(pattern);
        if (made == nullptr) std::abort();
        const std::string d = made;
        auto put = [&](const char* name, std::size_t bytes) {
            std::vector<unsigned char> v(bytes);
            for (std::size_t i = 0; i < bytes; ++i) v[i] = static_cast<unsigned char>(i * 7);
            FILE* f = std::fopen((d + "/" + name).c_str(), "wb");
            if (f == nullptr) std::abort();
            std::fwrite(v.data(), 1, v.size(), f);
            std::fclose(f);
        };
        put("a.bin", 2352 * 40);
        put("b.bin", 2048 * 7 + 2336 * 3 + 100);  // ends inside a sector
        put("t.cdt", 4 + 18 * 6);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string sheet = folder() + "/f.cue";
    FILE* f = std::fopen(sheet.c_str(), "wb");
    if (f == nullptr) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CDImageFile image;
    if (image.OpenDisc(sheet.c_str()) != tvx::kNoErr) {
        if (image.Refusal().empty() && image.IsOpen()) __builtin_trap();
        return 0;
    }
    std::uint16_t sessions = 0, tracks = 0;
    image.CDImageInfo(&sessions, &tracks);
    if (sessions == 0 || sessions > tracks) __builtin_trap();
    std::int64_t previousEnd = 0;
    for (std::uint16_t n = 1; n <= tracks; ++n) {
        KCDTRACK t{};
        if (image.GetTrackInfo(n, &t) != tvx::kNoErr) __builtin_trap();
        std::uint32_t blockSize = 0;
        const std::uint32_t blocks = image.OpenTrack(n, &blockSize);
        if (blocks == 0 || blocks > 40 || blockSize != t.blockSize) __builtin_trap();
        if (t.startAddress < previousEnd) __builtin_trap();  // tracks never overlap
        previousEnd = std::int64_t(t.startAddress) + blocks;
        std::vector<std::uint8_t> buffer(std::size_t(blockSize) * 8);
        std::uint32_t read = 0;
        for (std::uint32_t got; (got = image.ReadData(buffer.data(), 8)) != 0;) read += got;
        if (read != blocks) __builtin_trap();
    }
    void* raw = nullptr;
    std::uint32_t length = 0;
    image.GetCDTextRawData(&raw, &length);
    std::free(raw);
    return 0;
}
