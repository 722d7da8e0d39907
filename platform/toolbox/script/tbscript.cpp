// tbscript: runs a script of the scripted driver and prints its action log.
//   tbscript <script> [--root <folder>]
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/toolbox/script/Driver.h"

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 4 && std::string(argv[2]) == "--root")) {
        std::fprintf(stderr, "usage: tbscript <script> [--root <folder>]\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "tbscript: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string script = argv[1];
    const std::size_t slash = script.rfind('/');
    const std::string base = slash == std::string::npos ? "." : script.substr(0, slash);
    tb::test::Driver driver(argc == 4 ? argv[3] : "");
    std::string error;
    const bool ok = tb::test::runScript(text.str(), driver, base, &error);
    std::fputs(driver.logText().c_str(), stdout);
    if (!ok) {
        std::fprintf(stderr, "tbscript: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
