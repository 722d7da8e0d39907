// The layout's CD-Text: the disc's record held by the audio area, the tracks' records in their
// list's user data.
#include <vector>

#include "GUI/AudioArea/AudioArea.h"
#include "GUI/DataModels/LayoutCDText.h"
#include "engine/burn/audio/AudioTrackUserData.h"
#include "engine/content/ContentTree.h"

namespace tvx::gui {

namespace {

std::vector<AudioCDText*> trackTexts(FS_List* list) {
    std::vector<AudioCDText*> texts;
    const std::uint32_t n = list ? SizeOfList(list) : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        FS_Node* node = NodeAtIndex(list, static_cast<std::uint16_t>(i));
        auto* data = node ? static_cast<AudioTrackUserData*>(node->UsrData()) : nullptr;
        texts.push_back(data ? &data->cdText : nullptr);
    }
    return texts;
}

}  // namespace

plist_t AudioArea::cdTextDictionary() {
    const std::vector<AudioCDText*> tracks = trackTexts(list());
    const std::vector<const AudioCDText*> read(tracks.begin(), tracks.end());
    return ::cdTextDictionary(discCDText_, read);
}

void AudioArea::setCdText(plist_t dict) {
    const std::vector<AudioCDText*> tracks = trackTexts(list());
    applyCdTextDictionary(dict, discCDText_, tracks);
}

}  // namespace tvx::gui
