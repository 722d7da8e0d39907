// The block-producer interface: the source of the blocks of one track of a burn. The burn planner
// creates one producer per track, the reader thread pulls its blocks.
//
// Calling order: construct, PrepareAll once, BlockSize/TotalBlocks, NextBlocks until every block
// is delivered (a non-zero status or a call that delivers nothing ends the burn), delete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/Status.h"

struct MMC_SenseData;

// Progress procedure of PrepareAll; passed through unchanged, never called by the producers.
using DPM_ProgressProc = void (*)(std::int16_t, std::uint32_t*, void* context);

// Why a producer refused its image, beside the status it answered: the item (its source path, or
// its place in the layout when it has none; empty when no one item is to blame) and the limit or
// fault, in words a user can act on. Empty until a producer refuses.
struct DPM_Refusal {
    std::string item;
    std::string reason;
    tvx::Status code = tvx::kNoErr;  // the status the refusal answered, where the producer keeps it
    bool empty() const { return reason.empty(); }
};

// A name an image gives an item other than its title (cut to the format's length, characters the
// format lacks replaced, a counter added beside a sibling the format takes for the same name),
// and why, so that the change can be listed before the burn.
struct DPM_Rename {
    std::string item;    // the source path, or the place in the layout
    std::string format;  // "Joliet", "HFS", "HFS Plus"
    std::string from;    // the title
    std::string to;      // the name on disc (UTF-8)
    std::string reason;
};

class DPM_Base {
  public:
    DPM_Base() = default;
    virtual ~DPM_Base() = default;
    DPM_Base(const DPM_Base&) = delete;
    DPM_Base& operator=(const DPM_Base&) = delete;

    virtual tvx::Status Init() { return tvx::kNoErr; }
    virtual void Term() {}
    // *blockSize holds 0 (the producer writes its own block size into it) or the block size the
    // caller wants. Answers the total number of blocks (0: nothing can be produced).
    virtual std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) = 0;
    // Fills buffer (count x BlockSize() bytes) from its start with the next blocks in order.
    virtual tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) = 0;
    virtual std::uint32_t SetTotalBlocks(std::uint32_t total) {
        fTotalBlocks = total;
        return total;
    }
    virtual std::uint32_t BlockSize() { return fBlockSize; }
    // Producers that talk to a drive keep the sense data of their last failure.
    virtual tvx::Status GetCurrentSenseCode(MMC_SenseData* sense) {
        (void)sense;
        return tvx::kErrNoSenseData;
    }

    // Where the volume the track's file system records ends, or the farthest partition its MBR or
    // GPT names, in blocks from the track's start; 0 when none is recorded or it cannot be read (an
    // audio track, a layout's image). Producers that read a disc's or an image's data track tell
    // it: a copy may drop or zero blocks past it only.
    virtual std::uint64_t RecordedVolumeEnd() { return 0; }

    // Whether any of the track's last `blocks` blocks (of TotalBlocks) holds anything but zeros.
    // A block the source cannot read holds nothing: that is a track-at-once run-out. Producers
    // that cannot tell answer true, so a copy drops nothing on a guess. Asked before the track is
    // read.
    virtual bool HoldsDataInLast(std::uint32_t blocks) {
        (void)blocks;
        return true;
    }

    // The blocks from the first that hold every descriptor, path table and directory of the file
    // system it builds: once they are on a disc, a reader lists every file, whatever follows. 0
    // when the producer does not tell (no file system of its own, or one that lays them out among
    // its files).
    virtual std::uint32_t DirectoryBlocks() { return 0; }

    std::uint32_t TotalBlocks() const { return fTotalBlocks; }
    // Blocks delivered as zeros because the source could not read them (the end of a disc's
    // track); 0 for producers that never do that.
    std::uint32_t UnreadBlocks() const { return fUnreadBlocks; }
    // The first refusal since the producer was made.
    const DPM_Refusal& Refusal() const { return fRefusal; }
    // The names changed by the last preparation, in the order they were given.
    virtual std::vector<DPM_Rename> Renames() const { return fRenames; }

  protected:
    std::uint32_t fUnreadBlocks = 0;

    // Keeps the first reason only: later failures are consequences of it.
    void setRefusal(std::string item, std::string reason) {
        if (fRefusal.empty()) fRefusal = {std::move(item), std::move(reason)};
    }
    void setRefusal(const DPM_Refusal& r) {
        setRefusal(r.item, r.reason);
        setRefusalCode(r.code);
    }
    // The status of the first refusal that gave one.
    void setRefusalCode(tvx::Status code) {
        if (fRefusal.code == tvx::kNoErr) fRefusal.code = code;
    }

    std::vector<DPM_Rename> fRenames;

    std::uint32_t fBlockSize = 0;  // each producer sets its own
    std::uint32_t fTotalBlocks = 0;

  private:
    DPM_Refusal fRefusal;
};
