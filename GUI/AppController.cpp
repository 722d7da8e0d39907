#include "GUI/AppController.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPushButton>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdio>
#include <utility>

#include "GUI/CDCopyLayout/CDCopyDoc.h"
#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/TempFolderMgr.h"
#include "GUI/Erase/EraseController.h"
#include "GUI/Erase/EraseMainController.h"
#include "GUI/LayoutKinds.h"
#include "GUI/Panels/DBUpdaterWindowController.h"
#include "GUI/Panels/DeviceInfoController.h"
#include "GUI/Panels/DiscInfoController.h"
#include "GUI/PreferenceController.h"
#include "GUI/ReusableComponents/ApplicationKeys.h"
#include "GUI/ZXLayoutWinCtlr.h"
#include "engine/burn/queries/DriveActions.h"
#include "engine/device/SenseTexts.h"
#include "platform/appkit/Alert.h"
#include "platform/appkit/Document.h"
#include "platform/appkit/DocumentController.h"
#include "platform/appkit/ErrorManager.h"
#include "platform/appkit/MainMenu.h"
#include "platform/appkit/Panels.h"
#include "platform/appkit/RunLoopBridge.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/appkit/Workspace.h"
#include "platform/device/DriveBackend.h"
#include "platform/net/Fetch.h"
#include "platform/runloop/RunLoop.h"

TempFolderMgr* tmpFolderMgr = nullptr;

namespace tvx::gui {

namespace {

// The preferences' volume table, read from and marked on the temporary-folder manager.
class TempFolderVolumes final : public TempVolumeSource {
  public:
    std::vector<std::int32_t> availableVolumes() override {
        std::vector<std::int32_t> out;
        if (tmpFolderMgr)
            for (std::uint32_t vid : tmpFolderMgr->availableVolumes())
                out.push_back(static_cast<std::int32_t>(vid));
        return out;
    }
    std::string volumeName(std::int32_t vid) override {
        return tmpFolderMgr ? tmpFolderMgr->volumeName(static_cast<std::uint32_t>(vid)).value_or("") : "";
    }
    std::uint64_t freeSpaceInBytes(std::int32_t vid) override {
        return tmpFolderMgr ? tmpFolderMgr->freeSpaceInBytes(static_cast<std::uint32_t>(vid)) : 0;
    }
    bool isVolumeSelected(std::int32_t vid) override {
        return tmpFolderMgr && tmpFolderMgr->isVolumeSelected(static_cast<std::uint32_t>(vid));
    }
    void markVolumeWithVID(std::int32_t vid, bool select) override {
        if (tmpFolderMgr) tmpFolderMgr->markVolumeWithVID(static_cast<std::uint32_t>(vid), select);
    }
    void markAllVolumes(bool select) override {
        if (tmpFolderMgr) tmpFolderMgr->markAllVolumes(select);
    }
    std::vector<std::string> unselectedVolumesByName() override {
        return tmpFolderMgr ? tmpFolderMgr->unselectedVolumesByName() : std::vector<std::string>{};
    }
    void updateVolumesWithUnselectedArray(const std::vector<std::string>& names) override {
        if (tmpFolderMgr) tmpFolderMgr->updateVolumesWithUnselectedArray(names);
    }
};

PreferenceController* makePreferenceController() {
    static TempFolderVolumes volumes;
    return new PreferenceController(&volumes);
}

constexpr const char* kTempFolderName = "QORTVX_TEMPDIR_1456AHG";

std::optional<bdb::Locations> g_database;

bdb::Locations databaseLocations() {
    return g_database ? *g_database : bdb::defaultLocations();
}

DeviceListManager* makeDriveList() {
    DeviceListManager::Options o;
    o.text = [](const std::string& key) { return appkit::guiMsg(key.c_str()).toStdString(); };
    o.database = g_database;
    return new DeviceListManager(std::move(o));
}

void DC_ListUpdateCBProc(void*) {
    if (!g_updatedDeviceList)
        g_updatedDeviceList = makeDriveList();
    else
        g_updatedDeviceList->updateDeviceList();
}

void DC_DiscChangedCBProc(void*, DC_DeviceRef device) {
    if (!g_updatedDeviceList)
        g_updatedDeviceList = makeDriveList();
    else
        g_updatedDeviceList->checkDiskStatusProgress(device);
}

// A kind's document type: its documents' windows are made by `make`.
appkit::DocumentType layoutType(LayoutKind kind, std::function<appkit::Document*()> make) {
    const LayoutTraits& t = layoutTraits(kind);
    return {QString::fromUtf8(t.documentType), QString::fromUtf8(t.extension), std::move(make), QString()};
}

appkit::DocumentType layoutType(LayoutKind kind) {
    return layoutType(kind, [kind] { return new LayoutDocument([kind] { return makeLayoutWindow(kind); }); });
}

QWidget* frontWindowOf(QWidget* window) {
    return window ? window->window() : QApplication::activeWindow();
}

}  // namespace

void registerLayoutDocumentTypes() {
    auto& docs = appkit::DocumentController::shared();
    for (LayoutKind kind :
         {LayoutKind::Data, LayoutKind::Audio, LayoutKind::MixedMode, LayoutKind::CDExtra, LayoutKind::MP3})
        docs.registerType(layoutType(kind));
    docs.registerType(layoutType(LayoutKind::CDCopy, [] { return new CDCopyDoc; }));
    // A disc image (our own, .iso or .cue) opens as the source of a copy; its Save is a Save As of a
    // copy layout.
    const LayoutTraits& copy = layoutTraits(LayoutKind::CDCopy);
    for (const char* extension : copy.sourceImageExtensions)
        docs.registerType({QString::fromUtf8(kCDImageType), QString::fromUtf8(extension),
                           [] { return new CDCopyDoc; }, QString::fromUtf8(copy.documentType)});
}

AppController::AppController() : AppController(Options{}) {}

AppController::AppController(Options options) : options_(std::move(options)) {
    if (!options_.releaseDrive) options_.releaseDrive = [](DC_DeviceRef ref) { GDT_ReserveDrive(ref, 0); };
    g_database = options_.database;
    registerLayoutDocumentTypes();
    installSenseTexts();
    installMenus();
    appkit::DocumentController::shared().setFrontWindow([this] { return frontWindow(); });
    DiscInfoController::setErasePanelOpener([](DC_DeviceRef ref) -> QWidget* {
        EraseController* panel = EraseController::shared();
        panel->setDeviceRef(ref);
        return panel->window();
    });
}

AppController::~AppController() {
    if (!terminatedDevices_ && bridge_) DC_Term();
    layoutCtlr_.reset();
    // The panels go before the drive list they read.
    discInfo_.reset();
    DiscInfoController::setErasePanelOpener({});
    delete g_eraseController;
    g_eraseController = nullptr;
    delete g_updatedDeviceList;
    g_updatedDeviceList = nullptr;
    delete g_preferenceController;
    g_preferenceController = nullptr;
    delete tmpFolderMgr;
    tmpFolderMgr = nullptr;
    // The drive-information panel and the updater live as long as the application.
    delete g_deviceInfoController;
    g_deviceInfoController = nullptr;
    delete g_dbUpdaterController;
    g_dbUpdaterController = nullptr;
    delete aboutPanel_.data();
    appkit::MainMenu::shared().clear();
    appkit::DocumentController::shared().reset();
}

void AppController::initialize() {
    registerDefaults();
    net::globalInit();
}

void AppController::installSenseTexts() {
    appkit::ErrorManager::setSenseTextFunction([](const appkit::SenseBytes& s) {
        const MMC_SenseData sense{s.key, s.code, s.qualifier};
        char text[kSCS_MinTextBuffer] = {};
        SCS_GetStringFromSense(&sense, text);
        return QString::fromUtf8(text);
    });
}

void AppController::installMenus() {
    auto& m = appkit::MainMenu::shared();
    m.clear();
    if (!keys_) keys_ = new ApplicationKeys(this);
    keys_->clear();
    // The application's own items: their keys work from every window, sheet and panel.
    const auto appItem = [&m, this](const char* menu, const char* item, const QKeySequence& keys,
                                    const appkit::MainMenu::Handler& handler) {
        m.addItem(menu, item, keys, handler);
        keys_->add(keys, handler);
    };
    appItem("File Menu", "New Menu Item", QKeySequence::New, [this](QWidget*) { newDocument(); });
    appItem("File Menu", "Open Menu Item", QKeySequence::Open, [this](QWidget* w) { openDocument(w); });
    m.addSeparator("File Menu");
    m.addItem("File Menu", "Close Menu Item", QKeySequence::Close, [](QWidget* w) {
        if (w) w->window()->close();
    });
    auto documentOf = [](QWidget* w) -> appkit::Document* {
        for (appkit::Document* d : appkit::DocumentController::shared().documents())
            for (auto* c : d->windowControllers())
                if (c->isWindowLoaded() && c->window() == frontWindowOf(w)) return d;
        return nullptr;
    };
    m.addItem("File Menu", "Save Menu Item", QKeySequence::Save, [documentOf](QWidget* w) {
        if (auto* d = documentOf(w)) d->save();
    });
    // Save As has a key on every desktop: the platform's where it has one, else Ctrl+Shift+S.
    const QKeySequence saveAs = QKeySequence(QKeySequence::SaveAs).isEmpty()
                                    ? QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)
                                    : QKeySequence(QKeySequence::SaveAs);
    m.addItem("File Menu", "Save As Menu Item", saveAs, [documentOf](QWidget* w) {
        if (auto* d = documentOf(w)) d->saveAs();
    });
    m.addSeparator("File Menu");
    appItem("File Menu", "Quit Menu Item", QKeySequence(Qt::CTRL | Qt::Key_Q),
            [](QWidget*) { appkit::Application::shared().requestQuit(); });
    // The panels come with their own windows; until then their items stay disabled.
    appItem("Tools Menu", "Disc Info Menu Item", QKeySequence(Qt::CTRL | Qt::Key_I),
            [this](QWidget*) { showDiscInfoPanel(); });
    appItem("Tools Menu", "Erase Menu Item", QKeySequence(Qt::CTRL | Qt::Key_E),
            [this](QWidget*) { showErasePanel(); });
    m.addItem("Tools Menu", "Drive Info Menu Item", QKeySequence(),
              [this](QWidget*) { showDeviceInfoPanel(); });
    m.addItem("Tools Menu", "DB Updater Menu Item", QKeySequence(),
              [this](QWidget*) { showDBUpdaterPanel(); });
    m.addSeparator("Tools Menu");
    appItem("Tools Menu", "Preferences Menu Item", QKeySequence(Qt::CTRL | Qt::Key_Comma),
            [this](QWidget*) { showPreferencePanel(); });
    m.addItem("Help Menu", "About Menu Item", QKeySequence(), [this](QWidget*) { showAbout(); });
    const std::pair<const char*, const char*> pages[] = {
        {"TVX Home Page Menu Item", "TVX Home Page"},
        {"QOR Home Page Menu Item", "QOR Home Page"},
        {"QOR FAQ Menu Item", "QOR FAQ"},
        {"Software Update Menu Item", "Software Update"},
        {"Tech Support Menu Item", "Tech Support"},
    };
    // A page shows in the menu once it exists: an empty address, or one on a host that can never
    // resolve (.invalid, where the table points until the project has a site), leaves its item out.
    bool separated = false;
    for (const auto& [item, key] : pages) {
        const QString address = appkit::localizedString(QStringLiteral("HelpPages"), QString::fromUtf8(key));
        const QUrl url(address, QUrl::StrictMode);
        if (address == QLatin1String(key) || !url.isValid() || url.host().isEmpty() ||
            url.host().endsWith(QLatin1String(".invalid")))
            continue;
        if (!separated) m.addSeparator("Help Menu");
        separated = true;
        m.addItem("Help Menu", item, QKeySequence(), [this, key = key](QWidget*) { showHelpPage(key); });
    }
}

void AppController::applicationWillFinishLaunching() {
    m_bOpenedByFileDClick = false;
    // Device callbacks arrive on this thread's run loop, which the Qt event loop drives.
    bridge_ = new appkit::RunLoopBridge(RunLoop::current(), this);
    DC_SetBackend(options_.backend ? options_.backend : device::makeDefaultBackend());
    if (const Status s = DC_Init(nullptr); s != kNoErr)
        std::fprintf(stderr, "torvanex: %s (error %d)\n", statusText(s), int(s));
    DC_InstallListUpdateCallback(DC_ListUpdateCBProc, nullptr);
    DC_InstallDiscChangedCallback(DC_DiscChangedCBProc, nullptr);
    DC_ListUpdateCBProc(nullptr);
    DC_DiscChangedCBProc(nullptr, 0);
}

bool AppController::applicationOpenFile(const QString& path) {
    if (!launched_) {
        m_bOpenedByFileDClick = true;
        // The temporary-folder manager and preferences controller come first (their windows use
        // them); what arrives before then is opened once they exist.
        launchFiles_.append(path);
        if (managersReady_) openNow(path);
        return true;
    }
    openNow(path);
    return true;
}

void AppController::openNow(const QString& path) {
    launchFiles_.removeOne(path);
    QString why;
    auto& documents = appkit::DocumentController::shared();
    if (documents.openDocumentWithContentsOfFile(path, true, &why, false)) return;
    // At launch the alert waits for the window it belongs to (the chooser shows after the files).
    if (launched_)
        documents.tellOpenFailure(path, why, frontWindow());
    else
        unopened_.append({path, why});
}

QWidget* AppController::frontWindow() const {
    if (QWidget* active = appkit::DocumentController::activeMainWindow(); active && active->isVisible())
        return active;
    if (layoutCtlr_ && layoutCtlr_->window() && layoutCtlr_->window()->isVisible())
        return layoutCtlr_->window();
    const QList<appkit::Document*>& documents = appkit::DocumentController::shared().documents();
    for (auto d = documents.rbegin(); d != documents.rend(); ++d)
        for (auto* c : (*d)->windowControllers())
            if (c->isWindowLoaded() && c->window()->isVisible()) return c->window();
    return nullptr;
}

void AppController::applicationDidFinishLaunching() {
    layoutCtlr_ = std::make_unique<ZXLayoutWinCtlr>();
    if (!boolDefault(TVXSkipSplashBoolKey) && !m_bOpenedByFileDClick)
        layoutCtlr_->showSplashWindow([this] { continueLaunching(); });
    else
        continueLaunching();
}

void AppController::continueLaunching() {
    if (!tmpFolderMgr) {
        TempFolderMgr::Options o;
        o.unselectedNames = stringArrayDefault(TVXArrayOfUnselectedDrivesKey);
        tmpFolderMgr = new TempFolderMgr(kTempFolderName, std::move(o));
    }
    if (!g_preferenceController) g_preferenceController = makePreferenceController();
    managersReady_ = true;
    const QStringList files = launchFiles_;
    for (const QString& f : files) openNow(f);
    // A launch by a document that did not open shows the chooser instead of nothing.
    if (m_bOpenedByFileDClick && appkit::DocumentController::shared().documents().isEmpty())
        m_bOpenedByFileDClick = false;
    startProgram();
    for (const auto& [path, why] : std::exchange(unopened_, {}))
        appkit::DocumentController::shared().tellOpenFailure(path, why, frontWindow());
    tellOfUnreadablePreferences();
    launched_ = true;
    const QStringList later = handedOver_;
    handedOver_.clear();
    for (const QString& f : later) openNow(f);
    appkit::Application::shared().setWatchingLastWindow(true);
}

void AppController::tellOfUnreadablePreferences() {
    // The file was kept aside at the first read; a person must hear of it, not only the terminal.
    const std::string aside = appkit::UserDefaults::standard().setAsidePath();
    if (aside.empty()) return;
    auto* alert = new appkit::Alert;
    alert->setObjectName(QStringLiteral("preferencesUnreadableAlert"));
    alert->setMessageKey("Preferences Unreadable Message");
    alert->setTexts(alert->text(), appkit::formatString(appkit::guiMsg("Preferences Unreadable Info"),
                                                        {QString::fromStdString(aside)}));
    alert->setButtonKeys({QStringLiteral("OK")});
    alert->beginSheet(nullptr);
}

void AppController::startProgram() {
    if (!m_bOpenedByFileDClick) newDocument();
    m_bOpenedByFileDClick = false;
}

void AppController::handOff(const QStringList& paths) {
    if (!launched_) {
        handedOver_.append(paths);
        return;
    }
    if (paths.isEmpty()) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && w->isWindow() && !w->parentWidget()) {
                w->raise();
                w->activateWindow();
            }
        }
        return;
    }
    for (const QString& p : paths) applicationOpenFile(p);
}

void AppController::newDocument() {
    if (!layoutCtlr_) layoutCtlr_ = std::make_unique<ZXLayoutWinCtlr>();
    layoutCtlr_->stopTrackingTimer();
    layoutCtlr_->showWindow();
}

void AppController::openDocument(QWidget* window) {
    appkit::PanelRequest request;
    request.directory = QDir::homePath();
    for (LayoutKind kind : {LayoutKind::Data, LayoutKind::Audio, LayoutKind::MixedMode, LayoutKind::CDExtra,
                            LayoutKind::MP3, LayoutKind::CDCopy}) {
        request.extensions << QString::fromUtf8(layoutTraits(kind).extension);
        for (const char* image : layoutTraits(kind).sourceImageExtensions)
            request.extensions << QString::fromUtf8(image);
    }
    appkit::runPanel(window ? window->window() : nullptr, request, [this](const QString& path) {
        if (!path.isEmpty()) applicationOpenFile(path);
    });
}

void AppController::makeAboutPanel() {
    aboutPanel_ = new QDialog;
    aboutPanel_->setObjectName(QStringLiteral("aboutPanel"));
    aboutPanel_->setWindowTitle(appkit::guiMsg("About Title"));
    auto* layout = new QVBoxLayout(aboutPanel_);
    layout->setContentsMargins(40, 24, 40, 20);
    auto* name = new QLabel(appkit::Bundle::name(), aboutPanel_);
    QFont f = name->font();
    f.setPointSize(f.pointSize() + 8);
    f.setBold(true);
    name->setFont(f);
    mainVersion_ = new QLabel(aboutPanel_);
    mainVersion_->setObjectName(QStringLiteral("mainVersion"));
    BDBVersion_ = new QLabel(aboutPanel_);
    BDBVersion_->setObjectName(QStringLiteral("BDBVersion"));
    auto* line = new QLabel(appkit::guiMsg("About Copyright"), aboutPanel_);
    auto* ok = new QPushButton(appkit::guiMsg("OK"), aboutPanel_);
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, aboutPanel_, &QDialog::close);
    for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(mainVersion_),
                       static_cast<QWidget*>(BDBVersion_), static_cast<QWidget*>(line)}) {
        layout->addWidget(w, 0, Qt::AlignHCenter);
    }
    layout->addSpacing(8);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}

void AppController::showAbout() {
    if (!aboutPanel_) makeAboutPanel();
    mainVersion_->setText("v" + appkit::Bundle::version());
    if (!g_deviceInfoController) g_deviceInfoController = new DeviceInfoController(databaseLocations());
    const std::optional<std::int32_t> version = g_deviceInfoController->getCurrentBDBVersion();
    BDBVersion_->setText(
        version ? appkit::formatString(appkit::guiMsg("BDB Version Format"), {(long long)*version})
                : appkit::guiMsg("BDB Version Unknown"));
    BDBVersion_->setVisible(!BDBVersion_->text().isEmpty());
    aboutPanel_->adjustSize();
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = aboutPanel_->frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        aboutPanel_->move(r.topLeft());
    }
    aboutPanel_->show();
    aboutPanel_->raise();
    aboutPanel_->activateWindow();
}

void AppController::showDeviceInfoPanel() {
    if (!g_deviceInfoController)
        g_deviceInfoController = new DeviceInfoController(databaseLocations());
    else
        g_deviceInfoController->setupDeviceInfoFields();
    g_deviceInfoController->showWindow();
}

void AppController::showDiscInfoPanel() {
    if (!discInfo_)
        discInfo_ = std::make_unique<DiscInfoController>();
    else
        discInfo_->setupDiscInfoFields();
    discInfo_->showWindow();
}

void AppController::showErasePanel() {
    const bool made = g_eraseController != nullptr;
    EraseController* panel = EraseController::shared();
    QMainWindow* w = panel->window();
    if (made) panel->sourceDriveStatusChange();
    w->adjustSize();
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        QRect r = w->frameGeometry();
        r.moveCenter(s->availableGeometry().center());
        w->move(r.topLeft());
        w->setProperty("tvxPlaced", true);
    }
    panel->showWindow();
}

void AppController::showPreferencePanel() {
    if (!g_preferenceController) g_preferenceController = makePreferenceController();
    g_preferenceController->showWindow();
    g_preferenceController->showAnimationIfNeeded();
}

void AppController::showDBUpdaterPanel() {
    if (!g_dbUpdaterController) {
        DBUpdaterWindowController::Options o;
        o.database = databaseLocations();
        g_dbUpdaterController = new DBUpdaterWindowController(o);
    }
    g_dbUpdaterController->showWindow();
}

bool AppController::refuseQuitForBusyPanel() {
    // An erase run names its own progress window.
    if (EraseMainController* run = g_eraseController ? g_eraseController->busyRun() : nullptr) {
        run->showWindow();
        appkit::refuseBecauseBusy(run);
        return true;
    }
    if (discInfo_ && discInfo_->busy()) {
        discInfo_->showWindow();  // a closed panel may still work; its alert needs it in view
        appkit::refuseBecauseBusy(discInfo_.get());
        return true;
    }
    // A download holds nothing of the user's: it is given up, and no silent server holds the quit.
    if (g_dbUpdaterController) g_dbUpdaterController->cancelDownload();
    return false;
}

void AppController::showHelpPage(const char* key) {
    appkit::Workspace::openURL(
        QUrl(appkit::localizedString(QStringLiteral("HelpPages"), QString::fromUtf8(key)), QUrl::StrictMode));
}

void AppController::applicationWillTerminate() {
    if (g_updatedDeviceList) {
        for (int i = 0; i < g_updatedDeviceList->numberOfAllDrives(); ++i) {
            const DC_DeviceRef ref = g_updatedDeviceList->getDeviceRefByIndex(i);
            if (ref != kDC_ImageDeviceRef && ref != kDC_NoDevice) options_.releaseDrive(ref);
        }
    }
    DC_Term();
    terminatedDevices_ = true;
}

}  // namespace tvx::gui
