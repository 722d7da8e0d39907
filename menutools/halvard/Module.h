// Halvard's entry and its main road: whether the host is touched at all, the two patches inside
// the host's toolbox, the wait for the host's run loop, and the rebuild of the Apple menu and of
// the contextual description from the user's settings, repeated on "Refresh".
//
// What the module loader gives (patching, symbols of loaded images, the session bus's
// notification) comes through ModuleHooks, so the road runs the same inside a host and in tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolbox/Bundle.h"
#include "platform/toolbox/PropertyList.h"

namespace halvard {

inline constexpr const char* kToolboxImagePattern = ".*/libtvx_toolbox*";
inline constexpr const char* kAppMenuTitleChangedNotification =
    "com.apple.appearance.appMenuTitleChangedNotification";

struct ModuleHooks {
    // Redirects patchable code; answers the way to the replaced code (null: not patched).
    void* (*patchCreate)(const void* address, const void* replacement) = nullptr;
    // A symbol of a loaded image.
    void* (*findSymbol)(const char* imagePath, const char* symbolName) = nullptr;
    // The loaded images' paths, in load order.
    std::vector<std::string> (*loadedImages)() = nullptr;
    // Posts a distributed notification (the session bus).
    void (*postNotification)(const std::string& name) = nullptr;
};

// The hooks in use; by default symbols come from the dynamic loader and nothing is patched or posted.
ModuleHooks& Hooks();

bool CheckSystemVersion();  // true: the module must not start
bool IsExcludedHost();      // true: the host is left alone
// The first loaded image whose path matches the basic regular expression; empty when none.
std::string FindLoadedImage(const std::string& pattern);
void* FindAppleMenuSymbol();
std::optional<tb::Plist> CopyDefaultDescription(const std::string& key);

void HalvardBundleMain(const tb::BundleRef& bundle);
int HalvardBundleMessage(const std::string& name, const tb::PlistData* data);
void RebuildMenus(const tb::BundleRef& bundle);
void DeferredInitObserver();

// The replacements of the two patched toolbox functions.
bool PatchedUseAppMenuTitleIcon();
std::int16_t PatchedLMGetMenuFlash();

// Rebuilds so far in this process (shown in the host's dump).
int RebuildCount();

}  // namespace halvard
