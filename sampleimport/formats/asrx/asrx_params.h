#pragma once
// One zone of an ASR-X instrument in the target model: the zone's sample
// among those the conversion wrote, and the parameters and routings of the
// zone's sound (loop, tuning, levels, three envelopes, two filters, the
// pitch LFO, glide).
//
// Sound header at H (signed bytes two's complement): envelopes of 20 bytes
// at H + 104 (pitch), H + 124 (filter), H + 144 (amplitude), each with the
// times T1..T5 at +5, +7, +9, +11, +13 and the levels L1..L4 at +6, +8, +10,
// +12; 14 release trigger (128), 17/18 high/low velocity, 20 (s16) carried,
// 21 volume dB, 22 pan (-63..63), 23 transpose, 24 fine tune, 25 patch mode,
// 26/27 glide on/time, 28 mute group + 1, 48 pitch-envelope amount, 49 LFO
// to pitch, 50 key tracking, 51/52 pitch routing, 57/58 and 66/67 the two
// filters' cutoff (0..99) and resonance, 59 filter-envelope amount, 60/61,
// 62, 69/70, 71 cutoff routings, 76 (s16) the sample id in its low 15 bits,
// 83/84/85 the play-position routing, 88/89 amplitude, 90/91 pan, 119, 139,
// 159 velocity to the three attacks, 158 velocity sensitivity (0..99), 168
// LFO waveform, 169 LFO delay and depth, 170 LFO rate, 173/174 the LFO
// depth's controller, 175/176 the LFO-rate routing, 177 LFO retrigger.
//
// Where the target model has no named member for a value: the loop
// fraction goes into sample.spare5, header field 20 into spareTime, the
// constant after the glide time into glideMode, the mute group into
// exclusiveClass, the patch mode into monoMode; the filter "type code 2" is
// its two poles. Each envelope is given twice, as AHDSR values and as a
// six-point flexible envelope (sustain at point 4) that is marked in use:
// Finalize keeps the simpler form where the two agree.
//
// Callers pass positions that ReadASRXHeader accepted; a sound header must
// hold kASRXSoundHeaderBytes bytes.
//
// Threads: the conversion's thread.

#include "sampleimport/formats/asrx/asrx_file.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

// Fills `zone` for the keys lowKey..highKey of the sound at `sound` in
// layer `layer` (0..3: controller 70 from 32 layer to 32 layer + 31; below
// 0 no condition). The sample: the first sample entry with the sound's
// sample id, its sample name (the first with its name number, the id when
// that is -1) resolved against rootFolder/SOUNDS/, and the wave-map entry
// whose file path is that; its written file is read for the format. 2 when
// the zone is complete, 1 when its sample was not found or not written.
int32_t GetASRXParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, int64_t parameters,
    int64_t sound, int64_t sampleEntries, const std::u16string& rootFolder, int32_t sampleCount, int32_t nameCount,
    int32_t lowKey, int32_t highKey, int32_t layer);

// Adds the sound's routings (sources mapped by TranslateModSource for type
// 220). Always 2.
int32_t GetASRXModulations(CZantrelStruct& zone, const ByteArray& bytes, int64_t sound);

// The LFO's routings to `target` with `amount`: its depth (byte 169) and
// the controller that scales the depth (173/174). Pitch (4) on -1200/2401
// at full scale, other targets on -127/255 at half; nothing for amount 0.
void AddASRXLFORouting(CZantrelStruct& zone, const ByteArray& bytes, int32_t target, int32_t amount, int64_t sound);

} // namespace morvex
