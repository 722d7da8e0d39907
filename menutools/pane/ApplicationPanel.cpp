/*
 * Sets up a file dialog that closes only on applications: the constructor chooses the starting
 * folder and the sidebar, and accept() tests the selected paths before the dialog may return them.
 */
#include "menutools/pane/ApplicationPanel.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/DesktopEntry.h"
#include "platform/toolbox/Folders.h"

ApplicationPanel::ApplicationPanel(QWidget* parent, const QString& title, const QString& prompt)
    : QFileDialog(parent, title) {
    setObjectName(QStringLiteral("ieOpenPanel"));
    // Keeps the choice inside Qt's own widget, where accept() can refuse it and leave the panel
    // open.
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    setLabelText(QFileDialog::Accept, prompt);
    setNameFilter(tr("Applications (*.app *.desktop)"));
    QList<QUrl> places;
    std::string applications;
    if (tb::FindFolder(tb::FolderDomain::User, tb::kApplicationsFolderType, true, &applications) ==
        tvx::kPlatformOK) {
        setDirectory(QString::fromStdString(applications));
        places << QUrl::fromLocalFile(QString::fromStdString(applications));
    }
    for (const auto& folder : tb::ApplicationsFolders())
        if (QFileInfo(QString::fromStdString(folder)).isDir())
            places << QUrl::fromLocalFile(QString::fromStdString(folder));
    setSidebarUrls(places);
}

bool ApplicationPanel::isApplication(const QString& path) {
    return tb::Bundle::forApplication(path.toStdString()) != nullptr;
}

void ApplicationPanel::accept() {
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty()) return;
    // One path that is no application fails the whole selection; three applications and a text
    // file give only the beep.
    bool all = true;
    for (const QString& p : chosen) all = all && isApplication(p);
    if (all) {
        // Skips QFileDialog::accept(), which would enter a chosen directory, and a bundle is a
        // directory, instead of returning it.
        QDialog::accept();
        return;
    }
    // One folder that is no bundle is opened; anything else is refused.
    if (chosen.size() == 1 && QFileInfo(chosen.first()).isDir()) {
        QFileDialog::accept();
        return;
    }
    QApplication::beep();
}
