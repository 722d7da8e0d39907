/*
 * Packs values into bytes for menu item properties and reads them back, and turns file times into
 * ModDate. The setters here store under kPropCreator with a tag. The getters treat a property that
 * is missing, has the wrong size or does not decode alike: the caller gets nullopt and cannot tell
 * which it was. File references pass through the toolbox's MenuFileRef on the way in and out.
 * Icons take another path: a table shared by the whole process gives each path a number, and
 * SetItemIconHandle turns the number back into a path.
 */
#include "menutools/halvard/ItemProperties.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <map>

#include "menutools/halvard/HalvardState.h"
#include "platform/core/ByteOrder.h"
#include "platform/text/Text.h"
#include "platform/toolbox/Volumes.h"

namespace halvard {

// The layout is fixed at high in bytes 0-1, low in bytes 2-5 and fraction in bytes 6-7. decode
// reads the same offsets, so the two must change together.
std::vector<std::uint8_t> ModDate::encode() const {
    std::vector<std::uint8_t> b(8);
    tvx::putBE16(b.data(), high);
    tvx::putBE32(b.data() + 2, low);
    tvx::putBE16(b.data() + 6, fraction);
    return b;
}

std::optional<ModDate> ModDate::decode(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != 8) return std::nullopt;
    ModDate d;
    d.high = tvx::getBE16(bytes.data());
    d.low = tvx::getBE32(bytes.data() + 2);
    d.fraction = tvx::getBE16(bytes.data() + 6);
    return d;
}

// The seconds are clamped to 0..2^48-1 and then split at bit 32. The fraction counts 1/65536 of a
// second: 500000000 ns gives 32768, and 999999999 ns gives 65535, so it always fits 16 bits.
ModDate ModDate::fromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
    ModDate d;
    std::int64_t s = tvx::text::unixToUtc1904(seconds);
    if (s < 0) s = 0;  // before 1904: the earliest date the catalog can hold
    // Without this cap the cast to 16 bits below would drop the upper bits and turn a very late
    // date into an early one.
    if (s > 0xFFFFFFFFFFFFll) s = 0xFFFFFFFFFFFFll;
    d.high = std::uint16_t(std::uint64_t(s) >> 32);
    d.low = std::uint32_t(std::uint64_t(s) & 0xFFFFFFFFu);
    // Widened to 64 bits before the shift, since 999999999 << 16 does not fit in 32.
    d.fraction = std::uint16_t((std::uint64_t(nanoseconds % 1000000000u) << 16) / 1000000000u);
    return d;
}

tvx::PlatformStatus ReadModDate(const std::string& path, ModDate* out) {
    struct statx sx {};
    // With AT_FDCWD a relative path would be looked up from the current directory, so it is
    // refused first. *out is written only on success.
    if (path.empty() || path[0] != '/') return tvx::files::kFilesNotAbsolute;
    if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MTIME, &sx) != 0)
        return errno == ENOENT || errno == ENOTDIR ? tvx::files::kFilesNotFound : tvx::files::kFilesIOError;
    *out = ModDate::fromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    return tvx::kPlatformOK;
}

// Here *out is written only when noErr is returned.
tb::OSStatus ReadFolderModDate(const tvx::files::FileRef& ref, ModDate* out) {
    if (ref.isNull()) return fnfErr;
    // A volume is a device: a folder whose device is no longer mounted has lost its volume. With
    // the real table a folder that still reads is never taken as gone (some file systems report
    // devices the table does not list).
    if (tb::HasSimulatedMountInfo() && !tb::IsDeviceMounted(ref.device)) return nsvErr;
    struct statx sx {};
    if (::statx(AT_FDCWD, ref.path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_MTIME, &sx) != 0) {
        // With the real table the device is looked up only after the read failed, to tell a lost
        // volume from a missing folder. With a simulated table that question was settled above.
        if (!tb::HasSimulatedMountInfo() && !tb::IsDeviceMounted(ref.device)) return nsvErr;
        return fnfErr;
    }
    *out = ModDate::fromUnix(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    return tb::noErr;
}

// Copies field by field; FromMenuFileRef is its mirror, so a field added to one belongs in the
// other as well.
tb::MenuFileRef ToMenuFileRef(const tvx::files::FileRef& ref) {
    return tb::MenuFileRef{ref.path, ref.device, ref.inode, ref.noFollow};
}

tvx::files::FileRef FromMenuFileRef(const tb::MenuFileRef& ref) {
    tvx::files::FileRef r;
    r.path = ref.path;
    r.device = ref.device;
    r.inode = ref.inode;
    r.noFollow = ref.noFollow;
    return r;
}

void SetItemFileRef(tb::MenuRef menu, tb::MenuItemIndex index, const tvx::files::FileRef& ref) {
    tb::SetMenuItemProperty(menu, index, kPropCreator, kPropFileRef,
                            tb::encodeMenuFileRef(ToMenuFileRef(ref)));
}

std::optional<tvx::files::FileRef> GetItemFileRef(tb::MenuRef menu, tb::MenuItemIndex index) {
    std::vector<std::uint8_t> bytes;
    if (tb::GetMenuItemProperty(menu, index, kPropCreator, kPropFileRef, &bytes) != tb::noErr)
        return std::nullopt;
    auto ref = tb::decodeMenuFileRef(bytes.data(), bytes.size());
    if (!ref) return std::nullopt;
    return FromMenuFileRef(*ref);
}

// The list decodes as a whole or not at all; no partial selection is returned.
std::optional<std::vector<tvx::files::FileRef>> GetItemFileRefs(tb::MenuRef menu, tb::MenuItemIndex index) {
    std::vector<std::uint8_t> bytes;
    if (tb::GetMenuItemProperty(menu, index, kPropCreator, kPropFileRefs, &bytes) != tb::noErr)
        return std::nullopt;
    auto refs = tb::decodeMenuFileRefs(bytes.data(), bytes.size());
    if (!refs) return std::nullopt;
    std::vector<tvx::files::FileRef> out;
    out.reserve(refs->size());
    for (const auto& r : *refs) out.push_back(FromMenuFileRef(r));
    return out;
}

// An empty or overlong path is dropped without a report, and a property already stored under the
// tag stays as it was.
void SetItemPath(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag, std::string_view path) {
    if (path.empty() || path.size() > kPropPathCap) return;
    tb::SetMenuItemProperty(menu, index, kPropCreator, tag,
                            std::vector<std::uint8_t>(path.begin(), path.end()));
}

std::optional<std::string> GetItemPath(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag) {
    std::vector<std::uint8_t> bytes;
    if (tb::GetMenuItemProperty(menu, index, kPropCreator, tag, &bytes) != tb::noErr) return std::nullopt;
    if (bytes.empty() || bytes.size() > kPropPathCap) return std::nullopt;
    std::string path(bytes.begin(), bytes.end());
    // A path handed on as a C string would end at the NUL and name a different file, so such bytes
    // count as no path.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

// Big-endian on every machine: 0x01020304 is stored as 01 02 03 04.
void SetItemUInt32(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag, std::uint32_t value) {
    std::vector<std::uint8_t> b(4);
    tvx::putBE32(b.data(), value);
    tb::SetMenuItemProperty(menu, index, kPropCreator, tag, b);
}

std::optional<std::uint32_t> GetItemUInt32(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag) {
    std::vector<std::uint8_t> b;
    // The size must match exactly, so a property of another width is never read as a number, nor
    // read past its end.
    if (tb::GetMenuItemProperty(menu, index, kPropCreator, tag, &b) != tb::noErr || b.size() != 4)
        return std::nullopt;
    return tvx::getBE32(b.data());
}

void SetItemUInt64(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag, std::uint64_t value) {
    std::vector<std::uint8_t> b(8);
    tvx::putBE64(b.data(), value);
    tb::SetMenuItemProperty(menu, index, kPropCreator, tag, b);
}

std::optional<std::uint64_t> GetItemUInt64(tb::MenuRef menu, tb::MenuItemIndex index, tb::OSType tag) {
    std::vector<std::uint8_t> b;
    if (tb::GetMenuItemProperty(menu, index, kPropCreator, tag, &b) != tb::noErr || b.size() != 8)
        return std::nullopt;
    return tvx::getBE64(b.data());
}

namespace {
// Both directions of the icon mapping. Entries are only appended, so a handle keeps its path for
// the life of the process.
struct IconTable {
    std::map<std::string, std::uint32_t> byPath;
    std::vector<std::string> paths;  // handle n is paths[n - 1]
};
// Created on first use and never deleted, so it can still be used while other static objects are
// being destroyed.
IconTable& icons() {
    static IconTable* t = new IconTable;
    return *t;
}
}  // namespace

std::uint32_t IconHandleForPath(const std::string& path) {
    if (path.empty()) return 0;
    auto& t = icons();
    if (auto it = t.byPath.find(path); it != t.byPath.end()) return it->second;
    t.paths.push_back(path);
    // Taken after the push, so the first path gets handle 1 and 0 stays free to mean no icon.
    const auto handle = std::uint32_t(t.paths.size());
    t.byPath.emplace(path, handle);
    return handle;
}

std::string IconPathForHandle(std::uint32_t handle) {
    const auto& t = icons();
    // Handles run from 1 to paths.size(); anything else gives an empty string.
    if (handle == 0 || handle > t.paths.size()) return {};
    return t.paths[handle - 1];
}

// An unknown handle or 0 leaves the item's present icon alone instead of clearing it.
void SetItemIconHandle(tb::MenuRef menu, tb::MenuItemIndex index, std::uint32_t handle) {
    const std::string path = IconPathForHandle(handle);
    if (!path.empty()) tb::SetMenuItemIcon(menu, index, path);
}

}  // namespace halvard
