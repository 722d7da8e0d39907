// The drive list's cache of what each drive's disc is: refreshed on demand by examining idle
// drives, read by the windows through the DDI_ accessors.
#include <cstdlib>
#include <memory>
#include <vector>

#include "GUI/DataModels/DeviceListManager.h"
#include "GUI/DataModels/DiscInfoTexts.h"
#include "engine/burn/queries/DiscQueries.h"
#include "engine/device/DeviceConnection.h"
#include "engine/device/MMCCommands.h"
#include "platform/notify/NotificationCenter.h"

namespace {

constexpr std::uint64_t kBlockBytes = 2048;

// What an examination found out (no record: no disc information).
struct Examination {
    DC_DeviceRef ref = 0;
    std::uint64_t ticket = 0;
    std::unique_ptr<GDT_DiscInfo, decltype(&std::free)> info{nullptr, &std::free};
    // No disc information: the drive is at work on its disc, or another program holds it and it
    // answers no question.
    bool busy = false;
};

// A busy drive shows nothing but keeps its classification.
void clearBusy(DiscInDriveInfo& d) {
    const DiscTypeEnum keep = d.discTypeEnum;
    d = DiscInDriveInfo{};
    d.discTypeEnum = keep;
}

// Stores the examination's result; true when some value changed.
bool apply(DiscInDriveInfo& d, const GDT_DiscInfo* info, bool busy) {
    if (!info && busy) {
        DiscInDriveInfo n;
        n.busyElsewhere = 1;
        const bool changed = !(n == d);
        d = n;
        return changed;
    }
    if (!info) {
        const bool changed = d.trayStatus != 1;
        d = DiscInDriveInfo{};
        d.trayStatus = 1;
        return changed;
    }
    DiscInDriveInfo n;
    n.discTypeEnum = discTypeEnumOf(*info);
    n.trayStatus = 0;
    n.discType = info->discType;
    n.discStatus = info->discStatus;
    n.rewritable = info->erasable;
    n.freeBlocks = info->freeBlocks;
    n.usedBlocks = info->usedBlocks;
    n.blockSize = tvx::gui::discTypeRow(*info).blockSize;
    const bool changed = !(n == d);
    d = n;
    return changed;
}

}  // namespace

const char* discTypeEnumKey(DiscTypeEnum type) {
    static const char* const keys[] = {
        "No Disc",    "Data Disc",   "Audio Disc",       "Mixed Mode Disc", "CD Extra Disc", "CDI Disc",
        "CDXA Disc",  "Blank Disc",  "Unknown Disc",     "DVD-ROM Disc",    "DVD-R Disc",    "DVD-RW Disc",
        "DVD+R Disc", "DVD+RW Disc", "Unknown DVD Disc", "Blank DVD",
    };
    return type < sizeof keys / sizeof keys[0] ? keys[type] : "";
}

DiscTypeEnum discTypeEnumOf(const GDT_DiscInfo& info) {
    bool audio = false, data = false;
    for (std::uint16_t i = 0; i < info.tracks; ++i) {
        if (info.track[i].trackType == kGDT_TrackTypeAudio)
            audio = true;
        else
            data = true;
    }
    const bool startsWithAudio = info.tracks > 0 && info.track[0].trackType == kGDT_TrackTypeAudio;
    if (info.isDVD) {
        if (info.discStatus == 0) return kDiscBlankDVD;
        switch (info.dvdKind) {
            case 1:
                return kDiscDVDROM;
            case 2:
                return kDiscDVDR;
            case 3:
                return kDiscDVDRW;
            case 4:
                return kDiscDVDPlusR;
            case 5:
                return kDiscDVDPlusRW;
            default:
                return kDiscUnknownDVD;
        }
    }
    if (info.discStatus == 0) return kDiscBlankCD;
    if (info.discType == 0x10) return kDiscCDI;
    if (info.discType == 0x00 || info.discType == 0x20) {
        if (!audio) return kDiscData;
        if (!startsWithAudio) return kDiscMixedMode;
        if (data) return kDiscCDExtra;
        return kDiscAudio;
    }
    return kDiscUnknownCD;
}

void DeviceListManager::checkDiskStatusProgress(DC_DeviceRef ref) {
    // 1. Under the lock: clear busy entries, number an examination for each idle one.
    std::vector<Examination> todo;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        auto consider = [&](DeviceItem& e, bool pseudoIsBusy) {
            if (e.status != kDriveReady || (pseudoIsBusy && e.deviceRef == kDC_ImageDeviceRef)) {
                clearBusy(e.discInfo);
                // Whatever an earlier examination still brings back is older than this.
                appliedDiscTicket_[e.deviceRef] = ++discTicket_;
                return;
            }
            Examination x;
            x.ref = e.deviceRef;
            x.ticket = ++discTicket_;
            todo.push_back(std::move(x));
        };
        if (ref == kDC_NoDevice) {
            for (DeviceItem& e : deviceList) consider(e, true);
        } else {
            const int i = indexOfRef(ref);
            if (i < 0) return;
            consider(deviceList[std::size_t(i)], false);
        }
    }
    // 2. Without the lock: the disc queries (several drive commands each). Asked, never taken: the
    // windows read this on their thread, so nothing is unmounted and no other program's hold is
    // waited for.
    for (Examination& x : todo) {
        GDT_DiscInfo* info = nullptr;
        MMC_SenseData sense{};
        const DC_QuestionsOnly questions;
        const tvx::Status s =
            options_.discQuery ? options_.discQuery(x.ref, &info) : GDT_GetDiscInfo(x.ref, &info, &sense);
        if (s != tvx::kNoErr) {
            std::free(info);
            info = nullptr;
            // Not ready because a program blanks or formats the disc, or held by another program
            // that lets no question through: busy, not empty.
            x.busy = s == kDC_ErrNoExclusive || driveBusyWithOperation(s, sense);
        }
        x.info.reset(info);
    }
    // 3. Under the lock again: store into the entry that has the reference now, newest answer only.
    bool changed = false;
    {
        std::lock_guard<std::recursive_mutex> g(mutex_);
        for (const Examination& x : todo) {
            const int i = indexOfRef(x.ref);
            if (i < 0) continue;  // the drive went away meanwhile
            std::uint64_t& applied = appliedDiscTicket_[x.ref];
            if (x.ticket <= applied) continue;
            applied = x.ticket;
            changed = apply(deviceList[std::size_t(i)].discInfo, x.info.get(), x.busy) || changed;
        }
    }
    // 4. After the lock: observers call back into the manager.
    if (changed) {
        tvx::NotificationCenter& center =
            options_.center ? *options_.center : tvx::NotificationCenter::defaultCenter();
        center.post(kDriveInfoUpdatedNotification, this);
    }
}

DiscInDriveInfo DeviceListManager::getDiscInfo(DC_DeviceRef ref) {
    std::lock_guard<std::recursive_mutex> g(mutex_);
    const int i = indexOfRef(ref);
    return i < 0 ? DiscInDriveInfo{} : deviceList[std::size_t(i)].discInfo;
}

std::uint8_t DeviceListManager::DDI_getTrayStatus(DC_DeviceRef ref) {
    return getDiscInfo(ref).trayStatus;
}

DiscTypeEnum DeviceListManager::DDI_getDiscTypeEnum(DC_DeviceRef ref) {
    return getDiscInfo(ref).discTypeEnum;
}

std::uint32_t DeviceListManager::DDI_getDiscType(DC_DeviceRef ref) {
    return getDiscInfo(ref).discType;
}

std::uint64_t DeviceListManager::DDI_getFreeSpace(DC_DeviceRef ref) {
    return std::uint64_t(getDiscInfo(ref).freeBlocks) * kBlockBytes;
}

std::uint64_t DeviceListManager::DDI_getUsedSpace(DC_DeviceRef ref) {
    return std::uint64_t(getDiscInfo(ref).usedBlocks) * kBlockBytes;
}

std::string DeviceListManager::DDI_getFreeSpaceText(DC_DeviceRef ref) {
    const DiscInDriveInfo d = getDiscInfo(ref);
    return tvx::gui::framesToString(d.freeBlocks, d.blockSize ? d.blockSize : kBlockBytes);
}

std::string DeviceListManager::DDI_getUsedSpaceText(DC_DeviceRef ref) {
    const DiscInDriveInfo d = getDiscInfo(ref);
    return tvx::gui::framesToString(d.usedBlocks, d.blockSize ? d.blockSize : kBlockBytes);
}

std::uint8_t DeviceListManager::DDI_getDiscStatus(DC_DeviceRef ref) {
    return getDiscInfo(ref).discStatus;
}

std::uint8_t DeviceListManager::DDI_getRewritable(DC_DeviceRef ref) {
    return getDiscInfo(ref).rewritable;
}
