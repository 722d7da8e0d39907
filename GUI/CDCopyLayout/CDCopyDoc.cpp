#include "GUI/CDCopyLayout/CDCopyDoc.h"

#include <QFileInfo>

namespace tvx::gui {

bool CDCopyDoc::readFromFile(const QString& path, const QString& type, QString* error) {
    if (type == QLatin1String(kCDImageType)) {
        // The image is the copy's source; nothing of it is read as a layout.
        cdImageReaderPath_ = QFileInfo(path).absoluteFilePath();
        return true;
    }
    return LayoutDocument::readFromFile(path, type, error);
}

void CDCopyDoc::prepareController(LayoutWindow* c) {
    if (!cdImageReaderPath_.isEmpty()) static_cast<CDCopyWinCtlr*>(c)->setImageReaderPath(cdImageReaderPath_);
}

}  // namespace tvx::gui
