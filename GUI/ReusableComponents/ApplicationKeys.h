// The application's own keys wherever the focus is, and the keys given back to a window when one
// of its sheets or panels goes.
//
// A window's menu bar answers its shortcuts only while that window is active; a sheet, an alert, a
// file panel or a tool panel has no menu bar, so Ctrl+Q typed there would do nothing. The keys
// added here (quit, new, open, the panels) are answered in every window of the program: a key that
// no shortcut took on its way reaches the handler, with the window it concerns (a sheet's window).
// Without a window manager nobody hands the keyboard back to a window when its sheet or panel
// closes; this does, to the sheet still up on it or else to the window itself.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>

class QWidget;

namespace tvx::gui {

class ApplicationKeys : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<void(QWidget* window)>;
    // Watches every window of the application while it lives.
    explicit ApplicationKeys(QObject* parent = nullptr);
    ~ApplicationKeys() override;

    void add(const QKeySequence& keys, Handler handler);
    void clear() { keys_.clear(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void giveKeysBack(QWidget* gone);
    struct Key {
        QKeySequence keys;
        Handler handler;
    };
    QList<Key> keys_;
};

}  // namespace tvx::gui
