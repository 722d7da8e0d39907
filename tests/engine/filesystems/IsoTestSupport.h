// Shared pieces of the image-builder tests: a fixed clock and time zone, trees from fixture
// folders, and images pulled from a producer as the burn engine's reader pulls them.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "engine/filesystems/DPM_FS_ISO9660.h"
#include "platform/core/Clock.h"
#include "tests/platform/files/FixtureDir.h"
#include "tools/mkimage/TreeFromFolder.h"

namespace isotest {

// 2004-03-07 09:05:03 in Berlin (08:05:03 UTC).
inline constexpr std::int64_t kFixedUnix = 1078646703;

// Tests read dates as local time in a fixed zone, whatever the machine says.
struct FixedZone {
    FixedZone() {
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
    }
};

inline std::unique_ptr<FS_Tree> treeFrom(const std::string& folder, const std::string& volume = "") {
    TreeFromFolderOptions o;
    o.volumeName = volume;
    std::string error;
    std::unique_ptr<FS_Tree> tree(BuildTreeFromFolder(folder, o, &error));
    if (!tree) std::fprintf(stderr, "tree: %s\n", error.c_str());
    return tree;
}

// Every block of a prepared producer, requested `perCall` blocks at a time. *status receives the
// first failure (the image is then cut there).
inline std::vector<std::uint8_t> pullAll(DPM_Base& p, std::uint32_t perCall, tvx::Status* status = nullptr) {
    std::vector<std::uint8_t> image;
    const std::size_t bs = p.BlockSize();
    std::vector<std::uint8_t> buf(perCall * bs);
    std::uint32_t done = 0;
    if (status) *status = tvx::kNoErr;
    while (done < p.TotalBlocks()) {
        const std::uint32_t count = std::min(perCall, p.TotalBlocks() - done);
        std::uint32_t delivered = 0;
        const tvx::Status st = p.NextBlocks(buf.data(), count, &delivered);
        image.insert(image.end(), buf.begin(), buf.begin() + std::ptrdiff_t(delivered * bs));
        done += delivered;
        if (st != tvx::kNoErr || delivered == 0) {
            if (status) *status = st != tvx::kNoErr ? st : tvx::Status(-1);
            break;
        }
    }
    return image;
}

inline bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// Output and exit status of a shell command line made by the test itself.
inline int run(const std::string& command, std::string* output = nullptr) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    if (output) *output = out;
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

inline bool haveTool(const char* name) {
    return run(std::string("command -v ") + name + " >/dev/null") == 0;
}

inline std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace isotest
