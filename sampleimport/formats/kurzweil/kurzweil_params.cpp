/*
 * Turns raw bytes of layer segments, keymap entries and sample objects into pitch, modulation
 * depth, envelope and cutoff values. GetKurzweilPitch combines the key-tracking test and the entry
 * tuning with the sample's own root and rate; the other conversions stand alone. Apart from the
 * cutoff table, which is built on first use, nothing is kept between calls. Only
 * CopyKurzweilEnvelope compares its position with the image size here, so callers of the others
 * must pass positions whose bytes exist.
 */
#include "sampleimport/formats/kurzweil/kurzweil_params.h"

#include "sampleimport/formats/kurzweil/kurzweil_values.h"
#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"

#include <array>
#include <cmath>

namespace morvex {
namespace {

constexpr const char* kKurzweilParamsSource = "Kurzweil";

int32_t kurzweilSigned(const ByteArray& image, int64_t position)
{
    return SignedByte(image[static_cast<uint64_t>(position)]);
}

// The upper nibble of the byte as -7 .. 8.
int32_t kurzweilDepth(const ByteArray& image, int64_t position)
{
    const int32_t nibble = image[static_cast<uint64_t>(position)] >> 4;
    // Unlike four-bit two's complement, 8 stays positive: 0x80 gives 8, 0x90 gives -7 and 0xF0
    // gives -1.
    return nibble <= 8 ? nibble : nibble - 16;
}

struct KurzweilCutoffs {
    // The parameter values -48 .. 79 and their frequencies.
    std::array<int32_t, 128> values {};
    // Runs parallel to the values: one index serves both arrays.
    std::array<int32_t, 128> frequencies {};
};

const KurzweilCutoffs& kurzweilCutoffs()
{
    static const KurzweilCutoffs table = [] {
        KurzweilCutoffs t;
        for (int32_t i = 0; i < 128; ++i) {
            t.values[static_cast<std::size_t>(i)] = i - 48;
            t.frequencies[static_cast<std::size_t>(i)]
                = static_cast<int32_t>(std::floor(440.0 * std::pow(2.0, (i - 57) / 12.0) + 0.5));
        }
        return t;
    }();
    return table;
}

} // namespace

bool HasKurzweilKeyTracking(const ByteArray& image, int64_t c)
{
    const int32_t tracking = kurzweilSigned(image, c + 4) + kurzweilSigned(image, c + 20);
    return tracking > 10 || tracking < -10;
}

int32_t GetKurzweilEntryTuning(const ByteArray& image, int64_t entryPosition, int32_t entryLayout)
{
    switch (entryLayout) {
    case 9: case 11: case 13: case 15:
        return kurzweilSigned(image, entryPosition);
    case 17: case 19: case 21: case 23: case 25:
        return GetTwoMotorolaSigned(image, entryPosition);
    default:
        return 0;
    }
}

int32_t GetKurzweilPitch(const ByteArray& image, int64_t entryPosition, int32_t entryLayout, int64_t c,
    int64_t d, int32_t& rootKey, int32_t& sampleRate, int32_t& fixedPitch, int32_t addedCents)
{
    sampleRate = GetKurzweilSampleRate(image, d);
    const int32_t root = image[static_cast<uint64_t>(d + 12)];
    rootKey = root;
    int64_t cents = 100 * int64_t { kurzweilSigned(image, c + 2) + kurzweilSigned(image, c + 18) } + addedCents
        + kurzweilSigned(image, c + 19) + GetKurzweilEntryTuning(image, entryPosition, entryLayout);
    if (!HasKurzweilKeyTracking(image, c)) {
        // Cancels the root added below: root 72 contributes -1200 here and 7200 there, leaving
        // 6000, the same as root 60. With key tracking it would leave 7200.
        cents += 100 * (60 - root);
        fixedPitch = 1;
    }
    cents += 100 * root - GetTwoMotorolaSigned(image, d + 16);
    if (sampleRate > 0) {
        // Half the reference rate is one octave: 24,000 Hz adds 1200 cents. The test above also
        // keeps a rate of 0 out of the division.
        const float correction = std::log(48000.0f / static_cast<float>(sampleRate)) * 12.0f / std::log(2.0f) * 100.0f;
        cents += RoundToInt(correction);
    }
    return static_cast<int32_t>(cents);
}

int32_t GetKurzweilModDepth(const ByteArray& image, int32_t i, int64_t c, int64_t x)
{
    const int32_t bits = image[static_cast<uint64_t>(x + 15)] & 0x0C;
    if (i != 0 && (bits == 8 || bits == 12))
        return 0;
    const int64_t at = x + 12 * int64_t { i } + 3;
    // Index 2 reads X + 27 and, for the four selectors, also X + 11. For index 0 the second byte
    // is X - 13, in front of the segment. Depths 5 and 6 add up to 11 and are held at 7.
    const int32_t selector = image[static_cast<uint64_t>(c + 30)];
    if (selector == 2 || selector == 13 || selector == 24 || selector == 26)
        return ClampInt(kurzweilDepth(image, at) + kurzweilDepth(image, at - 16), -7, 7);
    return kurzweilDepth(image, at);
}

void CopyKurzweilEnvelope(const ByteArray& image, int64_t position, ByteArray& envelope, int32_t& count)
{
    envelope.Allocate(16);
    for (int64_t k = 0; k < 16; ++k) {
        const int64_t at = position + k;
        if (at >= 0 && static_cast<uint64_t>(at) < image.size())
            envelope[static_cast<uint64_t>(k)] = image.data()[at];
    }
    count = 0;
    // Pair 4 must come first, because pair 6 copies byte 4 after it may have been replaced. In the
    // reverse order 10,20, 30,0, 40,0 would end with 30 in byte 6 instead of 10.
    for (uint64_t pair : { 4u, 6u }) {
        if (envelope[pair + 1] == 0) {
            envelope[pair] = envelope[pair - 2];
            --count;
        }
    }
}

int32_t GetKurzweilCutoffFreq(int32_t value)
{
    const KurzweilCutoffs& table = kurzweilCutoffs();
    // Searching for the value, rather than indexing with it, lets one outside the range run out of
    // the loop to the fallback below.
    for (std::size_t i = 0; i < table.values.size(); ++i)
        if (table.values[i] == value)
            return table.frequencies[i];
    AssertFailed(kKurzweilParamsSource, "GetKurzweilCutoffFreq", __LINE__);
    return table.frequencies.back();
}

} // namespace morvex
