/*
 * Puts SCSI questions to a drive through the platform's authoring interface, and looks up what the
 * platform's backend knows of the medium in it. The command wrappers each build a CDB and hand it
 * to runQuery, which turns refusals and drive errors into engine codes; the tray calls use the
 * same device record directly. The disc lookups go by drive path through DC_Backend, where
 * getDeviceTOCnBSDPath decides whether a CD is present, and the search by file path matches mount
 * sources against the media of the listed drives.
 */
#include "engine/device/MacXQueries.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "engine/device/DeviceConnectionInternal.h"
#include "platform/core/ByteOrder.h"
#include "platform/device/Mmc.h"
#include "platform/files/Paths.h"

using tvx::device::DataDirection;
using tvx::device::ScsiRequest;
using tvx::device::ScsiResult;

namespace {

constexpr std::uint32_t kQueryTimeoutMs = 30000;

// Shared path of the query wrappers. A null buffer or a zero length makes the query one without
// data, whatever the CDB says. `sense` may be null and is written only when the command ran and
// ended with a task status other than good, so a caller must not read it after another result.
template <std::size_t N>
tvx::Status runQuery(DC_DeviceRef device, const std::array<std::uint8_t, N>& cdb, void* buffer,
                     std::uint16_t length, MMC_SenseData* sense) {
    static_assert(N <= tvx::device::kMaxCdbLength);
    auto d = GetMMCDeviceData(device);  // our share keeps the record alive through the call
    if (!d || !d->mmcInterface) return kDC_ErrNoDevice;
    ScsiRequest q;
    std::copy(cdb.begin(), cdb.end(), q.cdb.begin());
    q.cdbLength = static_cast<std::uint8_t>(cdb.size());
    q.buffer = static_cast<std::uint8_t*>(buffer);
    q.length = buffer ? length : 0;
    q.direction = buffer && length ? DataDirection::FromDevice : DataDirection::None;
    q.timeoutMs = kQueryTimeoutMs;
    ScsiResult r;
    const tvx::PlatformStatus s = d->mmcInterface->query(q, r);
    // Tested ahead of the general status so that the caller can tell "ask again by command" from a
    // real failure; lowStatus would turn it into an ordinary platform code.
    if (s == tvx::kPlatformExclusiveAccess) return kDC_ErrAskByCommand;
    // The platform call can succeed while the drive refuses the command, so both results count:
    // platform OK with a bad task status is an error that carries sense.
    if (s == tvx::kPlatformOK && r.taskStatus != tvx::device::kTaskGood) {
        if (sense) {
            sense->key = r.senseKey();
            sense->code = r.asc();
            sense->qualifier = r.ascq();
        }
        return kDC_ErrCheckCondition;
    }
    return tvx::lowStatus(s);
}

}  // namespace

tvx::Status DC_MacX_ReadTOC(DC_DeviceRef device, std::uint32_t msf, std::uint8_t format,
                            std::uint8_t trackOrSession, void* buffer, std::uint16_t length,
                            MMC_SenseData* sense) {
    return runQuery(device, tvx::mmc::readTocCdb(msf != 0, format, trackOrSession, length), buffer, length,
                    sense);
}

tvx::Status DC_MacX_ReadDiscInfo(DC_DeviceRef device, void* buffer, std::uint16_t length,
                                 MMC_SenseData* sense) {
    return runQuery(device, tvx::mmc::readDiscInformationCdb(length), buffer, length, sense);
}

// Only the low two bits of the address type reach the CDB: 5 is sent as 1. The same mask guards
// `rt` in DC_MacX_GetConfiguration.
tvx::Status DC_MacX_ReadTrackInfo(DC_DeviceRef device, std::uint8_t addressType, std::uint32_t lbaOrTrack,
                                  void* buffer, std::uint16_t length, MMC_SenseData* sense) {
    return runQuery(device, tvx::mmc::readTrackInformationCdb(addressType & 0x03, lbaOrTrack, length), buffer,
                    length, sense);
}

tvx::Status DC_MacX_GetConfiguration(DC_DeviceRef device, std::uint8_t rt, std::uint16_t startingFeature,
                                     void* buffer, std::uint16_t length, MMC_SenseData* sense) {
    return runQuery(device, tvx::mmc::getConfigurationCdb(rt & 0x03, startingFeature, length), buffer, length,
                    sense);
}

tvx::Status DC_MacX_TestUnitReady(DC_DeviceRef device, MMC_SenseData* sense) {
    // The array names only its first byte; the language sets the other five to zero, which gives
    // the full 6-byte CDB.
    return runQuery(device, std::array<std::uint8_t, 6>{tvx::mmc::op::kTestUnitReady}, nullptr, 0, sense);
}

tvx::Status DC_MacX_GetTrayState(DC_DeviceRef device, std::uint8_t* state) {
    if (!state) return tvx::kErrBadArgument;
    auto d = GetMMCDeviceData(device);
    if (!d || !d->mmcInterface) return kDC_ErrNoDevice;
    bool open = false;
    // *state is written only after the platform call succeeds, so on an error the caller's byte
    // keeps its old value.
    if (d->mmcInterface->getTrayState(open) != tvx::kPlatformOK) return kDC_ErrNotDelivered;
    *state = open ? 1 : 0;
    return tvx::kNoErr;
}

tvx::Status DC_MacX_SetTrayState(DC_DeviceRef device, std::uint8_t state) {
    auto d = GetMMCDeviceData(device);
    if (!d || !d->mmcInterface) return kDC_ErrNoDevice;
    if (d->mmcInterface->setTrayState(state != 0) != tvx::kPlatformOK) return kDC_ErrNotDelivered;
    return tvx::kNoErr;
}

int DC_MacX_IsPureReader(DC_DeviceRef device) {
    // The image reference is answered before the lookup, because a reference without a device
    // record counts as a reader below and would give 1.
    if (device == kDC_ImageDeviceRef) return 0;
    auto d = GetMMCDeviceData(device);
    if (!d) return 1;
    // Only the lowest bit of the kind decides: kind 2 answers 0, kind 3 answers 1.
    return d->device.kind & 1;
}

bool getDeviceTOCnBSDPath(const std::string& drivePath, std::uint8_t** toc, int* tocLength,
                          std::string* path) {
    if (!toc || !tocLength || !path) return false;
    *toc = nullptr;
    *tocLength = 0;
    // The outputs are cleared before the first lookup, so each later return leaves them defined,
    // and a caller may free *toc even when no CD was found.
    path->clear();
    auto backend = DC_Backend();
    if (!backend) return false;
    const auto medium = backend->mediumOf(drivePath);
    if (!medium || !medium->isCD) return false;  // a DVD is no CD, whatever the drive
    // The platform's raw path of the medium; where it gives none, the medium's own device.
    *path = medium->rawDevicePath;
    if (path->empty() && !medium->deviceName.empty()) *path = "/dev/" + medium->deviceName;
    if (!medium->toc.empty()) {
        // Copied with malloc because callers release it with std::free. If the allocation fails,
        // or the medium has no table, the result is still true with a null table and length 0, so
        // callers must test *toc.
        auto* copy = static_cast<std::uint8_t*>(std::malloc(medium->toc.size()));
        if (copy) {
            std::memcpy(copy, medium->toc.data(), medium->toc.size());
            *toc = copy;
            *tocLength = static_cast<int>(medium->toc.size());
        }
    }
    return true;
}

tvx::Status DC_MacX_GetTOCnBSDPath(DC_DeviceRef device, std::uint8_t** toc, int* tocLength,
                                   std::string* path) {
    std::string drivePath;
    if (!GetServiceObject(device, &drivePath)) return kDC_ErrNoDevice;
    // The result is dropped on purpose: a drive without a CD is no error here, and the cleared
    // outputs tell the caller so.
    getDeviceTOCnBSDPath(drivePath, toc, tocLength, path);
    return tvx::kNoErr;
}

tvx::Status DC_MacX_GetTOCnBSDPath(DC_DeviceRef device, std::uint8_t** toc, int* tocLength, char* path,
                                   std::uint16_t pathLength) {
    // With unusable outputs the call still reports whether the drive exists, but fetches nothing,
    // so no table is allocated that nobody could free.
    if (!toc || !tocLength || !path || pathLength < 12) {
        std::string drivePath;
        return GetServiceObject(device, &drivePath) ? tvx::kNoErr : kDC_ErrNoDevice;
    }
    std::string raw;
    const tvx::Status s = DC_MacX_GetTOCnBSDPath(device, toc, tocLength, &raw);
    if (s != tvx::kNoErr) return s;
    // A path the buffer cannot hold whole is not given in part.
    path[0] = '\0';
    // Strictly less leaves room for the terminator: a path of 11 characters fits a 12-byte buffer,
    // one of 12 does not. The table is handed over even when the path is left out.
    if (raw.size() < pathLength) std::memcpy(path, raw.c_str(), raw.size() + 1);
    return tvx::kNoErr;
}

int DC_MacX_MountMedia(DC_DeviceRef device) {
    std::string drivePath;
    if (!GetServiceObject(device, &drivePath)) return 0;
    std::uint8_t* toc = nullptr;
    int tocLength = 0;
    std::string path;
    const bool cd = getDeviceTOCnBSDPath(drivePath, &toc, &tocLength, &path);
    // Only the yes or no and the path matter here; the table is a by-product that has to be
    // released on both outcomes.
    std::free(toc);
    if (!cd || path.empty()) return 0;
    auto backend = DC_Backend();
    const auto medium = backend ? backend->mediumOf(drivePath) : std::nullopt;
    // Mounting goes by device name, not by raw path, so the medium is looked up again. If it has
    // gone or has no name by then, no request is made and the answer is still 1.
    if (medium && !medium->deviceName.empty()) backend->requestMount(medium->deviceName);
    return 1;
}

namespace {

// True when `dir` is `path` or one of its folders, compared by whole components.
bool isFolderOf(const std::string& dir, const std::string& path) {
    // The root needs its own case: it already ends in a slash, so the test below would look for a
    // second one at index 1 and reject "/Volumes".
    if (dir == "/") return !path.empty() && path[0] == '/';
    if (path.compare(0, dir.size(), dir) != 0) return false;
    // The character after the prefix must be a slash: "/Volumes/Disc" is no folder of
    // "/Volumes/Disc 2/a", where index 13 holds a space.
    return path.size() == dir.size() || path[dir.size()] == '/';
}

std::string resolved(const char* path) {
    return tvx::files::resolvedPath(path);
}

}  // namespace

int DC_MacX_MediumOfPath(const char* path, DC_DeviceRef* drive, bool* isCD) {
    if (!path || !*path || !drive || !isCD) return 0;
    const std::string file = resolved(path);
    auto backend = DC_Backend();
    if (file.empty() || !backend) return 0;
    // The file system the file lies on: the deepest mount point above it.
    std::string source, mountPoint;
    for (const auto& m : backend->mountTable()) {
        std::string mp = resolved(m.mountPoint.c_str());
        // A mount point that does not resolve is compared as the table spells it, rather than
        // being dropped.
        if (mp.empty()) mp = m.mountPoint;
        // For "/Volumes/Disc/a.txt" both "/" and "/Volumes/Disc" match, and the longer one wins
        // whatever the table's order. Of two equally long ones the first stays.
        if (isFolderOf(mp, file) && (source.empty() || mp.size() > mountPoint.size())) {
            source = m.source;
            mountPoint = mp;
        }
    }
    if (source.empty()) return 0;
    DC_Device* list = nullptr;
    const short n = DC_GetConnectedDeviceList(&list);
    int found = 0;
    for (short i = 0; i < n && !found; ++i) {
        std::string drivePath;
        if (!DC_GetDevicePath(list[i].deviceRef, &drivePath)) continue;
        const auto medium = backend->mediumOf(drivePath);
        if (!medium || medium->deviceName.empty()) continue;
        if (!tvx::device::isDeviceOrPartition(source, medium->deviceName)) continue;
        *drive = list[i].deviceRef;
        *isCD = medium->isCD;
        found = 1;
    }
    std::free(list);
    return found;
}
