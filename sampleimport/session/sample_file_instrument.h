#pragma once
// WAVToEXS: one sample file becomes one instrument of the program's own
// format. It is the last step of every conversion that starts from a sample
// rather than from a sampler program: the dispatcher calls it for single
// sample files and loop grids, and the sample-item converters call it after
// they have written a sample out of a disk image or container.
//
// Beyond the instrument it does two things the writer cannot:
// - it maps the slices of a loop (an ACID WAV, an Apple Loops AIFF or a
//   groove grid) either to one zone with slice markers or, when the settings
//   file asks for it ("MapSlices"), to one zone per slice on successive white
//   or black keys;
// - it turns samples the instrument must not reference directly (".snd",
//   ".ksf", Akai ".s" files and sample files without an extension) into WAV
//   files in the instrument folder.
//
// Settings ("morvex.ini"): "MapSlices" (anything but "0" maps slices),
// "MapSlicesLoKey" and "MapSlicesHiKey" (read only when mapping; a missing
// key reads 35; the number's fraction is cut off), "MapSlicesMode"
// (lower-cased, containing "white": white keys, else containing "black":
// black keys, else white), "SliceTracking" ("1" or "yes": key tracking at
// 100 % for a zone with slice markers). Both keys are moved to the first key
// of the chosen colour at or above the value read.
//
// Results: the written instrument file k is inserted at index k of the
// session's result list (so it comes before the converted samples, which are
// appended as they are written).
//
// Failures: a target other than 271 gives 1 and writes nothing. A sample that
// exists neither at its path nor beside the control file (argument 3), and a
// ".ksf" link whose sample is found nowhere, write no instrument: the
// session log gets the quoted path + " is not referenced properly and does
// not exist where the control file says it is. This object will not be
// imported." and the result is 1. A loop whose slices yield no sample (a
// grid without its sample) and ReCycle loops (the ReCycle library does not
// exist on this system; logged) give 1 before anything is written.
// Otherwise 2, also when the writer refused a zone.
//
// Threads: the session's thread; no progress, no cancel.

#include "sampleimport/session/converter_frame.h"

namespace morvex {

// The converter row of the sample-file converter (see SampleFileConverter in
// converter_frame.h): `source` the sample path; `controlFile` the path of the
// file that referred to it (only its folder is used, as the second place to
// look); `instrumentFolder` and `sampleFolder` the destinations; the
// location, scratch list, spare, progress and session arguments are not used.
int32_t WAVToEXS(void* owner, std::u16string& source, std::u16string& controlFile, int32_t& location,
                 const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                 ScratchList& scratch, void* spare, CProgressContext& context, CProgressInfo*& slots,
                 CImportOptions* options, SamplerObjectList& results, uint8_t& session);

} // namespace morvex
