// The disc sub-commands of tvx-drives (disc, cdtext, image-info, speed, eject, load, erase, export).
#pragma once

#include <memory>
#include <string>

#include "platform/device/DriveBackend.h"

bool isDiscCommand(const std::string& name);
// Runs `argv[1]` on the started device layer; answers the exit status.
int runDiscCommand(int argc, char** argv, const std::shared_ptr<tvx::device::DriveBackend>& backend);
// Prints every form of the command; answers 2.
// The usage: on standard output, answering 0, when asked for (`why` null); else on standard error
// after what was wrong, answering 2.
int usageOfDiscCommands(const char* why);
