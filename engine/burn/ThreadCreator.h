// The thread creator that every window (and the erase controller) hands the burn engine: runs an
// engine entry on a detached thread of its own and keeps the thread fields of the status record.
//
// The new thread sets its reference and clears its done flag, runs the entry once, clears the
// reference and stores the done flag as its very last access, so the window may delete the burn
// as soon as it sees both flags. A thread that cannot start is reported on the calling thread as
// its end would have been: -1002 (unless an error is recorded), no reference, bForceQuit, done.
#pragma once

#include <cstdint>

#include "engine/burn/BurnProcess.h"

extern "C" void TC_ThreadCreateCB(std::int16_t flag, BP_ThreadEntry entry, BP_RuntimeSharedData* status,
                                  std::uint32_t reference);

// Tests: after `skip` starts that succeed, the next `count` fail as if the system had refused them.
void TC_FailNextThreadStarts(int count, int skip = 0);
