/*
 * Finds folders from the environment, the password database and the program's own link, and
 * reports failure as an empty string.
 */
#include "platform/files/Folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "platform/files/Paths.h"

namespace tvx::files {

namespace {

bool isAbsolute(const char* p) {
    return p && p[0] == '/';
}

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); isAbsolute(home)) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it sets no limit, so 16384 bytes are used. The strings in pw point
    // into buf, so the result must be copied before buf goes.
    std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && isAbsolute(pw.pw_dir))
        return pw.pw_dir;
    return {};
}

}  // namespace

std::string userDataFolder() {
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); isAbsolute(xdg)) return xdg;
    const std::string home = homeFolder();
    return home.empty() ? std::string() : home + "/.local/share";
}

std::string runningProgramFolder() {
    const std::string path = runningProgramPath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // A program at "/app" gives "/".
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace tvx::files
