#include "GUI/DataModels/DragPayload.h"

#include <random>

#include "platform/core/ByteOrder.h"

namespace tvx::gui {

namespace {

// Layout: token (8), [drive (4), for sessions], outline (4), count (4), entries.
constexpr std::size_t kNodeHeader = 16;
constexpr std::size_t kSessionHeader = 20;

void put32(std::string* out, std::uint32_t v) {
    std::uint8_t b[4];
    putBE32(b, v);
    out->append(reinterpret_cast<const char*>(b), 4);
}

void put64(std::string* out, std::uint64_t v) {
    std::uint8_t b[8];
    putBE64(b, v);
    out->append(reinterpret_cast<const char*>(b), 8);
}

// The entry count at `p`, when the bytes after the header hold exactly that many entries.
std::optional<std::uint32_t> checkedCount(const std::uint8_t* p, std::size_t rest, std::size_t entrySize) {
    const std::uint32_t count = getBE32(p);
    if (count > kDragMaxEntries || rest != std::size_t(count) * entrySize) return std::nullopt;
    return count;
}

}  // namespace

std::string encodeNodeDrag(const NodeDrag& drag) {
    std::string out;
    out.reserve(kNodeHeader + drag.ids.size() * 8);
    put64(&out, drag.token);
    put32(&out, drag.outline);
    put32(&out, std::uint32_t(drag.ids.size()));
    for (std::uint64_t id : drag.ids) put64(&out, id);
    return out;
}

std::optional<NodeDrag> decodeNodeDrag(const std::uint8_t* data, std::size_t size) {
    if (!data || size < kNodeHeader) return std::nullopt;
    const auto count = checkedCount(data + 12, size - kNodeHeader, 8);
    if (!count) return std::nullopt;
    NodeDrag drag;
    drag.token = getBE64(data);
    drag.outline = getBE32(data + 8);
    drag.ids.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) drag.ids.push_back(getBE64(data + kNodeHeader + 8 * i));
    return drag;
}

std::string encodeSessionDrag(const SessionDrag& drag) {
    std::string out;
    out.reserve(kSessionHeader + drag.rows.size() * 4);
    put64(&out, drag.token);
    put32(&out, drag.drive);
    put32(&out, drag.outline);
    put32(&out, std::uint32_t(drag.rows.size()));
    for (std::int32_t row : drag.rows) put32(&out, std::uint32_t(row));
    return out;
}

std::optional<SessionDrag> decodeSessionDrag(const std::uint8_t* data, std::size_t size) {
    if (!data || size < kSessionHeader) return std::nullopt;
    const auto count = checkedCount(data + 16, size - kSessionHeader, 4);
    if (!count) return std::nullopt;
    SessionDrag drag;
    drag.token = getBE64(data);
    drag.drive = getBE32(data + 8);
    drag.outline = getBE32(data + 12);
    drag.rows.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i)
        drag.rows.push_back(std::int32_t(getBE32(data + kSessionHeader + 4 * i)));
    return drag;
}

std::uint64_t processDragToken() {
    static const std::uint64_t token = [] {
        std::random_device rd;
        std::uint64_t t = 0;
        while (t == 0) t = (std::uint64_t(rd()) << 32) | rd();
        return t;
    }();
    return token;
}

}  // namespace tvx::gui
