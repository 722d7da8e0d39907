#include "menutools/halvard/FinderEvents.h"

#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemProperties.h"
#include "platform/core/ByteOrder.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/AppleEvents.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/bus/Session.h"

namespace halvard {

namespace {

std::optional<tb::bus::ProcessRecord> processOf(tb::OSType type, tb::OSType creator) {
    const std::string t = tb::fourCharText(type), c = tb::fourCharText(creator);
    for (const auto& p : tb::bus::ProcessList())
        if (p.type == t && p.creator == c) return p;
    return std::nullopt;
}

tb::AEDesc psnAddress(const tb::bus::ProcessRecord& p) {
    const auto psn = tb::bus::serialNumberOf(p);
    std::vector<std::uint8_t> b(8);
    tvx::putBE32(b.data(), psn.highLongOfPSN);
    tvx::putBE32(b.data() + 4, psn.lowLongOfPSN);
    return tb::MakeDesc(tb::typeProcessSerialNumber, std::move(b));
}

// Sends an event; with a reply wanted, answers the reply's error number ('errn', 0 when none).
tb::OSStatus send(const tb::bus::ProcessRecord& to, const tb::AEDesc& event, bool wantReply) {
    tb::bus::Bytes reply;
    if (!tb::bus::SendAppleEvent(to, tb::encodeAEDesc(event), &reply)) return procNotFound;
    if (!wantReply || reply.empty()) return tb::noErr;
    const auto r = tb::decodeAEDesc(reply.data(), reply.size());
    if (!r) return tb::noErr;
    const tb::AEDesc* errn = tb::AEGetParamDesc(*r, tb::keyErrorNumber);
    if (!errn || errn->data.size() != 2) return tb::noErr;
    return tb::OSStatus(std::int16_t(tvx::getBE16(errn->data.data())));
}

}  // namespace

tb::OSStatus FindProcessByTypeCreator(tb::OSType type, tb::OSType creator, ProcessSerialNumber* psn) {
    const auto p = processOf(type, creator);
    if (!p) return procNotFound;
    if (psn) {
        const auto s = tb::bus::serialNumberOf(*p);
        *psn = ProcessSerialNumber{s.highLongOfPSN, s.lowLongOfPSN};
    }
    return tb::noErr;
}

void RevealInFinder(const tvx::files::FileRef& item) {
    if (item.isNull()) return;
    const auto finder = processOf(kFinderType, kFinderCreator);
    if (!finder) return;  // no Finder running: nothing is sent
    tb::AEDesc event = tb::CreateAppleEvent(tb::fourCC("misc"), tb::fourCC("mvis"), psnAddress(*finder));
    tb::AEPutParamDesc(event, tb::keyDirectObject,
                       tb::MakeDesc(tb::typeFSRef, tb::encodeMenuFileRef(ToMenuFileRef(item))));
    if (send(*finder, event, false) == tb::noErr) tb::bus::ActivateProcess(*finder);
}

tb::OSStatus SetDesktopPicture(const tvx::files::FileRef& file, int) {
    if (file.isNull()) return tb::paramErr;
    const auto alias = tb::makeAliasData(file.path);
    if (!alias) return fnfErr;
    std::optional<tb::bus::ProcessRecord> target;
    for (const auto& p : tb::bus::ProcessList())
        if (p.creator == "MACS") {
            target = p;
            break;
        }
    if (!target) return procNotFound;
    tb::AEDesc event = tb::CreateAppleEvent(tb::fourCC("core"), tb::fourCC("setd"),
                                            tb::MakeTypeDesc(tb::typeApplSignature, tb::fourCC("MACS")));
    tb::AEDesc object;
    object.type = tb::typeAERecord;
    object.keys.emplace_back(tb::fourCC("want"), tb::MakeTypeDesc(tb::typeType, tb::fourCC("prop")));
    object.keys.emplace_back(tb::fourCC("form"), tb::MakeTypeDesc(tb::fourCC("enum"), tb::fourCC("prop")));
    object.keys.emplace_back(tb::fourCC("seld"), tb::MakeTypeDesc(tb::typeType, tb::fourCC("dpic")));
    object.keys.emplace_back(tb::fourCC("from"), tb::AEDesc{});
    tb::AEPutParamDesc(event, tb::keyDirectObject, object);
    tb::AEPutParamDesc(event, tb::fourCC("data"), tb::MakeDesc(tb::fourCC("alis"), *alias));
    return send(*target, event, false);
}

bool IsImageFile(const tvx::files::FileRef& file) {
    tb::LSItemInfo info;
    if (tb::LSCopyItemInfoForPath(file.path, &info) != tvx::kPlatformOK) return false;
    return info.fileType == tb::fourCC("JPEG") || info.fileType == tb::fourCC("PICT");
}

}  // namespace halvard
