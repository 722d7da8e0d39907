/*
 * Wraps image bytes or block counts as track sources, groups them into sessions and has
 * writtenDisc build the medium, its last argument true only for the disc that accepts another
 * session.
 */
#include "platform/simdrive/Fixtures.h"

namespace tvx::simdrive::fixtures {

namespace {
TrackSource data(const std::vector<std::uint8_t>& bytes) {
    TrackSource t;
    t.bytes = bytes;
    // An empty image still gets a length of one block.
    if (t.bytes.empty()) t.blocks = 1;
    return t;
}
TrackSource audio(std::uint32_t blocks, std::uint32_t pregap) {
    TrackSource t;
    t.audio = true;
    // A count of 0 becomes 1, so {0, 300} still gives two tracks.
    t.blocks = blocks ? blocks : 1;
    t.pregap = pregap;
    return t;
}
}  // namespace

SimMedium closedDataCD(const std::vector<std::uint8_t>& iso) {
    return writtenDisc(Profile::CDR, {{{data(iso)}}}, false);
}

SimMedium openTwoSessionDataCD(const std::vector<std::uint8_t>& first,
                               const std::vector<std::uint8_t>& second) {
    // Two sessions of one track each, not one session of two.
    return writtenDisc(Profile::CDR, {{{data(first)}}, {{data(second)}}}, true);
}

SimMedium pressedAudioCD(const std::vector<std::uint32_t>& trackBlocks,
                         const std::vector<CdTextEntry>& text) {
    SessionSource s;
    // Only the first track gets a pregap, 150 blocks or two seconds.
    for (std::size_t i = 0; i < trackBlocks.size(); ++i)
        s.tracks.push_back(audio(trackBlocks[i], i ? 0 : 150));
    SimMedium m = writtenDisc(Profile::CDROM, {s}, false);
    if (!text.empty()) m.cdText = buildCdTextPacks(text);
    return m;
}

SimMedium mixedModeCD(const std::vector<std::uint8_t>& iso, const std::vector<std::uint32_t>& audioBlocks) {
    SessionSource s;
    s.tracks.push_back(data(iso));
    // Unlike in pressedAudioCD, each audio track has its own pregap, the first one separating
    // sound from data.
    for (std::uint32_t b : audioBlocks) s.tracks.push_back(audio(b, 150));
    return writtenDisc(Profile::CDROM, {s}, false);
}

SimMedium writtenCDRW(const std::vector<std::uint8_t>& iso) {
    return writtenDisc(Profile::CDRW, {{{data(iso)}}}, false);
}

}  // namespace tvx::simdrive::fixtures
