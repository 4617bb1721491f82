#pragma once
// One Yamaha sample record (an SBNK file, the first 512 bytes; missing
// bytes read as 0) as one zone of the target model. The zone finds its
// sample in the wave map the sample conversion filled, by the record's
// name against the entries' second text, the first equal entry winning.
// An entry whose number is 0x10000 or more is one of the two files of a
// stereo sample written as two files (left first): the caller's stereo
// state (0 nothing taken, 1 the left file taken, 2 the right) picks which
// and pans the zone hard left or right. A record that matches no entry
// still gives a zone with every parameter, and no sample.
//
// Record bytes read: 209 bit 4 no key tracking, 212 bend range, 213 coarse
// tune (signed), 214 root key, 220 fine tune (signed), 226/227 high/low
// key, 265 filter mode (0 none), 266 cutoff (127 open), 267 resonance, 272
// velocity to cutoff, 278 level (30-point table to dB), 279 pan (signed,
// -63..63), 282/283 high/low velocity, 288 velocity to level, the filter,
// pitch and amplitude envelopes' three rates and three levels at 294, 305
// and 316, and the LFO's wave, speed and delay at 326 to 328.
//
// Threads: the session's thread.

#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>
#include <string>

namespace morvex {

// The wave-map number offset of the two files of a split stereo sample.
inline constexpr int32_t kYamahaSplitNumber = 0x10000;

// Fills `zone` (freshly constructed) from the record at `recordPath` and
// advances `stereoState` when it takes one file of a split pair. Always 2.
int32_t GetYamahaParams(CZantrelStruct& zone, const std::u16string& recordPath, const CWaveMap& waveMap,
                        int32_t& stereoState);

// The level byte's gain in dB (0 → -96, 127 → 0; above the table 0).
float YamahaLevelToDb(int32_t level);

} // namespace morvex
