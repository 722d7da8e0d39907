// The toolbox model, the settings store and every handler run on the host's main thread (the
// process's first thread); debug builds check it at the doors.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cassert>

namespace tb {

inline bool isMainThread() {
    return ::syscall(SYS_gettid) == ::getpid();
}

}  // namespace tb

#define TB_ASSERT_MAIN_THREAD() assert(::tb::isMainThread() && "toolbox used off the main thread")
