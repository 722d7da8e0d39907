// The storing rules of CD-Text fields: five UTF-8 texts for the disc and for every track, each
// held in a 160-byte field as at most 159 bytes and a terminating zero. Storing replaces the whole
// field: the text cut at a character boundary, zeros behind it, so no trace of a longer earlier
// text is left.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "engine/burn/cdtext/AudioCDText.h"

namespace tvx::gui {

enum class CDTextField { Title, Performer, Songwriter, Composer, Arranger };
inline constexpr std::array<CDTextField, 5> kCDTextFields = {CDTextField::Title, CDTextField::Performer,
                                                             CDTextField::Songwriter, CDTextField::Composer,
                                                             CDTextField::Arranger};
inline constexpr std::size_t kCDTextMaxBytes = kAudioCDTextFieldSize - 1;

char* cdTextField(AudioCDText& text, CDTextField f);
const char* cdTextField(const AudioCDText& text, CDTextField f);

// The longest prefix of `utf8` of at most `maxBytes` bytes that ends on a character boundary.
std::string_view cutAtCharacter(std::string_view utf8, std::size_t maxBytes);

// Stores `utf8` into the field (cut, then zero-filled). True when the field's bytes changed.
bool storeCDTextField(AudioCDText& text, CDTextField f, std::string_view utf8);
// The field's text (never reading past the field).
std::string cdTextFieldText(const AudioCDText& text, CDTextField f);
bool isEmpty(const AudioCDText& text);

// The burn's decision: when the disc or any track holds some text, every empty field of the disc
// and of every track becomes "-" and the answer is true; otherwise nothing changes.
bool checkForCDText(AudioCDText& disc, const std::vector<AudioCDText*>& tracks);

}  // namespace tvx::gui
