// Fuzzes the text cue-sheet reader: any bytes give a sheet or a refusal with a line, and a sheet
// written back reads again as the same tracks.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <variant>

#include "platform/discformat/CueSheetText.h"

using namespace tvx::disc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const CueSheetResult result = parseCueSheet(text);
    if (const auto* refusal = std::get_if<CueSheetRefusal>(&result)) {
        if (refusal->reason.empty()) __builtin_trap();
        return 0;
    }
    const CueSheet& sheet = std::get<CueSheet>(result);
    for (const CueTrack& t : sheet.tracks) {
        if (t.file >= sheet.files.size() || t.indexes.empty()) __builtin_trap();
    }
    const CueSheetResult again = parseCueSheet(formatCueSheet(sheet));
    const auto* back = std::get_if<CueSheet>(&again);
    if (back == nullptr || back->tracks.size() != sheet.tracks.size()) __builtin_trap();
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i)
        if (back->tracks[i].frameOf(1) != sheet.tracks[i].frameOf(1) ||
            back->tracks[i].session != sheet.tracks[i].session)
            __builtin_trap();
    return 0;
}
