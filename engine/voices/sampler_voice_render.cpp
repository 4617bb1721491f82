// The per-block walk of a sampler voice (renderSamplerVoice), its look-ahead
// and the voice's loop choice (sample_frame_readers.h, voice.h).

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/render/render_context.h"
#include "engine/render/render_kernels.h"
#include "engine/voices/loop_crossfade.h"
#include "engine/voices/play_position.h"
#include "engine/voices/sample_frame_readers.h"
#include "voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

// Loops 0 .. 7 of a zone play; 8 is "none".
constexpr int32_t kPlayableLoops = VoiceStreamState::kNoLoop;
// Loop-point modulation values come one per this many frames.
constexpr int32_t kModStep = 32;

const BLoop* currentLoop(const BVoice& voice) noexcept
{
    const int32_t i = voice.stream.currentLoop;
    return voice.loops && i >= 0 && i < kPlayableLoops ? &voice.loops[i] : nullptr;
}

// A loop's bounds in sample frames, clamped as BVoice::loopBounds states.
void clampedLoop(const BLoop& loop, int32_t frames, int32_t& start, int32_t& end) noexcept
{
    const int32_t s = loop.workingStart;
    start = s < 0 ? 0 : s < frames - 3 ? s : frames - 4;
    int64_t length = loop.workingLength;
    if (length < 0) {
        end = start + 4;
        return;
    }
    if (s >= 0 && length > int64_t(frames) - s)
        length = int64_t(frames) - s;
    end = start + int32_t(std::max<int64_t>(length, 4));
}

// Sample frames -> play coordinates for a span [start, end).
void toPlay(const BVoice& voice, int32_t frames, int32_t& start, int32_t& end) noexcept
{
    if (voice.stream.reverse()) {
        const int32_t s = start;
        start = frames - end;
        end = frames - s;
    }
}

// The sample end in play coordinates.
int32_t sampleEndInPlay(const BVoice& voice, int32_t frames) noexcept
{
    return voice.stream.reverse() ? frames - voice.startOffset : frames + voice.endOffset;
}


// The crossfade reads its earlier material through the voice's reader.
class ReaderFrameSource final : public BVoiceFrameSource {
public:
    ReaderFrameSource(BEngine& engine, BRenderContext& context) noexcept : engine_(engine), context_(context) {}
    int32_t fetchVoiceFrames(BVoice& voice, float* const* channels, PlayPosition& position, int32_t endLimit,
                             float ratio, bool notUnity, const float* /*pitchPerFrame*/, int32_t from,
                             int32_t to) noexcept override
    {
        const LoopSpan none;
        return ::fetchVoiceFrames(engine_, context_, voice, notUnity, position, endLimit, none, ratio, channels, to,
                                  from);
    }

private:
    BEngine& engine_;
    BRenderContext& context_;
};

// std::lround for the frames a block moved, inline: the library call cost
// more than the rest of the tally. Halves round away from zero, as there;
// the difference x - t is exact, as t is x's integer part.
int64_t roundedFrames(double x) noexcept
{
    if (!(std::fabs(x) < 0x1p52))
        return std::lround(x);
    int64_t t = int64_t(x);
    const double f = x - double(t);
    if (f >= 0.5)
        ++t;
    else if (f <= -0.5)
        --t;
    return t;
}

// Step 1: the voice's pitch ratio for this block. Out of line, with the
// master tune asked first: the product then stays in a register, where
// inside the render (whose later calls it lives across) every factor went
// through the stack, one store and load after another.
[[gnu::noinline]] float voicePitchRatio(const BEngine& engine, const BRenderContext& context,
                                        const BVoice& voice) noexcept
{
    const float masterTune = voice.isAudition ? 1.0f : float(engine.masterTuneValue());
    const BSample& sample = *voice.sample;
    const float rate = engine.sampleRate > 0.0f ? float(sample.playback.sampleRate) / engine.sampleRate : 1.0f;
    float ratio = rate * sample.playback.factor;
    if (!voice.isAudition) {
        ratio *= voice.notePitchFactor * voice.pitchFactor * masterTune;
        if (voice.zone)
            ratio *= voice.zone->zoneTune;
        if (voice.group)
            ratio *= voice.group->tune;
        if (voice.program)
            ratio *= voice.program->tune;
    }
    if (voice.stream.inLoop && voice.inActiveLoop())
        ratio *= currentLoop(voice)->loopTuning;
    if (context.constantPitchValid)
        ratio *= context.constantPitch;
    return ratio;
}

// Hands the context a loop copy for one walk and gives it back the one it
// had after it (the look-ahead's walk runs inside the voice's).
class KeptLoopCopy {
public:
    KeptLoopCopy(BRenderContext& context, LoopFrameCopy* copy) noexcept : context_(context), saved_(context.loopCopy)
    {
        context.loopCopy = copy;
    }
    ~KeptLoopCopy() { context_.loopCopy = saved_; }
    KeptLoopCopy(const KeptLoopCopy&) = delete;
    KeptLoopCopy& operator=(const KeptLoopCopy&) = delete;

private:
    BRenderContext& context_;
    LoopFrameCopy* saved_;
};

} // namespace

namespace {

// BVoice::loopBounds for `loop`, the voice's current loop (or null), in
// line: the walk asks it at every pass through a loop with the loop in
// hand. The frame count is the stream's (VoiceStreamState::frameCount).
[[gnu::always_inline]] inline void boundsOfLoop(const BVoice& voice, const BLoop* loop, int32_t& start,
                                                int32_t& end) noexcept
{
    start = end = 0;
    const BVoice* owner = voice.stream.owner;
    const int32_t frames = owner && owner->sample ? owner->sample->playback.frameCount : 0;
    if (!loop || frames < 4)
        return;
    clampedLoop(*loop, frames, start, end);
    toPlay(voice, frames, start, end);
}

} // namespace

void BVoice::loopBounds(int32_t& start, int32_t& end) const noexcept
{
    boundsOfLoop(*this, currentLoop(*this), start, end);
}

void BVoice::selectLoop(int32_t first, bool skipUntilRelease) noexcept
{
    VoiceStreamState& st = stream;
    st.currentLoop = VoiceStreamState::kNoLoop;
    st.inLoop = 0;
    const int32_t frames = st.frameCount();
    if (!loops || frames < 4)
        return;
    const int32_t sampleEnd = sampleEndInPlay(*this, frames);
    for (int32_t i = std::max(first, 0); i < kPlayableLoops; ++i) {
        const BLoop& loop = loops[i];
        if (loop.mode == BLoop::kModeOff || (skipUntilRelease && loop.mode == BLoop::kModeUntilRelease))
            continue;
        int32_t start = 0;
        int32_t end = 0;
        clampedLoop(loop, frames, start, end);
        const int32_t sampleStart = start;
        const int32_t sampleLength = end - start;
        toPlay(*this, frames, start, end);
        if (start >= sampleEnd)
            continue;
        if (loop.mode != BLoop::kModeOneShot && st.position.frame >= end)
            continue;
        st.currentLoop = i;
        st.loopPasses = loop.loopCount;
        st.loopStart = sampleStart;
        st.loopLength = sampleLength;
        return;
    }
}

bool BVoice::inActiveLoop() const noexcept
{
    const BLoop* loop = currentLoop(*this);
    return loop && loop->mode > 2;
}

void BVoice::leaveLoop(int32_t fadeDelay, bool dryRun) noexcept
{
    if (!isAudition) {
        selectLoop(stream.currentLoop + 1, released != 0);
        return;
    }
    stream.currentLoop = VoiceStreamState::kNoLoop;
    if (!dryRun && fadeState != kFadeFinished)
        startFadeOut(fadeDelay, 10.0f, true);
}

void BVoice::applyRelease() noexcept
{
    released = 1;
    releasePending = 1;
    if (const BLoop* loop = currentLoop(*this); loop && loop->mode == BLoop::kModeUntilRelease) {
        stream.loopPasses = loop->alternatingLoop && stream.reverse() ? 2 : 1;
        loopExitState = stream.loopPasses;
    }
}

namespace {

// modulatedLoopBounds in line: the walk below asks it at every pass through
// a loop, and a short loop is passed several times a block.
[[gnu::always_inline]] inline void inlineLoopBounds(const BVoice& voice, const BLoop* loop, int32_t total,
                                                    const float* loopStartMod, const float* loopEndMod, int32_t done,
                                                    int32_t& loopStart, int32_t& loopEnd) noexcept
{
    boundsOfLoop(voice, loop, loopStart, loopEnd);
    if (loopStartMod || loopEndMod) {
        const int32_t shiftBoth = loopStartMod ? int32_t(loopStartMod[done / kModStep] * float(total)) : 0;
        const int32_t shiftEnd = loopEndMod ? int32_t(loopEndMod[done / kModStep] * float(total)) : 0;
        const int32_t sign = voice.stream.reverse() ? -1 : 1;
        loopStart += sign * shiftBoth;
        loopEnd += sign * (shiftBoth + shiftEnd);
    }
    // The clamps, in this order.
    if (loopStart < 0) {
        loopEnd = std::min(loopEnd - loopStart, total);
        loopStart = 0;
    }
    if (loopEnd >= total) {
        loopStart = std::max(loopStart + (total - loopEnd), 0);
        loopEnd = total;
    }
    if (loopEnd - loopStart < 4) {
        if (loopStart < total - 4)
            loopEnd = loopStart + 4;
        else if (loopStart > 3)
            loopStart = loopEnd - 4;
    }
}

} // namespace

void modulatedLoopBounds(const BVoice& voice, int32_t total, const float* loopStartMod, const float* loopEndMod,
                         int32_t done, int32_t& loopStart, int32_t& loopEnd) noexcept
{
    inlineLoopBounds(voice, currentLoop(voice), total, loopStartMod, loopEndMod, done, loopStart, loopEnd);
}

bool renderSamplerVoice(BEngine& engine, BRenderContext& context, BVoice& voice, const float* loopStartMod,
                        const float* loopEndMod, int32_t frames, int32_t* advanced) noexcept
{
    if (advanced)
        *advanced = 0;
    if (!voice.sample)
        return false;
    VoiceStreamState& st = voice.stream;
    const int32_t total = voice.sample->playback.frameCount;
    const int32_t channels = st.channelCount();
    const bool dry = st.dryRun != 0;
    const bool firstBlock = voice.renderedBlocks == 0;
    // The thread's voice channel buffers, and the second set the loop
    // crossfade reads its earlier material into.
    const int32_t thread = std::clamp(context.threadIndex, 0, kMaxProcessingThreads - 1);
    float* const* channelBuffers = engine.voiceBuffersA[thread];

    const float ratio = voicePitchRatio(engine, context, voice);
    voice.pitchRatio = ratio;
    const bool notUnity = std::fabs(ratio - 1.0f) > kUnityTolerance;

    int32_t lookAheadMoved = 0;
    if (!dry)
        runVoiceLookAhead(engine, context, voice, firstBlock, frames, &lookAheadMoved);

    ReaderFrameSource source(engine, context);
    // A short loop's copy serves every pass of this walk over the block
    // whose windows still hold what it was copied from; a dry run reads
    // no frames.
    LoopFrameCopy loopCopy;
    const KeptLoopCopy keptLoopCopy(context, dry ? nullptr : &loopCopy);
    // The frames the block moved are read by the caller that asks for them
    // and by a streamed voice's look-ahead that still runs (below); most
    // blocks read neither. Where they are not read, a read may take several
    // passes of a short loop, and `moved` then counts only the last of them.
    loopCopy.morePasses = !advanced && !loopStartMod && !loopEndMod ? 1 : 0;
    double moved = 0.0;
    int32_t done = 0;
    // Pieces that read nothing in a row: a guard against a walk that cannot
    // move on (each such piece changes the loop state, so few are expected).
    int32_t emptyPieces = 0;
    while (done < frames) {
        int32_t endLimit = sampleEndInPlay(voice, total);
        LoopSpan span;
        st.crossfadeStart = st.crossfadeEnd = -1;
        int32_t limit = frames;
        bool loopPiece = false;
        int32_t loopStart = 0;
        int32_t loopEnd = 0;
        const BLoop* loop = currentLoop(voice);
        if (loop && loop->mode > 2) {
            if (loopStartMod || loopEndMod)
                limit = std::min(frames, done + kModStep);
            inlineLoopBounds(voice, loop, total, loopStartMod, loopEndMod, done, loopStart, loopEnd);
            if (!(firstBlock && loopEnd + 4 < st.position.frame)) {
                loopPiece = true;
                span.start = loopStart;
                span.end = loopEnd;
                endLimit = loopEnd;
                span.wrapFlags = uint8_t((st.inLoop ? LoopSpan::kWrapBelow : 0)
                                         | (st.loopPasses >= 0 && st.loopPasses != 1 ? LoopSpan::kWrapAbove : 0));
                span.alternating = loop->alternatingLoop ? 1 : 0;
                if (!loop->alternatingLoop && loop->workingXfade > 0) {
                    const int32_t xf = std::max(std::min({loop->workingXfade, loopEnd - loopStart - 1, loopStart}), 0);
                    if (xf > 0) {
                        span.crossfaded = 1;
                        span.wrapFlags = LoopSpan::kWrapAbove;
                        st.crossfadeStart = std::max(loopEnd - xf, loopStart + 1);
                        st.crossfadeEnd = loopEnd;
                    }
                }
            }
        }

        const PlayPosition before = st.position;
        PlayPosition position = st.position;
        const int32_t n = fetchVoiceFrames(engine, context, voice, notUnity, position, endLimit, span, ratio,
                                           channelBuffers, limit, done);
        if (n >= 0)
            moved += positionValue(position) - positionValue(before);
        st.position = position;
        if (n < 0)
            return false;
        if (!dry)
            voice.playedFrames += n;
        // Only a crossfaded span has a crossfade to render: for any other
        // piece the call would answer at its first tests.
        if (loopPiece && span.crossfaded) {
            BLoopCrossfadeBuffers buffers;
            buffers.main = channelBuffers;
            buffers.secondary = engine.voiceBuffersB[thread];
            buffers.channels = channels;
            buffers.pitchPerFrame = context.pitchPerFrameValid ? context.pitchPerFrame : nullptr;
            if (dry || (buffers.secondary[0] && channels > 0))
                renderLoopCrossfade(source, buffers, voice, notUnity, before, position, endLimit, loopStart, loopEnd,
                                    ratio, done + n, done);
        }
        done += n;
        emptyPieces = n > 0 ? 0 : emptyPieces + 1;
        if (done >= frames)
            break;
        if (done >= limit)
            continue;
        if (!loopPiece || emptyPieces > 64) {
            // The sample end.
            if (dry)
                break;
            voice.fadeState = BVoice::kFadeFinished;
            ClearChannelTails(channelBuffers, channels, done, frames);
            break;
        }
        // The loop end: play it again, or move on.
        st.inLoop = 1;
        if (st.loopPasses < 1 || --st.loopPasses > 0) {
            if (!loop->alternatingLoop) {
                st.position.frame += loopStart - loopEnd;
            } else {
                const int32_t endBefore = loopEnd;
                st.direction = -st.direction;
                int32_t startAfter = 0;
                int32_t endAfter = 0;
                voice.loopBounds(startAfter, endAfter);
                const double v = double(st.position.frame) + double(st.position.fraction) + double(ratio)
                                 - double(endBefore) + double(startAfter);
                const double whole = std::floor(v);
                st.position.frame = int32_t(whole);
                st.position.fraction = float(v - whole);
                // A step longer than the loop would land past the far
                // bound again and bounce without end: keep it inside.
                if (st.position.frame >= endAfter)
                    st.position.frame = std::max(endAfter - 1, startAfter);
            }
        } else {
            voice.leaveLoop(done, dry);
        }
    }

    // The frames the block moved, rounded only where they are read: by the
    // caller that asks for them and by a streamed voice's look-ahead that
    // still runs. Most blocks (the engine's own render of a resident
    // sample) read neither, and the rounding sat on the walk's last chain.
    const bool topsUp = !dry && !voice.lookAheadIdle && voice.sample->isStreamed();
    const int64_t movedFrames = advanced || topsUp ? roundedFrames(moved) : 0;
    if (advanced)
        *advanced = int32_t(movedFrames);
    if (!dry) {
        if (topsUp) {
            // Keep the look-ahead a region ahead: top it up while the voice
            // moved further than it did in this block. A look-ahead the
            // block's first call left idle (a sample whose one region is
            // resident) would stay idle and move nothing: no second call.
            int64_t ahead = lookAheadMoved;
            while (!voice.lookAheadIdle && ahead < movedFrames) {
                int32_t got = 0;
                runVoiceLookAhead(engine, context, voice, false, 256, &got);
                if (got <= 0)
                    break;
                ahead += got;
            }
        }
        ++voice.renderedBlocks;
    }
    return true;
}

namespace {

// The look-ahead's dry run, for a voice whose tests in runVoiceLookAhead
// passed. Out of line: most voices (a sample whose one region is resident)
// stop at those tests, and they then cost no call.
[[gnu::noinline]] void runLookAheadDry(BEngine& engine, BRenderContext& context, BVoice& voice, bool firstBlock,
                                       int32_t frames, int32_t* got) noexcept
{
    const float ratio = voice.pitchRatio > 0.0f ? voice.pitchRatio : 1.0f;
    const int32_t lead = int32_t(float(voice.sample->largestRegionBlocks * VoiceStreamState::kWindowFrames) / ratio);
    const VoiceStreamState saved = voice.stream;
    const uint8_t savedFade = voice.fadeState;
    bool applied = false;
    // A look-ahead that fell behind the voice (the voice left a loop the
    // look-ahead still plays, as when the key goes up while the voice sits
    // on the loop end) would stay behind for good: start it again from the
    // voice, as on the first block.
    const VoiceStreamState& ahead = voice.lookAhead;
    const bool behind = voice.stream.currentLoop > ahead.currentLoop
                        || (voice.stream.currentLoop == VoiceStreamState::kNoLoop
                            && ahead.currentLoop == VoiceStreamState::kNoLoop
                            && ahead.position.frame < voice.stream.position.frame);
    if (firstBlock || behind || voice.lookAheadIdle) {
        voice.lookAheadIdle = 0;
        frames += lead;
    } else {
        voice.stream = voice.lookAhead;
        if (voice.releasePending) {
            const BLoop* loop = currentLoop(voice);
            const bool untilRelease = loop && loop->mode == BLoop::kModeUntilRelease;
            voice.applyRelease();
            applied = true;
            if (untilRelease)
                frames += lead;
        }
    }
    voice.stream.dryRun = 1;
    int32_t moved = 0;
    renderSamplerVoice(engine, context, voice, nullptr, nullptr, frames, &moved);
    voice.lookAhead = voice.stream;
    voice.stream = saved;
    voice.stream.dryRun = 0;
    voice.pitchRatio = ratio;
    voice.fadeState = savedFade;
    if (applied)
        voice.releasePending = 0;
    if (got)
        *got = moved;
}

} // namespace

void runVoiceLookAhead(BEngine& engine, BRenderContext& context, BVoice& voice, bool firstBlock, int32_t frames,
                       int32_t* got) noexcept
{
    if (got)
        *got = 0;
    if (!voice.sample || !voice.sample->isStreamed() || voice.stream.dryRun)
        return;
    // A sample whose one region is the resident one: the dry run would
    // claim nothing, and nothing but the look-ahead itself reads its
    // state (the claims give back only regions that are not resident), so
    // it does not run. It moves no frame.
    const BSample& sample = *voice.sample;
    if (sample.regionCount == 1 && sample.regions && sample.regions[0].resident) {
        voice.lookAheadIdle = 1;
        return;
    }
    runLookAheadDry(engine, context, voice, firstBlock, frames, got);
}
