#pragma once
// EXSToEXS: converts one EXS24 instrument file (".exs", type 225) into one
// of the program's instruments (".zqi") with its samples.
//
// The samples each sample record names are located (LocateAndConvertSample);
// audio stored inside the file is written into the sample folder under the
// record's file name (a plain name: it never leaves that folder) and the
// record is pointed at the written file. Zones that use an output of their
// own move into groups on that output (SplitEXSOutputGroups), each zone is
// translated (AddEXSZone), the round robins are numbered and filled up
// (AssignRoundRobins), and the writer stores the instrument.
//
// A source whose bytes 12 to 15 read "TEMP" is a temporary file: it is
// deleted once it was read whole, whatever happens later.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"

#include <cstdint>
#include <string>

namespace morvex {

// The converter entry (SingleInstrumentConverter). 1 for an empty or
// unreadable source, a target other than 271 (nothing written), or a
// confirmed cancel; a sample locator's answer other than 2 as it came; 2
// when no zone has a sample (nothing written); else the writer's status.
int32_t EXSToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
    const std::u16string& sampleFolder, int32_t& target, ScratchList& scratch, void* spare,
    CProgressContext& context, CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
    uint8_t& session);

} // namespace morvex
