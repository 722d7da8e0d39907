// The common base of the HFS and HFS Plus image builders. Both lay an image out the same way:
//
//   0 .. 18431          Apple partition map, zeros
//   18432 .. H          the volume's boot blocks, master directory block or volume header, bitmap,
//                       extents and catalog files: the header area, built in memory
//   H .. data end       the forks of the files, in the order of the file-location table
//   data end .. end     the trailer with the alternate MDB or volume header
//
// As half of a hybrid image the builder leaves room from byte 32768 for the ISO 9660 headers
// inside its extents overflow file (whose B-tree marks those nodes free) and copies them there.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/filesystems/DPM_FileSystem_Base.h"
#include "platform/files/Files.h"

class DPM_FS_HFSBase : public DPM_FileSystem_Base {
  public:
    static constexpr std::uint32_t kSectorSize = 2048;
    static constexpr std::uint32_t kXASectorSize = 2336;
    static constexpr std::uint32_t kVolumeOffset = 18432;  // partition entry 2, block 36
    static constexpr std::uint32_t kVolumeHeaderOffset = 19456;
    static constexpr std::uint32_t kISOHeaderOffset = 32768;  // ISO 9660 block 16

    explicit DPM_FS_HFSBase(FS_Tree* tree);
    ~DPM_FS_HFSBase() override;

    // Hybrid hooks.
    // Bytes of ISO 9660 headers the layout must leave room for; set before the headers are made.
    virtual void SetISO9660HeaderSize(std::uint32_t bytes) { fISOHeaderSize = bytes; }
    // Image byte at which block 0 of the file-location table lies (valid after PrepareAll).
    virtual std::uint32_t GetDataAreaOffset() { return fHeaderAreaSize; }
    // Copies the ISO 9660 headers to image byte 32768. 0; kErrBadArgument null headers; kErrNoMemory no
    // header area yet; kDPM_ErrHeaderSize a size other than the one announced.
    virtual tvx::Status CombineISO9660Header(const void* headers, std::uint32_t bytes);
    virtual FS_FileLocTable* GetFileLocTable() { return &fFileLocTable; }

    // The next blocks: header area, then the forks streamed from their sources, then the trailer.
    // A fork that cannot be read whole ends the image: the blocks before it are delivered and the
    // answer is kDPM_ErrForkRead, now and on every later call.
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;
    void Term() override;

    std::uint32_t ISO9660HeaderSize() const { return fISOHeaderSize; }
    // The header area (image bytes 0 .. GetDataAreaOffset()), null before it is built.
    const std::uint8_t* HeaderArea() const { return fHeaderArea.get(); }

  protected:
    // Image bytes [offset, offset + length) of the trailer (at or after the end of the file data).
    virtual void TrailerBytes(std::uint64_t offset, std::uint8_t* out, std::uint32_t length) = 0;
    // Allocates and zeroes the header area; false when memory runs out.
    bool allocateHeaderArea(std::uint32_t bytes);
    void releaseHeaderArea();
    // Takes the caller's block size (0: ours), writes the partition map for total blocks, sets the
    // position to 0. Answers total, or 0 when the block size is not one we frame.
    std::uint32_t finishPrepare(std::uint16_t* blockSize, std::uint32_t total);

    // One catalog item as both catalog walks start it: its parent's ID, its own new ID and its
    // source's catalog information.
    struct CatalogLeaf {
        std::uint32_t parentID = 0;
        std::uint32_t id = 0;
        bool hasSource = false;
        tvx::files::CatalogInfo info{};
    };
    // Numbers the node, names its folder's children on first use and reads its source's catalog
    // information. *records is false for an item that gets no records (a file of an earlier
    // session, and an imported folder holding nothing else). An error ends the walk: a source that
    // cannot be read fails the image.
    tvx::Status BeginCatalogLeaf(FS_Node* node, CatalogLeaf* leaf, bool* records);
    // Gives every child of a folder its unique name on disc.
    virtual tvx::Status AssignNames(FS_Node* folder) = 0;
    // Whether a child gets records, and so counts in its folder's valence: not an imported file,
    // nor an imported folder below which the layout put nothing of its own. HFS and HFS Plus
    // number their allocation blocks from the volume's start, in the new session: an earlier
    // session's blocks lie before it, and no extent points back there.
    bool CountsInFolder(const FS_Node* child);
    // Starts a catalog walk: no IDs or names given yet.
    void ResetCatalogWalk();

    std::uint32_t fISOHeaderSize = 0;
    std::uint32_t fVolumeOffset = kVolumeOffset;
    std::uint32_t fHeaderAreaSize = 0;
    std::unique_ptr<std::uint8_t[]> fHeaderArea;
    std::uint64_t fDataEnd = 0;  // image byte after the last fork block
    std::uint64_t fPosition = 0;
    tvx::Status fHeaderStatus = tvx::kNoErr;

    std::unordered_map<const FS_Node*, std::uint32_t> fIDs;
    std::unordered_map<const FS_Node*, bool> fNamedFolders;
    std::uint32_t fNextID = 200;
    tvx::Status fWalkStatus = tvx::kNoErr;

  private:
    bool holdsOwnItems(const FS_Node* folder);
    std::unordered_map<const FS_Node*, bool> fHoldsOwnItems;
    tvx::Status fStreamStatus = tvx::kNoErr;
};
