#include "GUI/DataModels/LayoutCDText.h"

#include <cstring>
#include <string>

#include "platform/prefs/PlistFile.h"
#include "platform/text/Text.h"

namespace {

// The fields in the record's order, with the keys of an entry.
using Field = char (AudioCDText::*)[kAudioCDTextFieldSize];
struct Entry {
    const char* key;
    Field field;
};
constexpr Entry kFields[] = {
    {"Title", &AudioCDText::cdTextTitle},
    {"Performer", &AudioCDText::cdTextPerformer},
    {"Song Writer", &AudioCDText::cdTextSongwriter},
    {"Composer", &AudioCDText::cdTextComposer},
    {"Arranger", &AudioCDText::cdTextArranger},
};

std::string fieldText(const char (&field)[kAudioCDTextFieldSize]) {
    return std::string(field, strnlen(field, kAudioCDTextFieldSize));
}

plist_t entryDictionary(const AudioCDText& text) {
    plist_t d = plist_new_dict();
    for (const Entry& e : kFields) {
        const std::string s = fieldText(text.*e.field);
        if (!s.empty())
            plist_dict_set_item(d, e.key, plist_new_string(tvx::text::titleFromFileName(s).c_str()));
    }
    return d;
}

void applyEntry(plist_t entry, AudioCDText& text) {
    if (!entry || plist_get_node_type(entry) != PLIST_DICT) return;
    for (const Entry& e : kFields) {
        plist_t v = plist_dict_get_item(entry, e.key);
        if (!v || plist_get_node_type(v) != PLIST_STRING) continue;
        storeCDTextField(text.*e.field, tvx::prefs::stringOf(v));
    }
}

std::string trackKey(std::size_t n) {
    return "Track " + std::to_string(n);
}

}  // namespace

void storeCDTextField(char* field, std::string_view text) {
    // Texts from files are taken as UTF-8 when valid, else byte by byte as Latin-1.
    const std::string utf8 = tvx::text::titleFromFileName(text);
    const std::size_t n = tvx::text::utf8CutPoint(utf8, kAudioCDTextFieldSize - 1);
    std::memset(field, 0, kAudioCDTextFieldSize);
    std::memcpy(field, utf8.data(), n);
}

plist_t cdTextDictionary(const AudioCDText& disc, std::span<const AudioCDText* const> tracks) {
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "Disc", entryDictionary(disc));
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        static const AudioCDText kEmpty{};
        plist_dict_set_item(d, trackKey(i + 1).c_str(), entryDictionary(tracks[i] ? *tracks[i] : kEmpty));
    }
    return d;
}

void applyCdTextDictionary(plist_t dict, AudioCDText& disc, std::span<AudioCDText* const> tracks) {
    if (!dict || plist_get_node_type(dict) != PLIST_DICT) return;
    applyEntry(plist_dict_get_item(dict, "Disc"), disc);
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i]) applyEntry(plist_dict_get_item(dict, trackKey(i + 1).c_str()), *tracks[i]);
}
