#pragma once
// BParArp: the step-modulator part of an internal modulator (32 steps).
//
// Stored (version 129; 128 stores the rate's note value in the short form):
// i32 kind (only 0, the 32-step kind; others throw SER::BWrongValue on
// reading and writing), u8 snap to 12, i32 step count, u8 single trigger,
// the steps as a counted float array (the writer stores 32; a reader keeps
// the first 32 of a longer array and skips the rest), f32 frequency, the
// rate's note value.
//
// Threads: control thread.

#include "engine/serialisation/blocks/note_value.h"
#include "engine/serialisation/serializable.h"

#include <cstdint>

class BParArp : public SER::BSerializable {
public:
    static constexpr int kSteps = 32;

    BParArp();

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Kind 0, 16 steps, the pattern 0.25, -0.5, 0.5, 0, 0.8, -0.8, -0.25,
    // 0.5 four times, 1 Hz, a free rate, both flags off, version 129.
    void reset();

    int32_t kind = 0;
    int32_t numSteps = 16;
    float steps[kSteps] = {};
    float frequency = 1.0f; // Hz free, note units synced
    BNoteValueFreq noteValueFrequency{0.0105f, 213.1f};
    bool singleTrigger = false;
    bool snapTo12 = false;
    uint16_t blockVersion = 0x81;
};
