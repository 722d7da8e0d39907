#include "menutools/halvard/FinderEvents.h"

#include "platform/toolbox/LaunchServices.h"

namespace halvard {

// Processes are found on the session bus; without it no process is running.
tb::OSStatus FindProcessByTypeCreator(tb::OSType, tb::OSType, ProcessSerialNumber*) {
    return procNotFound;
}

void RevealInFinder(const tvx::files::FileRef& item) {
    ProcessSerialNumber finder;
    if (item.isNull() || FindProcessByTypeCreator(kFinderType, kFinderCreator, &finder) != tb::noErr) return;
}

tb::OSStatus SetDesktopPicture(const tvx::files::FileRef& file, int) {
    ProcessSerialNumber finder;
    if (file.isNull()) return tb::paramErr;
    return FindProcessByTypeCreator(kFinderType, kFinderCreator, &finder);
}

bool IsImageFile(const tvx::files::FileRef& file) {
    tb::LSItemInfo info;
    if (tb::LSCopyItemInfoForPath(file.path, &info) != tvx::kPlatformOK) return false;
    return info.fileType == tb::fourCC("JPEG") || info.fileType == tb::fourCC("PICT");
}

}  // namespace halvard
