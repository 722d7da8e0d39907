// What the benchmarks that compare with outside programs share: running a command line under
// /usr/bin/time, medians, generated file data and tool lookup. Printed, never asserted.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace benchsupport {

namespace fs = std::filesystem;

struct Sample {
    double seconds = 0;
    long maxRssKB = 0;
    int status = 0;
    std::string output;
    std::uint64_t imageBytes = 0;  // the image's size, where a benchmark checks it
};

// Runs a command line (made by the benchmark itself) under /usr/bin/time: wall time, peak
// memory and exit status.
inline Sample timed(const std::string& command) {
    const std::string stats = fs::temp_directory_path() / ("tvx-bench-time-" + std::to_string(::getpid()));
    const std::string full = "/usr/bin/time -f '%e %M %x' -o " + stats + " " + command + " 2>&1";
    Sample s;
    FILE* p = ::popen(full.c_str(), "r");
    char buf[4096];
    std::size_t n;
    while (p && (n = std::fread(buf, 1, sizeof buf, p)) > 0) s.output.append(buf, n);
    if (p) ::pclose(p);
    // The last line holds the figures; a failed command has a note before it.
    std::ifstream in(stats);
    std::string line, last;
    while (std::getline(in, line))
        if (!line.empty()) last = line;
    std::sscanf(last.c_str(), "%lf %ld %d", &s.seconds, &s.maxRssKB, &s.status);
    fs::remove(stats);
    return s;
}

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline void writeRandom(const fs::path& path, std::size_t bytes, std::mt19937_64& rng) {
    std::vector<std::uint64_t> buf((bytes + 7) / 8);
    for (auto& w : buf) w = rng();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(buf.data()), std::streamsize(bytes));
}

inline std::uint64_t treeBytes(const fs::path& root) {
    std::uint64_t total = 0;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) total += e.file_size();
    return total;
}

inline bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace benchsupport
