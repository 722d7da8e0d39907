#include "GUI/BaseLayout/AudioBurnSetup.h"

namespace tvx::gui {

std::uint32_t audioBurnType(std::uint32_t kind, DC_DeviceRef writer) {
    return burnTypeFor(kind, writer);
}

void applyAudioBurnSettings(BurnSetterCalls& calls, std::uint32_t ref, const AudioBurnSettings& s) {
    const bool withData = s.kind != kBP_KindAudio;
    if (withData) calls.SetDataTree(ref, s.tree);
    calls.SetAudioList(ref, s.list);
    calls.SetDstDevice(ref, s.writer);
    applyBurnTarget(calls, ref, s.writer, s.simulate, s.imagePath, s.closeDiscMethod);
    calls.SetWriteSpeed(ref, s.speed);
    if (withData) calls.SetDataDiscFormat(ref, s.format);
    if (withData) calls.SetISO9660_Identifiers(ref, s.identifiers);
    // The mixed-mode window gives XA before the cache size, the CD Extra window after it.
    if (s.kind == kBP_KindMixed) calls.SetISO9660_XA(ref, s.xa);
    calls.SetExpectCacheSize(ref, s.cacheKB);
    if (s.kind == kBP_KindExtra) calls.SetISO9660_XA(ref, s.xa);
    calls.SetThreadCreatorCallback(ref, s.threadCreator);
    calls.SetSAO(ref, s.sao);
    calls.SetDiscAudio_CDText(ref, s.discText);
    calls.SetEncodeCDText(ref, s.encodeCDText);
    calls.SetBurnProof(ref, s.burnProof);
}

}  // namespace tvx::gui
