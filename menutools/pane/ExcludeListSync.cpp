/*
 * Refreshes the predefined exclude list over https, stores it in the user's library and merges it
 * into the preferences. loadExcludeList drives the work: ieCheckInternet decides whether a
 * download is due and saves one that passes validation, then the stored list, or failing that the
 * bundled one, is read and merged. A refresh that fails leaves the time of the last check alone,
 * so the next call tries again.
 */
#include "menutools/pane/ExcludeListSync.h"

#include <filesystem>

#include "menutools/appsettings/AppSettings.h"
#include "menutools/pane/KeystaveKeys.h"
#include "menutools/pane/PreferencesWrapper.h"
#include "platform/net/Fetch.h"
#include "platform/prefs/PlistFile.h"
#include "platform/toolbox/Folders.h"

using tb::Plist;

namespace {

constexpr long kConnectTimeoutMs = 5000;
constexpr long kTotalTimeoutMs = 10000;

// An entry needs a non-empty string "ID"; the other two keys are optional. Any further key, a
// value that is no string or an overlong string rejects it.
bool validEntry(const Plist& entry) {
    if (!entry.isDict()) return false;
    const std::string* id = entry.findString("ID");
    if (!id || id->empty()) return false;
    for (const auto& [key, value] : entry.asDict()) {
        if (key != "ID" && key != "DisplayName" && key != "Comment") return false;
        if (!value.isString() || value.asString().size() > kPredefinedListMaxString) return false;
    }
    return true;
}

}  // namespace

// All or nothing: one bad entry rejects the whole list, while an empty array is valid. The size is
// tested before parsing, so oversized input never reaches the parser.
std::optional<tb::PlistArray> validatePredefinedList(std::string_view bytes) {
    if (bytes.size() > kPredefinedListMaxBytes) return std::nullopt;
    auto list = tb::parsePlistXml(bytes, nullptr, kPredefinedListMaxBytes);
    if (!list || !list->isArray() || list->asArray().size() > kPredefinedListMaxEntries) return std::nullopt;
    for (const Plist& e : list->asArray())
        if (!validEntry(e)) return std::nullopt;
    return list->asArray();
}

std::string storedPredefinedListPath() {
    return tb::domainLibrary(tb::FolderDomain::User) +
           "/Application Support/Quillet/Keystave/HardcodedExcludeList.plist";
}

namespace {

std::optional<tb::PlistArray> readValidFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    auto value = tb::readPlistFile(path, nullptr, kPredefinedListMaxBytes);
    if (!value) return std::nullopt;
    // Through the same checks as a download: the text the validator reads is the one written.
    return validatePredefinedList(tb::writePlistXml(*value));
}

}  // namespace

std::optional<tb::PlistArray> readPredefinedList(const std::string& bundleResource) {
    // A stored list that is missing or invalid falls through to the bundled one; a valid one wins
    // even when it is empty.
    if (auto stored = readValidFile(storedPredefinedListPath())) return stored;
    return readValidFile(bundleResource);
}

std::string builtInExcludeListURL() {
    return TVX_EXCLUDE_LIST_URL;
}

std::string excludeListURL(CFPreferencesWrapper_Keystave& prefs) {
    std::string url = prefs.stringForKey(kKeystaveExcludeListURLKey).value_or("");
    return url.empty() ? builtInExcludeListURL() : url;
}

RefreshOutcome ieCheckInternet(CFPreferencesWrapper_Keystave& prefs, std::int64_t now) {
    if (prefs.boolForKey(kKeystaveNoInternetSyncKey)) return RefreshOutcome::disabled;
    // Without an address the clock is left as it is: an address given later starts as a first load.
    const std::string url = excludeListURL(prefs);
    if (url.empty()) return RefreshOutcome::noAddress;
    const std::int64_t last = prefs.integerForKey(kKeystaveLastInternetCheckKey);
    if (last == 0) {
        // The first call downloads nothing and backdates the clock, so the first download falls
        // due after the interval less the offset. Were these 100 and 90 seconds, it would be due
        // 10 seconds later.
        prefs.setInteger(now - kFirstCheckOffsetSeconds, kKeystaveLastInternetCheckKey);
        prefs.synchronize();
        return RefreshOutcome::firstLoad;
    }
    // A last check that lies in the future, after the clock was set back, gives a negative
    // difference and also counts as not due.
    if (now - last < kRefreshIntervalSeconds) return RefreshOutcome::notDue;

    tvx::net::FetchRequest request;
    request.url = url;
    if (!request.url.starts_with("https://")) return RefreshOutcome::refused;
    request.caFile = prefs.stringForKey(kKeystaveExcludeListCAFileKey).value_or("");
    request.maxBytes = kPredefinedListMaxBytes;
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.totalTimeoutMs = kTotalTimeoutMs;
    tvx::net::FetchResult result;
    if (!tvx::net::fetchToMemory(request, &result)) return RefreshOutcome::fetchFailed;
    auto list = validatePredefinedList(
        std::string_view(reinterpret_cast<const char*>(result.bytes.data()), result.bytes.size()));
    if (!list) return RefreshOutcome::invalid;

    const std::filesystem::path file = storedPredefinedListPath();
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    // What is written is the validated list serialised anew, not the downloaded bytes.
    if (ec || !tvx::prefs::writeFileAtomically(file.string(), tb::writePlistXml(Plist::array(*list))))
        return RefreshOutcome::writeFailed;
    prefs.setInteger(now, kKeystaveLastInternetCheckKey);
    prefs.synchronize();
    return RefreshOutcome::refreshed;
}

RefreshOutcome loadExcludeList(CFPreferencesWrapper_Keystave& prefs, const std::string& bundleResource,
                               std::int64_t now) {
    // The outcome describes the refresh alone; the merge below goes ahead whatever it is, provided
    // a valid list can be read.
    const RefreshOutcome outcome = ieCheckInternet(prefs, now);
    if (auto list = readPredefinedList(bundleResource))
        AppPrefsMergeHardcodedExcludeList(prefs.identifier(), &*list);
    return outcome;
}
