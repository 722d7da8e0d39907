// The per-application settings store: a stable key for every application (its ApplicationID),
// settings per application with a fall-back to domain-wide values, and the exclude list of
// applications a module leaves alone, all in one preferences domain passed as the first argument.
//
// One source, three builds chosen by a compile definition:
//   (none)                     KeystavePane
//   APPSETTINGS_BUILD_MODULE   KeystaveModule: module mode, no path form of the exclude call
//   APPSETTINGS_BUILD_HALVARD  Halvard: only the bundle cache, unexclude takes a path
//
// Domain contents are written by several processes, by the outside recorder of shortcuts and by
// hand: a value of an unexpected type reads as missing and is skipped, never used by its assumed
// type. Everything runs on the host's main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/PropertyList.h"

// The store's key for an application. A default ID is "none" (the host's own where an operation
// takes one); kAppPrefsGlobalID stands for the domain's top level.
class ApplicationID {
  public:
    ApplicationID() = default;
    ApplicationID(std::string id) : id_(std::move(id)), kind_(Kind::Named) {}  // NOLINT: a string is an ID
    ApplicationID(const char* id) : ApplicationID(std::string(id ? id : "")) {
        if (!id) kind_ = Kind::None;
    }
    static ApplicationID global() {
        ApplicationID g;
        g.kind_ = Kind::Global;
        return g;
    }

    bool isNull() const { return kind_ == Kind::None; }
    bool isGlobal() const { return kind_ == Kind::Global; }
    // The ID text (empty for none and for the global ID).
    const std::string& str() const { return id_; }

    bool operator==(const ApplicationID&) const = default;

  private:
    enum class Kind : std::uint8_t { None, Named, Global };
    std::string id_;
    Kind kind_ = Kind::None;
};

extern const ApplicationID kAppPrefsGlobalID;
// The reserved bundle value for which AppPrefsGetBundleIDWithPath answers kAppPrefsGlobalID.
extern const tb::BundleRef kAppPrefsGlobalBundle;

// Top-level keys and record keys of a domain.
inline constexpr const char* kAppPrefsCustomSettingsKey = "CustomSettings";
inline constexpr const char* kAppPrefsExcludeListKey = "ExcludeList";
inline constexpr const char* kAppPrefsApplicationNameKey = "_ApplicationName";
inline constexpr const char* kAppPrefsAliasRecordKey = "_AliasRecord";

// ---- Application IDs (a null bundle is the main bundle; a path is optional) ----
ApplicationID AppPrefsGetBundleID(const tb::BundleRef& bundle);
ApplicationID AppPrefsGetBundleIDWithPath(const tb::BundleRef& bundle, std::string_view path);

// ---- Configured applications ----
// One ConfiguredAppRecord dictionary per application of "CustomSettings": "ID", "SettingsDict",
// "AliasRecord" (when the settings hold "_AliasRecord") and "Path" (AppPrefsCopyApplicationPath).
tb::PlistArray AppPrefsCopyConfiguredApps(std::string_view domain);
// Where an application is now: found by what its ID names first (the creator of a creator-format
// ID, else the bundle identifier or desktop file ID), so that an application moved or installed
// anew is still found; else where its alias record resolves, or the application of that ID at the
// record's path (installed anew there, outside the Applications folders); nullopt when none finds it.
std::optional<std::string> AppPrefsCopyApplicationPath(const ApplicationID& id, const tb::PlistData* alias);
void AppPrefsRemoveApp(std::string_view domain, const ApplicationID& id);

// ---- Values (a null ID is the host's own; kAppPrefsGlobalID the top level) ----
std::optional<tb::Plist> AppPrefsCopyValue(std::string_view domain, const ApplicationID& id,
                                           std::string_view key);
std::int32_t AppPrefsGetInteger(std::string_view domain, const ApplicationID& id, std::string_view key,
                                bool* found = nullptr);
bool AppPrefsGetBoolean(std::string_view domain, const ApplicationID& id, std::string_view key,
                        bool* found = nullptr);
float AppPrefsGetFloat(std::string_view domain, const ApplicationID& id, std::string_view key,
                       bool* found = nullptr);
// Writes a value; nullopt removes the key. Answers whether the domain was written (callers that
// only need the value stored may ignore it).
bool AppPrefsSetValue(std::string_view domain, const ApplicationID& id, std::string_view key,
                      const std::optional<tb::Plist>& value);
bool AppPrefsSetBoolean(std::string_view domain, const ApplicationID& id, std::string_view key, bool flag);
bool AppPrefsSetInteger(std::string_view domain, const ApplicationID& id, std::string_view key,
                        std::int32_t value);
bool AppPrefsSetFloat(std::string_view domain, const ApplicationID& id, std::string_view key, float value);

// ---- Exclude list ----
void AppPrefsExcludeBundle(std::string_view domain, const tb::BundleRef& bundle, const std::string* comment,
                           bool predefined);
#ifndef APPSETTINGS_BUILD_MODULE
void AppPrefsExcludeBundleWithPath(std::string_view domain, const tb::BundleRef& bundle,
                                   std::string_view path, const std::string* comment, bool predefined);
#endif
#ifdef APPSETTINGS_BUILD_HALVARD
void AppPrefsUnexcludeBundle(std::string_view domain, const tb::BundleRef& bundle,
                             std::string_view path = {});
#else
void AppPrefsUnexcludeBundle(std::string_view domain, const tb::BundleRef& bundle);
#endif
void AppPrefsUnexcludeID(std::string_view domain, const ApplicationID& id);
bool AppPrefsIsBundleExcluded(std::string_view domain, const tb::BundleRef& bundle);
bool AppPrefsIsBundleExcludedWithPath(std::string_view domain, const tb::BundleRef& bundle,
                                      std::string_view path);
bool AppPrefsIsIDExcluded(std::string_view domain, const ApplicationID& id);
// The exclude list's dictionary entries; nullopt when the domain has no list.
std::optional<tb::PlistArray> AppPrefsCopyExcludeList(std::string_view domain);
void AppPrefsMergeHardcodedExcludeList(std::string_view domain, const tb::PlistArray* entries);

// A minimal alias record of the bundle itself; nullopt when it cannot be made.
std::optional<tb::PlistData> AppPrefsCopyAliasData(const tb::BundleRef& bundle);

#ifdef APPSETTINGS_BUILD_MODULE
void AppPrefsSetModuleMode(bool flag);
bool AppPrefsGetModuleMode();
#endif
