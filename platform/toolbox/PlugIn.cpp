#include "platform/toolbox/PlugIn.h"

#include <dlfcn.h>

#include <cctype>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/TrustedOpen.h"

namespace tb {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isIdentifier(const std::string& s) {
    if (s.empty() || s.size() > kPlugInMaxFunctionName) return false;
    if (!(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_')) return false;
    for (unsigned char c : s)
        if (!(std::isalnum(c) || c == '_')) return false;
    return true;
}

struct ServiceState {
    std::map<std::string, PlugInRef> loaded;  // by bundle path
    std::map<PlugInUUID, int> instances;
};
ServiceState& service() {
    static auto* s = new ServiceState;
    return *s;
}

}  // namespace

std::optional<PlugInUUID> ParseUUID(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    PlugInUUID out{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0 || n >= 16) return std::nullopt;
        out[n++] = std::uint8_t(hi << 4 | lo);
        i += 2;
    }
    if (n != 16) return std::nullopt;
    return out;
}

std::string FormatUUID(const PlugInUUID& u) {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[u[i] >> 4];
        s += hex[u[i] & 15];
    }
    return s;
}

std::optional<PlugInInfo> ReadPlugInInfo(const Plist& info) {
    const PlistDict* factories = info.findDict("CFPlugInFactories");
    if (!factories) return std::nullopt;
    PlugInInfo out;
    for (const auto& [key, value] : *factories) {
        if (out.factories.size() >= kPlugInMaxFactories) break;
        const auto uuid = ParseUUID(key);
        if (!uuid || !value.isString() || !isIdentifier(value.asString())) continue;
        out.factories.emplace_back(*uuid, value.asString());
    }
    if (out.factories.empty()) return std::nullopt;
    auto listed = [&](const PlugInUUID& f) {
        for (const auto& [u, name] : out.factories)
            if (u == f) return true;
        return false;
    };
    if (const PlistDict* types = info.findDict("CFPlugInTypes")) {
        for (const auto& [key, value] : *types) {
            if (out.types.size() >= kPlugInMaxTypes) break;
            const auto type = ParseUUID(key);
            if (!type || !value.isArray()) continue;
            std::vector<PlugInUUID> list;
            for (const Plist& f : value.asArray()) {
                if (list.size() >= kPlugInMaxFactories) break;
                const auto factory = f.isString() ? ParseUUID(f.asString()) : std::nullopt;
                if (factory && listed(*factory)) list.push_back(*factory);
            }
            if (!list.empty()) out.types[*type] = std::move(list);
        }
    }
    return out;
}

std::vector<PlugInUUID> PlugIn::factoriesForType(const PlugInUUID& type) const {
    auto it = info_.types.find(type);
    return it == info_.types.end() ? std::vector<PlugInUUID>{} : it->second;
}

void* PlugIn::createInstance(const PlugInUUID& factory, const PlugInUUID& type) const {
    for (const auto& [uuid, name] : info_.factories) {
        if (uuid != factory) continue;
        auto fn = reinterpret_cast<TBPlugInFactoryFunction>(::dlsym(handle_, name.c_str()));
        return fn ? fn(nullptr, toBytes(type)) : nullptr;
    }
    return nullptr;
}

PlugInRef PlugInCreate(const std::string& domainRoot, const std::string& folder,
                       const std::string& bundleName, std::string* reason) {
    std::string why;
    if (!reason) reason = &why;
    const std::string path = domainRoot + "/" + folder + "/" + bundleName;
    if (auto it = service().loaded.find(path); it != service().loaded.end()) return it->second;
    BundleRef bundle = Bundle::open(path);
    if (!bundle || bundle->isBare()) {
        *reason = "not a bundle";
        return nullptr;
    }
    const auto info = ReadPlugInInfo(bundle->info());
    if (!info) {
        *reason = "its Info.plist names no factory";
        return nullptr;
    }
    const std::string* exe = bundle->info().findString("CFBundleExecutable");
    if (!exe) {
        *reason = "its Info.plist names no executable";
        return nullptr;
    }
    std::vector<std::string> folders = SplitRelativePath(folder);
    folders.push_back(bundleName);
    folders.push_back("Contents");
    folders.push_back("Linux");
    void* handle = LoadTrustedExecutable(domainRoot, folders, *exe, reason);
    if (!handle) return nullptr;
    auto plugin = std::make_shared<PlugIn>(path, *info, handle);
    service().loaded[path] = plugin;
    return plugin;
}

int PlugInInstanceCount(const PlugInUUID& factory) {
    auto it = service().instances.find(factory);
    return it == service().instances.end() ? 0 : it->second;
}

}  // namespace tb

extern "C" void TBPlugInAddInstanceForFactory(TBUUIDBytes factoryID) {
    ++tb::service().instances[tb::toUUID(factoryID)];
}

extern "C" void TBPlugInRemoveInstanceForFactory(TBUUIDBytes factoryID) {
    auto& n = tb::service().instances[tb::toUUID(factoryID)];
    if (n > 0) --n;
}
