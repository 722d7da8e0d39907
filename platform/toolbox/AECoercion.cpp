/*
 * Converts descriptors between file, text and integer types and gives access to the items of lists
 * and records. AECoerceDesc is the centre: it reads the source into a plain value (a file
 * reference, a UTF-8 string or a 32-bit integer) and builds a new descriptor of the wanted type
 * from that, so any pair of types within a family works without code of its own. The item and key
 * getters find their element and pass it through the same coercion. Failures come back as status
 * codes or empty optionals.
 */
#include "platform/toolbox/AECoercion.h"

#include <sys/stat.h>

#include <cctype>

#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"
#include "platform/toolbox/Menus.h"

namespace tb {

namespace {

// Measured on the raw bytes of the source, so big-endian UTF-16 text may have at most 32768 units.
constexpr std::size_t kTextCap = 64 * 1024;

bool isFileRecordType(DescType t) {
    return t == typeFSRef || t == typeFSS;
}

bool isTextType(DescType t) {
    return t == typeUnicodeText || t == typeChar || t == typeCFStringRef;
}

// Text descriptors: 'utxt' is big-endian UTF-16, 'TEXT' and 'cfst' are UTF-8.
std::optional<std::string> textOf(const AEDesc& d) {
    if (d.data.size() > kTextCap) return std::nullopt;
    if (d.type == typeChar || d.type == typeCFStringRef) {
        std::string s(d.data.begin(), d.data.end());
        std::u16string check;
        // The conversion serves only as a check: ill-formed UTF-8 makes the coercion fail instead
        // of bringing U+FFFD into the text.
        if (!tvx::text::utf8ToUtf16(s, &check)) return std::nullopt;
        return s;
    }
    // UTF-16 needs whole units; an odd byte count would make the last getBE16 below read past the
    // data.
    if (d.type != typeUnicodeText || d.data.size() % 2) return std::nullopt;
    std::u16string units;
    for (std::size_t i = 0; i < d.data.size(); i += 2) units.push_back(char16_t(tvx::getBE16(&d.data[i])));
    std::string s;
    // An unpaired surrogate is refused in the same way as ill-formed UTF-8 above.
    if (!tvx::text::utf16ToUtf8(units, &s)) return std::nullopt;
    return s;
}

// Expects well-formed UTF-8, as textOf delivers, since the result of the conversion is not checked
// here. Empty text gives a descriptor without data.
AEDesc textDesc(DescType type, const std::string& s) {
    if (type != typeUnicodeText) return MakeDesc(type, std::vector<std::uint8_t>(s.begin(), s.end()));
    std::u16string units;
    tvx::text::utf8ToUtf16(s, &units);
    std::vector<std::uint8_t> b(units.size() * 2);
    for (std::size_t i = 0; i < units.size(); ++i) tvx::putBE16(&b[i * 2], std::uint16_t(units[i]));
    return MakeDesc(typeUnicodeText, std::move(b));
}

std::optional<MenuFileRef> fileOf(const AEDesc& d) {
    // A record is only decoded, so it keeps the device and inode it came with; a URL carries
    // neither, and they are looked up on disk.
    if (isFileRecordType(d.type)) return decodeMenuFileRef(d.data.data(), d.data.size());
    if (d.type == typeFileURL) {
        const auto path =
            PathForFileURL(std::string_view(reinterpret_cast<const char*>(d.data.data()), d.data.size()));
        if (!path) return std::nullopt;
        struct stat st {};
        // lstat describes a symbolic link itself, so the URL of a link refers to the link and not
        // to its target.
        if (::lstat(path->c_str(), &st) != 0) return std::nullopt;
        return MenuFileRef{*path, std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), true};
    }
    return std::nullopt;
}

// The size must match the type exactly. 16-bit values are widened with their sign: FF FE gives -2.
std::optional<std::int32_t> integerOf(const AEDesc& d) {
    if (d.type == typeSInt32 && d.data.size() == 4) return std::int32_t(tvx::getBE32(d.data.data()));
    if (d.type == typeSInt16 && d.data.size() == 2) return std::int16_t(tvx::getBE16(d.data.data()));
    return std::nullopt;
}

}  // namespace

std::string FileURLForPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    // Goes byte by byte, so a character outside ASCII becomes one escape per UTF-8 byte, C3 A9
    // giving "%C3%A9". The unsigned type matters: a negative value would be invalid for isalnum
    // and as an index into `hex`.
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::optional<std::string> PathForFileURL(std::string_view url) {
    constexpr std::string_view scheme = "file://";
    if (url.substr(0, scheme.size()) != scheme) return std::nullopt;
    url.remove_prefix(scheme.size());
    if (url.substr(0, 9) == "localhost") url.remove_prefix(9);
    // After an optional "localhost" the path must begin at once, so a URL with any other host name
    // is refused here.
    if (url.empty() || url[0] != '/') return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < url.size(); ++i) {
        char c = url[i];
        if (c == '%') {
            auto hexv = [](char h) {
                return h >= '0' && h <= '9'   ? h - '0'
                       : h >= 'a' && h <= 'f' ? h - 'a' + 10
                       : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                              : -1;
            };
            // Both digits must be present: in "%4" at the end of the URL, i + 2 is already past
            // the last byte.
            if (i + 2 >= url.size()) return std::nullopt;
            const int hi = hexv(url[i + 1]), lo = hexv(url[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            c = char(hi << 4 | lo);
            i += 2;
        } else if (c == '?' || c == '#') {
            // Only a bare '?' or '#' is refused, since it would begin a query or fragment; "%3F"
            // and "%23" were decoded above and stay part of the name.
            return std::nullopt;
        }
        // Catches "%00" as well as a raw NUL. fileOf passes the path on as a C string, which would
        // end at that byte and name another item.
        if (c == '\0') return std::nullopt;
        path += c;
        // The limit counts decoded bytes; the URL itself may be up to three times as long.
        if (path.size() > kMenuFileRefMaxPath) return std::nullopt;
    }
    return path;
}

AEDesc FileDescForPath(const std::string& path) {
    struct stat st {};
    if (path.empty() || path[0] != '/' || path.size() > kMenuFileRefMaxPath ||
        ::lstat(path.c_str(), &st) != 0)
        return AEDesc{};
    return MakeDesc(typeFSRef, encodeMenuFileRef(MenuFileRef{path, std::uint64_t(st.st_dev),
                                                             std::uint64_t(st.st_ino), true}));
}

// `out` is written only on success. The order of the branches matters: file and text types are
// decoded and rebuilt even when source and target type are the same, so malformed data fails there
// instead of being copied.
OSStatus AECoerceDesc(const AEDesc& desc, DescType toType, AEDesc* out) {
    if (!out) return paramErr;
    if (toType == typeWildCard) {
        *out = desc;
        return noErr;
    }
    if (isFileRecordType(toType) || toType == typeFileURL) {
        const auto file = fileOf(desc);
        if (!file) return errAECoercionFail;
        if (toType == typeFileURL) {
            const std::string url = FileURLForPath(file->path);
            *out = MakeDesc(typeFileURL, std::vector<std::uint8_t>(url.begin(), url.end()));
        } else {
            *out = MakeDesc(toType, encodeMenuFileRef(*file));
        }
        return noErr;
    }
    if (isTextType(toType)) {
        if (!isTextType(desc.type)) return errAECoercionFail;
        const auto text = textOf(desc);
        if (!text) return errAECoercionFail;
        *out = textDesc(toType, *text);
        return noErr;
    }
    // 16-bit and 32-bit integers both end up here as four big-endian bytes. There is no narrowing
    // the other way.
    if (toType == typeSInt32) {
        const auto v = integerOf(desc);
        if (!v) return errAECoercionFail;
        std::vector<std::uint8_t> b(4);
        tvx::putBE32(b.data(), std::uint32_t(*v));
        *out = MakeDesc(typeSInt32, std::move(b));
        return noErr;
    }
    // Reached only by types outside the families above, whose data is copied without being looked
    // at.
    if (desc.type == toType) {
        *out = desc;
        return noErr;
    }
    return errAECoercionFail;
}

// Lists count `items`, records and Apple events count `keys`; AEGetNthDesc relies on the same
// split.
OSStatus AECountItems(const AEDesc& list, long* count) {
    if (!count) return paramErr;
    if (list.type == typeAEList) {
        *count = long(list.items.size());
        return noErr;
    }
    if (list.type == typeAERecord || list.type == typeAppleEvent) {
        *count = long(list.keys.size());
        return noErr;
    }
    return errAEWrongDataType;
}

OSStatus AEGetNthDesc(const AEDesc& list, long index, DescType type, AEDesc* out) {
    long count = 0;
    if (const OSStatus s = AECountItems(list, &count); s != noErr) return s;
    // Must precede the lookup, which turns the 1-based index into an unchecked subscript.
    if (index < 1 || index > count) return errAEBadListItem;
    const AEDesc& item = list.type == typeAEList ? list.items[std::size_t(index - 1)]
                                                 : list.keys[std::size_t(index - 1)].second;
    return AECoerceDesc(item, type, out);
}

// The first entry with the key decides: if its value cannot be coerced, that error is returned and
// later entries are not tried.
OSStatus AEGetKeyDesc(const AEDesc& record, AEKeyword key, DescType type, AEDesc* out) {
    if (record.type != typeAERecord && record.type != typeAppleEvent) return errAEWrongDataType;
    for (const auto& [k, v] : record.keys)
        if (k == key) return AECoerceDesc(v, type, out);
    return errAEDescNotFound;
}

OSStatus AEPutDesc(AEDesc& list, long index, const AEDesc& item) {
    if (list.type != typeAEList) return errAEWrongDataType;
    // With three items, index 0 or 4 appends, 2 replaces the second, and 5 or -1 is an error. The
    // item limit applies to appending only, as replacing does not grow the list.
    if (index == 0 || index == long(list.items.size()) + 1) {
        if (list.items.size() >= kAEMaxItems) return errAEBadListItem;
        list.items.push_back(item);
        return noErr;
    }
    if (index < 1 || index > long(list.items.size())) return errAEBadListItem;
    list.items[std::size_t(index - 1)] = item;
    return noErr;
}

AEDesc AECreateList(bool asRecord) {
    AEDesc d;
    d.type = asRecord ? typeAERecord : typeAEList;
    return d;
}

}  // namespace tb
