// Opening a Data CD layout document of 1k, 10k and 100k items (and 1M with --million) whose
// sources are real files, set beside `find | wc -l` and `stat` of every item of the same tree: the
// engine's open alone, and the application's window opening it (bench_layout_window, beside this
// program). Each open runs in a process of its own under /usr/bin/time, so its peak memory is its
// own. The trees (empty files) are made in a fresh temporary folder that goes at the end. Printed,
// never asserted; each row ends with the machine's load average as it was measured.
//
//   bench_layout_open [--million]
//   bench_layout_open --open DOCUMENT      (one open: what the benchmark times)
//   bench_layout_open --make N FOLDER      (a tree of N files and FOLDER/N.tvxd, for profiling)
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "GUI/DataModels/LayoutFileIO.h"
#include "bench/BenchSupport.h"
#include "bench/layout/ProcessFigures.h"
#include "engine/content/ContentTree.h"
#include "engine/content/SourceCheck.h"
#include "engine/content/TreeMaps.h"
#include "platform/core/ByteOrder.h"
#include "platform/files/Paths.h"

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

// Makes the tree on disk and its layout document: groups of folders of empty files (a million
// files of data would not fit a small disk), every item in the layout, records in pre-order and
// title order as a save writes them. Answers the item count (folders and files, the root not
// counted).
std::uint64_t makeLayout(const fs::path& dir, int files, const std::string& document) {
    fs::create_directories(dir);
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
            fs::create_directory(groupPath);
            groupIndex = next++;
            appendRecord(&blob, title, groupPath.string(), true, 0);
            ++items;
        }
        const std::string title = numbered("folder", f);
        const fs::path folderPath = groupPath / title;
        fs::create_directory(folderPath);
        const std::uint32_t folderIndex = next++;
        appendRecord(&blob, title, folderPath.string(), true, groupIndex);
        ++items;
        for (int i = f * kPerFolder; i < files && i < (f + 1) * kPerFolder; ++i) {
            const std::string name = numbered("file", i, ".txt");
            const std::string path = (folderPath / name).string();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd >= 0) ::close(fd);
            appendRecord(&blob, name, path, false, folderIndex);
            ++next;
            ++items;
        }
    }
    LayoutFileIO record;
    record.SetFSTreeMap(blob.data(), blob.size());
    record.SetFileFormat(2);
    const std::string xml = *record.XMLData();
    std::FILE* out = std::fopen(document.c_str(), "wb");
    std::fwrite(xml.data(), 1, xml.size(), out);
    std::fclose(out);
    return items;
}

// One open as the application does it: the bounded document read with its tree map made into the
// tree as it is read, the tree without its sources looked at (what the outline can show), then every source
// checked and the totals made (ready). Prints the item counts and the seconds to "shown" and to "ready".
int openOnce(const char* document) {
    const auto start = std::chrono::steady_clock::now();
    const auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    auto record = LayoutFileIO::initWithFile(document, nullptr, LayoutFileIO::TreeMapRead::AsTree);
    if (!record || !record->IsValid()) return 2;
    std::vector<FS_Node*> unchecked;
    FS_Tree* tree = record->TakeFSTree(&unchecked);
    if (!tree) return 2;
    record.reset();
    const double shown = seconds();
    FS_SourceCheck check(tree, std::move(unchecked));
    check.Run();
    check.Apply();
    const double ready = seconds();
    std::uint32_t folders = 0, files = 0;
    std::uint64_t bytes = 0;
    tree->TreeInfo(&folders, &files, &bytes, nullptr, false);
    std::printf("%u %u %llu %.3f %.3f | %s\n", folders, files, static_cast<unsigned long long>(bytes), shown,
                ready, benchlayout::processFigures().c_str());
    termTree(tree);
    return 0;
}

struct Figures {
    double seconds = 0;
    double megabytes = 0;
    double shown = 0;  // the open's own figures, from its output: the last two numbers it prints
    double ready = 0;
    double cpu = 0;   // CPU seconds of the open's threads
    double held = 0;  // MB the open holds once ready
};

// The last two numbers of an output (words that are numbers as a whole; notes may come first).
bool lastTwo(const std::string& output, double* a, double* b) {
    std::vector<double> numbers;
    std::size_t at = 0;
    while ((at = output.find_first_not_of(" \t\n", at)) != std::string::npos) {
        const std::size_t end = std::min(output.find_first_of(" \t\n", at), output.size());
        const std::string word = output.substr(at, end - at);
        char* stop = nullptr;
        const double v = std::strtod(word.c_str(), &stop);
        if (!word.empty() && *stop == 0) numbers.push_back(v);
        at = end;
    }
    if (numbers.size() < 2) return false;
    *a = numbers[numbers.size() - 2];
    *b = numbers.back();
    return true;
}

Figures medianOf(const std::string& command, int rounds) {
    std::vector<double> t, m, shown, ready, cpu, held;
    for (int i = 0; i < rounds; ++i) {
        const benchsupport::Sample s = benchsupport::timed(command);
        if (s.status != 0) std::printf("  (%s: exit %d: %s)\n", command.c_str(), s.status, s.output.c_str());
        t.push_back(s.seconds);
        m.push_back(s.maxRssKB / 1024.0);
        double a = 0, b = 0;
        if (lastTwo(s.output.substr(0, s.output.find('|')), &a, &b)) {
            shown.push_back(a);
            ready.push_back(b);
        }
        cpu.push_back(benchlayout::figureAfter(s.output, "cpu"));
        held.push_back(benchlayout::figureAfter(s.output, "held"));
    }
    return {benchsupport::median(t),     benchsupport::median(m),   benchsupport::median(shown),
            benchsupport::median(ready), benchsupport::median(cpu), benchsupport::median(held)};
}

// The machine's load average over the last minute: figures of a shared machine mean little
// without it.
double loadAverage() {
    double load = 0;
    if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return load;
}

std::string folderOf(const char* program) {
    const std::string p = program;
    return p.substr(0, p.rfind('/') + 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--open") == 0) return openOnce(argv[2]);
    if (argc == 4 && std::strcmp(argv[1], "--make") == 0) {
        const fs::path folder = argv[3];
        std::printf("%llu items\n", static_cast<unsigned long long>(
                                        makeLayout(folder / argv[2], std::atoi(argv[2]),
                                                   (folder / (std::string(argv[2]) + ".tvxd")).string())));
        return 0;
    }
    const bool million = argc > 1 && std::strcmp(argv[1], "--million") == 0;
    const std::string self = tvx::files::runningProgramPath();
    if (self.empty()) return 1;
    const std::string window = folderOf(self.c_str()) + "bench_layout_window";
    const bool haveWindow = ::access(window.c_str(), X_OK) == 0;
    std::string made = (fs::temp_directory_path() / "tvx-bench-layout-XXXXXX").string();
    if (!::mkdtemp(made.data())) return 1;
    const fs::path base = made;
    std::printf(
        "layout open beside find and stat of the same tree; median of 3 warm runs.\n"
        "engine: the document read into a tree shown unchecked (shown), every source checked and\n"
        "the totals made (ready); window: the application's window opening the document, shown with\n"
        "its outline, and every size filled in; s and MB: the whole process and its peak RSS; cpu:\n"
        "the CPU seconds of its threads (less disturbed by a loaded machine); held: the MB the open\n"
        "window holds once every size is in\n");
    std::printf("%9s | %6s %6s %6s %6s %6s | %6s %6s %6s %6s %6s %6s | %6s %6s | %6s %6s | %6s %6s | %5s\n",
                "items", "shown", "ready", "s", "cpu", "MB", "shown", "ready", "s", "cpu", "MB", "held",
                "find s", "MB", "stat s", "MB", "w/find", "w/stat", "load");
    std::printf("%9s | %34s | %41s |\n", "", "engine", "window");
    for (long files : {1000L, 10000L, 100000L, 1000000L}) {
        if (files > 100000 && !million) break;
        const fs::path dir = base / std::to_string(files);
        const std::string document = (base / (std::to_string(files) + ".tvxd")).string();
        const std::uint64_t items = makeLayout(dir, int(files), document);
        const std::string quoted = "'" + dir.string() + "'";
        const Figures ours = medianOf(std::string("'") + self + "' --open '" + document + "'", 3);
        const Figures win = haveWindow ? medianOf("'" + window + "' '" + document + "'", 3) : Figures{};
        const Figures find = medianOf("sh -c \"find " + quoted + " | wc -l >/dev/null\"", 3);
        const Figures stat =
            medianOf("sh -c \"find " + quoted + " -print0 | xargs -0 stat -c %s >/dev/null\"", 3);
        std::printf(
            "%9llu | %6.3f %6.3f %6.3f %6.3f %6.1f | %6.3f %6.3f %6.3f %6.3f %6.1f %6.1f | %6.3f %6.1f | "
            "%6.3f "
            "%6.1f | %6.2f %6.2f | %5.1f\n",
            static_cast<unsigned long long>(items), ours.shown, ours.ready, ours.seconds, ours.cpu,
            ours.megabytes, win.shown, win.ready, win.seconds, win.cpu, win.megabytes, win.held, find.seconds,
            find.megabytes, stat.seconds, stat.megabytes, find.seconds > 0 ? win.seconds / find.seconds : 0,
            stat.seconds > 0 ? win.seconds / stat.seconds : 0, loadAverage());
        std::fflush(stdout);
        fs::remove_all(dir);
    }
    if (!haveWindow) std::printf("(no %s: the window was not measured)\n", window.c_str());
    if (!million)
        std::printf("1M items: bench_layout_open --million (makes a tree of a million empty files)\n");
    fs::remove_all(base);
    return 0;
}
