// Audio list editing, preview and conversion. Placeholders until the audio layouts land.
#include "GUI/BaseLayout/BaseLayoutWinCtlr.h"

namespace tvx::gui {

void BaseLayoutWinCtlr::ALtooManyAudioTracks(const Notification&) {}
void BaseLayoutWinCtlr::ALupdateAudioTrackInfo(const Notification*) {}
void BaseLayoutWinCtlr::ALMP3ConvertFinished(const Notification&) {}
void BaseLayoutWinCtlr::audioSwapStarted(const Notification&) {}
void BaseLayoutWinCtlr::audioSwapFinished(const Notification&) {}
void BaseLayoutWinCtlr::invalidAudioFile(const Notification&) {}
void BaseLayoutWinCtlr::ALtoggleSwapToHDMode(QObject*) {}
void BaseLayoutWinCtlr::singleAudioAction() {}
void BaseLayoutWinCtlr::doubleAudioAction() {}

FS_List* BaseLayoutWinCtlr::ALgetAudioListRef() {
    return nullptr;
}

}  // namespace tvx::gui
