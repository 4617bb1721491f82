#pragma once
// The optional shaping of one modulation target: a 128-step table or a curve
// of up to 32 points through which the modulator's signal is mapped.
//
// Neither is a chunk object: each is stored inline behind a one-byte tag by
// the target list of its modulator block (mod_target.h). Both have three
// stream operations: write, read (into a fresh object) and read-and-compare
// (merging a snapshot into an object that already exists).
//
// Threads: built and changed by the control thread; the modulation engine
// takes copies of the values when it builds its objects.

#include "varave/gp/stream.h"

#include <cstdint>

class BModShaping {
public:
    BModShaping() = default;
    BModShaping(const BModShaping&) = default;
    BModShaping& operator=(const BModShaping&) = default;
    virtual ~BModShaping() = default;

    // The shape a new shaping starts with.
    virtual void reset() = 0;
    virtual bool isTable() const = 0;
    // The active flag (boolean writer) and the shape.
    virtual void write(QV::GP::Stream& stream) const = 0;
    virtual void read(QV::GP::Stream& stream) = 0;
    // Reads a stored shape over this one, replacing what differs; true when
    // anything differed.
    virtual bool readAndCompare(QV::GP::Stream& stream) = 0;

    // Whether the shaping is switched on in the editor.
    bool active = false;
};

// 128 values, one per step of the signal's range, and the set of steps the
// modulation engine must take over (bit i of word i / 32 marks step i).
class BModTable final : public BModShaping {
public:
    static constexpr int kSteps = 128;

    // Active; step i holds i / 128; steps 0 and 127 marked.
    void reset() override;
    bool isTable() const override { return true; }
    // Stored: u8 active flag, then 128 f32.
    void write(QV::GP::Stream& stream) const override;
    // Marks all 128 steps.
    void read(QV::GP::Stream& stream) override;
    // Marks all 128 steps when anything differed, none otherwise.
    bool readAndCompare(QV::GP::Stream& stream) override;

    // step 0..127.
    void markStep(int step, bool on) noexcept;
    bool isMarked(int step) const noexcept;
    void markAllSteps() noexcept;

    float values[kSteps] = {};
    uint32_t marked[kSteps / 32] = {};
};

// Points in order of x over 0..1; each carries the curvature of the segment
// that starts at it.
class BModCurve final : public BModShaping {
public:
    static constexpr int kMaxPoints = 32;

    struct Point {
        float x = 0.0f;
        float y = 0.0f;
        float curvature = 0.0f;
    };

    // Active, with the two points (0, 0, 0) and (1, 1, 0).
    void reset() override;
    bool isTable() const override { return false; }
    // Stored: u8 active flag, i8 point count n, then n x (f32 x, y, curvature).
    // A count outside 0..32 throws SER::BWrongValue.
    void write(QV::GP::Stream& stream) const override;
    // A stored count outside 0..32 throws SER::BWrongValue before any point
    // is read.
    void read(QV::GP::Stream& stream) override;
    bool readAndCompare(QV::GP::Stream& stream) override;

    Point points[kMaxPoints] = {};
    int8_t count = 0; // 0..32
};
