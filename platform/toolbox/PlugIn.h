// The plug-in service: bundles "<Name>.plugin" whose Info.plist names their factories and the
// types they make.
//
//   CFPlugInFactories  { factory UUID text -> exported function name }
//   CFPlugInTypes      { type UUID text -> [factory UUID text, ...] }
//
// A plug-in's executable is code run inside the host: it is loaded (RTLD_NOW | RTLD_LOCAL) only
// through the trusted walk of TrustedOpen.h, and its Info.plist is outside input (capped and
// checked entry by entry). A factory is called with (allocator, type UUID) and answers an
// instance; factories register and unregister each instance they make with the service.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/toolbox/ContextualMenuPlugIn.h"
#include "platform/toolbox/PropertyList.h"

namespace tb {

using PlugInUUID = std::array<std::uint8_t, 16>;

// "2F6522E9-3E66-11D5-80A7-003065B300BC" (either letter case); nullopt for anything else.
std::optional<PlugInUUID> ParseUUID(std::string_view text);
std::string FormatUUID(const PlugInUUID& uuid);
inline PlugInUUID toUUID(const TBUUIDBytes& b) {
    PlugInUUID u;
    for (int i = 0; i < 16; ++i) u[i] = b.byte[i];
    return u;
}
inline TBUUIDBytes toBytes(const PlugInUUID& u) {
    TBUUIDBytes b;
    for (int i = 0; i < 16; ++i) b.byte[i] = u[i];
    return b;
}

inline constexpr std::size_t kPlugInMaxFactories = 64;
inline constexpr std::size_t kPlugInMaxTypes = 64;
inline constexpr std::size_t kPlugInMaxFunctionName = 255;

struct PlugInInfo {
    std::vector<std::pair<PlugInUUID, std::string>> factories;  // in UUID order
    std::map<PlugInUUID, std::vector<PlugInUUID>> types;
};

// The factories and types of an Info.plist. Entries with a bad UUID, a function name that is no
// C identifier, or a type naming a factory the plist does not list are left out; beyond the caps
// nothing more is read. nullopt when the plist names no usable factory.
std::optional<PlugInInfo> ReadPlugInInfo(const Plist& info);

class PlugIn {
  public:
    const std::string& bundlePath() const { return path_; }
    const PlugInInfo& info() const { return info_; }

    // The factories that make `type`.
    std::vector<PlugInUUID> factoriesForType(const PlugInUUID& type) const;
    // Calls a factory (allocator null); null when the factory is unknown or answers none.
    void* createInstance(const PlugInUUID& factory, const PlugInUUID& type) const;

    PlugIn(std::string path, PlugInInfo info, void* handle)
        : path_(std::move(path)), info_(std::move(info)), handle_(handle) {}

  private:
    std::string path_;
    PlugInInfo info_;
    void* handle_;
};
using PlugInRef = std::shared_ptr<PlugIn>;

// Loads the plug-in bundle `domainRoot`/`folder`/`bundleName` (the whole way down is checked).
// Null with the reason when it is refused or does not load. A bundle loaded before answers the
// same plug-in; plug-ins are never unloaded.
PlugInRef PlugInCreate(const std::string& domainRoot, const std::string& folder,
                       const std::string& bundleName, std::string* reason);

// The instances a factory has registered and not unregistered.
int PlugInInstanceCount(const PlugInUUID& factory);

}  // namespace tb
