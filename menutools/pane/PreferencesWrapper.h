// Typed, user-defaults-like access to the top-level keys of one preferences domain. Values of an
// unexpected type read as missing in the typed getters. The wrapper caches nothing: every read sees
// the file as it is, every write is one locked change of one key.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolbox/PropertyList.h"

class CFPreferencesWrapper_Keystave {
  public:
    // Null when there is no domain.
    static std::unique_ptr<CFPreferencesWrapper_Keystave> preferencesWithApplication(const char* domain);
    explicit CFPreferencesWrapper_Keystave(std::string domain) : identifier_(std::move(domain)) {}

    const std::string& identifier() const { return identifier_; }

    std::optional<tb::Plist> objectForKey(std::string_view key) const;
    std::optional<tb::PlistArray> arrayForKey(std::string_view key) const;
    std::optional<tb::PlistData> dataForKey(std::string_view key) const;
    std::optional<tb::PlistDict> dictionaryForKey(std::string_view key) const;
    std::optional<std::string> stringForKey(std::string_view key) const;
    // The array when every element is a string.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
    // A boolean, a non-zero number, or a string "YES"/"true"/a non-zero integer; false otherwise.
    bool boolForKey(std::string_view key) const;
    // A number (truncated), a boolean as 1 or 0, or a string holding an integer; 0 otherwise.
    std::int64_t integerForKey(std::string_view key) const;
    // A number's value; 0 for anything else (a boolean included).
    float floatForKey(std::string_view key) const;
    bool keyExist(std::string_view key) const;

    // Sets the value; nullopt removes the key.
    void setObject(const std::optional<tb::Plist>& value, std::string_view key);
    void removeObjectForKey(std::string_view key);
    void setBool(bool value, std::string_view key);
    void setInteger(std::int64_t value, std::string_view key);
    void setFloat(float value, std::string_view key);
    // True when the domain's file can be read now (or does not exist yet) and the last write went
    // through.
    bool synchronize();

  private:
    std::string identifier_;
    bool writeFailed_ = false;
};
