#pragma once
// The conversion of an Alesis Fusion program (".afp", ordinary or drum) or
// multisample (".afi") into one instrument, its ".afs" samples written as
// WAV or AIFF files.
//
// Three levels of target model: the program model (common block: 48 patch
// mode, 52 voices, 61 bend range, 62 transpose, 63 / 64 tune, 72 level, 76
// pan; old layout 32 bytes earlier, without the first two; and the filter
// block at oscillator position 4), the oscillator model (a copy of it, then
// one oscillator block: 72 start fraction, 76 key offset, 77 / 78 tune, 79
// release trigger, 88 level, 100 filter switch; and the oscillator's
// routes), and the zone model (a copy of that, then the sample's own
// description and its multisample entry: 0..3 key and velocity range, 72
// root, 73 fine tune, 74 reverse, 76 level, 80 pan, 84 start, 88 / 92 loop,
// 96 loop tuning). In the program and oscillator models zoneVolume holds a
// linear gain, pan 0..20000 (10000 the centre) and levelSpare the start
// fraction × 10000; paramsApplied marks a model filled.
//
// A drum sample's entry values come from the 96-byte layer record of the
// drum program (its loop tuning is not part of it); a layer record that
// does not lie wholly inside the program gives no zone.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

// Whether a Fusion sample file can be converted: its first bytes read, the
// four at 20 (as stored) are neither "amtt" nor empty text.
bool IsConvertibleFusionSample(const std::u16string& path);

// The common and filter blocks into `model`, unless it is filled already.
void ConvertFusionProgram(const ByteArray& image, CZantrelStruct& model);
// Oscillator block `oscillator` and its routes into `model`, unless it is
// filled already.
void ConvertFusionOsc(const ByteArray& image, int32_t oscillator, CZantrelStruct& model);

// One zone from the entry at `entryAt` of `entryImage` (the multisample's
// image, or the drum program's for a drum layer: `entryBytes` 96 there, 0
// otherwise), `program` the program model (null for a multisample alone).
// The sample `sourceSample` is written once per conversion (`converted` and
// `written` pair the source paths met with their destinations) into
// `sampleFolder` as `sampleType`; with bit 0 of `flags` the zone plays the
// source file itself. 2 when the zone was made; 1 when the sample fails the
// check, its write fails or the layer record lies past the program.
int32_t ConvertFusionZone(CZantrelStruct& zone, CZantrelStruct* program, CZantrelStruct& oscillatorModel,
                          const ByteArray& programImage, const ByteArray& entryImage, int32_t oscillator,
                          int64_t entryAt, int32_t entryBytes, const std::u16string& sourceSample,
                          const std::u16string& sampleFolder, StringVector& converted, StringVector& written,
                          int32_t sampleType, uint8_t flags);

// The conversion entry (item and writer-slot form) for requests of type 372
// and 373. 2 when the instrument was written; 1 when no writer can be made
// for the target, the user cancels, or the source is a folder (nothing is
// converted then; a log line says why).
int32_t FusionToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                    CSampler** writer, void* spare, CProgressContext& context, CProgressInfo*& slots,
                    CImportOptions* options, SamplerObjectList& results, uint8_t& session);

} // namespace morvex
