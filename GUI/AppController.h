// The application delegate: launch, the process-wide globals, the menu commands and quit.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "GUI/DataModels/DeviceListManager.h"
#include "engine/device/DeviceConnection.h"
#include "platform/appkit/Application.h"

namespace tvx {
class RunLoop;
namespace device {
class DriveBackend;
}
namespace appkit {
class RunLoopBridge;
}
}  // namespace tvx

namespace tvx::gui {

// Registers the six layout document types (and the disc image, the source of a copy) with the
// document controller, each by its traits' name and extension.
void registerLayoutDocumentTypes();

class ApplicationKeys;
class DiscInfoController;
class ZXLayoutWinCtlr;

class AppController : public QObject, public appkit::ApplicationDelegate {
    Q_OBJECT
  public:
    struct Options {
        // The drive back-end; null: the platform's default (simulated drives when
        // TVX_SIMULATED_DRIVES names a machine).
        std::shared_ptr<device::DriveBackend> backend;
        // Gives up a drive's exclusive access at quit.
        std::function<void(DC_DeviceRef)> releaseDrive;
        // Where the drive list finds the supported-drive database; empty: the default places.
        std::optional<bdb::Locations> database;
    };

    AppController();
    explicit AppController(Options options);
    ~AppController() override;

    // Registers the user-preference defaults (before any window reads one).
    static void initialize();
    // Alerts name a drive's sense bytes with the application's texts for them.
    static void installSenseTexts();

    void applicationWillFinishLaunching() override;
    bool applicationOpenFile(const QString& path) override;
    void applicationDidFinishLaunching() override;
    void applicationWillTerminate() override;

    // Files a later launch handed over: queued until launching is over, then opened in order; an
    // empty list raises the windows.
    void handOff(const QStringList& paths);

    void startProgram();
    void newDocument();
    void openDocument(QWidget* window);
    void showAbout();
    void showDeviceInfoPanel();
    void showDBUpdaterPanel();
    void showDiscInfoPanel();
    void showPreferencePanel();
    void showErasePanel();
    bool refuseQuitForBusyPanel() override;
    void showHelpPage(const char* key);

    ZXLayoutWinCtlr* getLayoutCtlr() const { return layoutCtlr_.get(); }
    // The disc information panel, once it was shown.
    DiscInfoController* discInfoPanel() const { return discInfo_.get(); }
    QDialog* aboutPanel() const { return aboutPanel_; }
    bool launchFinished() const { return launched_; }
    bool openedByFileDClick() const { return m_bOpenedByFileDClick; }

  private:
    void continueLaunching();
    void tellOfUnreadablePreferences();
    void openNow(const QString& path);
    // The window the person is looking at: the active one, else the chooser when it shows, else
    // the last document window shown.
    QWidget* frontWindow() const;
    void installMenus();
    void makeAboutPanel();

    Options options_;
    std::unique_ptr<ZXLayoutWinCtlr> layoutCtlr_;
    std::unique_ptr<DiscInfoController> discInfo_;
    QPointer<QDialog> aboutPanel_;
    ApplicationKeys* keys_ = nullptr;
    QLabel* mainVersion_ = nullptr;
    QLabel* BDBVersion_ = nullptr;
    bool m_bOpenedByFileDClick = false;
    bool managersReady_ = false;
    bool launched_ = false;
    bool terminatedDevices_ = false;
    QStringList launchFiles_;
    QStringList handedOver_;
    // Launch files that could not be opened, with why: told once the chooser or a window shows.
    QList<std::pair<QString, QString>> unopened_;
    appkit::RunLoopBridge* bridge_ = nullptr;
};

}  // namespace tvx::gui
