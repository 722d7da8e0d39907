#include "platform/toolbox/AppleEvents.h"

#include "platform/core/ByteOrder.h"

namespace tb {

namespace {

enum : std::uint8_t { kTagBytes = 0, kTagList = 1, kTagRecord = 2 };

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t b[4];
    tvx::putBE32(b, v);
    out.insert(out.end(), b, b + 4);
}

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

bool decode(Reader& r, AEDesc* out, int depth) {
    if (depth > kAEMaxDepth) return false;
    std::uint32_t type = 0, count = 0;
    std::uint8_t tag = 0;
    if (!r.take32(&type) || !r.take8(&tag) || !r.take32(&count)) return false;
    out->type = type;
    const bool listType = type == typeAEList;
    const bool recordType = type == typeAERecord || type == typeAppleEvent;
    switch (tag) {
        case kTagBytes:
            if (listType || recordType || count > r.left) return false;
            out->data.assign(r.p, r.p + count);
            r.p += count;
            r.left -= count;
            return true;
        case kTagList:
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

void AEPutParamDesc(AEDesc& event, AEKeyword key, AEDesc value) {
    for (auto& [k, v] : event.keys)
        if (k == key) {
            v = std::move(value);
            return;
        }
    event.keys.emplace_back(key, std::move(value));
}

const AEDesc* AEGetParamDesc(const AEDesc& event, AEKeyword key) {
    for (const auto& [k, v] : event.keys)
        if (k == key) return &v;
    return nullptr;
}

namespace {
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

}  // namespace tb
