#pragma once
// BParLFO: the LFO part of an internal modulator.
//
// Stored (version 113; 112 stores both note values in the short form):
// i32 waveform (0 sine, 1 rectangle, 2 triangle, 3 sawtooth, 4 random,
// 5 multi; any other code throws SER::BWrongValue on reading and writing),
// f32 delay, f32 frequency, f32 pulse width, f32 start phase, u8 normalise,
// the frequency and delay note values, and for the multi waveform alone its
// five levels (sine, rectangle, triangle, sawtooth, random).
//
// Threads: control thread.

#include "engine/serialisation/blocks/note_value.h"
#include "engine/serialisation/serializable.h"

#include <cstdint>

class BParLFO : public SER::BSerializable {
public:
    // Waveforms: 0 sine, 1 rectangle, 2 triangle, 3 sawtooth, 4 random, 5 multi.
    static constexpr int32_t kRectangleWaveform = 1;
    static constexpr int32_t kMultiWaveform = 5;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Sine; the parameters' defaults (delay 0 ms, 1 Hz, pulse width 0.5,
    // phase 0, levels 0); normalise on; version 113. The note values keep
    // their settings.
    void reset();

    int32_t waveform = 0;
    float delay = 0.0f;     // fade-in, ms
    float frequency = 1.0f; // Hz
    float pulseWidth = 0.5f;
    float startPhase = 0.0f;
    bool normalizeMultiLFO = true;
    BNoteValueFreq noteValueFrequency{0.0105f, 213.1f};
    BNoteValueTime noteValueDelay{0.0f, 5000.0f};
    float levels[5] = {};
    // The version the values came from (the class's after a reset).
    uint16_t blockVersion = 0x71;
};
