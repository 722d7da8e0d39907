/*
 * Joins an Apple-volume builder and an ISO 9660 builder over one content tree into a single image.
 * Values pass between the halves in a fixed order: the ISO header size goes to the HFS half, which
 * then lays out the whole image; its file table, data offset and total go back to the ISO half,
 * whose finished headers are copied into the HFS half. After that, blocks come from the HFS half
 * alone. A failed preparation drops both halves.
 */
#include "engine/filesystems/DPM_FS_Hybrid.h"

#include <new>

#include "engine/filesystems/DPM_FS_HFS.h"
#include "engine/filesystems/DPM_FS_HFSPlus.h"
#include "engine/filesystems/DataFormat.h"

DPM_FS_Hybrid::DPM_FS_Hybrid(FS_Tree* tree, std::uint16_t type, std::uint32_t sessionStart,
                             bool appleExtension, bool appendVersion, bool cdXA)
    : DPM_FileSystem_Base(tree),
      fType(type),
      fAppleExtension(appleExtension),
      fAppendVersion(appendVersion),
      fXA(cdXA),
      fSessionStart(sessionStart) {
    // The status is dropped here; an unusable type shows up again when the halves are made.
    Init();
}

DPM_FS_Hybrid::~DPM_FS_Hybrid() {
    Term();
}

std::vector<DPM_Rename> DPM_FS_Hybrid::Renames() const {
    std::vector<DPM_Rename> all = fISO ? fISO->Renames() : std::vector<DPM_Rename>();
    if (fHFS)
        for (DPM_Rename& r : fHFS->Renames()) all.push_back(std::move(r));
    return all;
}

tvx::Status DPM_FS_Hybrid::Init() {
    if (DataFormat(fType).hfsPart() == 0 || DataFormat(fType).isoPart() == 0) return kDPM_ErrNoBuilder;
    return tvx::kNoErr;
}

void DPM_FS_Hybrid::Term() {
    fHFS.reset();
    fISO.reset();
}

tvx::Status DPM_FS_Hybrid::GenerateStuffsForHeaders() {
    // Halves from an earlier call go first, so pointers obtained through HFSHalf() or ISOHalf() do
    // not survive this call.
    Term();
    const DataFormat format(fType);
    switch (format.hfsPart()) {
        case DataFormat::kHFSPartHFS:
            fHFS.reset(new (std::nothrow) DPM_FS_HFS(fTree));
            break;
        case DataFormat::kHFSPartHFSPlus:
            fHFS.reset(new (std::nothrow) DPM_FS_HFSPlus(fTree));
            break;
        default:
            break;
    }
    DPM_FS_ISO9660::ISOFormat isoFormat;
    bool iso = true;
    switch (format.isoPart()) {
        case DataFormat::kISOPartPlain:
            isoFormat = DPM_FS_ISO9660::kISO9660Only;
            break;
        case DataFormat::kISOPartJoliet:
            isoFormat = DPM_FS_ISO9660::kISO9660Joliet;
            break;
        case DataFormat::kISOPartReserved:
            isoFormat = DPM_FS_ISO9660::kISO9660Reserved;
            break;
        default:
            isoFormat = DPM_FS_ISO9660::kISO9660Only;
            iso = false;
            break;
    }
    if (iso)
        fISO.reset(new (std::nothrow)
                       DPM_FS_ISO9660(fTree, isoFormat, fSessionStart, fAppleExtension, fAppendVersion, fXA));
    // An allocation that failed also leaves a null half, so it gives the same error as a kind
    // without a builder. One half alone is never kept.
    if (!fHFS || !fISO) {
        Term();
        return kDPM_ErrNoBuilder;
    }
    fHFS->Hybrid(true);
    fISO->Hybrid(true);
    fISO->SetIdentifiers(fIdentifiers);
    fHeadersGenerated = true;
    return tvx::kNoErr;
}

std::uint32_t DPM_FS_Hybrid::PrepareAll(std::uint16_t* blockSize, DPM_ProgressProc progress, void* context) {
    if (blockSize == nullptr) return 0;
    // Halves the caller has already made are kept; after a failure they are null, so the next call
    // makes them anew.
    if (!fHeadersGenerated || !fHFS || !fISO) {
        if (GenerateStuffsForHeaders() != tvx::kNoErr) return 0;
    }
    fHeadersGenerated = true;
    auto fail = [this] {
        // The halves go, their reasons stay.
        if (fISO) setRefusal(fISO->Refusal());
        if (fHFS) setRefusal(fHFS->Refusal());
        Term();  // nothing half-made is ever delivered
        return std::uint32_t(0);
    };

    // The ISO 9660 header size depends only on names and directories, so it is known first.
    if (fISO->GenerateStuffsForHeaders() != tvx::kNoErr) return fail();
    // The HFS layout is built around this number, so it has to be known before the HFS half
    // generates anything.
    const std::uint32_t isoHeaderBytes = fISO->GetISO9660HeaderSize();
    if (isoHeaderBytes == 0) return fail();

    // The HFS half lays out the image around that room.
    fHFS->SetISO9660HeaderSize(isoHeaderBytes);
    if (fHFS->GenerateStuffsForHeaders() != tvx::kNoErr) return fail();
    const std::uint32_t total = fHFS->PrepareAll(blockSize, progress, context);
    if (total == 0) return fail();

    // The ISO 9660 extents point at the forks where the HFS half put them, and its descriptors
    // describe the whole image.
    fISO->SetFileLocTable(fHFS->GetFileLocTable());
    fISO->SetDataAreaOffset(fHFS->GetDataAreaOffset());
    fISO->SetVolumeSpaceSize(total);
    // A block size of its own, so that the ISO half cannot alter the caller's value, which belongs
    // to the HFS half and is read again below.
    std::uint16_t isoBlockSize = DPM_FS_ISO9660::kSectorSize;
    if (fISO->PrepareAll(&isoBlockSize, progress, context) == 0) return fail();
    const std::uint8_t* headers = fISO->GetISO9660AllHeaders();
    // The room was reserved for exactly isoHeaderBytes. A size that changed since then would no
    // longer match the layout, so the image is refused before the copy.
    if (headers == nullptr || fISO->GetISO9660HeaderSize() != isoHeaderBytes) return fail();
    if (fHFS->CombineISO9660Header(headers, isoHeaderBytes) != tvx::kNoErr) return fail();

    fBlockSize = *blockSize;
    return SetTotalBlocks(total);
}

tvx::Status DPM_FS_Hybrid::NextBlocks(void* buffer, std::uint32_t count, std::uint32_t* delivered) {
    if (!fHFS) {
        if (delivered) *delivered = 0;
        return kDPM_ErrNoTree;
    }
    const tvx::Status st = fHFS->NextBlocks(buffer, count, delivered);
    // Callers ask the hybrid for the reason, so the half's refusal is carried over on failure.
    if (st != tvx::kNoErr) setRefusal(fHFS->Refusal());
    return st;
}
