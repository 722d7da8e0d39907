// Where the program finds its own and the user's data.
#pragma once

#include <string>

namespace tvx::files {

// The user's data folder: $XDG_DATA_HOME when it is an absolute path, else "$HOME/.local/share"
// (the home folder from the password database when HOME is unset or relative). Empty when no home
// folder is known.
std::string userDataFolder();

// The folder that holds the running program, free of links; empty when the system cannot tell.
std::string runningProgramFolder();

}  // namespace tvx::files
