#include "platform/core/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tvx {

namespace {
LogLevel levelFromEnvironment() {
    const char* v = std::getenv("TVX_LOG");
    if (!v) return LogLevel::Warn;
    if (!std::strcmp(v, "error")) return LogLevel::Error;
    if (!std::strcmp(v, "info")) return LogLevel::Info;
    if (!std::strcmp(v, "debug")) return LogLevel::Debug;
    return LogLevel::Warn;
}
}  // namespace

bool logEnabled(LogLevel level) {
    static const LogLevel configured = levelFromEnvironment();
    return static_cast<int>(level) <= static_cast<int>(configured);
}

void logf(LogLevel level, const char* fmt, ...) {
    if (!logEnabled(level)) return;
    static const char* const names[] = {"error", "warn", "info", "debug"};
    // Sized to the message: a line naming a long path is told whole.
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string line(n > 0 ? std::size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(line.data(), line.size() + 1, fmt, again);
    va_end(again);
    std::fprintf(stderr, "tvx[%s] %s\n", names[static_cast<int>(level)], line.c_str());
}

}  // namespace tvx
