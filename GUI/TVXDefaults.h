// The preference keys and defaults live in GUI/Common; this name stays for the tools built outside
// the windows (tools/panelshots) that include it.
#pragma once

#include "GUI/Common/TVXDefaults.h"
