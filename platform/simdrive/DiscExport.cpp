#include "platform/simdrive/DiscExport.h"

#include <cstdio>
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

// The 2048 bytes of user data of a data block (zeros for a block never written).
std::vector<std::uint8_t> userData(const SimMedium& m, const SimTrack& t, std::int32_t lba) {
    std::vector<std::uint8_t> block(2048, 0);
    const auto sec = m.store.read(lba);
    if (!sec) return block;
    if (sec->form == SectorForm::DVD) return sec->bytes;
    const std::vector<std::uint8_t> raw = rawSectorOf(m, t, lba);
    const std::size_t off = raw[15] == 2 ? 24 : 16;
    std::copy(raw.begin() + off, raw.begin() + off + 2048, block.begin());
    return block;
}

// Every data block of the disc at its address (LBA x 2048), zeros between: what a reader of a
// later session needs, as its directories point into the earlier ones.
bool exportDataImage(const SimMedium& m, const std::string& path) {
    std::int32_t end = 0;
    for (const SimTrack& t : m.tracks)
        if (t.complete && !t.isAudio()) end = std::max(end, t.end() - std::int32_t(t.unreadableTail));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    const std::vector<std::uint8_t> zero(2048, 0);
    for (std::int32_t lba = 0; lba < end; ++lba) {
        const SimTrack* t = m.trackAt(lba);
        const bool data = t && t->complete && !t->isAudio() && lba >= t->start &&
                          lba < t->end() - std::int32_t(t->unreadableTail);
        const std::vector<std::uint8_t> block = data ? userData(m, *t, lba) : zero;
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    }
    return bool(out);
}

}  // namespace

bool exportDisc(const SimMedium& m, const WriteRecord& record, const std::string& dir, std::string* error) {
    auto failWith = [&](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    // Tracks one by one.
    for (const SimTrack& t : m.tracks) {
        if (!t.complete) continue;
        const std::string path = dir + "/" + trackName(t.number, t.isAudio() ? "pcm" : "iso");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) return failWith("cannot create " + path);
        const std::int32_t end = t.end() - std::int32_t(t.unreadableTail);
        std::vector<std::uint8_t> block;
        for (std::int32_t lba = t.start; lba < end; ++lba) {
            block = t.isAudio() ? rawSectorOf(m, t, lba) : userData(m, t, lba);
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        }
        if (!out) return failWith("cannot write " + path);
    }
    if (!exportDataImage(m, dir + "/disc.iso")) return failWith("cannot write " + dir + "/disc.iso");
    // The whole disc as raw sectors from LBA 0, and its cue sheet.
    if (isCD(m.profile) && !m.tracks.empty()) {
        std::int32_t end = 0;
        for (const auto& s : m.sessions)
            if (s.complete) end = std::max(end, s.leadOutStart);
        const std::string binPath = dir + "/disc.bin";
        std::ofstream bin(binPath, std::ios::binary | std::ios::trunc);
        if (!bin) return failWith("cannot create " + binPath);
        // The sectors are those of the disc from LBA 0, so the file's positions are addresses.
        disc::CueSheet sheet;
        sheet.files = {"disc.bin"};
        if (!m.cdText.empty()) sheet.cdTextFile = "disc.cdt";
        std::vector<std::uint8_t> zero(2352, 0);
        for (std::int32_t lba = 0; lba < end; ++lba) {
            const SimTrack* t = m.trackAt(lba);
            if (t && !t->complete) t = nullptr;
            if (t) {
                const std::vector<std::uint8_t> raw = rawSectorOf(m, *t, lba);
                bin.write(reinterpret_cast<const char*>(raw.data()), 2352);
            } else {
                bin.write(reinterpret_cast<const char*>(zero.data()), 2352);
            }
        }
        for (const SimTrack& t : m.tracks) {
            if (!t.complete) continue;
            disc::CueTrack c;
            c.number = std::uint8_t(t.number);
            c.type = t.isAudio() ? disc::CueTrackType::Audio
                                 : (t.dataMode == 2 ? disc::CueTrackType::Mode2_2352
                                                    : disc::CueTrackType::Mode1_2352);
            if (t.pregap && t.start - std::int32_t(t.pregap) >= 0)
                c.indexes.push_back({0, std::uint32_t(t.start - std::int32_t(t.pregap))});
            c.indexes.push_back({1, std::uint32_t(t.start)});
            std::uint8_t index = 2;
            for (std::int32_t a : t.indexes) c.indexes.push_back({index++, std::uint32_t(a)});
            sheet.tracks.push_back(std::move(c));
        }
        const std::string cue = disc::formatCueSheet(sheet);
        if (!bin) return failWith("cannot write " + binPath);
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
