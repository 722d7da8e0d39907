// Every layout kind's window, assembled from the shared parts (GUI/Window and the parts it holds):
// the data, audio, mixed-mode and CD Extra windows are the shared window with the content parts
// their traits name; the MP3 CD window adds its switches, its MP3 data area and its encoding step;
// the copy window adds the source side (a second drive area) and its roads.
#pragma once

#include "GUI/DataModels/LayoutTraits.h"

namespace tvx::gui {

class LayoutWindow;

// The window of a layout of `kind`.
LayoutWindow* makeLayoutWindow(LayoutKind kind);

}  // namespace tvx::gui
