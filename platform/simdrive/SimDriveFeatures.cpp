// The simulated drive's features and mode pages: GET CONFIGURATION, MODE SENSE(10) and MODE
// SELECT(10) of the write parameters, capabilities and vendor pages.
#include "platform/simdrive/SimDriveExec.h"

namespace tvx::simdrive::detail {

namespace feature = mmc::feature;
namespace page = mmc::page;

void Exec::getConfiguration() {
    const std::uint8_t rt = c_[1] & 0x03;
    const std::uint16_t startFeature = getBE16(c_ + 2);
    if (rt == 3) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    const Profile cur = spec_.noCurrentProfile ? Profile::None : profile();
    std::vector<Profile> profiles;
    if (spec_.readsDVD) {
        if (spec_.writesDVD) {
            profiles.push_back(Profile::DVDPlusR);
            profiles.push_back(Profile::DVDPlusRW);
            profiles.push_back(Profile::DVDRWSequential);
            profiles.push_back(Profile::DVDRWRestricted);
            profiles.push_back(Profile::DVDR);
        }
        profiles.push_back(Profile::DVDROM);
    }
    if (spec_.writesCD) {
        profiles.push_back(Profile::CDRW);
        profiles.push_back(Profile::CDR);
    }
    profiles.push_back(Profile::CDROM);
    const auto hasProfile = [&](Profile p) {
        return std::find(profiles.begin(), profiles.end(), p) != profiles.end();
    };
    const bool cd = isCD(cur), dvd = isDVD(cur);
    struct Feature {
        std::uint16_t code;
        std::uint8_t version;
        bool persistent, current;
        std::vector<std::uint8_t> data;
    };
    std::vector<Feature> fs;
    {
        std::vector<std::uint8_t> pl;
        for (Profile p : profiles) {
            const auto number = std::uint16_t(p);
            pl.push_back(std::uint8_t(number >> 8));
            pl.push_back(std::uint8_t(number));
            pl.push_back(p == cur ? 0x01 : 0x00);  // CurrentP
            pl.push_back(0);
        }
        fs.push_back({feature::kProfileList, 0, true, true, pl});
    }
    fs.push_back({feature::kCore, 1, true, true, {0, 0, 0, 2, 0, 0, 0, 0}});  // core: ATAPI
    fs.push_back({feature::kRemovableMedium,
                  0,
                  true,
                  true,
                  {std::uint8_t(0x20 | 0x08 | 0x01), 0, 0, 0}});  // tray, eject, can lock
    fs.push_back({feature::kRandomReadable,
                  0,
                  false,
                  cd || dvd,
                  {0, 0, 0x08, 0x00, 0, std::uint8_t(dvd ? 16 : 1), 0, 0}});
    fs.push_back({feature::kMultiRead, 0, false, cd, {}});
    fs.push_back({feature::kCdRead, 1, false, cd, {0x01, 0, 0, 0}});  // CD-Text: READ TOC format 5
    if (spec_.readsDVD) fs.push_back({feature::kDvdRead, 0, false, dvd, {}});
    if (hasProfile(Profile::DVDPlusRW))
        fs.push_back({feature::kRandomWritable,
                      0,
                      false,
                      cur == Profile::DVDPlusRW,
                      {0x00, 0x23, 0x2F, 0x5F, 0, 0, 0x08, 0, 0, 0x10, 0, 0}});
    if (hasProfile(Profile::CDR) || hasProfile(Profile::DVDR)) {
        const bool current = cur == Profile::CDR || cur == Profile::CDRW || cur == Profile::DVDR ||
                             cur == Profile::DVDRWSequential;
        fs.push_back({feature::kIncrementalStreamingWritable,
                      1,
                      false,
                      current,
                      {0x00, 0xFF, 0x00, 0x01, 0x01, 0, 0, 0}});
    }
    if (hasProfile(Profile::DVDPlusRW))
        fs.push_back(
            {feature::kFormattable,
             0,
             false,
             cur == Profile::DVDPlusRW || cur == Profile::DVDRWSequential || cur == Profile::DVDRWRestricted,
             {}});
    if (hasProfile(Profile::DVDPlusRW))
        fs.push_back({feature::kDvdPlusRw, 0, false, cur == Profile::DVDPlusRW, {0x01, 0, 0, 0}});
    if (hasProfile(Profile::DVDPlusR))
        fs.push_back({feature::kDvdPlusR, 0, false, cur == Profile::DVDPlusR, {0x01, 0, 0, 0}});
    // Rigid Restricted Overwrite: blanking, defect status data recorded and generated, intermediate
    // state (a quick format) are all offered.
    if (hasProfile(Profile::DVDRWRestricted))
        fs.push_back(
            {feature::kRigidRestrictedOverwrite, 0, false, cur == Profile::DVDRWRestricted, {0x0F, 0, 0, 0}});
    if (spec_.writesCD) {
        const bool current = cur == Profile::CDR || cur == Profile::CDRW;
        // Data block types 0, 8, 9, 10, 12 and 13, as track at once writes them.
        fs.push_back({feature::kCdTrackAtOnce,
                      2,
                      false,
                      current,
                      {std::uint8_t((spec_.bufe ? 0x40 : 0) | 0x06 | 0x01), 0, 0x37, 0x01}});
        const bool saoHere = cur == Profile::CDR || (cur == Profile::CDRW && spec_.sessionAtOnceCDRW);
        fs.push_back({feature::kCdMastering,
                      0,
                      false,
                      saoHere,
                      {std::uint8_t((spec_.bufe ? 0x40 : 0) | 0x20 | 0x04 | 0x02), 0, 0, 0}});
        // maximum cue sheet length in the last three bytes
        std::uint8_t* mx = fs.back().data.data() + 1;
        putBE24(mx, 0xFFFF);
    }
    if (hasProfile(Profile::DVDR)) {
        const bool current = cur == Profile::DVDR || cur == Profile::DVDRWSequential;
        fs.push_back({feature::kDvdMinusRWrite,
                      1,
                      false,
                      current,
                      {std::uint8_t((spec_.bufe ? 0x40 : 0) | 0x04 | 0x02), 0, 0, 0}});
    }
    fs.push_back({feature::kPowerManagement, 0, true, true, {}});
    fs.push_back({feature::kTimeout, 0, true, true, {}});
    // Real Time Streaming, current with a DVD: READ BUFFER CAPACITY in blocks, SET CD SPEED, the
    // write speed descriptors of page 2A, GET PERFORMANCE type 03h and SET STREAMING write speeds.
    // (No stream writing: the drive has no WRITE (12).)
    if (spec_.readsDVD) fs.push_back({feature::kRealTimeStreaming, 3, false, dvd, {0x1E, 0, 0, 0}});
    std::vector<std::uint8_t> d(8, 0);
    putBE16(d.data() + 6, std::uint16_t(cur));
    for (const Feature& f : fs) {
        if (rt == 2 ? f.code != startFeature : f.code < startFeature) continue;
        if (rt == 1 && !f.current) continue;
        d.push_back(std::uint8_t(f.code >> 8));
        d.push_back(std::uint8_t(f.code));
        d.push_back(std::uint8_t(f.version << 2 | (f.persistent ? 2 : 0) | (f.current ? 1 : 0)));
        d.push_back(std::uint8_t(f.data.size()));
        d.insert(d.end(), f.data.begin(), f.data.end());
    }
    putBE32(d.data(), std::uint32_t(d.size() - 4));
    deliver(d, getBE16(c_ + 7));
}

std::vector<std::uint8_t> Exec::page05(int pc) const {
    std::vector<std::uint8_t> p(s_.page05.begin(), s_.page05.end());
    if (pc == page::kChangeableValues) {
        std::fill(p.begin() + 2, p.end(), 0xFF);
        p[2] = std::uint8_t((spec_.bufe ? 0x40 : 0) | 0x20 | 0x10 | 0x0F);
        p[6] = p[9] = 0;
        p[7] = 0x3F;
        p[4] = 0x0F;
    } else if (pc == page::kDefaultValues) {
        std::fill(p.begin() + 2, p.end(), 0);
        const bool dvdSeq = profile() == Profile::DVDR || profile() == Profile::DVDRWSequential;
        p[2] = dvdSeq ? 0x00 : 0x01;
        p[3] = 0x04;
        p[4] = 0x08;
        putBE16(&p[14], 150);
    }
    p[0] = page::kParametersSavable | page::kWriteParameters;
    return p;
}

// Read/Write Error Recovery (MMC, mode page 01h), which the Random Readable feature requires:
// the drive's default retries, none of its parameters changeable.
std::vector<std::uint8_t> Exec::page01(int pc) const {
    std::vector<std::uint8_t> p(12, 0);
    p[0] = page::kParametersSavable | page::kReadWriteErrorRecovery;
    p[1] = std::uint8_t(p.size() - 2);
    if (pc != page::kChangeableValues) {
        p[3] = 0x05;  // read retry count
        p[8] = 0x05;  // write retry count
    }
    return p;
}

std::vector<std::uint8_t> Exec::page2A() const {
    // One write speed descriptor per speed the medium in the drive takes, fastest first.
    std::vector<std::uint16_t> speeds = writeSpeedList();
    if (speeds.empty()) speeds.push_back(maxWriteKBs());
    std::sort(speeds.rbegin(), speeds.rend());
    std::vector<std::uint8_t> p(32 + 4 * speeds.size(), 0);
    p[0] = page::kParametersSavable | page::kCapabilities;
    p[1] = std::uint8_t(p.size() - 2);
    p[2] = 0x03 | (spec_.readsDVD ? 0x08 | 0x10 : 0);  // CD-R, CD-RW read; DVD-ROM, DVD-R read
    p[3] = (spec_.writesCD ? 0x01 | 0x02 | 0x04 : 0) | (spec_.writesDVD ? 0x10 : 0);  // test write
    p[4] = 0x70 | (spec_.bufe ? 0x80 : 0);                // multi-session, mode 2 forms, BUF
    p[5] = 0x01 | 0x02 | 0x04 | 0x20 | 0x40;              // CD-DA commands, accurate, R-W, ISRC, UPC
    p[6] = 0x20 | 0x08 | (s_.prevent ? 0x02 : 0) | 0x01;  // tray, eject, lock state, lock
    p[7] = 0x00;
    const std::uint16_t writeSpeed = writeSpeedKBs();
    putBE16(&p[8], maxReadKBs());
    putBE16(&p[10], 256);
    putBE16(&p[12], spec_.bufferKB);
    putBE16(&p[14], std::min(s_.readSpeed, maxReadKBs()));
    putBE16(&p[18], maxWriteKBs());
    putBE16(&p[20], writeSpeed);
    putBE16(&p[28], writeSpeed);
    putBE16(&p[30], std::uint16_t(speeds.size()));
    for (std::size_t i = 0; i < speeds.size(); ++i) putBE16(&p[34 + 4 * i], speeds[i]);
    return p;
}

std::vector<std::uint8_t> Exec::page30(int pc) const {
    std::vector<std::uint8_t> p(8, 0);
    p[0] = page::kParametersSavable | page::kVendorJustLink;
    p[1] = 6;
    p[2] = pc == 1 ? 0 : 0x01;
    p[3] = pc == 1 ? 0x01 : (pc == 2 ? 0 : (s_.justLinkOn ? 1 : 0));
    return p;
}

void Exec::modeSense() {
    const int pc = c_[2] >> 6;
    const std::uint8_t code = c_[2] & page::kCodeMask;
    if (pc == page::kSavedValues) {
        fail(mmc::sense::kSavingParametersNotSupported);
        return;
    }
    std::vector<std::uint8_t> d(8, 0);
    auto add = [&](const std::vector<std::uint8_t>& p) { d.insert(d.end(), p.begin(), p.end()); };
    if (code == page::kReadWriteErrorRecovery || code == page::kAllPages) add(page01(pc));
    if (code == page::kWriteParameters || code == page::kAllPages) add(page05(pc));
    if (code == page::kCapabilities || code == page::kAllPages) {
        std::vector<std::uint8_t> p = page2A();
        if (pc == page::kChangeableValues) std::fill(p.begin() + 2, p.end(), 0);
        add(p);
    }
    if ((code == page::kVendorJustLink || code == page::kAllPages) && spec_.justLink) add(page30(pc));
    if (d.size() == 8) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    putBE16(d.data(), std::uint16_t(d.size() - 2));
    deliver(d, getBE16(c_ + 7));
}

void Exec::modeSelect() {
    if (!(c_[1] & 0x10)) {
        fail(mmc::sense::kInvalidFieldInCdb);
        return;
    }
    const std::uint32_t length = getBE16(c_ + 7);
    if (length == 0) return;
    if (!dataOut(length)) return;
    if (length < 8) {
        fail(mmc::sense::kParameterListLengthError);
        return;
    }
    const std::uint8_t* p = q_.buffer;
    const std::uint16_t bdl = getBE16(p + 6);
    if (bdl != 0 && bdl != 8) {
        fail(mmc::sense::kInvalidFieldInParameterList);
        return;
    }
    std::size_t off = 8 + bdl;
    auto next05 = s_.page05;
    bool justLink = s_.justLinkOn;
    bool saw05 = false;
    while (off + 2 <= length) {
        const std::uint8_t code = p[off] & page::kCodeMask;
        const std::size_t plen = std::size_t(p[off + 1]) + 2;
        if (off + plen > length) {
            fail(mmc::sense::kParameterListLengthError);
            return;
        }
        const std::uint8_t* pg = p + off;
        if (code == page::kWriteParameters) {
            if (plen != kPage05Length) {
                fail(mmc::sense::kInvalidFieldInParameterList);
                return;
            }
            const std::vector<std::uint8_t> mask = page05(1);
            for (std::size_t i = 2; i < plen; ++i)
                if ((pg[i] & ~mask[i]) != (s_.page05[i] & ~mask[i])) {
                    fail(mmc::sense::kInvalidFieldInParameterList);
                    return;
                }
            const std::uint8_t writeType = pg[2] & 0x0F;
            const std::uint8_t dbt = pg[4] & 0x0F;
            const std::uint8_t trackMode = pg[3] & 0x0F;
            const std::uint8_t multi = pg[3] >> 6;
            // Only the block types it records (those its Track at Once feature lists): raw blocks
            // (1 to 3) need raw recording, which this drive lacks.
            const bool validDbt = dbt == 0 || (dbt >= 8 && dbt <= 13 && dbt != 11);
            if (writeType > 4 || writeType == 3 || !validDbt || multi == 2 ||
                (pg[8] != 0x00 && pg[8] != 0x10 && pg[8] != 0x20)) {
                fail(mmc::sense::kInvalidFieldInParameterList);
                return;
            }
            const Profile prof = profile();
            if (prof == Profile::CDRW && writeType == wp::kSessionAtOnce && !spec_.sessionAtOnceCDRW) {
                fail(
                    mmc::sense::kInvalidFieldInParameterList);  // this drive records CD-RW track at once only
                return;
            }
            if ((prof == Profile::DVDR || prof == Profile::DVDRWSequential) && writeType != 0 &&
                writeType != 2) {
                fail(mmc::sense::kInvalidFieldInParameterList);
                return;
            }
            if ((isCD(prof) || prof == Profile::None) && writeType <= 1) {
                // In track-at-once and packet recording the track mode must fit the block type.
                const bool dataMode = trackMode & 0x04;
                if (dbt <= 3 ? dataMode : !dataMode) {
                    fail(mmc::sense::kInvalidFieldInParameterList);
                    return;
                }
            }
            std::copy(pg, pg + plen, next05.begin());
            next05[0] = page::kWriteParameters;
            saw05 = true;
        } else if (code == page::kVendorJustLink && spec_.justLink) {
            if (plen != 8) {
                fail(mmc::sense::kInvalidFieldInParameterList);
                return;
            }
            justLink = pg[3] & 0x01;
        } else {
            fail(mmc::sense::kInvalidFieldInParameterList);
            return;
        }
        off += plen;
    }
    s_.page05 = next05;
    s_.justLinkOn = justLink;
    if (saw05) s_.record.page05History.emplace_back(next05.begin(), next05.end());
}

}  // namespace tvx::simdrive::detail
