// Writing items the way the file layer reads them: new files and folders created exclusively,
// Finder information, creation date and resource fork in the AppleDouble companion "._name",
// other named forks as "user.*" extended attributes, dates and permissions, moves that never
// replace, and the freedesktop trash.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/Files.h"

namespace tvx::files {

inline constexpr PlatformStatus kFilesExists = 0xE0000309;       // an item of that name is already there
inline constexpr PlatformStatus kFilesCrossDevice = 0xE000030A;  // a move between volumes
inline constexpr PlatformStatus kFilesNoSpace = 0xE000030B;
inline constexpr PlatformStatus kFilesNotSupported = 0xE000030C;  // the file system refuses the operation

// The status of an errno value of a write.
PlatformStatus writeStatusFromErrno(int err);

// An AppleDouble companion's bytes: header, Finder information (32 bytes), file dates (creation and
// modification as Unix time) and a resource fork of `rsrcLength` bytes that follows the header.
// Answers the header; the fork's bytes go right after it.
std::vector<std::uint8_t> makeAppleDoubleHeader(const std::uint8_t finderInfo[32], std::int64_t createDate,
                                                std::int64_t modifyDate, std::uint64_t rsrcLength);

// Writes (replacing) the companion of `path` with the given Finder information, dates and resource
// fork bytes. The companion is written to a temporary name and renamed, so a reader never sees half.
PlatformStatus writeCompanion(const std::string& path, const std::uint8_t finderInfo[32],
                              std::int64_t createDate, std::int64_t modifyDate,
                              const std::vector<std::uint8_t>& rsrc);

// The named forks of an item other than the resource fork and Finder information ("user.*"
// attributes other than those the Apple formats use), with their values. Links are not followed.
PlatformStatus listNamedForks(const std::string& path,
                              std::vector<std::pair<std::string, std::vector<std::uint8_t>>>* forks);
PlatformStatus writeNamedFork(const std::string& path, const std::string& name,
                              const std::vector<std::uint8_t>& value);

// Sets the modification and access dates (whole seconds); links are not followed.
PlatformStatus setItemDates(const std::string& path, std::int64_t modify, std::int64_t access);
// Sets or clears the lock (the immutable flag). kFilesNotSupported where the file system has none.
PlatformStatus setItemLocked(const std::string& path, bool locked);

// Moves an item to a new path on the same volume; never replaces: kFilesExists when the new path
// is taken, kFilesCrossDevice between volumes, kFilesNotSupported when the file system cannot
// promise not to replace.
PlatformStatus moveNoReplace(const std::string& from, const std::string& to);

// The trash folder for an item (freedesktop trash): the home trash when the item lies on the
// volume of the user's data folder, else "$topdir/.Trash-$uid" at the top of the item's volume.
// Folders are created 0700 when missing; a trash that is a link or belongs to someone else is
// refused.
PlatformStatus trashFolderFor(const std::string& path, std::string* trash);
// Moves an item into its volume's trash, with the information file the trash needs (its former
// path and the deletion date). *trashed is where it went.
PlatformStatus moveToTrash(const std::string& path, std::string* trashed);

}  // namespace tvx::files
