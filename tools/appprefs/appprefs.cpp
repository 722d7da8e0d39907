// appprefs: the per-application settings store from a shell, built against each build of the
// store (appprefs, appprefs-module, appprefs-halvard).
//
//   appprefs id <path>                                  the ApplicationID of a bundle or file
//   appprefs get <domain> <app> <key> [int|bool|float]  a value (typed getters on request)
//   appprefs set <domain> <app> <key> <type:value>      int:, bool:, real:, str:, data:<hex>
//   appprefs delete <domain> <app> <key>
//   appprefs apps <domain>                              configured applications
//   appprefs remove-app <domain> <app>
//   appprefs exclude <domain> <bundle> [--comment <text>] [--predefined]
//   appprefs unexclude <domain> <bundle or ID>
//   appprefs excluded <domain> <app>                    prints yes or no
//   appprefs exclude-list <domain>
//   appprefs merge <domain> <plist file>                merges a predefined exclude list
//
// <app> is a bundle path (its ID is computed, so the store knows its name and alias), "@global"
// for the domain's top level, "@host" for this program's own ID, or an ID as it stands.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "menutools/appsettings/AppSettings.h"
#include "platform/toolbox/LaunchServices.h"

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: appprefs id <path>\n"
                 "       appprefs get <domain> <app> <key> [int|bool|float]\n"
                 "       appprefs set <domain> <app> <key> <int:|bool:|real:|str:|data:><value>\n"
                 "       appprefs delete <domain> <app> <key>\n"
                 "       appprefs apps <domain> | exclude-list <domain>\n"
                 "       appprefs remove-app <domain> <app>\n"
                 "       appprefs exclude <domain> <bundle> [--comment <text>] [--predefined]\n"
                 "       appprefs unexclude <domain> <bundle or ID>\n"
                 "       appprefs excluded <domain> <app>\n"
                 "       appprefs merge <domain> <plist file>\n");
    return 2;
}

// The exit status of a write: 1, with a line, when nothing was written.
int written(bool ok, const std::string& domain) {
    if (ok) return 0;
    std::fprintf(stderr, "appprefs: the domain %s was not written\n", domain.c_str());
    return 1;
}

tb::BundleRef bundleFor(const std::string& path) {
    // An application as KeystavePane names it (a desktop entry by its desktop file ID).
    if (tb::BundleRef app = tb::Bundle::forApplication(path)) return app;
    tb::LSItemInfo info;
    if (tb::LSCopyItemInfoForPath(path, &info) == tvx::kPlatformOK && (info.flags & tb::kLSItemInfoIsPackage))
        return tb::Bundle::open(path);
    return tb::Bundle::bare(path);
}

ApplicationID idFor(const std::string& app) {
    if (app == "@global") return kAppPrefsGlobalID;
    if (app == "@host") return ApplicationID();
    if (!app.empty() && app[0] == '/') {
        tb::BundleRef b = bundleFor(app);
        return b->isBare() ? AppPrefsGetBundleIDWithPath(b, app) : AppPrefsGetBundleID(b);
    }
    return ApplicationID(app);
}

bool parseHex(const std::string& hex, tb::PlistData* out) {
    if (hex.size() % 2) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        char* end = nullptr;
        const std::string byte = hex.substr(i, 2);
        const unsigned long v = std::strtoul(byte.c_str(), &end, 16);
        if (*end) return false;
        out->push_back(std::uint8_t(v));
    }
    return true;
}

std::optional<tb::Plist> parseValue(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string type = text.substr(0, colon), v = text.substr(colon + 1);
    char* end = nullptr;
    if (type == "int") {
        const long long i = std::strtoll(v.c_str(), &end, 0);
        if (v.empty() || *end) return std::nullopt;
        return tb::Plist::integer(i);
    }
    if (type == "real") {
        const double d = std::strtod(v.c_str(), &end);
        if (v.empty() || *end) return std::nullopt;
        return tb::Plist::real(d);
    }
    if (type == "bool") {
        if (v == "true" || v == "1" || v == "yes") return tb::Plist::boolean(true);
        if (v == "false" || v == "0" || v == "no") return tb::Plist::boolean(false);
        return std::nullopt;
    }
    if (type == "str") return tb::Plist::string(v);
    if (type == "data") {
        tb::PlistData d;
        if (!parseHex(v, &d)) return std::nullopt;
        return tb::Plist::data(std::move(d));
    }
    return std::nullopt;
}

void printValue(const tb::Plist& v) {
    switch (v.type()) {
        case tb::Plist::Type::Boolean:
            std::printf("bool:%s\n", v.asBoolean() ? "true" : "false");
            return;
        case tb::Plist::Type::Integer:
            std::printf("int:%lld\n", static_cast<long long>(v.asInteger()));
            return;
        case tb::Plist::Type::Real:
            std::printf("real:%.17g\n", v.asReal());
            return;
        case tb::Plist::Type::String:
            std::printf("str:%s\n", v.asString().c_str());
            return;
        case tb::Plist::Type::Data:
            std::printf("data:");
            for (std::uint8_t b : v.asData()) std::printf("%02x", b);
            std::printf("\n");
            return;
        default:
            std::fputs(tb::writePlistXml(v).c_str(), stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> a(argv + 1, argv + argc);
    if (a.empty()) return usage();
#ifdef APPSETTINGS_BUILD_MODULE
    AppPrefsSetModuleMode(true);  // as KeystaveModule does when it starts
#endif
    const std::string& cmd = a[0];
    if (cmd == "id" && a.size() == 2) {
        std::printf("%s\n", idFor(a[1]).str().c_str());
        return 0;
    }
    if (a.size() < 2) return usage();
    const std::string& domain = a[1];
    if (cmd == "get" && (a.size() == 4 || a.size() == 5)) {
        const ApplicationID id = idFor(a[2]);
        bool found = false;
        if (a.size() == 5) {
            if (a[4] == "int")
                std::printf("%d", AppPrefsGetInteger(domain, id, a[3], &found));
            else if (a[4] == "bool")
                std::printf("%s", AppPrefsGetBoolean(domain, id, a[3], &found) ? "true" : "false");
            else if (a[4] == "float")
                std::printf("%g", double(AppPrefsGetFloat(domain, id, a[3], &found)));
            else
                return usage();
            std::printf(" found=%s\n", found ? "yes" : "no");
            return found ? 0 : 1;
        }
        auto v = AppPrefsCopyValue(domain, id, a[3]);
        if (!v) return 1;
        printValue(*v);
        return 0;
    }
    if (cmd == "set" && a.size() == 5) {
        auto v = parseValue(a[4]);
        if (!v) return usage();
        return written(AppPrefsSetValue(domain, idFor(a[2]), a[3], v), domain);
    }
    if (cmd == "delete" && a.size() == 4) {
        return written(AppPrefsSetValue(domain, idFor(a[2]), a[3], std::nullopt), domain);
    }
    if (cmd == "apps" && a.size() == 2) {
        for (const auto& rec : AppPrefsCopyConfiguredApps(domain)) {
            const std::string* id = rec.findString("ID");
            const std::string* path = rec.findString("Path");
            std::printf("%s%s%s\n", id ? id->c_str() : "", path ? "\t" : "", path ? path->c_str() : "");
        }
        return 0;
    }
    if (cmd == "remove-app" && a.size() == 3) {
        AppPrefsRemoveApp(domain, idFor(a[2]));
        return 0;
    }
    if (cmd == "exclude" && a.size() >= 3) {
        std::optional<std::string> comment;
        bool predefined = false;
        for (std::size_t i = 3; i < a.size(); ++i) {
            if (a[i] == "--predefined")
                predefined = true;
            else if (a[i] == "--comment" && i + 1 < a.size())
                comment = a[++i];
            else
                return usage();
        }
        tb::BundleRef b = bundleFor(a[2]);
#ifdef APPSETTINGS_BUILD_MODULE
        AppPrefsExcludeBundle(domain, b, comment ? &*comment : nullptr, predefined);
#else
        AppPrefsExcludeBundleWithPath(domain, b, b->isBare() ? a[2] : std::string(),
                                      comment ? &*comment : nullptr, predefined);
#endif
        return 0;
    }
    if (cmd == "unexclude" && a.size() == 3) {
        if (!a[2].empty() && a[2][0] == '/')
            AppPrefsUnexcludeBundle(domain, bundleFor(a[2]));
        else
            AppPrefsUnexcludeID(domain, ApplicationID(a[2]));
        return 0;
    }
    if (cmd == "excluded" && a.size() == 3) {
        const bool yes = AppPrefsIsIDExcluded(domain, idFor(a[2]));
        std::printf("%s\n", yes ? "yes" : "no");
        return 0;
    }
    if (cmd == "exclude-list" && a.size() == 2) {
        auto list = AppPrefsCopyExcludeList(domain);
        if (list) std::fputs(tb::writePlistXml(tb::Plist::array(*list)).c_str(), stdout);
        return 0;
    }
    if (cmd == "merge" && a.size() == 3) {
        auto file = tb::readPlistFile(a[2]);
        if (!file || !file->isArray()) {
            std::fprintf(stderr, "appprefs: %s is no property-list array\n", a[2].c_str());
            return 1;
        }
        AppPrefsMergeHardcodedExcludeList(domain, &file->asArray());
        return 0;
    }
    return usage();
}
