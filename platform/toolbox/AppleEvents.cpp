/*
 * Holds typed descriptors as trees, turns them into big-endian bytes and back, and converts them
 * between types. encodeAEDesc and decodeAEDesc walk the tree recursively, and only the decoding
 * side enforces the caps on size, depth and item count. An event is a record whose class, ID and
 * address are ordinary keyed items, so the parameter calls reach them like any other. Coercions
 * between file types all go through a plain UTF-8 path: AEPathOfDesc extracts it, isPathText
 * checks it, and AECoerceDesc builds the new form from it.
 */
#include "platform/toolbox/AppleEvents.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"
#include "platform/toolbox/AECoercion.h"
#include "platform/toolbox/Alias.h"
#include "platform/toolbox/Menus.h"

namespace tb {

namespace {

// These values are part of the wire form: encode writes them and decode switches on them, so
// changing one breaks exchange with a process that uses the old value.
enum : std::uint8_t { kTagBytes = 0, kTagList = 1, kTagRecord = 2 };

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    tvx::putBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

// The type alone decides which member is written; the other members are ignored. A 'shor' holding
// 5 becomes 73 68 6F 72, tag 00, count 00 00 00 02, then 00 05: eleven bytes in all.
void encode(const AEDesc& d, std::vector<std::uint8_t>& out) {
    put32(out, d.type);
    if (d.type == typeAEList) {
        out.push_back(kTagList);
        put32(out, std::uint32_t(d.items.size()));
        for (const auto& i : d.items) encode(i, out);
    } else if (d.type == typeAERecord || d.type == typeAppleEvent) {
        out.push_back(kTagRecord);
        put32(out, std::uint32_t(d.keys.size()));
        for (const auto& [k, v] : d.keys) {
            put32(out, k);
            encode(v, out);
        }
    } else {
        out.push_back(kTagBytes);
        put32(out, std::uint32_t(d.data.size()));
        out.insert(out.end(), d.data.begin(), d.data.end());
    }
}

// A cursor over borrowed bytes, which must outlive it. p and left always move together, and a take
// that fails moves neither.
struct Reader {
    const std::uint8_t* p;
    std::size_t left;
    bool take32(std::uint32_t* v) {
        if (left < 4) return false;
        *v = tvx::getBE32(p);
        p += 4;
        left -= 4;
        return true;
    }
    bool take8(std::uint8_t* v) {
        if (left < 1) return false;
        *v = *p++;
        --left;
        return true;
    }
};

// Reads one descriptor at the cursor and recurses for nested ones. On failure *out may be partly
// filled, so the caller has to discard it.
bool decode(Reader& r, AEDesc* out, int depth) {
    if (depth > kAEMaxDepth) return false;
    std::uint32_t type = 0, count = 0;
    std::uint8_t tag = 0;
    // Every descriptor starts with the same nine bytes: type (4), tag (1) and count (4). The count
    // means bytes, items or keys, depending on the tag.
    if (!r.take32(&type) || !r.take8(&tag) || !r.take32(&count)) return false;
    out->type = type;
    const bool listType = type == typeAEList;
    const bool recordType = type == typeAERecord || type == typeAppleEvent;
    switch (tag) {
        case kTagBytes:
            // The tag must agree with the type, so a 'list' sent as plain bytes is refused.
            // Comparing count with what is left before the copy keeps the read inside the buffer.
            if (listType || recordType || count > r.left) return false;
            out->data.assign(r.p, r.p + count);
            r.p += count;
            r.left -= count;
            return true;
        case kTagList:
            // The cap bounds the loop. Nothing is reserved from the count, so a count larger than
            // the items present simply fails once the bytes run out.
            if (!listType || count > kAEMaxItems) return false;
            for (std::uint32_t i = 0; i < count; ++i) {
                AEDesc item;
                if (!decode(r, &item, depth + 1)) return false;
                out->items.push_back(std::move(item));
            }
            return true;
        case kTagRecord:
            if (!recordType || count > kAEMaxItems) return false;
            for (std::uint32_t i = 0; i < count; ++i) {
                std::uint32_t key = 0;
                AEDesc value;
                // Repeated keys are kept in the order they arrive; lookups later find the first.
                if (!r.take32(&key) || !decode(r, &value, depth + 1)) return false;
                out->keys.emplace_back(key, std::move(value));
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

std::vector<std::uint8_t> encodeAEDesc(const AEDesc& desc) {
    std::vector<std::uint8_t> out;
    encode(desc, out);
    return out;
}

std::optional<AEDesc> decodeAEDesc(const std::uint8_t* data, std::size_t size) {
    if (!data || size > kAEMaxEventBytes) return std::nullopt;
    Reader r{data, size};
    AEDesc d;
    // The outermost descriptor counts as depth 1, so sixteen levels pass and a seventeenth fails.
    // Bytes left over after it make the whole input invalid.
    if (!decode(r, &d, 1) || r.left != 0) return std::nullopt;
    return d;
}

AEDesc MakeDesc(DescType type, std::vector<std::uint8_t> bytes) {
    AEDesc d;
    d.type = type;
    d.data = std::move(bytes);
    return d;
}

AEDesc MakeTypeDesc(DescType type, OSType value) {
    std::vector<std::uint8_t> b(4);
    tvx::putBE32(b.data(), value);
    return MakeDesc(type, std::move(b));
}

AEDesc CreateAppleEvent(OSType eventClass, OSType eventID, const AEDesc& target) {
    AEDesc e;
    e.type = typeAppleEvent;
    e.keys.emplace_back(keyEventClass, MakeTypeDesc(typeType, eventClass));
    e.keys.emplace_back(keyEventID, MakeTypeDesc(typeType, eventID));
    e.keys.emplace_back(keyAddress, target);
    return e;
}

// Replaces the first item with this key in place, keeping its position, and appends only when
// there is none. Events built through this call therefore gain no duplicate keys.
void AEPutParamDesc(AEDesc& event, AEKeyword key, AEDesc value) {
    for (auto& [k, v] : event.keys)
        if (k == key) {
            v = std::move(value);
            return;
        }
    event.keys.emplace_back(key, std::move(value));
}

// The pointer leads into the event's own storage. Adding a parameter can move that storage, so use
// the result before changing the event.
const AEDesc* AEGetParamDesc(const AEDesc& event, AEKeyword key) {
    for (const auto& [k, v] : event.keys)
        if (k == key) return &v;
    return nullptr;
}

namespace {
// Checks the length but not the descriptor's type: any four bytes are read as a code, and a
// missing key or another length gives 0.
OSType typeValue(const AEDesc& event, AEKeyword key) {
    const AEDesc* d = AEGetParamDesc(event, key);
    return d && d->data.size() == 4 ? tvx::getBE32(d->data.data()) : 0;
}
}  // namespace

OSType AEEventClass(const AEDesc& event) {
    return typeValue(event, keyEventClass);
}

OSType AEEventID(const AEDesc& event) {
    return typeValue(event, keyEventID);
}

namespace {

// The text types count as file types here, so converting one of them to another also requires the
// text to be a path.
bool isFileType(DescType t) {
    return t == typeFSRef || t == typeFSS || t == typeAlias || t == typeFileURL || t == typeUnicodeText ||
           t == typeText || t == typeUTF8Text || t == typeCFString;
}

// Requires an absolute path without a NUL, since a C call such as stat would stop at the NUL and
// act on a shorter path.
bool isPathText(const std::string& p) {
    return !p.empty() && p[0] == '/' && p.size() <= kMenuFileRefMaxPath && p.find('\0') == std::string::npos;
}

std::optional<std::string> fileURLPath(const std::string& url) {
    std::string rest;
    if (url.rfind("file:///", 0) == 0)
        rest = url.substr(7);
    else if (url.rfind("file://localhost/", 0) == 0)
        rest = url.substr(16);
    else
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        if (rest[i] != '%') {
            out.push_back(rest[i]);
            continue;
        }
        // Two hex digits must follow the percent sign. The test comes first because strtol would
        // accept a bad pair and return some number anyway.
        if (i + 2 >= rest.size() || !std::isxdigit(static_cast<unsigned char>(rest[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(rest[i + 2])))
            return std::nullopt;
        out.push_back(char(std::strtol(rest.substr(i + 1, 2).c_str(), nullptr, 16)));
        i += 2;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Widens to 64 bits with the sign kept, so that the caller can check the range: a 'shor' of FF FE
// gives -2, not 65534.
std::optional<std::int64_t> integerOf(const AEDesc& d) {
    if (d.type == typeSInt32 && d.data.size() == 4) return std::int32_t(tvx::getBE32(d.data.data()));
    if (d.type == typeSInt16 && d.data.size() == 2) return std::int16_t(tvx::getBE16(d.data.data()));
    if (d.type == typeText || d.type == typeUTF8Text) {
        const std::string t(d.data.begin(), d.data.end());
        // Twenty characters are enough for the longest 64-bit value, "-9223372036854775808". An
        // embedded NUL is refused because strtoll would stop there and take the digits before it
        // as the whole number.
        if (t.empty() || t.size() > 20 || t.find('\0') != std::string::npos) return std::nullopt;
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(t.c_str(), &end, 10);
        // errno catches overflow, and end must have reached the end of the text, so "12a" is
        // refused.
        if (errno != 0 || !end || *end != 0) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> PathOfFileURL(const std::string& url) {
    auto path = fileURLPath(url);
    if (!path || !isPathText(*path)) return std::nullopt;
    return path;
}

// Only extracts the name and does not look for the item on disk. Each branch may leave path empty,
// and whatever it does find passes the same check at the end.
std::optional<std::string> AEPathOfDesc(const AEDesc& d) {
    std::optional<std::string> path;
    if (d.type == typeFSRef || d.type == typeFSS) {
        if (auto r = decodeMenuFileRef(d.data.data(), d.data.size())) path = r->path;
    } else if (d.type == typeAlias) {
        if (auto a = decodeAlias(d.data)) path = a->path;
    } else if (d.type == typeFileURL) {
        path = fileURLPath(std::string(d.data.begin(), d.data.end()));
    } else if (d.type == typeUnicodeText) {
        // An odd length cannot be whole UTF-16 units. Bytes are paired high first, so 00 2F is
        // '/'.
        if (d.data.size() % 2 != 0) return std::nullopt;
        std::u16string units;
        for (std::size_t i = 0; i + 1 < d.data.size(); i += 2)
            units.push_back(char16_t((d.data[i] << 8) | d.data[i + 1]));
        std::string text;
        if (tvx::text::utf16ToUtf8(units, &text)) path = std::move(text);
    } else if (d.type == typeText || d.type == typeUTF8Text || d.type == typeCFString) {
        path = std::string(d.data.begin(), d.data.end());
    }
    if (!path || !isPathText(*path)) return std::nullopt;
    return path;
}

// Text to integer skips the file branch, because an integer is no file type, and is handled below
// it. Integer to text has no rule and gives nothing.
std::optional<AEDesc> AECoerceDesc(const AEDesc& desc, DescType toType) {
    // Returned as it stands, without checking that the bytes suit the type.
    if (desc.type == toType) return desc;
    if (isFileType(desc.type) && isFileType(toType)) {
        const auto path = AEPathOfDesc(desc);
        if (!path) return std::nullopt;
        if (toType == typeFSRef || toType == typeFSS) {
            struct stat st {};
            // stat follows symbolic links, so the device and inode are those of the target while
            // the path stays as given. A missing item ends the coercion here.
            if (::stat(path->c_str(), &st) != 0) return std::nullopt;
            return MakeDesc(toType, encodeMenuFileRef(MenuFileRef{*path, std::uint64_t(st.st_dev),
                                                                  std::uint64_t(st.st_ino), false}));
        }
        if (toType == typeAlias) {
            auto alias = makeAliasData(*path);
            if (!alias) return std::nullopt;
            return MakeDesc(typeAlias, std::move(*alias));
        }
        if (toType == typeFileURL) {
            const std::string url = FileURLForPath(*path);
            return MakeDesc(typeFileURL, std::vector<std::uint8_t>(url.begin(), url.end()));
        }
        if (toType == typeUnicodeText) {
            std::u16string units;
            if (!tvx::text::utf8ToUtf16(*path, &units)) return std::nullopt;
            std::vector<std::uint8_t> b;
            for (char16_t u : units) {
                b.push_back(std::uint8_t(u >> 8));
                b.push_back(std::uint8_t(u));
            }
            return MakeDesc(typeUnicodeText, std::move(b));
        }
        return MakeDesc(toType, std::vector<std::uint8_t>(path->begin(), path->end()));
    }
    if (toType == typeSInt32 || toType == typeSInt16) {
        const auto v = integerOf(desc);
        if (!v) return std::nullopt;
        if (toType == typeSInt32) {
            if (*v < INT32_MIN || *v > INT32_MAX) return std::nullopt;
            std::vector<std::uint8_t> b(4);
            tvx::putBE32(b.data(), std::uint32_t(std::int32_t(*v)));
            return MakeDesc(typeSInt32, std::move(b));
        }
        // The range is checked before narrowing: 70000 would otherwise wrap to 4464.
        if (*v < INT16_MIN || *v > INT16_MAX) return std::nullopt;
        std::vector<std::uint8_t> b(2);
        tvx::putBE16(b.data(), std::uint16_t(std::int16_t(*v)));
        return MakeDesc(typeSInt16, std::move(b));
    }
    return std::nullopt;
}

}  // namespace tb
