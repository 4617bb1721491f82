/*
 * Runs a transport from a shared network timeline. Tempo, metre, play and locate calls only queue
 * commands. processBlock then works in a fixed order: estimate the block's host time, capture the
 * timeline, apply the commands, commit, read the tempo back, release a waiting start and derive
 * the block's positions. Beats are looked up at T and E, the host times of the block's start and
 * end, so positions follow the timeline instead of summing frames. The MIDI clocks of mode 2 do
 * sum ticks, and a locate or MIDI start sets them back on the timeline.
 */
#include "host/master_clock_link.h"

#include "host/midi_clock_output.h"

#include "varave/abcore/event_queue.h"
#include "varave/abcore/interface_base.h"

#include <ableton/link/LinearRegression.hpp>

#include <cmath>
#include <stdexcept>

namespace QV::AB {

namespace {

BeatTickTime positionOfBeat(double beat) noexcept
{
    // floor keeps the tick part from going negative before zero: beat -0.25 becomes beat -1 plus
    // three quarters of a beat.
    const double whole = std::floor(beat);
    return BeatTickTime(int32_t(whole), std::llround((beat - whole) * BeatTickTime::kTicksPerBeat));
}

uint32_t engineFramesOf(const InterfaceBase* host, uint32_t deviceFrames) noexcept
{
    // Applies when device and engine rates differ: 512 device frames at a ratio of 0.5 are 256
    // engine frames.
    if (host != nullptr && host->ratesDiffer)
        return uint32_t(std::llround(double(deviceFrames) * host->rateRatio));
    return deviceFrames;
}

} // namespace

MasterClockLink::MasterClockLink(InterfaceBase* owner, float bpm, std::unique_ptr<NetworkTimeline> line)
    : MasterClock(owner, bpm)
    , timeline_(std::move(line))
{
    if (!timeline_)
        throw std::invalid_argument("MasterClockLink: no timeline");
}

uint32_t MasterClockLink::rate() const noexcept
{
    return host != nullptr && host->instrumentRate != 0 ? host->instrumentRate : 44100;
}

double MasterClockLink::getLatencyFrames() const { return rate() * double(getLatencyMs()) / 1000.0; }

// At 120 bpm and 48000 Hz this is 120 * 4000 / 48000 = 10 ticks per frame.
double MasterClockLink::getTicksPerFrame() const { return double(tempo) * 4000.0 / rate(); }

double MasterClockLink::barLength() const noexcept
{
    // Counted in quarter notes: 6/8 gives 6 * 4 / 8 = 3. A denominator of 0 or less falls back to
    // 4 instead of dividing by it.
    return denominator > 0 ? numerator * 4.0 / denominator : 4.0;
}

bool MasterClockLink::queue(ClockCommand* command) noexcept
{
    if (command == nullptr)
        return false;
    commands.push(command);
    return true;
}

void MasterClockLink::setTempo(float bpm)
{
    // Without a free record the request is dropped. getTempo keeps answering the active tempo
    // until a block has applied the command.
    if (ClockCommand* c = commands.acquire()) {
        c->hasTempo = true;
        c->tempo = bpm;
        queue(c);
    }
}

void MasterClockLink::setTimeSignature(int n, int d)
{
    if (ClockCommand* c = commands.acquire()) {
        c->hasMetre = true;
        c->numerator = n;
        c->denominator = d;
        queue(c);
    }
}

void MasterClockLink::play()
{
    if (ClockCommand* c = commands.acquire()) {
        c->hasPlay = true;
        c->play = true;
        queue(c);
    }
}

void MasterClockLink::stop(bool rewind)
{
    if (ClockCommand* c = commands.acquire()) {
        c->hasPlay = true;
        c->play = false;
        c->rewind = rewind;
        queue(c);
    }
}

void MasterClockLink::setPosition(const BeatTickTime& at)
{
    if (ClockCommand* c = commands.acquire()) {
        c->hasLocate = true;
        c->locate = at;
        queue(c);
    }
}

void MasterClockLink::setSyncMode(int m)
{
    // mode is a plain integer in the base class, so this store and the read in processBlock both
    // go through atomic_ref.
    std::atomic_ref<uint32_t>(mode).store(m == 2 ? 2u : 0u, std::memory_order_relaxed);
}

void MasterClockLink::storeOutputLatency(int64_t microseconds) noexcept
{
    outputLatency.store(microseconds, std::memory_order_relaxed);
}

void MasterClockLink::clearHostTimeFilter() noexcept
{
    filterClearRequested.store(true, std::memory_order_release);
}

void MasterClockLink::copyFrom(const MasterClock& other)
{
    clearHostTimeFilter();
    // The old filter points pair host times with old sample counts, so the count restarts together
    // with the filter.
    sampleCount = 0.0;
    setTimeSignature(other.getNumerator(), other.getDenominator());
    setPosition(other.position);
    loopStart = other.loopStart;
    loopEnd = other.loopEnd;
    loopEnabled = other.loopEnabled;
    setSyncMode(other.mode == 2 ? 2 : 0);
    setLatencyMs(other.getLatencyMs());
    if (other.playing)
        play();
    else
        stop(false);
}

int64_t MasterClockLink::filterHostTime(double sampleTime, int64_t hostNow) noexcept
{
    const std::pair<double, double> point { sampleTime, double(hostNow) };
    // While the array fills, filterIndex advances in step with filterCount and is back at 0 when
    // the 512th point is in. From then on it names the oldest point, which is overwritten.
    if (filterCount < kFilterPoints)
        filterPoints[filterCount++] = point;
    else
        filterPoints[filterIndex] = point;
    filterIndex = (filterIndex + 1) % kFilterPoints;
    if (filterCount < 2)
        return hostNow;
    // The fitted line smooths jitter in the clock readings. After (0, 0) and (480, 10000), a
    // reading of 20300 at sample 960 is answered with 20250.
    const auto line = ableton::link::linearRegression(filterPoints.begin(), filterPoints.begin() + filterCount);
    const double estimate = line.first * sampleTime + line.second;
    return std::isfinite(estimate) ? std::llround(estimate) : hostNow;
}

void MasterClockLink::processBlock(EventList&, EventList& midiOutput, EventList&, int32_t, uint32_t frames,
    uint64_t) noexcept
{
    changes = 0;
    const uint32_t r = rate();
    const bool master = std::atomic_ref<uint32_t>(mode).load(std::memory_order_relaxed) == 2;
    blockFrames = engineFramesOf(host, frames);

    // Host time of the block.
    if (filterClearRequested.exchange(false, std::memory_order_acq_rel)) {
        filterCount = filterIndex = 0;
    }
    filteredHostTime = filterHostTime(sampleCount, timeline_->hostMicros());
    sampleCount += blockFrames;
    const int64_t span = std::llround(blockFrames * 1e6 / r);
    // The block is taken to be heard one block length plus the output latency after its filtered
    // host time. With 480 frames at 48000 Hz and 5000 µs of latency, T is 15000 µs ahead and E
    // 25000.
    const int64_t T = filteredHostTime + span + outputLatency.load(std::memory_order_relaxed);
    const int64_t E = T + span;
    const double delayMicros = getLatencyMs() * 1000.0;

    // Comes before the commands, since they edit the captured state; another capture before the
    // commit would discard their edits.
    timeline_->capture();
    const bool wasPlaying = playing;
    bool modified = false;
    bool located = false;
    const double quantum = barLength();
    const bool peers = timeline_->peers() > 0;
    commands.drain([&](const ClockCommand& c) {
        if (c.hasMetre)
            updateTimeSignature(c.numerator, c.denominator);
        if (c.hasTempo) {
            timeline_->setTempo(c.tempo, T);
            modified = true;
        }
        if (c.hasPlay && c.play) {
            double beat = position.beatsReal;
            const double bar = barLength();
            // With peers a start goes to a bar line, so 5.5 in 4/4 becomes 8. Alone in mode 2 it
            // rounds up to a quarter beat, so 5.3 becomes 5.5 before the delay is added.
            if (peers)
                beat = std::ceil(beat / bar) * bar;
            else if (master)
                beat = std::ceil(beat * 4.0) / 4.0 + delayMicros * 1e-6 * timeline_->tempo() / 60.0;
            timeline_->requestBeatAtTime(beat, T, bar);
            modified = true;
            targetBeat = beat;
            targetPosition = positionOfBeat(beat);
            // The start is only armed here; the frame loop below releases it once the timeline
            // reaches targetBeat, which can be several blocks later.
            pendingStart = true;
            pendingMidiStart = master;
        } else if (c.hasPlay) {
            // A stop also cancels a start that is still waiting.
            pendingStart = pendingMidiStart = false;
            markStopped(c.rewind);
        }
        if (c.hasLocate) {
            updatePosition(c.locate);
            timeline_->requestBeatAtTime(c.locate.beatsReal, T, barLength());
            modified = true;
            located = true;
        }
    });
    // A block without edits skips the commit and leaves the shared session untouched.
    if (modified)
        timeline_->commit();
    if (wasPlaying && !playing && master)
        addClockRecord(midiOutput, 0, 0xFC, 0, 0, 0, dropped);
    // Read back from the timeline and not from the command, so a peer's tempo change arrives here
    // too.
    updateTempo(float(timeline_->tempo()));

    // A start waits for the timeline to reach its beat.
    midiStartSent = false;
    // Goes frame by frame, so that the MIDI start record gets the frame at which the beat is
    // reached. What is not reached stays pending for the next block.
    for (uint32_t i = 0; i < blockFrames && (pendingStart || pendingMidiStart); ++i) {
        const int64_t at = T + std::llround(i * 1e6 / r);
        if (pendingStart && timeline_->beatAtTime(at, quantum) >= targetBeat) {
            markPlaying();
            pendingStart = false;
        }
        // Looks ahead by the delay, so the MIDI start leaves that much earlier.
        if (pendingMidiStart && timeline_->beatAtTime(at + std::llround(delayMicros), quantum) >= targetBeat) {
            if (!peers)
                addSongPosition(midiOutput, i, targetPosition, dropped);
            // With peers, receivers begin from zero with Start (0xFA). Alone, the song position
            // goes first and Continue (0xFB) resumes from it, unless the target is zero.
            const bool fromZero = peers || targetPosition == BeatTickTime();
            addClockRecord(midiOutput, i, fromZero ? 0xFA : 0xFB, 0, 0, 0, dropped);
            pendingMidiStart = false;
            midiStartSent = true;
        }
    }

    const BeatTickTime startPosition = positionOfBeat(timeline_->beatAtTime(T, quantum));
    const BeatTickTime endPosition = positionOfBeat(timeline_->beatAtTime(E, quantum));
    if (playing) {
        position = startPosition;
        blockEnd = endPosition;
    }

    if (located || midiStartSent) {
        clockOutput = startPosition;
        clockRemainder = 0.0;
    }
    if (!master)
        return;
    const double ticksPerSample = double(tempo) * 4000.0 / r;
    // Whole ticks are used and the fraction is carried over: at 120 bpm and 44100 Hz, 64 frames
    // are about 696.6 ticks, so 697 count now and -0.4 enters the next block.
    const double x = blockFrames * ticksPerSample + clockRemainder;
    const int64_t n = std::llround(x);
    clockRemainder = x - double(n);
    const int64_t lookahead = std::llround(getLatencyFrames() * ticksPerSample);
    MidiClockSpan clocks;
    // The delay is added to the span and not to clockOutput, so it does not accumulate from block
    // to block.
    clocks.start = clockOutput.totalTicks() + lookahead;
    clocks.end = clocks.start + n;
    clocks.frames = blockFrames;
    clocks.samplesPerBeat = n > 0 ? blockFrames / (double(n) / BeatTickTime::kTicksPerBeat) : 0.0;
    MidiClockSwitches switches;
    switches.playing = playing;
    switches.loopOn = loopEnabled;
    switches.loopStart = loopStart.totalTicks();
    switches.loopEnd = loopEnd.totalTicks();
    const int64_t correction = generateMidiClocks(midiOutput, clocks, switches, dropped);
    clockOutput = BeatTickTime(0, clockOutput.totalTicks() + n - correction);
}

} // namespace QV::AB
