// Small helpers shared by the disc-image and CD-Text tests: a temporary folder and file access.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace kcdtest {

using TempDir = ::tvx::test::TempFolder;

inline std::vector<std::uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

// Runs a command (no shell input from outside: the tests build every argument themselves) and
// answers its standard output; `status` receives the exit status.
inline std::string runCommand(const std::string& command, int* status) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (p == nullptr) {
        *status = -1;
        return out;
    }
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = ::pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline bool onPath(const std::string& program) {
    int status = 0;
    runCommand("command -v " + program + " >/dev/null 2>&1", &status);
    return status == 0;
}

inline std::string sourceDir() {
#ifdef TVX_SOURCE_DIR
    return TVX_SOURCE_DIR;
#else
    const char* dir = std::getenv("TVX_SOURCE_DIR");
    return dir ? dir : ".";
#endif
}

}  // namespace kcdtest
