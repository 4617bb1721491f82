#pragma once
// BLoop: one loop of a zone (nine per zone, nine per slice table, nine for
// the engine's audition zone). Playback reads the working copies of start,
// length and cross-fade, which are refreshed from the stored values after a
// read (finishRead) and by the reset.
//
// Stored (plain record, chunk 5, version 96): i32 mode (stored 0 off,
// 1 until_end, 2 until_release, 3 oneshot), i32 loopStart, i32 loopLength,
// i32 loopCount, bool alternatingLoop, f32 loopTuning, i32 xfadeLength.
// Other versions are refused (SER::BUnknownVersion).
//
// Threads: control thread; the audio thread reads the working copies of
// loops that reach it through engine jobs or under the engine lock.

#include "engine/serialisation/serializable.h"

#include <cstdint>

class BLoop final : public SER::BSerializable {
public:
    static constexpr int32_t kModeOff = 0;
    static constexpr int32_t kModeOneShot = 1;
    static constexpr int32_t kModeUntilEnd = 3;
    static constexpr int32_t kModeUntilRelease = 4;

    BLoop() noexcept = default;
    BLoop(const BLoop&) = default;
    BLoop& operator=(const BLoop&) = default;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;
    // Playback works with what was read.
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    // Mode off, start, length and their working copies 0, count 0, not
    // alternating, tuning 1.0, cross-fade and its working copy 0, version 96.
    void reset() noexcept;

    int32_t loopStart = 0;       // frames
    int32_t loopLength = 0;      // frames
    int32_t workingStart = 0;    // what playback uses
    int32_t workingLength = 0;
    int32_t loopCount = 0;       // repetitions, 0 endless
    bool alternatingLoop = false;
    int32_t mode = kModeOff;     // 0, 1 oneshot, 3 until_end, 4 until_release
    float loopTuning = 1.0f;     // pitch factor inside the loop
    int32_t xfadeLength = 0;     // frames
    int32_t workingXfade = 0;
    uint16_t storedVersion = 96;
};

// The nine loops a zone, a slice table or the engine's audition zone holds.
inline constexpr int32_t kLoopsPerZone = 9;

// Resets each of the loops, first to last.
void resetLoops(BLoop* loops, int32_t count) noexcept;
