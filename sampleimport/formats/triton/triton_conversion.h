#pragma once
// The conversion of Korg Triton data (triton_listing.h) into instruments:
// each qualifying program of a PCG (or a single program) becomes one
// instrument whose zones are the samples of the RAM multisamples it uses;
// a KSC becomes one instrument of all its multisamples; a KMP one of its
// samples. Each keymap record is one zone; its KSF is written once per
// conversion as a WAV (the big-endian data byte-swapped) or an AIFF (kept)
// file into the sample folder, named after the sample.
//
// A zone's values come in three layers: the program template (empty), the
// multisample template (the program's oscillator 1, triton_params.h, or a
// factor of 1 without a program), and the keymap record, which sets the
// keys, the root key and key tracking (bit 7: fixed pitch), the fine tune
// and scales the level (level x 96/99, clamped to -96..12 dB, times the
// template's factor); then the record's transpose moves the three keys,
// each clamped to 0..127.
//
// A KSF that is missing, holds no data or cannot be written gives no zone.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The samples one conversion has written: each KSF path once, at the same
// position the path of its sample file (empty when it could not be
// written) and the data values taken from the file that holds the data.
struct TritonWrittenSamples {
    StringVector ksfPaths;
    StringVector samplePaths;
    struct Data {
        int32_t dataBytes = 0;
        int32_t sampleEnd = 0;
        int32_t sampleRate = 0;
        bool fromOther = false; // the data lie in a referenced KSF
    };
    std::vector<Data> data;
};

// Fills `zone` for the sample entry `sample` (a code-217 entry of the KMP
// listing: path, part 1 with the referenced data file in `reference`,
// volume the keymap record index, offset its position in `kmp`). `record`
// is the program record, empty without a program. Writes the KSF's sample
// file into `sampleFolder` when it is new to `written`. 2 when the zone is
// filled; 1 when it has no sample file.
int32_t GetTritonParams(CZantrelStruct& zone, CZantrelStruct& programTemplate, CZantrelStruct& multisampleTemplate,
                        const ByteArray& record, const ByteArray& kmp, const CSamplerObject& sample,
                        const std::u16string& sampleFolder, TritonWrittenSamples& written, int32_t sampleType);

// The conversion entry (ItemImportConverter). By the request's typeCode:
// 329 and 496 one program (offset, size), 216 a KMP, 215 a KSC, 327
// nothing, any other code the whole file walked as a PCG. 2 converted (also
// when nothing qualified); 1 when the writer cannot be made or the user
// confirms a cancel; 0 when the conversion cannot be set up. Every
// instrument written is added to `results`, also after a cancel.
int32_t TritonToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                    CSampler** writer, void* spare, CProgressContext& context, CProgressInfo*& slots,
                    CImportOptions* options, SamplerObjectList& results, uint8_t& session);

} // namespace morvex
