#pragma once
// The parameter blocks a group keeps in place: its four start criteria, its
// source mode and its dynamics block. In memory here; the instrument files
// give them their stored form (chunks 15, 14 and 74).
//
// Threads: control thread under the engine or slot lock; the voice code
// reads them when a voice starts.

#include "engine/serialisation/blocks/note_value.h"

#include <cstdint>

// One start criterion of a group. The constructor sets no field; the
// group's reset gives the values (reset()).
struct BParStartCriteria {
    static constexpr uint16_t kChunkId = 15;
    static constexpr uint16_t kVersion = 112;

    enum : int32_t { kNone = 0, kOnKey = 1, kOnController = 2, kCycleRoundRobin = 3, kCycleRandom = 4,
                     kSliceTrigger = 5 };
    enum : int32_t { kAnd = 0, kAndNot = 1, kOr = 2 };

    // Mode 0, keys 24 .. 24, controller 1 with 0 .. 64, no slice zone,
    // cycle class 0, joined by "and", version 112.
    void reset() noexcept;

    int32_t mode;
    int16_t key_min, key_max;
    int16_t controller;
    int16_t cc_min, cc_max;
    int32_t sliceZoneIdx;
    int32_t sliceZoneSliceIdx;
    bool sequencerOnly;
    int32_t cycleClass;
    int32_t nextCriteria;
    uint16_t version;
};

// A group's source mode: how its zones are played.
class BParSrcMode {
public:
    static constexpr uint16_t kChunkId = 14;
    static constexpr uint16_t kVersion = 258;
    static constexpr uint16_t kBlockVersion = 0x0102;

    enum : int32_t { kSampler = 0, kToneMachine = 1, kTimeMachine = 2, kStreaming = 3, kSliceMachine = 4,
                     kTimeMachine2 = 5, kSp1200Machine = 6, kMpc60Machine = 7, kTimeMachine3 = 8 };

    BParSrcMode() noexcept { reset(); }

    // The sampler with the defaults of the source-mode parameters (speed,
    // smoothing, formant shift, grain length, slice attack and release,
    // transient size), the speed's note value off with factor 1.0.
    void reset() noexcept;

    uint16_t blockVersion = kBlockVersion;
    int32_t type = kSampler;
    BNoteValueSpeed noteValue_speed{8.0f, 1000.0f};
    float speed = 1.0f;
    float smooth = 1.0f;
    float formantShift = 0.0f;
    float grainLength = 6.0f;
    float sliceAttack = 3.0f;
    float sliceRelease = 12.5f;
    int32_t transientSize = 2048;
    // The envelope order and factor of the last time-stretch mode.
    float furtherValue = 0.25f;
    float mode8ValueA = -1.0f;
    float mode8ValueB = -1.0f;
    bool hiQuality = true;
    bool dcFilter = false;
    bool sliceAutoPlay = true;
    bool transientCopy = false;
    bool legato = false;
    bool zoneLockedSpeed = false;
    int32_t sp1200Filter = 1;
    int16_t mode8Flags = 1;
    int32_t analysisGrainSize = 0;
    int32_t layoutWord = 0x100;
    int32_t reserved0 = 1;
    int32_t reserved1 = 0;
    // The load of the group's source stage the render reports, -1 while it
    // was not measured; not stored.
    float cpuLoad = -1.0f;
};

// The group dynamics block: 64 floats, all 0 after construction.
struct BParGroupDynamics {
    static constexpr uint16_t kChunkId = 74;
    static constexpr uint16_t kVersion = 16;
    static constexpr int32_t kValues = 64;

    // Value `column` (0..63) as the block keeps it; 0 for any other column.
    float value(int32_t column) const noexcept { return column >= 0 && column < kValues ? values[column] : 0.0f; }

    float values[kValues] = {};
};
