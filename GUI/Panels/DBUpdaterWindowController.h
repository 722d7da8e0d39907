// The drive-database updater: a small window whose Update button downloads the database from the
// configured HTTPS address on a worker, and at the first 0.8 s tick after the download ended shows
// the outcome and, for a valid newer database, installs it as the per-user copy the drive list
// reads. Cancel during the download stops the transfer at once (nothing is installed) and puts the
// window away; quitting does the same to a download still running, so no server can hold it.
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
    // Stops the running download, if any; its end installs nothing and shows nothing.
    void cancelDownload();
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
    bool eventFilter(QObject* watched, QEvent* event) override;
    void downloadEnded(std::shared_ptr<net::FetchResult> result);
    void showStatus(const QString& text);

    Options options_;
    QLabel* bdbTitleMsgField = nullptr;
    QPushButton* updateButton = nullptr;
    QPushButton* okButton = nullptr;
    QPointer<QDialog> connectPanel_;
    QProgressBar* progressBar = nullptr;
    QLabel* textField = nullptr;
    appkit::RepeatingTimer* progressTimer_ = nullptr;
    std::shared_ptr<net::FetchResult> databaseData;
    std::shared_ptr<net::FetchCanceller> canceller_;  // of the running download
    bool done = false;
    int downloads_ = 0;
};

}  // namespace tvx::gui

extern tvx::gui::DBUpdaterWindowController* g_dbUpdaterController;
