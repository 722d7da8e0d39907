// The files of a disc image the user named: the image itself and, for a cue sheet, its tracks (.bin)
// and CD-Text (.cdt) beside it under the same name. An image burn the user cancelled leaves them
// half written; they are removed, or kept under a name that says they are partial.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tvx::gui {

// The image's files, the image first.
std::vector<std::string> imageFileSet(const std::string& imagePath);

// The file an image burn that failed or was cancelled leaves when asked to keep it (BP_Settings::
// bKeepPartialImage): "x.iso.part" for an .iso, "x.bin.part" for a cue sheet's track file (any case
// of the extension); our own format's image stays under its name, marked incomplete.
std::string partialImageFile(const std::string& imagePath);

// Removes each file of the set that is there (a file or a link, never a folder); false when one
// could not be removed.
bool removeImageFileSet(const std::string& imagePath);

// Renames the set to the first name `nameFor(stem, n)` gives (n = 1, 2, ...) under which none of its
// files exists, replacing nothing; the stem is the image's name without folder and extension, which
// the new name keeps. Answers the image's new path, or "" when no file could be renamed.
std::string renameImageFileSet(const std::string& imagePath,
                               const std::function<std::string(const std::string& stem, int n)>& nameFor);

}  // namespace tvx::gui
