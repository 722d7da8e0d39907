// The common base of the file-system image builders: the content tree, the table of file
// locations, and the streaming of every file's forks, in table order, into the data area.
#pragma once

#include <cstdint>
#include <string>

#include "engine/content/FS_FileWrapper.h"
#include "engine/content/FS_Tree.h"
#include "engine/filesystems/DPM_Base.h"
#include "engine/filesystems/FileSystemStatus.h"
#include "platform/files/Files.h"

class DPM_FileSystem_Base : public DPM_Base {
  public:
    // The tree is borrowed: it must outlive the producer and stay unchanged while it exists.
    explicit DPM_FileSystem_Base(FS_Tree* tree);
    ~DPM_FileSystem_Base() override;

    virtual tvx::Status SetTree(FS_Tree* tree) {
        fTree = tree;
        return tvx::kNoErr;
    }
    virtual FS_Tree* GetTree() { return fTree; }
    // Names, directory structures and sizes: everything needed before the first block.
    virtual tvx::Status GenerateStuffsForHeaders() = 0;
    virtual void Hybrid(bool hybrid) { fHybrid = hybrid; }

    // Writes the next byteCount bytes of the data area into buffer: each file's resource fork and
    // then its data fork, each padded with zeros to whole blocks of the table. Entries are taken off
    // the front of the table, so a table streams once. *bytesDelivered always holds what this call
    // wrote.
    //   kErrBadArgument a null argument;
    //   kDPM_ErrForkRead a fork cannot be opened, or gives fewer bytes than the tree recorded (the file
    //         vanished, shrank or could not be read): nothing is made up for it, and every later
    //         call answers kDPM_ErrForkRead too, so lost data can never pass as zeros;
    //   kDPM_ErrNoMoreFiles the table ran out while bytes were still asked for.
    // A file that has grown since the table was built is cut to its recorded size.
    virtual tvx::Status GetBlockFromFiles(FS_FileLocTable* table, void* buffer, std::uint32_t byteCount,
                                          std::uint32_t* bytesDelivered);

  protected:
    // Records why the image is refused, naming the item by its source path (or its place in the
    // layout when it has none).
    void noteRefusal(const FS_Node* node, std::string reason);
    // Records that `node` is named `to` in `format` (not its title), and why.
    void noteRename(const FS_Node* node, const char* format, std::string to, std::string reason);
    static std::string itemPathOf(const FS_Node* node);

    bool fHeadersGenerated = false;
    FS_FileLocTable fFileLocTable;
    FS_Tree* fTree = nullptr;
    bool fHybrid = false;

  private:
    // Streaming position, carried from one call to the next.
    enum class ForkPhase { NextEntry, Resource, Data };
    tvx::Status openFork(bool dataFork);
    void closeFork();

    FS_FileLoc fCurrent{};
    ForkPhase fPhase = ForkPhase::NextEntry;
    std::uint64_t fForkSize = 0;   // bytes the tree recorded for the fork
    std::uint64_t fForkLimit = 0;  // its length in the image (whole blocks)
    std::uint64_t fForkDone = 0;   // bytes of the fork delivered so far
    bool fForkActive = false;
    // The fork being read, straight from the file layer: the tree already holds its catalog
    // information, so nothing is looked up again per file.
    tvx::files::ForkStream fOpenFork;
    tvx::Status fStreamError = tvx::kNoErr;
};
