#pragma once
// LM4ToEXS: converts one LM-4 drum kit (a text file, type 281) into one of
// the program's instruments (".zqi").
//
// The kit text, split into lines at CR LF and each line trimmed of control
// characters: line 3 names the kit's sample folder relative to the kit
// file's folder (its last character, the closing separator, is dropped); a
// line of exactly 15 comma-separated fields is a pad, whose field 6 names
// its sample file inside that folder. Every other line is passed over.
// Each distinct sample is located and converted once (LocateAndConvertSample,
// numbered from 0), then every pad line becomes one zone (AddLM4Zone). The
// instrument is named after the last component of the instrument folder and
// written into that folder as given.
//
// References are read, never written through: a "\" in them is taken as
// the separator of a kit made on another system.
//
// Progress on slot 0: "Converting "<name>"; reading LM-4 file..." (0),
// "; referencing samples from source..." (35 %), "; parsing LM-4 sample
// references..." (55 %), "; creating and writing Zantrel file..." (90 %),
// and a cancel test after each report and each pad.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

namespace morvex {

// The converter entry (SingleInstrumentConverter). 1 for a target other
// than 271 (nothing created), an unreadable kit or one of fewer than three
// lines, and a confirmed cancel; the locator's answer when it is not 2;
// else 2, also when the kit yields no pad or no sample (nothing written).
int32_t LM4ToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
                 const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch, void* spare,
                 CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
                 uint8_t& session);

} // namespace morvex
