#include "GUI/CDCopyLayout/CDCopyDoc.h"

#include <QFileInfo>

#include "platform/appkit/Strings.h"
#include "platform/appkit/Workspace.h"

namespace tvx::gui {

void CDCopyWinCtlr::setImageReaderPath(const QString& path) {
    imagePath_ = path;
    if (note()) windowDidLoad();
}

void CDCopyWinCtlr::windowDidLoad() {
    LayoutWinCtlr::windowDidLoad();
    if (!imagePath_.isEmpty())
        note()->setText(appkit::formatString(appkit::guiMsg("Image Placeholder Text"),
                                             {appkit::Workspace::abbreviateWithTilde(imagePath_)}));
}

bool CDCopyDoc::readFromFile(const QString& path, const QString& type, QString* error) {
    if (type == QLatin1String(kCDImageType)) {
        // The image is the copy's source; nothing of it is read as a layout.
        cdImageReaderPath_ = QFileInfo(path).absoluteFilePath();
        return true;
    }
    return LayoutDocument::readFromFile(path, type, error);
}

void CDCopyDoc::prepareController(LayoutWinCtlr* c) {
    if (!cdImageReaderPath_.isEmpty()) static_cast<CDCopyWinCtlr*>(c)->setImageReaderPath(cdImageReaderPath_);
}

}  // namespace tvx::gui
