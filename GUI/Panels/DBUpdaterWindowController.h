// The drive-database updater: a small window whose Update button downloads the database from the
// configured HTTPS address on a worker, and at the first 0.8 s tick after the download ended shows
// the outcome and, for a valid newer database, installs it as the per-user copy the drive list
// reads. Closing the window mid-download keeps the download going; its result still applies. The
// application refuses to quit while a download runs.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "engine/burn/drivedb/SupportedDriveDB.h"
#include "platform/appkit/Document.h"
#include "platform/net/Fetch.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tvx::appkit {
class RepeatingTimer;
}

namespace tvx::gui {

class DBUpdaterWindowController : public appkit::WindowController {
    Q_OBJECT
  public:
    struct Options {
        bdb::Locations database = bdb::defaultLocations();
        long totalTimeoutMs = 60000;  // of each download
    };
    DBUpdaterWindowController();
    explicit DBUpdaterWindowController(Options options);
    ~DBUpdaterWindowController() override;

    void updateDatabaseFile();
    void okAction();
    void startProgressTimer();
    void stopProgressTimer();
    void progressTimerFunction();

    // Tests: the running timer (null when stopped), the sheet, whether a result waits for a tick.
    appkit::RepeatingTimer* progressTimer() const { return progressTimer_; }
    QDialog* connectPanel() const { return connectPanel_; }
    bool isDone() const { return done; }
    int downloadsRunning() const { return downloads_; }

  protected:
    QMainWindow* makeWindow() override;
    void windowDidLoad() override;

  private:
    void downloadEnded(std::shared_ptr<net::FetchResult> result);

    Options options_;
    QLabel* bdbTitleMsgField = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* okButton = nullptr;
    QPointer<QDialog> connectPanel_;
    QProgressBar* progressBar = nullptr;
    QLabel* textField = nullptr;
    appkit::RepeatingTimer* progressTimer_ = nullptr;
    std::shared_ptr<net::FetchResult> databaseData;
    bool done = false;
    int downloads_ = 0;
};

}  // namespace tvx::gui

extern tvx::gui::DBUpdaterWindowController* g_dbUpdaterController;
