/*
 * Writes and reads alias records and resolves them, and symbolic links, to paths. Making a record
 * looks the item up and stores its path, device and inode; resolving decodes the record, looks the
 * path up afresh and compares both numbers.
 */
#include "platform/toolbox/Alias.h"

#include <sys/stat.h>

#include "platform/core/ByteOrder.h"

namespace tb {

std::vector<std::uint8_t> encodeAlias(const AliasRecord& record) {
    // The cap also keeps the length within its 16-bit field. makeAliasData refuses longer paths
    // beforehand, so its records are never cut.
    const std::size_t n = std::min(record.path.size(), kAliasMaxPath);
    std::vector<std::uint8_t> out(kAliasHeaderSize + n);
    tvx::putBE32(&out[0], kAliasMagic);
    tvx::putBE16(&out[4], kAliasVersion);
    tvx::putBE16(&out[6], std::uint16_t(n));
    tvx::putBE64(&out[8], record.device);
    tvx::putBE64(&out[16], record.inode);
    std::copy(record.path.begin(), record.path.begin() + std::ptrdiff_t(n), out.begin() + kAliasHeaderSize);
    return out;
}

std::optional<AliasRecord> decodeAlias(const std::uint8_t* data, std::size_t size) {
    if (!data || size < kAliasHeaderSize) return std::nullopt;
    if (tvx::getBE32(data) != kAliasMagic || tvx::getBE16(data + 4) != kAliasVersion) return std::nullopt;
    const std::size_t n = tvx::getBE16(data + 6);
    // The size must fit exactly, so trailing bytes are refused too: a path of 6 bytes needs a
    // record of 30.
    if (n == 0 || n > kAliasMaxPath || size != kAliasHeaderSize + n) return std::nullopt;
    AliasRecord r;
    r.device = tvx::getBE64(data + 8);
    r.inode = tvx::getBE64(data + 16);
    r.path.assign(reinterpret_cast<const char*>(data + kAliasHeaderSize), n);
    // An absolute path without NULs, or it names nothing we would resolve.
    if (r.path[0] != '/' || r.path.find('\0') != std::string::npos) return std::nullopt;
    return r;
}

std::optional<std::vector<std::uint8_t>> makeAliasData(const std::string& path) {
    tvx::files::FileRef ref;
    if (tvx::files::makeRefFromPath(path, &ref) != tvx::kPlatformOK) return std::nullopt;
    if (ref.path.size() > kAliasMaxPath) return std::nullopt;
    return encodeAlias(AliasRecord{ref.path, ref.device, ref.inode});
}

std::optional<std::string> resolveAliasData(const std::vector<std::uint8_t>& bytes) {
    auto rec = decodeAlias(bytes);
    if (!rec) return std::nullopt;
    tvx::files::FileRef ref;
    if (tvx::files::makeRefFromPath(rec->path, &ref) != tvx::kPlatformOK) return std::nullopt;
    // Inode numbers are unique only within one device, so both must match.
    if (ref.device != rec->device || ref.inode != rec->inode) return std::nullopt;
    return ref.path;
}

bool ResolveAliasFile(const std::string& path, std::string* target, bool* wasAlias) {
    struct stat st {};
    if (path.empty() || path[0] != '/' || ::lstat(path.c_str(), &st) != 0) return false;
    tvx::files::FileRef ref;
    if (tvx::files::makeRefFromPath(path, &ref) != tvx::kPlatformOK) return false;
    // Taken from lstat on the path itself, as the reference describes the item after links are
    // followed. Both outputs are optional and set only once nothing can fail.
    if (wasAlias) *wasAlias = S_ISLNK(st.st_mode);
    if (target) *target = ref.path;
    return true;
}

}  // namespace tb
