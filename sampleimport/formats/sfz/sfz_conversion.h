#pragma once
// SFZToEXS: one .sfz instrument becomes one instrument file of the
// program. The import driver calls it for file-type code 345.
//
// What it does:
// - reads the text with the SFZ reader (comments, defines, includes,
//   header scopes);
// - first pass, per <region> in file order: "Translating SFZ Instrument
//   "<name>"; Verifying Region <block + 1>..." at (block index) / (block
//   count), then the region's sample, each distinct one once: located
//   (LocateAndConvertSample) and entered in the wave map with its block
//   index, or, with the setting "RequireSamples" not 0 (registry, the
//   converter settings' "Setup" section; default 0), entered where the text
//   says it is;
// - second pass, per <region>: "...; Converting Region <n>...", one zone by
//   GetSFZParams; a region in no <group> (also after a <global> or <master>
//   that ended one) has group -1, and the writer merges equal ones;
// - random round-robin ranges become positions 1, 2, ... in the order of
//   their hirand values (zones with equal values share one);
// - the writer (GetClassObj) takes the wave map, the zones and then writes
//   the instrument named after the .sfz file into the destination of
//   GetConversionOptions; the files written go into `results` (AddFileItem
//   at 0, 1, ...).
// Unknown headers (also an upper-case "<Region>") are reported to
// AssertFailed (source "Import_SFZ", function "SFZToEXS") and skipped.
// "Morvex Temp" is created beside the host program when possible.
//
// Results: 2 written (an empty .sfz gives an instrument without zones);
// 1 a target other than 271, an unreadable file, a confirmed cancel (no
// instrument is written) or a failed write; 3 the sample locator's answer
// when the user gave up locating a sample (nothing is written). After every
// progress report the host's cancel is asked (AskCancel).
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// The standard form of the import modules (StandardImportConverter):
// `source` the .sfz path; `typeCode`, `location`, `spare` and `session` are
// not read; `instrumentFolder` the instruments' destination (the dispatcher
// has created it); `sampleFolder` where located samples are converted to.
int32_t SFZToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target, void* spare,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
    uint8_t& session);

} // namespace morvex
