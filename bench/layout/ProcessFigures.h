// What an open costs its process, printed after its times: "cpu S held MB", the CPU seconds of
// all its threads so far and the memory it holds now (its peak comes from /usr/bin/time).
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace benchlayout {

inline std::string processFigures() {
    rusage use{};
    ::getrusage(RUSAGE_SELF, &use);
    const double cpu = double(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
                       double(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    char text[64];
    std::snprintf(text, sizeof text, "cpu %.3f held %.1f", cpu,
                  double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0));
    return text;
}

// The number after `word ` in `output`; 0 without one.
inline double figureAfter(const std::string& output, const char* word) {
    const std::size_t at = output.find(std::string(word) + " ");
    return at == std::string::npos
               ? 0
               : std::strtod(output.c_str() + at + std::char_traits<char>::length(word) + 1, nullptr);
}

}  // namespace benchlayout
