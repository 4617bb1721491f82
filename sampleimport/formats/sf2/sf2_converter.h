#pragma once
// SoundFontToEXS: converts the presets of a SoundFont 2 bank into the
// program's instrument files, one ".zqi" per preset. The request is a whole
// bank (location 0; instruments and samples then go into a sub-folder named
// after the bank) or one preset that the listing found (location = the file
// position of its header record; only its samples are extracted).
//
// Each preset zone's instrument zones are spread over a 16-layer key ×
// velocity table, and each layer is cut into rectangles of one instrument
// zone: each rectangle becomes one zone of the instrument. Presets whose
// file names would be equal get numbered names, so none overwrites another.
//
// Threads: the session's thread.

#include "sampleimport/formats/sf2/sf2_layers.h"
#include "sampleimport/session/converter_frame.h"

namespace morvex {

// The converter entry (argument row of SoundFontConverter). 2 when done; 1
// for a target without a writer, a bank that cannot be read, a request that
// names no preset, or a confirmed cancel (files written so far stay and are
// entered in `results`).
int32_t SoundFontToEXS(void* owner, std::u16string& source, int32_t& location, const std::u16string& instrumentFolder,
                       const std::u16string& sampleFolder, int32_t& target, void* spare, CProgressContext& context,
                       CProgressInfo*& slots, CImportOptions* options, SamplerObjectList& results,
                       uint8_t& session);

// One rectangle that the cut step found.
struct SoundFontCut {
    int32_t layer;
    int32_t lowKey;
    int32_t highKey;
    int32_t lowVelocity;
    int32_t highVelocity;
};

// Cuts the taken cells of `work` into rectangles, layer by layer, key by key
// and velocity by velocity: from each first free cell the run of velocities
// at that key with the same instrument zone, then the run of keys whose
// cells over those velocities all hold it. `work` is emptied as it is cut;
// `onCut` gets each rectangle and returns false to stop (then false).
template <typename OnCut>
bool CutSoundFontTable(SoundFontZoneTable& work, OnCut onCut)
{
    const int32_t layers = work.layersUsed();
    for (int32_t layer = 0; layer < layers; ++layer) {
        for (int32_t key = 0; key < 128; ++key) {
            for (int32_t velocity = 0; velocity < 128;) {
                if (!work.taken(layer, key, velocity)) {
                    ++velocity;
                    continue;
                }
                const int32_t zone = work.at(layer, key, velocity, 1);
                int32_t lastVelocity = velocity;
                while (lastVelocity < 127 && work.at(layer, key, lastVelocity + 1, 1) == zone)
                    ++lastVelocity;
                int32_t lastKey = key;
                for (bool same = true; same && lastKey < 127;) {
                    for (int32_t v = velocity; v <= lastVelocity && same; ++v)
                        same = work.at(layer, lastKey + 1, v, 1) == zone;
                    if (same)
                        ++lastKey;
                }
                for (int32_t k = key; k <= lastKey; ++k)
                    for (int32_t v = velocity; v <= lastVelocity; ++v)
                        work.at(layer, k, v, 1) = -1;
                if (!onCut(SoundFontCut { layer, key, lastKey, velocity, lastVelocity }))
                    return false;
                velocity = lastVelocity + 1;
            }
        }
    }
    return true;
}

} // namespace morvex
