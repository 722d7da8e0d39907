/*
 * Answers typed settings from two libplist dictionaries: stored_, read from and written to the
 * file, and registered_, which holds the defaults. Reads try stored_ first and fall through when
 * its value is absent or of the wrong type. Setters change stored_ in memory, and the disk sees
 * the change when synchronize writes it out. load replaces stored_ when it succeeds, so it belongs
 * before the first setter, whose changes it would discard.
 */
#include "platform/prefs/PreferencesDomain.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>

#include "platform/core/Log.h"
#include "platform/prefs/PlistFile.h"

namespace tvx::prefs {

namespace {

// The caller owns the new node until it hands it on. All four parts are written as reals because
// rgbaOf takes no other type.
plist_t rgbaDict(const Rgba& c) {
    plist_t d = plist_new_dict();
    plist_dict_set_item(d, "Red", plist_new_real(c.red));
    plist_dict_set_item(d, "Green", plist_new_real(c.green));
    plist_dict_set_item(d, "Blue", plist_new_real(c.blue));
    plist_dict_set_item(d, "Alpha", plist_new_real(c.alpha));
    return d;
}

// All four parts must be present as reals within 0..1, or there is no colour at all: an integer 1
// is refused, and so is 1.5, which is not clamped.
std::optional<Rgba> rgbaOf(plist_t d) {
    if (!d) return std::nullopt;
    Rgba c;
    double* fields[] = {&c.red, &c.green, &c.blue, &c.alpha};
    const char* names[] = {"Red", "Green", "Blue", "Alpha"};
    for (int i = 0; i < 4; ++i) {
        plist_t v = plist_dict_get_item(d, names[i]);
        if (!v || plist_get_node_type(v) != PLIST_REAL) return std::nullopt;
        plist_get_real_val(v, fields[i]);
        if (!(*fields[i] >= 0.0 && *fields[i] <= 1.0)) return std::nullopt;  // also NaN
    }
    return c;
}

// Makes each prefix in turn, parents first: for /a/b it makes /a at i = 2 and /a/b at i = 4.
// Starting at 1 steps over the leading slash. A folder that is already there is accepted and keeps
// its mode.
bool makeFolder(const std::string& folder) {
    std::string partial;
    for (std::size_t i = 1; i <= folder.size(); ++i) {
        if (i == folder.size() || folder[i] == '/') {
            partial = folder.substr(0, i);
            if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

}  // namespace

// folder_ must stay declared before path_, which is built from it. The file is not read until load
// is called.
PreferencesDomain::PreferencesDomain(std::string domain, std::string folder)
    : folder_(folder.empty() ? defaultFolder() : std::move(folder)),
      path_(folder_ + "/" + domain + ".plist"),
      stored_(plist_new_dict()),
      registered_(plist_new_dict()) {}

PreferencesDomain::~PreferencesDomain() {
    plist_free(stored_);
    plist_free(registered_);
}

std::string PreferencesDomain::defaultFolder() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/torvanex";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.config/torvanex";
}

void PreferencesDomain::load() {
    plist_t root = nullptr;
    const PlistRead r = readXmlPlistFile(path_, &root);
    if (r == PlistRead::Ok && plist_get_node_type(root) == PLIST_DICT) {
        // The parsed root becomes ours and replaces the old tree, so node pointers taken from
        // stored_ earlier are dead after this.
        plist_free(stored_);
        stored_ = root;
        return;
    }
    if (root) plist_free(root);
    if (r == PlistRead::Missing) return;
    // Keep what the user had: the next write must not silently replace it.
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::gmtime(&now));
    setAside_ = path_ + ".unreadable-" + stamp;
    if (std::rename(path_.c_str(), setAside_.c_str()) != 0) setAside_.clear();
    logf(LogLevel::Warn, "preferences: %s: %s; kept aside as %s", path_.c_str(),
         r == PlistRead::Ok ? "not a dictionary" : plistReadText(r),
         setAside_.empty() ? "(failed)" : setAside_.c_str());
}

// The node returned still belongs to its layer: do not free it, nor keep it past a change to that
// key. A stored string under a key registered as a bool is passed over, and the registered bool
// answers.
plist_t PreferencesDomain::lookup(const std::string& key, plist_type type) const {
    plist_t v = plist_dict_get_item(stored_, key.c_str());
    if (v && plist_get_node_type(v) == type) return v;
    v = plist_dict_get_item(registered_, key.c_str());
    if (v && plist_get_node_type(v) == type) return v;
    return nullptr;
}

// The dictionary takes ownership of value and frees the node it replaces.
void PreferencesDomain::store(plist_t layer, const std::string& key, plist_t value) {
    plist_dict_set_item(layer, key.c_str(), value);
}

void PreferencesDomain::registerBool(const std::string& key, bool value) {
    store(registered_, key, plist_new_bool(value));
}
void PreferencesDomain::registerInt(const std::string& key, std::int64_t value) {
    // Negative numbers travel as their two's complement: -1 is held as 18446744073709551615, and
    // the cast in intValue turns it back into -1.
    store(registered_, key, plist_new_uint(static_cast<uint64_t>(value)));
}
void PreferencesDomain::registerString(const std::string& key, const std::string& value) {
    store(registered_, key, plist_new_string(value.c_str()));
}
void PreferencesDomain::registerRgba(const std::string& key, const Rgba& value) {
    store(registered_, key, rgbaDict(value));
}

std::optional<bool> PreferencesDomain::boolValue(const std::string& key) const {
    plist_t v = lookup(key, PLIST_BOOLEAN);
    if (!v) return std::nullopt;
    uint8_t b = 0;
    plist_get_bool_val(v, &b);
    return b != 0;
}

std::optional<std::int32_t> PreferencesDomain::intValue(const std::string& key) const {
    // lookup checks the type alone; here the range decides too. A stored 3000000000 is above
    // 2147483647, so the loop moves on to the registered value.
    for (plist_t layer : {stored_, registered_}) {
        plist_t v = plist_dict_get_item(layer, key.c_str());
        if (!v || plist_get_node_type(v) != PLIST_UINT) continue;
        uint64_t u = 0;
        plist_get_uint_val(v, &u);
        const auto s = static_cast<std::int64_t>(u);
        if (s < std::numeric_limits<std::int32_t>::min() || s > std::numeric_limits<std::int32_t>::max())
            continue;
        return static_cast<std::int32_t>(s);
    }
    return std::nullopt;
}

std::optional<std::string> PreferencesDomain::stringValue(const std::string& key) const {
    plist_t v = lookup(key, PLIST_STRING);
    if (!v) return std::nullopt;
    return stringOf(v);
}

std::optional<std::vector<std::string>> PreferencesDomain::stringArray(const std::string& key) const {
    plist_t v = lookup(key, PLIST_ARRAY);
    if (!v) return std::nullopt;
    std::vector<std::string> r;
    for (uint32_t i = 0; i < plist_array_get_size(v); ++i) {
        plist_t item = plist_array_get_item(v, i);
        // One element of another type voids the whole array. An empty array is still an answer,
        // distinct from nothing.
        if (plist_get_node_type(item) != PLIST_STRING) return std::nullopt;
        r.push_back(stringOf(item));
    }
    return r;
}

std::optional<Rgba> PreferencesDomain::rgbaValue(const std::string& key) const {
    // Falls back as a whole: a stored colour without its Alpha gives the registered colour, with
    // no mixing of parts.
    if (auto c = rgbaOf(plist_dict_get_item(stored_, key.c_str()))) return c;
    return rgbaOf(plist_dict_get_item(registered_, key.c_str()));
}

bool PreferencesDomain::isStored(const std::string& key) const {
    return plist_dict_get_item(stored_, key.c_str()) != nullptr;
}

void PreferencesDomain::setBool(const std::string& key, bool value) {
    store(stored_, key, plist_new_bool(value));
}
void PreferencesDomain::setInt(const std::string& key, std::int64_t value) {
    store(stored_, key, plist_new_uint(static_cast<uint64_t>(value)));
}
void PreferencesDomain::setString(const std::string& key, const std::string& value) {
    store(stored_, key, plist_new_string(value.c_str()));
}
void PreferencesDomain::setStringArray(const std::string& key, const std::vector<std::string>& value) {
    plist_t a = plist_new_array();
    for (const auto& s : value) plist_array_append_item(a, plist_new_string(s.c_str()));
    store(stored_, key, a);
}
void PreferencesDomain::setRgba(const std::string& key, const Rgba& value) {
    store(stored_, key, rgbaDict(value));
}
void PreferencesDomain::remove(const std::string& key) {
    // Reads fall back to the registered value from here on.
    if (plist_dict_get_item(stored_, key.c_str())) plist_dict_remove_item(stored_, key.c_str());
}

bool PreferencesDomain::synchronize() {
    // The folder comes first because the temporary file is created beside the target. On failure
    // stored_ is untouched, so a later call can try again.
    if (!makeFolder(folder_)) {
        logf(LogLevel::Warn, "preferences: cannot make %s", folder_.c_str());
        return false;
    }
    if (!writeXmlPlistAtomically(path_, stored_)) {
        logf(LogLevel::Warn, "preferences: cannot write %s", path_.c_str());
        return false;
    }
    return true;
}

}  // namespace tvx::prefs
