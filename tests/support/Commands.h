// Running the outside programs that read back what the system wrote: whether one is installed,
// and the output of a command line the test made itself (no outside input in it).
#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tvx::test {

inline bool onPath(const char* tool) {
    const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Standard output and error of the command.
inline std::string capture(const std::string& cmd) {
    std::string out;
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return out;
    std::array<char, 4096> buf;
    while (std::size_t n = fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    pclose(p);
    return out;
}

// The command's exit status (-1 when it could not run or was killed).
inline int run(const std::string& cmd) {
    const int s = std::system(cmd.c_str());
    return s != -1 && WIFEXITED(s) ? WEXITSTATUS(s) : -1;
}

}  // namespace tvx::test
