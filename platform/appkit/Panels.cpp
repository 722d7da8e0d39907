#include "platform/appkit/Panels.h"

#include <QFileDialog>

#include "platform/appkit/Alert.h"

namespace tvx::appkit {

namespace {
PanelAnswerer& answerer() {
    static PanelAnswerer a;
    return a;
}
}  // namespace

void setPanelAnswerer(PanelAnswerer a) {
    answerer() = std::move(a);
}

void runPanel(QWidget* window, const PanelRequest& request, std::function<void(const QString&)> done) {
    if (answerer()) {
        done(answerer()(request));
        return;
    }
    auto* dialog = new QFileDialog(window, QString(), request.directory);
    dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!request.save && request.filesOrFolders) {
        // The folder mode of the widget-based dialog lists files too and takes either.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly, false);
    }
    if (!request.extensions.isEmpty()) {
        QStringList globs;
        for (const QString& e : request.extensions) globs << "*." + e;
        dialog->setNameFilter(globs.join(' '));
        if (request.save) dialog->setDefaultSuffix(request.extensions.first());
    }
    if (request.save) dialog->selectFile(request.proposedName);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList files = dialog->selectedFiles();
        done(result == QDialog::Accepted && !files.isEmpty() ? files.first() : QString());
    });
    presentSheet(window, dialog);
}

}  // namespace tvx::appkit
