// The full-fork copy behind moves between volumes: a file or a folder tree copied into a folder
// with its data, resource fork, other named forks, Finder information, dates, permissions and lock.
// While a file is being copied its type is 'bzy ' and its creation date the busy date, so nothing
// mistakes a half-made copy for the real one. A copy that fails leaves nothing behind, except when
// the item could not be created because its name is taken (-48): then nothing was made.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/files/Files.h"
#include "platform/toolbox/Events.h"

namespace halvard {

inline constexpr tb::OSStatus errFSNotAFolder = -1407;
inline constexpr tb::OSStatus memFullErr = -108;
inline constexpr tb::OSStatus afpAccessDenied = -5000;

inline constexpr std::size_t kCopyBufferSize = 256 * 1024;
// Resource forks live in the companion and are copied in one piece; larger ones are refused.
inline constexpr std::uint64_t kCopyResourceForkCap = 64ull * 1024 * 1024;
inline constexpr std::uint32_t kBusyFileType = 0x627A7920;      // 'bzy '
inline constexpr std::int64_t kBusyLocalDate1904 = 0x4F3AFDB0;  // 14 February 1946 00:34:56, local time

// The busy creation date as Unix time (UTC).
std::int64_t BusyCreationDate();

// Copies `source` (a file, a folder or a link, taken as itself) into the folder `destination`,
// under the source's name. *newObject (may be null) names the copy.
tb::OSStatus CopyObject(const tvx::files::FileRef& source, const tvx::files::FileRef& destination,
                        tvx::files::FileRef* newObject = nullptr);

// Tests watch a copy half way: the hook runs after each file's forks are written and before its
// own information is written back; a status other than 0 fails the copy there.
using CopyTestHook = std::function<tb::OSStatus(const std::string& newFile)>;
void SetCopyTestHook(CopyTestHook hook);

// A file-layer status in the File Manager's terms.
tb::OSStatus OSStatusFromFiles(tvx::PlatformStatus status);

}  // namespace halvard
