/*
 * Implements tick normalisation, the block-by-block state updates of the clock and the takeover of
 * one clock by another. The constructor of BeatTickTime brings ticks into range, and the
 * comparisons and distances here rely on that. The update methods set bits in `changes` and never
 * clear them, so whoever starts a block has to do so.
 */
#include "varave/abcore/transport.h"

#include <cmath>

namespace QV::AB {

BeatTickTime::BeatTickTime(int32_t beatCount, int64_t tickCount) noexcept
{
    constexpr int64_t perBeat = kTicksPerBeat;
    int64_t carry = tickCount / perBeat;
    int64_t rest = tickCount % perBeat;
    // Division truncates toward zero, so a negative count leaves a negative remainder. For -10
    // ticks the carry goes from 0 to -1 and the remainder from -10 to 239,990.
    if (rest < 0) {
        rest += perBeat;
        --carry;
    }
    beats = static_cast<int32_t>(beatCount + carry);
    ticks = static_cast<uint32_t>(rest);
    beatsReal = beats + double(ticks) / perBeat;
}

double BeatTickTime::beatsTo(const BeatTickTime& to) const noexcept
{
    // Widened before subtracting: unsigned ticks would wrap when `to` has fewer of them. From beat
    // 1, tick 120,000 to beat 2 this is 1 - 0.5 = 0.5.
    return double(int64_t(to.beats) - beats) + double(int64_t(to.ticks) - int64_t(ticks)) / kTicksPerBeat;
}

Transport::~Transport() = default;

void Transport::transportReserved1()
{
}

SyncedClock::SyncedClock(InterfaceBase* owner, float bpm) noexcept
    : tempo(bpm)
    , host(owner)
{
}

void SyncedClock::updateTempo(float bpm) noexcept
{
    if (std::isnan(bpm) || bpm == tempo)
        return;
    tempo = bpm;
    changes |= kClockTempoChanged;
}

void SyncedClock::updateTimeSignature(int32_t newNumerator, int32_t newDenominator) noexcept
{
    if (newNumerator != numerator) {
        numerator = newNumerator;
        changes |= kClockMetreChanged;
    }
    if (newDenominator != denominator) {
        denominator = newDenominator;
        changes |= kClockMetreChanged;
    }
}

void SyncedClock::markPlaying() noexcept
{
    playing = true;
    changes |= kClockPlayStateChanged;
}

void SyncedClock::markStopped(bool rewind) noexcept
{
    changes |= kClockPlayStateChanged;
    // Only a playing clock asked not to rewind leaves early and keeps its position; the other
    // cases go on to the reset.
    if (playing) {
        playing = false;
        if (!rewind)
            return;
    }
    // Compared before the reset, which would otherwise hide whether the position moved.
    if (position != BeatTickTime())
        changes |= kClockPositionChanged;
    position = BeatTickTime();
}

void SyncedClock::updatePosition(const BeatTickTime& to) noexcept
{
    if (to == position)
        return;
    position = to;
    changes |= kClockPositionChanged;
}

void SyncedClock::updateLoopEnabled(bool enabled) noexcept
{
    if (enabled == loopEnabled)
        return;
    loopEnabled = enabled;
    changes |= kClockLoopChanged;
}

bool SyncedClock::readBlockTiming(ClockInfo& info) const noexcept
{
    if (!playing)
        return false;
    info.start = position;
    info.end = blockEnd;
    info.frames = blockFrames;
    info.framesPerBeat = 0.0;
    // A block that does not advance has no tempo to report (rather than an
    // infinite one).
    const double beats = position.beatsTo(blockEnd);
    // The positive distance also keeps the division away from zero. For example, 512 frames over
    // half a beat give 1024.
    if (blockFrames != 0 && beats > 0.0)
        info.framesPerBeat = blockFrames / beats;
    return true;
}

MasterClock::~MasterClock() = default;

void MasterClock::copyFrom(const MasterClock& other)
{
    // Tempo, metre and latency are read through the getters, whereas position, loop, mode and play
    // state come straight from the other clock's fields.
    setTempo(other.getTempo());
    setTimeSignature(other.getNumerator(), other.getDenominator());
    setPosition(other.position);
    setLoopStart(other.loopStart);
    setLoopEnd(other.loopEnd);
    setLoopEnabled(other.loopEnabled);
    setSyncMode(static_cast<int>(other.mode));
    setLatencyMs(other.getLatencyMs());
    if (other.playing)
        play();
    else
        stop(false);
}

} // namespace QV::AB
