// The application's documents: the table of document types (name, file extension, class), new
// untitled documents, opening files (an open file's window is raised instead) and closing all.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

class QWidget;

namespace tvx::appkit {

class Document;

struct DocumentType {
    QString name;       // "Data CD"
    QString extension;  // "tvxd", without the dot
    std::function<Document*()> make;
    QString saveAsType;  // empty: saved as its own type; else Save is a Save As of this type
};

class DocumentController : public QObject {
    Q_OBJECT
  public:
    static DocumentController& shared();

    void registerType(const DocumentType& type);
    const DocumentType* typeNamed(const QString& name) const;
    const DocumentType* typeForPath(const QString& path) const;

    Document* openUntitledDocumentOfType(const QString& type, bool display, QString* error);
    // Opens `path` (or raises its window when it is open already). When it cannot, `error` says
    // why and, with `tell`, an alert tells the user (tellOpenFailure on the front window).
    Document* openDocumentWithContentsOfFile(const QString& path, bool display, QString* error,
                                             bool tell = true);
    // The alert that `path` could not be opened and why: a sheet of `window` (a free dialog when
    // null), raised and given the focus.
    void tellOpenFailure(const QString& path, const QString& why, QWidget* window);
    // The window the person is looking at, which an open failure's alert is a sheet of. By default
    // the active window (or the one an active sheet belongs to).
    void setFrontWindow(std::function<QWidget*()> front) { frontWindow_ = std::move(front); }
    QWidget* frontWindow() const;
    // The active window, or the window the active sheet belongs to; null when none is active.
    static QWidget* activeMainWindow();
    Document* documentForPath(const QString& path) const;
    const QList<Document*>& documents() const { return documents_; }

    // Asks every document in turn whether it may close (edited ones ask to save), then closes them
    // all; `done(false)` when one refused or the user cancelled, with every document still open.
    void closeAllDocuments(std::function<void(bool)> done);

    // Forgets every type and document and the front-window rule (tests).
    void reset();

  signals:
    void documentsChanged();

  private:
    void adopt(Document* document);
    void askToClose(const QList<QPointer<Document>>& all, int next, std::function<void(bool)> done);

    std::function<QWidget*()> frontWindow_;
    QList<DocumentType> types_;
    QList<Document*> documents_;
    int untitledCount_ = 0;
};

}  // namespace tvx::appkit
