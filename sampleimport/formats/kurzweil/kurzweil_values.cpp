/*
 * Turns raw Kurzweil bytes into rates, amounts and parameters, and amounts back into table
 * indexes. The amount table is built at compile time and shared by both directions of the
 * conversion. Nothing here keeps state, and the functions that read the image leave it to their
 * callers to pass offsets that lie inside it.
 */
#include "sampleimport/formats/kurzweil/kurzweil_values.h"

#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/numeric_helpers.h"

#include <array>

namespace morvex {
namespace {

constexpr std::array<int32_t, kKurzweilLargestAmountIndex + 1> buildKurzweilAmounts()
{
    std::array<int32_t, kKurzweilLargestAmountIndex + 1> table {};
    int32_t i = 0;
    // Appends from, from + step and so on up to and including to, continuing at the shared index
    // i. The seven runs fill entries 0 to 117 and the six loose values 118 to 123.
    const auto run = [&](int32_t from, int32_t to, int32_t step) {
        for (int32_t v = from; v <= to; v += step)
            table[static_cast<std::size_t>(i++)] = v;
    };
    run(0, 20, 1);
    run(22, 50, 2);
    run(55, 100, 5);
    run(110, 200, 10);
    run(220, 400, 20);
    run(450, 1000, 50);
    run(1100, 5000, 100);
    for (int32_t v : { 5300, 5500, 6000, 6500, 6700, 7200 })
        table[static_cast<std::size_t>(i++)] = v;
    return table;
}

constexpr std::array<int32_t, kKurzweilLargestAmountIndex + 1> kKurzweilAmounts = buildKurzweilAmounts();
// An entry too many would already fail as a constant expression; one too few would leave a 0 at
// the end, which the last check catches.
static_assert(kKurzweilAmounts[24] == 28 && kKurzweilAmounts[96] == 2900 && kKurzweilAmounts[123] == 7200);

// Needs an index from 0 to 123; callers clamp or loop within that range.
int32_t kurzweilAmount(int32_t index) { return kKurzweilAmounts[static_cast<std::size_t>(index)]; }

} // namespace

int32_t GetKurzweilSampleRate(const ByteArray& array, int64_t offset)
{
    // Unsigned, so a period with the top bit set stays a long period and does not turn negative.
    const auto period = static_cast<uint32_t>(GetFourMotorola(array, offset + 40));
    if (period == 0)
        return 44100;
    const int32_t rate = FloatToInt(1000000000.0f / static_cast<float>(period));
    if (rate >= 43991 && rate <= 44108)
        return 44100;
    if (rate >= 47991 && rate <= 48008)
        return 48000;
    return rate;
}

float KurzweilIndexToValue(int32_t index)
{
    const int32_t clamped = ClampInt(index, -kKurzweilLargestAmountIndex, kKurzweilLargestAmountIndex);
    const int32_t value = clamped < 0 ? -kurzweilAmount(-clamped) : kurzweilAmount(clamped);
    return static_cast<float>(value) * 0.01f;
}

int32_t KurzweilValueToIndex(float value)
{
    const int32_t v = FloatToInt(value * 100.0f);
    // Both branches pick the nearest entry that is not below the input, as far as the table
    // reaches: 0.23 goes up to 0.24 (index 22), -0.23 goes up to -0.22 (index -21).
    if (v >= 0) {
        for (int32_t j = 0; j <= kKurzweilLargestAmountIndex; ++j)
            if (kurzweilAmount(j) >= v)
                return j;
        return kKurzweilLargestAmountIndex;
    }
    // -v of the smallest integer does not fit: it lies beyond the table.
    const int64_t magnitude = -int64_t { v };
    int32_t k = 0;
    for (int32_t j = 0; j <= kKurzweilLargestAmountIndex; ++j)
        if (kurzweilAmount(j) <= magnitude)
            k = j;
    return -k;
}

int32_t KurzweilParamOffset(uint8_t tag)
{
    switch (tag) {
    case 5: case 7: case 9: case 11:
        return 1;
    case 13: case 15: case 17: case 19: case 25:
        return 2;
    case 21: case 23:
        return 3;
    default:
        return 0;
    }
}

bool IsKurzweilFirstOfFour(uint8_t tag)
{
    return tag == 1 || tag == 5 || tag == 9 || tag == 13 || tag == 17 || tag == 21 || tag == 25;
}

int32_t GetKurzweilParamValue(const ByteArray& array, uint8_t tag, int32_t stride, int32_t offset,
    int64_t position)
{
    // The byte value 17 stands for the first step. Tag 13 with a byte of 19, stride 6 and offset
    // 100 gives 2 + 2 × 6 + 100 = 114.
    const int64_t index = KurzweilParamOffset(tag) + (int64_t { array[static_cast<uint64_t>(position)] } - 17) * stride
        + offset;
    if (IsKurzweilFirstOfFour(tag))
        return array[static_cast<uint64_t>(index)];
    return GetTwoMotorolaSigned(array, index);
}

bool IsKurzweilStepRun(const ByteArray& array, int64_t offset)
{
    for (int32_t k = 0; k < 8; ++k)
        if (GetTwoMotorolaSigned(array, offset + 2 * k) != 16 - 2 * k)
            return false;
    return true;
}

} // namespace morvex
