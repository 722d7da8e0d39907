// The Force Quit window: the desktop's running applications (their windows' processes, this one
// left out), and Force Quit for the one selected. It asks first when the application is part of
// the desktop session; it asks the application to quit (SIGTERM) and, when it has not ended after
// the grace period, asks whether to force it (SIGKILL).
#pragma once

#include <QDialog>
#include <memory>

#include "platform/desktop/Processes.h"

class QListWidget;
class QPushButton;
class QSocketNotifier;
class QTimer;

namespace forcequit {

class ForceQuitWindow : public QDialog {
    Q_OBJECT
  public:
    explicit ForceQuitWindow(int graceMilliseconds, QWidget* parent = nullptr);
    ~ForceQuitWindow() override;

    void refresh();

  private:
    void forceQuitSelected();
    void waitForEnd(const QString& name, bool killed);
    bool ask(const QString& title, const QString& message, bool forceIsDefault);

    QListWidget* list_;
    QPushButton* forceQuit_;
    std::unique_ptr<tvx::desktop::EndingProcess> ending_;
    std::unique_ptr<QSocketNotifier> endWatch_;
    QTimer* grace_;
    int graceMs_;
};

// The window's texts (resources/ForceQuit.strings).
QString Text(const char* key);

}  // namespace forcequit
