// tb-scselect <set>: switches the toolbox's network location to the set with that key, the
// stand-in of the system's location switcher. Only "CurrentSet" changes; an unknown set changes
// nothing and exits 1.
#include <cstdio>
#include <string>

#include "platform/prefs/PlistFile.h"
#include "platform/toolbox/Folders.h"
#include "platform/toolbox/ProgramQuestions.h"
#include "platform/toolbox/PropertyList.h"

namespace {

constexpr const char* kUsage =
    "usage: tb-scselect SET\n"
    "Switches the toolbox's network location to the set with that key (Halvard's Location menu\n"
    "runs it where NetworkManager does not answer).\n"
    "  -h, --help  this text\n"
    "  --version   the program's name and version\n";

}  // namespace

int main(int argc, char** argv) {
    if (const int answered = tb::AnswerProgramQuestions(argc, argv, "tb-scselect", kUsage); answered >= 0)
        return answered;
    if (argc != 2 || !*argv[1] || *argv[1] == '-') {
        if (argc > 1 && *argv[1] == '-') std::fprintf(stderr, "tb-scselect: %s is no option\n", argv[1]);
        std::fputs(kUsage, stderr);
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
