#pragma once
// The control conversions of the effects' parameter routines (amplifier
// models, cabinet, twang amplifier, overdrive, tape): every note number and
// every level in dB becomes a frequency or a gain through the engine's
// power-of-two table (engine/parameters/exp2_table.h), and a frequency a
// one-pole coefficient. Also the mains setting of the amplifier models'
// power supplies.
//
// Threads: pure functions; any thread, the audio thread included.

#include "engine/parameters/exp2_table.h"

#include <algorithm>
#include <cstdint>

namespace QV::DSP {

// The pitch form is exp2PitchHz (exp2_table.h): note 69 = 440 Hz, five
// table entries per semitone.

// The gain of `db` decibels: exp2Lookup(9.965784 dB + 1200), 1 at 0 dB.
// Outside the table (below about -120 dB, at or above about +120 dB) it
// gives 2^20 as every table lookup of the cores does.
inline float exp2LevelGain(float db) noexcept
{
    return exp2Lookup(db * 9.965784f + 1200.0f);
}

// The angular step 2π / rate of the models that use the short constant
// 6.283 (ACBox, Jump, cabinet, twang, overdrive), and the precise one
// (HotSolo, Zaz51). `rate` is the processing rate in Hz.
inline float angularStep(float rate) noexcept
{
    return 6.283f / rate;
}
inline float preciseAngularStep(float rate) noexcept
{
    return static_cast<float>(6.283185307179586 / rate);
}

// A one-pole coefficient for `hz` at the angular step `omega`: min(1, hz ω).
inline float onePoleCoefficient(float hz, float omega) noexcept
{
    return std::min(1.0f, hz * omega);
}

// The power-supply ripple of a model follows the mains frequency: the
// ripple phase runs from -1 to 1 once per mains cycle, so its step per
// sample is 2 × (60 or 50) / R, R the oversampled rate.
inline float mainsRippleStep(bool sixtyHertz, float oversampledRate) noexcept
{
    return 2.0f * (sixtyHertz ? 60.0f : 50.0f) / oversampledRate;
}

// The mains setting of a model: stores the flag and gives every channel
// block its ripple phase step. The flag is off after a model's reset.
template <class ChannelBlock, std::size_t N>
void setMains(bool& storedFlag, bool sixtyHertz, float oversampledRate, ChannelBlock (&blocks)[N],
    float ChannelBlock::*rippleStep) noexcept
{
    storedFlag = sixtyHertz;
    const float step = mainsRippleStep(sixtyHertz, oversampledRate);
    for (ChannelBlock& block : blocks)
        block.*rippleStep = step;
}

} // namespace QV::DSP
