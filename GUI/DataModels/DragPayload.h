// The private drag data of the data outline and the session table.
//
// A drag names nothing by address: it carries a random token of the running process, the 32-bit
// handle of the outline it started from (numbered from 1 per window), and then either node ids
// issued by that outline's model or rows of the session table. A drop takes the data only from a
// widget of this process whose token matches; every id is looked up and every row bounds-checked
// by the receiver. The bytes are big-endian, as a QDataStream writes the same numbers; the decoder
// takes them as outside input (exact length, capped counts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tvx::gui {

inline constexpr const char* kDataOutlineDragType = "application/x-tvx-data-layout-nodes";
inline constexpr const char* kSessionTableDragType = "application/x-tvx-session-import-rows";
inline constexpr std::uint32_t kDragMaxEntries = 1u << 20;

// Outline drags: the nodes of one outline, by id.
struct NodeDrag {
    std::uint64_t token = 0;
    std::uint32_t outline = 0;
    std::vector<std::uint64_t> ids;
};

// Session-table drags: the destination drive, the window's outline and the dragged rows.
struct SessionDrag {
    std::uint64_t token = 0;
    std::uint32_t drive = 0;
    std::uint32_t outline = 0;
    std::vector<std::int32_t> rows;
};

std::string encodeNodeDrag(const NodeDrag& drag);
std::optional<NodeDrag> decodeNodeDrag(const std::uint8_t* data, std::size_t size);

std::string encodeSessionDrag(const SessionDrag& drag);
std::optional<SessionDrag> decodeSessionDrag(const std::uint8_t* data, std::size_t size);

// This process's token: random, drawn once.
std::uint64_t processDragToken();

}  // namespace tvx::gui
