#pragma once
// The conversion of a Yamaha program (code 236) into one instrument. First
// every sample record the program's listing reaches has its wave data (one
// SMPL file, or two for a stereo sample) written as a WAV or AIFF file into
// the sample folder, each written file recorded in a wave map; then every
// record becomes a zone that finds its sample there by name.
//
// Wave map entries, in the order written: text 0 the written file, text 1
// the sample's name (the listing name made safe for a file name), text 3
// its planned path, the number the sample's running number (0, 1, ...);
// both files of a stereo sample written as two files carry the number +
// 0x10000, left first.
//
// A stereo sample is joined into one interleaved file named after the
// listing entry (the description's name losing its last two characters),
// the shorter channel extended with silence; it is written as two mono
// files named after its waves when the left wave loops and the two waves'
// loops differ. A planned path that exists gets " 1", " 2", ... A record
// whose left wave is missing is logged and skipped. WAV data are turned
// little-endian; AIFF keeps the source's big-endian words.
//
// Threads: the session's thread.

#include "sampleimport/formats/yamaha/yamaha_catalogs.h"
#include "sampleimport/session/converter_frame.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/wav_file_info.h"

#include <cstdint>
#include <memory>
#include <string>

namespace morvex {

// Reads the record's left wave (name at 120) and right wave (name at 136)
// through the SMPL catalogue, which it reads into `waves` at the first call
// (`waves` null). A missing name leaves that wave's data empty and its
// description reset. True when the left wave was read.
bool LoadYamahaWaves(const std::u16string& recordPath, ByteArray& left, ByteArray& right, CWAVFileInfo& leftInfo,
                     CWAVFileInfo& rightInfo, std::unique_ptr<CCollection>& waves);

// Writes the program's samples into `sampleFolder` (with its separator) as
// `sampleType` (198 WAV, 199 AIFF) and fills the wave map. 2 when at least
// one record was converted, 1 when none was or the user cancelled.
int32_t ConvertYamahaSamples(void* owner, const std::u16string& programPath, const std::u16string& sampleFolder,
                             CWaveMap& waveMap, int32_t sampleType, const std::u16string& programName,
                             CProgressContext& context, CProgressInfo*& slots, int32_t formatWord);

// The conversion entry (standard form): 2 converted, 1 failed or cancelled
// (no instrument written), 0 stopped by the conversion options.
int32_t YamahaToEXS(void* owner, std::u16string& source, int32_t& typeCode, int32_t& location,
                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                    void* spare, CProgressContext& context, CProgressInfo*& slots, CImportOptions* options,
                    SamplerObjectList& results, uint8_t& session);

} // namespace morvex
