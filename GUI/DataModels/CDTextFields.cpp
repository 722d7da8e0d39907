/*
 * Reads and writes CD-Text as fixed-size, zero-padded UTF-8 fields. A store cuts the text, builds
 * a complete fresh field and compares it with the old one before copying; the burn's check uses
 * the same store to put "-" into empty fields.
 */
#include "GUI/DataModels/CDTextFields.h"

#include <cstring>

namespace tvx::gui {

char* cdTextField(AudioCDText& text, CDTextField f) {
    switch (f) {
        case CDTextField::Title:
            return text.cdTextTitle;
        case CDTextField::Performer:
            return text.cdTextPerformer;
        case CDTextField::Songwriter:
            return text.cdTextSongwriter;
        case CDTextField::Composer:
            return text.cdTextComposer;
        case CDTextField::Arranger:
            return text.cdTextArranger;
    }
    return text.cdTextTitle;
}

const char* cdTextField(const AudioCDText& text, CDTextField f) {
    // The cast leads to no write: the other overload only picks an address, and the result is
    // const again.
    return cdTextField(const_cast<AudioCDText&>(text), f);
}

std::string_view cutAtCharacter(std::string_view utf8, std::size_t maxBytes) {
    if (utf8.size() <= maxBytes) return utf8;
    // utf8[end] is in range because the text is longer than maxBytes. With a limit of 159 and a
    // two-byte character at offsets 158 and 159, the cut falls at 158.
    std::size_t end = maxBytes;
    // Step back over continuation bytes (10xxxxxx) to the start of the character cut in two.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    return utf8.substr(0, end);
}

bool storeCDTextField(AudioCDText& text, CDTextField f, std::string_view utf8) {
    const std::string_view cut = cutAtCharacter(utf8.substr(0, utf8.find('\0')), kCDTextMaxBytes);
    // All zeros at first, so the at most 159 copied bytes leave a terminator, and equal texts
    // compare equal over the whole field.
    char fresh[kAudioCDTextFieldSize] = {};
    std::memcpy(fresh, cut.data(), cut.size());
    char* field = cdTextField(text, f);
    if (std::memcmp(field, fresh, sizeof fresh) == 0) return false;
    std::memcpy(field, fresh, sizeof fresh);
    return true;
}

std::string cdTextFieldText(const AudioCDText& text, CDTextField f) {
    const char* field = cdTextField(text, f);
    return std::string(field, strnlen(field, kCDTextMaxBytes));
}

bool isEmpty(const AudioCDText& text) {
    for (CDTextField f : kCDTextFields)
        if (cdTextField(text, f)[0] != 0) return false;
    return true;
}

bool checkForCDText(AudioCDText& disc, const std::vector<AudioCDText*>& tracks) {
    // Decided before anything is filled, as a "-" would itself count as text. Null tracks are
    // skipped here and in the filling.
    bool any = !isEmpty(disc);
    for (std::size_t i = 0; !any && i < tracks.size(); ++i) any = tracks[i] && !isEmpty(*tracks[i]);
    if (!any) return false;
    auto fill = [](AudioCDText& t) {
        for (CDTextField f : kCDTextFields)
            if (cdTextField(t, f)[0] == 0) storeCDTextField(t, f, "-");
    };
    fill(disc);
    for (AudioCDText* t : tracks)
        if (t) fill(*t);
    return true;
}

}  // namespace tvx::gui
