#pragma once
// One wave sample of an Ensoniq instrument, played by one layer over one key
// range, as one zone of the target model: its sample, keys, velocities,
// tuning, loop and positions, pan, envelopes, filter and LFOs
// (GetEnsoniqParams), and the wave sample's modulation slots with the
// instrument's pressure mode (SetEnsoniqMods). AddEnsoniqSample runs the
// converter on a fresh model and hands it to the writer.
//
// The instrument bytes are big-endian. W is the position of the wave
// sample's record (its header, 512 bytes into its block) and L that of the
// layer record; wave byte n below is the byte at W + n, layer byte n the
// byte at L + n, and byte n alone the byte at n of the instrument data.
//
// Values the model carries but the writer does not write: the layer flag in
// releaseTriggerAlt, the layer's split value in spareTime, the loop end's
// fraction (1/256 frame) in the sample's spare5, and LFO depths in
// LfoDepth (lfo_routing.h).
//
// Records that do not fit in the bytes give 1 and no zone.
//
// Threads: the calling conversion's thread.

#include "sampleimport/support/smart_array.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

// The bytes of the records the converter and the modulation read.
inline constexpr int32_t kEnsoniqWaveRecordBytes = 288;
inline constexpr int32_t kEnsoniqLayerRecordBytes = 48;
inline constexpr int32_t kEnsoniqInstrumentBytesRead = 579;

// Routes the wave sample's LFO (LFO 1, source 7) to `target`: nothing when
// `amount` is 0. The LFO depth (wave byte 169) scales the amount by depth /
// 127 (and by 0.5 unless the target is pitch) on the ±1200 scale for pitch
// and ±127 otherwise; the LFO's own modulation source (wave byte 173, read
// through the ASR-X source map) gives routings with that source as second
// source, amount 0 and second amount scaled by the signed wave byte 174 the
// same way. A cutoff target turns the filter on.
void EnsoniqLfoRoute(CZantrelStruct& zone, const ByteArray& bytes, int32_t target, int32_t amount, int64_t wave);

// Adds the wave sample's modulation to `zone`: layer velocity to target 33,
// the second LFO to pitch, the pitch envelope amount, the slots for pitch,
// the two filter slots, volume, pan and LFO rate (velocity to the filter or
// the volume adds to velToFilter / velToVolume instead of a routing; an LFO
// source goes through EnsoniqLfoRoute), the LFO's pitch depth, velocity
// shortening of the three attacks and the wave-start modulation. Then byte
// 550 sets the pressure mode of every routing of the zone, those made
// before this call too: 1 channel to polyphonic pressure, 0 drops pressure
// routings. Returns 2.
int32_t SetEnsoniqMods(CZantrelStruct& zone, const ByteArray& bytes, int64_t wave, int64_t layer);

// What the instrument driver passes for one key range of a layer.
struct EnsoniqZoneRef {
    // The wave sample's number: the wave-map entry after it decides the pan.
    int32_t sampleNumber = 0;
    int64_t layerPos = 0;
    int64_t wavePos = 0;
    // The wave-map index of the sample file the zone plays.
    int32_t fileEntry = 0;
    // MIDI keys of the range, the root key and the tuning in cents.
    int32_t keyLow = 0;
    int32_t keyHigh = 127;
    int32_t rootKey = 60;
    int32_t pitch = 0;
    // The patch-select combination 0 .. 3 that plays the layer; -1 when the
    // instrument has a single one.
    int32_t patchSelect = -1;
};

// Fills `zone` from the wave sample and layer. 2 when filled; 1 when the
// wave map is empty (reported), the velocity range is upside down or a
// record does not fit in the bytes. A file entry that names no non-empty
// wave-map entry leaves the zone without a sample file.
int32_t GetEnsoniqParams(CZantrelStruct& zone, const ByteArray& bytes, const CWaveMap& waveMap,
    const EnsoniqZoneRef& ref);

// GetEnsoniqParams on a fresh model handed to `writer`: the writer's answer
// when the converter gave 2, else 1 (the writer is not called).
int32_t AddEnsoniqSample(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap, const EnsoniqZoneRef& ref);
inline int32_t AddEnsoniqZone(CSampler& writer, const ByteArray& bytes, const CWaveMap& waveMap,
    const EnsoniqZoneRef& ref)
{
    return AddEnsoniqSample(writer, bytes, waveMap, ref);
}

} // namespace morvex
