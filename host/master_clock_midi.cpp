/*
 * Runs a transport that counts its own ticks or, in mode 1, follows incoming MIDI clock; in mode 2
 * it also sends clock. Setters leave a value and mostly a pending bit, and processBlock applies
 * mode, requests, locate and play state before it advances. running is the position the block
 * arithmetic works on: the ticks from blockStart to running become MIDI clocks. In mode 1
 * slaveStep sets running from the counted clocks, and freeRunningAdvance bridges blocks in which
 * none arrived. Outside mode 1, running moves on while stopped, so clocks continue, but position
 * stands still.
 */
#include "host/master_clock_midi.h"

#include "host/midi_clock_output.h"

#include "varave/abcore/event_queue.h"
#include "varave/abcore/interface_base.h"

#include <cmath>

namespace QV::AB {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

BeatTickTime fromTicks(int64_t ticks) noexcept { return BeatTickTime(0, ticks); }

int64_t roundUpTo(int64_t ticks, int64_t step) noexcept
{
    // Division truncates toward zero, which already rounds negative values up. With a step of 10,
    // 25 becomes 30, 30 stays 30 and -25 becomes -20.
    const int64_t down = (ticks / step) * step;
    return down < ticks ? down + step : down;
}

} // namespace

MasterClockMidi::MasterClockMidi(InterfaceBase* owner, float bpm) noexcept
    : MasterClock(owner, bpm)
    , requestedTempo(bpm)
{
    if (owner != nullptr && owner->instrumentRate != 0)
        rate = owner->instrumentRate;
    recomputeTicksPerSample();
    tempoDetector.reset(bpm);
}

void MasterClockMidi::recomputeTicksPerSample() noexcept
{
    // Must be redone after a change of tempo or rate, since the block code multiplies frames by
    // it. 120 bpm at 48000 Hz gives 10; a rate of 0 gives 0 instead of a division by zero.
    ticksPerSample = rate != 0 ? double(tempo) * 4000.0 / rate : 0.0;
}

uint32_t MasterClockMidi::engineFrames(uint32_t deviceFrames) const noexcept
{
    if (host != nullptr && host->ratesDiffer)
        return uint32_t(std::llround(double(deviceFrames) * host->rateRatio));
    return deviceFrames;
}

void MasterClockMidi::rateChanged()
{
    if (host != nullptr && host->instrumentRate != 0)
        rate = host->instrumentRate;
    recomputeTicksPerSample();
    const uint32_t ms = delayMs.load(kRelaxed);
    // 5 ms at 48000 Hz is 240 samples.
    delaySamples = ms != 0 ? rate * ms * 0.001 : 0.0;
}

void MasterClockMidi::setTempo(float bpm)
{
    // A value equal to the active tempo must still replace a different pending one. With 120
    // active and 130 pending, setting 120 passes the second test and overwrites the 130; with
    // nothing pending it does nothing.
    const bool tempoPending = (pending.load(kRelaxed) & kPendingTempo) != 0;
    if (bpm != tempo || (tempoPending && bpm != requestedTempo.load(kRelaxed))) {
        requestedTempo.store(bpm, kRelaxed);
        request(kPendingTempo);
    }
}

void MasterClockMidi::setTimeSignature(int n, int d)
{
    // The getters answer a pending metre first, so this compares with the latest request, applied
    // or not.
    if (n == getNumerator() && d == getDenominator())
        return;
    requestedNumerator.store(n, kRelaxed);
    requestedDenominator.store(d, kRelaxed);
    request(kPendingMetre);
}

float MasterClockMidi::getTempo() const
{
    // Lets a caller read back its own request at once, before the audio thread has applied it.
    return (pending.load(kRelaxed) & kPendingTempo) != 0 ? requestedTempo.load(kRelaxed) : tempo;
}

int MasterClockMidi::getNumerator() const
{
    return (pending.load(kRelaxed) & kPendingMetre) != 0 ? requestedNumerator.load(kRelaxed) : numerator;
}

int MasterClockMidi::getDenominator() const
{
    return (pending.load(kRelaxed) & kPendingMetre) != 0 ? requestedDenominator.load(kRelaxed) : denominator;
}

void MasterClockMidi::play()
{
    // The value goes in before its bit, because processBlock takes the bits first and reads the
    // values afterwards.
    requestedPlay.store(true, kRelaxed);
    request(kPendingPlay);
}

void MasterClockMidi::stop(bool rewind)
{
    requestedPlay.store(false, kRelaxed);
    request(kPendingPlay);
    if (rewind)
        setPosition(BeatTickTime());
}

void MasterClockMidi::setPosition(const BeatTickTime& at)
{
    requestedLocate.store(at.totalTicks(), kRelaxed);
    request(kPendingLocate);
}

void MasterClockMidi::setLoopEnabled(bool on)
{
    // The three loop setters share one bit. processBlock reads all three stored values when it is
    // set, so each setter stores just its own.
    requestedLoop.store(on, kRelaxed);
    request(kPendingLoop);
}

void MasterClockMidi::setLoopStart(const BeatTickTime& at)
{
    requestedLoopStart.store(at.totalTicks(), kRelaxed);
    request(kPendingLoop);
}

void MasterClockMidi::setLoopEnd(const BeatTickTime& at)
{
    requestedLoopEnd.store(at.totalTicks(), kRelaxed);
    request(kPendingLoop);
}

void MasterClockMidi::setSyncMode(int m)
{
    // Needs no pending bit, as processBlock compares this value with mode at each block start.
    // Values outside 0 to 2 become 0.
    requestedMode.store(m >= 0 && m <= 2 ? uint32_t(m) : 0u, std::memory_order_release);
}

void MasterClockMidi::setLatencyMs(uint32_t ms)
{
    delayMs.store(ms, kRelaxed);
}

void MasterClockMidi::copyFrom(const MasterClock& other)
{
    MasterClock::copyFrom(other);
    // The next block starts from running, so it is set to blockEnd as it stands after the base
    // class copy.
    running = blockEnd;
}

BeatTickTime MasterClockMidi::clockPosition(uint32_t clocks) const noexcept
{
    // 24 clocks make a beat: 30 clocks are beat 1 plus 6 clocks.
    return BeatTickTime(int32_t(clocks / 24), int64_t(clocks % 24) * kTicksPerMidiClock);
}

void MasterClockMidi::resetDetector() noexcept
{
    tempoDetector.reset(tempo);
    startIndex = kNoIndex;
    stopIndex = kNoIndex;
}

void MasterClockMidi::processBlock(EventList& clockInput, EventList& midiOutput, EventList& events, int32_t flags,
    uint32_t frames, uint64_t) noexcept
{
    changes = 0;
    const uint32_t ms = delayMs.load(kRelaxed);
    // Recomputed per block, because setLatencyMs stores only the milliseconds.
    delaySamples = ms != 0 ? rate * ms * 0.001 : 0.0;

    // 1. The mode, only ever at a block start.
    bool forcedLocate = false;
    const uint32_t wanted = requestedMode.load(std::memory_order_acquire);
    if (wanted != mode) {
        if (wanted == 1) {
            // Raises the play and locate bits, which the exchange below takes in this same block,
            // so following begins stopped at 0.
            stop(true);
            resetDetector();
        }
        // Entering mode 2 treats the current position as a locate, so that receivers are sent a
        // song position.
        forcedLocate = wanted == 2;
        mode = wanted;
    }
    const bool master = mode == 2;
    const bool toEngine = (flags & kClockRecords) != 0;
    // Start, stop and position records for the engine are placed later by the delay, while their
    // MIDI counterparts go out at frame 0.
    const uint32_t sentOffset = master && delaySamples > 0.0 ? uint32_t(std::llround(delaySamples)) : 0;

    // 2. The requests of the control thread.
    const uint32_t bits = pending.exchange(0, std::memory_order_acq_rel);
    // The exchange emptied the mask in one step, so a request that arrives from here on waits for
    // the next block.
    if ((bits & kPendingTempo) != 0) {
        const float wantedTempo = requestedTempo.load(kRelaxed);
        if (wantedTempo != tempo) {
            updateTempo(wantedTempo);
            recomputeTicksPerSample();
        }
    }
    if ((bits & kPendingMetre) != 0)
        updateTimeSignature(requestedNumerator.load(kRelaxed), requestedDenominator.load(kRelaxed));
    // One record carries both tempo and metre, so a request for either sends the current values of
    // both.
    if ((flags & kTempoRecords) != 0 && (bits & (kPendingTempo | kPendingMetre)) != 0) {
        if (events.tryAddTempoEvent(sentOffset, tempo, uint8_t(numerator), uint8_t(denominator)) == nullptr)
            ++dropped;
    }
    if ((bits & kPendingLoop) != 0) {
        const BeatTickTime start = fromTicks(requestedLoopStart.load(kRelaxed));
        const BeatTickTime end = fromTicks(requestedLoopEnd.load(kRelaxed));
        if (start != loopStart || end != loopEnd)
            changes |= kClockLoopChanged;
        storeLoopStart(start);
        storeLoopEnd(end);
        updateLoopEnabled(requestedLoop.load(kRelaxed));
    }

    // 3. Position and play state, aligned with the grid of MIDI clocks.
    const bool wantPlay = requestedPlay.load(kRelaxed);
    if ((bits & (kPendingPlay | kPendingLocate)) != 0 || forcedLocate) {
        const bool locate = (bits & kPendingLocate) != 0 || forcedLocate;
        // lead becomes the distance from running to the next MIDI clock, plus the delay in mode 2.
        // The target is later put back by the same lead: with a clock 3000 ticks away, running
        // becomes target - 3000 and reaches the target just as that clock falls due.
        int64_t boundary = roundUpTo(running.totalTicks(), kTicksPerMidiClock);
        if (master && delaySamples > 0.0)
            boundary += std::llround(delaySamples * ticksPerSample);
        const int64_t lead = boundary - running.totalTicks();
        bool countsAsLocate = locate;
        // Without a locate, stop remembers where the transport was and play returns there. In mode
        // 2 that place is rounded up to a song position step, and a play counts as a locate so
        // that the position is sent along.
        if ((bits & kPendingPlay) != 0 && !locate) {
            if (!wantPlay) {
                stopPosition = running;
            } else {
                running = stopPosition;
                if (master)
                    running = fromTicks(roundUpTo(running.totalTicks(), kTicksPerSongPosition));
                countsAsLocate = true;
            }
        }
        if ((bits & kPendingLocate) != 0)
            running = fromTicks(requestedLocate.load(kRelaxed));
        const BeatTickTime target = running;
        running = fromTicks(running.totalTicks() - lead);
        if (countsAsLocate) {
            // While playing, the advance writes position itself, so only a stopped transport is
            // placed here.
            if (!wantPlay) {
                stopPosition = target;
                updatePosition(target);
            }
            if (master)
                addSongPosition(midiOutput, 0, target, dropped);
            if (toEngine)
                addSongPosition(events, sentOffset, target, dropped);
        }
        if ((bits & kPendingPlay) != 0) {
            deferredMidiStart = deferredEngineStart = false;
            if (!wantPlay) {
                markStopped(false);
                if (master)
                    addClockRecord(midiOutput, 0, 0xFC, 0, 0, 0, dropped);
                if (toEngine)
                    addClockRecord(events, sentOffset, 0xFC, 0, 0, 0, dropped);
            } else {
                markPlaying();
                // A start before beat 0 is held back: step 5 sends the Continue in the block whose
                // advance brings running to 0.
                const bool beforeZero = target.beats < 0;
                // Continue (0xFB) and not Start, because the song position record above has
                // already named the place.
                if (master) {
                    if (beforeZero)
                        deferredMidiStart = true;
                    else
                        addClockRecord(midiOutput, 0, 0xFB, 0, 0, 0, dropped);
                }
                if (toEngine) {
                    if (beforeZero)
                        deferredEngineStart = true;
                    else
                        addClockRecord(events, sentOffset, 0xFB, 0, 0, 0, dropped);
                }
            }
        }
    }

    // 4. Advance.
    blockFrames = engineFrames(frames);
    // Taken before the advance; slaveStep replaces it when a clock starts the transport.
    blockStart = running;
    if (mode == 1) {
        if (slaveStep(clockInput)) {
            clockSeen = true;
            framesSinceClock = 0;
        } else {
            framesSinceClock += blockFrames;
        }
    } else {
        clockSeen = false;
        freeRunningAdvance();
    }
    // A clock counts as present until half a second of frames has passed without one, which is
    // 24000 frames at 48000 Hz.
    clockPresent.store(mode == 1 && clockSeen && framesSinceClock < rate / 2, kRelaxed);

    // 5. A start that waited for the transport to reach 0.
    if ((deferredMidiStart || deferredEngineStart) && running.beats >= 0) {
        if (deferredMidiStart && master)
            addClockRecord(midiOutput, 0, 0xFB, 0, 0, 0, dropped);
        if (deferredEngineStart && toEngine)
            addClockRecord(events, sentOffset, 0xFB, 0, 0, 0, dropped);
        deferredMidiStart = deferredEngineStart = false;
    }

    // 6. Clocks for the block's span.
    if (!master && !toEngine)
        return;
    MidiClockSwitches switches;
    switches.playing = playing;
    switches.loopOn = loopEnabled;
    switches.loopStart = loopStart.totalTicks();
    switches.loopEnd = loopEnd.totalTicks();
    MidiClockSpan span;
    span.start = blockStart.totalTicks();
    span.end = running.totalTicks();
    span.frames = blockFrames;
    const double beats = double(span.end - span.start) / BeatTickTime::kTicksPerBeat;
    // An empty span, as when following a clock while stopped, gives 0 instead of a division by
    // zero.
    span.samplesPerBeat = beats > 0.0 ? blockFrames / beats : 0.0;
    int64_t correction = 0;
    if (master) {
        MidiClockSpan shifted = span;
        // The MIDI output's span runs ahead by the delay, so its clocks leave early; the engine
        // gets the unshifted span.
        const int64_t delayTicks = std::llround(delaySamples * ticksPerSample);
        shifted.start += delayTicks;
        shifted.end += delayTicks;
        correction = generateMidiClocks(midiOutput, shifted, switches, dropped);
    }
    if (toEngine) {
        switches.songPositions = true;
        const int64_t engineCorrection = generateMidiClocks(events, span, switches, dropped);
        // Both calls can report a correction for the same block, but running may be corrected once
        // only; the MIDI output's value goes first.
        if (!master)
            correction = engineCorrection;
    }
    if (correction != 0)
        running = fromTicks(running.totalTicks() - correction);
}

void MasterClockMidi::freeRunningAdvance() noexcept
{
    // The rounding error is carried along so that it does not build up: 10.4 ticks a block come
    // out as 10, 11, 10, 11, 10, which is 52 after five blocks.
    const double x = blockFrames * ticksPerSample + tickRemainder;
    const int64_t n = std::llround(x);
    tickRemainder = x - double(n);
    const BeatTickTime old = running;
    running.addTicks(n);
    if (playing) {
        position = old;
        blockEnd = running;
    }
}

void MasterClockMidi::startAtClock(uint32_t offset) noexcept
{
    running = pendingSongPosition;
    blockStart = pendingSongPosition;
    const double product = offset * ticksPerSample;
    const int64_t rounded = std::llround(product);
    tickRemainder = product - double(rounded);
    // Puts running back by the ticks before the clock, so that advancing the whole block meets the
    // song position at offset. With offset 100 and 10 ticks per sample it starts 1000 ticks early;
    // 480 frames add 4800 and end 3800 past it, the share of the last 380 frames.
    running.addTicks(-rounded);
    startIndex = kNoIndex;
    markPlaying();
    startedAtClock = true;
}

bool MasterClockMidi::slaveStep(EventList& clockInput) noexcept
{
    bool clockArrived = false;
    startedAtClock = false;
    for (const EventNode* node = clockInput.first(); node != nullptr; node = node->next) {
        const MidiEvent& event = node->event;
        if (event.kind != MidiEvent::kMidiMessage)
            continue;
        switch (event.status) {
        case 0xF2: {
            // The low seven bits come first, and the value counts quarter beats of 6 clocks. Data
            // bytes 10 and 1 give 138: beat 34 plus two steps, and a clock count of 828. While
            // playing, only the count is replaced.
            const uint32_t value = uint32_t(event.data2 & 0x7F) * 128 + (event.data1 & 0x7F);
            if (!playing)
                pendingSongPosition = BeatTickTime(int32_t(value / 4),
                    int64_t(value % 4) * kTicksPerSongPosition + (event.extra % kTicksPerSongPosition));
            clockCount = value * 6;
            break;
        }
        case 0xF8: {
            tempoDetector.feed(event.timestamp, event.offset);
            // Blocks without a clock then advance at the tempo measured from the sender.
            if (tempoDetector.detectedTempo() != tempo) {
                updateTempo(tempoDetector.detectedTempo());
                recomputeTicksPerSample();
            }
            clockArrived = true;
            if (!playing) {
                const uint32_t now = tempoDetector.currentIndex();
                // A start message only arms startIndex; the transport starts on a clock, once the
                // detector's index has moved past the noted one. An index more than 48 below the
                // noted one also counts as moved on.
                if (startIndex < TempoDetector::kEntries && (startIndex < now || startIndex > now + 48))
                    startAtClock(event.offset);
                break;
            }
            // The clock that starts the transport is not counted, as it falls on the song position
            // itself. Later positions come from the count, so errors in the tempo estimate do not
            // add up.
            ++clockCount;
            const BeatTickTime at = clockPosition(clockCount);
            // Takes the detector's deviation off the arrival offset to even out jitter: 500 µs at
            // 48000 Hz are 24 frames.
            const int64_t deviationFrames
                = std::llround(tempoDetector.last().deviation * 1e-6 * double(rate));
            const int64_t offset = int64_t(event.offset) - deviationFrames;
            // Extends the clock's position to the end of the block at the current tempo. A clock
            // at offset 100 of 480 frames, with 10 ticks per sample, gives its position plus 3800.
            // An offset past the block's end is counted back instead.
            BeatTickTime end = offset < int64_t(blockFrames)
                ? fromTicks(at.totalTicks() + std::llround(double(int64_t(blockFrames) - offset) * ticksPerSample))
                : fromTicks(at.totalTicks() - std::llround(double(offset - int64_t(blockFrames)) * ticksPerSample));
            // A clock that fell behind the free-running estimate never moves
            // the transport back.
            if (end <= blockStart)
                end = fromTicks(blockStart.totalTicks() + 1);
            running = end;
            break;
        }
        case 0xFA:
            // Start is a Continue from zero: it clears the song position and the count, then
            // shares the code that arms startIndex.
            pendingSongPosition = BeatTickTime();
            stopIndex = kNoIndex;
            clockCount = 0;
            [[fallthrough]];
        case 0xFB:
            // After a long gap since the last clock the detector is emptied, so that the gap is
            // not measured as a clock interval. The reset clears startIndex too, which is why the
            // index is noted afterwards.
            if (tempoDetector.holdsClocks() && event.timestamp > tempoDetector.last().arrival
                && event.timestamp - tempoDetector.last().arrival > 500000) {
                resetDetector();
            }
            startIndex = tempoDetector.currentIndex();
            stopIndex = kNoIndex;
            break;
        case 0xFC:
            // Only noted here and carried out after the loop, when the block's other messages have
            // been read. A Start or Continue that follows in the same block withdraws it.
            stopIndex = tempoDetector.currentIndex();
            break;
        default:
            break;
        }
    }

    // When a clock has moved the transport, running is already set and only the block's bounds are
    // stored. A playing transport without a clock, or one started in this block, advances by the
    // tempo.
    if (!playing || (clockArrived && !startedAtClock)) {
        if (playing)
            position = blockStart;
        blockEnd = running;
    } else {
        freeRunningAdvance();
    }
    // Comes after the advance, so the block's bounds are complete before the transport stops. A
    // start still waiting for its clock is dropped as well.
    if (stopIndex != kNoIndex) {
        startIndex = stopIndex = kNoIndex;
        if (playing) {
            // A continue without a new song position resumes where the
            // stream stopped: at the clock after the last one counted.
            ++clockCount;
            pendingSongPosition = clockPosition(clockCount);
        }
        markStopped(false);
    }
    // Tells processBlock whether to restart its count of frames without a clock.
    return clockArrived;
}

} // namespace QV::AB
