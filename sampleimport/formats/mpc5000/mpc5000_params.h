#pragma once
// One layer of an MPC5000 program as one zone of the target model. The
// program's bytes are read after the pair swap (every two bytes from
// offset 8 exchanged), then little-endian: "int" 32-bit, "float" IEEE.
//
// Drum programs (".50s", kind 5): 64 pad records of 2112 bytes from 80;
// keygroup programs (".50k", kind 6): the count byte at 81, records of 2308
// bytes from 276. Four layers per record from record + 8, 96 (drum) or 88
// (keygroup) bytes each. A layer: used byte 0, high velocity 1, play mode
// 2, low velocity 3, sample name 36 (32 bytes, the sample's file name
// without ".wav"), sample start 80; drum: loop start 84, loop end 88, key
// tracking 93; keygroup: velocity fades 84/85, key tracking 86, root key
// 87. A record (d = 28 drum / 0 keygroup, e = 31 / 0): used byte 0, mute
// group 4, keygroup keys 364/365, drum note 396, reverse 368 + e, filter
// 380 + d, amplitude envelope 396 + d, filter envelope 452 + d, LFO 508 +
// d, output 552 + d, voice mode 560 + d, drum pad links 597 (on) and
// 598..601 (1-based pads), modulation floats 116 bytes apart from 604
// (drum) or 568 (keygroup). Tuning, levels and pans are not carried.
//
// Every read outside the bytes reads 0. Reports go to AssertFailed with
// the source "Import_MPC5000".
//
// Threads: the session's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/wav_file_info.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <array>
#include <cstdint>
#include <vector>

namespace morvex {

inline constexpr int32_t kMPC5000DrumType = 467;
inline constexpr int32_t kMPC5000KeygroupType = 468;
inline constexpr int32_t kMPC5000DrumKind = 5;
inline constexpr int32_t kMPC5000KeygroupKind = 6;
inline constexpr int32_t kMPC5000Pads = 64;
inline constexpr int64_t kMPC5000DrumFirst = 80;
inline constexpr int64_t kMPC5000DrumRecord = 2112;
inline constexpr int64_t kMPC5000DrumLayer = 96;
inline constexpr int64_t kMPC5000KeygroupFirst = 276;
inline constexpr int64_t kMPC5000KeygroupRecord = 2308;
inline constexpr int64_t kMPC5000KeygroupLayer = 88;

// The links of the pad being converted: four entries, the first -1 when
// the pad's links are off; empty before a pad's links are read.
using MPC5000Links = std::vector<int32_t>;

// Exchanges the two bytes of every pair from offset 8 on.
void SwapBytePairsAfterHeader(ByteArray& bytes);

// A used layer: its used byte is not 0 and its name, trimmed, not empty.
bool IsMPC5000LayerUsed(const ByteArray& bytes, int64_t layer);

// Fills `zone` from the layer at `layer` of the record at `record`. The
// layer's name is looked up without regard to case among the wave map's
// second texts; `samples[i]` describes wave-map entry i. 2 filled, 1 the
// sample is not in the wave map. With `secondary` 0, a drum pad met for
// the first time is marked in `visited` and its links read into `links`.
int32_t GetMPC5000Params(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap, int32_t kind,
                         int64_t record, int64_t layer, const std::vector<CWAVFileInfo>& samples,
                         int32_t secondary, MPC5000Links& links, std::array<uint8_t, kMPC5000Pads>& visited);

void GetMPC5000Filter(CZantrelStruct& zone, const ByteArray& bytes, int64_t block);
// which 2: the amplitude envelope; 1: the filter envelope.
void GetMPC5000Envelope(CZantrelStruct& zone, const ByteArray& bytes, int64_t block, int32_t which);
void GetMPC5000LFO(CZantrelStruct& zone, const ByteArray& bytes, int64_t block);
// Always 2.
int32_t GetMPC5000Mods(CZantrelStruct& zone, const ByteArray& bytes, int32_t kind, int64_t block);

// The envelope time curve: 0.001 × 30000^x seconds of a fraction x
// (limited to 0..1).
float MPC5000Time(float fraction);

} // namespace morvex
