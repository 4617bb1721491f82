#pragma once
// Sample-format converters: move a run of frames between two buffers while
// changing the sample kind (8-, 16-, 24-, 32-bit integer or 32-bit float,
// little-endian, int24 packed in three bytes) and the channel layout (mono,
// two separate channel buffers, one interleaved stereo buffer).
//
// The supported pairs form a fixed table; each has a code and one small
// routine chosen at construction, so the per-block work is one indirect call
// with no format branch in the loop. A pair the table lacks (a channel count
// other than 1 or 2, a 64-bit float side, the int8 → int24 kind pairs, ...)
// gets the empty converter: code 0, the destination is left as it was.
//
// Buffers are arrays of channel base pointers: element 0 is the mono,
// interleaved or left buffer, element 1 the right buffer of a planar pair
// (not read otherwise). Offsets and counts are in frames.
//
// Integer to float scales by 2^-7, 2^-15 or 2^-31 (the most negative integer
// gives exactly -1.0); float to integer multiplies by 32767 (16 bits) or
// 2^31 - 256 (24 and 32 bits, where 24 bits keep the upper three bytes of
// the truncated 32-bit product) and truncates toward zero. A float product
// beyond the destination's range saturates at its end; NaN gives 0.
//
// Threads: immutable after construction; the routines keep no state,
// allocate nothing and may run on the audio thread.

#include <cstdint>

namespace QV::AB {

class SampleConverter {
public:
    using Routine = void (*)(const void* const* source, int32_t sourceOffset, void* const* destination,
        int32_t destinationOffset, uint32_t frames);

    // Selects the routine for (channels, interleaved, isFloat, bits) of the
    // source and of the destination. Interleaved is ignored for one
    // channel. Never fails: an unsupported pair gives code 0.
    SampleConverter(int32_t sourceChannels, bool sourceInterleaved, bool sourceIsFloat, int32_t sourceBits,
        int32_t destinationChannels, bool destinationInterleaved, bool destinationIsFloat,
        int32_t destinationBits) noexcept;

    // Mono 64-bit float buffers of a device that the table does not cover:
    // engine float32 → float64 (code kCodeFloat32ToFloat64) and the reverse
    // (kCodeFloat64ToFloat32, no clipping, single-precision rounding).
    static SampleConverter float32ToFloat64() noexcept;
    static SampleConverter float64ToFloat32() noexcept;
    static constexpr int32_t kCodeFloat32ToFloat64 = 193;
    static constexpr int32_t kCodeFloat64ToFloat32 = 194;

    // The routine, unchecked: the caller vouches that the buffers hold the
    // offsets plus `frames`. Does nothing for 0 frames or the empty
    // converter.
    Routine convert;
    // The routine's code, 0 for the empty converter.
    int32_t code;

    // The checked call: `sourceFrames` and `destinationFrames` are the
    // lengths of the caller's buffers in frames. A negative offset or a run
    // past either end converts nothing and answers false.
    bool convertChecked(const void* const* source, uint32_t sourceFrames, int32_t sourceOffset,
        void* const* destination, uint32_t destinationFrames, int32_t destinationOffset,
        uint32_t frames) const noexcept;

    // The supported pairs: kSupportedPairs entries of the six key values
    // (layout 0 mono, 1 planar, 2 interleaved; isFloat; bits) and the code.
    struct Pair {
        int32_t sourceLayout, sourceIsFloat, sourceBits;
        int32_t destinationLayout, destinationIsFloat, destinationBits;
        int32_t code;
    };
    static constexpr int kSupportedPairs = 132;
    static const Pair* supportedPairs() noexcept;

private:
    SampleConverter(Routine routine, int32_t code) noexcept
        : convert(routine)
        , code(code)
    {
    }
};

} // namespace QV::AB
