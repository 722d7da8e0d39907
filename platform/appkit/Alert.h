// Alerts and sheets. A sheet is a window-modal dialog opened with open(); a window shows one sheet
// at a time and later ones wait their turn. Alerts take their texts from GUIMsgs by key and keep
// the keys as properties ("tvxMessageKey", "tvxInformativeKey", "tvxButtonKeys") so tests can tell
// which alert is up. Texts that come from outside (file names, sense texts) show as plain text.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <functional>

#include "platform/appkit/Strings.h"

namespace tvx::appkit {

// Shows `dialog` as a sheet of `window` now, or after the sheets already queued there; it stays
// on its window, above it, while it shows. The dialog deletes itself when closed.
void presentSheet(QWidget* window, QDialog* dialog);

// Places `sheet` on `window`: centred across it, hanging from the top of its contents. Placed by
// hand: Qt's own centring goes by where the window was when the sheet first showed, and without a
// window manager nothing places it at all.
void placeSheet(QWidget* sheet, QWidget* window);

// The sheet showing on `window`, if any.
QDialog* currentSheet(QWidget* window);

class Alert : public QMessageBox {
    Q_OBJECT
  public:
    explicit Alert(QWidget* parent = nullptr);

    // Message and informative texts as they stand (plain text).
    void setTexts(const QString& message, const QString& informative);
    // Message from a GUIMsgs key; the key is kept.
    void setMessageKey(const char* key, std::initializer_list<FormatArg> args = {});
    void setInformativeKey(const char* key);
    // Buttons from GUIMsgs keys, the first the default; each answers its index to `done`.
    void setButtonKeys(const QStringList& keys);

    // Runs as a sheet of `window` (or a free window-less dialog when null) and calls `done` with
    // the index of the button chosen; a closed window gives -1.
    void beginSheet(QWidget* window, std::function<void(int)> done = {});

    // The system beep; counted so tests can see it sounded.
    static void beep();
    static int beepCount();

  private:
    QList<QAbstractButton*> buttons_;
};

}  // namespace tvx::appkit
