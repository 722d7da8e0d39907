// Opening code that will be loaded into a toolbox process. Modules and plug-ins are code run
// inside every host, so their executable is opened only when the domain root, every folder from
// there down, and the executable itself belong to root or the user and are not writable by group
// or others. The walk opens each folder with O_NOFOLLOW below the root and the executable with
// O_NOFOLLOW, and checks what it opened (fstat): loading through that descriptor means nothing
// can be swapped in between.
#pragma once

#include <string>
#include <vector>

namespace tb {

// Opens `domainRoot`/`relFolders...`/`exeName` and answers its descriptor (the caller closes it),
// or -1 with the reason.
int OpenTrustedExecutable(const std::string& domainRoot, const std::vector<std::string>& relFolders,
                          const std::string& exeName, std::string* reason);

// The folders of a relative path ("a/b" -> {"a", "b"}), empty pieces dropped.
std::vector<std::string> SplitRelativePath(const std::string& path);

}  // namespace tb

namespace tb {

// Opens the executable as above and loads it with dlopen(RTLD_NOW | RTLD_LOCAL) through the
// checked descriptor. The descriptor stays open for the life of the process (the loader knows the
// image by that name, and no later image may be given the same one). Null with the reason.
void* LoadTrustedExecutable(const std::string& domainRoot, const std::vector<std::string>& relFolders,
                            const std::string& exeName, std::string* reason);

}  // namespace tb

namespace tb {

// The same walk for a file inside a bundle that is not found by scanning a domain (a preference
// pane named on a command line or listed by a menu): it starts at the Library folder of the domain
// whose folder holds the bundle (its "PreferencePanes", say), else at the folder that holds it, and
// goes down through the bundle and `inside` ({"Contents", "Linux"}) to `fileName`. The bundle's
// own path may not be a link. Answers the descriptor, or -1 with the reason.
int OpenTrustedBundleFile(const std::string& bundlePath, const std::vector<std::string>& inside,
                          const std::string& fileName, std::string* reason);

// OpenTrustedBundleFile for the bundle's executable `exeName` in Contents/Linux, loaded as
// LoadTrustedExecutable loads one. Null with the reason.
void* LoadTrustedBundleExecutable(const std::string& bundlePath, const std::string& exeName,
                                  std::string* reason);

}  // namespace tb
