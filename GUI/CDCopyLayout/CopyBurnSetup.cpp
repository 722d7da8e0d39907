#include "GUI/CDCopyLayout/CopyBurnSetup.h"

namespace tvx::gui {

std::uint32_t copyBurnType(DC_DeviceRef source, DC_DeviceRef destination) {
    const std::uint32_t road = destination == kDC_ImageDeviceRef ? kBP_RouteDriveToImage
                               : source == kDC_ImageDeviceRef    ? kBP_RouteImageToDrive
                                                                 : kBP_RouteDriveToDrive;
    return road | kBP_KindCopy;
}

void applyCopyBurnSettings(BurnSetterCalls& calls, std::uint32_t ref, const CopyBurnSettings& s) {
    calls.SetDstDevice(ref, s.destination);
    calls.SetSrcDevice(ref, s.source);
    calls.SetThreadCreatorCallback(ref, s.threadCreator);
    calls.SetSimulate(ref, s.simulate);
    if (s.destination == kDC_ImageDeviceRef) {
        calls.SetDstImageFilePath(ref, s.destinationImagePath.c_str());
        calls.SetSimulate(ref, false);
    } else if (s.closeDiscMethod == 1) {
        calls.SetCloseDisc(ref, true);
    }
    if (s.source == kDC_ImageDeviceRef) calls.SetSrcImageFilePath(ref, s.sourceImagePath.c_str());
    calls.SetSAO(ref, s.sao);
    calls.SetWriteSpeed(ref, s.speed);
    calls.SetExpectCacheSize(ref, s.cacheKB);
    calls.SetBurnProof(ref, s.burnProof);
}

void applyTempImageReadSettings(BurnSetterCalls& calls, std::uint32_t ref, const CopyBurnSettings& s,
                                bool ejectAfterRead) {
    calls.SetDstDevice(ref, kDC_ImageDeviceRef);
    calls.SetSrcDevice(ref, s.source);
    calls.SetDstImageFilePath(ref, s.destinationImagePath.c_str());
    calls.SetWriteSpeed(ref, s.speed);
    calls.SetBurnProof(ref, s.burnProof);
    calls.SetExpectCacheSize(ref, s.cacheKB);
    calls.SetThreadCreatorCallback(ref, s.threadCreator);
    if (ejectAfterRead) calls.SetEjectSrcAfterFinishRead(ref, true);
}

}  // namespace tvx::gui
