#include "menutools/appsettings/AppSettings.h"

#include <cstdio>
#include <map>

#include "menutools/appsettings/PrefsDomain.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/LaunchServices.h"
#include "platform/toolbox/MainThread.h"

const ApplicationID kAppPrefsGlobalID = ApplicationID::global();
const tb::BundleRef kAppPrefsGlobalBundle = std::make_shared<tb::Bundle>("", tb::Plist::dict(), true);

namespace {

using tb::Plist;
using tb::PlistArray;
using tb::PlistDict;

// Per-process state: filled on the first ID request, never saved and never cleared (an
// application moved while a process runs keeps its earlier ID in that process).
struct Caches {
    std::optional<ApplicationID> mainID;
    std::map<const tb::Bundle*, ApplicationID> byBundle;
#ifndef APPSETTINGS_BUILD_HALVARD
    std::map<std::string, ApplicationID> byPath;
#endif
    std::map<std::string, std::string> displayNames;  // ID -> display name
    std::map<std::string, tb::PlistData> aliases;     // ID -> alias record of the bundle
    // Bundles whose address keys byBundle are kept alive, so an address is never reused.
    std::vector<tb::BundleRef> held;
};

Caches& caches() {
    static Caches* c = new Caches;
    return *c;
}

#ifdef APPSETTINGS_BUILD_MODULE
bool g_moduleMode = false;
bool skipNameAndAlias() {
    return g_moduleMode;
}
#else
constexpr bool skipNameAndAlias() {
    return false;
}
#endif

std::string creatorID(std::uint32_t type, std::uint32_t creator) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "com.unknown.by-creator.0x%08X.0x%08X", type, creator);
    return buf;
}

// The creator format of an item, when Launch Services knows a usable creator for it.
std::optional<std::string> creatorIDOf(const std::string& path) {
    if (path.empty()) return std::nullopt;
    tb::LSItemInfo info;
    if (tb::LSCopyItemInfoForPath(path, &info) != tvx::kPlatformOK) return std::nullopt;
    if (info.creator == 0 || info.creator == tb::kUnknownCreator) return std::nullopt;
    return creatorID(info.fileType, info.creator);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ApplicationID resolveID(const ApplicationID& id) {
    return id.isNull() ? AppPrefsGetBundleID(nullptr) : id;
}

// "CustomSettings" as a dictionary, or nothing (missing or of another type).
std::optional<PlistDict> customSettings(const Plist& top) {
    const PlistDict* d = top.findDict(kAppPrefsCustomSettingsKey);
    if (!d) return std::nullopt;
    return *d;
}

const std::string* entryID(const Plist& entry) {
    return entry.findString("ID");
}

bool listHoldsID(const Plist* list, const std::string& id) {
    if (!list || !list->isArray()) return false;
    for (const Plist& e : list->asArray()) {
        const std::string* eid = entryID(e);
        if (eid && *eid == id) return true;
    }
    return false;
}

// Appends an entry unless its ID is already listed (checked again under the domain's lock, so two
// processes excluding one application at once add it once).
void appendExcludeEntry(std::string_view domain, Plist entry) {
    const std::string id = *entryID(entry);
    appsettings::updateDomainValue(domain, kAppPrefsExcludeListKey, [&](std::optional<Plist>& list) {
        if (!list || !list->isArray()) list = Plist::array();
        if (listHoldsID(&*list, id)) return;
        list->asArray().push_back(std::move(entry));
    });
}

void excludeWithID(std::string_view domain, const tb::BundleRef& bundle, const ApplicationID& id,
                   const std::string* comment, bool predefined) {
    if (id.isGlobal() || AppPrefsIsIDExcluded(domain, id)) return;
    PlistDict entry;
    auto& c = caches();
    if (auto it = c.displayNames.find(id.str()); it != c.displayNames.end())
        entry.emplace("DisplayName", Plist::string(it->second));
    entry.emplace("ID", Plist::string(id.str()));
    if (comment) entry.emplace("Comment", Plist::string(*comment));
    const tb::BundleRef b = bundle ? bundle : tb::Bundle::main();
    if (auto alias = AppPrefsCopyAliasData(b)) entry.emplace("AliasRecord", Plist::data(std::move(*alias)));
    if (predefined) entry.emplace("Hardcoded", Plist::boolean(true));
    if (b && !b->path().empty()) entry.emplace("Path", Plist::string(b->path()));
    appendExcludeEntry(domain, Plist::dict(std::move(entry)));
}

}  // namespace

ApplicationID AppPrefsGetBundleID(const tb::BundleRef& bundle) {
    return AppPrefsGetBundleIDWithPath(bundle, {});
}

ApplicationID AppPrefsGetBundleIDWithPath(const tb::BundleRef& bundleIn, std::string_view pathIn) {
    TB_ASSERT_MAIN_THREAD();
    auto& c = caches();
    if (bundleIn == kAppPrefsGlobalBundle) return kAppPrefsGlobalID;
    const tb::BundleRef bundle = bundleIn ? bundleIn : tb::Bundle::main();
    if (!bundle) return ApplicationID(std::string("com.unknown.by-name."));
    const bool isMain = bundle == tb::Bundle::main();
    if (c.mainID && isMain) return *c.mainID;
    const std::string path(pathIn);

    if (auto it = c.byBundle.find(bundle.get()); it != c.byBundle.end()) {
#ifdef APPSETTINGS_BUILD_HALVARD
        return it->second;
#else
        if (path.empty()) return it->second;
        if (auto p = c.byPath.find(path); p != c.byPath.end()) return p->second;
#endif
    }

    const bool named = !skipNameAndAlias();
    std::string displayName = named ? tb::LSCopyDisplayNameForPath(bundle->path()) : std::string();
    std::optional<std::string> id;
    if (!path.empty() && path[0] == '/') {
        id = creatorIDOf(path);
        if (named) {
            std::string pathName = tb::LSCopyDisplayNameForPath(path);
            if (!pathName.empty()) displayName = std::move(pathName);
        }
    }
    if (!id) id = creatorIDOf(bundle->path());
    if (!id) id = creatorIDOf(bundle->executablePath());
    if (!id) {
        std::string ident = bundle->identifier();
        if (!ident.empty()) id = std::move(ident);
    }
    if (!id) id = "com.unknown.by-name." + lastComponent(bundle->path());

    const ApplicationID result(*id);
#ifndef APPSETTINGS_BUILD_HALVARD
    c.byPath.insert_or_assign(path.empty() ? bundle->path() : path, result);
#endif
    if (!c.mainID && isMain) c.mainID = result;
    c.byBundle.insert_or_assign(bundle.get(), result);
    c.held.push_back(bundle);
    if (named) {
        if (!displayName.empty()) c.displayNames.insert_or_assign(*id, displayName);
        if (auto alias = AppPrefsCopyAliasData(bundle)) c.aliases.insert_or_assign(*id, std::move(*alias));
    }
    return result;
}

tb::PlistArray AppPrefsCopyConfiguredApps(std::string_view domain) {
    TB_ASSERT_MAIN_THREAD();
    PlistArray out;
    auto settings = customSettings(appsettings::readDomain(domain));
    if (!settings) return out;
    for (const auto& [id, value] : *settings) {
        if (!value.isDict()) continue;  // not an application's dictionary
        PlistDict rec;
        rec.emplace("ID", Plist::string(id));
        rec.emplace("SettingsDict", value);
        const tb::PlistData* alias = value.findData(kAppPrefsAliasRecordKey);
        if (alias) rec.emplace("AliasRecord", Plist::data(*alias));
        if (auto path = AppPrefsCopyApplicationPath(ApplicationID(id), alias))
            rec.emplace("Path", Plist::string(*path));
        out.push_back(Plist::dict(std::move(rec)));
    }
    return out;
}

std::optional<std::string> AppPrefsCopyApplicationPath(const ApplicationID& id, const tb::PlistData* alias) {
    const std::string& text = id.str();
    std::string found;
    unsigned type = 0, creator = 0;
    int end = 0;
    if (std::sscanf(text.c_str(), "com.unknown.by-creator.0x%8X.0x%8X%n", &type, &creator, &end) == 2 &&
        std::size_t(end) == text.size()) {
        if (tb::LSFindApplication(creator, {}, &found) == tvx::kPlatformOK) return found;
    } else if (!id.isNull() && !id.isGlobal() && !text.starts_with("com.unknown.")) {
        if (tb::LSFindApplication(0, text, &found) == tvx::kPlatformOK) return found;
    }
    if (!alias) return std::nullopt;
    if (auto same = tb::resolveAliasData(*alias)) return same;
    // Installed anew where it was (another inode), outside the Applications folders where its ID
    // would have found it: the item at the recorded path is the application when its ID is the one
    // recorded.
    const auto recorded = tb::decodeAlias(*alias);
    if (!recorded || id.isNull() || id.isGlobal()) return std::nullopt;
    // Read afresh: the bundle objects of a path are kept for the life of the process, and the
    // item there now is another one.
    auto info = tb::readPlistFile(recorded->path + "/Contents/Info.plist", nullptr, tb::kInfoPlistCap);
    if (!info || !info->isDict()) return std::nullopt;
    const std::string* ident = info->findString("CFBundleIdentifier");
    const auto code = [&](const char* key) {
        const std::string* value = info->findString(key);
        return value ? tb::fourCharCode(*value) : 0u;
    };
    const std::uint32_t signature = code("CFBundleSignature");
    if ((ident && !ident->empty() && *ident == text) ||
        (signature != 0 && signature != tb::kUnknownCreator &&
         creatorID(code("CFBundlePackageType"), signature) == text))
        return recorded->path;
    return std::nullopt;
}

void AppPrefsRemoveApp(std::string_view domain, const ApplicationID& id) {
    TB_ASSERT_MAIN_THREAD();
    if (id.isNull() || id.isGlobal()) return;
    auto settings = customSettings(appsettings::readDomain(domain));
    if (!settings || !settings->count(id.str())) return;
    appsettings::updateDomainValue(domain, kAppPrefsCustomSettingsKey, [&](std::optional<Plist>& cs) {
        if (cs && cs->isDict()) cs->asDict().erase(id.str());
    });
}

std::optional<tb::Plist> AppPrefsCopyValue(std::string_view domain, const ApplicationID& idIn,
                                           std::string_view key) {
    TB_ASSERT_MAIN_THREAD();
    const ApplicationID id = resolveID(idIn);
    Plist top = appsettings::readDomain(domain);
    if (!id.isGlobal()) {
        if (const PlistDict* cs = top.findDict(kAppPrefsCustomSettingsKey)) {
            auto app = cs->find(id.str());
            if (app != cs->end())
                if (const Plist* v = app->second.find(key)) return *v;
        }
    }
    if (const Plist* v = top.find(key)) return *v;
    return std::nullopt;
}

std::int32_t AppPrefsGetInteger(std::string_view domain, const ApplicationID& id, std::string_view key,
                                bool* found) {
    auto v = AppPrefsCopyValue(domain, id, key);
    std::optional<std::int32_t> r;
    if (v && v->isInteger()) r = static_cast<std::int32_t>(v->asInteger());
    if (v && v->isReal()) r = static_cast<std::int32_t>(v->asReal());
    if (v && v->isBoolean()) r = v->asBoolean() ? 1 : 0;
    if (found) *found = r.has_value();
    return r.value_or(0);
}

bool AppPrefsGetBoolean(std::string_view domain, const ApplicationID& id, std::string_view key, bool* found) {
    auto v = AppPrefsCopyValue(domain, id, key);
    std::optional<bool> r;
    if (v && v->isInteger()) r = v->asInteger() != 0;
    if (v && v->isReal()) r = v->asReal() != 0.0;
    if (v && v->isBoolean()) r = v->asBoolean();
    if (found) *found = r.has_value();
    return r.value_or(false);
}

float AppPrefsGetFloat(std::string_view domain, const ApplicationID& id, std::string_view key, bool* found) {
    auto v = AppPrefsCopyValue(domain, id, key);
    std::optional<float> r;
    if (v && v->isInteger()) r = static_cast<float>(v->asInteger());
    if (v && v->isReal()) r = static_cast<float>(v->asReal());
    if (found) *found = r.has_value();
    return r.value_or(0.0f);
}

bool AppPrefsSetValue(std::string_view domain, const ApplicationID& idIn, std::string_view key,
                      const std::optional<tb::Plist>& value) {
    TB_ASSERT_MAIN_THREAD();
    const ApplicationID id = resolveID(idIn);
    if (id.isGlobal()) {
        return appsettings::updateDomainValue(domain, key, [&](std::optional<Plist>& v) { v = value; });
    }
    auto& c = caches();
    return appsettings::updateDomainValue(domain, kAppPrefsCustomSettingsKey, [&](std::optional<Plist>& cs) {
        if (!cs || !cs->isDict()) cs = Plist::dict();
        auto& all = cs->asDict();
        Plist app = Plist::dict();
        if (auto it = all.find(id.str()); it != all.end() && it->second.isDict()) app = it->second;
        auto& d = app.asDict();
        if (value)
            d.insert_or_assign(std::string(key), *value);
        else
            d.erase(std::string(key));
        if (auto n = c.displayNames.find(id.str()); n != c.displayNames.end())
            d.insert_or_assign(kAppPrefsApplicationNameKey, Plist::string(n->second));
        if (auto a = c.aliases.find(id.str()); a != c.aliases.end())
            d.insert_or_assign(kAppPrefsAliasRecordKey, Plist::data(a->second));
        all.insert_or_assign(id.str(), std::move(app));
    });
}

bool AppPrefsSetBoolean(std::string_view domain, const ApplicationID& id, std::string_view key, bool flag) {
    return AppPrefsSetValue(domain, id, key, Plist::boolean(flag));
}

bool AppPrefsSetInteger(std::string_view domain, const ApplicationID& id, std::string_view key,
                        std::int32_t value) {
    return AppPrefsSetValue(domain, id, key, Plist::integer(value));
}

bool AppPrefsSetFloat(std::string_view domain, const ApplicationID& id, std::string_view key, float value) {
    return AppPrefsSetValue(domain, id, key, Plist::real(value));
}

#ifdef APPSETTINGS_BUILD_MODULE
void AppPrefsExcludeBundle(std::string_view domain, const tb::BundleRef& bundle, const std::string* comment,
                           bool predefined) {
    TB_ASSERT_MAIN_THREAD();
    excludeWithID(domain, bundle, AppPrefsGetBundleID(bundle), comment, predefined);
}
#else
void AppPrefsExcludeBundle(std::string_view domain, const tb::BundleRef& bundle, const std::string* comment,
                           bool predefined) {
    AppPrefsExcludeBundleWithPath(domain, bundle, {}, comment, predefined);
}

void AppPrefsExcludeBundleWithPath(std::string_view domain, const tb::BundleRef& bundle,
                                   std::string_view path, const std::string* comment, bool predefined) {
    TB_ASSERT_MAIN_THREAD();
    excludeWithID(domain, bundle, AppPrefsGetBundleIDWithPath(bundle, path), comment, predefined);
}
#endif

#ifdef APPSETTINGS_BUILD_HALVARD
void AppPrefsUnexcludeBundle(std::string_view domain, const tb::BundleRef& bundle, std::string_view path) {
    const ApplicationID id = AppPrefsGetBundleIDWithPath(bundle, path);
#else
void AppPrefsUnexcludeBundle(std::string_view domain, const tb::BundleRef& bundle) {
    const ApplicationID id = AppPrefsGetBundleID(bundle);
#endif
    if (AppPrefsIsIDExcluded(domain, id)) AppPrefsUnexcludeID(domain, id);
}

void AppPrefsUnexcludeID(std::string_view domain, const ApplicationID& idIn) {
    TB_ASSERT_MAIN_THREAD();
    const ApplicationID id = resolveID(idIn);
    if (!appsettings::readDomain(domain).findArray(kAppPrefsExcludeListKey)) return;
    appsettings::updateDomainValue(domain, kAppPrefsExcludeListKey, [&](std::optional<Plist>& list) {
        if (!list || !list->isArray()) return;  // gone or replaced meanwhile: leave it as it is
        auto& a = list->asArray();
        for (auto it = a.begin(); it != a.end(); ++it) {
            const std::string* eid = entryID(*it);
            if (eid && *eid == id.str()) {
                a.erase(it);
                break;
            }
        }
    });
}

bool AppPrefsIsBundleExcluded(std::string_view domain, const tb::BundleRef& bundle) {
    return AppPrefsIsBundleExcludedWithPath(domain, bundle, {});
}

bool AppPrefsIsBundleExcludedWithPath(std::string_view domain, const tb::BundleRef& bundle,
                                      std::string_view path) {
    return AppPrefsIsIDExcluded(domain, AppPrefsGetBundleIDWithPath(bundle, path));
}

bool AppPrefsIsIDExcluded(std::string_view domain, const ApplicationID& idIn) {
    TB_ASSERT_MAIN_THREAD();
    const ApplicationID id = resolveID(idIn);
    if (id.isGlobal()) return false;
    const Plist top = appsettings::readDomain(domain);
    return listHoldsID(top.find(kAppPrefsExcludeListKey), id.str());
}

std::optional<tb::PlistArray> AppPrefsCopyExcludeList(std::string_view domain) {
    TB_ASSERT_MAIN_THREAD();
    const Plist top = appsettings::readDomain(domain);
    const PlistArray* list = top.findArray(kAppPrefsExcludeListKey);
    if (!list) return std::nullopt;
    PlistArray out;
    for (const Plist& e : *list)
        if (entryID(e)) out.push_back(e);  // entries of another shape are skipped
    return out;
}

void AppPrefsMergeHardcodedExcludeList(std::string_view domain, const tb::PlistArray* entries) {
    TB_ASSERT_MAIN_THREAD();
    if (domain.empty() || !entries) return;
    for (const Plist& e : *entries) {
        const std::string* id = entryID(e);
        if (!id || AppPrefsIsIDExcluded(domain, ApplicationID(*id))) continue;
        PlistDict entry;
        entry.emplace("ID", Plist::string(*id));
        if (const std::string* comment = e.findString("Comment"))
            entry.emplace("Comment", Plist::string(*comment));
        entry.emplace("Hardcoded", Plist::boolean(true));
        if (const std::string* name = e.findString("DisplayName"))
            entry.emplace("DisplayName", Plist::string(*name));
        appendExcludeEntry(domain, Plist::dict(std::move(entry)));
    }
}

std::optional<tb::PlistData> AppPrefsCopyAliasData(const tb::BundleRef& bundle) {
    if (!bundle || bundle == kAppPrefsGlobalBundle || bundle->path().empty()) return std::nullopt;
    return tb::makeAliasData(bundle->path());
}

#ifdef APPSETTINGS_BUILD_MODULE
void AppPrefsSetModuleMode(bool flag) {
    g_moduleMode = flag;
}
bool AppPrefsGetModuleMode() {
    return g_moduleMode;
}
#endif
