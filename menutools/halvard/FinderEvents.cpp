/*
 * Finds running processes by type and creator, builds Apple events for them, sends them and reads
 * back the error number in a reply. Two user actions rest on this: revealing an item and setting
 * the desktop picture. Both first ask whether a toolbox Finder runs and otherwise hand the work to
 * the desktop. No process is remembered between calls: the process list is read again at each
 * lookup, so a process may vanish between two steps and callers must expect procNotFound. The
 * image test at the end stands apart and looks at type codes and leading bytes.
 */
#include "menutools/halvard/FinderEvents.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemProperties.h"
#include "platform/core/ByteOrder.h"
#include "platform/desktop/FileManager.h"
#include "platform/desktop/Wallpaper.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/Dialogs.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/bus/Session.h"

namespace halvard {

namespace {

// Process records hold type and creator as text, so both codes are converted once before the loop.
// With several matches, the first in list order wins.
std::optional<tb::bus::ProcessRecord> processOf(tb::OSType type, tb::OSType creator) {
    const std::string t = tb::fourCharText(type), c = tb::fourCharText(creator);
    for (const auto& p : tb::bus::ProcessList())
        if (p.type == t && p.creator == c) return p;
    return std::nullopt;
}

// Eight bytes, high half first, both big-endian: high 0 and low 5 give 00 00 00 00 00 00 00 05.
// addressee() reads the same layout back, so the two must change together.
tb::AEDesc psnAddress(const tb::bus::ProcessRecord& p) {
    const auto psn = tb::bus::serialNumberOf(p);
    std::vector<std::uint8_t> b(8);
    tvx::putBE32(b.data(), psn.highLongOfPSN);
    tvx::putBE32(b.data() + 4, psn.lowLongOfPSN);
    return tb::MakeDesc(tb::typeProcessSerialNumber, std::move(b));
}

// The process an event is addressed to ('psn ' or 'sign').
std::optional<tb::bus::ProcessRecord> addressee(const tb::AEDesc& event) {
    const tb::AEDesc* address = tb::AEGetParamDesc(event, tb::keyAddress);
    // Four bytes is the shorter of the two address forms accepted below; each branch then demands
    // its exact size before reading.
    if (!address || address->data.size() < 4) return std::nullopt;
    if (address->type == tb::typeProcessSerialNumber && address->data.size() == 8) {
        const std::uint32_t high = tvx::getBE32(address->data.data()),
                            low = tvx::getBE32(address->data.data() + 4);
        // Searches the current list, so an event built for a process that has since quit finds no
        // addressee.
        for (auto& p : tb::bus::ProcessList()) {
            const auto psn = tb::bus::serialNumberOf(p);
            if (psn.highLongOfPSN == high && psn.lowLongOfPSN == low) return std::move(p);
        }
        return std::nullopt;
    }
    if (address->type == tb::typeApplSignature && address->data.size() == 4) {
        const std::string creator = tb::fourCharText(tvx::getBE32(address->data.data()));
        for (auto& p : tb::bus::ProcessList())
            if (p.creator == creator) return std::move(p);
    }
    return std::nullopt;
}

}  // namespace

tb::OSStatus FindProcessByTypeCreator(tb::OSType type, tb::OSType creator, ProcessSerialNumber* psn) {
    const auto p = processOf(type, creator);
    if (!p) return procNotFound;
    // A null psn turns the call into a plain test of whether such a process runs.
    if (psn) {
        const auto s = tb::bus::serialNumberOf(*p);
        *psn = ProcessSerialNumber{s.highLongOfPSN, s.lowLongOfPSN};
    }
    return tb::noErr;
}

tb::OSStatus CreateEventForSignature(tb::OSType type, tb::OSType creator, tb::OSType eventClass,
                                     tb::OSType eventID, tb::AEDesc* event) {
    const auto p = processOf(type, creator);
    if (!p) return procNotFound;
    if (event) *event = tb::CreateAppleEvent(eventClass, eventID, psnAddress(*p));
    return tb::noErr;
}

tb::OSStatus SendEventReadError(bool waitForReply, const tb::AEDesc& event) {
    const auto to = addressee(event);
    if (!to) return procNotFound;
    tb::bus::Bytes reply;
    const auto bytes = tb::encodeAEDesc(event);
    // An oversized event is refused before anything goes onto the bus.
    if (bytes.size() > tb::kAEMaxEventBytes) return tb::paramErr;
    if (!tb::bus::SendAppleEvent(*to, bytes, waitForReply ? &reply : nullptr)) return procNotFound;
    // An empty reply counts as success, as does one that cannot be decoded or has no two-byte
    // error number.
    if (!waitForReply || reply.empty()) return tb::noErr;
    // The reply is another process's: it passes the capped codec, and only a 16-bit 'errn' counts.
    const auto r = tb::decodeAEDesc(reply.data(), reply.size());
    if (!r) return tb::noErr;
    const tb::AEDesc* errn = tb::AEGetParamDesc(*r, tb::keyErrorNumber);
    if (!errn || errn->data.size() != 2) return tb::noErr;
    // The cast through int16_t restores the sign: bytes FD A8 read as 64936 and become -600, which
    // is procNotFound.
    return tb::OSStatus(std::int16_t(tvx::getBE16(errn->data.data())));
}

int DebugMessage(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return 0;
    std::fprintf(stderr, "%d: %s\n", int(::getpid()), text);
    // vsnprintf returns the untruncated length, so a 2000-character message prints 1023 characters
    // and answers 1023. The pid prefix and newline are not counted.
    return std::min(n, int(sizeof text) - 1);
}

bool ToolboxFinderRunning() {
    return processOf(kFinderType, kFinderCreator).has_value();
}

void RevealInFinder(const tvx::files::FileRef& item) {
    if (item.isNull()) return;
    // On the desktop: its file manager shows the item selected in its folder.
    if (!ToolboxFinderRunning()) {
        if (!tvx::desktop::ShowItems({item.path})) LogLine("no file manager answers to show " + item.path);
        return;
    }
    tb::AEDesc event;
    if (CreateEventForSignature(kFinderType, kFinderCreator, tb::fourCC("misc"), tb::fourCC("mvis"),
                                &event) != tb::noErr)
        return;  // no Finder running: nothing is sent
    tb::AEPutParamDesc(event, tb::keyDirectObject,
                       tb::MakeDesc(tb::typeFSRef, tb::encodeMenuFileRef(ToMenuFileRef(item))));
    // No reply is awaited, so this status covers the sending alone. The Finder is brought forward
    // only once the event has gone out.
    if (SendEventReadError(false, event) != tb::noErr) return;
    if (const auto finder = processOf(kFinderType, kFinderCreator)) tb::bus::ActivateProcess(*finder);
}

tb::OSStatus SetDesktopPicture(const tvx::files::FileRef& file, int) {
    if (file.isNull()) return tb::paramErr;
    // On the desktop: its portal or its own setting; where neither can, the person is told.
    if (!ToolboxFinderRunning()) {
        // The desktop route ends here unless no route took the picture; then the alert is shown
        // and procNotFound returned.
        if (tvx::desktop::SetWallpaper(file.path) != tvx::desktop::WallpaperRoute::None) return tb::noErr;
        const tb::BundleRef bundle = ModuleBundle();
        std::int16_t hit = 0;
        tb::StandardAlert(
            tb::kAlertCautionAlert, LocalizedText(bundle, "Cannot Set the Desktop Picture"),
            LocalizedText(bundle,
                          "This desktop offers no way to set its picture (neither a desktop portal "
                          "nor a desktop picture setting that Halvard knows)."),
            &hit);
        return procNotFound;
    }
    const auto alias = tb::makeAliasData(file.path);
    if (!alias) return fnfErr;
    // Addressed by signature, not serial number, so addressee() picks the process by creator
    // alone.
    tb::AEDesc event = tb::CreateAppleEvent(tb::fourCC("core"), tb::fourCC("setd"),
                                            tb::MakeTypeDesc(tb::typeApplSignature, tb::fourCC("MACS")));
    // The keys of an object specifier: the property 'dpic' of a null container, which stands for
    // the application itself. The new value travels separately under 'data'.
    tb::AEDesc object;
    object.type = tb::typeAERecord;
    object.keys.emplace_back(tb::fourCC("want"), tb::MakeTypeDesc(tb::typeType, tb::fourCC("prop")));
    object.keys.emplace_back(tb::fourCC("form"), tb::MakeTypeDesc(tb::fourCC("enum"), tb::fourCC("prop")));
    object.keys.emplace_back(tb::fourCC("seld"), tb::MakeTypeDesc(tb::typeType, tb::fourCC("dpic")));
    object.keys.emplace_back(tb::fourCC("from"), tb::AEDesc{});
    tb::AEPutParamDesc(event, tb::keyDirectObject, object);
    tb::AEPutParamDesc(event, tb::fourCC("data"), tb::MakeDesc(tb::fourCC("alis"), *alias));
    const auto bytes = tb::encodeAEDesc(event);
    if (bytes.size() > tb::kAEMaxEventBytes) {
        // The event could not be built.
        DebugMessage("|SetDesktopPict-I-debug, AEBuildAppleEvent error: %ld,;g", long(tb::paramErr));
        DebugMessage("|ErrorCode: %ld, ErrorPos: %ld.;", long(tb::paramErr), long(bytes.size()));
        return tb::paramErr;
    }
    // noErr means the event was sent, not that the picture has changed.
    return SendEventReadError(false, event);
}

// Each size test comes before the bytes it guards are read, so a short or empty head yields None.
ImageContent ImageContentOf(const std::uint8_t* head, std::size_t size) {
    if (size >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return ImageContent::Jpeg;
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::equal(png, png + 8, head)) return ImageContent::Png;
    // Bytes 4 to 7 of a RIFF file hold its length, which varies, so they are skipped.
    if (size >= 12 && std::equal(head, head + 4, "RIFF") && std::equal(head + 8, head + 12, "WEBP"))
        return ImageContent::WebP;
    return ImageContent::None;
}

bool IsImageFile(const tvx::files::FileRef& file) {
    tb::LSItemInfo info;
    if (tb::LSCopyItemInfoForPath(file.path, &info) != tvx::kPlatformOK) return false;
    // A matching type code is enough; the file is then never opened.
    if (info.fileType == tb::fourCC("JPEG") || info.fileType == tb::fourCC("PICT")) return true;
    if (!(info.flags & tb::kLSItemInfoIsPlainFile) || (info.flags & tb::kLSItemInfoIsAliasFile)) return false;
    // What the file holds, not its name: the desktops take JPEG, PNG and WebP pictures.
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    // Sixteen bytes cover the longest signature tested, WebP's twelve.
    std::uint8_t head[16] = {};
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the file read. O_NONBLOCK keeps the
    // open from hanging on a FIFO, which S_ISREG then rejects.
    const ssize_t n = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::read(fd, head, sizeof head) : -1;
    ::close(fd);
    // n must be positive before the cast: -1 would become a huge size.
    return n > 0 && ImageContentOf(head, std::size_t(n)) != ImageContent::None;
}

}  // namespace halvard
