#include "menutools/halvard/DynamicMenus.h"

#include <optional>

#include "menutools/halvard/FolderScanner.h"
#include "menutools/halvard/HalvardState.h"
#include "menutools/halvard/ItemKinds.h"
#include "menutools/halvard/ItemProperties.h"
#include "menutools/halvard/NetworkAddress.h"

namespace halvard {

namespace {
std::optional<std::string>& cachedAddress() {
    static std::optional<std::string> text;
    return text;
}
constexpr const char* kNoIPAddress = "No IP Address";
}  // namespace

std::string CachedIPAddressText() {
    if (!cachedAddress()) cachedAddress() = CopyPrimaryIPv4Address();
    return cachedAddress()->empty() ? std::string(kNoIPAddress) : *cachedAddress();
}

void SetCachedIPAddressText(std::string text) {
    cachedAddress() = std::move(text);
}

void ForgetCachedIPAddressText() {
    cachedAddress().reset();
}

void RefreshIPAddressItem(PopulateRecord& record, tb::MenuRef menu) {
    const auto identity = record.keys.findInteger("MenuItemIdentity");
    if (!identity || *identity <= 0 || *identity > 0xFFFFFFFFll) return;
    const auto index = tb::GetIndexOfMenuItemIdentity(menu, tb::MenuItemID(*identity));
    if (!index) return;
    tb::SetMenuItemTextWithText(menu, index, CachedIPAddressText());
}

}  // namespace halvard

namespace halvard {

void WatchNetworkChanges() {}

std::size_t BuildPrefPaneMenu(tb::MenuRef, bool) {
    return 0;
}

void PopulatePrefPaneMenu(PopulateRecord&, tb::MenuRef) {}
void PopulateRecentItemsMenu(PopulateRecord&, tb::MenuRef) {}
void PopulateRecentFoldersMenu(PopulateRecord&, tb::MenuRef) {}
void PopulateRunningApplicationsMenu(PopulateRecord&, tb::MenuRef) {}
void RefreshDockMarks(PopulateRecord&, tb::MenuRef) {}
void PopulateLocationsMenu(PopulateRecord&, tb::MenuRef) {}

}  // namespace halvard
