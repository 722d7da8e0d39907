/*
 * Joins the panel's window, its DiscInfoArea, the CD-Text sheet and the extraction, and decides
 * which buttons can be pressed. News about drives enters a chain of three steps at the point it
 * calls for: deviceListDidChange rebuilds the chooser and goes on to setupDiscInfoFields, which
 * reads the disc and goes on to deviceStatusDidChange, which sets the status text and the buttons.
 * makeWindow creates the widgets these steps use, so each step returns early until the window is
 * loaded. windowDidLoad then subscribes to the notifications and starts the first fill.
 */
#include "GUI/Panels/DiscInfoController.h"

#include <QDir>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QVBoxLayout>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/Panels/DiscCDTextSheet.h"
#include "GUI/Panels/DiscInfoArea.h"
#include "GUI/Panels/PanelKeys.h"
#include "GUI/Panels/TrackExtraction.h"
#include "engine/burn/queries/DriveActions.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

namespace {

// One opener for the whole program, created on first use so that it can be set at any point of the
// start-up. It is empty until set, and the erase code tests it as a bool for that reason.
DiscInfoController::ErasePanelOpener& erasePanelOpener() {
    static DiscInfoController::ErasePanelOpener opener;
    return opener;
}

}  // namespace

// Only stores the opener. A window that is already open enables its erase button at its next
// status or disc update.
void DiscInfoController::setErasePanelOpener(ErasePanelOpener opener) {
    erasePanelOpener() = std::move(opener);
}

void DiscInfoController::setTrackSource(TrackSource source) {
    TrackExtraction::setTrackSource(std::move(source));
}

DiscInfoController::DiscInfoController() = default;

DiscInfoController::~DiscInfoController() {
    destroyWindow();  // its tables ask their models, which ask the area
    auto& center = NotificationCenter::defaultCenter();
    // A token is 0 when the window was never loaded, since only windowDidLoad registers. The
    // observers capture a bare this, so they must be gone before the object is.
    for (auto token : {listToken_, statusToken_, discToken_})
        if (token) center.removeObserver(token);
}

// Fills the member pointers that the rest of the class relies on; before this runs they are null,
// which is why the public getters test them.
QMainWindow* DiscInfoController::makeWindow() {
    auto* w = appkit::newPanelWindow();
    w->setObjectName(QStringLiteral("DiscInfo"));
    w->setWindowTitle(appkit::guiMsg("Disc Info Title"));
    auto* body = new QWidget(w);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(18, 14, 18, 14);
    area_ = new DiscInfoArea(body);
    column->addWidget(area_, 1);

    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* key, const char* outlet) {
        auto* b = new QPushButton(appkit::guiMsg(key), body);
        b->setObjectName(QString::fromUtf8(outlet));
        return b;
    };
    cdTextButton_ = button("CD-Text Button", "cdTextButton");
    extractButton_ = button("Extract Button", "extractButton");
    eraseButton_ = button("Erase Button", "eraseButton");
    ejectButton_ = button("Eject Button", "ejectButton");
    closeButton_ = button("Close Button", "closeButton");
    for (QPushButton* b : {cdTextButton_, extractButton_, eraseButton_, ejectButton_}) buttons->addWidget(b);
    buttons->addStretch(1);
    buttons->addWidget(closeButton_);
    column->addLayout(buttons);
    w->setCentralWidget(body);
    w->resize(620, 460);
    extractButton_->setEnabled(false);

    cdTextSheet_ = new DiscCDTextSheet(w);
    // The extraction shares this controller's busy counter, so its work is counted with the
    // window's own.
    extraction_ = new TrackExtraction(w, busyCounter());

    connect(area_, &DiscInfoArea::driveChosen, this, &DiscInfoController::setupDiscInfoFields);
    // Refresh takes the same way as a changed drive list: the chooser is rebuilt first, then the
    // disc is read.
    connect(area_, &DiscInfoArea::refreshAsked, this, &DiscInfoController::deviceListDidChange);
    connect(area_, &DiscInfoArea::selectionChanged, this, &DiscInfoController::updateExtractButton);
    connect(cdTextButton_, &QPushButton::clicked, this, &DiscInfoController::displayCDText);
    connect(extractButton_, &QPushButton::clicked, this, &DiscInfoController::extractTrack);
    connect(eraseButton_, &QPushButton::clicked, this, &DiscInfoController::eraseDisc);
    connect(ejectButton_, &QPushButton::clicked, this, &DiscInfoController::ejectDisc);
    connect(closeButton_, &QPushButton::clicked, w, &QWidget::close);
    // The disc is read again when an extraction ends, which also brings the extract button up to
    // date.
    connect(extraction_, &TrackExtraction::ended, this, &DiscInfoController::setupDiscInfoFields);
    addPanelCloseKeys(w);
    return w;
}

// The three notifications differ in cost: a status change only updates the text and buttons, new
// drive information reads the disc again, and a new list also rebuilds the chooser.
void DiscInfoController::windowDidLoad() {
    auto& center = NotificationCenter::defaultCenter();
    listToken_ = center.addObserver(kDeviceListUpdatedNotification, nullptr,
                                    [this](const Notification&) { deviceListDidChange(); });
    statusToken_ = center.addObserver(kDeviceStatusChangedNotification, nullptr,
                                      [this](const Notification&) { deviceStatusDidChange(); });
    discToken_ = center.addObserver(kDriveInfoUpdatedNotification, nullptr,
                                    [this](const Notification&) { setupDiscInfoFields(); });
    deviceListDidChange();
}

// This and the next two getters answer what a fresh DiscInfoArea would, 0, -1 and 2048, while
// there is no window.
DC_DeviceRef DiscInfoController::shownDrive() const {
    return area_ ? area_->drive() : 0;
}
int DiscInfoController::selectedTrackNumber() const {
    return area_ ? area_->selectedTrack() : -1;
}
std::uint32_t DiscInfoController::shownBlockSize() const {
    return area_ ? area_->blockSize() : 2048;
}
QDialog* DiscInfoController::cdTextSheet() const {
    return cdTextSheet_;
}
QDialog* DiscInfoController::extractionSheet() const {
    return extraction_ ? extraction_->sheet() : nullptr;
}
appkit::RepeatingTimer* DiscInfoController::extractionTimer() const {
    return extraction_ ? extraction_->timer() : nullptr;
}
bool DiscInfoController::extracting() const {
    return extraction_ && extraction_->running();
}

// An extraction counts as busy in addition to whatever the base class already reports.
bool DiscInfoController::busy() const {
    return extracting() || appkit::WindowController::busy();
}

void DiscInfoController::deviceListDidChange() {
    if (!isWindowLoaded()) return;
    // The chooser comes first because rebuilding it can change the area's drive, and the read that
    // follows must ask the new one.
    area_->rebuildDriveChooser();
    setupDiscInfoFields();
}

// The status of the shown drive and the buttons that follow it; the disc is not read again.
void DiscInfoController::deviceStatusDidChange() {
    if (!isWindowLoaded()) return;
    area_->showDriveStatus();
    const bool ready = area_->driveReady();
    eraseButton_->setEnabled(ready && erasePanelOpener());
    ejectButton_->setEnabled(ready);
    updateExtractButton();
}

// The full refresh: read the disc, then set the status and every button that depends on it.
void DiscInfoController::setupDiscInfoFields() {
    if (!isWindowLoaded()) return;
    area_->readDisc();
    deviceStatusDidChange();
    const GDT_DiscInfo* disc = area_->disc();
    cdTextButton_->setEnabled(disc && area_->discHasCDText());
    // Must stay after deviceStatusDidChange, which sets this button from the drive's readiness
    // alone; here the disc's erasable flag is added.
    eraseButton_->setEnabled(disc && disc->erasable && erasePanelOpener() && area_->driveReady());
}

// Runs after selection, status and disc changes alike, so the button's whole condition is worked
// out here and not pieced together by the callers.
void DiscInfoController::updateExtractButton() {
    extractButton_->setEnabled(area_->selectedTrack() != -1 && area_->driveReady() && !extracting() &&
                               TrackExtraction::available());
}

void DiscInfoController::displayCDText() {
    // presentTextsOf does the reading and the showing; true means the sheet is up and nothing is
    // left to do. Only false leads to the alert below.
    if (!isWindowLoaded() || cdTextSheet_->presentTextsOf(area_->drive())) return;
    auto* alert = new appkit::Alert(window());
    alert->setIcon(QMessageBox::Critical);
    alert->setMessageKey("No CD-Text");
    alert->setInformativeKey("No CD-Text Available!");
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(window());
}

void DiscInfoController::closeCDTextDisplay() {
    if (cdTextSheet_) cdTextSheet_->dismiss();
}

void DiscInfoController::extractTrack() {
    // Repeats the button's conditions because this method is public and can be called without a
    // click.
    if (!isWindowLoaded() || area_->selectedTrack() == -1 || !area_->disc() || extracting() ||
        !TrackExtraction::available())
        return;
    // Drive, track and kind are taken now and captured by value, so a change of disc or selection
    // while the save panel is open does not alter what was asked for.
    const bool audio = area_->selectedTrackIsAudio();
    // The cast relies on the -1 test above; -1 would turn into 65535.
    const auto track = std::uint16_t(area_->selectedTrack());
    const DC_DeviceRef drive = area_->drive();
    appkit::PanelRequest request;
    request.save = true;
    request.directory = QDir::homePath();
    request.proposedName = QString::fromStdString(proposedTrackFileName(track, audio));
    // The panel answers through a callback, and the controller may have been deleted by then; the
    // QPointer turns null in that case.
    QPointer<DiscInfoController> self(this);
    appkit::runPanel(window(), request, [self, drive, track, audio](const QString& path) {
        // extracting() is tested a second time, since another extraction may have started while
        // the panel was open. An empty path means there is no file to write.
        if (!self || path.isEmpty() || self->extracting()) return;
        self->extraction_->start(drive, track, audio, path);
        self->updateExtractButton();
    });
}

void DiscInfoController::extractCancel() {
    if (extraction_) extraction_->cancel();
}

void DiscInfoController::eraseDisc() {
    if (!erasePanelOpener()) return;
    // The opener may answer null, in which case nothing is placed or shown.
    if (QWidget* panel = erasePanelOpener()(area_->drive())) {
        // Centred on this panel, its top 30 points below this panel's top.
        const QRect here = window()->frameGeometry();
        const QRect there = panel->frameGeometry();
        // With this panel at left 100 and 620 wide, an erase panel 400 wide goes to 100 + 220 / 2
        // = 210.
        panel->move(here.left() + (here.width() - there.width()) / 2, here.top() + 30);
        panel->show();
        panel->raise();
        panel->activateWindow();
    }
    setupDiscInfoFields();
}

void DiscInfoController::ejectDisc() {
    const DC_DeviceRef drive = area_->drive();
    if (drive == 0) return;
    // One button serves both directions. A tray status of 0 or -1 ejects; anything else, such as
    // the 1 that DiscInfoArea shows as an open tray, loads.
    const int tray = GDT_TrayStatus(drive);
    if (tray == 0 || tray == -1)
        GDT_Eject(drive, nullptr);
    else
        GDT_Load(drive, nullptr);
    // Read again in either case, so the fields and buttons follow the tray.
    setupDiscInfoFields();
}

}  // namespace tvx::gui
