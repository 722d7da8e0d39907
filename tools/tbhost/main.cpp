// tb-host: the test host of the toolbox. Headless by default (a script of the toolbox's language
// plays the user, the action log goes to standard output), a real window with --qt.
//
//   tb-host [--bundle X.app] [--menus file.menus] [--no-appkit] [--decline-key-equivalents] script
//   tb-host --session ...  headless script, on the session bus while it runs
//   tb-host --serve ...    headless, on the session bus until SIGTERM (or --quit-after)
//   tb-host --qt ...       a window with the menu-bar strip and a text field named "field"
//
// The action log: "module <name>" per loaded module, "slot sendEvent: patched|unpatched",
// "command <cmd> menu=<id> item=<n>" per performed command, "field \"<text>\"" per change of the
// field, and the dumps and blinks the script asks for.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/toolbox/script/Driver.h"
#include "tools/tbhost/Host.h"
#include "tools/tbhost/Serve.h"

namespace {

int runScript(const tbhost::Options& options) {
    tb::test::Driver driver;
    tbhost::Host host(options, [&driver](const std::string& line) { driver.note(line); });
    if (!host.setUp()) return 1;
    if (options.session) tbhost::connectToSession(host);
    driver.setKeyRoute([&host](const tb::EventRef& e) { host.routeKey(e); });
    host.loadModules();
    driver.enterRunLoop();
    int status = 0;
    if (!options.script.empty()) {
        std::ifstream in(options.script);
        std::stringstream text;
        text << in.rdbuf();
        if (!in) {
            std::fprintf(stderr, "tb-host: cannot read %s\n", options.script.c_str());
            return 1;
        }
        const std::size_t slash = options.script.rfind('/');
        const std::string base = slash == std::string::npos ? "." : options.script.substr(0, slash);
        std::string error;
        if (!tb::test::runScript(text.str(), driver, base, &error)) {
            std::fprintf(stderr, "tb-host: %s\n", error.c_str());
            status = 1;
        }
    }
    for (const auto& line : driver.log())
        if (options.showEvents || line.rfind("event ", 0) != 0) std::printf("%s\n", line.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    tbhost::Options options;
    if (!tbhost::parseOptions(argc, argv, &options)) return 2;
    if (options.qt) return tbhost::runQt(argc, argv, options);
    if (options.serve) return tbhost::runServe(options);
    return runScript(options);
}
