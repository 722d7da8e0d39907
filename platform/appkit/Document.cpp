#include "platform/appkit/Document.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSaveFile>
#include <QScreen>

#include "platform/appkit/Alert.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/Panels.h"

namespace tvx::appkit {

namespace {
constexpr qint64 kMaxDocumentBytes = 64LL << 20;
}

// --- WindowController

WindowController::WindowController() = default;

WindowController::~WindowController() {
    if (window_) delete window_.data();
}

QMainWindow* WindowController::window() {
    if (!window_) {
        window_ = makeWindow();
        windowObject_ = window_;
        window_->installEventFilter(this);
        windowDidLoad();
        synchronizeWindowTitleWithDocumentName();
    }
    return window_;
}

void WindowController::destroyWindow() {
    QMainWindow* w = window_.data();
    if (!w) return;
    // The filter goes first: a subclass's filter would see the window half destroyed.
    w->removeEventFilter(this);
    windowObject_ = nullptr;
    delete w;
}

QMainWindow* WindowController::makeWindow() {
    return new QMainWindow;
}

void WindowController::showWindow() {
    QMainWindow* w = window();
    if (!w->isVisible() && !w->property("tvxPlaced").toBool()) {
        // New windows cascade down from the middle of the screen.
        static int cascade = 0;
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = w->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            w->move(frame.topLeft() + QPoint(28, 28) * (cascade++ % 8 - 2));
        }
        w->setProperty("tvxPlaced", true);
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void WindowController::commitEditing() {
    if (!window_) return;
    QWidget* focus = window_->focusWidget();
    if (!focus) return;
    // A name editor of a list or outline, typed into: its delegate's signals are the ones the view
    // answers when the editor loses the focus. (Qt's isPersistentEditorOpen() answers for any
    // open editor, so the focus tells the one being typed into.)
    for (QAbstractItemView* view : window_->findChildren<QAbstractItemView*>()) {
        const QModelIndex at = view->currentIndex();
        QWidget* editor = at.isValid() ? view->indexWidget(at) : nullptr;
        if (!editor || !(editor == focus || editor->isAncestorOf(focus))) continue;
        QAbstractItemDelegate* delegate = view->itemDelegateForIndex(at);
        emit delegate->commitData(editor);
        emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
        return;
    }
    // A field keeps the focus through a shortcut: its text is taken as its leaving would take it.
    if (auto* field = qobject_cast<QLineEdit*>(focus); field && field->isVisible())
        emit field->editingFinished();
}

void WindowController::synchronizeWindowTitleWithDocumentName() {
    if (!window_ || !document_) return;
    window_->setWindowTitle(windowTitleForDocumentDisplayName(document_->displayName()) + "[*]");
    window_->setWindowModified(document_->isDocumentEdited());
}

bool WindowController::eventFilter(QObject* watched, QEvent* event) {
    // A raw pointer: the window may be mid-destruction when events reach the filter.
    if (watched == windowObject_ && event->type() == QEvent::Close && document_) {
        // The document decides; it closes the window itself once it may.
        event->ignore();
        QPointer<Document> doc(document_);
        doc->canClose([doc](bool ok) {
            if (ok && doc) doc->close();
        });
        return true;
    }
    return QObject::eventFilter(watched, event);
}

QMainWindow* newPanelWindow() {
    return new QMainWindow(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                        Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                                        Qt::WindowCloseButtonHint);
}

void refuseBecauseBusy(WindowController* controller) {
    // A sheet queued on the window (its work's progress) stays in front: the alert hangs on it and
    // shows now, not after it, once the work has ended and the text is no longer true.
    QWidget* on = controller->window();
    if (QDialog* up = currentSheet(on)) on = up;
    auto* alert = new Alert(on);
    const bool waits = controller->waitsForAnswer();
    alert->setMessageKey(waits ? "Waiting Window Message" : "Busy Window Message",
                         {controller->window()->windowTitle().remove("[*]")});
    alert->setInformativeKey(waits ? "Waiting Window Info" : "Busy Window Info");
    alert->setButtonKeys({QStringLiteral("OK")});
    Alert::beep();
    alert->beginSheet(on);
}

// --- Document

Document::Document() = default;

Document::~Document() {
    qDeleteAll(controllers_);
}

void Document::setDisplayName(const QString& name) {
    shownName_ = name;
    for (auto* c : controllers_) c->synchronizeWindowTitleWithDocumentName();
}

QString Document::displayName() const {
    if (!shownName_.isEmpty()) return shownName_;
    if (!path_.isEmpty()) return QFileInfo(path_).completeBaseName();
    return untitled_;
}

void Document::setDocumentEdited(bool edited) {
    if (edited_ == edited) return;
    edited_ = edited;
    for (auto* c : controllers_) c->synchronizeWindowTitleWithDocumentName();
    emit editedChanged(edited);
}

bool Document::readFromFile(const QString& path, const QString& type, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = f.errorString();
        return false;
    }
    if (f.size() > kMaxDocumentBytes) {
        if (error) *error = QStringLiteral("the file is too large");
        return false;
    }
    const QByteArray bytes = f.read(kMaxDocumentBytes + 1);
    if (bytes.size() > kMaxDocumentBytes) {
        if (error) *error = QStringLiteral("the file is too large");
        return false;
    }
    return loadData(bytes, type);
}

void Document::addWindowController(WindowController* controller) {
    controllers_.append(controller);
    controller->setDocument(this);
    controller->synchronizeWindowTitleWithDocumentName();
}

void Document::showWindows() {
    for (auto* c : controllers_) c->showWindow();
}

bool Document::busy() const {
    for (auto* c : controllers_)
        if (c->busy()) return true;
    return false;
}

bool Document::writeToFile(const QString& path, const QString& type, QString* error) {
    QString why;
    savingTo_ = QFileInfo(path).absoluteFilePath();
    const std::optional<QByteArray> bytes = dataOfType(type, &why);
    savingTo_.clear();
    // A save that did not happen: the windows show the document's own name again (the bytes may
    // have been made for another).
    const auto failed = [this] {
        for (auto* c : controllers_) c->synchronizeWindowTitleWithDocumentName();
        return false;
    };
    if (!bytes) {
        if (error) *error = why.isEmpty() ? QStringLiteral("the document has nothing to save") : why;
        return failed();
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(*bytes) != bytes->size() || !f.commit()) {
        if (error) *error = f.errorString();
        return failed();
    }
    path_ = QFileInfo(path).absoluteFilePath();
    type_ = type;
    saveNeedsName_ = false;
    setDocumentEdited(false);
    for (auto* c : controllers_) c->synchronizeWindowTitleWithDocumentName();
    return true;
}

void Document::commitEditing() {
    for (auto* c : controllers_) c->commitEditing();
}

void Document::save(std::function<void(bool)> done) {
    commitEditing();
    const DocumentType* t = DocumentController::shared().typeNamed(type_);
    if (saveNeedsName() || (t && !t->saveAsType.isEmpty())) {
        saveAs(std::move(done));
        return;
    }
    QString error;
    const bool ok = writeToFile(path_, type_, &error);
    if (!ok) {
        auto* alert = new Alert;
        alert->setMessageKey("Save Failed Message", {displayName()});
        alert->setTexts(alert->text(), error);
        alert->beginSheet(controllers_.isEmpty() ? nullptr : controllers_.first()->window());
    }
    if (done) done(ok);
}

void Document::saveAs(std::function<void(bool)> done) {
    commitEditing();
    const DocumentType* own = DocumentController::shared().typeNamed(type_);
    const QString saveType = own && !own->saveAsType.isEmpty() ? own->saveAsType : type_;
    const DocumentType* t = DocumentController::shared().typeNamed(saveType);
    PanelRequest request;
    request.save = true;
    request.directory = path_.isEmpty() ? QString() : QFileInfo(path_).absolutePath();
    // One path component, whatever the name holds.
    QString name = displayName();
    name.replace(QLatin1Char('/'), QLatin1Char('_')).remove(QChar(0));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) name = untitled_;
    request.proposedName = name + (t ? "." + t->extension : QString());
    if (t) request.extensions = {t->extension};
    QWidget* window = controllers_.isEmpty() ? nullptr : controllers_.first()->window();
    QPointer<Document> self(this);
    runPanel(window, request, [self, saveType, done](const QString& chosen) {
        if (!self || chosen.isEmpty()) {
            if (done) done(false);
            return;
        }
        QString error;
        bool ok = false;
        if (saveType != self->type_ && QFileInfo(chosen).absoluteFilePath() == self->path_)
            error = QStringLiteral("the file it was opened from is only read");  // never over a viewed file
        else
            ok = self->writeToFile(chosen, saveType, &error);
        if (!ok) {
            auto* alert = new Alert;
            alert->setMessageKey("Save Failed Message", {QFileInfo(chosen).fileName()});
            alert->setTexts(alert->text(), error);
            alert->beginSheet(self->controllers_.isEmpty() ? nullptr : self->controllers_.first()->window());
        }
        if (done) done(ok);
    });
}

void Document::canClose(std::function<void(bool)> done) {
    commitEditing();
    for (auto* c : controllers_) {
        if (c->refusesClose()) {
            refuseBecauseBusy(c);
            done(false);
            return;
        }
    }
    if (!edited_) {
        done(true);
        return;
    }
    // The question comes on the document's own window, brought to the front (a quit asks each
    // edited document in turn, whichever window was in front).
    if (!controllers_.isEmpty()) controllers_.first()->showWindow();
    auto* alert = new Alert;
    alert->setMessageKey("Save Changes Message", {displayName()});
    alert->setInformativeKey("Save Changes Info");
    alert->setButtonKeys({QStringLiteral("Save"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")});
    QPointer<Document> self(this);
    alert->beginSheet(controllers_.isEmpty() ? nullptr : controllers_.first()->window(),
                      [self, done](int button) {
                          if (!self) return done(false);
                          if (button == 0) return self->save([done](bool saved) { done(saved); });
                          done(button == 1);
                      });
}

void Document::close() {
    if (closing_) return;
    QPointer<Document> self(this);
    for (auto* c : controllers_)
        if (c->closeWhenStopped([self] {
                if (self) self->close();
            }))
            return;
    closing_ = true;
    for (auto* c : controllers_)
        if (c->isWindowLoaded()) c->window()->hide();
    emit documentClosed(this);
    deleteLater();
}

}  // namespace tvx::appkit
