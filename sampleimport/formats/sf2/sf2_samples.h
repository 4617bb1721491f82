#pragma once
// Extraction of the samples of a SoundFont 2 bank into WAV or AIFF files, one
// file per sample (one stereo file per accepted left/right pair, left
// channel first), recorded in the wave map that the zone translation reads.
//
// Sample headers come from the bank image; sample data are read from the
// bank file at data base + 2 × start, and only from inside "smpl". 24-bit
// files are built when the bank has an "sm24" chunk that the standard
// allows: version 2.04 or later ("ifil") and half the size of "smpl".
//
// Threads: the conversion's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wave_map.h"

#include <cstdint>
#include <string>

namespace morvex {

// Where a conversion reports its progress.
struct SoundFontProgress {
    void* owner = nullptr;
    const CProgressContext* context = nullptr;
    CProgressInfo** slots = nullptr;
    // Set when the user cancelled (null: not told).
    bool* cancelled = nullptr;
};

// Writes the samples of the bank at `bankPath` into `folder`.
// - `image` receives the bank image (LoadFileSoundFont).
// - `selection`: one byte per sample, 0 = extract; an empty array selects
//   every sample. Samples in ROM and samples whose data do not lie inside
//   "smpl" are never written; the log names each such sample and says why,
//   as it does for one whose rate, data or file fails.
// - Names are the samples' names made unique ignoring case by appending 1,
//   2, ... (an empty name becomes "1"); files are named by SanitizeFileName
//   of the name and never overwrite an existing file (" 1", " 2", ... before
//   the extension). A stereo pair's file drops the channel suffix ("-L",
//   " L", "(L)" and the right-hand forms) of the left name.
// - Wave-map entry i (the sample's record index) of a written file: text 0
//   the path, text 1 the name, the running number from 0, and for a stereo
//   file text 3 the right channel's record index. The consumed half gets no
//   entry.
// - `results` gains one record per selected sample: its raw name, the bank
//   path, part = pdta position, volume = the data's file position, offset =
//   the header record's image position, size = byte length, type 247.
// - Progress: "Converting \"<displayName>\"; parsing \"<name>\"..." at
//   i / count before each sample, with the cancel question.
// - Loops: a file carries its sample header's loop unless `unlooped` (one
//   byte per sample; empty: none) marks the sample or, for a stereo file,
//   its partner: a zone that does not loop then plays it, and the program
//   takes a sample file's own loop for a zone that has none. Zones that loop
//   carry their loop themselves.
// `sampleType` is 198 (WAV) or 199 (AIFF). 2 when at least one file was
// written; 1 otherwise, when the bank cannot be read, or when the user
// cancelled (what was written stays, with its entries and records).
int32_t SoundFontToWAV(const std::u16string& bankPath, ByteArray& image, const std::u16string& folder,
                       const ByteArray& selection, CWaveMap& waveMap, int32_t sampleType,
                       const std::u16string& displayName, const SoundFontProgress& progress,
                       SamplerObjectList& results, const ByteArray& unlooped = ByteArray());

} // namespace morvex
