// The fonts of the tools' small texts: the small system font is the application font at 11/13 of
// its size.
#pragma once

#include <QFont>

namespace tvx::appkit {

QFont smallSystemFont(bool bold = false);

}  // namespace tvx::appkit
