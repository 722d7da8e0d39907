// Alias records: our own big-endian record naming one item, resolved by path.
//
//   offset 0  magic 'tbal'          offset 4  version (u16) = 1     offset 6  path length (u16)
//   offset 8  device (u64)          offset 16 inode (u64)           offset 24 UTF-8 path
//
// A record resolves "without user interaction" when its path names an item that is the same one
// (device and inode): a moved or replaced item is not found. Records come back from preferences
// domains and menu properties written by others, so the decoder checks every length and answers
// "does not resolve" on any flaw.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/Files.h"

namespace tb {

inline constexpr std::uint32_t kAliasMagic = 0x7462616C;  // 'tbal'
inline constexpr std::uint16_t kAliasVersion = 1;
inline constexpr std::size_t kAliasHeaderSize = 24;
inline constexpr std::size_t kAliasMaxPath = 4096;

struct AliasRecord {
    std::string path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

std::vector<std::uint8_t> encodeAlias(const AliasRecord& record);
std::optional<AliasRecord> decodeAlias(const std::uint8_t* data, std::size_t size);
inline std::optional<AliasRecord> decodeAlias(const std::vector<std::uint8_t>& bytes) {
    return decodeAlias(bytes.data(), bytes.size());
}

// A minimal alias record of the item at an absolute path (links followed); nullopt when the item
// cannot be referenced.
std::optional<std::vector<std::uint8_t>> makeAliasData(const std::string& path);

// The path of the item a record names, when it resolves without user interaction.
std::optional<std::string> resolveAliasData(const std::vector<std::uint8_t>& bytes);

// Resolves an alias file (a symbolic link here): *target is the item it leads to, *wasAlias tells
// whether the path was one. Any other item answers itself. False when the path or the link's
// target does not exist.
bool ResolveAliasFile(const std::string& path, std::string* target, bool* wasAlias);

}  // namespace tb
