// The preview voice, the editor keyboard's events, the mute fades, the
// reference tone and the metronome click (engine_block_neighbours.h).

#include "engine_block_neighbours.h"

#include "engine/settings/preferences.h"
#include "engine/midi/engine_events.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/sample.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_window_fill.h"
#include "varave/abcore/transport.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kToneLevel = 0.24975f;
// The share of the remaining distance a gain covers per frame: about 63 % of a step after 1,800
// frames, which is 37.5 ms at 48 kHz.
constexpr float kSmoothing = 1.0f / 1800.0f;
// Added to the gain on each frame, so a gain falling towards 0 settles near 1800 × 1e-28 =
// 1.8e-25, far above the denormal floats that slow the arithmetic down.
constexpr float kDenormalGuard = 1e-28f;
constexpr float kPreviewFadeMs = 10.0f;
constexpr float kMuteFadeMs = 10.0f;
// The click dies away in 1 / 12.5 s.
constexpr double kClickDecayPerSecond = 12.5;
constexpr int32_t kMaxToneChannels = 16;

// Thread 0's buffers of output strip 0, at most 16; 0 without channels.
int32_t stripZeroBuffers(BBank& rack, float** out) noexcept
{
    // The caller's array holds kMaxToneChannels pointers, hence the limit. Channels without a
    // buffer are skipped and the rest packed, so the answer may be below the width.
    const int32_t width = std::min<int32_t>(rack.outputs.strips[0].numChannels, kMaxToneChannels);
    int32_t n = 0;
    for (int32_t c = 0; c < width; ++c)
        if (float* x = rack.processBuffer(0, c).channel(0))
            out[n++] = x;
    return n;
}

// With `write` the sample replaces what the strip holds, otherwise it is added.
inline void put(float* const* out, int32_t n, int32_t i, float v, bool write) noexcept
{
    for (int32_t c = 0; c < n; ++c) {
        if (write)
            out[c][i] = v;
        else
            out[c][i] += v;
    }
}

double quarterPosition(const QV::AB::BeatTickTime& t) noexcept
{
    return double(t.totalTicks()) / double(QV::AB::BeatTickTime::kTicksPerBeat);
}

} // namespace

// ---------------------------------------------------------------------------
// Neighbours

void BEngineBlockNeighbours::releaseFlaggedSlots(BEngine& engine) noexcept { engine.fadeOutMutedSlotVoices(); }
void BEngineBlockNeighbours::runAudition(BEngine& engine) noexcept { engine.updatePreview(); }
void BEngineBlockNeighbours::transferGuiMidiEvents(BEngine& engine) noexcept { engine.drainKeyboardQueue(); }
bool BEngineBlockNeighbours::auditionOrMetronomeSounds(BEngine& engine) noexcept
{
    return engine.toneOrMetronomeSounds();
}
void BEngineBlockNeighbours::mixAuditionAndMetronome(BEngine& engine, bool overwrite, int32_t frames) noexcept
{
    engine.renderToneAndMetronome(overwrite, frames);
}

BBlockRenderNeighbours* EngineBlockNeighbours() noexcept
{
    static BEngineBlockNeighbours instance;
    return &instance;
}

// ---------------------------------------------------------------------------
// Preview voice

void BEngine::updatePreview() noexcept
{
    // The acquire load comes before the reads of the request and the zone, so those see what was
    // written ahead of the state's release.
    const int32_t state = previewRunState.load(std::memory_order_acquire);
    BPreviewRequest& p = previewRequest;
    // The wave editor's play cursor follows the preview voice: where the
    // last block left it, or -1 once no preview voice plays.
    int64_t position = -1;
    if (state == BPreviewRequest::kPlaying || state == BPreviewRequest::kStop)
        for (const BVoice* v = voicePool.inUseHead(); v; v = v->tail.next)
            if (v->isPreview) {
                position = v->stream.position.frame;
                break;
            }
    previewPosition.store(position, std::memory_order_release);
    if (state == BPreviewRequest::kStartNow || state == BPreviewRequest::kStartOnBeat) {
        // The zone is read only once a request has handed it over: while
        // the preview is idle the control thread attaches the next sample.
        BSample* s = previewZone.sample;
        // Four frames are the least the clamps below can work with: a shorter sample would put the
        // upper limit, length - 4, below 0.
        const bool ready = s && (s->flags.load(std::memory_order_acquire) & BSample::kAudioInMemory) != 0 &&
                           s->playback.frameCount >= 4;
        BVoice* v = ready ? voicePool.allocate() : nullptr;
        // A request that finds no audio or no free voice is dropped, not tried again in the next
        // block.
        if (!v) {
            previewRunState.store(BPreviewRequest::kIdle, std::memory_order_release);
            return;
        }
        v->reset();
        v->isPreview = 1;
        v->isAudition = 1;
        v->sample = s;
        v->zone = &previewZone;
        v->gain = previewGain;
        v->smoothedGain = previewGain;
        // Frames outside the sample are clamped to it: the start to 4 frames
        // before its end, the end between the start and the sample's end.
        const int32_t length = s->playback.frameCount;
        int32_t start = std::clamp(p.startFrame, 0, length - 4);
        // Computed in 64 bits, so a very negative offset cannot overflow. With 1,000 frames, a
        // start of 998 becomes 996; an end offset of -10 asks for 990, which is raised to 996 + 4
        // = 1000.
        const int64_t wantedEnd = int64_t(length) + int64_t(std::min(p.endOffset, 0));
        const int32_t end = int32_t(std::clamp<int64_t>(wantedEnd, int64_t(start) + 4, int64_t(length)));
        v->endFrame = end;
        v->endOffset = end - length;
        if (state == BPreviewRequest::kStartOnBeat) {
            // A tempo-synchronised loop plays through the preview's beat
            // machine, started on the next beat of a playing transport.
            v->sourceModeCopy = &auditionSlice;
            v->auditionMode = 1;
            if (transportPlaying) {
                // Without a clock the tempo comes from the preferences, which hold thousandths of
                // a beat per minute: 120000 is 120.
                const double tempo =
                    activeClock ? double(activeClock->getTempo()) : double(gPreferences.masterTempo) / 1000.0;
                if (tempo > 0.0 && sampleRate > 0.0f) {
                    const double ticks = double(currentClockInfo.start.ticks);
                    // The rest of the current beat in frames: halfway through a beat at 120 beats
                    // per minute and 48 kHz it is 0.5 × 48000 × 60 / 120 = 12,000.
                    const double delay = (1.0 - ticks / double(QV::AB::BeatTickTime::kTicksPerBeat)) *
                                         double(sampleRate) * 60.0 / tempo;
                    v->startDelay = int32_t(delay);
                    v->delayedStart = v->startDelay > 0 ? 1 : 0;
                }
            }
        }
        v->outputIndex = p.output;
        // Past this point the voice holds stream windows, so a later failure has to release them
        // before it unlinks the voice; here unlinking is enough.
        if (!v->attachStreamWindows(*this)) {
            voicePool.unlinkInUse(v);
            previewRunState.store(BPreviewRequest::kIdle, std::memory_order_release);
            return;
        }
        // The loops to play, the loop to start in; a valid current loop
        // moves the start to the loop's start.
        if (p.loops && p.loopIndex >= 0 && p.loopIndex < BPreviewRequest::kNoLoop) {
            v->loops = p.loops;
            v->selectLoop(p.loopIndex, false);
            // The loop's start is used only if selectLoop left a current loop, and it is clamped
            // again because it replaces the start checked above.
            if (v->stream.currentLoop != VoiceStreamState::kNoLoop)
                start = std::clamp(v->stream.loopStart, 0, length - 4);
        } else {
            v->loops = nullptr;
            v->stream.currentLoop = VoiceStreamState::kNoLoop;
        }
        // Written after the loop choice, which may have moved `start`, and before activation, so
        // the voice begins at the final position.
        v->startFrame = start;
        v->startOffset = start;
        v->playStart = start;
        v->playStartFraction = 0.0f;
        v->stream.position.frame = start;
        v->stream.position.fraction = 0.0f;
        v->stream.direction = 1;
        if (!activateVoice(*v)) {
            releaseVoiceWindows(*v);
            voicePool.unlinkInUse(v);
            previewRunState.store(BPreviewRequest::kIdle, std::memory_order_release);
            return;
        }
        // Set only once the voice is active, so a failed start never shows as playing.
        previewRunState.store(BPreviewRequest::kPlaying, std::memory_order_release);
        return;
    }
    // The state stays at stop while the voice fades, so this branch runs again in each block: the
    // first pass starts the fade, later ones find it under way, and the pass that finds no preview
    // voice reports the end.
    if (state == BPreviewRequest::kStop && previewZone.sample) {
        for (BVoice* v = voicePool.inUseHead(); v; v = v->tail.next) {
            if (!v->isPreview)
                continue;
            if (v->fadeState != BVoice::kFadingOut && v->fadeState != BVoice::kFadeFinished)
                v->startFadeOut(0, kPreviewFadeMs, true);
            return;
        }
        // No preview voice is left to stop: the preview has ended.
        int32_t expected = BPreviewRequest::kStop;
        // Exchanged only if the state is still stop, so a new request stored in the meantime is
        // not overwritten.
        previewRunState.compare_exchange_strong(expected, BPreviewRequest::kFinished, std::memory_order_acq_rel);
    }
}

// ---------------------------------------------------------------------------
// Editor keyboard

void BEngine::drainKeyboardQueue() noexcept
{
    // Bit 0 of the output mode, read once so that the events of one drain share the same echo
    // setting.
    const uint8_t echo = uint8_t(gPreferences.midiOutMode & 1);
    guiMidiEvents.drain([this, echo](const GuiMidiEvent& e) noexcept {
        const int32_t code = e.key.load(std::memory_order_relaxed);
        int32_t kind = 0;
        int32_t data1 = 0;
        int32_t data2 = 0;
        if (code >= 0 && code < 128) {
            // The sign of the value tells press from release: key 60 with 100 becomes a note-on at
            // velocity 100, with -64 a note-off at velocity 64. A value of 0 is a note-off.
            kind = e.value > 0 ? 0x90 : 0x80;
            data1 = code;
            data2 = e.value > 0 ? e.value : -e.value;
        } else if (code == GuiMidiEvent::kPitchBend) {
            data1 = e.value & 127;
            data2 = ((e.value - 8192) >> 7) & 127;
            kind = 0xE0;
        } else if (code == GuiMidiEvent::kModulationWheel) {
            kind = 0xB0;
            data1 = 1;
            data2 = e.value;
        } else if (code == GuiMidiEvent::kProgramChange) {
            kind = 0xC0;
            data1 = e.value;
        } else {
            return;
        }
        // Checked before an event is taken, so a rejected channel leaves no half-filled event
        // behind.
        if (e.channel < 0 || e.channel >= 64)
            return;
        BEngineEvent* node = newScheduledMidiEvent();
        // When no event can be had, the keyboard event is dropped.
        if (!node)
            return;
        node->channel = e.channel;
        node->kind = kind;
        node->data1 = data1;
        node->data2 = data2;
        node->echo = echo;
        node->address = e.target;
        node->fromUi = 1;
    });
}

// ---------------------------------------------------------------------------
// Mute fades

void BEngine::fadeOutMutedSlotVoices() noexcept
{
    BBank& r = rack();
    // The exchange reads and clears the flag in one step, so a mute change that arrives afterwards
    // sets it again and is handled in a later block.
    if (!r.muteChanged.exchange(false, std::memory_order_acq_rel))
        return;
    // Every muted slot, empty or not (an empty one has no voices): a slot
    // being loaded is locked, and what it holds is not read here.
    uint64_t muted = 0;
    // One bit per slot in a 64-bit mask, so the slot count may not exceed 64. Gathering the slots
    // first lets the voice list be walked once.
    for (int32_t i = 0; i < BBank::kSlotCount; ++i)
        if (r.effectiveMute[i] && r.slot(i))
            muted |= uint64_t(1) << i;
    if (!muted)
        return;
    for (BVoice* v = voicePool.inUseHead(); v; v = v->tail.next) {
        // Voices outside the rack's slots are passed over; this also keeps the shift below within
        // the mask.
        if (v->address < 0 || v->address >= BBank::kSlotCount * BProgramContainer::kPrograms)
            continue;
        if (!(muted & (uint64_t(1) << (v->address / BProgramContainer::kPrograms))))
            continue;
        // Unlike the preview's stop, a voice already fading out is given this fade as well; only a
        // finished one is left alone.
        if (v->fadeState != BVoice::kFadeFinished)
            v->startFadeOut(0, kMuteFadeMs, true);
    }
}

// ---------------------------------------------------------------------------
// Reference tone and metronome

bool BEngine::toneOrMetronomeSounds() const noexcept
{
    // The hold counter keeps the render being called after the transport stops, so that the last
    // click can die away.
    return referenceToneOn || (metronomeOn && transportPlaying) || toneMetronome.holdCounter > 0;
}

void BEngine::renderToneAndMetronome(bool overwrite, int32_t frames) noexcept
{
    float* out[kMaxToneChannels] = {};
    const int32_t n = stripZeroBuffers(rack(), out);
    const float rate = sampleRate;
    // Written as a negated comparison so that a NaN rate is refused too.
    if (n <= 0 || frames <= 0 || !(rate > 0.0f))
        return;
    BToneMetronomeState& t = toneMetronome;
    // The first sound written may replace the strip's content; after the tone this is cleared, so
    // the click adds to it.
    bool write = overwrite;

    if (referenceToneOn) {
        if (referenceToneRestart) {
            referenceToneRestart = 0;
            // Sine 0, cosine 1 and gain 0 let the tone start at a zero crossing and fade in.
            t.toneS = 0.0f;
            t.toneC = 1.0f;
            t.toneGain = 0.0f;
        }
        const int32_t note = std::clamp(gPreferences.refTone, 24, 120);
        const float tuning = gPreferences.masterTune;
        // The exponential and the sine are worked out again only when one of their inputs changes.
        if (note != t.toneNote || tuning != t.toneTuning || rate != t.toneRate) {
            t.toneNote = note;
            t.toneTuning = tuning;
            t.toneRate = rate;
            // Note 69 is 440 Hz and each 12 notes double it, so 81 gives 880 Hz; the tuning is a
            // plain factor.
            const double frequency = 440.0 * std::exp2(double(note - 69) / 12.0) * double(tuning);
            // The rotation step of the oscillator below: 440 Hz at 48 kHz gives about 0.0576.
            t.toneCoefficient = float(2.0 * std::sin(M_PI * frequency / double(rate)));
        }
        const float k = t.toneCoefficient;
        const float target = referenceToneVolume;
        float s = t.toneS, c = t.toneC, gain = t.toneGain;
        for (int32_t i = 0; i < frames; ++i) {
            put(out, n, i, gain * kToneLevel * s, write);
            gain += (target - gain) * kSmoothing + kDenormalGuard;
            // The cosine line must use the sine just updated. That keeps the oscillation's size
            // bounded without correction; with the old sine it would grow on each frame.
            s -= c * k;
            c += s * k;
        }
        t.toneS = s;
        t.toneC = c;
        t.toneGain = gain;
        write = false;
    }

    const bool running = metronomeOn && transportPlaying;
    if (!running && t.holdCounter <= 0)
        return;
    int32_t clickAt = -1;
    bool downbeat = false;
    if (running) {
        const int32_t numerator = std::max(activeClock ? activeClock->getNumerator() : 4, 1);
        const int32_t denominator = std::max(activeClock ? activeClock->getDenominator() : 4, 1);
        const double scale = double(denominator) * 0.25;
        // The last beat that starts at or before the block's end, counted in units of the
        // denominator: in 6/8 the scale is 2, so quarter position 2.5 is beat 5.
        const double beat = std::trunc(quarterPosition(currentClockInfo.end) * scale);
        const double framesPerBeat = currentClockInfo.framesPerBeat / scale;
        // Negative when the beat lies after the block's start. In 4/4 with 24,000 frames per beat,
        // a 512-frame block starting at 3.984375 finds beat 4 at offset -375, so the click starts
        // at frame 375, and 4 mod 4 = 0 makes it a downbeat.
        const double offset = (quarterPosition(currentClockInfo.start) * scale - beat) * framesPerBeat;
        // A beat exactly at the block's end belongs to the next block.
        if (offset <= 0.0 && -offset < double(frames)) {
            clickAt = int32_t(-offset);
            downbeat = int64_t(beat) % numerator == 0;
        }
    }
    // Refilled while a click is audible, then lowered by one per block.
    if (t.envelope > 0.0f)
        t.holdCounter = t.holdBlocks;
    else
        --t.holdCounter;
    if (metronomeLevels[0] == BToneMetronomeState::kCoefficientMarker || t.clickRate != rate) {
        t.clickRate = rate;
        // The same oscillator as the tone's: 2 sin(pi f / rate) sounds f,
        // 440 Hz for the beats and about 586.5 Hz for the downbeats.
        metronomeLevels[0] = float(2.0 * std::sin(0.5 * 2764.6016 / double(rate)));
        metronomeLevels[1] = float(2.0 * std::sin(0.5 * 3685.2139 / double(rate)));
        t.clickCoefficient = metronomeLevels[0];
    }
    const float target = metronomeVolume;
    // Renders one stretch of the block with the current click. The state is loaded into locals and
    // stored back, so two calls in a row continue without a break.
    auto run = [&](int32_t from, int32_t to) noexcept {
        const float k = t.clickCoefficient;
        float x = t.clickX, y = t.clickY, envelope = t.envelope, gain = t.clickGain;
        const float step = t.envelopeStep;
        for (int32_t i = from; i < to; ++i) {
            put(out, n, i, gain * kToneLevel * x * envelope, write);
            // Falls in a straight line and stops at 0, after which the click is silent until the
            // next beat.
            envelope = std::clamp(envelope - step, 0.0f, 1.0f);
            gain += (target - gain) * kSmoothing + kDenormalGuard;
            x -= y * k;
            y += x * k;
        }
        t.clickX = x;
        t.clickY = y;
        t.envelope = envelope;
        t.clickGain = gain;
    };
    if (clickAt < 0) {
        run(0, frames);
        return;
    }
    // The previous click's tail sounds up to the new beat and must be rendered before its state is
    // replaced below; at frame 0 this does nothing.
    run(0, clickAt);
    beatBlink.store(kBeatBlinkTicks, std::memory_order_relaxed);
    t.holdCounter = t.holdBlocks;
    t.clickX = 0.0f;
    t.clickY = 1.0f;
    // At 48 kHz the step is about 0.00026, so a downbeat fades from 1 to 0 in 3,840 frames, or 80
    // ms.
    t.envelopeStep = float(kClickDecayPerSecond / double(rate));
    if (downbeat) {
        t.clickCoefficient = metronomeLevels[1];
        t.envelope = 1.0f;
    } else {
        t.clickCoefficient = metronomeLevels[0];
        t.envelope = 0.37f;
        // The step shrinks by the same factor as the starting level, so the quieter beat lasts as
        // long as a downbeat.
        t.envelopeStep *= 0.37f;
    }
    run(clickAt, frames);
}
