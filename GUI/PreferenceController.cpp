#include "GUI/PreferenceController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include "GUI/Common/TVXDefaults.h"
#include "GUI/DataModels/LayoutNotifications.h"
#include "GUI/DataModels/LayoutTexts.h"
#include "GUI/DataModels/SizeTexts.h"
#include "GUI/Panels/PanelKeys.h"
#include "GUI/Panels/PanelTableModel.h"
#include "GUI/ReusableComponents/BurnCustomProgress.h"
#include "GUI/ReusableComponents/Outlets.h"
#include "platform/appkit/RepeatingTimer.h"
#include "platform/appkit/Strings.h"
#include "platform/appkit/UserDefaults.h"
#include "platform/notify/NotificationCenter.h"

PreferenceController* g_preferenceController = nullptr;

using tvx::appkit::guiMsg;

namespace {

constexpr const char* kProgressTab = "ProgressBar";
// The MP3 encoder's defaults, which the default switch shows and writes.
constexpr int kDefaultQuality = 0, kDefaultBitRate = 128, kDefaultChannels = 2;

QColor toQColor(const tvx::prefs::Rgba& c) {
    return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue), float(c.alpha));
}
tvx::prefs::Rgba toRgba(const QColor& c) {
    return {c.redF(), c.greenF(), c.blueF(), c.alphaF()};
}

QComboBox* popUp(QWidget* parent, const char* outlet, const std::vector<std::pair<QString, int>>& items) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromUtf8(outlet));
    for (const auto& [title, tag] : items) box->addItem(title, tag);
    return box;
}

// Selects the item carrying `tag`; nothing when no item does.
void selectItemWithTag(QComboBox* box, int tag) {
    box->setCurrentIndex(box->findData(tag));
}

int tagOf(const QComboBox* box) {
    return box->currentIndex() < 0 ? 0 : box->currentData().toInt();
}

QCheckBox* checkBox(QWidget* parent, const char* key, const char* outlet) {
    auto* b = new QCheckBox(guiMsg(key), parent);
    b->setObjectName(QString::fromUtf8(outlet));
    return b;
}

}  // namespace

// --- ColorWell

ColorWell::ColorWell(QWidget* parent) : QPushButton(parent) {
    setMinimumSize(56, 26);
    connect(this, &QPushButton::clicked, this, &ColorWell::activate);
}

void ColorWell::setColor(const QColor& color) {
    color_ = color;
    QPixmap swatch(36, 14);
    swatch.fill(color);
    QPainter(&swatch).drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
}

void ColorWell::activate() {
    auto* panel = new QColorDialog(color_, window());
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QColorDialog::colorSelected, this, [this](const QColor& c) {
        setColor(c);
        emit colorChosen();
    });
    panel->open();
}

// --- PreferenceController

PreferenceController::PreferenceController(TempVolumeSource* volumes) : volumes_(volumes) {
    if (volumes_) volumeArray = volumes_->availableVolumes();
}

PreferenceController::~PreferenceController() {
    destroyWindow();  // its volume table asks its model, which asks this controller
    stopAnimateTimer();
}

QMainWindow* PreferenceController::makeWindow() {
    auto* w = tvx::appkit::newPanelWindow();
    w->setObjectName(QStringLiteral("PreferenceDialog"));
    w->setWindowTitle(guiMsg("Preferences Title"));
    auto* body = new QWidget(w);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 14, 14, 14);
    preferenceTabView = new QTabWidget(body);
    preferenceTabView->setObjectName(QStringLiteral("preferenceTabView"));
    preferenceTabView->addTab(makeGeneralTab(), guiMsg("General Tab"));
    preferenceTabView->addTab(makeBurningTab(), guiMsg("Burning Tab"));
    preferenceTabView->addTab(makeProgressTab(), guiMsg("ProgressBar Tab"));
    preferenceTabView->addTab(makeMp3Tab(), guiMsg("MP3 Tab"));
    column->addWidget(preferenceTabView);
    // Every change is kept the moment it is made: Close only puts the panel away.
    closeButton = new QPushButton(guiMsg("Close Button"), body);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setDefault(true);
    column->addWidget(closeButton, 0, Qt::AlignRight);
    w->setCentralWidget(body);
    connect(preferenceTabView, &QTabWidget::currentChanged, this,
            [this](int index) { tabViewDidSelectTabViewItem(index); });
    connect(closeButton, &QPushButton::clicked, w, &QWidget::close);
    tvx::gui::addPanelCloseKeys(w);
    return w;
}

QWidget* PreferenceController::makeGeneralTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("General"));
    auto* column = new QVBoxLayout(tab);
    skipSplashSwitch = checkBox(tab, "Skip Splash Switch", "skipSplashSwitch");
    noPopupDrawerSwitch = checkBox(tab, "No PopUp Drawer Switch", "noPopupDrawerSwitch");
    testSrcDriveSwitch = checkBox(tab, "Test Source Drive Switch", "testSrcDriveSwitch");
    srcSpeedOptionBox_ = new QWidget(tab);
    srcSpeedOptionBox_->setObjectName(QStringLiteral("srcSpeedOptionMatrix"));
    auto* rows = new QVBoxLayout(srcSpeedOptionBox_);
    rows->setContentsMargins(24, 0, 0, 0);
    srcSpeedOptionMatrix = new QButtonGroup(this);
    for (int row = 0; row < 2; ++row) {
        auto* radio = new QRadioButton(
            guiMsg(row == 0 ? "Prompt For Speed Row" : "Use Recommended Speed Row"), srcSpeedOptionBox_);
        srcSpeedOptionMatrix->addButton(radio, row);
        rows->addWidget(radio);
    }
    for (QWidget* w : {static_cast<QWidget*>(skipSplashSwitch), static_cast<QWidget*>(noPopupDrawerSwitch),
                       static_cast<QWidget*>(testSrcDriveSwitch), srcSpeedOptionBox_})
        column->addWidget(w);
    column->addStretch(1);
    connect(skipSplashSwitch, &QCheckBox::clicked, this, [this] { setSkipSplash(); });
    connect(noPopupDrawerSwitch, &QCheckBox::clicked, this, [this] { setNoPopUpDrawerFromPanel(); });
    connect(testSrcDriveSwitch, &QCheckBox::clicked, this, [this] { setTestSrc(); });
    connect(srcSpeedOptionMatrix, &QButtonGroup::idClicked, this, [this](int) { setSrcOption(); });
    return tab;
}

QWidget* PreferenceController::makeBurningTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("Burning"));
    auto* column = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    std::vector<std::pair<QString, int>> sizes;
    for (int kb : {512, 1024, 2048, 4096, 8192}) sizes.emplace_back(QStringLiteral("%1 KB").arg(kb), kb);
    ramButton = popUp(tab, "ramButton", sizes);
    form->addRow(guiMsg("Cache Size Label"), ramButton);
    column->addLayout(form);
    useAllAvailableVolumesSwitch = checkBox(tab, "Use All Volumes Switch", "useAllAvailableVolumesSwitch");
    column->addWidget(useAllAvailableVolumesSwitch);
    volumeModel_ = new tvx::gui::PanelTableModel(
        {{QStringLiteral("UseVolume"), QString()}, {QStringLiteral("VolumeName"), guiMsg("Volume Column")}},
        [this] { return int(volumeArray.size()); },
        [this](int row, const QString& id) { return volumeCell(row, id); }, this);
    volumeModel_->setCheckColumn(
        QStringLiteral("UseVolume"),
        [this](int row, const QString&) {
            return volumes_ && volumes_->isVolumeSelected(volumeArray[std::size_t(row)]);
        },
        [this](int row, const QString&, bool on) { setVolumeUse(row, on); });
    tempFolderSelectView =
        tvx::gui::outlet(new QTableView(tab), "tempFolderSelectView", guiMsg("Temporary Volumes"));
    tempFolderSelectView->setModel(volumeModel_);
    tempFolderSelectView->verticalHeader()->hide();
    tempFolderSelectView->setTabKeyNavigation(false);  // Tab goes on to the panel's next control
    tempFolderSelectView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tempFolderSelectView->horizontalHeader()->setStretchLastSection(true);
    column->addWidget(tempFolderSelectView, 1);
    connect(ramButton, &QComboBox::activated, this, [this](int) { setCacheSize(); });
    connect(useAllAvailableVolumesSwitch, &QCheckBox::clicked, this, [this] { setUseAllAvailableVolumes(); });
    return tab;
}

QWidget* PreferenceController::makeProgressTab() {
    auto* tab = new QWidget;
    tab->setObjectName(QString::fromUtf8(kProgressTab));
    auto* row = new QHBoxLayout(tab);
    auto* wells = new QFormLayout;
    auto well = [&](const char* outlet) {
        auto* w = new ColorWell(tab);
        w->setObjectName(QString::fromUtf8(outlet));
        return w;
    };
    borderColorWell = well("borderColorWell");
    fillColorWell = well("fillColorWell");
    textColorWell = well("textColorWell");
    wells->addRow(guiMsg("Border Color Label"), borderColorWell);
    wells->addRow(guiMsg("Fill Color Label"), fillColorWell);
    wells->addRow(guiMsg("Text Color Label"), textColorWell);
    applyButton = new QPushButton(guiMsg("Apply Colors Button"), tab);
    applyButton->setObjectName(QStringLiteral("applyButton"));
    useDefaultButton = new QPushButton(guiMsg("Default Colors Button"), tab);
    useDefaultButton->setObjectName(QStringLiteral("useDefaultButton"));
    auto* left = new QVBoxLayout;
    left->addLayout(wells);
    left->addSpacing(12);
    left->addWidget(applyButton);
    left->addWidget(useDefaultButton);
    left->addStretch(1);
    sampleProgressBar = new tvx::gui::BurnCustomProgress(tab);
    sampleProgressBar->setObjectName(QStringLiteral("sampleProgressBar"));
    sampleProgressBar->setMinimumSize(150, 150);
    row->addLayout(left);
    row->addWidget(sampleProgressBar, 1);
    connect(borderColorWell, &ColorWell::colorChosen, this, [this] { setBorderColor(); });
    connect(fillColorWell, &ColorWell::colorChosen, this, [this] { setFillColor(); });
    connect(textColorWell, &ColorWell::colorChosen, this, [this] { setTextColor(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { applyColors(); });
    connect(useDefaultButton, &QPushButton::clicked, this, [this] { useDefaultColors(); });
    return tab;
}

QWidget* PreferenceController::makeMp3Tab() {
    auto* tab = new QWidget;
    tab->setObjectName(QStringLiteral("MP3"));
    auto* column = new QVBoxLayout(tab);
    auto* form = new QFormLayout;
    mp3EncQualityButton = popUp(tab, "mp3EncQualityButton",
                                {{guiMsg("MP3 Quality High"), 0},
                                 {guiMsg("MP3 Quality Medium"), 1},
                                 {guiMsg("MP3 Quality Fast"), 2}});
    std::vector<std::pair<QString, int>> rates;
    // The constant bit rates of MPEG-1 Layer III at 44.1 kHz, which the encoder takes.
    for (int r : {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320})
        rates.emplace_back(QStringLiteral("%1 kbit/s").arg(r), r);
    mp3EncBitrateButton = popUp(tab, "mp3EncBitrateButton", rates);
    mp3EncChannelButton =
        popUp(tab, "mp3EncChannelButton", {{guiMsg("MP3 Mono"), 1}, {guiMsg("MP3 Stereo"), 2}});
    form->addRow(guiMsg("MP3 Quality Label"), mp3EncQualityButton);
    form->addRow(guiMsg("MP3 Bitrate Label"), mp3EncBitrateButton);
    form->addRow(guiMsg("MP3 Channels Label"), mp3EncChannelButton);
    mp3EncDefaultSwitch = checkBox(tab, "MP3 Default Switch", "mp3EncDefaultSwitch");
    column->addWidget(mp3EncDefaultSwitch);
    column->addLayout(form);
    column->addStretch(1);
    connect(mp3EncQualityButton, &QComboBox::activated, this, [this](int) { setMp3EncQuality(); });
    connect(mp3EncBitrateButton, &QComboBox::activated, this, [this](int) { setMp3EncBitrate(); });
    connect(mp3EncChannelButton, &QComboBox::activated, this, [this](int) { setMp3EncChannel(); });
    connect(mp3EncDefaultSwitch, &QCheckBox::clicked, this, [this] { setMp3EncDefault(); });
    return tab;
}

void PreferenceController::windowDidLoad() {
    using namespace tvx::gui;
    borderColorWell->setColor(toQColor(colorDefault(TVXBorderColor)));
    fillColorWell->setColor(toQColor(colorDefault(TVXFillColor)));
    textColorWell->setColor(toQColor(colorDefault(TVXTextColor)));
    skipSplashSwitch->setChecked(boolDefault(TVXSkipSplashBoolKey));
    noPopupDrawerSwitch->setChecked(boolDefault(TVXNoPopUpDrawerKey));
    testSrcDriveSwitch->setChecked(boolDefault(TVXTestSrcSpeedKey));
    const bool mp3Defaults = boolDefault(TVXMP3DefaultKey);
    mp3EncDefaultSwitch->setChecked(mp3Defaults);
    if (mp3Defaults) {
        setMp3PopUps(true);
    } else {
        selectItemWithTag(mp3EncQualityButton, intDefault(TVXMP3QualityKey));
        selectItemWithTag(mp3EncBitrateButton, intDefault(TVXMP3BitRateKey));
        selectItemWithTag(mp3EncChannelButton, intDefault(TVXMP3ChannelKey));
        for (QComboBox* b : {mp3EncQualityButton, mp3EncBitrateButton, mp3EncChannelButton})
            b->setEnabled(true);
    }
    const int row = intDefault(TVXTestSrcPromptKey);
    if (QAbstractButton* b = srcSpeedOptionMatrix->button(row)) b->setChecked(true);
    srcSpeedOptionBox_->setEnabled(testSrcDriveSwitch->isChecked());
    const bool all = boolDefault(TVXUseAllAvailableVolumesKey);
    useAllAvailableVolumesSwitch->setChecked(all);
    tempFolderSelectView->setSelectionMode(all ? QAbstractItemView::NoSelection
                                               : QAbstractItemView::SingleSelection);
    selectItemWithTag(ramButton, intDefault(TVXCacheSizeKey));
    const std::vector<std::string> unselected = stringArrayDefault(TVXArrayOfUnselectedDrivesKey);
    if (!unselected.empty() && volumes_) volumes_->updateVolumesWithUnselectedArray(unselected);
    volumeModel_->reload();
    tempFolderSelectView->resizeColumnsToContents();
    tempFolderSelectView->horizontalHeader()->setStretchLastSection(true);
}

bool PreferenceController::eventFilter(QObject* watched, QEvent* event) {
    // Closing the window stops the sample; the window then closes.
    if (isWindowLoaded() && watched == window() && event->type() == QEvent::Close) stopAnimateTimer();
    return QObject::eventFilter(watched, event);
}

void PreferenceController::setNoPopUpDrawer(bool on) {
    tvx::gui::setBoolDefault(TVXNoPopUpDrawerKey, on);
    if (noPopupDrawerSwitch) noPopupDrawerSwitch->setChecked(on);
}

void PreferenceController::setNoPopUpDrawerFromPanel() {
    tvx::gui::setBoolDefault(TVXNoPopUpDrawerKey, noPopupDrawerSwitch->isChecked());
}

void PreferenceController::setSkipSplash() {
    tvx::gui::setBoolDefault(TVXSkipSplashBoolKey, skipSplashSwitch->isChecked());
}

void PreferenceController::setTestSrc() {
    const bool on = testSrcDriveSwitch->isChecked();
    tvx::gui::setBoolDefault(TVXTestSrcSpeedKey, on);
    srcSpeedOptionBox_->setEnabled(on);
}

void PreferenceController::setSrcOption() {
    tvx::gui::setIntDefault(TVXTestSrcPromptKey, srcSpeedOptionMatrix->checkedId() == 0 ? 0 : 1);
}

void PreferenceController::setCacheSize() {
    tvx::gui::setIntDefault(TVXCacheSizeKey, tagOf(ramButton));
}

void PreferenceController::setBorderColor() {
    tvx::gui::setColorDefault(TVXBorderColor, toRgba(borderColorWell->color()));
    sampleProgressBar->colorDidChange();
}

void PreferenceController::setFillColor() {
    tvx::gui::setColorDefault(TVXFillColor, toRgba(fillColorWell->color()));
    sampleProgressBar->colorDidChange();
}

void PreferenceController::setTextColor() {
    tvx::gui::setColorDefault(TVXTextColor, toRgba(textColorWell->color()));
    sampleProgressBar->colorDidChange();
}

void PreferenceController::applyColors() {
    tvx::NotificationCenter::defaultCenter().post(tvx::gui::kColorDidChangeNotification);
}

void PreferenceController::useDefaultColors() {
    borderColorWell->setColor(Qt::red);
    fillColorWell->setColor(Qt::blue);
    textColorWell->setColor(Qt::black);
    auto& store = tvx::appkit::UserDefaults::standard();
    store.setRgba(TVXFillColor, toRgba(Qt::blue));
    store.setRgba(TVXBorderColor, toRgba(Qt::red));
    store.setRgba(TVXTextColor, toRgba(Qt::black));
    store.synchronize();
    tvx::NotificationCenter::defaultCenter().post(tvx::gui::kColorDidChangeNotification);
}

void PreferenceController::setMp3PopUps(bool defaults) {
    for (QComboBox* b : {mp3EncQualityButton, mp3EncBitrateButton, mp3EncChannelButton})
        b->setEnabled(!defaults);
    if (!defaults) return;
    selectItemWithTag(mp3EncQualityButton, kDefaultQuality);
    selectItemWithTag(mp3EncBitrateButton, kDefaultBitRate);
    selectItemWithTag(mp3EncChannelButton, kDefaultChannels);
}

void PreferenceController::setMp3EncQuality() {
    tvx::gui::setIntDefault(TVXMP3QualityKey, tagOf(mp3EncQualityButton));
}

void PreferenceController::setMp3EncBitrate() {
    tvx::gui::setIntDefault(TVXMP3BitRateKey, tagOf(mp3EncBitrateButton));
}

void PreferenceController::setMp3EncChannel() {
    tvx::gui::setIntDefault(TVXMP3ChannelKey, tagOf(mp3EncChannelButton));
}

void PreferenceController::setMp3EncDefault() {
    auto& store = tvx::appkit::UserDefaults::standard();
    const bool on = mp3EncDefaultSwitch->isChecked();
    setMp3PopUps(on);
    if (on) {
        store.setInt(TVXMP3QualityKey, tagOf(mp3EncQualityButton));
        store.setInt(TVXMP3BitRateKey, tagOf(mp3EncBitrateButton));
        store.setInt(TVXMP3ChannelKey, tagOf(mp3EncChannelButton));
    }
    store.setBool(TVXMP3DefaultKey, on);
    store.synchronize();
}

void PreferenceController::setUseAllAvailableVolumes() {
    const bool on = useAllAvailableVolumesSwitch->isChecked();
    tvx::gui::setBoolDefault(TVXUseAllAvailableVolumesKey, on);
    tempFolderSelectView->setSelectionMode(on ? QAbstractItemView::NoSelection
                                              : QAbstractItemView::SingleSelection);
    if (!on) return;
    tempFolderSelectView->clearSelection();
    if (volumes_) volumes_->markAllVolumes(true);
    volumeModel_->reload();
    tvx::gui::removeDefault(TVXArrayOfUnselectedDrivesKey);
}

void PreferenceController::setVolumeUse(int row, bool on) {
    if (!volumes_ || row < 0 || row >= int(volumeArray.size())) return;
    const std::int32_t vid = volumeArray[std::size_t(row)];
    if (on != volumes_->isVolumeSelected(vid)) volumes_->markVolumeWithVID(vid, on);
    const std::vector<std::string> unselected = volumes_->unselectedVolumesByName();
    if (unselected.empty())
        tvx::gui::removeDefault(TVXArrayOfUnselectedDrivesKey);
    else
        tvx::gui::setStringArrayDefault(TVXArrayOfUnselectedDrivesKey, unselected);
}

QString PreferenceController::volumeCell(int row, const QString& column) const {
    if (column != QLatin1String("VolumeName") || !volumes_ || row < 0 || row >= int(volumeArray.size()))
        return {};
    const std::int32_t vid = volumeArray[std::size_t(row)];
    const std::string name = volumes_->volumeName(vid);
    if (name.empty()) return {};
    return QString::fromStdString(name) +
           tvx::appkit::formatString(
               QStringLiteral(" (%@ %@)"),
               {QString::fromStdString(::bytesToString(volumes_->freeSpaceInBytes(vid), " ")),
                guiMsg("Free")});
}

void PreferenceController::showAnimationIfNeeded() {
    if (!isWindowLoaded() || animateProgTimer) return;
    if (preferenceTabView->currentWidget() &&
        preferenceTabView->currentWidget()->objectName() == kProgressTab)
        startAnimateTimer();
}

void PreferenceController::startAnimateTimer() {
    if (animateProgTimer) return;
    animateProgTimer = new tvx::appkit::RepeatingTimer(
        100, [this] { animateFunction(); }, this);
}

void PreferenceController::stopAnimateTimer() {
    if (!animateProgTimer) return;
    animateProgTimer->invalidate();
    delete animateProgTimer;
    animateProgTimer = nullptr;
}

void PreferenceController::animateFunction() {
    percent_ = percent_ == 100 ? 0 : percent_ + 1;
    sampleProgressBar->setPercentage(percent_);
    sampleProgressBar->setCirclePath(tvx::gui::BurnCustomProgress::createCirclePath());
    sampleProgressBar->update();
}

void PreferenceController::tabViewDidSelectTabViewItem(int index) {
    QWidget* page = preferenceTabView->widget(index);
    if (page && page->objectName() == kProgressTab)
        startAnimateTimer();
    else
        stopAnimateTimer();
}
