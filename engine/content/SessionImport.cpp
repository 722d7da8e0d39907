#include "engine/content/SessionImport.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/device/MMCCommands.h"
#include "platform/core/ByteOrder.h"
#include "platform/core/Log.h"
#include "platform/device/Mmc.h"
#include "platform/text/Text.h"

using namespace tvx;

namespace {

// ---- The tree ----

std::string pathOf(const FS_Node* parent, const std::string& title) {
    std::string p = parent->RelativePathToMe();
    return p.empty() ? title : p + "\\" + title;
}

void skip(TNC_ImportReport* report, const FS_Node* parent, const std::string& title, TNC_SkipReason why,
          const std::string& linkTarget = std::string()) {
    const TNC_SkippedItem item{pathOf(parent, title), why, linkTarget};
    // A caller that takes the report tells its user itself.
    logf(report ? LogLevel::Info : LogLevel::Warn, "session import: %s", TNC_SkippedItemText(item).c_str());
    if (report) report->skipped.push_back(item);
}

// One import's walk, what it reports, and the block after the last that records may point into.
struct Import {
    ISO9660DirectoryWalk& walk;
    TNC_ImportReport* report;
    std::uint64_t end;
};

bool beyond(const Import& im, const ISO9660Entry& e) {
    const std::uint64_t blocks = (e.size + kTNC_BlockSize - 1) / kTNC_BlockSize;
    return std::uint64_t(e.extent) + blocks > im.end;
}

// Bytes of a file in the blocks ahead of the first volume descriptor: no writer puts a file there,
// and a next session would carry those blocks forward as the file's.
bool inSystemArea(const ISO9660Entry& e) {
    return !e.directory && e.size > 0 && e.extent < kISO9660SystemAreaBlocks;
}

// Places a node under parent. Joliet keeps letter case, so "ab" and "Ab" are two items of the
// session: the second, which the tree cannot hold under its own title, gets a counter title and
// keeps its name as its case-kept title, which the Joliet tree of the next session writes (the
// ISO 9660 names are made anew, as for new items). False when the very name is taken already.
bool placeImported(FS_Node* parent, FS_Node* node, const std::string& title,
                   std::unordered_set<std::string>* names) {
    if (!names->insert(title).second) return false;
    if (parent->AddChild(node) == kNoErr) return true;
    for (unsigned k = 1; k != 0; ++k) {
        const std::string counted = text::titleWithCounter(title, k);
        if (parent->FindChild(counted.c_str()) != nullptr) continue;
        if (node->SetTitle(counted.c_str(), false) != kNoErr || parent->AddChild(node) != kNoErr) break;
        node->SetCaseKeptTitle(title);
        return true;
    }
    names->erase(title);
    return false;
}

// The path of a directory's entry as the disc names it, for refusals.
std::string below(const std::string& path, const std::string& title) {
    return (path == "/" ? path : path + "/") + title;
}

// Gives the items of a directory recorded as "." or ".." names of their own, once every other item
// of the directory holds its name, and tells of each.
void renameReserved(TNC_ImportReport* report, const std::vector<FS_Node*>& reserved) {
    for (FS_Node* node : reserved) {
        const std::string place = node->RelativePathToMe();
        const std::string to = FS_RenameReserved(node);
        if (to.empty()) continue;
        const TNC_RenamedItem item{place, to};
        logf(report ? LogLevel::Info : LogLevel::Warn, "session import: %s",
             TNC_RenamedItemText(item).c_str());
        if (report) report->renamed.push_back(item);
    }
}

// Builds the entries of one directory under parent, and the directories below it. `path` names
// the directory on the disc ("/" the root); `above` is the extent of the directory holding it (the
// root's own for the root).
Status importDirectory(Import& im, std::uint32_t block, std::uint32_t size, FS_Node* parent,
                       const std::string& path, std::uint32_t above) {
    TNC_ImportReport* report = im.report;
    FS_Node* last = nullptr;                // the node most recently made in this directory
    std::string lastName;                   // the identifier of its records
    std::string dropped;                    // an identifier left out: its further records go with it
    std::unordered_set<std::string> names;  // the names placed, as the session has them
    std::vector<FS_Node*> reserved;         // items placed under "." or "..", renamed at the end
    const Status status = im.walk.Walk(
        block, size,
        [&](const ISO9660Entry& e) -> Status {
            if (e.title.empty()) {
                skip(report, parent, e.title, TNC_SkipReason::Unnamed);
                return kNoErr;
            }
            if (!e.directory && !dropped.empty() && e.isoName == dropped) return kNoErr;
            // A directory moved out of a deep tree is imported where its child link stands.
            if (e.relocated) return kNoErr;
            const auto leaveOut = [&](TNC_SkipReason why) {
                skip(report, parent, e.title, why, e.linkTarget);
                dropped = e.isoName;
                return kNoErr;
            };
            // "." and ".." name the folder and its parent in every reader: a folder's record of
            // either is no item. Any other item so named is imported, and renamed at the end.
            const bool reservedName = IsReservedTitle(e.title);
            if (reservedName && e.directory && (e.extent == block || e.extent == above))
                return leaveOut(TNC_SkipReason::ReservedName);
            // A session written in ISO 9660 and Joliet has no form for these: as a file they would
            // become an empty one.
            if (e.symbolicLink) return leaveOut(TNC_SkipReason::SymbolicLink);
            if (e.special && !e.directory) return leaveOut(TNC_SkipReason::SpecialFile);
            // Never point an imported file at blocks that are not its own.
            if (!e.contiguous) return leaveOut(TNC_SkipReason::MultiExtentGap);
            if (beyond(im, e)) return leaveOut(TNC_SkipReason::BeyondDisc);
            if (inSystemArea(e)) return leaveOut(TNC_SkipReason::InSystemArea);

            FS_Node* node = nullptr;
            const bool joined = !e.directory && last && !last->IsFolder() && e.isoName == lastName;
            if (joined) {
                node = last;  // the associated entry and the data entry of one file
                // Named by its fork's record, which may lack the Rock Ridge name the data record has.
                if (!e.associated && e.title != last->CaseKeptTitle()) {
                    names.erase(last->CaseKeptTitle());
                    parent->RemoveChild(node, false);
                    if (node->SetTitle(e.title.c_str(), false) != kNoErr ||
                        !placeImported(parent, node, e.title, &names)) {
                        reserved.erase(std::remove(reserved.begin(), reserved.end(), node), reserved.end());
                        delete node;
                        last = nullptr;
                        return leaveOut(TNC_SkipReason::DuplicateName);
                    }
                    if (reservedName) reserved.push_back(node);
                }
            } else {
                node = e.directory ? new FS_Node(e.title.c_str(), nullptr, true)
                                   : new FS_Node(e.title.c_str(), nullptr, 0u, 0u);
                if (!placeImported(parent, node, e.title, &names)) {
                    delete node;
                    return leaveOut(TNC_SkipReason::DuplicateName);
                }
                dropped.clear();
                last = node;
                lastName = e.isoName;
                if (reservedName) reserved.push_back(node);
            }

            // The data record of a file decides; its associated record comes first and stands in until then.
            if (!joined || !e.associated) node->SetInvisible(e.hidden);
            // A folder keeps its recorded date as a file does: the next session writes it back, in
            // the zone it was recorded in.
            const std::int64_t when = ISO9660_RecordedInstant(e.date, e.zone);
            node->SetCreationUnix(when);
            node->SetModifiedUnix(when);
            node->SetRecordedZone(e.zone);
            if (!e.directory) {
                if (e.associated) {
                    node->SetRsrcSize(e.size);
                    node->SetISO9660LBN_Rsrc(e.extent);
                } else {
                    node->SetDataSize(e.size);
                    node->SetISO9660LBN_Data(e.extent);
                }
            }
            if (e.hasAppleExtension) {
                node->Set_HFS_fileType(e.fileType);
                node->Set_HFS_creatorType(e.creator);
                node->Set_HFS_finderFlags(e.finderFlags);
            }
            if (e.directory)
                return importDirectory(im, e.extent, std::uint32_t(e.size), node, below(path, e.title),
                                       block);
            return kNoErr;
        },
        path);
    renameReserved(report, reserved);
    return status;
}

// ---- Forks and Apple information from the ISO 9660 tree ----
//
// Joliet holds no associated records and no Apple extensions: a file's resource fork, type and
// creator are in the ISO 9660 tree only. Its files are matched to the Joliet tree's by their data
// blocks, and where a data fork is empty by name; folders by name.

// The ISO 9660 form of a Joliet name: letters in upper case, anything but a d-character or the
// separator replaced.
std::string folded(const std::string& title) {
    std::string out;
    for (const char c : title) {
        if (c >= 'a' && c <= 'z')
            out += char(c - 'a' + 'A');
        else
            out += ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.') ? c : '_';
    }
    return out;
}

// 2: the ISO 9660 name is the Joliet name in ISO form; 1: it is a shortened form of it (a cut
// stem, maybe with a counter, and a cut extension); 0: neither.
int nameLikeness(std::string iso, const std::string& joliet) {
    while (!iso.empty() && iso.back() == '.') iso.pop_back();
    const std::string j = folded(joliet);
    if (iso == j) return 2;
    const auto split = [](const std::string& n) {
        const auto dot = n.rfind('.');
        return dot == std::string::npos ? std::pair{n, std::string()}
                                        : std::pair{n.substr(0, dot), n.substr(dot + 1)};
    };
    // A name without an extension may be cut into one ("APPLICATION" as "APPLICAT.ION").
    const auto noDots = [](std::string n) {
        n.erase(std::remove(n.begin(), n.end(), '.'), n.end());
        return n;
    };
    const std::string isoPlain = noDots(iso);
    if (!isoPlain.empty() && noDots(j).compare(0, isoPlain.size(), isoPlain) == 0) return 1;
    auto [isoStem, isoExt] = split(iso);
    const auto [jStem, jExt] = split(j);
    while (!isoStem.empty() && isoStem.back() >= '0' && isoStem.back() <= '9') isoStem.pop_back();
    if (isoStem.empty() || jStem.compare(0, isoStem.size(), isoStem) != 0) return 0;
    return jExt.compare(0, isoExt.size(), isoExt) == 0 && (isoExt.empty() == jExt.empty()) ? 1 : 0;
}

// The child of `folder` the ISO 9660 name stands for: the best likeness, when only one has it.
FS_Node* byName(FS_Node* folder, const std::string& iso, bool wantFolder,
                const std::unordered_set<FS_Node*>& taken) {
    FS_Node* best = nullptr;
    int bestLikeness = 0;
    bool tie = false;
    for (const auto& [title, child] : folder->GetChildren()) {
        if (child->IsFolder() != wantFolder || taken.count(child)) continue;
        const int l = nameLikeness(iso, child->CaseKeptTitle());
        if (l > bestLikeness) {
            best = child;
            bestLikeness = l;
            tie = false;
        } else if (l == bestLikeness && l > 0) {
            tie = true;
        }
    }
    return tie ? nullptr : best;
}

struct IsoFile {
    ISO9660Entry data, rsrc;
    bool hasData = false, hasRsrc = false;
    const ISO9660Entry& any() const { return hasData ? data : rsrc; }
};

void forkLeftOut(Import& im, const FS_Node* folder, const std::string& path, const std::string& title) {
    const std::string p = folder ? pathOf(folder, title) : path + "\\" + title;
    logf(LogLevel::Warn,
         "session import: left out the resource fork of \"%s\": no file of the Joliet names is its own",
         p.c_str());
    if (im.report) im.report->skipped.push_back({p, TNC_SkipReason::ForkWithoutFile, {}});
}

// Gives the files of `folder` (null: a folder of the ISO 9660 tree that Joliet does not show) what
// the ISO 9660 directory at block/size holds for them, and goes on below. `isoPath` is the log's
// path of a folder Joliet does not show; `discPath` names the directory on the disc ("/" the root).
Status attachForks(Import& im, std::uint32_t block, std::uint32_t size, FS_Node* folder,
                   const std::string& isoPath, const std::string& discPath, std::uint32_t depth) {
    if (depth > kISO9660MaxDepth)
        return im.walk.Fail(kTNC_ErrNoVolume, block, discPath,
                            "lies deeper than " + std::to_string(kISO9660MaxDepth) + " levels");
    std::vector<ISO9660Entry> dirs;
    std::vector<IsoFile> files;
    Status st = im.walk.Walk(
        block, size,
        [&](const ISO9660Entry& e) -> Status {
            if (e.title.empty() || e.title == "." || e.title == ".." || !e.contiguous || beyond(im, e) ||
                inSystemArea(e))
                return kNoErr;
            if (e.directory) {
                dirs.push_back(e);
                return kNoErr;
            }
            if (files.empty() || files.back().any().title != e.title) files.emplace_back();
            IsoFile& f = files.back();
            (e.associated ? f.rsrc : f.data) = e;
            (e.associated ? f.hasRsrc : f.hasData) = true;
            return kNoErr;
        },
        discPath);
    if (st != kNoErr) return st;

    std::unordered_set<FS_Node*> taken;
    for (const IsoFile& f : files) {
        if (!f.hasRsrc && !f.any().hasAppleExtension) continue;
        FS_Node* node = nullptr;
        if (folder && f.hasData && f.data.size > 0) {
            for (const auto& [title, child] : folder->GetChildren())
                if (!child->IsFolder() && !taken.count(child) &&
                    child->GetISO9660LBN_Data() == f.data.extent && child->dataSize() == f.data.size)
                    node = child;
        } else if (folder) {
            node = byName(folder, f.any().title, false, taken);
            if (node && node->dataSize() != 0) node = nullptr;
        }
        if (!node) {
            if (f.hasRsrc) forkLeftOut(im, folder, isoPath, f.any().title);
            continue;
        }
        taken.insert(node);
        if (f.hasRsrc && node->rsrcSize() == 0) {
            node->SetRsrcSize(f.rsrc.size);
            node->SetISO9660LBN_Rsrc(f.rsrc.extent);
        }
        const ISO9660Entry& aa = f.data.hasAppleExtension ? f.data : f.rsrc;
        if (aa.hasAppleExtension && node->HFS_fileType() == 0 && node->HFS_creatorType() == 0) {
            node->Set_HFS_fileType(aa.fileType);
            node->Set_HFS_creatorType(aa.creator);
            node->Set_HFS_finderFlags(aa.finderFlags);
        }
    }
    for (const ISO9660Entry& d : dirs) {
        FS_Node* sub = folder ? byName(folder, d.title, true, taken) : nullptr;
        if (sub) taken.insert(sub);
        const std::string path =
            sub ? std::string() : (folder ? pathOf(folder, d.title) : isoPath + "\\" + d.title);
        st = attachForks(im, d.extent, std::uint32_t(d.size), sub, path, below(discPath, d.title), depth + 1);
        if (st != kNoErr) return st;
    }
    return kNoErr;
}

// Gives every node of an imported tree the record of its disc.
void attachSource(FS_Node* root, const std::shared_ptr<const TNC_ImportSource>& source) {
    std::vector<FS_Node*> stack{root};
    while (!stack.empty()) {
        FS_Node* n = stack.back();
        stack.pop_back();
        n->SetImportSource(source);
        for (FS_Node* child : n->GetChildren().nodes()) stack.push_back(child);
    }
}

// ---- The drive ----

// Reads `count` 2048-byte blocks from `block` in runs of at most kTNC_MaxReadBlocks: READ(10)
// (MMC-5, 6.15) for a DVD or BD, which READ CD cannot read; READ CD of the user data otherwise,
// expecting Mode 1 (`mode` 1) or Mode 2 Form 1 sectors.
bool readBlocks(DC_DeviceRef device, bool dvd, std::uint8_t mode, std::uint32_t block, std::uint32_t count,
                std::uint8_t* out) {
    if (std::uint64_t(block) + count > 0x100000000ull) return false;
    while (count > 0) {
        const std::uint32_t n = std::min(count, kTNC_MaxReadBlocks);
        std::uint8_t cdb[12] = {};
        putBE32(cdb + 2, block);
        if (dvd) {
            cdb[0] = tvx::mmc::op::kRead10;
            putBE16(cdb + 7, std::uint16_t(n));
        } else {
            cdb[0] = tvx::mmc::op::kReadCd;
            cdb[1] = static_cast<std::uint8_t>(mode == 1 ? 0x08 : 0x10);
            putBE24(cdb + 6, n);
            cdb[9] = 0x10;  // user data only
        }
        MMC_SenseData sense{};
        const Status s = DC_ExecuteMMCCmd_Sync(device, cdb, sizeof cdb, out, n * kTNC_BlockSize, kDC_DataIn,
                                               kTNC_ReadCDTimeoutMs, &sense);
        if (s != kNoErr || sense.key != 0 || sense.code != 0) return false;
        block += n;
        count -= n;
        out += std::size_t(n) * kTNC_BlockSize;
    }
    return true;
}

// The medium's current profile (GET CONFIGURATION, MMC-5 5.2.2: header bytes 6-7); 0 when unknown.
std::uint16_t currentProfile(DC_DeviceRef device) {
    std::uint8_t header[8] = {};
    MMC_SenseData sense{};
    if (MMC_GetConfiguration(device, 0, 0, header, sizeof header, &sense) != kNoErr) return 0;
    return getBE16(header + 6);
}

// DVD and BD profiles (0x10 and on, MMC-5 5.3.1): no table of contents of sessions, no READ CD.
bool isDVDOrBD(std::uint16_t profile) {
    return profile >= tvx::mmc::profile::kDVDROM && profile != 0xFFFF;
}

// Media a burn writes over from block 0 instead of adding a session to.
bool writtenInPlace(std::uint16_t profile) {
    namespace p = tvx::mmc::profile;
    return profile == p::kDVDPlusRW || profile == p::kDVDPlusRWDL || profile == p::kBDRE ||
           profile == p::kDVDRWRestricted;
}

// READ DISC INFORMATION fields (MMC-5, 6.22.3.1).
constexpr std::size_t kDiscStatus = 2;          // bits 1-0 the disc's, bits 3-2 its last session's
constexpr std::size_t kFirstTrack = 3;          // the first track on the disc
constexpr std::size_t kSessionsLsb = 4;         // sessions, with the most significant byte at 9
constexpr std::size_t kLastTrackInLastLsb = 6;  // with the most significant byte at 11
constexpr std::size_t kSessionsMsb = 9;
constexpr std::size_t kLastTrackInLastMsb = 11;
constexpr std::uint8_t kLastSessionComplete = 3;
// READ TRACK INFORMATION fields (MMC-5, 6.27.3).
constexpr std::size_t kTrackSessionLsb = 3;  // with the most significant byte at 33
constexpr std::size_t kTrackFlags = 6;       // bit 6: blank; bits 3-0: data mode
constexpr std::size_t kTrackStart = 8;
constexpr std::size_t kTrackSize = 24;
constexpr std::size_t kTrackSessionMsb = 33;
constexpr std::uint8_t kTrackBlank = 0x40;

Status trackInformation(DC_DeviceRef device, std::uint32_t track, std::uint8_t (&info)[64],
                        MMC_SenseData* sense) {
    std::uint8_t cdb[12] = {};
    const tvx::mmc::Cdb10 c = tvx::mmc::readTrackInformationCdb(1, track, sizeof info);
    std::memcpy(cdb, c.data(), c.size());
    return DC_ExecuteMMCCmd_Sync(device, cdb, sizeof cdb, info, sizeof info, kDC_DataIn,
                                 kMMC_DefaultTimeoutMs, sense);
}

// Why the drive would not say where a track begins, as the import tells it.
std::string trackInfoRefusal(std::uint32_t track, Status status, const MMC_SenseData& sense,
                             const std::string& unknown) {
    char code[16];
    std::snprintf(code, sizeof code, "%X/%02X/%02X", sense.key, sense.code, sense.qualifier);
    return "the drive refused READ TRACK INFORMATION for track " + std::to_string(track) + " (" +
           (sense.key != 0 ? "sense " + std::string(code) : std::string(statusText(status))) +
           "), so where " + unknown + " cannot be learned";
}

// The sessions of a DVD or BD, as its tracks say where each begins: every closed session's first
// track that holds an ISO 9660 volume. `recs` has one record for each of the disc's `n` sessions.
// `refused` receives why the last sessions cannot be found when the drive refuses READ TRACK
// INFORMATION for a track after the last one it told (its session is not known to hold nothing).
void listDVDSessions(DC_DeviceRef device, const std::uint8_t (&discInfo)[64], unsigned n,
                     TNC_ISO9660Session* recs, std::string* refused) {
    const std::uint32_t first = discInfo[kFirstTrack];
    const std::uint32_t last = discInfo[kLastTrackInLastLsb] | (discInfo[kLastTrackInLastMsb] << 8);
    // An open last session (the disc is appendable) is no session to import yet.
    const bool lastClosed = ((discInfo[kDiscStatus] >> 2) & 0x03) == kLastSessionComplete;
    const std::uint32_t from = std::max(first, last >= kTNC_MaxDVDTracks ? last - kTNC_MaxDVDTracks + 1 : 1u);
    for (std::uint32_t track = from; track <= last && track != 0; ++track) {
        std::uint8_t info[64] = {};
        MMC_SenseData sense{};
        if (const Status t = trackInformation(device, track, info, &sense); t != kNoErr) {
            // A DVD has no table of contents: its tracks alone say where its sessions begin.
            *refused = trackInfoRefusal(
                track, t, sense, "the disc's sessions begin (a DVD has no table of contents to tell it)");
            continue;
        }
        if (info[kTrackFlags] & kTrackBlank) continue;
        refused->clear();  // a later track tells its session: the refusal hides nothing the import takes
        const unsigned session = info[kTrackSessionLsb] | (info[kTrackSessionMsb] << 8);
        if (session < 1 || session > n || session > 0xFF || (session == n && !lastClosed)) continue;
        TNC_ISO9660Session& r = recs[session - 1];
        if (r.sessionNumber != 0) continue;  // a later track of a session already found
        r.sessionNumber = static_cast<std::uint8_t>(session);
        r.dataMode = 1;  // 2048-byte user data, read with READ(10)
        r.firstTrack = static_cast<std::uint8_t>(std::min<std::uint32_t>(track, 0xFF));
        r.startBlock = getBE32(info + kTrackStart);
        r.trackSize = getBE32(info + kTrackSize);
        r.deviceRef = device;
        TNC_DeviceSectorReader reader(device, 1, true);
        if (!TNC_ReadSessionVolume(reader, r.startBlock, &r)) r = TNC_ISO9660Session{};
    }
}

class DeviceLock {
  public:
    explicit DeviceLock(DC_DeviceRef d) : device_(d), status_(DC_LockDevice(d, 1)) {}
    ~DeviceLock() {
        if (status_ == kNoErr) DC_LockDevice(device_, 0);
    }
    Status status() const { return status_; }

  private:
    DC_DeviceRef device_;
    Status status_;
};

}  // namespace

std::string TNC_SkippedItemText(const TNC_SkippedItem& item, const std::string& linkReason) {
    static const char* const reasons[] = {
        "its extents are not contiguous",
        "the name is taken",
        "it has no name",
        "the name is reserved",
        "it lies beyond the end of the disc",
        "no file of the Joliet names is its own",
        "it points into the disc's system area",
        nullptr,  // a symbolic link: by the format written
        "it is a device, pipe or socket, which the new session cannot hold"};
    const auto why = static_cast<std::size_t>(item.reason);
    std::string line = "left out \"" + item.path + "\"";
    if (item.reason == TNC_SkipReason::SymbolicLink)
        return line + " (a symbolic link to \"" + item.linkTarget + "\"): " +
               (linkReason.empty() ? std::string("no volume a new session is written in holds links")
                                   : linkReason);
    return line + ": " + (why < std::size(reasons) && reasons[why] ? reasons[why] : "it cannot be imported");
}

std::string TNC_RenamedItemText(const TNC_RenamedItem& item) {
    return "\"" + item.path + "\" is named \"" + item.to +
           "\": \".\" and \"..\" name a folder itself and the folder above it";
}

// ---- Sector readers ----

bool TNC_DeviceSectorReader::ReadBlocks(std::uint32_t block, std::uint32_t count, std::uint8_t* out) {
    return out != nullptr && readBlocks(device_, dvd_, mode_, block, count, out);
}

Status TNC_WalkDirectory(TNC_SectorReader& reader, std::uint32_t block, std::uint32_t size, FS_Node* parent,
                         bool unicodeNames, TNC_ImportReport* report) {
    if (!parent || size == 0 || block < kISO9660SystemAreaBlocks) return kErrBadArgument;
    try {
        ISO9660DirectoryWalk walk(reader, unicodeNames);
        Import im{walk, report, 0x100000000ull};  // the caller's volume is not known here
        return importDirectory(im, block, size, parent, std::string(), block);
    } catch (const std::bad_alloc&) {
        return kErrNoMemory;
    }
}

bool TNC_ReadImportSource(TNC_SectorReader& reader, std::uint32_t start, TNC_ImportSource* source) {
    if (!source) return false;
    try {
        auto vd = std::make_unique<ISO9660VolumeDescriptors>();
        ISO9660_ReadVolumeDescriptors(reader, start, vd.get());
        if (!vd->hasPrimary) return false;
        source->sessionStart = start;
        source->volumeSpaceSize = ISO9660_VolumeSpaceSize(vd->primary);
        std::memcpy(source->created.data(), vd->primary + 813, source->created.size());
        source->volumeName = vd->hasJoliet ? ISO9660_VolumeIdentifier(vd->joliet, true)
                                           : ISO9660_VolumeIdentifier(vd->primary, false);
        source->bootRecord = ISO9660_HasBootRecord(reader, start);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

Status TNC_ImportTrack(TNC_SectorReader& reader, std::uint32_t start, FS_Tree** tree,
                       TNC_ImportReport* report, const TNC_ImportSource* origin) {
    if (!tree) return kErrBadArgument;
    *tree = nullptr;
    const auto refuse = [report](Status code, std::string why) {
        if (report && report->refusal.empty()) report->refusal = std::move(why);
        return code;
    };
    try {
        auto vd = std::make_unique<ISO9660VolumeDescriptors>();
        ISO9660_ReadVolumeDescriptors(reader, start, vd.get());
        // Rock Ridge names are the fullest a session has: where its primary tree carries them, they
        // are taken before Joliet's.
        std::uint32_t primaryRoot = 0, primarySize = 0;
        std::uint8_t suspSkip = 0;
        const bool rockRidge = vd->hasPrimary &&
                               ISO9660_RootDirectory(vd->primary, &primaryRoot, &primarySize) &&
                               ISO9660_HasSystemUseEntries(reader, primaryRoot, &suspSkip);
        const bool unicode = vd->hasJoliet && !rockRidge;
        const std::uint8_t* d = unicode ? vd->joliet : vd->hasPrimary ? vd->primary : nullptr;
        if (!d) return refuse(kTNC_ErrNoVolume, vd->fault);
        std::uint32_t extent = 0;
        std::uint32_t size = 0;
        std::string rootFault;
        if (!ISO9660_RootDirectory(d, &extent, &size, &rootFault))
            return refuse(kTNC_ErrNoVolume, std::string(unicode ? "the Joliet" : "the primary") +
                                                " volume descriptor at block " +
                                                std::to_string(unicode ? vd->jolietBlock : vd->primaryBlock) +
                                                " cannot be used: " + rootFault);

        auto t = std::make_unique<FS_Tree>(new FS_Node("import", nullptr, true));
        // Joliet's volume name keeps its letter case: it names the session wherever there is one.
        const std::string name =
            vd->hasJoliet ? ISO9660_VolumeIdentifier(vd->joliet, true) : ISO9660_VolumeIdentifier(d, false);
        if (!name.empty()) t->SetTreeTitle(name.c_str());
        // Records may point into earlier sessions, never past the volume's end. Writers disagree on
        // whether a later session's volume space counts from the disc's start or the session's:
        // the end is the later of the two readings.
        const std::uint64_t end = std::uint64_t(start) + ISO9660_VolumeSpaceSize(d);
        if (std::uint64_t(extent) + (size + kTNC_BlockSize - 1) / kTNC_BlockSize > end)
            return refuse(kTNC_ErrNoVolume, "the root directory at block " + std::to_string(extent) +
                                                " runs past the volume's end (block " + std::to_string(end) +
                                                ", where the volume descriptor says it ends)");
        ISO9660DirectoryWalk walk(reader, unicode);
        if (rockRidge) walk.UseRockRidge(suspSkip);
        Import im{walk, report, end};
        Status s = importDirectory(im, extent, size, t->GetRootNode(), "/", extent);
        // A partial tree would silently miss files of the session: the failure is answered.
        if (s != kNoErr) return refuse(s, walk.Failure().empty() ? statusText(s) : walk.Failure());
        std::uint32_t isoExtent = 0, isoSize = 0;
        if (unicode && vd->hasPrimary && ISO9660_RootDirectory(vd->primary, &isoExtent, &isoSize) &&
            std::uint64_t(isoExtent) + (isoSize + kTNC_BlockSize - 1) / kTNC_BlockSize <= end) {
            ISO9660DirectoryWalk isoWalk(reader, false);
            Import isoImport{isoWalk, report, end};
            s = attachForks(isoImport, isoExtent, isoSize, t->GetRootNode(), std::string(), "/", 0);
            if (s != kNoErr)
                return refuse(
                    s, "in the ISO 9660 tree, " +
                           (isoWalk.Failure().empty() ? std::string(statusText(s)) : isoWalk.Failure()));
        }
        // Joliet trees come with their totals; the caller recomputes a primary tree's when it adds it.
        if (unicode) t->GetRootNode()->CollectAndSetFolderSize(t->GetBlockSize());
        // What the items refer to: a burn writes them only as a session added to this disc.
        auto source = std::make_shared<TNC_ImportSource>(origin ? *origin : TNC_ImportSource{});
        if (!TNC_ReadImportSource(reader, start, source.get())) {
            source->sessionStart = start;
            source->volumeSpaceSize = ISO9660_VolumeSpaceSize(d);
            std::memcpy(source->created.data(), d + 813, source->created.size());
        }
        if (ISO9660_ReadRootSizes(reader, d, &source->rootSizes)) source->jolietRoot = unicode;
        attachSource(t->GetRootNode(), source);
        *tree = t.release();
        return kNoErr;
    } catch (const std::bad_alloc&) {
        return refuse(kErrNoMemory, "the session's tree does not fit into memory");
    }
}

bool TNC_ReadSessionVolume(TNC_SectorReader& reader, std::uint32_t start, TNC_ISO9660Session* record) {
    std::string name;
    if (!record || !ISO9660_ReadSessionVolume(reader, start, &record->creationDate, &name)) return false;
    name.resize(text::utf8CutPoint(name, sizeof record->volumeName - 1));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    std::memset(record->volumeName, 0, sizeof record->volumeName);
    std::memcpy(record->volumeName, name.data(), name.size());
    return true;
}

// ---- Over a drive ----

void* readDataFromDevice(DC_DeviceRef device, std::uint32_t block, std::uint32_t count, std::uint8_t mode) {
    if (count == 0 || count > 0xFFFFFFFFu / kTNC_BlockSize) return nullptr;
    auto* buf = static_cast<std::uint8_t*>(std::malloc(std::size_t(count) * kTNC_BlockSize));
    if (!buf) return nullptr;
    if (!readBlocks(device, false, mode, block, count, buf)) {
        std::free(buf);
        return nullptr;
    }
    return buf;
}

Status walkAllDirectoryTable(DC_DeviceRef device, std::uint32_t block, std::uint32_t size, FS_Node* parent,
                             bool unicodeNames, std::uint8_t mode) {
    if (device == kDC_NoDevice) return kErrBadArgument;
    TNC_DeviceSectorReader reader(device, mode);
    return TNC_WalkDirectory(reader, block, size, parent, unicodeNames, nullptr);
}

namespace {

Status importFromDrive(DC_DeviceRef device, std::uint32_t startBlock, std::uint8_t mode, std::uint8_t session,
                       FS_Tree** tree, TNC_ImportReport* report) {
    if (tree) *tree = nullptr;
    if (device == kDC_NoDevice || !tree) return kErrBadArgument;
    DeviceLock lock(device);
    if (lock.status() != kNoErr) {
        if (report)
            report->refusal =
                "the drive cannot be held for the import: " +
                std::string(lock.status() == kDC_ErrNoExclusive ? "it is in use by another application"
                                                                : statusText(lock.status()));
        return lock.status();
    }
    TNC_DeviceSectorReader reader(device, mode, isDVDOrBD(currentProfile(device)));
    TNC_ImportSource origin;
    origin.drive = device;
    TNC_DriveIdentity(device, &origin);
    origin.dataMode = mode == 1 ? 1 : 2;
    origin.sessionNumber = session;
    // Items left out are logged as they are met.
    return TNC_ImportTrack(reader, startBlock, tree, report, &origin);
}

}  // namespace

Status iso9660TrackToFSTree(DC_DeviceRef device, std::uint32_t startBlock, std::uint8_t mode, FS_Tree** tree,
                            TNC_ImportReport* report) {
    return importFromDrive(device, startBlock, mode, 0, tree, report);
}

Status TNC_ISO9660SessionToFSTree(const TNC_ISO9660Session* session, FS_Tree** tree,
                                  TNC_ImportReport* report) {
    if (!session) {
        if (tree) *tree = nullptr;
        return kErrBadArgument;
    }
    return importFromDrive(session->deviceRef, session->startBlock, session->dataMode, session->sessionNumber,
                           tree, report);
}

bool TNC_DriveIdentity(DC_DeviceRef drive, TNC_ImportSource* source) {
    DC_Device* list = nullptr;
    const short n = DC_GetConnectedDeviceList(&list);
    bool found = false;
    for (short i = 0; i < n && !found; ++i) {
        if (list[i].deviceRef != drive) continue;
        const auto field = [](const char* text, std::size_t size) {
            std::string v(text, strnlen(text, size));
            while (!v.empty() && v.back() == ' ') v.pop_back();
            return v;
        };
        source->driveVendor = field(list[i].vendorName, sizeof list[i].vendorName);
        source->driveModel = field(list[i].productName, sizeof list[i].productName);
        source->driveVersion = field(list[i].revisionLevel, sizeof list[i].revisionLevel);
        found = true;
    }
    std::free(list);
    return found;
}

bool TNC_ImportSourceIsOnDrive(const TNC_ImportSource& source, DC_DeviceRef destination, std::string* why) {
    const auto differs = [why](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (destination == kDC_NoDevice || destination == kDC_ImageDeviceRef)
        return differs("the destination is an image file, not a disc");
    if (source.drive != kDC_NoDevice) {
        if (destination != source.drive) return differs("the destination is another drive");
    } else {
        TNC_ImportSource here;
        if (!TNC_DriveIdentity(destination, &here) || here.driveVendor != source.driveVendor ||
            here.driveModel != source.driveModel || here.driveVersion != source.driveVersion)
            return differs("the destination is not the drive the session was read from (" +
                           source.driveVendor + " " + source.driveModel + " " + source.driveVersion + ")");
    }
    const bool dvd = isDVDOrBD(currentProfile(destination));
    const std::uint8_t modes[] = {source.dataMode, std::uint8_t(source.dataMode == 1 ? 2 : 1)};
    for (const std::uint8_t mode : modes) {
        TNC_DeviceSectorReader reader(destination, mode, dvd);
        TNC_ImportSource now;
        if (!TNC_ReadImportSource(reader, source.sessionStart, &now)) {
            if (dvd) break;  // one way of reading only
            continue;
        }
        if (now.sameVolume(source)) return true;
        return differs("the disc's session at block " + std::to_string(source.sessionStart) +
                       " holds another volume (" + std::to_string(now.volumeSpaceSize) + " blocks, made " +
                       std::string(now.created.begin(), now.created.begin() + 16) +
                       "; the imported one: " + std::to_string(source.volumeSpaceSize) + " blocks, made " +
                       std::string(source.created.begin(), source.created.begin() + 16) + ")");
    }
    return differs("the disc holds no volume at block " + std::to_string(source.sessionStart));
}

std::vector<const FS_Node*> TNC_ImportedTops(const FS_Tree* tree) {
    std::vector<const FS_Node*> tops;
    const FS_Node* root = tree ? const_cast<FS_Tree*>(tree)->GetRootNode() : nullptr;
    if (!root) return tops;
    std::vector<const FS_Node*> stack;
    const auto pushChildren = [&stack](const FS_Node* n) {
        const std::vector<FS_Node*>& kids = n->GetChildren().nodes();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    };
    pushChildren(root);
    while (!stack.empty()) {
        const FS_Node* n = stack.back();
        stack.pop_back();
        if (n->IsISO9660ImportItem() && n->ImportSource()) {
            const FS_Node* p = n->GetParent();
            // An item of the same import below an imported folder is that folder's.
            if (!(p && p != root && p->IsISO9660ImportItem() && p->ImportSource() == n->ImportSource())) {
                tops.push_back(n);
                continue;
            }
        }
        if (n->IsFolder()) pushChildren(n);
    }
    return tops;
}

std::string TNC_ImportDestinationRefusal(const FS_Tree* tree, DC_DeviceRef destination) {
    std::vector<const TNC_ImportSource*> checked;
    for (const FS_Node* top : TNC_ImportedTops(tree)) {
        const TNC_ImportSource* source = top->ImportSource().get();
        if (std::find(checked.begin(), checked.end(), source) != checked.end()) continue;
        checked.push_back(source);
        std::string why;
        if (TNC_ImportSourceIsOnDrive(*source, destination, &why)) continue;
        logf(LogLevel::Info, "imported items of session %u (from block %u, \"%s\") refused: %s",
             unsigned(source->sessionNumber), source->sessionStart, source->volumeName.c_str(), why.c_str());
        return std::string("The imported ") + (top->IsFolder() ? "folder" : "file") + " \"" +
               top->GetTitle() +
               "\" refers to files on the disc it was read from; burn to that disc, or remove the imported "
               "items";
    }
    return {};
}

Status TNC_GetValidISOSessionInfo(DC_DeviceRef device, TNC_ISO9660Session** sessions, std::uint16_t* count,
                                  std::string* refusal) {
    if (sessions) *sessions = nullptr;
    if (count) *count = 0;
    if (refusal) refusal->clear();
    if (device == kDC_NoDevice || !sessions || !count) return kErrBadArgument;
    DeviceLock lock(device);
    if (lock.status() != kNoErr) return lock.status();

    std::uint8_t discInfo[64] = {};
    MMC_SenseData sense{};
    Status s = MMC_GetDiscInfo(device, discInfo, sizeof discInfo, &sense);
    if (s != kNoErr) return s;
    // A blank disc has no table of contents to ask for (drives refuse READ TOC), but counts its
    // empty session: it lists nothing.
    const bool blank = (discInfo[kDiscStatus] & 0x03) == 0;
    const std::uint16_t profile = currentProfile(device);
    const bool dvd = isDVDOrBD(profile);
    const unsigned n = blank ? 0 : discInfo[kSessionsLsb] | (dvd ? discInfo[kSessionsMsb] << 8 : 0);
    if (n == 0) return kNoErr;
    if (writtenInPlace(profile)) {
        // Its files would be kept where a burn writes the new ones.
        if (refusal)
            *refusal = std::string("the disc is a ") +
                       (profile == tvx::mmc::profile::kBDRE              ? "BD-RE"
                        : profile == tvx::mmc::profile::kDVDRWRestricted ? "DVD-RW in restricted overwrite"
                                                                         : "DVD+RW") +
                       ", which a burn writes over from its first block instead of adding a session: its "
                       "files cannot be kept beside new ones";
        return kNoErr;
    }
    if (dvd) {
        auto* recs = static_cast<TNC_ISO9660Session*>(std::calloc(n, sizeof(TNC_ISO9660Session)));
        if (!recs) return kErrNoMemory;
        std::string refused;
        listDVDSessions(device, discInfo, n, recs, &refused);
        if (refusal) *refusal = refused;
        std::uint16_t kept = 0;
        for (unsigned i = 0; i < n && kept < 0xFFFF; ++i)
            if (recs[i].sessionNumber != 0 && recs[i].deviceRef != kDC_NoDevice) recs[kept++] = recs[i];
        if (kept == 0) {
            std::free(recs);
            return kNoErr;
        }
        *sessions = recs;
        *count = kept;
        return kNoErr;
    }
    constexpr std::uint16_t kTocBytes = 2048;
    std::unique_ptr<std::uint8_t[]> toc(new (std::nothrow) std::uint8_t[kTocBytes]());
    if (!toc) return kErrNoMemory;
    s = MMC_GetTOC(device, toc.get(), kTocBytes, 2, 0, 1, &sense);
    if (s != kNoErr) return s;

    auto* recs = static_cast<TNC_ISO9660Session*>(std::calloc(n, sizeof(TNC_ISO9660Session)));
    if (!recs) return kErrNoMemory;
    const std::size_t descriptors = std::min<std::size_t>(getBE16(toc.get()) / 11u, (kTocBytes - 4) / 11u);
    for (std::size_t i = 0; i < descriptors; ++i) {
        const std::uint8_t* d = toc.get() + 4 + i * 11;
        const unsigned session = d[0];
        if (d[3] != 0xA0 || session < 1 || session > n) continue;
        TNC_ISO9660Session& r = recs[session - 1];
        r.sessionNumber = static_cast<std::uint8_t>(session);
        r.dataMode = d[9] == 0 ? 1 : 2;  // disc type: CD-ROM, else XA
        r.firstTrack = d[8];
        r.deviceRef = device;
    }

    // A drive that refuses to say where a session begins is told as such: the session would
    // otherwise look like one that holds no volume.
    std::string refused;
    for (unsigned i = 0; i < n; ++i) {
        TNC_ISO9660Session& r = recs[i];
        std::uint8_t info[64] = {};
        if (r.firstTrack == 0) {
            r = TNC_ISO9660Session{};
            continue;
        }
        sense = MMC_SenseData{};
        if (const Status t = MMC_GetTrackInfo(device, r.firstTrack, info, sizeof info, &sense); t != kNoErr) {
            refused = trackInfoRefusal(r.firstTrack, t, sense,
                                       "the disc's session " + std::to_string(i + 1) + " begins");
            r = TNC_ISO9660Session{};
            continue;
        }
        refused.clear();  // a later session was found: the refusal hides nothing the import takes
        r.startBlock = getBE32(info + 8);
        r.trackSize = getBE32(info + 24);
        const std::uint8_t trackMode = info[6] & 0x0F;
        if (trackMode == 1 || trackMode == 2) r.dataMode = trackMode;
        TNC_DeviceSectorReader reader(device, r.dataMode);
        if (!TNC_ReadSessionVolume(reader, r.startBlock, &r)) r = TNC_ISO9660Session{};
    }

    if (refusal) *refusal = refused;
    std::uint16_t kept = 0;
    for (unsigned i = 0; i < n; ++i) {
        if (recs[i].sessionNumber != 0 && recs[i].deviceRef != kDC_NoDevice) recs[kept++] = recs[i];
    }
    if (kept == 0) {
        std::free(recs);
        return kNoErr;
    }
    *sessions = recs;
    *count = kept;
    return kNoErr;
}
