// What the six layout document classes share: the document holds the file's bytes (the layout
// record) for its window controller, which loads it once its window exists and fills a fresh one
// on saving. Until the layout windows exist, a placeholder controller names the document, shows a
// note, and saves back the record it was given (a new document: a record of its signature only).
#pragma once

#include <QByteArray>
#include <QLabel>
#include <optional>

#include "platform/appkit/Document.h"

namespace tvx::gui {

// The signature every layout record carries.
inline constexpr const char* kLayoutSignature = "QOR TVX 9988";

// A record holding only the signature, as XML property-list bytes.
QByteArray emptyLayoutRecord();

class LayoutWinCtlr : public appkit::WindowController {
    Q_OBJECT
  public:
    // `titleKey`: the GUIMsgs key of the layout type's title ("Data CD Title" ...).
    explicit LayoutWinCtlr(const char* titleKey);

    void setLayoutFile(const std::optional<QByteArray>& record) { record_ = record; }
    virtual void loadLayout(const QByteArray& record);
    // Writes the layout into a record.
    virtual QByteArray saveLayout();

    QString windowTitleForDocumentDisplayName(const QString& name) const override;

  protected:
    QMainWindow* makeWindow() override;
    void windowDidLoad() override;
    QLabel* note() const { return note_; }

  private:
    const char* titleKey_;
    std::optional<QByteArray> record_;
    QLabel* note_ = nullptr;
};

class LayoutDocument : public appkit::Document {
    Q_OBJECT
  public:
    bool loadData(const QByteArray& bytes, const QString& type) override;
    std::optional<QByteArray> dataOfType(const QString& type) override;
    void makeWindowControllers() override;
    const std::optional<QByteArray>& layoutFile() const { return layoutFile_; }

  protected:
    virtual LayoutWinCtlr* makeController() = 0;
    virtual void prepareController(LayoutWinCtlr*) {}

  private:
    std::optional<QByteArray> layoutFile_;
};

// Installs the menu bar of every application window.
void installWindowMenu(QMainWindow* window);

}  // namespace tvx::gui
