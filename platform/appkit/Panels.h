// Open and save panels as sheets. Tests install a PanelAnswerer that answers the request at once
// instead of a dialog showing.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace tvx::appkit {

struct PanelRequest {
    bool save = false;
    QString directory;
    QString proposedName;         // save panels
    QStringList extensions;       // without dots; empty: any file
    bool filesOrFolders = false;  // open panels: folders may be chosen as well as files
    bool several = false;         // open panels: more than one item may be chosen
    QString title;                // empty: the dialog's own
    QString chooseLabel;          // open panels' default button; empty: the dialog's own
};

using PanelAnswerer = std::function<QString(const PanelRequest&)>;  // empty answer: cancelled

void setPanelAnswerer(PanelAnswerer answerer);

// Runs the panel as a sheet of `window` and calls `done` with the chosen path (empty: cancelled).
void runPanel(QWidget* window, const PanelRequest& request, std::function<void(const QString&)> done);

// The same for an open panel that may answer several items (none: cancelled); an answerer's
// answer holds the items chosen, one a line.
void runOpenPanel(QWidget* window, const PanelRequest& request, std::function<void(const QStringList&)> done);

}  // namespace tvx::appkit
