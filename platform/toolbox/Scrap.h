// The clipboard ("scrap"): flavours by four-character type. 'TEXT' is UTF-8 text and 'furl' a file
// URL; a toolkit face mirrors them as text/plain and text/uri-list. The store lives in the process;
// an observer hears every change (the face puts it on the desktop's clipboard).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/toolbox/Events.h"

namespace tb {

inline constexpr OSType kScrapFlavorTypeText = fourCC("TEXT");
inline constexpr OSType kScrapFlavorTypeFileURL = fourCC("furl");
inline constexpr std::size_t kScrapFlavorCap = 16 * 1024 * 1024;

OSStatus ClearCurrentScrap();
OSStatus PutScrapFlavor(OSType flavor, const std::vector<std::uint8_t>& data);
std::optional<std::vector<std::uint8_t>> GetScrapFlavor(OSType flavor);
const std::map<OSType, std::vector<std::uint8_t>>& CurrentScrap();

using ScrapObserver = std::function<void(const std::map<OSType, std::vector<std::uint8_t>>&)>;
void SetScrapObserver(ScrapObserver observer);
// A face that shares the desktop's clipboard answers flavours from it (capped at kScrapFlavorCap);
// what it does not have comes from the store.
using ScrapReader = std::function<std::optional<std::vector<std::uint8_t>>(OSType flavor)>;
void SetScrapReader(ScrapReader reader);

}  // namespace tb
