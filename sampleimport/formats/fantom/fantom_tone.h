#pragma once
// The sound of a Fantom patch tone or rhythm-kit wave in the target model:
// the patch-wide values, the tone's key and velocity ranges, level, pan,
// root key (rhythm waves of sample sets), the three envelopes, the filter,
// the LFOs and the modulations (fixed ones and, for patch tones, the
// patch's four-slot modulation matrix).
//
// Every value is a parameter of the loaded sound file read at a base: the
// patch entry, its tone-mix block (+218), a tone block (+250 + 99t) or a
// rhythm-kit key block. Parameters past the file read 0.
//
// Field mapping: paramsApplied is the filled mark; monoMode the patch mode;
// glideOn / glideTime; bendUp / bendDown the two bend ranges; the envelope
// slots 0 pitch, 1 filter, 2 amplitude with their AHDSR values and
// switches; filterOn and filter2On the two filter switches; lfo1 / lfo2 the
// tone's LFOs, `on` their used mark, `retrigger` the key sync.
//
// Threads: the caller's; nothing is kept between calls.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

// Rhythm kits keep 88 key blocks of 122 bytes from +176; key block 0 is
// note 21.
inline constexpr int32_t kFantomKitKeys = 88;
inline constexpr int32_t kFantomKitKeyBlock = 122;
inline constexpr int32_t kFantomKitFirstNote = 21;

// GetToneParams' answers: the tone is filled, or its block lies outside
// the patch (nothing read).
inline constexpr int32_t kFantomToneDone = 2;
inline constexpr int32_t kFantomToneOutside = 1;

// Whether `code` names a rhythm kit (324 older layout, 465 newer).
inline bool IsFantomRhythmCode(int32_t code) { return code == 324 || code == 465; }

// The patch-wide values of the patch at `entry`; sets the filled mark.
void GetFantomPatchParams(const ByteArray& file, int32_t entry, int32_t code, CZantrelStruct& program);

// The values of one tone: for a rhythm kit (`code` 324 or 465) `part` is
// the wave's key block and `volume` its wave slot 0-3; for a patch `part`
// is the tone block. Ends with GetToneMods. Gives kFantomToneDone, or
// kFantomToneOutside for a tone block that is not one of the patch's four.
int32_t GetToneParams(const ByteArray& file, int32_t entry, int32_t part, int32_t volume, int32_t code,
                      CZantrelStruct& tone);

// The tone's modulations (MergeMod), with the same arguments.
void GetToneMods(const ByteArray& file, int32_t entry, int32_t part, int32_t volume, int32_t code,
                 CZantrelStruct& tone);

// The root key of the rhythm wave in slot `n` of the key block at `key`
// when it plays a sample set (wave group 3): the sample-set key it looks
// up. False for any other wave.
bool FantomWaveRootKey(const ByteArray& file, int32_t key, int32_t n, int32_t& rootKey);

// The target source code of a Fantom modulation source (0: none).
int32_t FantomModSrcType(int32_t source);
// The target code of a Fantom modulation destination (0: none) and its
// secondary target (0, or the LFO source 7 / 8 whose depth it sets).
int32_t FantomModDestType(int32_t destination, int32_t& secondary);

} // namespace morvex
