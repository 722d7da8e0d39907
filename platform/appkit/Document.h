// Documents and their window controllers. A document owns its file's contents and knows its path,
// type, display name and whether it was edited; its window controller owns the window. Saving goes
// through QSaveFile (a new file renamed over the old one); closing an edited document asks first.
#pragma once

#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "platform/appkit/Worker.h"

namespace tvx::appkit {

class Document;

class WindowController : public QObject {
    Q_OBJECT
  public:
    WindowController();
    ~WindowController() override;

    // The window, made on first use by makeWindow() and then windowDidLoad().
    QMainWindow* window();
    bool isWindowLoaded() const { return window_ != nullptr; }
    Document* document() const { return document_; }
    void setDocument(Document* document) { document_ = document; }

    void showWindow();
    void synchronizeWindowTitleWithDocumentName();
    virtual QString windowTitleForDocumentDisplayName(const QString& name) const { return name; }

    // What is typed into an editor still open in the window takes effect: a name editor of a list
    // or outline commits and closes, and the field holding the focus ends its editing as when the
    // focus leaves it. Save, Save As, a close and the burn call this first, so nothing typed is
    // left out.
    virtual void commitEditing();

    // True while a burn, copy, erase, extraction or Worker of the window runs: a quit is refused.
    virtual bool busy() const { return busy_.busy(); }
    // Whether the window's work refuses a close: all of it, but what a close stops (below).
    virtual bool refusesClose() const { return busy(); }
    // The document may close. A window with work that a close stops rather than waits for
    // (copies of CD tracks) stops it and answers true; it calls `close` once the work has ended,
    // or never when the person takes the close back meanwhile. False: nothing holds the close.
    virtual bool closeWhenStopped(const std::function<void()>& /*close*/) { return false; }
    // Busy only because a sheet of the window waits for the user's answer: nothing runs.
    virtual bool waitsForAnswer() const { return false; }
    BusyCounter& busyCounter() { return busy_; }

  protected:
    virtual QMainWindow* makeWindow();
    virtual void windowDidLoad() {}
    // Deletes the window now. A subclass whose widgets call back into it while they go (table
    // models, event filters) calls this first in its destructor, while it is still whole.
    void destroyWindow();

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QMainWindow> window_;
    QObject* windowObject_ = nullptr;
    Document* document_ = nullptr;
    BusyCounter busy_;
};

class Document : public QObject {
    Q_OBJECT
  public:
    Document();
    ~Document() override;

    const QString& filePath() const { return path_; }
    const QString& fileType() const { return type_; }
    QString displayName() const;
    void setFilePath(const QString& path) { path_ = path; }
    void setFileType(const QString& type) { type_ = type; }
    void setUntitledName(const QString& name) { untitled_ = name; }
    // A name shown in place of the file's (a layout's own title): the window title shows it and the
    // first Save of an untitled document proposes it; the document's file stays its file.
    void setDisplayName(const QString& name);

    bool isDocumentEdited() const { return edited_; }
    void setDocumentEdited(bool edited);
    // A document that must be named before it is saved (Save acts as Save As).
    bool saveNeedsName() const { return saveNeedsName_ || path_.isEmpty(); }
    void setSaveNeedsName(bool needs) { saveNeedsName_ = needs; }

    // Reading: the default reads the file (size-capped) and hands its bytes to loadData.
    virtual bool readFromFile(const QString& path, const QString& type, QString* error);
    virtual bool loadData(const QByteArray& bytes, const QString& type) = 0;
    // The bytes to save; nothing: the save fails, the file stays as it was, and `why` (when given)
    // tells the user the reason.
    virtual std::optional<QByteArray> dataOfType(const QString& type, QString* why = nullptr) = 0;
    virtual void makeWindowControllers() = 0;

    void addWindowController(WindowController* controller);
    const QList<WindowController*>& windowControllers() const { return controllers_; }
    void showWindows();
    bool busy() const;

    // Every window's open editor takes effect (see WindowController::commitEditing).
    void commitEditing();
    // Writes the document to `path` as `type`; on success it becomes the document's file.
    bool writeToFile(const QString& path, const QString& type, QString* error);
    // Save (a Save As when the document needs a name) and Save As, through the save panel.
    void save(std::function<void(bool)> done = {});
    void saveAs(std::function<void(bool)> done = {});

    // Asks the user about unsaved changes when edited: Save, Don't Save or Cancel; `done(true)`
    // when the document may close. A busy document refuses with an alert naming its window.
    void canClose(std::function<void(bool)> done);
    // Closes the windows and the document (deleted later), once the work its windows stop for a
    // close has ended (WindowController::closeWhenStopped).
    void close();

  signals:
    void documentClosed(Document* document);
    void editedChanged(bool edited);

  protected:
    // While a save makes its bytes: the file they go to (absolute); empty otherwise.
    const QString& savingTo() const { return savingTo_; }

  private:
    QString path_;
    QString type_;
    QString untitled_;
    QString shownName_;
    QString savingTo_;
    bool edited_ = false;
    bool saveNeedsName_ = false;
    bool closing_ = false;
    QList<WindowController*> controllers_;
};

// A new window for a panel (disc and drive information, erase, preferences, the updater): like a
// dialog it has a title, a close box and a minimise button but no maximise button; unlike one it
// does not keep itself above the layout windows.
QMainWindow* newPanelWindow();

// Refuses a close or quit because `controller`'s window is busy (an alert naming it, and saying
// whether it works or waits for an answer).
void refuseBecauseBusy(WindowController* controller);

}  // namespace tvx::appkit
