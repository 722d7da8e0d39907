// The layout kinds made of the shared parts alone: a data CD (the data area), an audio CD (the audio
// area) and the mixed-mode and CD Extra discs (both, on two tabs). The MP3 CD and the disc copy add
// steps of their own (GUI/MP3CDLayout, GUI/CDCopyLayout).
#pragma once

#include "GUI/Window/LayoutWindow.h"

namespace tvx::gui {

// The window of a data, audio, mixed-mode or CD Extra layout.
LayoutWindow* makeLayoutWindow(LayoutKind kind);

}  // namespace tvx::gui
