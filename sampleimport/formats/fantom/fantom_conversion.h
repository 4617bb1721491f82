#pragma once
// The conversion of Fantom sound files (fantom_listing.h) into instruments:
// a whole sound file (each of its patches that plays user samples), one
// patch, one rhythm kit, or a multi-part program (a performance of the
// older layout, a studio set or live set of the newer one), whose parts
// become one instrument per MIDI channel.
//
// Models are layered by copying: the bank model, a program model per
// program (GetFantomPatchParams), a tone model per tone or rhythm wave
// (GetToneParams) and a zone model per sample. Each user sample is written
// once per conversion into a subfolder of the sample folder named after
// the tone; later zones reuse the written file.
//
// Threads: the session's thread.

#include "sampleimport/session/converter_frame.h"
#include "sampleimport/support/array_work.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// The user samples one conversion has met: each source path once, at the
// same position the file written for it (empty when it could not be read
// or written) and its wave information.
struct FantomWrittenSamples {
    StringVector sources;
    StringVector destinations;
    std::vector<CWAVFileInfo> infos;
};

// Completes `zone` for the sample at `samplePath` of the tone entry `tone`
// (a tone of a patch or a wave of a rhythm kit, as SubDirs_Fantom lists
// it) of the program entry `program`, filling the bank, program and tone
// models first where their filled mark is clear. The zone spans
// `lowKey`..`highKey` within the tone's own key range. The sample is
// written into `sampleFolder` when it is new to `written`. 2 when the zone
// is complete; 1 (no zone) when the sample cannot be read or written, the
// tone lies outside its patch or the key ranges do not meet.
int32_t BuildFantomZone(CZantrelStruct& zone, CZantrelStruct& bank, CZantrelStruct& program, CZantrelStruct& tone,
                        const CSamplerObject& request, const CSamplerObject& programEntry,
                        const CSamplerObject& toneEntry, const ByteArray& file, const std::u16string& samplePath,
                        const std::u16string& sampleFolder, int32_t lowKey, int32_t highKey,
                        FantomWrittenSamples& written, int32_t sampleType);

// The conversion entry (ItemImportConverter). By the request's typeCode:
// 322, 463, 495 a multi-part program; 323, 464 a patch; 324, 465 a rhythm
// kit; any other code the sound file's patches. 2 when the work ran to its
// end (also when nothing qualified); 1 when the writer cannot be made or
// the user confirms a cancel. Every instrument written is added to
// `results`, also after a cancel.
int32_t FantomToEXS(void* owner, std::u16string& source, CSamplerObject* request,
                    const std::u16string& instrumentFolder, const std::u16string& sampleFolder, int32_t& target,
                    CSampler** writer, void* spare, CProgressContext& context, CProgressInfo*& slots,
                    CImportOptions* options, SamplerObjectList& results, uint8_t& session);

} // namespace morvex
