#pragma once
// The curve previews of the modulator panels: each runs a private
// one-target modulator of the slot's kind (the engine's own classes, with
// N = 1) on the panel's settings and writes what it outputs. The previews
// show the shape of the settings, not their real duration: the LFO runs at
// 100 ticks a second, the envelopes at 100 ticks a second per output value,
// so that any setting fits the display.
//
// Threads: GUI thread; the modulators are locals and never reach the
// engine.

#include <cstdint>
#include <span>

// The LFO preview's settings: the frequency, fade-in and levels as the
// knobs show them (normalised), pulse width and phase as plain values.
struct LfoPreviewSettings {
    int32_t wave = 0;          // 0 sine, 1 rectangle, 2 triangle, 3 sawtooth, 4 random, 5 multi
    float frequency = 0.0f;    // tag 347, normalised
    float pulseWidth = 0.5f;   // tag 348, plain
    float fadeIn = 0.0f;       // tag 332, normalised
    float phase = 0.0f;        // tag 333, plain
    float levels[5] = {};      // tags 334..338 (sine, rectangle, triangle, sawtooth, random), plain
    bool normalise = false;    // tag 513
};

// The LFO's frequency in Hz for the knob position v: (1.2 v)^4 + 0.2.
float lfoPreviewFrequency(float v) noexcept;
// Fills `out` with the LFO's values × 0.95 (−0.95 .. 0.95); false, and
// `out` untouched, for a wave code outside 0..5.
bool renderLfoPreview(const LfoPreviewSettings& settings, std::span<float> out);

struct AhdsrPreviewSettings {
    bool ahdOnly = false; // tag 521
    float curve = 0.0f;   // tag 316, plain
    float attack = 0.0f;  // tags 317..321, normalised
    float hold = 0.0f;
    float decay = 0.0f;
    float sustain = 0.0f;
    float release = 0.0f;
};
// Fills `out` with the envelope's values; the release falls at the first
// value at or past three quarters of the display.
void renderAhdsrPreview(const AhdsrPreviewSettings& settings, std::span<float> out);

struct DbdPreviewSettings {
    float decay1 = 0.0f;     // tag 324, normalised
    float breakLevel = 0.0f; // tag 325, plain
    float decay2 = 0.0f;     // tag 326, normalised
    bool easyMode = false;   // tag 520: no break
};
// Fills `out` with the envelope's values × 0.95.
void renderDbdPreview(const DbdPreviewSettings& settings, std::span<float> out);
