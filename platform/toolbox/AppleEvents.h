// Apple-event descriptors: typed bytes, lists ('list'), records ('reco') and the null descriptor.
// Numbers inside descriptors are big-endian, as they travel between processes.
#pragma once

#include <cstdint>
#include <optional>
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

inline constexpr DescType typeAppleEvent = fourCC("aevt");
inline constexpr DescType typeType = fourCC("type");
inline constexpr DescType typeSInt16 = fourCC("shor");
inline constexpr DescType typeFSRef = fourCC("fsrf");
inline constexpr DescType typeProcessSerialNumber = fourCC("psn ");
inline constexpr DescType typeApplSignature = fourCC("sign");
inline constexpr AEKeyword keyDirectObject = fourCC("----");
inline constexpr AEKeyword keyErrorNumber = fourCC("errn");
inline constexpr AEKeyword keyEventClass = fourCC("evcl");
inline constexpr AEKeyword keyEventID = fourCC("evid");
inline constexpr AEKeyword keyAddress = fourCC("addr");

// Descriptor types that name a file, and their coercions. 'fsrf' and 'fss ' hold the toolbox's
// file-reference record (Menus.h), 'alis' an alias record (Alias.h), 'furl' a file URL
// ("file:///a%20b", any length), 'utxt' the path as UTF-16 (big-endian), 'TEXT', 'utf8' and 'cfst'
// the path as UTF-8. 'long' and 'shor' are big-endian integers.
inline constexpr DescType typeFSS = fourCC("fss ");
inline constexpr DescType typeAlias = fourCC("alis");
inline constexpr DescType typeFileURL = fourCC("furl");
inline constexpr DescType typeUnicodeText = fourCC("utxt");
inline constexpr DescType typeText = fourCC("TEXT");
inline constexpr DescType typeUTF8Text = fourCC("utf8");
inline constexpr DescType typeCFString = fourCC("cfst");
inline constexpr DescType typeSInt32 = fourCC("long");

// The descriptor as another type: between the file types above (a reference or an alias only for
// an item that exists), between the integer types and from text holding a decimal number to them.
// Nothing when there is no such coercion or the bytes are not what their type says.
std::optional<AEDesc> AECoerceDesc(const AEDesc& desc, DescType toType);
// The path of a local file URL ("file:///..." or "file://localhost/...", percent escapes decoded, a
// trailing slash dropped); nothing for anything else or a broken escape.
std::optional<std::string> PathOfFileURL(const std::string& url);
// The path a file descriptor names (any of the file types); nothing when it names none.
std::optional<std::string> AEPathOfDesc(const AEDesc& desc);

// The wire form between processes: big-endian, a descriptor is its type, a tag (0 bytes, 1 list,
// 2 record) and its bytes, items or keyed items. Whatever arrives is capped: nesting at most 16
// deep, 4096 items a list or record, 1 MiB an event.
inline constexpr int kAEMaxDepth = 16;
inline constexpr std::size_t kAEMaxItems = 4096;
inline constexpr std::size_t kAEMaxEventBytes = 1024 * 1024;

std::vector<std::uint8_t> encodeAEDesc(const AEDesc& desc);
std::optional<AEDesc> decodeAEDesc(const std::uint8_t* data, std::size_t size);

// Apple events: records of type 'aevt' holding their class, ID, target address and parameters.
AEDesc CreateAppleEvent(OSType eventClass, OSType eventID, const AEDesc& target);
AEDesc MakeDesc(DescType type, std::vector<std::uint8_t> bytes);
AEDesc MakeTypeDesc(DescType type, OSType value);
void AEPutParamDesc(AEDesc& event, AEKeyword key, AEDesc value);
const AEDesc* AEGetParamDesc(const AEDesc& event, AEKeyword key);
// The class and ID of an event; 0 when it has none.
OSType AEEventClass(const AEDesc& event);
OSType AEEventID(const AEDesc& event);

}  // namespace tb
