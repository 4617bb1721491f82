#pragma once
// The display conversions of the effect cores whose parameters the engine
// keeps normalised (0..1): the feedback compressor, the transient designer,
// the tape effect and the bus compressor's six-step switches; the speed
// curve of chorus, flanger and phaser and their phase display. The
// parameter descriptors format and parse through them; the bus compressor's
// and equaliser's continuous parameters go through the display banks
// (effect_display_banks.h).
//
// All pure and single precision; any thread. Formatters write at most
// kParTextSize bytes (par_value_formatters.h); parsers read the number from the
// normalised text where they read one.

#include <cstdint>

// Feedback compressor, by parameter kind: 0 input (50v - 10 dB), 1 make-up
// (50v - 40 dB), 2 attack (49.896603v + 0.1034 ms), 3 release
// (1150.0001v + 50.000004 ms), 4 ratio (19v + 1), 5 mix (100v %),
// 9 20 * log10(v); any other kind -1. fbCompStoredValue is the inverse.
float fbCompDisplayValue(int32_t kind, float v) noexcept;
float fbCompStoredValue(int32_t kind, float x) noexcept;

// Transient designer: kinds 0 and 1 (attack, sustain) (v - 0.5) * 200 %;
// kind 2 (input) (v - 0.5) * 12 dB from v = 0.5 up, (v - 0.5) * 48 below;
// any other kind -1. transientStoredValue is the inverse.
float transientDisplayValue(int32_t kind, float v) noexcept;
float transientStoredValue(int32_t kind, float x) noexcept;

// Tape: kind 0 gain 48v dB, 1 warmth 6v - 3 dB, 2 HF roll-off
// 8000v + 12000 Hz; any other kind -1. tapeStoredValue is the inverse.
float tapeDisplayValue(int32_t kind, float v) noexcept;
float tapeStoredValue(int32_t kind, float x) noexcept;

// The bus compressor's attack, release and ratio switches. The core plays
// step floor(5v + 0.5) of six (0..5, NaN and below 0 as 0, above as 5);
// busCompStep quantises v to k/5 of that step k, so that the stored value
// plays the step it shows.
int32_t busCompStepIndex(float v) noexcept;
float busCompStep(float v) noexcept;
// The label of the step the core plays: attack "0.1" "0.3" "1" "3" "10" "30"
// (ms), release "100" "200" "400" "800" "1600" "Auto" (ms), ratio "1.5" "2"
// "3" "4" "5" "10".
void busCompAttackLabel(float v, char* text) noexcept;
void busCompReleaseLabel(float v, char* text) noexcept;
void busCompRatioLabel(float v, char* text) noexcept;
// The text as typed, compared exactly with the six labels: label k gives
// k/5; any other text -1.
float busCompAttackParse(const char* text) noexcept;
float busCompReleaseParse(const char* text) noexcept;
float busCompRatioParse(const char* text) noexcept;

// Chorus, flanger and phaser speed, 0.05 .. 8 Hz on an exponential curve.
float normModSpeedHz(float v) noexcept;
float physModSpeedHz(float n) noexcept;

// Phase shown in degrees of 90: "%5.1f" of v * 90; the parser reads the
// number of the normalised text * 0.011111111.
void fmtPhase90(float v, char* text) noexcept;
float parsePhase90(const char* text);
