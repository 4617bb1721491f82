/*
 * Turns one block's span of ticks into MIDI clock records at frame offsets, cutting the span where
 * it runs over the loop end. generateMidiClocks does the cutting and hands each piece to
 * clocksOfPart, which queues its clocks through addClockRecord. Song positions, alone or attached
 * to clocks, share one byte encoding.
 */
#include "host/midi_clock_output.h"

#include <algorithm>
#include <cmath>

namespace QV::AB {

namespace {

// The first multiple of `step` at or after `ticks`.
int64_t ceilToMultiple(int64_t ticks, int64_t step) noexcept
{
    // Division truncates toward zero, so a negative position is already rounded up: -15,000 by
    // 10,000 gives -10,000, while 15,000 gives 10,000 and needs the extra step to 20,000.
    const int64_t q = ticks / step;
    const int64_t down = q * step;
    return down < ticks ? down + step : down;
}

// The 14-bit sixteenth count and the ticks below it, of a non-negative
// position.
void songPositionBytes(int64_t ticks, uint8_t& low, uint8_t& high, uint32_t& rest) noexcept
{
    if (ticks < 0)
        ticks = 0;
    // The count stops at 16,383 while the rest keeps cycling. 250,000 ticks give 4 sixteenths and
    // a rest of 10,000.
    const int64_t sixteenths = std::min<int64_t>(ticks / kTicksPerSongPosition, 0x3FFF);
    low = uint8_t(sixteenths & 0x7F);
    high = uint8_t((sixteenths >> 7) & 0x7F);
    rest = uint32_t(ticks % kTicksPerSongPosition);
}

void clocksOfPart(EventList& list, int64_t start, int64_t end, double samplesPerBeat, uint32_t frames,
    uint32_t base, const MidiClockSwitches& switches, uint64_t& dropped) noexcept
{
    // The end is exclusive, so a clock on the border of two adjoining spans is made once, by the
    // later one.
    for (int64_t b = ceilToMultiple(start, kTicksPerMidiClock); b < end; b += kTicksPerMidiClock) {
        int64_t offset = std::llround(double(b - start) / BeatTickTime::kTicksPerBeat * samplesPerBeat);
        // Rounding can put a late clock on the frame count itself, one past the part, so it moves
        // back to the last frame.
        if (frames != 0 && offset > int64_t(frames) - 1)
            offset = int64_t(frames) - 1;
        if (offset < 0)
            offset = 0;
        const uint32_t at = base + uint32_t(offset);
        if (!switches.songPositions) {
            addClockRecord(list, at, 0xF8, 0, 0, 0, dropped);
        } else if (switches.playing && b >= 0) {
            uint8_t low = 0, high = 0;
            uint32_t rest = 0;
            songPositionBytes(b, low, high, rest);
            addClockRecord(list, at, 0xF8, low, high, rest, dropped);
        }
    }
}

} // namespace

bool addClockRecord(EventList& list, uint32_t offset, uint8_t status, uint8_t data1, uint8_t data2,
    uint32_t extra, uint64_t& dropped) noexcept
{
    EventNode* node = list.tryAddMidiEvent(offset, uint32_t(status) | uint32_t(data1) << 8 | uint32_t(data2) << 16);
    if (node == nullptr) {
        ++dropped;
        return false;
    }
    node->event.port = -1;
    node->event.extra = extra;
    return true;
}

bool addSongPosition(EventList& list, uint32_t offset, const BeatTickTime& position, uint64_t& dropped) noexcept
{
    uint8_t low = 0, high = 0;
    uint32_t rest = 0;
    songPositionBytes(position.beats < 0 ? 0 : position.totalTicks(), low, high, rest);
    return addClockRecord(list, offset, 0xF2, low, high, rest, dropped);
}

int64_t generateMidiClocks(
    EventList& list, const MidiClockSpan& span, const MidiClockSwitches& switches, uint64_t& dropped) noexcept
{
    int64_t start = span.start;
    int64_t end = span.end;
    uint32_t base = 0;
    uint32_t frames = span.frames;
    int64_t correction = 0;
    const int64_t loopLength = switches.loopEnd - switches.loopStart;
    // A span longer than many loops is cut at most this often; the rest
    // plays unwrapped rather than spinning the audio thread.
    for (int wraps = 0; wraps < 64; ++wraps) {
        const bool crosses = switches.loopOn && loopLength > 0 && start >= switches.loopStart
            && start < switches.loopEnd && end > switches.loopEnd;
        if (!crosses)
            break;
        const double beats = double(switches.loopEnd - start) / BeatTickTime::kTicksPerBeat;
        // The upper clamp keeps the unsigned subtraction from frames below zero from wrapping.
        const uint32_t first
            = uint32_t(std::clamp<int64_t>(std::llround(beats * span.samplesPerBeat), 0, int64_t(frames)));
        // With a loop of 0 to 960,000, a span from 950,000 to 970,000 sends the clock at 950,000
        // here, then continues as 0 to 10,000 and sends the one at 0. The boundary at 960,000 gets
        // none, since it coincides with the loop start.
        clocksOfPart(list, start, switches.loopEnd, span.samplesPerBeat, first, base, switches, dropped);
        base += first;
        frames -= first;
        start = switches.loopStart;
        end -= loopLength;
        correction += loopLength;
    }
    clocksOfPart(list, start, end, span.samplesPerBeat, frames, base, switches, dropped);
    return correction;
}

} // namespace QV::AB
