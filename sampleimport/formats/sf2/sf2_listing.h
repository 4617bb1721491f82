#pragma once
// The source listing of SoundFont 2 banks: a bank (206) lists its presets
// (243) and, unless only instruments are asked for, its samples (247); a
// preset (243) or an instrument (244) lists the samples it plays, each once.
//
// Entries keep the request's path. A preset entry: part = the file position
// of the "pdta" list, volume = offset = the file position of its header
// record, size 100, convertible. A sample entry: part = the "pdta" position,
// volume = the file position of its data, offset = its header record's
// position in the bank image, size = its data's byte length, not
// convertible. A bank without "sdta" or "pdta" lists nothing; indexes the
// file holds are checked against their chunks.
//
// Threads: the session's thread.

#include "sampleimport/support/source_listing.h"

namespace morvex {

inline constexpr int32_t kSoundFontBankType = 206;
inline constexpr int32_t kSoundFontPresetItem = 243;
inline constexpr int32_t kSoundFontInstrumentItem = 244;
inline constexpr int32_t kSoundFontSampleEntry = 247;

SamplerObjectList ListSoundFont(const ListingCall& call);

} // namespace morvex
