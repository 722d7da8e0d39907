// tb-scselect <set>: switches the toolbox's network location to the set with that key, the
// stand-in of the system's location switcher. Only "CurrentSet" changes; an unknown set changes
// nothing and exits 1.
#include <cstdio>
#include <string>

#include "platform/prefs/PlistFile.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/PropertyList.h"

int main(int argc, char** argv) {
    if (argc != 2 || !*argv[1]) {
        std::fprintf(stderr, "usage: tb-scselect <set>\n");
        return 2;
    }
    const std::string path =
        tb::domainLibrary(tb::FolderDomain::System) + "/Preferences/SystemConfiguration/preferences.plist";
    auto prefs = tb::readPlistFile(path, nullptr, 4 * 1024 * 1024);
    if (!prefs || !prefs->isDict()) {
        std::fprintf(stderr, "tb-scselect: no network preferences at %s\n", path.c_str());
        return 1;
    }
    const tb::PlistDict* sets = prefs->findDict("Sets");
    if (!sets || !sets->count(argv[1])) {
        std::fprintf(stderr, "tb-scselect: no set %s\n", argv[1]);
        return 1;
    }
    prefs->asDict()["CurrentSet"] = tb::Plist::string(std::string("/Sets/") + argv[1]);
    if (!tvx::prefs::writeFileAtomically(path, tb::writePlistXml(*prefs))) {
        std::fprintf(stderr, "tb-scselect: cannot write %s\n", path.c_str());
        return 1;
    }
    std::printf("CurrentSet /Sets/%s\n", argv[1]);
    return 0;
}
