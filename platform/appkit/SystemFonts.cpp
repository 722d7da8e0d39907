#include "platform/appkit/SystemFonts.h"

#include <QApplication>

namespace tvx::appkit {

QFont smallSystemFont(bool bold) {
    QFont f = QApplication::font();
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 11.0 / 13.0);
    else if (f.pixelSize() > 0)
        f.setPixelSize(qMax(1, f.pixelSize() * 11 / 13));
    f.setBold(bold);
    return f;
}

}  // namespace tvx::appkit
