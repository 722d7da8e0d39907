// What the system does with the commands of its Apple menu that no handler took: every one is
// recorded; About shows an alert, System Preferences (and the Dock's and the network's
// preferences) opens the preferences host, the Dock commands change the Dock state. Sleep, restart,
// shut down and log out act through the login manager (org.freedesktop.login1 on the system bus):
// the "…" forms after the usual confirmation, the plain forms at once; where no login manager
// answers, an alert says so. The toolbox setting "PowerCommands" = "record" keeps them to being
// recorded. Force Quit starts the Force Quit window (tvx-force-quit); Get Software is recorded only.
#pragma once

#include <string>
#include <vector>

#include "platform/toolbox/Events.h"

namespace tb {

void PerformSystemCommand(const HICommand& command);

const std::vector<MenuCommand>& PerformedSystemCommands();
void ClearPerformedSystemCommands();

// The toolbox's own settings ("org.tvx.toolbox" in the preferences folder): "PowerCommands".
std::string PowerCommandsSetting();

}  // namespace tb
