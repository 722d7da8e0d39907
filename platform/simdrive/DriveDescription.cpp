#include "platform/simdrive/DriveDescription.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "platform/device/Mmc.h"
#include "platform/simdrive/DiscExport.h"

namespace tvx::simdrive {

namespace {

using nlohmann::json;

struct LoadError {
    std::string message;
};

[[noreturn]] void bad(const std::string& what) {
    throw LoadError{what};
}

std::string resolve(const std::string& baseDir, const std::string& name) {
    std::filesystem::path p(name);
    if (p.is_relative() && !baseDir.empty()) p = std::filesystem::path(baseDir) / p;
    return p.lexically_normal().string();
}

std::vector<std::uint8_t> readFile(const std::string& path, std::uint64_t cap) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) bad("not a regular file: " + path);
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) bad("cannot size " + path);
    if (size > cap) bad("file too large: " + path);
    std::ifstream in(path, std::ios::binary);
    if (!in) bad("cannot open " + path);
    std::vector<std::uint8_t> data(size);
    if (size && !in.read(reinterpret_cast<char*>(data.data()), std::streamsize(size)))
        bad("cannot read " + path);
    return data;
}

// Opens a track's image file: read where its sectors are read, never copied.
std::shared_ptr<const ImageFile> imageFile(const std::string& path, std::uint64_t cap) {
    std::string why;
    auto file = ImageFile::open(path, &why);
    if (!file) bad(why);
    if (file->size() > cap) bad("file too large: " + path);
    return file;
}

std::string str(const json& j, const char* key, const std::string& dflt) {
    if (!j.contains(key)) return dflt;
    if (!j[key].is_string()) bad(std::string("\"") + key + "\" must be a string");
    return j[key].get<std::string>();
}

bool flag(const json& j, const char* key, bool dflt) {
    if (!j.contains(key)) return dflt;
    if (!j[key].is_boolean()) bad(std::string("\"") + key + "\" must be true or false");
    return j[key].get<bool>();
}

std::int64_t number(const json& j, const char* key, std::int64_t dflt, std::int64_t lo, std::int64_t hi) {
    if (!j.contains(key)) return dflt;
    if (!j[key].is_number_integer()) bad(std::string("\"") + key + "\" must be a whole number");
    const std::int64_t v = j[key].get<std::int64_t>();
    if (v < lo || v > hi) bad(std::string("\"") + key + "\" out of range");
    return v;
}

SimMedium writtenFromJson(const json& jm, Profile profile, const std::string& baseDir) {
    if (!jm.contains("sessions") || !jm["sessions"].is_array() || jm["sessions"].empty())
        bad("a written disc needs \"sessions\"");
    std::vector<SessionSource> sessions;
    int trackCount = 0;
    for (const json& js : jm["sessions"]) {
        if (!js.is_object() || !js.contains("tracks") || !js["tracks"].is_array() || js["tracks"].empty())
            bad("a session needs \"tracks\"");
        SessionSource s;
        s.format = static_cast<std::uint8_t>(number(js, "format", 0, 0, 0x20));
        if (s.format != 0 && s.format != 0x10 && s.format != 0x20) bad("session format must be 0, 16 or 32");
        for (const json& jt : js["tracks"]) {
            if (!jt.is_object()) bad("a track must be an object");
            if (++trackCount > 99) bad("more than 99 tracks");
            TrackSource t;
            t.audio = flag(jt, "audio", false);
            t.dataMode = static_cast<std::uint8_t>(number(jt, "mode", 1, 1, 2));
            t.pregap = static_cast<std::uint32_t>(number(jt, "pregap", 150, 0, 4500));
            t.trackAtOnce = flag(jt, "trackAtOnce", false);
            t.blocks = static_cast<std::uint32_t>(number(jt, "blocks", 0, 0, 2400000));
            t.isrc = str(jt, "isrc", "");
            if (!t.isrc.empty() && t.isrc.size() != 12) bad("an ISRC has 12 characters");
            t.control = static_cast<std::uint8_t>((flag(jt, "preEmphasis", false) ? 0x01 : 0) |
                                                  (flag(jt, "copy", false) ? 0x02 : 0));
            if (jt.contains("pregapFile"))
                t.pregapFile = imageFile(resolve(baseDir, str(jt, "pregapFile", "")), kMaxTrackFileBytes);
            if (jt.contains("file")) {
                t.file = imageFile(resolve(baseDir, str(jt, "file", "")), kMaxTrackFileBytes);
                if (t.file->size() == 0) t.file.reset();
            }
            if (!t.file && t.blocks == 0) bad("a track needs a \"file\" or \"blocks\"");
            if (t.audio && !isCD(profile)) bad("audio tracks only on CD");
            s.tracks.push_back(std::move(t));
        }
        sessions.push_back(std::move(s));
    }
    const bool appendable = flag(jm, "appendable", false);
    const int minutes = static_cast<int>(number(jm, "minutes", 80, 74, 80));
    SimMedium m = writtenDisc(profile, sessions, appendable, minutes);
    m.mcn = str(jm, "mcn", "");
    if (!m.mcn.empty() && (m.mcn.size() != 13 || m.mcn.find_first_not_of("0123456789") != std::string::npos))
        bad("a media catalog number has 13 digits");
    if (jm.contains("cdText")) {
        const json& jc = jm["cdText"];
        if (!jc.is_array()) bad("\"cdText\" must be a list (disc first, then each track)");
        std::vector<CdTextEntry> entries;
        for (const json& e : jc) {
            if (!e.is_object()) bad("a CD-Text entry must be an object");
            entries.push_back({str(e, "title", ""), str(e, "performer", "")});
        }
        if (entries.size() > 100) bad("too many CD-Text entries");
        m.cdText = buildCdTextPacks(entries);
    }
    return m;
}

std::optional<SimMedium> mediumFromJson(const json& jm, const std::string& baseDir) {
    if (jm.is_null()) return std::nullopt;
    if (!jm.is_object()) bad("\"medium\" must be an object");
    const std::string type = str(jm, "type", "none");
    const int minutes = static_cast<int>(number(jm, "minutes", 80, 74, 80));
    if (type == "none") return std::nullopt;
    if (type == "blank-cd-r") return blankCDR(minutes);
    if (type == "blank-cd-rw") return blankCDRW(minutes);
    if (type == "blank-dvd-r") return blankDVDR();
    if (type == "blank-dvd-rw") return blankDVDRW();
    if (type == "blank-dvd+r") return blankDVDPlusR();
    if (type == "dvd+rw" || type == "dvd-rw-restricted") {
        // Written at random over one track of the whole formatted area; "file" holds what its first
        // blocks hold (a volume written there, as growisofs writes one).
        SimMedium m = type == "dvd+rw" ? dvdPlusRW(flag(jm, "formatted", true)) : dvdRWRestricted();
        if (jm.contains("file")) {
            if (!m.formatted) bad("an unformatted DVD+RW holds no file");
            const auto file = imageFile(resolve(baseDir, str(jm, "file", "")), kMaxTrackFileBytes);
            const std::uint64_t blocks = (file->size() + 2047) / 2048;
            if (blocks == 0 || blocks > m.capacity) bad("the file does not fit the disc");
            m.store.writeFromFile(0, SectorForm::DVD, file, 0, std::uint32_t(blocks));
        }
        return m;
    }
    if (type == "cd-rom") return writtenFromJson(jm, Profile::CDROM, baseDir);
    if (type == "cd-r") return writtenFromJson(jm, Profile::CDR, baseDir);
    if (type == "cd-rw") return writtenFromJson(jm, Profile::CDRW, baseDir);
    if (type == "dvd-rom") return writtenFromJson(jm, Profile::DVDROM, baseDir);
    if (type == "dvd-r") return writtenFromJson(jm, Profile::DVDR, baseDir);
    if (type == "dvd-rw") return writtenFromJson(jm, Profile::DVDRWSequential, baseDir);
    if (type == "dvd+r") return writtenFromJson(jm, Profile::DVDPlusR, baseDir);
    if (type == "raw-cd") {
        const std::string file = resolve(baseDir, str(jm, "file", ""));
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) bad("not a regular file: " + file);
        const auto size = std::filesystem::file_size(file, ec);
        if (ec || size == 0 || size % 2352 || size > kMaxTrackFileBytes)
            bad("raw disc file must hold whole 2352-byte sectors");
        const auto fileBlocks = static_cast<std::uint32_t>(size / 2352);
        SessionSource s;
        if (jm.contains("tracks")) {
            // The file holds the sectors from LBA 0 to the lead-out: the tracks and their gaps.
            if (!jm["tracks"].is_array() || jm["tracks"].empty() || jm["tracks"].size() > 99)
                bad("\"tracks\" must list 1 to 99 tracks");
            std::uint64_t total = 0;
            for (const json& jt : jm["tracks"]) {
                if (!jt.is_object()) bad("a track must be an object");
                TrackSource t;
                t.audio = flag(jt, "audio", false);
                t.dataMode = static_cast<std::uint8_t>(number(jt, "mode", 1, 1, 2));
                t.blocks = static_cast<std::uint32_t>(number(jt, "blocks", 0, 1, 2400000));
                t.pregap =
                    s.tracks.empty() ? 150 : static_cast<std::uint32_t>(number(jt, "pregap", 0, 0, 4500));
                total += t.blocks + (s.tracks.empty() ? 0 : t.pregap);
                s.tracks.push_back(t);
            }
            if (total != fileBlocks) bad("the tracks do not fill the raw disc file");
        } else {
            TrackSource t;
            t.audio = flag(jm, "audio", false);
            t.blocks = fileBlocks;
            s.tracks.push_back(t);
        }
        SimMedium m = writtenDisc(Profile::CDROM, {s}, false);
        m.rawImagePath = std::filesystem::absolute(file).string();
        return m;
    }
    bad("unknown medium type \"" + type + "\"");
}

// The drive keys, each setting one field of the drive's spec, read in this order.
struct TextKey {
    const char* key;
    std::string SimDriveSpec::*field;
    std::size_t length;  // what INQUIRY has room for
};
constexpr TextKey kTextKeys[] = {
    {"vendor", &SimDriveSpec::vendor, 8},
    {"product", &SimDriveSpec::product, 16},
    {"revision", &SimDriveSpec::revision, 4},
};

struct FlagKey {
    const char* key;
    bool SimDriveSpec::*field;
};
// "readsDVD" is read first: the writing keys depend on it.
constexpr FlagKey kFlagKeys[] = {
    {"bufe", &SimDriveSpec::bufe},
    {"justLink", &SimDriveSpec::justLink},
    {"unitAttention", &SimDriveSpec::unitAttentionOnChange},
    {"underrunFails", &SimDriveSpec::underrunFails},
    {"sessionAtOnceCDRW", &SimDriveSpec::sessionAtOnceCDRW},
    {"noCurrentProfile", &SimDriveSpec::noCurrentProfile},
};

// "seconds": how long the drive's background work and its start after a load take.
struct SecondsKey {
    const char* key;
    Nanos SimDriveSpec::*field;
};
constexpr SecondsKey kSecondsKeys[] = {
    {"blankMinimal", &SimDriveSpec::blankMinimal}, {"blankFull", &SimDriveSpec::blankFull},
    {"formatQuick", &SimDriveSpec::formatQuick},   {"formatFull", &SimDriveSpec::formatFull},
    {"closeSession", &SimDriveSpec::closeSession}, {"becomingReady", &SimDriveSpec::becomingReady},
};

// "writeSpeeds": the speeds per medium in x, kept in whole kB/s as drives report them.
struct SpeedsKey {
    const char* key;
    int kbPerX;
    std::vector<std::uint16_t> SimDriveSpec::*field;
};
constexpr int kCDkBPerX = int(mmc::speed::kCDOneXBytesPerSecond / 1000);
constexpr int kDVDkBPerX = int(mmc::speed::kDVDOneXBytesPerSecond / 1000);
constexpr SpeedsKey kSpeedsKeys[] = {
    {"cd-r", kCDkBPerX, &SimDriveSpec::cdrWriteSpeeds},
    {"cd-rw", kCDkBPerX, &SimDriveSpec::cdrwWriteSpeeds},
    {"dvd", kDVDkBPerX, &SimDriveSpec::dvdWriteSpeeds},
};

// A fault's whole-number keys: the default, the range and where the value goes.
struct FaultNumberKey {
    const char* key;
    std::int64_t dflt, lo, hi;
    void (*set)(DriveFault&, std::int64_t);
};
constexpr FaultNumberKey kFaultNumberKeys[] = {
    {"opcode", -1, -1, 255, [](DriveFault& f, std::int64_t v) { f.opcode = int(v); }},
    {"page", -1, -1, 63, [](DriveFault& f, std::int64_t v) { f.page = int(v); }},
    {"skip", 0, 0, 1000000, [](DriveFault& f, std::int64_t v) { f.skip = int(v); }},
    {"armedBy", -1, -1, 255, [](DriveFault& f, std::int64_t v) { f.armedBy = int(v); }},
    {"count", 1, -1, 1000000, [](DriveFault& f, std::int64_t v) { f.count = int(v); }},
    {"key", 3, 0, 15, [](DriveFault& f, std::int64_t v) { f.key = std::uint8_t(v); }},
    {"asc", 0x11, 0, 255, [](DriveFault& f, std::int64_t v) { f.asc = std::uint8_t(v); }},
    {"ascq", 0, 0, 255, [](DriveFault& f, std::int64_t v) { f.ascq = std::uint8_t(v); }},
};

struct FaultKind {
    const char* name;
    DriveFault::Kind kind;
};
constexpr FaultKind kFaultKinds[] = {
    {"sense", DriveFault::Kind::Sense},
    {"transport", DriveFault::Kind::Transport},
    {"vanish", DriveFault::Kind::Vanish},
    {"removeMedium", DriveFault::Kind::RemoveMedium},
};

// A CLOSE of what the flush closed: "good" (most drives) or "refuse" (05/2C/00), or the refusal's
// own sense as {"key", "asc", "ascq"}.
std::optional<mmc::SenseCode> closeAfterFlushFromJson(const json& jc) {
    if (jc.is_string() && jc.get<std::string>() == "good") return std::nullopt;
    if (jc.is_string() && jc.get<std::string>() == "refuse") return mmc::sense::kCommandSequenceError;
    if (!jc.is_object()) bad("\"closeAfterFlush\" must be \"good\", \"refuse\" or a sense");
    return mmc::SenseCode{static_cast<std::uint8_t>(number(jc, "key", 5, 1, 15)),
                          static_cast<std::uint8_t>(number(jc, "asc", 0x2C, 0, 255)),
                          static_cast<std::uint8_t>(number(jc, "ascq", 0, 0, 255))};
}

SimDriveSpec specFromJson(const json& jd, bool writer) {
    SimDriveSpec spec;
    for (const TextKey& k : kTextKeys) spec.*k.field = str(jd, k.key, spec.*k.field).substr(0, k.length);
    spec.readsDVD = flag(jd, "readsDVD", true);
    spec.writesCD = writer && flag(jd, "writesCD", true);
    spec.writesDVD = writer && spec.readsDVD && flag(jd, "writesDVD", true);
    for (const FlagKey& k : kFlagKeys) spec.*k.field = flag(jd, k.key, spec.*k.field);
    spec.bufferKB = static_cast<std::uint16_t>(number(jd, "bufferKB", 2048, 64, 65535));
    if (jd.contains("closeAfterFlush"))
        spec.closeAfterFlushRefused = closeAfterFlushFromJson(jd["closeAfterFlush"]);
    if (jd.contains("writeSpeeds")) {
        const json& jw = jd["writeSpeeds"];
        if (!jw.is_object()) bad("\"writeSpeeds\" must be an object");
        for (const SpeedsKey& k : kSpeedsKeys) {
            if (!jw.contains(k.key)) continue;
            if (!jw[k.key].is_array() || jw[k.key].empty() || jw[k.key].size() > 32)
                bad(std::string("\"writeSpeeds\" \"") + k.key + "\" must list 1 to 32 speeds");
            for (const json& v : jw[k.key]) {
                if (!v.is_number_integer() || v.get<int>() < 1 || v.get<int>() * k.kbPerX > 65535)
                    bad(std::string("a speed of \"") + k.key + "\" must be a whole x in range");
                (spec.*k.field).push_back(static_cast<std::uint16_t>(v.get<int>() * k.kbPerX));
            }
        }
    }
    if (jd.contains("seconds")) {
        const json& js = jd["seconds"];
        if (!js.is_object()) bad("\"seconds\" must be an object");
        for (const SecondsKey& k : kSecondsKeys) {
            const auto was = std::chrono::duration_cast<std::chrono::seconds>(spec.*k.field).count();
            spec.*k.field = std::chrono::seconds(number(js, k.key, was, 0, 3600));
        }
    }
    return spec;
}

DriveFault faultFromJson(const json& jf) {
    if (!jf.is_object()) bad("a fault must be an object");
    DriveFault f;
    const std::string kind = str(jf, "kind", "sense");
    const auto known = std::find_if(std::begin(kFaultKinds), std::end(kFaultKinds),
                                    [&](const FaultKind& k) { return kind == k.name; });
    if (known == std::end(kFaultKinds))
        bad("a fault's kind is \"sense\", \"transport\", \"vanish\" or \"removeMedium\"");
    f.kind = known->kind;
    for (const FaultNumberKey& k : kFaultNumberKeys) k.set(f, number(jf, k.key, k.dflt, k.lo, k.hi));
    f.zeroSense = flag(jf, "zeroSense", false);
    f.delay = std::chrono::milliseconds(number(jf, "delayMs", 0, 0, 3600000));
    if (jf.contains("firstLba") || jf.contains("lastLba")) {
        f.ranged = true;
        f.firstLba = number(jf, "firstLba", 0, -500000, 5000000);
        f.lastLba = number(jf, "lastLba", f.firstLba, -500000, 5000000);
    }
    if (f.count == 0) bad("a fault needs a count other than 0");
    return f;
}

// One drive of the description, built but not yet plugged in.
struct PendingDrive {
    device::SimDriveConfig config;
    std::shared_ptr<SimMmcDrive> drive;
    std::vector<std::string> mounts;
    std::int64_t heldSeconds = 0;
};

PendingDrive driveFromJson(const json& jd, const std::string& baseDir, Clock& clock,
                           std::vector<std::string>& names) {
    if (!jd.is_object()) bad("a drive must be an object");
    PendingDrive p;
    p.config.deviceName = str(jd, "device", "sr" + std::to_string(names.size()));
    if (!device::isSafeDeviceName(p.config.deviceName))
        bad("bad device name \"" + p.config.deviceName + "\"");
    if (std::find(names.begin(), names.end(), p.config.deviceName) != names.end())
        bad("device \"" + p.config.deviceName + "\" named twice");
    names.push_back(p.config.deviceName);
    const std::string kind = str(jd, "kind", "writer");
    if (kind != "writer" && kind != "reader") bad("kind must be \"writer\" or \"reader\"");
    const SimDriveSpec spec = specFromJson(jd, kind == "writer");
    p.config.properties.authoring = kind == "writer";
    p.config.properties.interconnect = str(jd, "interconnect", "ATAPI");
    p.config.properties.vendor = spec.vendor;
    p.config.properties.product = spec.product;
    p.config.properties.revision = spec.revision;
    p.drive = std::make_shared<SimMmcDrive>(spec, clock);
    if (jd.contains("medium")) {
        if (auto m = mediumFromJson(jd["medium"], baseDir)) p.drive->insertMedium(std::move(*m), false);
    }
    if (jd.contains("mounts")) {
        if (!jd["mounts"].is_array()) bad("\"mounts\" must be a list of folders");
        for (const json& mp : jd["mounts"]) {
            if (!mp.is_string()) bad("a mount point must be a string");
            p.mounts.push_back(mp.get<std::string>());
        }
    }
    if (jd.contains("faults")) {
        if (!jd["faults"].is_array() || jd["faults"].size() > 64) bad("\"faults\" must be a short list");
        for (const json& jf : jd["faults"]) p.drive->addFault(faultFromJson(jf));
    }
    // The written disc is exported at each ejection into numbered subfolders of this one.
    if (jd.contains("exportOnEject")) {
        if (!jd["exportOnEject"].is_string() || jd["exportOnEject"].get<std::string>().empty())
            bad("\"exportOnEject\" must name a folder");
        std::string folder = jd["exportOnEject"].get<std::string>();
        if (folder.front() != '/') folder = baseDir + "/" + folder;
        exportOnEject(*p.drive, folder);
    }
    // Another program holds the drive for that long after start-up.
    p.heldSeconds = number(jd, "heldByOtherSeconds", 0, 0, 86400);
    p.config.target = p.drive;
    return p;
}

// The drives plugged into a new back-end on `clock`, in the description's order.
LoadedDrives plugDrives(std::vector<PendingDrive>& pending, Clock& clock) {
    LoadedDrives result;
    result.backend = std::make_shared<device::SimBackend>(clock);
    for (auto& p : pending) {
        const std::string device = p.config.deviceName;
        const std::string path = result.backend->plugDrive(p.config);
        // A drive that vanishes leaves the registry as an unplugged one does.
        p.drive->setVanishHandler([backend = std::weak_ptr<device::SimBackend>(result.backend), path] {
            if (auto b = backend.lock()) b->unplugDrive(path);
        });
        result.paths.push_back(path);
        result.drives[path] = p.drive;
        for (const auto& mp : p.mounts) result.backend->addMount("/dev/" + device, mp);
        if (p.heldSeconds) result.backend->holdByOtherProcess(path, std::chrono::seconds(p.heldSeconds));
    }
    return result;
}

}  // namespace

std::uint16_t cdTextCrc(const std::uint8_t* data, std::size_t n) {
    std::uint16_t crc = 0;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= std::uint16_t(data[i] << 8);
        for (int b = 0; b < 8; ++b)
            crc = (crc & 0x8000) ? std::uint16_t(crc << 1 ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return static_cast<std::uint16_t>(~crc);
}

std::vector<CdTextPack> buildCdTextPacks(const std::vector<CdTextEntry>& entries) {
    std::vector<CdTextPack> packs;
    if (entries.empty()) return packs;
    int counts[16] = {};
    auto seal = [](CdTextPack& p) {
        const std::uint16_t crc = cdTextCrc(p.data(), 16);
        p[16] = std::uint8_t(crc >> 8);
        p[17] = std::uint8_t(crc);
    };
    for (std::uint8_t type : {std::uint8_t(0x80), std::uint8_t(0x81)}) {
        std::vector<std::pair<int, std::string>> texts;
        bool any = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const std::string& s = type == 0x80 ? entries[i].title : entries[i].performer;
            texts.emplace_back(static_cast<int>(i), s.substr(0, 159));
            any = any || !s.empty();
        }
        if (!any) continue;
        // The type's strings run through its packs back to back, each ending in a NUL.
        std::vector<std::pair<int, int>> owner;  // (track, character position) of every text byte
        std::string bytes;
        for (const auto& [track, s] : texts) {
            for (std::size_t c = 0; c <= s.size(); ++c) {
                owner.emplace_back(track, static_cast<int>(c));
                bytes.push_back(c < s.size() ? s[c] : '\0');
            }
        }
        for (std::size_t off = 0; off < bytes.size(); off += 12) {
            CdTextPack p{};
            p[0] = type;
            p[1] = std::uint8_t(owner[off].first);
            p[2] = std::uint8_t(packs.size());
            p[3] = std::uint8_t(std::min(owner[off].second, 15));
            for (std::size_t k = 0; k < 12 && off + k < bytes.size(); ++k)
                p[4 + k] = std::uint8_t(bytes[off + k]);
            seal(p);
            packs.push_back(p);
            ++counts[type & 0x0F];
        }
    }
    counts[0x0F] = 3;
    const std::uint8_t lastSeq = std::uint8_t(packs.size() + 2);
    std::uint8_t info[36] = {};
    info[0] = 0x01;  // ISO 646
    info[1] = 1;
    info[2] = std::uint8_t(entries.size() - 1 > 0 ? entries.size() - 1 : 1);
    info[3] = 0;
    for (int i = 0; i < 16; ++i) info[4 + i] = std::uint8_t(counts[i]);
    info[20] = lastSeq;
    info[28] = 0x09;  // English
    for (int k = 0; k < 3; ++k) {
        CdTextPack p{};
        p[0] = 0x8F;
        p[1] = std::uint8_t(k);
        p[2] = std::uint8_t(packs.size());
        std::copy(info + k * 12, info + k * 12 + 12, p.begin() + 4);
        seal(p);
        packs.push_back(p);
    }
    return packs;
}

bool loadDriveDescription(const std::string& text, const std::string& baseDir, LoadedDrives& out,
                          std::string* error, Clock& clock) {
    try {
        if (text.size() > kMaxDescriptionBytes) bad("description too large");
        const json doc = json::parse(text, nullptr, true, false);
        if (!doc.is_object() || !doc.contains("drives") || !doc["drives"].is_array())
            bad("expected {\"drives\": [...]}");
        if (doc["drives"].size() > 16) bad("more than 16 drives");
        std::vector<PendingDrive> pending;
        std::vector<std::string> names;
        for (const json& jd : doc["drives"]) pending.push_back(driveFromJson(jd, baseDir, clock, names));
        out = plugDrives(pending, clock);
        return true;
    } catch (const LoadError& e) {
        if (error) *error = e.message;
    } catch (const nlohmann::json::exception& e) {
        if (error) *error = std::string("not a valid description: ") + e.what();
    } catch (const std::exception& e) {
        if (error) *error = e.what();
    }
    return false;
}

bool loadDriveDescriptionFile(const std::string& path, LoadedDrives& out, std::string* error, Clock& clock) {
    try {
        const std::vector<std::uint8_t> data = readFile(path, kMaxDescriptionBytes);
        const std::string base = std::filesystem::path(path).parent_path().string();
        return loadDriveDescription(std::string(data.begin(), data.end()), base, out, error, clock);
    } catch (const LoadError& e) {
        if (error) *error = e.message;
    }
    return false;
}

}  // namespace tvx::simdrive
