// The layout chooser: ten buttons, one per layout type, each opening a new untitled document of
// its type and closing the chooser. Resting the pointer on a button opens a drawer along the
// window's bottom edge with the type's name and description, one tick of the hover timer later.
// The chooser also owns the launch splash.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "platform/appkit/HoverTracker.h"
#include "platform/appkit/RepeatingTimer.h"

namespace tvx::gui {

class ZXLayoutWinCtlr : public QObject {
    Q_OBJECT
  public:
    ZXLayoutWinCtlr();
    ~ZXLayoutWinCtlr() override;

    QMainWindow* window() const { return window_; }
    void showWindow();

    // Shows the splash for 3 s on a timer (the event loop runs meanwhile), then hides it and calls
    // `then`. finishSplash() ends it at once (tests).
    void showSplashWindow(std::function<void()> then);
    void finishSplash();
    QWidget* splashScreenPanel() const { return splashScreenPanel_; }

    void stopTrackingTimer();
    void startTrackingTimer();
    void trackingOnce();
    void mouseEntered(int userData);
    void mouseExited();
    void drawerDescCheckboxChanged();

    // Opens a new document of the row's type and closes the chooser.
    void newLayout(int userData);

    appkit::Drawer* drawer() const { return drawer_; }
    appkit::RepeatingTimer* trackingTimer() const { return trackingTimer_; }
    int counter() const { return counter_; }

  private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* makeSplash();
    void syncCheckbox();

    QPointer<QMainWindow> window_;
    QObject* windowObject_ = nullptr;
    QWidget* contentView_ = nullptr;
    QToolButton* buttons_[10] = {};
    appkit::Drawer* drawer_ = nullptr;
    QCheckBox* drawerCheckbox_ = nullptr;
    QLabel* drawerTitle_ = nullptr;
    QLabel* drawerDesc_ = nullptr;
    QPointer<QWidget> splashScreenPanel_;
    QTimer splashTimer_;
    std::function<void()> afterSplash_;
    appkit::HoverTracker tracker_;
    appkit::RepeatingTimer* trackingTimer_ = nullptr;
    QString layoutType_;
    QString layoutDesc_;
    int counter_ = 0;
};

}  // namespace tvx::gui
