#pragma once
// The parameter blocks a group keeps in place: its four start criteria, its
// source mode and its dynamics block, with their stored forms (chunks 15, 14
// and 74), read and written in engine/patchio/small_records_blocks.cpp.
//
// Threads: control thread under the engine or slot lock; the voice code
// reads them when a voice starts.

#include "engine/serialisation/blocks/note_value.h"
#include "engine/serialisation/serializable.h"

#include <cstdint>

// One start criterion of a group. The constructor sets no field; the
// group's reset gives the values (reset()).
struct BParStartCriteria : SER::BSerializable {
    static constexpr uint16_t kChunkId = 15;
    static constexpr uint16_t kVersion = 112;

    uint16_t chunkId() const override { return kChunkId; }
    uint16_t version() const override { return kVersion; }
    // Version 112: i32 mode (0 .. 5), i32 join (0 .. 2), i16 key_min,
    // key_max, controller, cc_min, cc_max, i32 cycleClass, sliceZoneIdx,
    // sliceZoneSliceIdx, bool sequencerOnly. A mode or join outside its
    // list throws SER::BWrongValue, on writing as well.
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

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
    uint16_t storedVersion;
};

// A group's source mode: how its zones are played.
class BParSrcMode : public SER::BSerializable {
public:
    static constexpr uint16_t kChunkId = 14;
    static constexpr uint16_t kVersion = 258;
    static constexpr uint16_t kBlockVersion = 0x0102;

    enum : int32_t { kSampler = 0, kToneMachine = 1, kTimeMachine = 2, kStreaming = 3, kSliceMachine = 4,
                     kTimeMachine2 = 5, kSp1200Machine = 6, kMpc60Machine = 7, kTimeMachine3 = 8 };

    BParSrcMode() noexcept { reset(); }

    uint16_t chunkId() const override { return kChunkId; }
    uint16_t version() const override { return kVersion; }
    // Versions 256 .. 258: i32 type (0 .. 8), f32 speed, bool legato, i32
    // sp1200Filter (1 .. 5), bool zoneLockedSpeed, the speed's note value
    // (short form before 258), then the members of types 1, 2, 4, 5 and 8.
    // A type or filter outside its list throws SER::BWrongValue.
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;
    // Converts the mode-8 members of records up to 256, keeps the mode-8
    // speed in 0.5 .. 6, and plays a streaming group whose zones use other
    // sample kinds than plain WAV, AIF, AIFF or compressed files as a sampler
    // group. The group is the one of the context's current instrument that
    // holds this block; without one the zone test is left out.
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    // The sampler with the defaults of the source-mode parameters (speed,
    // smoothing, formant shift, grain length, slice attack and release,
    // transient size), the speed's note value off with factor 1.0.
    void reset() noexcept;

    // The group plays in time with the song: a time-stretch mode (1 .. 8
    // but streaming) whose speed follows the zone's tempo. This is the
    // group's sync flag; it is stored with the group, so it survives a save
    // and an undo.
    bool syncedToZoneTempo() const noexcept
    {
        return zoneLockedSpeed && type >= kToneMachine && type <= kTimeMachine3 && type != kStreaming;
    }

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
struct BParGroupDynamics : SER::BSerializable {
    static constexpr uint16_t kChunkId = 74;
    static constexpr uint16_t kVersion = 16;
    static constexpr int32_t kValues = 64;

    uint16_t chunkId() const override { return kChunkId; }
    uint16_t version() const override { return kVersion; }
    // Version 16: the 64 values as f32, in order.
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Value `column` (0..63) as the block keeps it; 0 for any other column.
    float value(int32_t column) const noexcept { return column >= 0 && column < kValues ? values[column] : 0.0f; }

    float values[kValues] = {};
};
