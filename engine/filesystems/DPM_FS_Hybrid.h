// The hybrid image builder: one image that is both an HFS or HFS Plus volume and an ISO 9660
// volume (with or without Joliet) over the same file data. The HFS half lays the image out and
// leaves room from byte 32768 for the ISO 9660 descriptors, path tables and directories, which
// point at the forks where the HFS half put them; the HFS half then delivers every block.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/filesystems/DPM_FS_HFSBase.h"
#include "engine/filesystems/DPM_FS_ISO9660.h"

class DPM_FS_Hybrid : public DPM_FileSystem_Base {
  public:
    // Low byte of the type: 1 HFS, 2 HFS Plus. High byte: 1 ISO 9660, 2 ISO 9660 with Joliet,
    // 3 the reserved ISO format (refused by the ISO builder).
    DPM_FS_Hybrid(FS_Tree* tree, std::uint16_t type, std::uint32_t sessionStart, bool appleExtension,
                  bool appendVersion, bool cdXA);
    ~DPM_FS_Hybrid() override;

    // kDPM_ErrNoBuilder when either byte of the type is 0.
    tvx::Status Init() override;
    // Deletes both halves.
    void Term() override;
    // (Re)makes both halves, marked as halves of a hybrid. kDPM_ErrNoBuilder when either kind has no builder.
    tvx::Status GenerateStuffsForHeaders() override;
    // The hybrid's total blocks; 0 when any step of either half fails.
    std::uint32_t PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) override;
    // The names either half changed: the ISO half's, then the HFS half's.
    std::vector<DPM_Rename> Renames() const override;
    // The HFS half's blocks; kDPM_ErrNoTree before the halves exist.
    tvx::Status NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) override;

    // The ISO half's identifiers, given to it when it is made.
    void SetISOIdentifiers(const ISO9660Identifiers& ids) { fIdentifiers = ids; }

    DPM_FS_HFSBase* HFSHalf() const { return fHFS.get(); }
    DPM_FS_ISO9660* ISOHalf() const { return fISO.get(); }

  private:
    std::unique_ptr<DPM_FS_HFSBase> fHFS;
    std::unique_ptr<DPM_FS_ISO9660> fISO;
    std::uint16_t fType;
    bool fAppleExtension, fAppendVersion, fXA;
    ISO9660Identifiers fIdentifiers;
    std::uint32_t fSessionStart;
};
