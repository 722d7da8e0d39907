#include "platform/graftwork/ModuleLoader.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/files/Fd.h"
#include "platform/graftwork/Graftwork.h"
#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/MainThread.h"
#include "platform/toolbox/TrustedOpen.h"
#include "platform/toolbox/bus/Session.h"

namespace grw {

namespace {

struct Module {
    LoadedModule info;
    void* handle = nullptr;
    GRWBundleMessageProc message = nullptr;
};

struct LoaderState {
    std::vector<Module> modules;
    std::set<std::string> seen;  // bundle folders tried (loaded or refused) in this process
    std::map<std::string, std::string> identifiers;  // of the loaded modules: where each came from
    bool domainsLoaded = false;
};

LoaderState& ls() {
    static LoaderState* s = new LoaderState;
    return *s;
}

constexpr const char* kModulesFolder = "Graftwork Modules";
constexpr const char* kModuleExtension = ".grwmodule";

using tvx::files::Fd;

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

std::vector<std::string> moduleNames(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > std::strlen(kModuleExtension) && name.ends_with(kModuleExtension) && name[0] != '.')
            names.push_back(name);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

void refuse(const std::string& bundle, const std::string& reason, std::vector<ModuleRefusal>* refusals) {
    grwprintf("Graftwork: module %s refused: %s\n", bundle.c_str(), reason.c_str());
    if (refusals) refusals->push_back({bundle, reason});
}

// Loads one bundle; false (with the reason) when it is refused or does not load.
bool loadBundle(const std::string& domainRoot, const std::string& modulesFolder, const std::string& name,
                std::string* reason) {
    const std::string bundlePath = domainRoot + "/" + modulesFolder + "/" + name;
    tb::BundleRef bundle = tb::Bundle::open(bundlePath);
    if (!bundle) {
        *reason = "not a folder";
        return false;
    }
    const std::string* exe = bundle->info().findString("CFBundleExecutable");
    if (!exe || !plainName(*exe)) {
        *reason = "its Info.plist names no executable";
        return false;
    }
    // One module is loaded once, from the first domain that has it (System, Local, User).
    const std::string identifier = bundle->identifier();
    if (!identifier.empty())
        if (auto it = ls().identifiers.find(identifier); it != ls().identifiers.end()) {
            *reason = identifier + " is already loaded from " + it->second;
            return false;
        }
    std::vector<std::string> folders;
    for (const std::string& part : {modulesFolder, name, std::string("Contents"), std::string("Linux")})
        for (auto& piece : tb::SplitRelativePath(part)) folders.push_back(std::move(piece));
    Fd fd(GRWOpenTrustedExecutable(domainRoot, folders, *exe, reason));
    if (fd.get() < 0) return false;
    // Loaded through the checked descriptor: the file that was checked is the file that runs.
    const std::string viaFd = "/proc/self/fd/" + std::to_string(fd.get());
    void* handle = ::dlopen(viaFd.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = ::dlerror();
        *reason = std::string("does not load: ") + (err ? err : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<GRWBundleMainProc>(::dlsym(handle, "GRWBundleMain"));
    if (!entry) {
        ::dlclose(handle);
        *reason = "exports no GRWBundleMain";
        return false;
    }
    // The descriptor stays open as long as the module is loaded (for the life of the process): the
    // loader knows the image by this name, and a later module must never be given the same one.
    fd.release();
    Module m;
    m.handle = handle;
    m.message = reinterpret_cast<GRWBundleMessageProc>(::dlsym(handle, "GRWBundleMessage"));
    m.info = {bundlePath, m.message != nullptr};
    if (!identifier.empty()) ls().identifiers.emplace(identifier, bundlePath);
    ls().modules.push_back(m);
    entry(bundle.get());
    return true;
}

}  // namespace

int GRWOpenTrustedExecutable(const std::string& domainRoot, const std::vector<std::string>& relFolders,
                             const std::string& exeName, std::string* reason) {
    return tb::OpenTrustedExecutable(domainRoot, relFolders, exeName, reason);
}

std::vector<LoadedModule> GRWLoadModulesIn(const std::string& domainRoot, const std::string& modulesFolder,
                                           std::vector<ModuleRefusal>* refusals) {
    TB_ASSERT_MAIN_THREAD();
    std::vector<LoadedModule> loaded;
    for (const std::string& name : moduleNames(domainRoot + "/" + modulesFolder)) {
        const std::string bundlePath = domainRoot + "/" + modulesFolder + "/" + name;
        if (!ls().seen.insert(bundlePath).second) continue;
        std::string reason;
        if (loadBundle(domainRoot, modulesFolder, name, &reason))
            loaded.push_back(ls().modules.back().info);
        else
            refuse(bundlePath, reason, refusals);
    }
    return loaded;
}

std::vector<LoadedModule> GRWLoadModules(std::vector<ModuleRefusal>* refusals) {
    TB_ASSERT_MAIN_THREAD();
    std::vector<LoadedModule> loaded;
    if (ls().domainsLoaded) return loaded;
    ls().domainsLoaded = true;
    // Module messages from the session (already checked there) go to every loaded module.
    tb::bus::SetModuleMessageHandler([](const tb::bus::ModuleMessage& m) {
        GRWDeliverMessage(m.name, m.data.empty() ? nullptr : &m.data);
    });
    for (tb::FolderDomain domain :
         {tb::FolderDomain::System, tb::FolderDomain::Local, tb::FolderDomain::User}) {
        auto some = GRWLoadModulesIn(tb::domainLibrary(domain), kModulesFolder, refusals);
        loaded.insert(loaded.end(), some.begin(), some.end());
    }
    return loaded;
}

std::vector<LoadedModule> GRWLoadedModules() {
    std::vector<LoadedModule> out;
    for (const auto& m : ls().modules) out.push_back(m.info);
    return out;
}

void GRWDeliverMessage(const std::string& name, const tb::PlistData* data) {
    TB_ASSERT_MAIN_THREAD();
    // A module may load nothing new while it is told something, but copy the list anyway: the
    // entries stay valid whatever a module does.
    const auto modules = ls().modules;
    for (const auto& m : modules)
        if (m.message) m.message(name.c_str(), data);
}

}  // namespace grw
