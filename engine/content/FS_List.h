// The content of an audio layout: the tracks in disc order. The list owns its nodes (their user
// data is not freed with them).
#pragma once

#include <cstdint>
#include <deque>

#include "engine/content/FS_Node.h"

class FS_List {
  public:
    FS_List() = default;
    virtual ~FS_List();
    FS_List(const FS_List&) = delete;
    FS_List& operator=(const FS_List&) = delete;

    virtual std::uint32_t SizeOfList() const;
    virtual std::int16_t IndexOfNodeInList(const FS_Node* node) const;  // -1 when absent
    virtual tvx::Status Insert(std::uint16_t index,
                               FS_Node* node);  // before index; nothing when index >= size
    virtual tvx::Status Append(FS_Node* node);
    virtual tvx::Status Delete(std::uint16_t index);  // deletes the node
    // Drag and drop: dropIndex is the row before which node lands, counted before the move.
    virtual void Move(FS_Node* node, std::uint16_t dropIndex);
    virtual FS_Node* NodeAtIdx(std::uint16_t index) const;
    virtual void Clear();  // deletes every node

  private:
    std::deque<FS_Node*> nodes_;
};
