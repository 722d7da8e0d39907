/*
 * Holds clipboard flavours in one process-wide store and tells the observer after each put or
 * clear, synchronously and with the whole store. Reads ask the installed reader first and then the
 * store.
 */
#include "platform/toolbox/Scrap.h"

namespace tb {

namespace {
struct ScrapState {
    std::map<OSType, std::vector<std::uint8_t>> flavors;
    ScrapObserver observer;
};
ScrapState& scrap() {
    static auto* s = new ScrapState;
    return *s;
}
void changed() {
    if (scrap().observer) scrap().observer(scrap().flavors);
}
}  // namespace

OSStatus ClearCurrentScrap() {
    scrap().flavors.clear();
    changed();
    return noErr;
}

OSStatus PutScrapFlavor(OSType flavor, const std::vector<std::uint8_t>& data) {
    if (data.size() > kScrapFlavorCap) return paramErr;
    // Replaces this flavour only; a caller that wants a fresh clipboard clears it first.
    scrap().flavors[flavor] = data;
    changed();
    return noErr;
}

namespace {
ScrapReader& scrapReader() {
    static auto* r = new ScrapReader;
    return *r;
}
}  // namespace

void SetScrapReader(ScrapReader reader) {
    scrapReader() = std::move(reader);
}

std::optional<std::vector<std::uint8_t>> GetScrapFlavor(OSType flavor) {
    // An oversized answer from the reader counts as no answer, so the stored flavour is used.
    if (scrapReader())
        if (auto bytes = scrapReader()(flavor); bytes && bytes->size() <= kScrapFlavorCap) return bytes;
    auto it = scrap().flavors.find(flavor);
    if (it == scrap().flavors.end()) return std::nullopt;
    return it->second;
}

const std::map<OSType, std::vector<std::uint8_t>>& CurrentScrap() {
    return scrap().flavors;
}

void SetScrapObserver(ScrapObserver observer) {
    scrap().observer = std::move(observer);
}

}  // namespace tb
