// The folder a tool exports a simulated disc into, named by the person who runs it (tvx-burn
// --export, tvx-drives export). It is written afresh, so nothing of an earlier disc stays beside the
// new one, and never at the cost of anything the folder held that no export made: each export leaves
// a record of the files it wrote (kExportRecordName), and a folder is taken only when it is new,
// empty, or holds nothing but files its record names, none changed since. The folder is written
// into, never replaced, so the folder a shell stands in stays where it is; nothing beside it is
// touched.
#pragma once

#include <functional>
#include <string>

namespace tvx::simdrive {

// The record an export leaves in its folder: a first line of its own, then the name of each file
// it wrote, one a line.
inline constexpr const char* kExportRecordName = ".tvx-export";

// Why `dir` cannot take an export, as a sentence naming it as given; empty when it can.
std::string exportFolderRefusal(const std::string& dir);

// Writes the files of one export into the empty folder `into` (a folder of our own inside the
// destination). False with the reason in `error`.
using ExportFill = std::function<bool(const std::string& into, std::string* error)>;

// Exports into `dir` (made when missing): `fill` writes the new files apart, then the earlier
// export's files make room for them. False with the reason in `error`; a folder that cannot take an
// export, or a fill that fails, leaves `dir` as it was.
bool writeExportFolder(const std::string& dir, const ExportFill& fill, std::string* error);

}  // namespace tvx::simdrive
