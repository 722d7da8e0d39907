/*
 * Fills a browser window from a rich-text file and shows it once something was read.
 */
#include "platform/appkit/RichTextViewer.h"

#include <QFileInfo>
#include <QTextBrowser>

#include "platform/appkit/RtfReader.h"

namespace tvx::appkit {

QTextBrowser* openRichTextViewer(const QString& path) {
    auto* viewer = new QTextBrowser;
    viewer->setObjectName(QStringLiteral("richTextViewer"));
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->setOpenExternalLinks(false);
    // A file may parse yet leave no text. WA_DeleteOnClose does not help a window never shown,
    // hence the delete.
    if (!readRtfFile(path, viewer->document()) || viewer->document()->isEmpty()) {
        delete viewer;
        return nullptr;
    }
    viewer->setWindowTitle(QFileInfo(path).completeBaseName());
    viewer->resize(560, 480);
    viewer->show();
    return viewer;
}

}  // namespace tvx::appkit
