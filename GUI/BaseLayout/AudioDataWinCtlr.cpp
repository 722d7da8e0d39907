/*
 * Builds a layout window whose data pane and audio pane sit on two tabs, and sends loading, saving
 * and burning through the base controller's data and audio steps. The traits decide the tab order,
 * the title and the burn kind. Switching tabs closes the other pane's drawer, and going to the
 * data tab also stops playback.
 */
#include "GUI/BaseLayout/AudioDataWinCtlr.h"

#include <QTabWidget>
#include <QVBoxLayout>

#include "GUI/BaseLayout/AudioEditingArea.h"
#include "GUI/BaseLayout/DataOptionsDrawer.h"
#include "GUI/ReusableComponents/Outlets.h"

namespace tvx::gui {

AudioDataWinCtlr::AudioDataWinCtlr(const LayoutTraits& traits) : BaseLayoutWinCtlr(traits) {}

// Playback stops here, while the base part of the controller still exists.
AudioDataWinCtlr::~AudioDataWinCtlr() {
    ALStopAudioPlaying();
}

QWidget* AudioDataWinCtlr::makeLayoutArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    area->setObjectName(QStringLiteral("layoutContentArea"));
    auto* v = new QVBoxLayout(area);
    v->setContentsMargins(0, 0, 0, 0);
    tabs_ = outlet(new QTabWidget(area), traits().tabViewName, appkit::guiMsg(traits().titleKey));
    // The audio area first: the data pane's combined total is then the window's outlet.
    QWidget* audio = makeAudioPane(tabs_);
    audio->setObjectName(QStringLiteral("Audio"));
    auto* data = outlet(new QWidget(tabs_), "Data", appkit::guiMsg("Track Data"));
    auto* dv = new QVBoxLayout(data);
    dv->setContentsMargins(0, 0, 0, 0);
    dv->addWidget(makeDataPane(data), 1);
    // Only the tab order changes: with audioTabFirst set, audio is index 0 and data index 1,
    // otherwise the reverse.
    if (traits().audioTabFirst) {
        tabs_->addTab(audio, appkit::guiMsg("Track Mode CDDA"));
        tabs_->addTab(data, appkit::guiMsg("Track Data"));
    } else {
        tabs_->addTab(data, appkit::guiMsg("Track Data"));
        tabs_->addTab(audio, appkit::guiMsg("Track Mode CDDA"));
    }
    // Connected after both tabs are added, so the currentChanged sent for the first one does not
    // reach tabSelected.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { tabSelected(index); });
    v->addWidget(tabs_, 1);
    return area;
}

void AudioDataWinCtlr::loadLayout(const LayoutFileIO& record) {
    loadDataRecord(record);
    loadTracks(record);
    // With a data tree, windowDidLoad follows this with DLrefreshData and skips ALrefreshAudio, so
    // the track list is refreshed here.
    ALrefreshAudio();
}

void AudioDataWinCtlr::saveLayout(LayoutFileIO& record) {
    saveDataRecord(record);
    saveTracks(record);
    keepOtherKeys(record);
}

void AudioDataWinCtlr::tabSelected(int index) {
    QWidget* page = tabs_->widget(index);
    // An index of -1, sent when no tab is current, gives no page.
    if (!page) return;
    // Pages are told apart by object name because their index depends on the traits.
    if (page->objectName() == QLatin1String("Audio")) {
        if (auto* drawer = tabs_->findChild<DataOptionsDrawer*>()) drawer->close();
    } else if (page->objectName() == QLatin1String("Data")) {
        ALStopAudioPlaying();
        if (auto* drawer = audioArea()->findChild<QWidget*>(QStringLiteral("audioOptionsDrawer")))
            drawer->hide();
    }
}

bool AudioDataWinCtlr::pressBurn(QObject* sender) {
    AudioPressRules rules;
    rules.kind = std::uint32_t(traits().typeCode);
    rules.emptyListMessageKey = "Select Audio Data";
    rules.blankOnly = true;
    return pressAudioBurn(sender, rules);
}

void AudioDataWinCtlr::BSstartDiscBurn(QObject* sender) {
    startAudioBurn(sender, std::uint32_t(traits().typeCode));
}

}  // namespace tvx::gui
