#include "GUI/DataLayout/AudioDataWinCtlr.h"

#include <QCheckBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/AudioLayout/AudioWinCtlr.h"
#include "GUI/BaseLayout/AudioEditingArea.h"
#include "platform/appkit/HoverTracker.h"
#include "platform/appkit/Strings.h"

namespace tvx::gui {

AudioDataWinCtlr::AudioDataWinCtlr(const Traits& traits) : traits_(traits) {
    currentLayoutType = traits.layoutType;
    formatType = 0x200;
    useCDXAFormat = false;
    useSAO = false;  // until the smart switch or the user turns it on
}

AudioDataWinCtlr::~AudioDataWinCtlr() {
    ALStopAudioPlaying();
}

QWidget* AudioDataWinCtlr::makeLayoutArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("layoutContentArea"));
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(area);
    tabs_->setObjectName(QString::fromLatin1(traits_.tabViewName));
    // The audio area first: the data pane's combined total is then the window's outlet.
    QWidget* audio = audiolayout::makeAudioPane(*this, tabs_);
    audio->setObjectName(QStringLiteral("Audio"));
    auto* data = new QWidget(tabs_);
    data->setObjectName(QStringLiteral("Data"));
    auto* dv = new QVBoxLayout(data);
    dv->setContentsMargins(0, 0, 0, 0);
    dv->addWidget(makeDataPane(data), 1);
    if (traits_.audioTabFirst) {
        tabs_->addTab(audio, appkit::guiMsg("Track Mode CDDA"));
        tabs_->addTab(data, appkit::guiMsg("Track Data"));
    } else {
        tabs_->addTab(data, appkit::guiMsg("Track Data"));
        tabs_->addTab(audio, appkit::guiMsg("Track Mode CDDA"));
    }
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { tabSelected(index); });
    v->addWidget(tabs_, 1);
    return area;
}

QWidget* AudioDataWinCtlr::tabPage(const char* name) const {
    for (int i = 0; tabs_ && i < tabs_->count(); ++i)
        if (tabs_->widget(i)->objectName() == QLatin1String(name)) return tabs_->widget(i);
    return nullptr;
}

void AudioDataWinCtlr::awakeFromNib() {
    if (m_awoke) return;
    // The data window's set-up (the shared one first, the data area, the format, the record).
    DataWinCtlr::awakeFromNib();
    audiolayout::watchCloseForCopies(this);
    if (BScdTextSwitch) {
        BScdTextSwitch->setEnabled(true);
        BScdTextSwitch->show();
    }
    if (BSsaoSwitch) BSsaoSwitch->setChecked(useSAO);
    if (convertButton) convertButton->setEnabled(false);
    // Previous sessions are never imported into a disc whose data shares it with audio.
    if (ISO9660_iso9660TabView && ISO9660_iso9660TabView->count() > 1) ISO9660_iso9660TabView->removeTab(1);
    ALrefreshAudio();
}

void AudioDataWinCtlr::loadLayout(const LayoutFileIO& record) {
    DataWinCtlr::loadLayout(record);
    audiolayout::loadTracks(*this, record);
    ALrefreshAudio();
}

void AudioDataWinCtlr::saveLayout(LayoutFileIO& record) {
    DataWinCtlr::saveLayout(record);
    audiolayout::saveTracks(*this, record);
    audiolayout::keepOtherKeys(*this, record);
}

QString AudioDataWinCtlr::windowTitleForDocumentDisplayName(const QString& name) const {
    DataWinCtlr::windowTitleForDocumentDisplayName(name);  // the disc's title follows the name
    return appkit::formatString(appkit::guiMsg("Window Title Format"),
                                {appkit::guiMsg(traits_.titleKey), name});
}

void AudioDataWinCtlr::tabSelected(int index) {
    QWidget* page = tabs_->widget(index);
    if (!page) return;
    if (page->objectName() == QLatin1String("Audio")) {
        if (optionsDrawer) optionsDrawer->close();
    } else if (page->objectName() == QLatin1String("Data")) {
        ALStopAudioPlaying();
        if (audioArea)
            if (auto* drawer = audioArea->findChild<QWidget*>(QStringLiteral("audioOptionsDrawer")))
                drawer->hide();
    }
}

void AudioDataWinCtlr::BSToggleSmartSwitch(QObject* sender) {
    if (BSsmartSwitch && BSsmartSwitch->isChecked()) {
        if (BSsaoSwitch) BSsaoSwitch->setChecked(true);
        useSAO = true;
    }
    BaseLayoutWinCtlr::BSToggleSmartSwitch(sender);
}

bool AudioDataWinCtlr::BSburnDisc(QObject* sender) {
    audiolayout::BurnPressRules rules;
    rules.kind = traits_.kind;
    rules.emptyListMessageKey = "Select Audio Data";
    rules.blankOnly = true;
    rules.burnDiscKey = traits_.burnDiscKey;
    rules.burnSessionKey = traits_.burnSessionKey;
    return audiolayout::pressBurn(*this, sender, rules);
}

void AudioDataWinCtlr::BSstartDiscBurn(QObject* sender) {
    audiolayout::startBurn(*this, sender, traits_.kind);
}

}  // namespace tvx::gui
