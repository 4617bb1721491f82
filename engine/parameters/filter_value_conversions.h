#pragma once
// The filter-side conversions the parameter descriptors use: the input gain
// and bandwidth texts, and the cutoff display maps of the filter cores,
// which turn a normalised cutoff into Hz through the pitch form of the
// shared power-of-two table (exp2_table.h) and back.
//
// A display map takes (mode, normalised v); its cutoff mode maps v to the
// MIDI pitch v * range + offset and that pitch to Hz (an index outside the
// table gives 2^20 Hz). Each map answers only its cutoff mode here and -1
// for any other mode; the filter cores add their other readings with them.
//
// Pure and single precision; any thread except the parsers (they normalise
// the text: off the audio thread). Formatters write at most kParTextSize
// bytes.

#include <cstdint>

void fmtFilterGain(float v, char* text) noexcept;        // "%3.1f" of 12v
float parseFilterGain(const char* text);                 // number * 0.083333336
void fmtFilterBandwidth(float v, char* text) noexcept;   // "%3.1f" of (63v + 1) * 0.083333336
float parseFilterBandwidth(const char* text);            // (12 * number - 1) * 0.015873017

// Hz of the cutoff mode, by core: DJ mode 0 (range 145, offset 0);
// DJExtRange mode 0 and LP mode 1 (159.817, -20); MultiSV mode 0 (180, -20);
// SV1 mode 0, SV2 mode 1, SV4 mode 0, SV6 mode 0 and A mode 1 (115, 20);
// B mode 1 (125, 20).
float filterDisplayMapDJ(int32_t mode, float v) noexcept;
float filterDisplayMapDJExtRange(int32_t mode, float v) noexcept;
float filterDisplayMapMultiSV(int32_t mode, float v) noexcept;
float filterDisplayMapSV1(int32_t mode, float v) noexcept;
float filterDisplayMapSV2(int32_t mode, float v) noexcept;
float filterDisplayMapSV4(int32_t mode, float v) noexcept;
float filterDisplayMapSV6(int32_t mode, float v) noexcept;
float filterDisplayMapA(int32_t mode, float v) noexcept;
float filterDisplayMapB(int32_t mode, float v) noexcept;
float filterDisplayMapLP(int32_t mode, float v) noexcept;

// The inverse of the 159.817 / -20 cutoff maps (DJExtRange mode 0, LP mode
// 1): a frequency f in Hz gives (17.31234 * ln f - 36.37632 + 20) *
// 0.0062571564, the MIDI pitch of f plus 20 over 159.817. -1 for other modes.
float filterStoredMapDJExtRange(int32_t mode, float hz) noexcept;
float filterStoredMapLP(int32_t mode, float hz) noexcept;
