/*
 * Streams the forks listed in a file location table into caller buffers of whatever size, and
 * records refusals and renames with a readable item path. The position lives in members (current
 * entry, phase, open fork, bytes done), so a fork may start in one call and end in a later one.
 * Each table entry gives its resource fork, then its data fork, both zero-padded to the blocks the
 * layout gave them. The first read failure ends the stream for good.
 */
#include "engine/filesystems/DPM_FileSystem_Base.h"

#include <algorithm>
#include <cstring>

DPM_FileSystem_Base::DPM_FileSystem_Base(FS_Tree* tree) : fTree(tree) {
    fBlockSize = 2048;
}

DPM_FileSystem_Base::~DPM_FileSystem_Base() {
    closeFork();
}

// Prefers the path of the source file; an item without one gets its place in the tree, so a
// relative path a\b becomes /a/b.
std::string DPM_FileSystem_Base::itemPathOf(const FS_Node* node) {
    if (node == nullptr) return std::string();
    const tvx::files::FileRef* ref = node->GetFSRef();
    if (ref != nullptr && !ref->isNull()) return ref->path;
    std::string path = node->RelativePathToMe();
    std::replace(path.begin(), path.end(), '\\', '/');
    return "/" + path;
}

void DPM_FileSystem_Base::noteRefusal(const FS_Node* node, std::string reason) {
    setRefusal(itemPathOf(node), std::move(reason));
}

void DPM_FileSystem_Base::noteRename(const FS_Node* node, const char* format, std::string to,
                                     std::string reason) {
    fRenames.push_back({itemPathOf(node), format, node->CaseKeptTitle(), std::move(to), std::move(reason)});
}

void DPM_FileSystem_Base::closeFork() {
    fOpenFork.close();
}

// Needs a non-null fCurrent.node. A missing reference and a failed open both give
// kDPM_ErrForkRead.
tvx::Status DPM_FileSystem_Base::openFork(bool dataFork) {
    closeFork();
    const tvx::files::FileRef* ref = fCurrent.node->GetFSRef();
    if (ref == nullptr || ref->isNull() ||
        fOpenFork.open(*ref, dataFork ? tvx::files::Fork::Data : tvx::files::Fork::Resource) !=
            tvx::kPlatformOK) {
        closeFork();
        return kDPM_ErrForkRead;
    }
    return tvx::kNoErr;
}

// Fills byteCount bytes or says why not. On kDPM_ErrNoMoreFiles or a read failure, *bytesDelivered
// tells how much of the buffer is valid, which may be more than 0.
tvx::Status DPM_FileSystem_Base::GetBlockFromFiles(FS_FileLocTable* table, void* buffer,
                                                   std::uint32_t byteCount, std::uint32_t* bytesDelivered) {
    if (buffer == nullptr || table == nullptr || bytesDelivered == nullptr) return tvx::kErrBadArgument;
    *bytesDelivered = 0;
    // After a failure the position in the table no longer matches the image, so later calls repeat
    // the error instead of going on.
    if (fStreamError != tvx::kNoErr) return fStreamError;

    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t done = 0;
    auto fail = [&](tvx::Status st) {
        noteRefusal(fCurrent.node, "cannot be read whole: it vanished, shrank or gives read errors");
        closeFork();
        fForkActive = false;
        fStreamError = st;
        *bytesDelivered = done;
        return st;
    };

    while (done < byteCount) {
        if (!fForkActive) {
            if (fPhase == ForkPhase::NextEntry) {
                if (table->locations.empty()) {
                    *bytesDelivered = done;
                    return kDPM_ErrNoMoreFiles;
                }
                fCurrent = table->locations.front();
                // Entries are consumed as they are streamed, so the table can be read through
                // once.
                table->locations.pop_front();
                fPhase = ForkPhase::Resource;
            }
            const bool dataFork = fPhase == ForkPhase::Data;
            const std::uint32_t blocks = dataFork ? fCurrent.dataBlocks : fCurrent.rsrcBlocks;
            // The phase moves on before the fork is read; fForkActive keeps the loop away from
            // here until that fork is finished, even across calls.
            fPhase = dataFork ? ForkPhase::NextEntry : ForkPhase::Data;
            if (blocks == 0 || fCurrent.node == nullptr) continue;  // nothing of this fork in the image

            // Widened first because 2097152 blocks of 2048 bytes already exceed 32 bits. Example:
            // a 5000-byte fork in 3 such blocks has limit 6144, so 5000 bytes come from the file
            // and 1144 are zeros.
            fForkLimit = std::uint64_t(blocks) * table->blockSize;
            fForkSize = std::min<std::uint64_t>(
                dataFork ? fCurrent.node->dataSize() : fCurrent.node->rsrcSize(), fForkLimit);
            fForkDone = 0;
            fForkActive = true;
            // An empty fork that still has blocks is pure padding and needs no source file.
            if (fForkSize > 0) {
                const tvx::Status st = openFork(dataFork);
                if (st != tvx::kNoErr) return fail(st);
            }
        }

        const std::uint64_t want = std::min<std::uint64_t>(byteCount - done, fForkLimit - fForkDone);
        if (fForkDone < fForkSize) {
            // File bytes: all that the tree recorded must be there.
            const std::uint32_t fromFile =
                std::uint32_t(std::min<std::uint64_t>(want, fForkSize - fForkDone));
            std::size_t got = 0;
            // A read may return fewer bytes than asked, so it is repeated until the piece is full.
            while (got < fromFile) {
                std::size_t n = 0;
                const tvx::PlatformStatus st = fOpenFork.read(out + done + got, fromFile - got, &n);
                got += n;
                if (st != tvx::kPlatformOK || n == 0) break;  // a read error, or the file ended early
            }
            if (got < fromFile) {
                // Bytes read before the failure still count as delivered.
                done += std::uint32_t(got);
                return fail(kDPM_ErrForkRead);
            }
            done += fromFile;
            fForkDone += fromFile;
            if (fForkDone == fForkSize) closeFork();  // a file that has grown is cut here
        } else {
            // Padding to the fork's last whole block.
            std::memset(out + done, 0, std::size_t(want));
            done += std::uint32_t(want);
            fForkDone += want;
        }
        if (fForkDone >= fForkLimit) {
            closeFork();
            fForkActive = false;
        }
    }
    *bytesDelivered = byteCount;
    return tvx::kNoErr;
}
