// What a layout document keeps of its imported items: the items themselves (the tree map stores
// only titles and sources, and an imported item has no source on disk) and the disc each import
// came from, so that a reopened layout still names its earlier session's blocks and is burned only
// to that disc.
//
// One blob, big-endian: "TVXI", version 1 (u16), the number of sources (u16), each source
// (session start u32, session number u8, data mode u8, boot record u8, volume space size u32, the
// 17 bytes of the volume's creation date, then drive vendor, drive model, drive revision and
// volume name as strings), the number of items (u32), each item (source index u16, flags u8: 1
// folder, 2 hidden, 4 recorded zone; zone i8; the path from below the root as a count u16 of
// titles; data block u32, resource block u32, data size u64, resource size u64, created i64,
// modified i64 (Unix seconds), file type u32, creator u32, Finder flags u16, the case-kept title).
// A string is a length u16 and its bytes. The blob comes from users' documents: the reader checks
// every length and stops at the first record it cannot use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FS_Tree;

// The blob of every imported item of the tree that names its disc; empty when there is none.
std::vector<std::uint8_t> TNC_ImportItemsToRecord(const FS_Tree* tree);
// Marks the tree's items that the blob names (by their path, as a folder or a file as recorded) as
// imported again, with their blocks, sizes, dates, Finder information and disc; recounts the
// tree's totals. Answers the number of items marked.
std::size_t TNC_ApplyImportRecord(FS_Tree* tree, const std::uint8_t* bytes, std::size_t length);
