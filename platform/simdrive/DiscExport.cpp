#include "platform/simdrive/DiscExport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/discformat/CueSheetText.h"

namespace tvx::simdrive {

namespace {

std::string hex(const std::vector<std::uint8_t>& v) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::uint8_t b : v) {
        s.push_back(digits[b >> 4]);
        s.push_back(digits[b & 15]);
    }
    return s;
}

std::string trackName(int number, const char* ext) {
    char b[32];
    std::snprintf(b, sizeof b, "track%02d.%s", number, ext);
    return b;
}

// An export file written block by block; all-zero blocks become holes, so the export of a
// mostly empty DVD takes little room.
class SparseOut {
  public:
    explicit SparseOut(const std::string& path)
        : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {}
    ~SparseOut() {
        if (fd_ >= 0) ::close(fd_);
    }
    SparseOut(const SparseOut&) = delete;
    SparseOut& operator=(const SparseOut&) = delete;
    void block(const std::uint8_t* p, std::size_t n) {
        if (n && p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0) {
            flush();
            end_ += n;
            return;
        }
        if (pending_.empty()) pendingAt_ = end_;
        pending_.insert(pending_.end(), p, p + n);
        end_ += n;
        if (pending_.size() >= (1u << 20)) flush();
    }
    // Flushes, sets the length (trailing holes included) and closes; false when any step failed.
    bool close() {
        flush();
        ok_ = ok_ && fd_ >= 0 && ::ftruncate(fd_, static_cast<off_t>(end_)) == 0;
        ok_ = fd_ >= 0 && ::close(fd_) == 0 && ok_;
        fd_ = -1;
        return ok_;
    }
    bool opened() const { return fd_ >= 0; }

  private:
    void flush() {
        std::size_t done = 0;
        while (ok_ && done < pending_.size()) {
            const ssize_t w = ::pwrite(fd_, pending_.data() + done, pending_.size() - done,
                                       static_cast<off_t>(pendingAt_ + done));
            if (w < 0 && errno == EINTR) continue;
            ok_ = w > 0;
            if (ok_) done += std::size_t(w);
        }
        pending_.clear();
    }
    int fd_;
    bool ok_ = true;
    std::uint64_t end_ = 0, pendingAt_ = 0;
    std::vector<std::uint8_t> pending_;
};

// The 2048 bytes of user data of a data block (zeros for a block never written).
void userData(const SimTrack& t, std::int32_t lba, SectorCursor& sectors, std::uint32_t ahead,
              std::uint8_t* block) {
    SectorForm form{};
    const std::uint8_t* bytes = sectors.at(lba, &form, ahead);
    if (bytes && form == SectorForm::DVD) {
        std::memcpy(block, bytes, 2048);
        return;
    }
    if (!bytes) {
        std::memset(block, 0, 2048);
        return;
    }
    std::uint8_t raw[2352];
    rawSectorFrom(t, lba, bytes, form, raw);
    std::memcpy(block, raw + (raw[15] == 2 ? 24 : 16), 2048);
}

bool isDataBlock(const SimTrack* t, std::int32_t lba) {
    return t && t->complete && !t->isAudio() && lba >= t->start &&
           lba < t->end() - std::int32_t(t->unreadableTail);
}

// Every data block of the disc at its address (LBA x 2048), zeros between: what a reader of a
// later session needs, as its directories point into the earlier ones.
bool exportDataImage(const SimMedium& m, const std::string& path) {
    std::int32_t end = 0;
    for (const SimTrack& t : m.tracks)
        if (t.complete && !t.isAudio()) end = std::max(end, t.end() - std::int32_t(t.unreadableTail));
    SparseOut out(path);
    std::vector<std::uint8_t> batch;
    SectorCursor sectors(m.store, batch);
    std::uint8_t block[2048];
    for (std::int32_t lba = 0; lba < end; ++lba) {
        const SimTrack* t = m.trackAt(lba);
        if (isDataBlock(t, lba))
            userData(*t, lba, sectors, std::uint32_t(end - lba), block);
        else
            std::memset(block, 0, sizeof block);
        if (sectors.failed()) return false;
        out.block(block, sizeof block);
    }
    return out.close();
}

}  // namespace

bool exportDisc(const SimMedium& m, const WriteRecord& record, const std::string& dir, std::string* error) {
    auto failWith = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    std::vector<std::uint8_t> batch;
    // Tracks one by one.
    for (const SimTrack& t : m.tracks) {
        if (!t.complete) continue;
        const std::string path = dir + "/" + trackName(t.number, t.isAudio() ? "pcm" : "iso");
        SparseOut out(path);
        if (!out.opened()) return failWith("cannot create " + path);
        const std::int32_t end = t.end() - std::int32_t(t.unreadableTail);
        SectorCursor sectors(m.store, batch);
        std::uint8_t block[2352];
        for (std::int32_t lba = t.start; lba < end; ++lba) {
            const std::uint32_t ahead = std::uint32_t(end - lba);
            if (t.isAudio()) {
                SectorForm form{};
                const std::uint8_t* bytes = sectors.at(lba, &form, ahead);
                rawSectorFrom(t, lba, bytes, form, block);
            } else {
                userData(t, lba, sectors, ahead, block);
            }
            if (sectors.failed()) return failWith("cannot read the disc's sectors");
            out.block(block, t.isAudio() ? 2352 : 2048);
        }
        if (!out.close()) return failWith("cannot write " + path);
    }
    // disc.iso holds the data blocks: a disc of audio only has none, and gets no empty file.
    const bool hasData = std::any_of(m.tracks.begin(), m.tracks.end(),
                                     [](const SimTrack& t) { return t.complete && !t.isAudio(); });
    if (hasData && !exportDataImage(m, dir + "/disc.iso"))
        return failWith("cannot write " + dir + "/disc.iso");
    // The whole disc as raw sectors from LBA 0, and its cue sheet.
    if (isCD(m.profile) && !m.tracks.empty()) {
        std::int32_t end = 0;
        for (const auto& s : m.sessions)
            if (s.complete) end = std::max(end, s.leadOutStart);
        const std::string binPath = dir + "/disc.bin";
        SparseOut bin(binPath);
        if (!bin.opened()) return failWith("cannot create " + binPath);
        // The sectors are those of the disc from LBA 0, so the file's positions are addresses.
        disc::CueSheet sheet;
        sheet.files = {"disc.bin"};
        if (!m.cdText.empty()) sheet.cdTextFile = "disc.cdt";
        sheet.catalog = m.mcn;
        SectorCursor sectors(m.store, batch);
        std::uint8_t raw[2352];
        for (std::int32_t lba = 0; lba < end; ++lba) {
            const SimTrack* t = m.trackAt(lba);
            if (t && !t->complete) t = nullptr;
            if (t) {
                SectorForm form{};
                const std::uint8_t* bytes = sectors.at(lba, &form, std::uint32_t(end - lba));
                if (sectors.failed()) return failWith("cannot read the disc's sectors");
                rawSectorFrom(*t, lba, bytes, form, raw);
            } else {
                std::memset(raw, 0, sizeof raw);
            }
            bin.block(raw, sizeof raw);
        }
        int previousSession = 0;
        for (const SimTrack& t : m.tracks) {
            if (!t.complete) continue;
            disc::CueTrack c;
            c.number = std::uint8_t(t.number);
            c.session = std::uint16_t(t.session);
            c.isrc = t.isrc;
            // An audio track's control bits as the sheet's FLAGS: pre-emphasis, copy, four channels.
            if (t.isAudio())
                c.flags = t.control & (disc::kCueFlagPre | disc::kCueFlagDcp | disc::kCueFlag4ch);
            c.type = t.isAudio() ? disc::CueTrackType::Audio
                                 : (t.dataMode == 2 ? disc::CueTrackType::Mode2_2352
                                                    : disc::CueTrackType::Mode1_2352);
            // Positions are addresses: a later session's first track takes the gap behind the
            // session before as its INDEX 00 (the sectors of that gap lie in the .bin), so a reader
            // that follows REM SESSION finds the session where one that does not finds it. The
            // disc's first track has INDEX 00 where it starts behind block 0 (a hidden track).
            const SimSession* before = nullptr;
            for (const SimSession& ss : m.sessions)
                if (ss.number == t.session - 1) before = &ss;
            std::int32_t pregapFrom = t.start - std::int32_t(t.pregap);
            if (t.session != previousSession && before) pregapFrom = before->leadOutStart;
            pregapFrom = std::max<std::int32_t>(pregapFrom, 0);
            if (pregapFrom < t.start) c.indexes.push_back({0, std::uint32_t(pregapFrom)});
            c.indexes.push_back({1, std::uint32_t(t.start)});
            previousSession = t.session;
            std::uint8_t index = 2;
            for (std::int32_t a : t.indexes) c.indexes.push_back({index++, std::uint32_t(a)});
            sheet.tracks.push_back(std::move(c));
        }
        sheet.sessionsMarked = m.sessions.size() > 1;
        const std::string cue = disc::formatCueSheet(sheet);
        if (!bin.close()) return failWith("cannot write " + binPath);
        std::ofstream cueOut(dir + "/disc.cue", std::ios::trunc);
        cueOut << cue;
        if (!cueOut) return failWith("cannot write disc.cue");
    }
    // CD-Text packs in the layout of READ TOC format 5.
    if (!m.cdText.empty()) {
        std::vector<std::uint8_t> d(4, 0);
        for (const auto& p : m.cdText) d.insert(d.end(), p.begin(), p.end());
        const std::size_t len = d.size() - 2;
        d[0] = std::uint8_t(len >> 8);
        d[1] = std::uint8_t(len);
        std::ofstream out(dir + "/packs.cdt", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(d.data()), std::streamsize(d.size()));
        // The cue sheet's CD-Text file holds the bare packs.
        std::ofstream bare(dir + "/disc.cdt", std::ios::binary | std::ios::trunc);
        bare.write(reinterpret_cast<const char*>(d.data() + 4), std::streamsize(d.size() - 4));
        if (!out || !bare) return failWith("cannot write the CD-Text files");
    }
    nlohmann::json man;
    man["profile"] = static_cast<int>(m.profile);
    man["appendable"] = m.appendable && !m.finalized;
    for (const auto& s : m.sessions)
        man["sessions"].push_back({{"number", s.number},
                                   {"firstTrack", s.firstTrack},
                                   {"lastTrack", s.lastTrack},
                                   {"leadOutStart", s.leadOutStart},
                                   {"format", s.format},
                                   {"complete", s.complete}});
    for (const auto& t : m.tracks)
        man["tracks"].push_back({{"number", t.number},
                                 {"session", t.session},
                                 {"start", t.start},
                                 {"pregap", t.pregap},
                                 {"size", t.size},
                                 {"audio", t.isAudio()},
                                 {"dataMode", t.dataMode},
                                 {"complete", t.complete}});
    for (const auto& c : record.cueSheets) man["cueSheets"].push_back(hex(c));
    for (const auto& p : record.page05History) man["page05"].push_back(hex(p));
    man["events"] = record.events;
    man["cdTextPacks"] = m.cdText.size();
    std::ofstream out(dir + "/manifest.json", std::ios::trunc);
    out << man.dump(2) << "\n";
    if (!out) return failWith("cannot write manifest.json");
    return true;
}

}  // namespace tvx::simdrive

namespace tvx::simdrive {

void exportOnEject(SimMmcDrive& drive, const std::string& folder) {
    drive.setEjectHandler([folder](const SimMedium& medium, const WriteRecord& record) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::create_directories(folder, ec);
        // The next free number: readers wait for the folder to appear, complete.
        int n = 1;
        while (fs::exists(folder + "/" + std::to_string(n), ec)) ++n;
        const std::string final = folder + "/" + std::to_string(n);
        const std::string partial = folder + "/." + std::to_string(n) + ".partial";
        fs::remove_all(partial, ec);
        if (!fs::create_directory(partial, ec)) return;
        std::string error;
        if (!exportDisc(medium, record, partial, &error)) {
            std::fprintf(stderr, "simulated drive: export on eject failed: %s\n", error.c_str());
            fs::remove_all(partial, ec);
            return;
        }
        fs::rename(partial, final, ec);
    });
}

}  // namespace tvx::simdrive
