// A part of a layout window built alone, as the window's tests build the window: the host it asks
// stands in for the window (a bare main window for its sheets and alerts, a busy count, the content
// lock), follows a burn flow's signals as the window does, and keeps what the part told it.
#pragma once

#include <QMainWindow>
#include <QStringList>
#include <QVBoxLayout>
#include <memory>

#include "GUI/BurnFlow/BurnFlow.h"
#include "GUI/Destination/DestinationBar.h"
#include "engine/content/ContentLock.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Worker.h"

namespace tvx::test {

class PartHost : public gui::LayoutHost {
  public:
    explicit PartHost(const gui::LayoutTraits& traits)
        : traits_(traits), window_(std::make_unique<QMainWindow>()) {
        window_->setCentralWidget(new QWidget);
        new QVBoxLayout(window_->centralWidget());
        window_->resize(720, 520);
    }

    // Where a part's area goes.
    QWidget* area() const { return window_->centralWidget(); }
    void addToArea(QWidget* w) { area()->layout()->addWidget(w); }

    // LayoutHost.
    const gui::LayoutTraits& traits() const override { return traits_; }
    QMainWindow* hostWindow() override { return window_.get(); }
    appkit::Document* hostDocument() const override { return nullptr; }
    bool layoutInUse() const override { return flow ? flow->inUse() : false; }
    DC_DeviceRef destinationRef() const override { return bar ? bar->ref() : 0; }
    FS_ContentLock& contentLock() override { return lock_; }
    void refuseBurn(const char* titleKey, const char* messageKey) override {
        refusals << QString::fromUtf8(titleKey);
        auto* alert = new appkit::Alert(window_.get());
        alert->setMessageKey(titleKey);
        alert->setInformativeKey(messageKey);
        alert->setButtonKeys({QStringLiteral("OK")});
        alert->beginSheet(window_.get());
    }
    void contentChanged() override { ++contentChanges; }

    // The window's busy count, for a flow's workers.
    appkit::BusyCounter& busyCounter() { return busy_; }
    // As the window: Burn follows the attempt, and the drive area shows what the flow gave back.
    void updateControlStates() {
        if (bar) bar->showControls(!layoutInUse(), true);
    }
    void follow(gui::BurnFlow& f) {
        flow = &f;
        QObject::connect(&f, &gui::BurnFlow::inUseChanged, &f, [this](bool inUse) {
            inUseCalls << inUse;
            updateControlStates();
        });
        QObject::connect(&f, &gui::BurnFlow::pressHandled, &f, [this] { updateControlStates(); });
        QObject::connect(&f, &gui::BurnFlow::drivesChanged, &f, [this] {
            if (bar) bar->showStatus();
        });
    }

    // What the part is given and said.
    gui::DestinationBar* bar = nullptr;
    gui::BurnFlow* flow = nullptr;
    QStringList refusals;
    QList<bool> inUseCalls;
    int contentChanges = 0;

  private:
    const gui::LayoutTraits& traits_;
    std::unique_ptr<QMainWindow> window_;
    appkit::BusyCounter busy_;
    FS_ContentLock lock_;
};

}  // namespace tvx::test
