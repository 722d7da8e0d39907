// The disc an imported item was read from. An imported item is no copy: it names blocks of the
// disc that holds its session, so a burn may write it only as a session added to that same disc.
// Every item of one import shares one record, which a layout document keeps with the items.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/readers/ISO9660Reader.h"

struct TNC_ImportSource {
    // The drive the session was read from in this run (a device reference); 0 for an import read
    // back from a layout document, whose drive is known by its identity only.
    std::uint32_t drive = 0;
    std::string driveVendor;
    std::string driveModel;
    std::string driveVersion;
    // The session: where its track begins and how its blocks are read (1: Mode 1, 2: Mode 2 Form 1).
    std::uint32_t sessionStart = 0;
    std::uint8_t sessionNumber = 0;
    std::uint8_t dataMode = 1;
    // The volume's identity as read at import: the primary descriptor's volume space size and its
    // creation date and time as recorded (ECMA-119, 8.4.26: 16 digits and the zone byte).
    std::uint32_t volumeSpaceSize = 0;
    std::array<std::uint8_t, 17> created{};
    std::string volumeName;
    // The session's volume descriptors hold an El Torito boot record: it starts a computer.
    bool bootRecord = false;
    // The sizes of the root directory the import read, where the session's records disagree on them
    // (`disagree()`): readers then show the session differently. Known only to the run that imported it.
    ISO9660RootSizes rootSizes;
    bool jolietRoot = false;  // the root read was the Joliet tree's

    // The same session of the same disc: its start and its volume's identity.
    bool sameVolume(const TNC_ImportSource& other) const {
        return sessionStart == other.sessionStart && volumeSpaceSize == other.volumeSpaceSize &&
               created == other.created;
    }
};
