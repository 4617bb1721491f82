#pragma once
// One zone of one keygroup of an Akai program as one zone of the target
// model: S1000 programs (format code 112) and S3000 programs (240) inside
// an Akai volume image, and S5000/S6000 program files (".akp", 232), which
// may be a part of a multi. GetAkaiProgramParams fills keys, velocities,
// loop, stereo pairing, pan, tuning, volume, bend, mono, glide, filter,
// envelopes, LFOs and the exclusive group; SetAkaiMods, last, adds the
// program's modulation, crossfades and sample-start offsets.
// AddAkaiProgramSample runs the converter on a fresh model and hands it to
// the writer.
//
// Everything is little-endian. For 112 and 240 the bytes are the volume
// (directory from 0), P the program header, K the keygroup, Z = K + 34 +
// 24n the zone n (0 .. 3) and S the zone's sample header. For 232 the
// bytes are the .akp file: P the "prg " chunk (found from 12), K the "kgrp"
// chunk, Z the n-th "zone" chunk from K + 8 and T the "tune" chunk. A
// chunk that is not there leaves what it would give at the zone's values;
// a record that does not fit in the bytes gives 1 and no zone.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

inline constexpr int32_t kAkaiS1000Code = 112;
inline constexpr int32_t kAkaiS3000Code = 240;
inline constexpr int32_t kAkaiProgramFileCode = 232;

// The settings of one part of a multi as the S5000 driver hands them to
// the zone translation; all 0 for a program on its own. Only format 232
// reads them, and only with isPart 1.
struct AkaiPartSettings {
    int32_t midiChannel = 0;
    int32_t keyLow = 0;
    int32_t keyHigh = 0;
    // Percent.
    int32_t level = 0;
    int32_t panOffset = 0;
    // Cents.
    int32_t fineTuneOffset = 0;
    // Semitones.
    int32_t transpose = 0;
    int32_t isPart = 0;
    int32_t output = 0;
};

// Adds the modulation of the zone to `zone` (format 232, 240 or 112;
// positions as above, `zonePos` the zone record, `zoneIndex` n). Every
// routing goes through MergeMod. Runs after every other field of the zone
// is set: it reads the key and velocity ranges for the crossfades and
// moves sampleStart by the zone's start offset. Returns 2.
int32_t SetAkaiMods(CZantrelStruct& zone, const ByteArray& bytes, int32_t formatCode, int64_t programPos,
    int64_t keygroupPos, int64_t zonePos, int32_t zoneIndex);
inline int32_t TranslateAkaiModulation(CZantrelStruct& zone, const ByteArray& bytes, int32_t formatCode,
    int64_t programPos, int64_t keygroupPos, int64_t zonePos, int32_t zoneIndex)
{
    return SetAkaiMods(zone, bytes, formatCode, programPos, keygroupPos, zonePos, zoneIndex);
}

// What the Akai drivers pass for one zone. For 232 `programPos` is not
// read (the "prg " chunk is found from 12) and `sampleHeaderPos` neither.
struct AkaiZoneRef {
    int64_t programPos = 0;
    int64_t keygroupPos = 0;
    int32_t zoneNumber = 0;
    int32_t formatCode = kAkaiS3000Code;
    int64_t sampleHeaderPos = 0;
    int32_t waveMapIndex = 0;
};

// Fills `zone` from the zone. The wave-map entry at the index gives the
// zone's sample file (text 0), the sample's name (text 1) and, for 232, the
// file whose description is read (text 3); the log gets "Akai SampleFile: "
// and "Akai SampleName: " lines. 2 when filled; 1 when a multi part's key
// window (after its transpose) excludes the zone, when the format code is
// none of the three, or when a record does not fit in the bytes.
int32_t GetAkaiProgramParams(CZantrelStruct& zone, const ByteArray& bytes, const AkaiZoneRef& ref,
    const CWaveMap& waveMap, const AkaiPartSettings& part);
inline int32_t GetAkaiZoneParams(CZantrelStruct& zone, const ByteArray& bytes, const AkaiZoneRef& ref,
    const CWaveMap& waveMap, const AkaiPartSettings& part)
{
    return GetAkaiProgramParams(zone, bytes, ref, waveMap, part);
}

// GetAkaiProgramParams on a fresh model handed to `writer`: the writer's
// answer when the converter gave 2, else the converter's result (the writer
// is not called).
int32_t AddAkaiProgramSample(CSampler& writer, const ByteArray& bytes, const AkaiZoneRef& ref,
    const CWaveMap& waveMap, const AkaiPartSettings& part);
inline int32_t ConvertAkaiZone(CSampler& writer, const ByteArray& bytes, const AkaiZoneRef& ref,
    const CWaveMap& waveMap, const AkaiPartSettings& part)
{
    return AddAkaiProgramSample(writer, bytes, ref, waveMap, part);
}
inline int32_t AddAkaiZone(CSampler& writer, const ByteArray& bytes, const AkaiZoneRef& ref, const CWaveMap& waveMap,
    const AkaiPartSettings& part)
{
    return AddAkaiProgramSample(writer, bytes, ref, waveMap, part);
}

} // namespace morvex
