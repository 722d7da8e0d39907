// Status codes of the content tree, the file access and the tree maps.
#pragma once

#include "platform/core/Status.h"

inline constexpr tvx::Status kFS_ErrTitleExists = -1271;    // a child of that title exists (case-insensitive)
inline constexpr tvx::Status kFS_ErrChildNotFound = -1272;  // no child of that title
inline constexpr tvx::Status kFS_ErrNotInTree = -1273;      // no parent and not the root
inline constexpr tvx::Status kFS_ErrNoRoot = -1274;         // the tree has no root
inline constexpr tvx::Status kFS_ErrNoParent = -1275;       // the node to move has no parent
inline constexpr tvx::Status kFS_ErrWalkStopped = -1276;    // a walk was stopped by its procedure
inline constexpr tvx::Status kFS_ErrBadMove = -1277;     // a move of the root or into the node's own subtree
inline constexpr tvx::Status kFS_ErrFileAccess = -1322;  // a path cannot be resolved or a fork opened
inline constexpr tvx::Status kTNC_ErrMapIncomplete = -1363;  // a map could not be written completely
