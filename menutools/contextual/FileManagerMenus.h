// The contextual items in the desktop's file managers: one entry per item, each running
// `<program> --command <title> <selected paths>`, written for the current user as
//   Dolphin    $XDG_DATA_HOME/kio/servicemenus/tvx-contextual.desktop (a service menu, executable)
//   Nautilus   $XDG_DATA_HOME/nautilus/scripts/<title> (executable scripts)
//   Nemo       $XDG_DATA_HOME/nemo/actions/tvx-contextual-<n>.nemo_action
//   Thunar     custom actions in $XDG_CONFIG_HOME/Thunar/uca.xml, beside the user's own (unique
//              IDs "tvx-contextual-<n>"; a file that cannot be read as Thunar's is left alone)
// and removed again: only what these functions wrote (the files named so, Nautilus scripts that
// carry our marker line, the Thunar actions of our IDs) is ever removed.
#pragma once

#include <string>
#include <vector>

namespace contextual {

// The lines written, one per file ("wrote <path>" / "removed <path>"), and after a change of
// Thunar's actions the word that a running Thunar shows it once restarted (`thunar -q`); errors as
// "error ...".
std::vector<std::string> InstallFileManagerMenus(const std::string& program,
                                                 const std::vector<std::string>& titles);
std::vector<std::string> RemoveFileManagerMenus();

// Quoting for the formats' command lines (exposed for the tests).
std::string ShellQuoted(const std::string& word);        // '...' for sh
std::string DesktopExecQuoted(const std::string& word);  // "..." of a desktop entry's Exec

}  // namespace contextual
