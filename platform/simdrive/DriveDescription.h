// Drive description files: a JSON text that names a machine's simulated drives and the discs in
// them, so that tests and the application's demo mode (TVX_SIMULATED_DRIVES) set up the same drives.
//
//   {"drives": [{"device": "sr0", "kind": "writer", "vendor": "TVXSIM", "product": "...",
//                "medium": {"type": "blank-cd-r", "minutes": 80}}]}
//
// Drive keys: "device", "kind" ("writer" or "reader": a read-only drive without the authoring
// interface), "vendor", "product", "revision", "interconnect", "readsDVD", "writesCD", "writesDVD",
// "bufe", "justLink", "bufferKB", "unitAttention", "underrunFails", "sessionAtOnceCDRW" (false: CD-RW
// track at once only), "closeAfterFlush" ("good", the default, or "refuse": a CLOSE TRACK/SESSION of
// what SYNCHRONIZE CACHE already closed answers 05/2C/00; or that sense as {"key", "asc", "ascq"}),
// "noCurrentProfile" (GET CONFIGURATION answered with current profile 0000h and no feature current,
// as some USB bridges pass it on),
// "writeSpeeds" ("cd-r", "cd-rw", "dvd": the speeds in x the drive rounds a request down to), "seconds" (how
// long the drive's background work takes: "blankMinimal", "blankFull", "formatQuick", "formatFull",
// "closeSession", and "becomingReady", NOT READY after a load), "medium", "mounts" (mount points of the
// disc's file system), "heldByOtherSeconds" (another program holds the drive that long after start-up),
// "exportOnEject" (a folder: the written disc is exported into a new numbered subfolder of it at each
// ejection; relative to the description's folder) and "faults" (each: "kind" ("sense", the default,
// "transport", "vanish", "removeMedium"), "opcode", "page", "skip", "armedBy", "count", "key", "asc", "ascq",
// "zeroSense", "delayMs", "firstLba", "lastLba"; see DriveFault). Medium types: "none", "blank-cd-r",
// "blank-cd-rw", "blank-dvd-r", "blank-dvd-rw", "blank-dvd+r", "dvd+rw"
// ("formatted", and "file": what its first blocks hold), "dvd-rw-restricted" (a DVD-RW formatted for
// restricted overwrite; "file" as for "dvd+rw"), "cd-rom", "cd-r", "cd-rw", "dvd-rom", "dvd-r", "dvd-rw",
// "dvd+r" (written: "sessions" of "tracks" built from files, each with "pregap" (the disc's first track: more
// than 150 starts it behind block 0), "pregapFile" (sound at the pregap's end), "isrc", "preEmphasis" and
// "copy"; "appendable", "cdText", "mcn"), and "raw-cd" for a read-only drive ("file" of raw 2352-byte sectors
// from LBA 0 to the lead-out, optionally split into "tracks"). Relative file names are taken from the
// description file's folder.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/device/sim/SimBackend.h"
#include "platform/simdrive/SimMmcDrive.h"

namespace tvx::simdrive {

struct LoadedDrives {
    std::shared_ptr<device::SimBackend> backend;
    std::vector<std::string> paths;                              // registry paths in file order
    std::map<std::string, std::shared_ptr<SimMmcDrive>> drives;  // by registry path
};

// Largest description file read.
inline constexpr std::size_t kMaxDescriptionBytes = 1u << 20;
// Largest file a track or raw disc is built from: what a single-layer DVD holds.
inline constexpr std::uint64_t kMaxTrackFileBytes = 2298496ull * 2048;

// Builds the drives of a description into `out` (a new back-end on `clock`). False with a message
// in `error` when the text or a file it names is not usable; nothing is half-built then.
bool loadDriveDescription(const std::string& text, const std::string& baseDir, LoadedDrives& out,
                          std::string* error, Clock& clock = tvx::processClock());
bool loadDriveDescriptionFile(const std::string& path, LoadedDrives& out, std::string* error,
                              Clock& clock = tvx::processClock());

// The CD-Text packs (with their CRCs and the three size packs) for a disc title and performer and
// the same for each track (index 0 is the disc).
struct CdTextEntry {
    std::string title;
    std::string performer;
};
std::vector<CdTextPack> buildCdTextPacks(const std::vector<CdTextEntry>& entries);
std::uint16_t cdTextCrc(const std::uint8_t* data, std::size_t n);

}  // namespace tvx::simdrive
