// Opening a Data CD layout document of 1k, 10k, 100k and 1M items whose sources are real files,
// set beside `find | wc -l` and `stat` of every item of the same tree. Each open runs in a
// process of its own under /usr/bin/time, so its peak memory is its own. Printed, never asserted.
//
//   bench_layout_open [largest item count] [folder for the trees]
//   bench_layout_open --open DOCUMENT      (one open: what the benchmark times)
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GUI/DataModels/LayoutFileIO.h"
#include "bench/BenchSupport.h"
#include "engine/content/ContentTree.h"
#include "engine/content/SourceCheck.h"
#include "engine/content/TreeMaps.h"
#include "platform/core/ByteOrder.h"

namespace {

namespace fs = benchsupport::fs;

constexpr int kPerFolder = 100;        // files in a folder
constexpr int kFoldersPerGroup = 100;  // folders in a top-level group

void appendRecord(std::vector<std::uint8_t>* blob, const std::string& title, const std::string& path,
                  bool folder, std::uint32_t parent) {
    const std::size_t at = blob->size();
    blob->resize(at + kTNC_HeaderSize + title.size() + path.size(), 0);
    std::uint8_t* r = blob->data() + at;
    std::memcpy(r, "TMND", 4);
    tvx::putBE16(r + 4, 1);
    tvx::putBE16(r + 6, std::uint16_t(kTNC_HeaderSize + title.size() + path.size()));
    tvx::putBE16(r + 8, std::uint16_t(title.size()));
    tvx::putBE16(r + 10, std::uint16_t(path.size()));
    tvx::putBE16(r + 12, folder ? 1 : 0);
    tvx::putBE16(r + 14, folder ? 1 : 0);
    tvx::putBE32(r + 16, parent);
    std::memcpy(r + kTNC_HeaderSize, title.data(), title.size());
    std::memcpy(r + kTNC_HeaderSize + title.size(), path.data(), path.size());
}

std::string numbered(const char* stem, int n, const char* tail = "") {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s %06d%s", stem, n, tail);
    return buf;
}

// Makes the tree on disk (once: a finished tree keeps a mark) and its layout document: groups of
// folders of files, every item in the layout, records in pre-order and title order as a save
// writes them. Answers the item count (folders and files, the root not counted).
std::uint64_t makeLayout(const fs::path& dir, int files, const std::string& document) {
    const bool made = fs::exists(dir / ".complete");
    if (!made) {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::vector<std::uint8_t> blob;
    appendRecord(&blob, "Disc", "-", true, 0);
    std::uint32_t next = 1;
    std::uint64_t items = 0;
    const int folders = (files + kPerFolder - 1) / kPerFolder;
    std::uint32_t groupIndex = 0;
    fs::path groupPath;
    for (int f = 0; f < folders; ++f) {
        if (f % kFoldersPerGroup == 0) {
            const std::string title = numbered("group", f / kFoldersPerGroup);
            groupPath = dir / title;
            if (!made) fs::create_directory(groupPath);
            groupIndex = next++;
            appendRecord(&blob, title, groupPath.string(), true, 0);
            ++items;
        }
        const std::string title = numbered("folder", f);
        const fs::path folderPath = groupPath / title;
        if (!made) fs::create_directory(folderPath);
        const std::uint32_t folderIndex = next++;
        appendRecord(&blob, title, folderPath.string(), true, groupIndex);
        ++items;
        for (int i = f * kPerFolder; i < files && i < (f + 1) * kPerFolder; ++i) {
            const std::string name = numbered("file", i, ".txt");
            const std::string path = (folderPath / name).string();
            if (!made) {
                const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    // A few bytes, so sizes add up to something.
                    (void)!::write(fd, name.data(), name.size());
                    ::close(fd);
                }
            }
            appendRecord(&blob, name, path, false, folderIndex);
            ++next;
            ++items;
        }
    }
    if (!made) std::fclose(std::fopen((dir / ".complete").c_str(), "w"));
    LayoutFileIO record;
    record.SetFSTreeMap(blob.data(), blob.size());
    record.SetFileFormat(2);
    const std::string xml = *record.XMLData();
    std::FILE* out = std::fopen(document.c_str(), "wb");
    std::fwrite(xml.data(), 1, xml.size(), out);
    std::fclose(out);
    return items;
}

// One open as the application does it: the bounded document read and the tree map, the tree
// without its sources looked at (what the outline can show), then every source checked and the
// totals made (ready). Prints the item counts and the seconds to "shown" and to "ready".
int openOnce(const char* document) {
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto record = LayoutFileIO::initWithFile(document);
    if (!record || !record->IsValid()) return 2;
    auto map = record->FSTreeMap();
    if (!map) return 2;
    record.reset();
    FS_Tree* tree = nullptr;
    std::vector<FS_Node*> unchecked;
    if (TNC_TreeMapToUncheckedFSTree(map->data(), std::uint32_t(map->size()), &tree, &unchecked) != 0 ||
        !tree)
        return 2;
    map.reset();
    const double shown = seconds();
    FS_SourceCheck check(tree, std::move(unchecked));
    check.Run();
    check.Apply();
    const double ready = seconds();
    std::uint32_t folders = 0, files = 0;
    std::uint64_t bytes = 0;
    tree->TreeInfo(&folders, &files, &bytes, nullptr, false);
    std::printf("%u %u %llu %.3f %.3f\n", folders, files, static_cast<unsigned long long>(bytes), shown,
                ready);
    termTree(tree);
    return 0;
}

struct Figures {
    double seconds = 0;
    double megabytes = 0;
    double shown = 0;  // the open's own figures, from its output
    double ready = 0;
};

Figures medianOf(const std::string& command, int rounds) {
    std::vector<double> t, m, shown, ready;
    for (int i = 0; i < rounds; ++i) {
        const benchsupport::Sample s = benchsupport::timed(command);
        if (s.status != 0) std::printf("  (%s: exit %d: %s)\n", command.c_str(), s.status, s.output.c_str());
        t.push_back(s.seconds);
        m.push_back(s.maxRssKB / 1024.0);
        unsigned folders = 0, files = 0;
        unsigned long long bytes = 0;
        double a = 0, b = 0;
        if (std::sscanf(s.output.c_str(), "%u %u %llu %lf %lf", &folders, &files, &bytes, &a, &b) == 5) {
            shown.push_back(a);
            ready.push_back(b);
        }
    }
    return {benchsupport::median(t), benchsupport::median(m), benchsupport::median(shown),
            benchsupport::median(ready)};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) return openOnce(argv[2]);
    const long largest = argc > 1 ? std::atol(argv[1]) : 1000000;
    const fs::path base = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "tvx-bench-layout-trees";
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    std::printf(
        "layout open beside find and stat of the same tree; median of 3 warm runs. shown: the tree\n"
        "without its sources looked at (what the outline shows at once); ready: every source\n"
        "checked and the totals made; open s and MB: the whole process and its peak RSS\n");
    std::printf("%9s  %7s %7s %7s %7s  %7s %7s  %7s %7s  %7s %7s\n", "items", "shown", "ready", "open s",
                "MB", "find s", "MB", "stat s", "MB", "/find", "/stat");
    for (long files : {1000L, 10000L, 100000L, 1000000L}) {
        if (files > largest) break;
        const fs::path dir = base / std::to_string(files);
        const std::string document = (base / (std::to_string(files) + ".tvxd")).string();
        fs::create_directories(base);
        const std::uint64_t items = makeLayout(dir, int(files), document);
        const std::string quoted = "'" + dir.string() + "'";
        const Figures ours = medianOf(std::string("'") + self + "' --open '" + document + "'", 3);
        const Figures find = medianOf("sh -c \"find " + quoted + " | wc -l >/dev/null\"", 3);
        const Figures stat =
            medianOf("sh -c \"find " + quoted + " -print0 | xargs -0 stat -c %s >/dev/null\"", 3);
        std::printf("%9llu  %7.3f %7.3f %7.3f %7.1f  %7.3f %7.1f  %7.3f %7.1f  %7.2f %7.2f\n",
                    static_cast<unsigned long long>(items), ours.shown, ours.ready, ours.seconds,
                    ours.megabytes, find.seconds, find.megabytes, stat.seconds, stat.megabytes,
                    find.seconds > 0 ? ours.seconds / find.seconds : 0,
                    stat.seconds > 0 ? ours.seconds / stat.seconds : 0);
    }
    std::printf("the trees stay in %s for the next run\n", base.c_str());
    return 0;
}
