#pragma once
// Sample headers of hardware and software samplers, read into a
// CWAVFileInfo: Akai ".p" (201), E-mu ".eos" (210), Korg ".ksf" (217), Sound
// Designer II (218, from its resource fork), MPC ".snd" (240), Emulator X
// ".vaz" (303, path only), "FSFSDEV3SPLXSMPL" samples (363), Alesis Fusion
// ".afs" (374) and the two Yamaha Motif waveform layouts (450, 470). The
// sample reader dispatches these codes here; field use beyond CWAVFileInfo's
// names is as sample_reader.h states, and in addition spare7 holds the pan
// (−128..127) and spare8 the volume in whole dB of the Motif kinds.
//
// Every field outside the bytes given reads as 0.
//
// Threads: as the sample reader.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <string>

namespace morvex {

// Where a Motif 450 element's wave data lie in its bank file; the XS
// catalogue readers install it. Until then the data are "not found" (the
// call is reported and dataOffset keeps its value).
using MotifDataLocator = bool (*)(const std::u16string& path, int32_t position, int32_t& dataOffset);
void SetMotifDataLocator(MotifDataLocator locator);

// The in-memory header reader of the codes above (not 303), of the header at
// `position` (Korg: moved to the "SMD1" chunk it read last). False for a code
// it does not know.
bool ReadSamplerHeaderMEM(const ByteArray& bytes, CWAVFileInfo& info, int32_t type, int32_t& position);

// The path entry: loads what the kind needs (mostly the first 512 bytes,
// from `position` for 240, 450 and 470) and reads it. False for a code it
// does not know (the caller reports it and keeps the defaults).
bool ReadSamplerHeaderFile(const std::u16string& path, CWAVFileInfo& info, int32_t type, int32_t& position,
                           int64_t fileLength);

} // namespace morvex
