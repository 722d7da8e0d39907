/*
 * Turns a data layout's settings into one fixed run of setter calls on a burn process, and derives
 * the burn type from the writer.
 */
#include "GUI/BaseLayout/DataBurnSetup.h"

namespace tvx::gui {

std::uint32_t dataBurnType(DC_DeviceRef writer) {
    return burnTypeFor(kBP_KindData, writer);
}

void applyDataBurnSettings(BurnSetterCalls& calls, std::uint32_t ref, const DataBurnSettings& s) {
    calls.SetDstDevice(ref, s.writer);
    calls.SetDataTree(ref, s.tree);
    applyBurnTarget(calls, ref, s.writer, s.simulate, s.imagePath, s.closeDiscMethod);
    // Speed and format keep only their low 16 bits: 0x10002 would go out as 2.
    calls.SetWriteSpeed(ref, std::uint16_t(s.speed));
    calls.SetDataDiscFormat(ref, std::uint16_t(s.format));
    calls.SetExpectCacheSize(ref, s.cacheKB);
    calls.SetThreadCreatorCallback(ref, s.threadCreator);
    calls.SetISO9660_XA(ref, s.xa);
    calls.SetISO9660_AppendAppleExt(ref, s.appleExt);
    calls.SetISO9660_Identifiers(ref, s.identifiers);
    calls.SetSAO(ref, s.sao);
    calls.SetBurnProof(ref, s.burnProof);
}

}  // namespace tvx::gui
