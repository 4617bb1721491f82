#pragma once
// The MPC5000 import module: drum programs (".50s", 467) and keygroup
// programs (".50k", 468), whose samples are WAV files beside them named by
// the layers (mpc5000_params.h holds the layout).
//
// Records and layers past the end of the file are not read; a keygroup
// count that reaches past the end stops at the last whole record. A layer
// name that would leave the program's folder (a separator or "..") names
// no sample.
//
// Threads: the session's thread.

#include "sampleimport/formats/mpc5000/mpc5000_params.h"
#include "sampleimport/session/converter_frame.h"
#include "sampleimport/writer/sampler.h"

#include <cstdint>
#include <string>

namespace morvex {

// One entry per used layer of each used record, in file order: display
// name the layer's name + ".wav", path the program's folder + that name,
// `part` the first record's offset, `volume` the record's, `offset` the
// layer's, `size` the sample file's size (0 when missing), code 198, the
// program's path in `reference`, hasContent and isContainer 0. The stop
// byte is not read.
SamplerObjectList SubDirs_MPC5000(const CSamplerObject& request, const uint8_t* stopFlag);

// The conversion (writer-slot form): one instrument named after the file,
// one zone per used layer whose sample was found; a drum pad's links add
// the linked pads' used layers after each of its zones. 2 converted (also
// with nothing to write), 1 failed or cancelled, 0 stopped by the options,
// 3 the sample locator's give-up; a failing writer step's answer.
int32_t MPC5000ToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                     const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                     CSampler** writer, void* spare, CProgressContext& context, CProgressInfo*& slots,
                     CImportOptions* options, SamplerObjectList& results, uint8_t& session);

// The bank step after the instrument, which this module never takes.
inline bool StubFalse() { return false; }

} // namespace morvex
