#include "platform/appkit/Panels.h"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "platform/appkit/Alert.h"

namespace tvx::appkit {

namespace {
PanelAnswerer& answerer() {
    static PanelAnswerer a;
    return a;
}

// The widget dialog's open modes take either files (a chosen folder is entered, never taken) or a
// single folder (a chosen file is ignored). This one takes any mix of existing files and folders:
// Choose takes the selection as it stands, while a folder typed into the name field and confirmed
// is gone to, as in any open panel, and a double click or Return on a folder in the list opens it.
class FilesAndFoldersDialog : public QFileDialog {
  public:
    FilesAndFoldersDialog(QWidget* parent, const QString& directory, const QString& chooseLabel)
        : QFileDialog(parent, QString(), directory), chooseLabel_(chooseLabel) {
        setOption(QFileDialog::DontUseNativeDialog);
        setFileMode(QFileDialog::ExistingFiles);
        if (!chooseLabel_.isEmpty()) setLabelText(QFileDialog::Accept, chooseLabel_);
        // The dialog relabels its button "Open" while a folder is selected; here Choose takes it.
        // Connected after the dialog's own handlers, so these run after its relabelling.
        if (auto* name = nameField()) connect(name, &QLineEdit::textChanged, this, [this] { relabel(); });
        if (auto* list = findChild<QAbstractItemView*>(QStringLiteral("listView")))
            connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    [this] { relabel(); });
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        QLineEdit* name = nameField();
        const bool typedFolder =
            name && name->hasFocus() && chosen.size() == 1 && QFileInfo(chosen.first()).isDir();
        const bool allThere =
            !chosen.isEmpty() &&
            std::all_of(chosen.begin(), chosen.end(), [](const QString& p) { return QFileInfo::exists(p); });
        if (typedFolder || !allThere || (name && name->text() == QLatin1String(".."))) {
            QFileDialog::accept();  // goes to the folder, or says what cannot be found
            return;
        }
        QDialog::accept();
    }

  private:
    QLineEdit* nameField() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }
    void relabel() {
        if (chooseLabel_.isEmpty()) return;
        if (auto* box = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox")))
            if (QPushButton* b = box->button(QDialogButtonBox::Open)) b->setText(chooseLabel_);
    }
    QString chooseLabel_;
};

QFileDialog* makeDialog(QWidget* window, const PanelRequest& request) {
    QFileDialog* dialog = nullptr;
    if (!request.save && request.filesOrFolders) {
        dialog = new FilesAndFoldersDialog(window, request.directory, request.chooseLabel);
        if (!request.several) dialog->setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog = new QFileDialog(window, QString(), request.directory);
        dialog->setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        dialog->setFileMode(request.save      ? QFileDialog::AnyFile
                            : request.several ? QFileDialog::ExistingFiles
                                              : QFileDialog::ExistingFile);
        if (!request.chooseLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, request.chooseLabel);
    }
    if (!request.title.isEmpty()) dialog->setWindowTitle(request.title);
    if (!request.extensions.isEmpty()) {
        QStringList globs;
        for (const QString& e : request.extensions) globs << "*." + e;
        dialog->setNameFilter(globs.join(' '));
        if (request.save) dialog->setDefaultSuffix(request.extensions.first());
    }
    if (request.save) dialog->selectFile(request.proposedName);
    return dialog;
}
}  // namespace

void setPanelAnswerer(PanelAnswerer a) {
    answerer() = std::move(a);
}

void runOpenPanel(QWidget* window, const PanelRequest& request,
                  std::function<void(const QStringList&)> done) {
    if (answerer()) {
        const QString answer = answerer()(request);
        if (answer.isEmpty())
            done({});
        else
            done(request.several ? answer.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{answer});
        return;
    }
    QFileDialog* dialog = makeDialog(window, request);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        done(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
    });
    presentSheet(window, dialog);
}

void runPanel(QWidget* window, const PanelRequest& request, std::function<void(const QString&)> done) {
    PanelRequest one = request;
    one.several = false;
    runOpenPanel(window, one,
                 [done](const QStringList& chosen) { done(chosen.isEmpty() ? QString() : chosen.first()); });
}

}  // namespace tvx::appkit
