#pragma once
// The Motif module's translation of one element (or drum key) into the
// target model, and of one key bank into a zone with its sample file.
//
// Family codes: 279 W2, 376 W7, 421 X0, 507 X3. Entry codes of the voice
// being converted: 314, 447, 502 normal voices, 315, 448, 503 drum voices.
// Time and LFO values come from the Motif tables (ToTime and ToLFOTime
// under code 279), cutoffs from the 256-step table (GetCutoffFreq).
//
// Target fields set (CZantrelStruct): velToVolume, zoneVolume (dB), pan
// (-127..127), sample.fineTune (cents added), the amplitude, filter and
// pitch envelopes (AHDSR values and, for normal elements, the point
// envelopes 2, 1, 0 with ampFlex / filterFlex / pitchFlex 1), the filter
// (filterOn, filterCutoff in Hz, filterResonance, filterPoles, filterType),
// velToFilter, filterEnvOn, filterEnvIntensity (the element's depth), LFO 1
// (pitch: waveform, delay, frequency) and LFO 2 (amplitude: waveform 0,
// delay 0, 3.0 Hz), paramsApplied, and the routings (MergeMod).
//
// Threads: stateless; the session's thread.

#include "sampleimport/support/array_work.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// Fills `target` from the element or drum key whose record starts at
// `element` in `image` (`voice`: the voice's data). Sets paramsApplied
// first and adds the routings last (SetMotifMods). Bytes outside the image
// read as 0.
void GetElementParams(const ByteArray& image, int32_t voice, int32_t element, int32_t family, int32_t entryCode,
                      CZantrelStruct& target);
// The element's routings: three fixed LFO routings and the voice's six
// controller-set slots that apply to the element. Nothing for drum voices.
// A controller slot whose destination also takes LFO 1 as second source
// carries its depth in the routing's amount on the +-1000 scale of the
// other slots (range -1000..1000 for both amounts), so that the routing is
// kept.
void SetMotifMods(const ByteArray& image, int32_t voice, int32_t element, int32_t family, int32_t entryCode,
                  CZantrelStruct& target);
// The target's modulation source code of a Motif source number (0 for the
// numbers without one; numbers the family does not know are reported).
int32_t ModSrcTypeMotif(int32_t source, int32_t family);
// The target code of a Motif destination number (0: none, which MergeMod
// ignores) and its second source (0, or 7 for LFO 1).
int32_t ModDestTypeMotif(int32_t destination, int32_t filterType, int32_t& source2, int32_t family);

// The samples one conversion run has written, shared by all its voices: a
// sample is written once and later zones on the same path copy its
// description. `sources` names the key bank each path holds, so that two
// different key banks never share a path.
struct MotifWrittenSamples {
    StringVector paths;
    std::vector<CWAVFileInfo> infos;
    StringVector sources;
};

// Builds `zone` for key bank `keyBankNumber` (from 0) of a waveform (or of
// a drum voice, `waveformName` "MS"): the element target is filled once
// from the group template and GetElementParams, copied into the zone, the
// key bank's sample written into `sampleFolder` as "<waveform name>
// <nnnn><ext>" (nnnn the number + 1; WAV 198 or AIFF 199 by
// `sampleFileType`), and the zone's sample, level and pan taken from the
// key bank. `image` is the source's file image, `sourceCode` its file type
// code, `dataPath` the file holding the sample data (the W wave file, the X
// source). `waveformItem` may be null for drum voices.
// 2 when the zone is complete; 1 (no zone) for an element or drum-key
// number out of range (reported) or a sample that cannot be read or
// written.
int32_t GetMotifParams(CZantrelStruct& zone, CZantrelStruct& group, CZantrelStruct& element, const ByteArray& image,
                       int32_t sourceCode, const std::u16string& waveformName, int32_t keyBankNumber,
                       const CSamplerObject& voiceItem, const CSamplerObject* waveformItem,
                       const CSamplerObject& keyBankItem, const std::u16string& dataPath,
                       const std::u16string& sampleFolder, MotifWrittenSamples& written, int32_t sampleFileType);

} // namespace morvex
