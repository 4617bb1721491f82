#pragma once
// Translation of one rectangle of a SoundFont 2 instrument (a key range and a
// velocity range that play one instrument zone, as the converter cut it from
// its layer table) into a filled target model, and the zone's modulation.
//
// Choices kept from the converter's design: the attenuation is read as
// centibels / 15 dB (150 gives -10 dB, where the standard's centibels would
// give -15 dB); the release time is halved; the modulator lists (pmod, imod)
// and the standard's default modulators are not read, a modulation wheel →
// LFO 1 depth routing stands in for them.
//
// Threads: the conversion's thread.

#include "sampleimport/formats/sf2/sf2_chunks.h"
#include "sampleimport/formats/sf2/sf2_layers.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_struct.h"

#include <cstdint>

namespace morvex {

// Adds the zone's modulation routings from its generators: 5 modLfoToPitch →
// LFO 2 to pitch, 6 vibLfoToPitch → LFO 1 to pitch, 7 modEnvToPitch →
// filter envelope to pitch, each in cents on ±12000 (the writer reads a
// pitch amount as cents: on ±127 an octave would play as 12 cents); 10
// modLfoToFilterFc → LFO 2 to cutoff (trunc(v × 127/12000)) and 13
// modLfoToVolume → LFO 2 to volume (trunc(v × 127/960)), on ±127; a zero
// amount adds nothing. Then, always, modulation wheel → LFO 1 depth with
// amount 6. Returns 2.
int32_t SetSoundFontMods(CZantrelStruct& zone, const SoundFontGenerators& generators);
inline int32_t AddSoundFontMods(CZantrelStruct& zone, const SoundFontGenerators& generators)
{
    return SetSoundFontMods(zone, generators);
}

// The volume envelope's sustain level on the model's 0..127 scale for a
// sustainVolEnv of `centibels` (held to 0..1000): the standard gives it as an
// attenuation, c cB being the amplitude 10^(-c/200), and the writer hands
// ampSustain / 127 to the envelope as its linear sustain level, so the level
// is 127 × 10^(-c/200), rounded. 0 cB stays 127; from 481 cB on it is 0.
int32_t SoundFontSustainLevel(int32_t centibels);

// The rectangle of one zone: its layer in the table and its keys and
// velocities (inclusive).
struct SoundFontRectangle {
    int32_t layer = 0;
    int32_t lowKey = 0;
    int32_t highKey = 127;
    int32_t lowVelocity = 0;
    int32_t highVelocity = 127;
};

// Fills `zone` from the cell at the rectangle's layer, low key and low
// velocity of `table`. The wave map holds, per sample index, the written
// file's path (text 0), the sample's name (text 1), its running number and,
// for a stereo file, the right channel's sample index (text 3). The zone
// takes stereo from the written file: an unpaired half keeps its pan.
// 2 when filled; 1 when the zone's sample has no written file (sampleFile
// is then set).
int32_t GetSoundFontParams(CZantrelStruct& zone, const SoundFontBank& bank, const SoundFontZoneTable& table,
                           const CWaveMap& waveMap, const SoundFontRectangle& rectangle);

// GetSoundFontParams on a fresh model handed to the writer: the writer's
// answer, or 1 when the zone could not be filled.
int32_t AddSoundFontSample(CSampler& writer, const SoundFontBank& bank, const SoundFontZoneTable& table,
                           const CWaveMap& waveMap, const SoundFontRectangle& rectangle);
inline int32_t ConvertSoundFontZone(CSampler& writer, const SoundFontBank& bank, const SoundFontZoneTable& table,
                                    const CWaveMap& waveMap, const SoundFontRectangle& rectangle)
{
    return AddSoundFontSample(writer, bank, table, waveMap, rectangle);
}

} // namespace morvex
