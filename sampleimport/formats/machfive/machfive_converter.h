#pragma once
// MachFiveToEXS: converts a MachFive preset (".m5p") or multi (".m5m", up
// to 16 presets looked up in their banks) into one instrument (".zqi").
//
// Three passes: every referenced sample is located and converted once
// (LocateAndConvertSample), a keygroup of exactly two references naming
// two existing mono files getting one combined stereo WAV file beside the
// left one instead, its preset rewritten to reference it (the rewritten
// preset is kept as a copy in the temporary folder); then every reference
// of every keygroup becomes one zone (AddMachFiveZone); then the writer
// writes the instrument.
//
// Combined files: "Pad-L.wav" gives "Pad-S.wav", "Pad.L.aif" "Pad.S.wav",
// "Pad Left.wav" "Pad Left.S.wav", "Pad.flac" "Pad.S.flac.wav". An existing
// combined file is never overwritten, and a pair met again reuses it.
// References that climb out of the bank folder are never combined, so no
// file is written outside it.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// The name the combined stereo file of a split pair takes, from the left
// file's name.
std::u16string MachFiveCombinedName(const std::u16string& leftName);

// Statuses: 1 for a target other than 271, a cancel at the reading or
// referencing report, or a preset too short to hold its keygroup count;
// 3 for a cancel after the sample pass began; the locator's status when it
// gives anything but 2; else 2.
int32_t MachFiveToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
                      const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch, void* spare,
                      CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                      SamplerObjectList& results, uint8_t& session);

} // namespace morvex
