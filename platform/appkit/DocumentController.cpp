#include "platform/appkit/DocumentController.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

#include "platform/appkit/Alert.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/Strings.h"

namespace tvx::appkit {

DocumentController& DocumentController::shared() {
    static DocumentController* c = new DocumentController;
    return *c;
}

void DocumentController::registerType(const DocumentType& type) {
    types_.append(type);
}

const DocumentType* DocumentController::typeNamed(const QString& name) const {
    for (const auto& t : types_)
        if (t.name == name) return &t;
    return nullptr;
}

const DocumentType* DocumentController::typeForPath(const QString& path) const {
    const QString ext = QFileInfo(path).suffix();
    for (const auto& t : types_)
        if (t.extension.compare(ext, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

void DocumentController::adopt(Document* document) {
    documents_.append(document);
    connect(document, &Document::documentClosed, this, [this](Document* d) {
        documents_.removeOne(d);
        emit documentsChanged();
    });
    emit documentsChanged();
}

Document* DocumentController::openUntitledDocumentOfType(const QString& typeName, bool display,
                                                         QString* error) {
    const DocumentType* t = typeNamed(typeName);
    if (!t || !t->make) {
        if (error) *error = QStringLiteral("no document class serves \"%1\"").arg(typeName);
        return nullptr;
    }
    Document* d = t->make();
    d->setFileType(typeName);
    ++untitledCount_;
    d->setUntitledName(untitledCount_ == 1
                           ? guiMsg("Untitled")
                           : formatString(guiMsg("Untitled %d"), {(long long)untitledCount_}));
    d->makeWindowControllers();
    adopt(d);
    if (display) d->showWindows();
    return d;
}

Document* DocumentController::documentForPath(const QString& path) const {
    // A file is open once, whatever name reaches it: links are followed to the file itself.
    auto identity = [](const QString& p) {
        const QFileInfo info(p);
        const QString canonical = info.canonicalFilePath();
        return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
    };
    const QString wanted = identity(path);
    for (Document* d : documents_)
        if (!d->filePath().isEmpty() && identity(d->filePath()) == wanted) return d;
    return nullptr;
}

QWidget* DocumentController::activeMainWindow() {
    QWidget* active = QApplication::activeWindow();
    // A sheet in front stands for the window it belongs to: alerts queue there.
    while (active && active->parentWidget()) active = active->parentWidget()->window();
    return active;
}

QWidget* DocumentController::frontWindow() const {
    return frontWindow_ ? frontWindow_() : activeMainWindow();
}

void DocumentController::tellOpenFailure(const QString& path, const QString& why, QWidget* window) {
    auto* alert = new Alert(window);
    alert->setObjectName(QStringLiteral("openFailedAlert"));
    alert->setMessageKey("Open Failed Message", {QFileInfo(path).fileName()});
    alert->setTexts(alert->text(), why);
    alert->beginSheet(window);
}

Document* DocumentController::openDocumentWithContentsOfFile(const QString& path, bool display,
                                                             QString* error, bool tell) {
    if (Document* open = documentForPath(path)) {
        if (display) open->showWindows();
        return open;
    }
    QString why;
    const DocumentType* t = typeForPath(path);
    Document* d = nullptr;
    if (!t || !t->make) {
        why = guiMsg("Unknown Document Type");
    } else {
        d = t->make();
        d->setFileType(t->name);
        if (d->readFromFile(path, t->name, &why)) {
            d->setFilePath(QFileInfo(path).absoluteFilePath());
        } else {
            delete d;
            d = nullptr;
        }
    }
    if (!d) {
        if (error) *error = why;
        if (tell) tellOpenFailure(path, why, frontWindow());
        return nullptr;
    }
    d->makeWindowControllers();
    adopt(d);
    if (display) d->showWindows();
    return d;
}

void DocumentController::closeAllDocuments(std::function<void(bool)> done) {
    QList<QPointer<Document>> all;
    for (Document* d : documents_) all.append(d);
    askToClose(all, 0, std::move(done));
}

void DocumentController::askToClose(const QList<QPointer<Document>>& all, int next,
                                    std::function<void(bool)> done) {
    // Every document is asked before any closes: a Cancel at one leaves every window open.
    while (next < all.size() && !all[next]) ++next;
    if (next < all.size()) {
        all[next]->canClose([this, all, next, done](bool ok) {
            if (!ok) return done(false);
            askToClose(all, next + 1, done);
        });
        return;
    }
    // A window that began to work while the questions were up (a drop into it) holds the quit.
    for (const QPointer<Document>& d : all) {
        if (!d) continue;
        for (WindowController* c : d->windowControllers()) {
            if (!c->busy()) continue;
            c->showWindow();
            refuseBecauseBusy(c);
            return done(false);
        }
    }
    for (const QPointer<Document>& d : all) {
        if (!d) continue;
        d->close();
        documents_.removeOne(d.data());
    }
    done(true);
}

void DocumentController::reset() {
    for (Document* d : documents_) delete d;
    documents_.clear();
    types_.clear();
    untitledCount_ = 0;
    frontWindow_ = {};
}

}  // namespace tvx::appkit
