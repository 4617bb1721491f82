#pragma once
// BParFXSurroundPanner: the surround panner sub-block of BParFX (effect type
// 6). It answers chunk id 29 like the shaper; each is read only where it is
// expected.
//
// Stored (version 112): i32 speaker count and that many points (f32 x,
// f32 y, raw flags byte), the same for the sources, f32 LFE crossover, LFE
// level, size, divergence, air amount, Doppler amount, i32 volume algorithm
// (0 constant power, 1 sinusoid, 2 logarithmic), i32 layout code (0..6),
// bool speaker delays, air absorption, Doppler effect, f32 offset distance,
// azimuth, x, y, i32 speaker preset id. A count outside 0..16, an algorithm
// outside 0..2 or a layout outside 0..6 throws SER::BWrongValue on reading
// and on writing. After a read, a preset id the speaker catalogue knows
// replaces the speakers and their count with the preset's.
//
// Threads: control thread.

#include "engine/serialisation/blocks/par_fx_part.h"
#include "engine/serialisation/chunk_ids.h"

#include <cstdint>

class BParFXSurroundPanner : public BParFXPart<BParFXSurroundPanner, SER::ChunkId::BParFXSurroundPanner,
                                 SER::ChunkVersion::BParFXSurroundPanner> {
public:
    // The speaker set-up a reset starts from ("5.1 cinema"), and the one its
    // sources are filled from, which no built-in set-up has: a reset leaves
    // no sources.
    static constexpr int32_t kDefaultSpeakerSetup = 16;
    static constexpr int32_t kDefaultSourceSetup = 42;

    template <class V>
    void fields(V& v, uint16_t)
    {
        v.points(speakers);
        v.points(sources);
        for (float* value : {&lfeXOverFreq, &lfeVolume, &size, &divergence, &amountAir, &amountDoppler})
            v(*value);
        v.code(volumeAlgorithm, 0, 2);
        v.code(layout, 0, 6);
        v(useSpeakerDelays);
        v(useAirAbsorption);
        v(useDopplerEffect);
        for (float* value : {&offsetDistance, &offsetAzimuth, &offsetX, &offsetY})
            v(*value);
        v(presetSpeakerSetup);
    }

    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    // The defaults; the speakers from set-up 16, the sources from set-up 42
    // (each list emptied first, so an unknown set-up leaves it empty).
    void reset();
    // A panner without sources (a new one: no set-up fills them) gets one
    // per channel of the chain it sits in, up to 16, placed as the editor
    // field's reset places them: the first where firstSourceAtReset puts
    // it; the second mirrored left to right for two, all of them evenly on
    // the circle through the first for more (spreadSourcesAround). Without
    // sources the panner would play nothing. A panner that has sources
    // keeps them. No allocation.
    void placeSourcesFor(int32_t channels) noexcept;

    SurroundPointList speakers;
    SurroundPointList sources;
    // Set by the editor when the layout changed; not stored.
    uint8_t changed = 0;
    // The channel count of the chain the panner sits in; not stored.
    int32_t inputChannelCount = 0;
    float lfeXOverFreq = 250.0f; // Hz
    float lfeVolume = 0.0f; // dB
    float size = 1.0f;
    float divergence = 0.75f;
    bool useSpeakerDelays = false;
    bool useAirAbsorption = true;
    bool useDopplerEffect = false;
    float offsetDistance = 0.0f;
    float offsetAzimuth = 0.0f;
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    // Held for the effect; not stored.
    float amountDelay = 0.5f;
    float amountAir = 0.5f;
    float amountDoppler = 0.5f;
    int32_t volumeAlgorithm = 1;
    int32_t layout = 3;
    int32_t presetSpeakerSetup = kDefaultSpeakerSetup;
};

// The source placement a new panner and the panner's editor field share.
// Positions are 0 .. 1 each way, (0.5, 0.5) the field's centre.
//
// Where a reset puts the first of `count` sources: (0.5, 0.2) when it is
// the only one, else (0.2, 0.2).
SurroundPoint firstSourceAtReset(int32_t count) noexcept;
// The sources after source `k` of `n` (in index order, wrapping round) go
// evenly on the circle around the centre through source k, each 2 pi / n
// clockwise on from the one before, held to the field; source k stays. With
// source k at the centre every source goes there. Nothing unless
// 0 <= k < n.
void spreadSourcesAround(int32_t k, int32_t n, float* x, float* y) noexcept;
