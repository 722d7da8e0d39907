// Coercions of the toolbox's descriptors between the ways a file travels, and item access of
// lists:
//   'fsrf'  the toolbox's file reference (the menu file-reference record: path, device, inode)
//   'fss '  a file specification: the same record under its own type
//   'furl'  a file URL ("file:///path", percent-encoded UTF-8)
// Descriptors come from other processes and plug-ins, so every coercion checks what it reads: a
// record must decode, a URL must be a local absolute path of at most 4096 bytes, and a URL's item
// must exist (its device and inode are looked up).
#pragma once

#include <string>

#include "platform/toolbox/AppleEvents.h"

namespace tb {

// The file and text types themselves are AppleEvents.h's; plug-ins know two of them by these names.
inline constexpr DescType typeWildCard = fourCC("****");
inline constexpr DescType typeChar = typeText;
inline constexpr DescType typeCFStringRef = typeCFString;

inline constexpr OSStatus errAECoercionFail = -1700;
inline constexpr OSStatus errAEDescNotFound = -1701;
inline constexpr OSStatus errAEWrongDataType = -1703;
inline constexpr OSStatus errAENotAEDesc = -1704;
inline constexpr OSStatus errAEBadListItem = -1705;

// `desc` as `toType` (typeWildCard: unchanged); errAECoercionFail when it cannot be.
OSStatus AECoerceDesc(const AEDesc& desc, DescType toType, AEDesc* out);

// Items of a list or record (errAEWrongDataType for anything else).
OSStatus AECountItems(const AEDesc& list, long* count);
// Item `index` (1-based) of a list, or the value of a record's index-th key, coerced to `type`.
OSStatus AEGetNthDesc(const AEDesc& list, long index, DescType type, AEDesc* out);
// A keyed parameter of a record coerced to `type`; errAEDescNotFound when absent.
OSStatus AEGetKeyDesc(const AEDesc& record, AEKeyword key, DescType type, AEDesc* out);
// Appends to a list (index 0 or count + 1) or puts into a record (AEPutKeyDesc).
OSStatus AEPutDesc(AEDesc& list, long index, const AEDesc& item);
AEDesc AECreateList(bool asRecord);

// A file URL of an absolute path, and the path of a file URL (nullopt when it is none).
std::string FileURLForPath(const std::string& path);
std::optional<std::string> PathForFileURL(std::string_view url);

// The descriptor of a file as hosts pass a selection: a 'fsrf' of the item (links not followed
// for the item itself); a null descriptor when the item cannot be referenced.
AEDesc FileDescForPath(const std::string& path);

}  // namespace tb
