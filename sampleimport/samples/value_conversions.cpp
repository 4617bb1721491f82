/*
 * Holds small, independent conversions for envelope values, level scaling and modulation depth.
 * They keep no state, and ModAmountToCents alone reads a table, interpolating between neighbouring
 * entries.
 */
#include "sampleimport/samples/value_conversions.h"

#include "sampleimport/support/numeric_helpers.h"

#include <array>
#include <cmath>

namespace morvex {
namespace {

// Cents at the amounts 0, 20, 40 ... 1020.
constexpr std::array<int32_t, 52> kModAmountCents = {
    0, 2, 4, 6, 8, 11, 13, 16, 18, 21, 24, 27, 30, 34, 37, 41, 45, 49, 53, 58, 63, 65, 70, 76, 82, 88,
    95, 102, 110, 118, 128, 137, 148, 160, 172, 187, 200, 219, 238, 260, 285, 313, 345, 382, 427, 480, 545, 625,
    729, 867, 1058, 1200,
};

} // namespace

// Ignores the data and offset and leaves the fields it does not name as they were.
int32_t SetDefaultKurzweilEnvelope(const ByteArray&, int64_t, AHDSRValues& envelope)
{
    envelope.attack = 0.0f;
    envelope.decay = 5.0f;
    envelope.sustain = 127;
    envelope.release = 0.4f;
    return 0;
}

float ToLFODelay(int32_t, int32_t)
{
    return 1.0f;
}

float FusionTimeToSeconds(const float& fraction)
{
    return std::pow(30000.0f, fraction) * 0.001f;
}

float ScaleByLevel(float a, float b, float c)
{
    // Truncates toward zero before taking the magnitude, so differences below 1 scale to 0.
    const auto difference = static_cast<int32_t>(b - c);
    return static_cast<float>(AbsInt(difference)) * static_cast<float>(1.0 / 127.0) * a;
}

int32_t ModAmountToCents(const int32_t& amount)
{
    // The table starts at 0: a negative amount is the mirror of its
    // magnitude, never a read before the table.
    if (amount < 0) {
        // INT32_MIN has no positive counterpart; INT32_MAX lands in the same 1200 limit.
        const int32_t magnitude = amount == INT32_MIN ? INT32_MAX : -amount;
        return -ModAmountToCents(magnitude);
    }
    // Also keeps k at 49 or below, so k + 1 stays inside the table.
    if (amount >= 1000)
        return 1200;
    const auto k = static_cast<int32_t>(static_cast<float>(amount) * 0.05f);
    // For 990, k is 49 and f 0.5: 867 + 95 = 962.
    const double f = (amount - 20.0 * k) / 20.0;
    const int32_t low = kModAmountCents[static_cast<std::size_t>(k)];
    const int32_t high = kModAmountCents[static_cast<std::size_t>(k) + 1];
    return low + DoubleToInt(f * (high - low));
}

} // namespace morvex
