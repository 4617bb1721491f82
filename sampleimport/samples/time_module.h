#pragma once
// Envelope times and LFO rates of the source formats. Samplers store a
// segment time or an LFO rate as a raw value on a scale of their own: an
// index into a time list of the instrument (0 to 99, 0 to 127, 0 to 255 ...),
// SoundFont timecents, a power-law fraction, a logarithmic value. The target
// model holds envelope times in seconds (single precision) and LFO rates in
// hertz; this module translates between the two.
//
// A format code's low 16 bits are a file-type code (192 + the extension's
// position in the extension table) or one of the family codes 1, 2, 4, 5 and
// 6, which select the same lists as certain file types. Bit 16 (0x10000) is a
// variant flag that only ToTime reads, and only with 278 (NN-XT): set, the
// decay/release table; clear, the delay/attack/hold table.
//
// Every list is built anew for each call and discarded when it returns (up
// to 10,000 entries, the MPC LFO list); nothing is cached, so the same code
// always gives the same list. No operation reports an error to its caller:
// every input yields a number. A code without a time list gives 0.0 from
// ToTime and -1 from ToParam. Unknown codes are reported to AssertFailed
// (source "TimeModule"), as is every use of the Fusion code 372.
//
// Threads: stateless; any thread.

#include <cstdint>
#include <vector>

namespace morvex {

// Bit 16 of a format code: ToTime with 278 reads the NN-XT decay table.
inline constexpr int32_t kTimeVariantFlag = 0x10000;

// Replaces `list` by the envelope-time list of `code` (seconds; entry i is
// the time of raw value i). A code without a list (202 among them, silently;
// any unknown code, with a report) leaves `list` as it was.
void GetTimeParams(int32_t code, std::vector<float>& list);

// Replaces `list` by the LFO-rate list of `code` (hertz; entry i is the rate
// of raw value i). Every code yields a list; codes without one of their own
// get the 128-entry default list (0.05 to 26 Hz).
void GetLFOTimes(std::vector<float>& list, int32_t code);

// Seconds of a raw envelope-time value: 206 (SoundFont) 2^(value / 1200);
// 372 (Fusion) 30000^value × 0.001; 278 (NN-XT) the interpolation in one of
// two fixed tables (bit 16 selects; below the first raw entry the first
// time, above the last 0.0); any other code the entry of its time list at
// the value clamped to the list (0.0 for every value when it has none).
float ToTime(int32_t value, int32_t code);

// The raw value of `time` seconds: 256 milliseconds (truncated); 206
// timecents (0 s: -32768); 202 GigaStudio 16.16 timecents (below 1 ms:
// -2147483648); 372 0; any other code the index of the time-list entry at or
// just below the time, searched in stored order: -1 below entry 0 or without
// a list, the last index at or above the top. A time that is not a number or
// beyond 32 bits gives -2147483648.
int32_t ToParam(float time, int32_t code);

// A raw envelope-time value of scale `fromCode` as the raw value of the same
// time on scale `toCode`: ToParam(ToTime(value, fromCode), toCode).
int32_t ConvertTime(int32_t value, int32_t fromCode, int32_t toCode);

// Hertz of a raw LFO-rate value: the entry of the code's LFO list at the
// value clamped to the list.
float ToLFOTime(int32_t value, int32_t code);

} // namespace morvex
