// What the drive-database updater makes of a download: the outcome it shows, and the atomic
// replacement of the per-user copy of the database that the resolver reads.
//
// The body is outside input: it is read only through the database validator, and nothing replaces
// the installed copy unless the body validates and is newer. The replacement never leaves a half
// written file where the readers look: a new file beside the target is written whole, synced and
// renamed over it; on any failure the old file stays as it was and the new one is removed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/burn/drivedb/SupportedDriveDB.h"

namespace tvx::net {
struct FetchResult;
}

namespace tvx::gui {

enum class DatabaseUpdateOutcome {
    updated,         // "BDB Updated Successfully"
    alreadyUpdated,  // "BDB Already Updated": a valid database, not newer than the installed one
    failed,          // "BDB Update Failed": over the cap, refused by the validator, or not written
    noConnection,    // "Check Internet Connection": no data (network, TLS, status, time-out, empty)
};

// The GUIMsgs key of an outcome.
const char* databaseUpdateKey(DatabaseUpdateOutcome outcome);

// The version of the database the readers use now (the resolver's file) when that file validates;
// nothing when there is none or it does not (a damaged version field is no version to show).
std::optional<std::int32_t> trustedDatabaseVersion(const bdb::Locations& where);
// The same for the updater's comparison: 0 when there is no trusted version, so any valid download
// replaces a damaged database.
std::int32_t installedDatabaseVersion(const bdb::Locations& where);

// Writes `bytes` as <folder>/Zava32.bdb: the folder is made (0700) when missing and must then be a
// directory of this user, not a link; a new file beside the target (created exclusively, without
// following links, 0644) is written, synced and renamed over the target, then the folder is
// synced. False, with the old file untouched and no new file left, on any failure.
bool replaceDatabaseFile(const std::string& folder, std::span<const std::uint8_t> bytes);

struct DatabaseUpdateResult {
    DatabaseUpdateOutcome outcome = DatabaseUpdateOutcome::noConnection;
    std::int32_t version = 0;  // the new version when updated
};

// Decides on a finished download and, when it is a valid, newer database, installs it as the
// per-user copy of `where`.
DatabaseUpdateResult applyDatabaseDownload(const net::FetchResult& fetched, const bdb::Locations& where);

}  // namespace tvx::gui
