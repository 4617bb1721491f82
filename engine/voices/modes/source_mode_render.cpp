// The source-mode render glue (source_mode_render.h).

#include "engine/voices/modes/source_mode_render.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/modulation/mod_buffers.h"
#include "engine/render/render_context.h"
#include "engine/render/render_kernels.h"
#include "engine/sourcemodes/source_mode_factory.h"
#include "engine/sourcemodes/source_modes.h"
#include "engine/voices/modes/machine_fetch.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_render.h"

#include <algorithm>
#include <cmath>

namespace {

// Steps of the vintage machines: the granularity of the loop-point
// modulation.
constexpr int32_t kVintageStep = 32;
// "Unity": the speed within this of 1.
constexpr double kModeUnityTolerance = 0.000001;
// The modulation destinations the machines read: speed, the time
// machine's grain size and the tone machine's pitch (octaves).
constexpr int32_t kSpeedDestination = 14;
constexpr int32_t kGrainSizeDestination = 12;
constexpr int32_t kPitchDestination = 6;
// Shortest loop a grain machine plays.
constexpr int32_t kGrainLoopMinimum = 4;
// The longest block a mode renders at once.
constexpr int32_t kModeMaxFrames = 1024;

int32_t threadOf(const BRenderContext& context) noexcept
{
    return std::clamp(context.threadIndex, 0, kMaxProcessingThreads - 1);
}

BMachineScratch scratchFor(BEngine& engine, BRenderContext& context) noexcept
{
    BMachineScratch scratch;
    scratch.engine = &engine;
    scratch.context = &context;
    const int32_t thread = threadOf(context);
    for (int32_t c = 0; c < kVoiceChannels; ++c)
        scratch.buffers[c] = engine.voiceBuffersB[thread][c];
    return scratch;
}

// The voice's modulation of `destination` in this block (null when its
// stamp is stale or the voice has none).
const float* voiceModulation(BEngine& engine, const BRenderContext& context, int32_t destination) noexcept
{
    const int32_t thread = threadOf(context);
    if (thread >= engine.processingThreads())
        return nullptr;
    BModBufferManager* pool = engine.threadModBuffers(thread);
    const BModOutputSlot* slot = findModBuffer(*pool, destination * 16, engine.threadClocks[thread].renderSerial);
    return slot ? slot->buffer : nullptr;
}

const float* speedModulation(BEngine& engine, const BRenderContext& context) noexcept
{
    return voiceModulation(engine, context, kSpeedDestination);
}

// The tunings of the voice's zone, group and instrument, with the master
// tune.
double tuningChain(const BEngine& engine, const BVoice& voice) noexcept
{
    double tune = engine.masterTuneValue();
    if (voice.zone)
        tune *= double(voice.zone->zoneTune);
    if (voice.group)
        tune *= double(voice.group->tune);
    if (voice.program)
        tune *= double(voice.program->tune);
    return tune;
}

// Sample rate ÷ engine rate × the sample's tuning factor.
double sampleFactor(const BEngine& engine, const BVoice& voice) noexcept
{
    const BSample& sample = *voice.sample;
    const double rate = engine.sampleRate > 0.0f ? double(sample.playback.sampleRate) / double(engine.sampleRate)
                                                  : 1.0;
    return rate * double(sample.playback.factor);
}

const BLoop* activeLoop(const BVoice& voice) noexcept
{
    const int32_t i = voice.stream.currentLoop;
    if (!voice.loops || i < 0 || i >= VoiceStreamState::kNoLoop)
        return nullptr;
    const BLoop* loop = &voice.loops[i];
    return loop->mode > 2 ? loop : nullptr;
}

bool isUnitySpeed(double speed) noexcept { return std::fabs(speed - 1.0) <= kModeUnityTolerance; }

void mirrorPosition(BVoice& voice, double position) noexcept
{
    const double rounded = std::floor(position + 0.5);
    voice.stream.position.frame = int32_t(std::clamp(rounded, double(INT32_MIN), double(INT32_MAX)));
    voice.stream.position.fraction = 0.0f;
}

} // namespace

bool renderVintageMachineVoice(BEngine& engine, BRenderContext& context, BVoice& voice, const float* loopStartMod,
                               const float* loopEndMod, int32_t frames) noexcept
{
    auto* machine = dynamic_cast<BVintageMachine*>(voice.sourceModeCopy);
    float* const* outputs = engine.voiceBuffersA[threadOf(context)];
    const int32_t channels = machineChannels(voice);
    if (!machine || !voice.sample) {
        ClearChannelTails(outputs, channels, 0, frames);
        return false;
    }
    VoiceStreamState& st = voice.stream;
    const int32_t total = voice.sample->playback.frameCount;

    // 1, 2. The sample end in play coordinates; the in-loop flag.
    machine->setEnd(st.reverse() ? total - voice.startOffset : total + voice.endOffset);
    if (activeLoop(voice))
        st.inLoop = 1;

    // 3, 4. The pitch.
    double ratio = 0.0;
    if (voice.isAudition) {
        ratio = double(machine->speed);
    } else {
        ratio = double(voice.notePitchFactor) * tuningChain(engine, voice);
        if (const BLoop* loop = activeLoop(voice); loop && st.inLoop)
            ratio *= double(loop->loopTuning);
    }
    voice.pitchRatio = float(ratio);
    const double speed = sampleFactor(engine, voice) * ratio * double(voice.pitchFactor);
    const float* perFrame = context.pitchPerFrameValid ? context.pitchPerFrame : nullptr;
    const bool pitched = perFrame || !isUnitySpeed(speed);

    if (machine->finished()) {
        voice.fadeState = BVoice::kFadeFinished;
        ClearChannelTails(outputs, channels, 0, frames);
        return true;
    }

    // 5. Steps of at most 32 frames, never past the loop end.
    BMachineScratch scratch = scratchFor(engine, context);
    int32_t done = 0;
    bool endedEarly = false;
    int32_t emptySteps = 0;
    // Jumps back in this block: a loop that cannot be left would otherwise
    // jump for ever.
    int32_t jumps = 0;
    while (done < frames && !machine->finished()) {
        int32_t step = kVintageStep;
        const BLoop* loop = activeLoop(voice);
        machine->looping = loop ? 1 : 0;
        machine->loopEnd = INT32_MAX;
        if (loop) {
            int32_t loopStart = 0;
            int32_t loopEnd = 0;
            modulatedLoopBounds(voice, total, loopStartMod, loopEndMod, done, loopStart, loopEnd);
            const int32_t rounded = int32_t(std::floor(machine->position() + 0.5));
            if (rounded >= loopEnd && st.loopPasses >= 0) {
                machine->jumpTo(double(loopStart));
                st.position.frame = loopStart;
                st.position.fraction = 0.0f;
                if (st.loopPasses > 0 && --st.loopPasses == 0) {
                    voice.leaveLoop(done, false);
                    // Without a further loop there is nothing left to pass.
                    if (!activeLoop(voice))
                        st.loopPasses = -1;
                }
                if (++jumps > frames + 2) {
                    endedEarly = true;
                    break;
                }
                continue;
            }
            if (rounded < loopEnd) {
                machine->loopEnd = loopEnd;
                step = std::min(loopEnd - rounded, kVintageStep);
            } else {
                // Passes used up: the loop plays on to the sample end.
                machine->looping = 0;
            }
        }
        step = std::min(step, frames - done);
        if (step < 1) {
            endedEarly = true;
            break;
        }
        int32_t left = step;
        if (!pitched)
            machine->renderUnpitched(scratch, voice, outputs, channels, left, done);
        else if (perFrame)
            machine->renderModulated(scratch, voice, outputs, channels, perFrame + done, float(speed), left, done);
        else
            machine->renderPitched(scratch, voice, outputs, channels, float(speed), left, done);
        const int32_t made = std::clamp(step - left, 0, step);
        done += made;
        st.position.frame = machine->readFrame;
        st.position.fraction = machine->readFraction;
        // A step that makes nothing twice in a row (not even after a jump
        // back at the loop end) ends the block.
        emptySteps = made > 0 ? 0 : emptySteps + 1;
        if (emptySteps > 1 || (made == 0 && !loop)) {
            endedEarly = true;
            break;
        }
    }

    // 6. The end of the voice; silence for what was not made.
    if (machine->finished() || endedEarly)
        voice.fadeState = BVoice::kFadeFinished;
    ClearChannelTails(outputs, channels, done, frames);
    return true;
}

bool renderGrainMachineVoice(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t frames) noexcept
{
    auto* machine = dynamic_cast<BGrainMachine*>(voice.sourceModeCopy);
    float* const* outputs = engine.voiceBuffersA[threadOf(context)];
    const int32_t channels = machineChannels(voice);
    if (!machine || !voice.sample) {
        ClearChannelTails(outputs, channels, 0, frames);
        return false;
    }
    auto* tone = dynamic_cast<BToneMachine*>(machine);
    auto* time = dynamic_cast<BTimeMachine*>(machine);

    // 1. The modulation buffers; the tone machine's pitch in octaves becomes
    // period factors, one per 32 frames.
    machine->speedModBuffer = speedModulation(engine, context);
    float periodFactors[kModeMaxFrames / 32 + 1];
    if (time)
        time->grainModBuffer = voiceModulation(engine, context, kGrainSizeDestination);
    const float* pitchOctaves = tone ? voiceModulation(engine, context, kPitchDestination) : nullptr;
    if (tone) {
        tone->periodModBuffer = nullptr;
        if (pitchOctaves && frames <= kModeMaxFrames) {
            const int32_t values = std::min((frames + 31) / 32, int32_t(std::size(periodFactors)));
            for (int32_t i = 0; i < values; ++i)
                periodFactors[i] = FastPow2(pitchOctaves[i]);
            tone->periodModBuffer = periodFactors;
        }
    }

    // 2. The loop and the end of source.
    const int32_t total = voice.sample->playback.frameCount;
    machine->loopEnd = -1;
    machine->loopStart = -1;
    if (activeLoop(voice) && voice.stream.loopPasses >= 0 && total >= kGrainLoopMinimum) {
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
        voice.loopBounds(loopStart, loopEnd);
        machine->loopEnd = std::clamp(loopEnd, 0, total);
        machine->loopStart = std::clamp(loopStart, 0, total - kGrainLoopMinimum);
    }
    machine->endOfSource = int32_t(std::clamp(int64_t(total) + int64_t(voice.endOffset), int64_t(0),
                                              int64_t(INT32_MAX)));

    // 3. The voice's pitch.
    double pitch = double(voice.notePitchFactor) * tuningChain(engine, voice);
    if (voice.isAudition)
        pitch = double(machine->speed);
    voice.pitchRatio = float(pitch);

    // 4, 5. The read rate: the tone machine reads at its formant ratio and
    // makes the pitch with its period; the time machines read at the pitch.
    const float* perFrame = context.pitchPerFrameValid ? context.pitchPerFrame : nullptr;
    double speed = 0.0;
    if (tone) {
        tone->periodLength = BToneMachine::periodFor(double(engine.sampleRate), pitch, double(tone->baseFrequency));
        speed = double(tone->formantRatio) * sampleFactor(engine, voice);
    } else {
        speed = pitch * double(voice.pitchFactor) * sampleFactor(engine, voice);
    }
    const bool unity = !perFrame && isUnitySpeed(speed);

    // 6. Render, or end the voice of a stopped machine.
    int32_t left = frames;
    if (machine->finished) {
        voice.fadeState = BVoice::kFadeFinished;
    } else {
        BMachineScratch scratch = scratchFor(engine, context);
        machine->renderGrains(scratch, voice, outputs, speed, perFrame, unity, left);
        if (machine->finished)
            voice.fadeState = BVoice::kFadeFinished;
    }
    const int32_t made = frames - std::clamp(left, 0, frames);

    // 7. A jump back to the loop start counts a pass.
    VoiceStreamState& st = voice.stream;
    if (machine->loopJumped) {
        machine->loopJumped = 0;
        if (st.loopPasses > 0 && --st.loopPasses == 0) {
            voice.leaveLoop(made, false);
            if (!activeLoop(voice))
                st.loopPasses = -1;
        }
    }

    // 8. The tone machine's high-pass.
    if (tone && made > 0)
        tone->postProcess(outputs, channels, made);

    // 9, 10. The displayed position; silence for what was not made.
    mirrorPosition(voice, machine->position());
    ClearChannelTails(outputs, channels, made, frames);
    return true;
}

int32_t foldIntoLoop(int32_t position, int32_t start, int32_t end) noexcept
{
    const int64_t length = int64_t(end) - int64_t(start);
    if (length <= 0 || position < end)
        return position;
    return int32_t(int64_t(start) + (int64_t(position) - int64_t(start)) % length);
}

bool renderTimeMachineProVoice(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t frames) noexcept
{
    auto* machine = dynamic_cast<BTimeMachine3*>(voice.sourceModeCopy);
    float* const* outputs = engine.voiceBuffersA[threadOf(context)];
    const int32_t channels = machineChannels(voice);
    if (!machine || !voice.sample) {
        ClearChannelTails(outputs, channels, 0, frames);
        return false;
    }
    VoiceStreamState& st = voice.stream;
    const int32_t total = voice.sample->playback.frameCount;

    // 1. The pitch: the note, the tunings and the loop's tuning in a loop.
    double pitch = double(voice.notePitchFactor) * tuningChain(engine, voice);
    const BLoop* loop = st.loopPasses >= 0 ? activeLoop(voice) : nullptr;
    if (loop)
        st.inLoop = 1;
    if (loop && st.inLoop)
        pitch *= double(loop->loopTuning);
    if (voice.isAudition)
        pitch = double(machine->speed);
    voice.pitchRatio = float(pitch);
    pitch *= double(voice.pitchFactor);

    // The loop the feed stops at.
    machine->loopStart = -1;
    machine->loopEnd = -1;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;
    if (loop && total >= kGrainLoopMinimum) {
        voice.loopBounds(loopStart, loopEnd);
        machine->loopStart = std::clamp(loopStart, 0, total - kGrainLoopMinimum);
        machine->loopEnd = std::clamp(loopEnd, 0, total);
    }

    // 2. Render.
    machine->speedModBuffer = speedModulation(engine, context);
    const float* perFrame = context.pitchPerFrameValid ? context.pitchPerFrame : nullptr;
    int32_t left = frames;
    BMachineScratch scratch = scratchFor(engine, context);
    machine->renderStretch(scratch, voice, outputs, float(pitch), perFrame, left);
    const int32_t made = frames - std::clamp(left, 0, frames);

    // 3. The play position moves by the source frames the output stands for.
    const double rate = engine.sampleRate > 0.0f ? double(engine.sampleRate) : 44100.0;
    const double moved = std::floor(double(machine->currentSpeed()) * double(made)
                                        * (double(voice.sample->playback.sampleRate) / rate)
                                        * double(voice.sample->playback.factor)
                                    + 0.5);
    const double position = double(st.position.frame) + (std::isfinite(moved) ? moved : 0.0);
    st.position.frame = int32_t(std::clamp(position, double(INT32_MIN), double(INT32_MAX)));
    st.position.fraction = 0.0f;

    // 4. Back into the loop in one step.
    if (loop && machine->loopEnd >= 0)
        st.position.frame = foldIntoLoop(st.position.frame, machine->loopStart, machine->loopEnd);

    // 5. The end of the voice; silence for what was not made.
    if (machine->finished())
        voice.fadeState = BVoice::kFadeFinished;
    ClearChannelTails(outputs, channels, made, frames);
    return true;
}

bool renderSliceMachineVoice(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t frames) noexcept
{
    auto* machine = dynamic_cast<BSlice*>(voice.sourceModeCopy);
    float* const* outputs = engine.voiceBuffersA[threadOf(context)];
    const int32_t channels = machineChannels(voice);
    if (!machine || !voice.sample) {
        ClearChannelTails(outputs, channels, 0, frames);
        return false;
    }
    // 1. The speed modulation.
    machine->speedModBuffer = speedModulation(engine, context);

    // 2, 3. The read rate.
    double speed = sampleFactor(engine, voice) * double(voice.pitchFactor) * tuningChain(engine, voice);
    if (voice.isAudition)
        speed = double(machine->speed);
    if (context.constantPitchValid)
        speed *= double(context.constantPitch);
    voice.pitchRatio = float(speed);
    const float* perFrame = context.pitchPerFrameValid ? context.pitchPerFrame : nullptr;
    const bool unity = !perFrame && isUnitySpeed(speed);

    // 4. A stopped machine ends the voice.
    int32_t left = frames;
    if (machine->finished) {
        voice.fadeState = BVoice::kFadeFinished;
        left = frames;
    } else {
        BMachineScratch scratch = scratchFor(engine, context);
        machine->renderSlices(scratch, voice, outputs, float(speed), perFrame, unity, left);
    }

    // 5. The displayed position; silence for what was not made.
    mirrorPosition(voice, double(machine->readFrame) + double(machine->readFraction));
    ClearChannelTails(outputs, channels, frames - std::clamp(left, 0, frames), frames);
    return true;
}

bool playSourceModeVoice(BEngine& engine, BRenderContext& context, BVoice& voice, int32_t subtype,
                         const float* loopStartMod, const float* loopEndMod, int32_t frames) noexcept
{
    switch (subtype) {
    case BMachineBase::kSP1200:
    case BMachineBase::kMPC60:
        return renderVintageMachineVoice(engine, context, voice, loopStartMod, loopEndMod, frames);
    case BMachineBase::kBeatMachine:
        return renderSliceMachineVoice(engine, context, voice, frames);
    case BMachineBase::kToneMachine:
    case BMachineBase::kTimeMachine:
    case BMachineBase::kTimeMachine2:
        return renderGrainMachineVoice(engine, context, voice, frames);
    case BMachineBase::kTimeMachinePro:
        return renderTimeMachineProVoice(engine, context, voice, frames);
    default:
        break;
    }
    ClearChannelTails(engine.voiceBuffersA[threadOf(context)], machineChannels(voice), 0, frames);
    return false;
}
