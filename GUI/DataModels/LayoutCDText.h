// The layout document's "CD Text" value and the CD-Text records of a disc and its tracks. The value
// always holds "Disc" and one "Track n" entry per track (1-based); an entry holds only the fields
// that are not empty. Reading takes only "Disc" and "Track 1" to "Track n" and skips what is no
// string; a stored text is cut at a character boundary to at most 159 bytes, zeros after it.
#pragma once

#include <plist/plist.h>

#include <span>
#include <string_view>

#include "engine/burn/cdtext/AudioCDText.h"

// A new plist dictionary (the caller frees or hands it on).
plist_t cdTextDictionary(const AudioCDText& disc, std::span<const AudioCDText* const> tracks);

// Applies `dict` (a plist dictionary; anything else changes nothing) to the disc and the tracks.
// Entries of tracks beyond the list are ignored; fields the dictionary lacks are left as they are.
void applyCdTextDictionary(plist_t dict, AudioCDText& disc, std::span<AudioCDText* const> tracks);

// Stores `text` into one 160-byte field: at most 159 bytes cut at a UTF-8 boundary, zeros after it.
void storeCDTextField(char* field, std::string_view text);
