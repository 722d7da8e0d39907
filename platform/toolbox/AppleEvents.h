// Apple-event descriptors: typed bytes, lists ('list'), records ('reco') and the null descriptor.
// Numbers inside descriptors are big-endian, as they travel between processes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolbox/Events.h"

namespace tb {

using DescType = OSType;
using AEKeyword = OSType;

inline constexpr DescType typeNull = fourCC("null");
inline constexpr DescType typeAEList = fourCC("list");
inline constexpr DescType typeAERecord = fourCC("reco");

struct AEDesc {
    DescType type = typeNull;
    std::vector<std::uint8_t> data;                  // typed bytes
    std::vector<AEDesc> items;                       // 'list'
    std::vector<std::pair<AEKeyword, AEDesc>> keys;  // 'reco'

    bool isNull() const { return type == typeNull; }
    bool operator==(const AEDesc&) const = default;
};

}  // namespace tb
