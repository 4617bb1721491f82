/*
 * Reduces the multi-stage envelopes of several samplers to attack, decay, sustain and release
 * values. The converters first find the highest level, then split the time bytes around it into
 * attack and decay. Raw time bytes become times through a list chosen by a format code. Fields
 * that a converter does not set keep the caller's values; hold is written by the EOS converter
 * alone.
 */
#include "sampleimport/samples/envelope_reduction.h"

#include "sampleimport/formats/kurzweil/kurzweil_params.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <vector>

namespace morvex {
namespace {

constexpr int32_t kRolandTimes = 5;
constexpr int32_t kEnsoniqTimes = 1;
constexpr int32_t kKurzweilTimes = 6;

// The envelope block's bytes; outside the array 0.
class EnvelopeBytes {
public:
    // Keeps a reference, so the array must outlive this object.
    EnvelopeBytes(const ByteArray& bytes, int32_t offset) : bytes_(bytes), offset_(offset) {}
    int32_t operator()(int32_t at) const
    {
        const int64_t i = int64_t { offset_ } + at;
        return i >= 0 && static_cast<uint64_t>(i) < bytes_.size() ? bytes_.data()[i] : 0;
    }

private:
    const ByteArray& bytes_;
    int32_t offset_;
};

// A format's time list, indexed with the raw value held to the list.
class TimeList {
public:
    explicit TimeList(int32_t code) { GetTimeParams(code, list_); }
    float operator()(int32_t value) const
    {
        if (list_.empty())
            return 0.0f;
        return list_[static_cast<std::size_t>(std::clamp<int32_t>(value, 0, static_cast<int32_t>(list_.size()) - 1))];
    }

private:
    std::vector<float> list_;
};

// The first position of the highest level among `count` positions from
// `first`, `step` apart.
int32_t peakPosition(const EnvelopeBytes& at, int32_t first, int32_t step, int32_t count)
{
    int32_t peak = first;
    for (int32_t i = 1; i < count; ++i) {
        const int32_t position = first + i * step;
        // Strictly greater, so the first of equal levels wins: levels 50, 90, 90 give the second
        // position, and the time spent on the plateau falls after the peak.
        if (at(position) > at(peak))
            peak = position;
    }
    return peak;
}

} // namespace

void RolandEnvToAHDSR(const ByteArray& bytes, int32_t offset, int32_t, AHDSRValues& values)
{
    const EnvelopeBytes at(bytes, offset);
    const TimeList time(kRolandTimes);
    const int32_t peak = peakPosition(at, 1, 1, 3);
    float attack = 0.0f;
    // Levels are bytes 1 to 3, and the time leading to each is three bytes later: a peak at 2 sums
    // bytes 4 and 5 as attack and leaves byte 6 for decay.
    for (int32_t p = 4; p <= peak + 3; ++p)
        attack += time(at(p));
    float decay = 0.0f;
    for (int32_t p = peak + 4; p <= 6; ++p)
        decay += time(at(p));
    if (decay > 2.0f)
        decay *= 1.15f;
    if (peak == 2) {
        // A short first segment that already covers more than half of the
        // peak: the two segments count by the share of the level each spans.
        const float t1 = time(at(4));
        const float t2 = time(at(5));
        const int32_t l1 = at(1);
        const int32_t l2 = at(2);
        if (t1 < t2 - t1 && 2 * l1 > l2) {
            // Times 1 and 4 with levels 60 and 100 give 4 x 0.4 + 1 x 0.6 = 2.2 in place of 5; the
            // difference of 2.8 is taken off decay, which stops at 0. l2 cannot be 0, because
            // position 2 is the peak only when it lies above position 1.
            const float rebuilt = t2 * static_cast<float>(l2 - l1) / static_cast<float>(l2)
                + t1 * static_cast<float>(l1) / static_cast<float>(l2);
            decay = std::max(0.0f, decay - (attack - rebuilt));
            attack = rebuilt;
        }
    }
    attack = ClampFloat(attack, 0.0f, 60.0f);
    // An attack of exactly 0 becomes a start level of 100 with the short time 0.001, so the attack
    // written is above 0.
    if (attack == 0.0f) {
        values.startLevel = 100.0f;
        attack = 0.001f;
    } else {
        values.startLevel = 0.0f;
    }
    values.attack = attack;
    values.decay = ClampFloat(decay, 0.0f, 500.0f);
    values.sustain = at(3);
    values.release = time(at(7));
}

void EnsoniqEnvToAHDSR(const ByteArray& bytes, int32_t offset, int32_t, AHDSRValues& values)
{
    const EnvelopeBytes at(bytes, offset);
    const TimeList time(kEnsoniqTimes);
    const int32_t peak = peakPosition(at, 10, 6, 4);
    float attack = 0.0f;
    // Each level byte, 10 to 28 in steps of 6, has its time four bytes before it: a peak at 16
    // sums bytes 6 and 12.
    for (int32_t p = 6; p <= 24 && p <= peak - 4; p += 6)
        attack += time(at(p));
    float decay = 0.0f;
    for (int32_t p = peak + 1; p < 24 && p <= peak + 13; p += 6)
        decay += time(at(p));
    values.startLevel = static_cast<float>(at(4));
    values.attack = attack;
    values.decay = decay;
    values.sustain = at(28);
    values.release = time(at(30));
}

void ASRXEnvToAHDSR(const ByteArray& bytes, int32_t offset, AHDSRValues& values)
{
    const EnvelopeBytes at(bytes, offset);
    const TimeList time(kEnsoniqTimes);
    const int32_t peak = peakPosition(at, 6, 2, 4);
    float attack = 0.0f;
    // The time byte stands just before its level byte, so a peak at 10 sums bytes 5, 7 and 9.
    for (int32_t p = 5; p < peak; p += 2)
        attack += time(at(p));
    float decay = 0.0f;
    for (int32_t p = peak + 1; p <= 13; p += 2)
        decay += time(at(p));
    values.attack = attack;
    values.decay = decay;
    values.sustain = at(12);
    values.release = time(at(13));
}

void EOSEnvToAHDSR(const ByteArray& bytes, int32_t offset, int32_t formatCode, AHDSRValues& values)
{
    const EnvelopeBytes at(bytes, offset);
    const TimeList time(formatCode);
    const int32_t peak = peakPosition(at, 1, 2, 4);
    // The time of the segment at `p` (even) by the level distance it moves.
    const auto weighted = [&](int32_t p) {
        const int32_t before = p == 0 ? 0 : at(p - 1);
        // A segment from level 100 to 50 with time 2 counts as 1, and one that stays on its level
        // counts as 0. The first segment starts from level 0.
        return time(at(p)) * (static_cast<float>(AbsInt(before - at(p + 1))) * 0.01f);
    };
    float attack = 0.0f;
    for (int32_t p = 0; p < peak; p += 2)
        attack += weighted(p);
    float decay = 0.0f;
    for (int32_t p = peak + 1; p <= 6; p += 2)
        decay += weighted(p);
    float release = time(at(8));
    // The second release segment counts just when the first one ends above level 0.
    if (at(9) != 0)
        release += time(at(10));
    values.startLevel = 0.0f;
    values.attack = attack;
    values.hold = 0.0f;
    values.decay = decay;
    values.sustain = std::clamp(at(7), 0, 127);
    values.release = release;
}

void KurzweilEnvToAHDSR(const ByteArray& bytes, int32_t offset, AHDSRValues& values, int32_t)
{
    ByteArray copy;
    int32_t count = 0;
    CopyKurzweilEnvelope(bytes, offset, copy, count);
    const EnvelopeBytes e(copy, 0);
    const TimeList time(kKurzweilTimes);
    const int32_t peak = peakPosition(e, 2, 2, 4);
    float attack = 0.0f;
    for (int32_t p = 3; p <= 9 && p <= peak + 1; p += 2)
        attack += time(e(p));
    float decay = 0.0f;
    for (int32_t p = peak + 3; p <= 9; p += 2)
        decay += time(e(p));
    if (decay > 2.0f)
        decay = ClampFloat(decay * 1.15f, 0.0f, 60.0f);
    const int32_t sustain = FloatToInt(static_cast<float>(e(8)) * 1.27f);
    // The divisor grows with the sustain: 0 divides by 1, and 63 by about 1.5. A sustain of 127 or
    // more leaves decay as it is.
    if (sustain < 127)
        decay /= 2.0f - static_cast<float>(127 - sustain) / 127.0f;
    float release = 0.0f;
    for (int32_t p = 10; p <= 14; p += 2) {
        // The time is added before the level test, so the segment that reaches 0 still counts and
        // later ones do not: levels 50 and 0 sum the times of bytes 11 and 13.
        release += time(e(p + 1));
        if (e(p) == 0)
            break;
    }
    values.startLevel = 0.0f;
    values.attack = attack;
    values.decay = decay;
    values.sustain = sustain;
    values.release = release * 0.5f;
}

} // namespace morvex
