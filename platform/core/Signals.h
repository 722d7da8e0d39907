// The stop signals as the caller left them.
#pragma once

namespace tvx {

// True when the process was started with `signal` ignored: `nohup` ignores SIGHUP so a program
// outlives its terminal, and a script's background job starts with SIGINT ignored. A program that
// takes its stop signals leaves such a one as it is.
bool startedIgnoring(int signal);

}  // namespace tvx
