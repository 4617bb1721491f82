#pragma once
// The Motif module's conversion: one instrument per voice or drum voice.
//
// MotifToEXS, in order:
// - the name texts and output flags are reset, the conversion switches
//   taken (GetConversionOptions); the instrument name is the source's file
//   name without folder and extension; with folderPerInstrument above 0 the
//   instruments go into a folder of that name;
// - the writer is created into the writer slot (GetClassObj; a failure is
//   reported and gives 1); samples are WAV or AIFF as the options say;
// - the source is loaded: an X-family file without its wave data (which are
//   read from the source key bank by key bank), a W-family file whole, its
//   samples read from the wave file beside it (MotifWaveFilePath);
// - a voice (314, 447, 502) or drum voice (315, 448, 503) request converts
//   that voice alone; a voices, drums or performances category converts
//   what the category lists; every other request (the file, a waveform
//   category, a waveform or a key bank) converts the file's normal voices;
// - with more than one voice, instruments and samples go into a folder
//   named after the instrument name;
// - per voice: "Converting Motif Voice|Drum "<name>"..." at i / n; per
//   waveform of a normal voice (one element each) or per drum voice, its key
//   banks into the sample folder "<waveform name> <nnnn>" (nnnn the
//   waveform's number + 1; "MS 0000" for drum voices), each "Converting
//   Motif Voice "<name>"; <key bank>..." and one zone (GetMotifParams); then
//   "...; Cleaning up..." at 0.9 and one instrument named after the voice,
//   written with a list of its own. A voice without zones writes nothing.
// - A sample used by several voices of the run is written once.
//
// After every progress report the host's cancel is asked: a confirmed
// cancel gives 1 and keeps what was written. Every instrument written is
// added to `results`, whatever the outcome.
//
// Results: 2 converted; 1 no writer or a cancel; 0 options declined.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/writer/sampler.h"

#include <cstdint>
#include <string>

namespace morvex {

// The item-and-writer-slot form of the import modules (ItemImportConverter).
// `request` (not null) names what to convert; `spare` and `session` are not
// read beyond the final log line.
int32_t MotifToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                   const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                   CSampler** writer, void* spare, CProgressContext& context, CProgressInfo*& slots,
                   CImportOptions* options, SamplerObjectList& results, uint8_t& session);

} // namespace morvex
