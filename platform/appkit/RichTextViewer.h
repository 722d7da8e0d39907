// A window showing a rich-text file (an rtf file or an rtfd folder) through our reader: how the
// preferences program opens a pane's Read Me.
#pragma once

#include <QString>

class QTextBrowser;

namespace tvx::appkit {

// Opens a viewer window on `path` (it deletes itself when closed); null when the file cannot be
// read. The browser's objectName is "richTextViewer".
QTextBrowser* openRichTextViewer(const QString& path);

}  // namespace tvx::appkit
