// The Apple events toolbox programs send the desktop's file browser (type 'FNDR', creator 'MACS')
// and browsers like it.
#pragma once

#include "platform/toolbox/Events.h"

namespace tb {

inline constexpr OSType kFinderType = fourCC("FNDR");
inline constexpr OSType kFinderCreator = fourCC("MACS");

// Eject the volume of the direct object ('fss ').
inline constexpr OSType kAEFinderSuite = fourCC("fndr");
inline constexpr OSType kAEEject = fourCC("ejct");
// Open the information window of the direct object (a file URL or reference).
inline constexpr OSType kAEInfoWindowClass = fourCC("FNDR");
inline constexpr OSType kAEInfoWindowID = fourCC("sinf");
// Reveal the direct object.
inline constexpr OSType kAEMiscStandards = fourCC("misc");
inline constexpr OSType kAEMakeObjectsVisible = fourCC("mvis");

}  // namespace tb
