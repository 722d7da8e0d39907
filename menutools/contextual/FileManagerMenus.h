// The contextual items in the desktop's file managers: one entry per item, each running
// `<program> --command <title> <selected paths>`, shown only for the selections the item applies
// to (as far as each file manager's conditions can say), written for the current user as
//   Dolphin    $XDG_DATA_HOME/kio/servicemenus/tvx-contextual-<n>.desktop (one service menu per
//              item, as MimeType and the number of URLs hold for a whole file; executable)
//   Nautilus   $XDG_DATA_HOME/nautilus/scripts/<title> (executable scripts, shown for any
//              selection: the item itself refuses one it does not apply to)
//   Nemo       $XDG_DATA_HOME/nemo/actions/tvx-contextual-<n>.nemo_action
//   Thunar     custom actions in $XDG_CONFIG_HOME/Thunar/uca.xml, beside the user's own (unique
//              IDs "tvx-contextual-<n>"; a file that cannot be read as Thunar's is left alone)
// and removed again: only what these functions wrote (the files named so, Nautilus scripts that
// carry our marker line, the Thunar actions of our IDs) is ever removed, and of the folders only
// those an install made (named in $XDG_DATA_HOME/tvx-contextual/made-folders), once empty.
#pragma once

#include <string>
#include <vector>

namespace contextual {

// Where an item applies, in the terms the file managers' selection conditions share.
struct Applies {
    enum class Count { Any, One, Several };            // one or more items, exactly one, two or more
    enum class Kinds { Any, Files, Folders, Images };  // files and folders, files, folders, images
    Count count = Count::Any;
    Kinds kinds = Kinds::Any;
    bool operator==(const Applies&) const = default;
};

struct MenuEntry {
    std::string title;
    Applies applies;
};

// The selections an install tries, each standing for what a file manager can tell apart.
enum SampleSelection : unsigned {
    kOneFile = 1u << 0,
    kOneImage = 1u << 1,
    kOneFolder = 1u << 2,
    kTwoFiles = 1u << 3,
    kTwoImages = 1u << 4,
    kTwoFolders = 1u << 5,
    kFileAndFolder = 1u << 6,
};
// Where an item offered for the selections of `offered` (a set of SampleSelection) applies; false
// when no file manager's conditions can state that set (or it is empty).
bool AppliesFromOffers(unsigned offered, Applies* out);
// "two or more files or folders", "one image", ...
std::string DescribeApplies(const Applies& applies);

// The lines written, one per file ("wrote <path>" / "removed <path>"), and after a change of
// Thunar's actions the word that a running Thunar shows it once restarted (`thunar -q`); errors as
// "error ...". Nautilus shows its scripts for every selection: an item that applies to fewer is
// named in a line of its own, once.
std::vector<std::string> InstallFileManagerMenus(const std::string& program,
                                                 const std::vector<MenuEntry>& entries);
std::vector<std::string> RemoveFileManagerMenus();

// Quoting for the formats' command lines (exposed for the tests).
std::string ShellQuoted(const std::string& word);        // '...' for sh
std::string DesktopExecQuoted(const std::string& word);  // "..." of a desktop entry's Exec

}  // namespace contextual
