#pragma once
// One sample zone of one voice of an EOS preset as one zone of the target
// model (GetEmuVoiceParams), with the voice's 24 patch cords as routings
// (SetEOSMods). AddEmuVoiceSample runs the converter on a fresh model and
// hands it to the writer.
//
// The bank is big-endian (eos_bank.h). A voice record is 284 bytes; its
// sample zones of 22 bytes follow it. Voice byte n below is the byte at V +
// n, zone byte n the byte at Z + n, and S is the "E3S1" chunk of the zone's
// sample.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/flex_envelope.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

// Cord k occupies voice bytes 188 + 4k .. 191 + 4k: source, destination,
// signed amount, a byte that is not read.
inline constexpr int32_t kEOSCords = 24;
inline constexpr int32_t kEOSFirstCord = 188;

// Adds the voice's patch cords to `zone`. A cord with source, destination
// or amount 0 does nothing; the amount is doubled for the sources 11, 73,
// 81 and 89. Velocity to cutoff or volume and filter envelope to cutoff set
// the zone's direct amounts (the last cord wins; held to -127..127); cords
// to the amplitude crossfade (66) become a volume routing with a window
// from the voice's key window (bytes 20 .. 23); cords to another cord's
// amount (168 + j) become modulation-wheel routings to the depth of the LFO
// that cord j runs to pitch; every other cord goes through the EOS source
// and destination maps. Returns 2.
int32_t SetEOSMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t voice);
inline int32_t AddEmuCords(CZantrelStruct& zone, const ByteArray& bytes, int64_t voice)
{
    return SetEOSMods(zone, bytes, voice);
}

// The flexible envelope of six (rate, level) byte pairs at `at`: sustain
// point 4, last point 6, levels 0 and the six level bytes, each segment's
// time ToTime(rate, 210) scaled by the level distance it moves / 127.
CEnv EOSFlexEnvelope(const ByteArray& bytes, int64_t at);

// What the EOS preset walker passes for one zone: the voice and zone
// positions and the zone's key and velocity rectangle.
struct EOSZoneRef {
    int64_t voice = 0;
    int64_t zone = 0;
    int32_t lowKey = 0;
    int32_t highKey = 127;
    int32_t lowVelocity = 0;
    int32_t highVelocity = 127;
};

// Fills `zone` from the voice zone; `sampleChunk` gets the position of the
// sample's "E3S1" chunk (0 when the bank has none for the zone's sample
// number). 2 when filled; 1 when the voice or zone record does not fit in
// the bytes, the sample has no chunk, or its wave-map entry has no written
// file.
int32_t GetEmuVoiceParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap,
    const EOSZoneRef& ref, int64_t& sampleChunk);
inline int32_t GetEmuParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap,
    const EOSZoneRef& ref, int64_t& sampleChunk)
{
    return GetEmuVoiceParams(zone, bytes, waveMap, ref, sampleChunk);
}

// GetEmuVoiceParams on a fresh model handed to `writer`: the writer's
// answer when the converter gave 2, else 1 (the writer is not called).
int32_t AddEmuVoiceSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const EOSZoneRef& ref);
inline int32_t ConvertEmuZone(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const EOSZoneRef& ref)
{
    return AddEmuVoiceSample(writer, bytes, waveMap, ref);
}

} // namespace morvex
