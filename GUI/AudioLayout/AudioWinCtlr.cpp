#include "GUI/AudioLayout/AudioWinCtlr.h"

namespace tvx::gui {

AudioWinCtlr::AudioWinCtlr() : BaseLayoutWinCtlr(layoutTraits(LayoutKind::Audio)) {}

AudioWinCtlr::~AudioWinCtlr() {
    ALStopAudioPlaying();
}

QWidget* AudioWinCtlr::makeLayoutArea(QWidget* parent) {
    QWidget* pane = makeAudioPane(parent);
    pane->setObjectName(QStringLiteral("layoutContentArea"));
    return pane;
}

void AudioWinCtlr::loadLayout(const LayoutFileIO& record) {
    loadTracks(record);
    restoreDestination(record);
    ALrefreshAudio();
}

void AudioWinCtlr::saveLayout(LayoutFileIO& record) {
    saveTracks(record);
    keepOtherKeys(record);
    saveDestination(record);
}

bool AudioWinCtlr::pressBurn(QObject* sender) {
    return pressAudioBurn(sender, AudioPressRules{});
}

void AudioWinCtlr::BSstartDiscBurn(QObject* sender) {
    startAudioBurn(sender, kBP_KindAudio);
}

}  // namespace tvx::gui
