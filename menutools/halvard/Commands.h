// The command handler Halvard installs on the host: menu openings run populate procedures, its own
// commands open, reveal, move, gather and link items, and the system's Apple-menu commands chosen
// from Halvard's submenus are handed to the real Apple menu. The file actions live here too.
#pragma once

#include <string>
#include <vector>

#include "platform/files/Files.h"
#include "platform/toolbox/Events.h"

namespace halvard {

tb::OSStatus HandleMenuEvent(tb::EventHandlerCallRef call, tb::EventRef event, void* userData);

tb::OSStatus OpenMenuItemTarget(const tvx::files::FileRef& item);
tb::OSStatus MoveItemToFolder(const tvx::files::FileRef& item, const tvx::files::FileRef& destination);
tb::OSStatus CreateAliasInFolder(const tvx::files::FileRef& item, const tvx::files::FileRef& folder);
void GatherItemsIntoFolder(const std::vector<tvx::files::FileRef>& items);
bool IsMovableItem(const tvx::files::FileRef& item);
bool HasWriteAccess(const tvx::files::FileRef& item);
bool ModifierMeansReveal(const tb::Event& event);

// The first line of a "#!" script split into the interpreter's path and its arguments; empty when
// the line is no usable script line (no "#!", or an interpreter that is not an absolute path).
std::vector<std::string> ScriptCommandLine(const std::string& firstLine);
// Where scripts' output goes: $XDG_STATE_HOME/halvard/scripts.log. A script runs without the host
// waiting for it; its end and exit status follow its output there ("<path>: ended with status N").
std::string ScriptLogPath();
// Appends one line to that log (safe from any thread).
void AppendScriptLogLine(const std::string& log, const std::string& line);

// The folder name of a gather: "GatherHint" with the date and time, no ':' or '/' in it.
std::string GatherFolderName(std::int64_t unixTime);

}  // namespace halvard
