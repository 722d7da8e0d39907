// A preferences domain: the per-user settings of one application, kept as one XML property list
// "<domain>.plist" in our folder under $XDG_CONFIG_HOME, plus an in-memory layer of registered
// defaults that answers for keys the user has not set and is never written.
//
// Typed reads look at the stored value first; a stored value of another type counts as not
// stored, so a hand-edited file cannot change what a reader gets beyond the types it expects.
#pragma once

#include <plist/plist.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tvx::prefs {

// Red, green, blue and alpha, each 0..1.
struct Rgba {
    double red = 0, green = 0, blue = 0, alpha = 1;
    bool operator==(const Rgba&) const = default;
};

class PreferencesDomain {
  public:
    // `folder` empty: defaultFolder().
    explicit PreferencesDomain(std::string domain, std::string folder = {});
    ~PreferencesDomain();
    PreferencesDomain(const PreferencesDomain&) = delete;
    PreferencesDomain& operator=(const PreferencesDomain&) = delete;

    // $XDG_CONFIG_HOME/torvanex, else $HOME/.config/torvanex.
    static std::string defaultFolder();

    const std::string& path() const { return path_; }

    // Reads the file. A file that exists but cannot be read as a property list dictionary is
    // renamed aside (answered by setAsidePath()) and logged; the domain then starts empty.
    void load();
    const std::string& setAsidePath() const { return setAside_; }

    // Registered defaults: merged into the in-memory layer; never written.
    void registerBool(const std::string& key, bool value);
    void registerInt(const std::string& key, std::int64_t value);
    void registerRgba(const std::string& key, const Rgba& value);
    void registerString(const std::string& key, const std::string& value);

    // Typed reads: the stored value, else the registered one, else nothing.
    std::optional<bool> boolValue(const std::string& key) const;
    std::optional<std::int32_t> intValue(const std::string& key) const;
    std::optional<std::string> stringValue(const std::string& key) const;
    std::optional<std::vector<std::string>> stringArray(const std::string& key) const;
    std::optional<Rgba> rgbaValue(const std::string& key) const;

    // Whether the user's layer holds the key (of any type).
    bool isStored(const std::string& key) const;

    void setBool(const std::string& key, bool value);
    void setInt(const std::string& key, std::int64_t value);
    void setString(const std::string& key, const std::string& value);
    void setStringArray(const std::string& key, const std::vector<std::string>& value);
    void setRgba(const std::string& key, const Rgba& value);
    void remove(const std::string& key);

    // Writes the user's layer atomically (making the folder, mode 0700). Answers success.
    bool synchronize();

  private:
    plist_t lookup(const std::string& key, plist_type type) const;
    void store(plist_t layer, const std::string& key, plist_t value);

    std::string folder_;
    std::string path_;
    std::string setAside_;
    plist_t stored_;
    plist_t registered_;
};

}  // namespace tvx::prefs
