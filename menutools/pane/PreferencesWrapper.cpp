/*
 * Reads and writes single top-level keys of one preferences domain through the appsettings
 * functions, converting what is stored to the type the caller asks for. The getters all start from
 * objectForKey, and the setters all end in setObject, which hands the change to updateDomainValue.
 * The only state besides the domain name is writeFailed_: a failed write sets it, and synchronize
 * reports and clears it. Setters return nothing, so a caller that must know whether its writes
 * arrived has to call synchronize after them.
 */
#include "menutools/pane/PreferencesWrapper.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "menutools/appsettings/PrefsDomain.h"

using tb::Plist;

std::unique_ptr<CFPreferencesWrapper_Keystave> CFPreferencesWrapper_Keystave::preferencesWithApplication(
    const char* domain) {
    if (!domain) return nullptr;
    return std::make_unique<CFPreferencesWrapper_Keystave>(domain);
}

std::optional<Plist> CFPreferencesWrapper_Keystave::objectForKey(std::string_view key) const {
    return appsettings::copyDomainValue(identifier_, key);
}

std::optional<tb::PlistArray> CFPreferencesWrapper_Keystave::arrayForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->isArray()) return std::nullopt;
    return v->asArray();
}

std::optional<tb::PlistData> CFPreferencesWrapper_Keystave::dataForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->isData()) return std::nullopt;
    return v->asData();
}

std::optional<tb::PlistDict> CFPreferencesWrapper_Keystave::dictionaryForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->isDict()) return std::nullopt;
    return v->asDict();
}

std::optional<std::string> CFPreferencesWrapper_Keystave::stringForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->isString()) return std::nullopt;
    return v->asString();
}

// One element that is not a string rejects the whole array, so a caller never works with a partly
// converted list. An empty array gives an empty vector, which differs from nullopt for a missing
// key.
std::optional<std::vector<std::string>> CFPreferencesWrapper_Keystave::stringArrayForKey(
    std::string_view key) const {
    auto a = arrayForKey(key);
    if (!a) return std::nullopt;
    std::vector<std::string> out;
    for (const Plist& e : *a) {
        if (!e.isString()) return std::nullopt;
        out.push_back(e.asString());
    }
    return out;
}

namespace {

// The whole string must be a number: "12" gives 12, while "12x" stops at the x and gives nothing.
// errno is cleared first because strtoll sets it on overflow but does not reset it on success.
std::optional<std::int64_t> integerOfString(const std::string& s) {
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(s.c_str(), &end, 10);
    if (s.empty() || errno != 0 || (end && *end != '\0')) return std::nullopt;
    return n;
}

}  // namespace

// Strings are tried as words first, ignoring case, then as integers: "Yes" and "2" are true, "0"
// and "on" are false. Dates, data and containers end at the final false.
bool CFPreferencesWrapper_Keystave::boolForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return false;
    if (v->isBoolean()) return v->asBoolean();
    if (v->isInteger()) return v->asInteger() != 0;
    if (v->isReal()) return v->asReal() != 0;
    if (v->isString()) {
        const std::string& s = v->asString();
        if (::strcasecmp(s.c_str(), "yes") == 0 || ::strcasecmp(s.c_str(), "true") == 0) return true;
        auto n = integerOfString(s);
        return n && *n != 0;
    }
    return false;
}

std::int64_t CFPreferencesWrapper_Keystave::integerForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->isInteger()) return v->asInteger();
    if (v->isReal()) {
        const double d = v->asReal();
        // Casting a double outside the 64-bit range is undefined, so the bounds stop a little
        // short of 2^63 (about 9.22e18). d != d catches NaN. In range, the cast cuts toward zero:
        // 3.9 gives 3 and -3.9 gives -3.
        return d > 9.2e18 || d < -9.2e18 || d != d ? 0 : static_cast<std::int64_t>(d);
    }
    if (v->isBoolean()) return v->asBoolean() ? 1 : 0;
    if (v->isString()) return integerOfString(v->asString()).value_or(0);
    return 0;
}

float CFPreferencesWrapper_Keystave::floatForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return 0;
    if (v->isInteger()) return static_cast<float>(v->asInteger());
    if (v->isReal()) return static_cast<float>(v->asReal());
    return 0;
}

bool CFPreferencesWrapper_Keystave::keyExist(std::string_view key) const {
    return objectForKey(key).has_value();
}

// A failure sticks: a later successful write does not clear it, so synchronize covers every write
// since its previous call.
void CFPreferencesWrapper_Keystave::setObject(const std::optional<Plist>& value, std::string_view key) {
    const bool ok =
        appsettings::updateDomainValue(identifier_, key, [&](std::optional<Plist>& v) { v = value; });
    writeFailed_ = writeFailed_ || !ok;
}

void CFPreferencesWrapper_Keystave::removeObjectForKey(std::string_view key) {
    setObject(std::nullopt, key);
}

void CFPreferencesWrapper_Keystave::setBool(bool value, std::string_view key) {
    setObject(Plist::boolean(value), key);
}

void CFPreferencesWrapper_Keystave::setInteger(std::int64_t value, std::string_view key) {
    setObject(Plist::integer(value), key);
}

void CFPreferencesWrapper_Keystave::setFloat(float value, std::string_view key) {
    setObject(Plist::real(value), key);
}

// The flag is cleared before it is reported, so one failure makes only one call return false.
bool CFPreferencesWrapper_Keystave::synchronize() {
    const bool failed = writeFailed_;
    writeFailed_ = false;
    if (failed) return false;
    const std::string file = appsettings::domainFilePath(identifier_);
    if (file.empty()) return false;
    struct stat st {};
    // A domain without a file is simply one with nothing stored, so ENOENT counts as success;
    // other stat errors do not.
    if (::stat(file.c_str(), &st) != 0) return errno == ENOENT;
    return appsettings::readDomain(identifier_).isDict();
}
