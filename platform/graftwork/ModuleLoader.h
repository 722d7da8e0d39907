// Graftwork as a host sees it: at launch, before its run loop first runs, a host built on the
// toolbox calls GRWLoadModules. The "Graftwork Modules" folders of the System, Local and User
// domains are scanned in that order, names sorted; every trusted "*.grwmodule" bundle is loaded
// (RTLD_NOW | RTLD_LOCAL) and its GRWBundleMain is called. Later, named messages (from the session
// bus, or from the host itself) go to every loaded module's GRWBundleMessage.
//
// Modules are code run inside every host, so a module is loaded only when the domain root, every
// folder from there down to the executable, the bundle and the executable itself belong to root
// or the user and are not writable by group or others. The walk opens each folder with
// O_NOFOLLOW below the root, the executable with O_NOFOLLOW, checks what it opened (fstat) and
// loads through that descriptor, so nothing can be swapped in between. A refused module is
// skipped with one log line.
#pragma once

#include <string>
#include <vector>

#include "platform/toolbox/Folders.h"
#include "platform/toolbox/PropertyList.h"

namespace grw {

struct LoadedModule {
    std::string bundlePath;
    bool hasMessageEntry = false;
};

struct ModuleRefusal {
    std::string bundlePath;
    std::string reason;
};

// Loads the modules of the three domains (once per process: later calls load nothing new).
// Answers the modules loaded by this call; refusals are logged and, when asked for, reported.
std::vector<LoadedModule> GRWLoadModules(std::vector<ModuleRefusal>* refusals = nullptr);

// Loads the modules of one modules folder, `domainRoot` + "/" + `modulesFolder` (the folder is
// named relative to the domain root so the whole way down is checked). Bundles loaded before
// are skipped.
std::vector<LoadedModule> GRWLoadModulesIn(const std::string& domainRoot, const std::string& modulesFolder,
                                           std::vector<ModuleRefusal>* refusals = nullptr);

// Every module loaded so far, in load order.
std::vector<LoadedModule> GRWLoadedModules();

// Hands a named message to every loaded module, in load order, on the main thread.
void GRWDeliverMessage(const std::string& name, const tb::PlistData* data);

// The trust walk on its own: opens the executable `exeName` in `domainRoot`/`relFolders...`
// and answers its descriptor (the caller closes it), or -1 with the reason.
int GRWOpenTrustedExecutable(const std::string& domainRoot, const std::vector<std::string>& relFolders,
                             const std::string& exeName, std::string* reason);

}  // namespace grw
