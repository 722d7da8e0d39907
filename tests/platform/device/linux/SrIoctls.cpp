#include "tests/platform/device/linux/SrIoctls.h"

#include <linux/cdrom.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/device/Mmc.h"

namespace tvx::test {

namespace {

// The version the block layer's SG_IO reports (block/scsi_ioctl.c, sg_version_num).
constexpr int kSgVersion = 30527;
// The largest transfer of an ATAPI drive's queue: SG_GET_RESERVED_SIZE reports no more.
constexpr int kQueueMaxBytes = 65536;
// The kernel retries a command that finds the drive becoming ready, ten times (sr_do_ioctl).
constexpr int kBecomingReadyRetries = 10;

// One command as the kernel sends it to the drive.
struct Sent {
    device::ScsiResult r;
    bool good() const { return r.transport == kPlatformOK && r.taskStatus == device::kTaskGood; }
};

Sent send(device::ScsiTarget& target, const std::uint8_t* cdb, std::size_t cdbLength,
          std::uint8_t* buffer = nullptr, std::uint32_t length = 0) {
    device::ScsiRequest q;
    std::memcpy(q.cdb.data(), cdb, cdbLength);
    q.cdbLength = std::uint8_t(cdbLength);
    q.buffer = buffer;
    q.length = length;
    q.direction = buffer ? device::DataDirection::FromDevice : device::DataDirection::None;
    return {target.execute(q)};
}

// sr_do_ioctl: retried on a unit attention and while the drive becomes ready; the failure as the
// errno the driver gives it, the drive's last answer in `last`.
int srDoIoctl(device::ScsiTarget& target, const std::uint8_t* cdb, std::size_t cdbLength,
              std::uint8_t* buffer, std::uint32_t length, device::DataDirection direction,
              device::ScsiResult* last = nullptr) {
    for (int tries = 0;; ++tries) {
        device::ScsiRequest q;
        std::memcpy(q.cdb.data(), cdb, cdbLength);
        q.cdbLength = std::uint8_t(cdbLength);
        q.buffer = length ? buffer : nullptr;
        q.length = q.buffer ? length : 0;
        q.direction = q.buffer ? direction : device::DataDirection::None;
        const Sent s{target.execute(q)};
        if (last) *last = s.r;
        if (s.good()) return 0;
        if (s.r.transport != kPlatformOK) return EIO;
        const std::uint8_t key = s.r.senseKey();
        const bool retry = key == mmc::key::kUnitAttention ||
                           (key == mmc::key::kNotReady && s.r.asc() == mmc::asc::kLogicalUnitNotReady &&
                            s.r.ascq() == mmc::asc::kQualBecomingReady);
        if (retry && tries < kBecomingReadyRetries) continue;
        return key == mmc::key::kNotReady || key == mmc::key::kUnitAttention ? ENOMEDIUM : EIO;
    }
}

int srDoIoctl(device::ScsiTarget& target, const mmc::Cdb10& cdb, std::uint8_t* buffer, std::uint32_t length) {
    return srDoIoctl(target, cdb.data(), cdb.size(), buffer, length, device::DataDirection::FromDevice);
}

// CDROM_SEND_PACKET (mmc_ioctl_cdrom_... over sr_packet): the caller's command as it stands, its
// sense copied back, -1 with the driver's errno when the drive did not end it GOOD.
IoctlReply sendPacket(device::ScsiTarget& target, const IoctlArg& arg) {
    auto* cgc = arg.memory
                    ? reinterpret_cast<cdrom_generic_command*>(arg.memory(sizeof(cdrom_generic_command)))
                    : nullptr;
    if (!cgc) return {-1, EFAULT};
    std::uint8_t* data = nullptr;
    if (cgc->buflen) {
        data = arg.pointee(offsetof(cdrom_generic_command, buffer), cgc->buflen);
        if (!data) return {-1, EFAULT};
    }
    const device::DataDirection direction =
        cgc->data_direction == CGC_DATA_WRITE  ? device::DataDirection::ToDevice
        : cgc->data_direction == CGC_DATA_READ ? device::DataDirection::FromDevice
                                               : device::DataDirection::None;
    device::ScsiResult r;
    const int err = srDoIoctl(target, cgc->cmd, CDROM_PACKET_SIZE, data, cgc->buflen, direction, &r);
    cgc->stat = err ? -err : 0;
    if (err && cgc->sense) {
        if (std::uint8_t* sense = arg.pointee(offsetof(cdrom_generic_command, sense), sizeof(request_sense)))
            std::memcpy(sense, r.sense.data(), std::min(sizeof(request_sense), r.sense.size()));
    }
    return err ? IoctlReply{-1, err} : IoctlReply{0, 0};
}

// CDROMREADTOCHDR (sr_read_tochdr): the first and last track of READ TOC format 0.
int readTocHeader(device::ScsiTarget& target, cdrom_tochdr& out) {
    std::array<std::uint8_t, 12> b{};
    const int err =
        srDoIoctl(target, mmc::readTocCdb(false, mmc::toc::kFormattedToc, 0, b.size()), b.data(), b.size());
    if (err) return err;
    out.cdth_trk0 = b[2];
    out.cdth_trk1 = b[3];
    return 0;
}

// CDROMREADTOCENTRY (cdrom_ioctl_read_tocentry with sr_read_tocentry): the entry is always read in
// MSF and turned into an LBA when the caller asked for one.
int readTocEntry(device::ScsiTarget& target, cdrom_tocentry& e) {
    const std::uint8_t requested = e.cdte_format;
    if (requested != CDROM_MSF && requested != CDROM_LBA) return EINVAL;
    std::array<std::uint8_t, 12> b{};
    const int err = srDoIoctl(target, mmc::readTocCdb(true, mmc::toc::kFormattedToc, e.cdte_track, b.size()),
                              b.data(), b.size());
    if (err) return err;
    e.cdte_ctrl = b[5] & 0x0F;
    e.cdte_adr = b[5] >> 4;
    e.cdte_datamode = (e.cdte_ctrl & CDROM_DATA_TRACK) ? 1 : 0;
    if (requested == CDROM_MSF) {
        e.cdte_addr.msf.minute = b[9];
        e.cdte_addr.msf.second = b[10];
        e.cdte_addr.msf.frame = b[11];
    } else {
        e.cdte_addr.lba = (b[9] * CD_SECS + b[10]) * CD_FRAMES + b[11] - CD_MSF_OFFSET;
    }
    e.cdte_format = requested;
    return 0;
}

// CDROM_DRIVE_STATUS (sr_drive_status).
int driveStatus(device::ScsiTarget& target) {
    const std::uint8_t tur[6] = {mmc::op::kTestUnitReady};
    Sent s = send(target, tur, sizeof tur);
    if (!s.good() && s.r.senseKey() == mmc::key::kUnitAttention) s = send(target, tur, sizeof tur);
    if (s.good()) return CDS_DISC_OK;
    const std::uint8_t key = s.r.senseKey(), asc = s.r.asc(), ascq = s.r.ascq();
    if (key == mmc::key::kNotReady && asc == mmc::asc::kLogicalUnitNotReady &&
        ascq == mmc::asc::kQualBecomingReady)
        return CDS_DRIVE_NOT_READY;
    // The media event of GET EVENT STATUS NOTIFICATION, polled.
    std::array<std::uint8_t, 8> ev{};
    const std::uint8_t gesn[10] = {
        mmc::op::kGetEventStatusNotification, 0x01, 0, 0, 0x10, 0, 0, 0, ev.size()};
    if (send(target, gesn, sizeof gesn, ev.data(), ev.size()).good() && (ev[2] & 0x07) == 0x04) {
        if (ev[5] & 0x02) return CDS_DISC_OK;
        return (ev[5] & 0x01) ? CDS_TRAY_OPEN : CDS_NO_DISC;
    }
    if (key == mmc::key::kNotReady && asc == mmc::asc::kLogicalUnitNotReady) return CDS_DISC_OK;
    return asc == mmc::asc::kMediumNotPresent ? CDS_NO_DISC : CDS_TRAY_OPEN;
}

// CDROM_DISC_STATUS (cdrom_ioctl_disc_status over cdrom_count_tracks). The kernel counts data
// tracks by the format it asked for, never 0x10 or 0x20, so every data disc reads as CDS_DATA_1.
int discStatus(device::ScsiTarget& target) {
    cdrom_tochdr h{};
    if (const int err = readTocHeader(target, h)) return err == ENOMEDIUM ? CDS_NO_DISC : CDS_NO_INFO;
    int audio = 0, data = 0;
    for (int t = h.cdth_trk0; t <= h.cdth_trk1; ++t) {
        cdrom_tocentry e{};
        e.cdte_track = std::uint8_t(t);
        e.cdte_format = CDROM_MSF;
        if (readTocEntry(target, e)) return CDS_NO_INFO;
        ++((e.cdte_ctrl & CDROM_DATA_TRACK) ? data : audio);
    }
    if (audio) return data ? CDS_MIXED : CDS_AUDIO;
    return data ? CDS_DATA_1 : CDS_NO_INFO;
}

// CDROMMULTISESSION (sr_cd_check and sr_get_last_session): the start of the last session's first
// track, 0 when that is track 1 or the drive gives no answer; xa_flag when the offset is not 0.
int multiSession(device::ScsiTarget& target, cdrom_multisession& ms) {
    const std::uint8_t requested = ms.addr_format;
    if (requested != CDROM_MSF && requested != CDROM_LBA) return EINVAL;
    std::array<std::uint8_t, 12> b{};
    int lba = 0;
    if (!srDoIoctl(target, mmc::readTocCdb(false, mmc::toc::kMultiSessionInfo, 0, b.size()), b.data(),
                   b.size()) &&
        getBE16(b.data()) >= 0x0A && b[6] > 1)
        lba = int(getBE32(b.data() + 8));
    ms.xa_flag = lba > 0;
    if (requested == CDROM_MSF) {
        const int frames = (lba + CD_MSF_OFFSET) & 0xFFFFFF;
        ms.addr.msf.minute = std::uint8_t(frames / (CD_SECS * CD_FRAMES));
        ms.addr.msf.second = std::uint8_t(frames / CD_FRAMES % CD_SECS);
        ms.addr.msf.frame = std::uint8_t(frames % CD_FRAMES);
    } else {
        ms.addr.lba = lba;
    }
    ms.addr_format = requested;
    return 0;
}

// CDROM_GET_CAPABILITY: what sr registers, less what page 0x2A denies (sr's get_capabilities).
int capability(device::ScsiTarget& target) {
    int caps = CDC_CLOSE_TRAY | CDC_OPEN_TRAY | CDC_LOCK | CDC_SELECT_SPEED | CDC_MULTI_SESSION | CDC_MCN |
               CDC_MEDIA_CHANGED | CDC_PLAY_AUDIO | CDC_RESET | CDC_DRIVE_STATUS | CDC_CD_R | CDC_CD_RW |
               CDC_DVD | CDC_DVD_R | CDC_DVD_RAM | CDC_GENERIC_PACKET;
    std::array<std::uint8_t, 64> b{};
    const mmc::Cdb10 cdb = mmc::modeSense10Cdb(mmc::page::kCurrentValues, mmc::page::kCapabilities, b.size());
    if (srDoIoctl(target, cdb, b.data(), b.size())) {
        // A drive without the page: sr keeps only what every drive can.
        return caps &
               ~(CDC_CD_R | CDC_CD_RW | CDC_DVD_R | CDC_DVD | CDC_DVD_RAM | CDC_SELECT_SPEED | CDC_OPEN_TRAY);
    }
    const std::size_t n = 8 + getBE16(b.data() + 6);
    if (n + 7 > b.size()) return caps;
    const std::uint8_t* p = b.data() + n;
    if (!(p[2] & 0x08)) caps &= ~CDC_DVD;
    if (!(p[3] & 0x20)) caps &= ~CDC_DVD_RAM;
    if (!(p[3] & 0x10)) caps &= ~CDC_DVD_R;
    if (!(p[3] & 0x02)) caps &= ~CDC_CD_RW;
    if (!(p[3] & 0x01)) caps &= ~CDC_CD_R;
    if (!(p[6] & 0x08)) caps &= ~CDC_OPEN_TRAY;
    return caps;
}

// CDROM_SELECT_SPEED (sr_select_speed): SET CD SPEED with the read speed in x (0: the fastest), the
// write speed left 0.
int selectSpeed(device::ScsiTarget& target, unsigned long speed) {
    constexpr unsigned long kKBPerX = 177, kFastest = 0xFFFF;
    speed = std::min(speed, kFastest / kKBPerX);
    speed = speed == 0 ? kFastest : speed * kKBPerX;
    const std::uint8_t cdb[12] = {mmc::op::kSetCdSpeed, 0, std::uint8_t(speed >> 8), std::uint8_t(speed)};
    return srDoIoctl(target, cdb, sizeof cdb, nullptr, 0, device::DataDirection::None);
}

template <class T>
T* structAt(const IoctlArg& arg) {
    return arg.memory ? reinterpret_cast<T*>(arg.memory(sizeof(T))) : nullptr;
}

IoctlReply ok(int result = 0) {
    return {result, 0};
}
IoctlReply failed(int error) {
    return {-1, error};
}

// Writes one value of the caller's type into its memory.
template <class T>
IoctlReply put(const IoctlArg& arg, T value) {
    T* p = structAt<T>(arg);
    if (!p) return failed(EFAULT);
    std::memcpy(p, &value, sizeof value);
    return ok();
}

}  // namespace

std::optional<IoctlReply> answerSrIoctl(device::ScsiTarget& target, SrDriverState& state,
                                        unsigned long request, const IoctlArg& arg) {
    const ScsiAddress& a = state.address;
    switch (request) {
        case SG_GET_VERSION_NUM:
            return put(arg, kSgVersion);
        case SG_EMULATED_HOST:  // the block layer's answer for every device it carries SG_IO to
            return put(arg, 1);
        // scsi_ioctl.c: a reserved size is kept up to the queue's largest transfer, a negative one
        // refused (cdparanoia doubles it until the call fails, then asks what it got).
        case SG_GET_RESERVED_SIZE:
            return put(arg, std::min(state.reservedSize, kQueueMaxBytes));
        case SG_SET_RESERVED_SIZE: {
            const int* size = structAt<const int>(arg);
            if (!size) return failed(EFAULT);
            if (*size < 0) return failed(EINVAL);
            state.reservedSize = std::min(*size, kQueueMaxBytes);
            return ok();
        }
        case SG_SET_TIMEOUT:
            return ok();
        case SG_GET_TIMEOUT:
            return ok(60 * 100);  // in jiffies at HZ 100, the block layer's default
        case SG_GET_SCSI_ID: {
            sg_scsi_id id{};
            id.host_no = a.host;
            id.channel = a.channel;
            id.scsi_id = a.id;
            id.lun = a.lun;
            id.scsi_type = 5;  // CD/DVD device
            id.h_cmd_per_lun = 1;
            id.d_queue_depth = 1;
            return put(arg, id);
        }
        case SCSI_IOCTL_GET_IDLUN: {
            const int idlun[2] = {
                (a.id & 0xFF) | (a.lun & 0xFF) << 8 | (a.channel & 0xFF) << 16 | (a.host & 0xFF) << 24,
                a.host};
            auto* p = structAt<int[2]>(arg);
            if (!p) return failed(EFAULT);
            std::memcpy(p, idlun, sizeof idlun);
            return ok();
        }
        case SCSI_IOCTL_GET_BUS_NUMBER:
            return put(arg, a.host);
        case CDROMREADTOCHDR: {
            auto* h = structAt<cdrom_tochdr>(arg);
            if (!h) return failed(EFAULT);
            const int err = readTocHeader(target, *h);
            return err ? failed(err) : ok();
        }
        case CDROMREADTOCENTRY: {
            auto* e = structAt<cdrom_tocentry>(arg);
            if (!e) return failed(EFAULT);
            const int err = readTocEntry(target, *e);
            return err ? failed(err) : ok();
        }
        case CDROMMULTISESSION: {
            auto* ms = structAt<cdrom_multisession>(arg);
            if (!ms) return failed(EFAULT);
            const int err = multiSession(target, *ms);
            return err ? failed(err) : ok();
        }
        case CDROM_GET_MCN: {
            // The cdrom driver asks READ SUB-CHANNEL for the media catalog number (format 2).
            auto* mcn = structAt<cdrom_mcn>(arg);
            if (!mcn) return failed(EFAULT);
            std::array<std::uint8_t, 24> b{};
            const mmc::Cdb10 cdb{mmc::op::kReadSubChannel, 0, 0x40, 0x02, 0, 0, 0, 0, std::uint8_t(b.size())};
            if (const int err = srDoIoctl(target, cdb, b.data(), b.size())) return failed(err);
            std::memcpy(mcn->medium_catalog_number, b.data() + 9, 13);
            mcn->medium_catalog_number[13] = 0;
            return ok();
        }
        case CDROMSUBCHNL: {
            // The current position (READ SUB-CHANNEL format 1), in MSF or LBA as asked.
            auto* sc = structAt<cdrom_subchnl>(arg);
            if (!sc) return failed(EFAULT);
            const bool msf = sc->cdsc_format == CDROM_MSF;
            std::array<std::uint8_t, 16> b{};
            const mmc::Cdb10 cdb{
                mmc::op::kReadSubChannel, std::uint8_t(msf ? 0x02 : 0), 0x40, 0x01, 0, 0, 0, 0,
                std::uint8_t(b.size())};
            if (const int err = srDoIoctl(target, cdb, b.data(), b.size())) return failed(err);
            sc->cdsc_audiostatus = b[1];
            sc->cdsc_adr = b[5] >> 4;
            sc->cdsc_ctrl = b[5] & 0x0F;
            sc->cdsc_trk = b[6];
            sc->cdsc_ind = b[7];
            if (msf) {
                sc->cdsc_absaddr.msf = {b[9], b[10], b[11]};
                sc->cdsc_reladdr.msf = {b[13], b[14], b[15]};
            } else {
                sc->cdsc_absaddr.lba = int(getBE32(b.data() + 8));
                sc->cdsc_reladdr.lba = int(getBE32(b.data() + 12));
            }
            return ok();
        }
        case CDROM_GET_CAPABILITY:
            return ok(capability(target));
        case CDROM_DRIVE_STATUS:
            // sr is no changer: whatever slot is asked (eject -T passes none), the drive answers.
            return ok(driveStatus(target));
        case CDROM_SELECT_SPEED:
            if (!(capability(target) & CDC_SELECT_SPEED)) return failed(ENOSYS);
            return selectSpeed(target, arg.value) ? failed(EIO) : ok();
        case CDROM_DISC_STATUS:
            return ok(discStatus(target));
        case CDROM_MEDIA_CHANGED: {
            const bool changed = state.mediaChanged;
            state.mediaChanged = false;
            return ok(changed ? 1 : 0);
        }
        case CDROM_LOCKDOOR: {
            state.keepLocked = arg.value != 0;
            const mmc::Cdb10 cdb{mmc::op::kPreventAllowMediumRemoval, 0, 0, 0,
                                 std::uint8_t(arg.value ? 1 : 0)};
            const int err = srDoIoctl(target, cdb, nullptr, 0);
            return err ? failed(err) : ok();
        }
        case CDROM_SEND_PACKET:
            return sendPacket(target, arg);
        case CDROMEJECT: {
            // As the cdrom driver: refused while a program keeps the door locked (or the drive is
            // open more than once: the preload tells that on the caller's side); else the door is
            // unlocked and the tray opened.
            if (state.keepLocked) return failed(EBUSY);
            const mmc::Cdb10 allow{mmc::op::kPreventAllowMediumRemoval, 0, 0, 0, 0};
            if (const int err = srDoIoctl(target, allow, nullptr, 0)) return failed(err);
            return target.setTray(true) == kPlatformOK ? ok() : failed(EIO);
        }
        case CDROMCLOSETRAY:
            return target.setTray(false) == kPlatformOK ? ok() : failed(EIO);
        default:  // SG_GET_SG_TABLESIZE among them: the sg driver's own, ENOTTY from sr
            return std::nullopt;
    }
}

}  // namespace tvx::test
