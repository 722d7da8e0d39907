// Status codes of the file-system image builders.
#pragma once

#include "platform/core/Status.h"

inline constexpr tvx::Status kDPM_ErrNoTreeRoot = -1211;  // the tree has no root
inline constexpr tvx::Status kDPM_ErrNoTree = -1212;      // no tree (or a hybrid half not set up)
// Too many files for the file system, or items whose names coincide so that no unique name can be
// made for one of them.
inline constexpr tvx::Status kDPM_ErrTooManyFiles = -1213;
inline constexpr tvx::Status kDPM_ErrNoBlockSize = -1214;  // no allocation block size fits
inline constexpr tvx::Status kDPM_ErrHeaderSize = -1215;   // the headers do not fit the room reserved
inline constexpr tvx::Status kDPM_ErrForkRead = -1216;     // a source fork cannot be opened or read whole
inline constexpr tvx::Status kDPM_ErrNodeFull = -1217;     // a B-tree node cannot take the record
inline constexpr tvx::Status kDPM_ErrNoMoreFiles =
    -1218;                                               // the file table ran out while bytes were asked for
inline constexpr tvx::Status kDPM_ErrNoBuilder = -1219;  // a kind of image without a builder
