#pragma once
// Sample transfer between a stream's interleaved buffer and the separate
// float channels of a device's blocks, for the shared-mode driver's render
// and capture periods.
//
// Stream samples are either 32-bit floats, copied as they are, or signed
// 16-bit integers: out of the engine, sample × 32767 truncated toward zero
// and held within ±32767 (a sample beyond full scale saturates instead of
// wrapping into a click of the other sign; NaN gives 0); into the engine,
// sample × (1 / 32767) in single precision, so -32768 reads slightly below
// -1.0.
//
// The general routines handle any channel count; transferStereoFrames are
// the two-channel forms, four frames at a time with vector operations and
// the rest one by one, with results equal to the general routines bit for
// bit.
//
// Threads: audio thread; nothing here allocates or locks.

#include <cstdint>

namespace QV::QSA {

enum class StreamSamples : uint8_t { float32, int16 };

// One engine sample as a 16-bit stream sample.
int16_t toStreamInt16(float sample) noexcept;
// One 16-bit stream sample as an engine sample.
inline float fromStreamInt16(int16_t sample) noexcept { return float(sample) * (1.0f / 32767.0f); }

// Interleaves `frames` frames into `stream` (`streamChannels` samples per
// frame): stream channel c takes `channels[c]` for c below `channelCount`
// when that pointer is not null, silence otherwise.
void interleaveFrames(const float* const* channels, uint32_t channelCount, void* stream,
    uint32_t streamChannels, StreamSamples kind, uint32_t frames) noexcept;
// De-interleaves `frames` frames of `stream` into the first `channelCount`
// channels (those not null); stream channels beyond them are skipped and
// channels beyond the stream's are left alone.
void deinterleaveFrames(const void* stream, uint32_t streamChannels, StreamSamples kind, float* const* channels,
    uint32_t channelCount, uint32_t frames) noexcept;

// Two channels into a float or 16-bit stream: `channels[0]` is the left,
// `channels[1]` the right channel, `frames` samples each.
void transferStereoFrames(const float* const* channels, float* stream, uint32_t frames) noexcept;
void transferStereoFrames(const float* const* channels, int16_t* stream, uint32_t frames) noexcept;
// A float or 16-bit stream into two channels (`channels[0]` left).
void transferStereoFrames(const float* stream, float* const* channels, uint32_t frames) noexcept;
void transferStereoFrames(const int16_t* stream, float* const* channels, uint32_t frames) noexcept;

// A locked part of a ring buffer of 16-bit frames, handed out in up to two
// pieces (the second starts at the ring's beginning when the part wraps); a
// piece of 0 bytes or a null piece is skipped.
struct RingPieces {
    void* first = nullptr;
    uint32_t firstBytes = 0;
    void* second = nullptr;
    uint32_t secondBytes = 0;
};

// Captured 16-bit stereo pieces (4 bytes per frame) into `channels[0]` and
// `channels[1]` from frame 0, the second piece continuing where the first
// ended, for at most `capacity` frames. Answers the frames filled.
uint32_t captureStereoPieces(const RingPieces& pieces, float* const* channels, uint32_t capacity) noexcept;
// Two channels into 16-bit playback pieces whose frames hold
// `streamChannels` samples (2 bytes each): every frame takes channels 0 and 1
// at its first two positions, the frame index running on across the second
// piece, for at most `frames` frames of the channels; the other positions
// are left alone. Nothing for fewer than two stream channels. Answers the
// frames written.
uint32_t renderStereoPieces(
    const float* const* channels, uint32_t frames, uint32_t streamChannels, const RingPieces& pieces) noexcept;

} // namespace QV::QSA
