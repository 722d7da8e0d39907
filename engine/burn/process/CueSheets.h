// Cue sheets of sessions written session at once to a CD (MMC-5, 6.33 SEND CUE SHEET), and the
// session's block stream that goes with them: the track producers with blank producers for the
// pregaps, the blocks a data track ends with and the run-outs, in writing order. An audio track
// is followed by nothing of its own: the next track's pregap, or the lead-out, comes right behind
// its last block.
//
// Positions count from the session's start address; position p is the absolute time of logical
// block p - 150 (the writer starts a session 150 blocks before its start address).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/burn/process/BurnProcessInternal.h"

// Each builder gives the session a new producer list, its cue sheet and its total. Preparation
// takes ownership of the blanks they make (appended to `owned`). 0, or -1002 with nothing built.
tvx::Status PrepareAudioCDCueSheet(mySession* session, bool cdTextLeadIn,
                                   std::vector<std::unique_ptr<DPM_Base>>& owned);
tvx::Status PrepareDataCDCueSheet(mySession* session, bool cdTextLeadIn,
                                  std::vector<std::unique_ptr<DPM_Base>>& owned);
tvx::Status PrepareCDCopyCueSheet(mySession* session, bool cdTextLeadIn,
                                  std::vector<std::unique_ptr<DPM_Base>>& owned);

// The blocks a data track of `fileSystemBlocks` takes on a CD written session at once, from its
// first block to what follows it: zero blocks up to the 300 a CD track holds at least, the 150-block
// gap before an audio track behind it (`audioFollows`), and the 2 blocks of its change of mode.
std::uint32_t DataTrackBlocksAtOnce(std::uint32_t fileSystemBlocks, bool audioFollows);

// A DVD session's block stream (no cue sheet: a DVD is written from its next writable address):
// the 150-block pregap the writer leaves out, then the tracks' blocks (a copy's where its source
// has them), padded with zeros to whole ECC blocks of 16, so that what is written is what the
// drive reserves and a DVD-RW in restricted overwrite takes every WRITE whole.
inline constexpr std::uint32_t kDVDEccBlock = 16;
tvx::Status PrepareDVDSession(mySession* session, bool copy, std::vector<std::unique_ptr<DPM_Base>>& owned);
