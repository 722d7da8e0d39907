// The end of a long work told to the desktop: when a burn ends while its window is not the active
// one (the person works elsewhere), a notice names the layout and the result, besides the sound.
#pragma once

#include <QString>

class QWidget;

namespace tvx::gui {

// Whether the person has the window, or one of its sheets, in front. Asked while the burn's progress
// sheet is still up: between one sheet and the next no window is active for a moment.
bool isWindowInFront(QWidget* window);

// Posts the notice. `result`: the short outcome ("Burn Complete"); `details`: what the result sheet
// says besides.
void noticeBurnEnded(const QString& layoutName, const QString& result, const QString& details);

}  // namespace tvx::gui
