// The time machine pro's playback (BTimeMachine3 in source_modes.h): the
// voice's sample is fed to its borrowed kit instance feed by feed and the
// output drained through the slot's output view, the kit's work spread over
// the blocks that consume it.
//
// A round of draining that moves no frame ends the block in silence (once
// the kit has been fed more than its latency can hold), so a kit that stops
// giving output never holds the render thread; negative kit results count
// as nothing.
//
// Threads: the render thread that renders the voice. Nothing here
// allocates, locks or waits.

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/render/render_context.h"
#include "engine/sourcemodes/source_modes.h"
#include "engine/sourcemodes/tm3_resource_manager.h"
#include "engine/voices/modes/machine_fetch.h"
#include "engine/voices/modes/source_mode_render.h"
#include "engine/voices/voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Source frames read per fetch, and the loop granularity of the feed.
constexpr int32_t kFeedChunk = 32;
// Pending steps the high-quality kind runs at once after the first feed.
constexpr int32_t kFirstBlockSteps = 5;
// Rounds of one block at most: each round moves frames or ends the block,
// so this only bounds a kit that keeps answering with single frames.
constexpr int32_t kStretchRoundGuard = 4096;

int32_t renderContextOf(const BMachineScratch& scratch) noexcept
{
    const int32_t t = scratch.context ? scratch.context->threadIndex : 0;
    return std::clamp(t, 0, TM3ResourceManager::kRenderContexts - 1);
}

void silence(float* const* outputs, int32_t channels, int32_t from, int32_t to) noexcept
{
    if (to <= from)
        return;
    for (int32_t c = 0; c < channels; ++c)
        if (outputs[c])
            std::memset(outputs[c] + from, 0, size_t(to - from) * sizeof(float));
}

} // namespace

void BTimeMachine3::applyStretchSettings(bool first) noexcept
{
    float requested = stretchFactor;
    if (!first && lastFeedFrames > 0 && (drift < -10.0f || drift > 10.0f)) {
        requested += drift / float(lastFeedFrames);
        drift = 0.0f;
    }
    float granted = requested;
    if (wrapper->setStretchPitch(granted, pitchFactor) < 0)
        granted = requested;
    stretchError = requested - granted;
    const float c = formantShift > 0.0f ? formantShift * 0.75f : formantShift * 3.0f;
    float f = 1.0f - c;
    if (formantSwitch)
        f *= pitchFactor;
    formantOn = formantSwitch;
    formantValue = f;
    order = envelopeOrder;
    wrapper->setFormant(f, c);
    wrapper->setEnvelopeOrder(order);
}

void BTimeMachine3::readSource(BMachineScratch& scratch, BVoice& voice, int32_t count) noexcept
{
    const int32_t channels = channelCount;
    const BSample* sample = voice.sample;
    const double kitRate = manager ? manager->sampleRate() : 44100.0;
    const double rate = sample ? double(sample->playback.sampleRate) / kitRate * double(sample->playback.factor) : 1.0;
    const bool unity = rate == 1.0;
    const int32_t total = sample ? sample->playback.frameCount : 0;
    VoiceStreamState& st = voice.stream;
    float* at[kMaxChannels] = {};
    int32_t done = 0;
    int32_t jumps = 0;
    while (done < count) {
        const int32_t n = std::min(kFeedChunk, count - done);
        const bool looping = loopEnd >= 0 && loopEnd > loopStart && st.loopPasses >= 0;
        const int32_t limit = looping ? loopEnd : total;
        if (looping && readFrame >= loopEnd) {
            jumpTo(double(loopStart));
            if (st.loopPasses > 0 && --st.loopPasses == 0) {
                voice.leaveLoop(0, false);
                if (!voice.inActiveLoop())
                    st.loopPasses = -1;
            }
            // A loop that cannot be left within one feed ends it as a
            // shortfall.
            if (++jumps <= count)
                continue;
        }
        for (int32_t c = 0; c < channels; ++c)
            at[c] = inputs[c] + done;
        int32_t got = 0;
        if (readFrame < limit) {
            PlayPosition position{readFrame, readFraction};
            got = std::max(0, fetchMachineFrames(scratch, voice, position, unity ? 1.0 : rate, nullptr, unity, at, n,
                                                 limit));
            readFrame = position.frame;
            readFraction = position.fraction;
        }
        if (got < n) {
            silence(at, channels, got, n);
            // At a loop end the next chunk jumps back; past the sample's
            // end the missing frames come off the silence budget.
            if (!(looping && readFrame >= loopEnd)) {
                if (silenceBudget < 0)
                    inputEnded = 1;
                silenceBudget -= n - got;
            }
        }
        done += n;
    }
}

void BTimeMachine3::firstFeed(BMachineScratch& scratch, BVoice& voice) noexcept
{
    applyStretchSettings(true);
    const int32_t n = std::clamp(wrapper->preProcessFrames(), 0, manager ? manager->bufferFrames() : 0);
    readSource(scratch, voice, n);
    emptyView();
    const int32_t made = processorKind == 1 ? wrapper->preProcess(inputs, n, view, viewCapacity)
                                            : wrapper->preProcess(inputs, n, view, viewCapacity, 1);
    if (made > 0)
        viewFill = std::min(made, viewCapacity);
    lastFeedFrames = n;
    primed = 1;
}

int32_t BTimeMachine3::laterFeed(BMachineScratch& scratch, BVoice& voice) noexcept
{
    applyStretchSettings(false);
    const int32_t n = std::clamp(wrapper->inputFramesNeeded(), 0, manager ? manager->bufferFrames() : 0);
    drift += stretchError * float(n);
    readSource(scratch, voice, n);
    lastFeedFrames = n;
    if (wrapper->processInput(inputs, n) == 0)
        pendingSteps = std::max(wrapper->stepCount(), 0);
    return n;
}

void BTimeMachine3::runSteps(int32_t count) noexcept
{
    count = std::min(count, pendingSteps);
    for (int32_t i = 0; i < count; ++i) {
        --pendingSteps;
        if (wrapper->processStep() != 0 && inputEnded) {
            pendingSteps = 0;
            return;
        }
    }
}

int32_t BTimeMachine3::moveOut(float* const* outputs, int32_t at, int32_t count) noexcept
{
    const int32_t n = std::clamp(std::min(viewHeld(), count), 0, count);
    if (n <= 0)
        return 0;
    for (int32_t c = 0; c < channelCount; ++c)
        if (outputs[c] && view[c])
            std::memcpy(outputs[c] + at, view[c] + viewRead, size_t(n) * sizeof(float));
    viewRead += n;
    return n;
}

void BTimeMachine3::renderStretch(BMachineScratch& scratch, BVoice& voice, float* const* outputs, float pitch,
                                  const float* pitchBuffer, int32_t& frames) noexcept
{
    const int32_t k = std::max(frames, 0);
    frames = 0;
    const int32_t sampleChannels = machineChannels(voice);
    // 1. Nothing to play with: the block is silent and the voice ends.
    if (!bound || !wrapper || !wrapper->hasInstance() || outputEnded || !slot
        || slot->channelCapacity < sampleChannels || !manager) {
        finishedFlag = 1;
        silence(outputs, sampleChannels, 0, k);
        return;
    }
    // 2. The sample's channels, staged in this render context's region. The
    // kit reads every channel of its slot, so a mono sample on a stereo slot
    // still hands it a staged (unused) second channel; only the sample's
    // channels are played.
    channelCount = sampleChannels;
    const int32_t context = renderContextOf(scratch);
    const int32_t kitChannels = slot->channelCapacity; // at least the sample's (step 1)
    for (int32_t c = 0; c < kMaxChannels; ++c)
        inputs[c] = c < kitChannels ? manager->stagingInput(context, c) : nullptr;
    if (!inputs[kitChannels - 1]) {
        finishedFlag = 1;
        silence(outputs, sampleChannels, 0, k);
        return;
    }

    // 3 - 5. Stretch and pitch.
    sourceAdvance(0);
    const float g = currentSpeed();
    const float longest = processorKind == 1 ? 25.0f : 50.0f;
    float stretch = std::clamp(1.0f / g, 0.1f, longest);
    float shift = pitch * (pitchBuffer ? pitchBuffer[0] : 1.0f);
    shift = std::isnan(shift) ? 1.0f : std::clamp(shift, 0.01f, 50.0f);
    const float product = shift * stretch;
    if (product < 0.1f || product > 10.0f) {
        const float held = std::clamp(product, 0.1f, 10.0f);
        if (voice.group && voice.group->keyTracking)
            stretch = held / shift;
        else
            shift = held / stretch;
    }
    stretchFactor = stretch;
    pitchFactor = shift;

    int32_t done = 0;
    // Input a block may feed while the kit gives nothing back: a kit holds
    // back up to a few of its own feeds (its latency), never the whole
    // buffer.
    const int64_t feedBudget = int64_t(manager->bufferFrames());
    int64_t fedWithoutOutput = 0;
    // One round: what the view holds goes to the block, then the view is
    // filled anew (the first block feeds before it takes the output, later
    // blocks after). Answers whether the block goes on: a round that moves
    // no frame out, once the kit's latency is fed, ends it.
    const auto round = [&](bool first) noexcept {
        const int32_t moved = moveOut(outputs, done, k - done);
        done += moved;
        int32_t fed = 0;
        if (first)
            fed += laterFeed(scratch, voice);
        runSteps(pendingSteps);
        emptyView();
        int32_t got = 0;
        if (inputEnded && !first) {
            got = wrapper->flush(view, viewCapacity);
            if (got < 1)
                outputEnded = 1;
        } else {
            got = wrapper->getOutput(view, viewCapacity);
            if (!first)
                fed += laterFeed(scratch, voice);
        }
        viewFill = std::clamp(got, 0, viewCapacity);
        if (moved + viewFill > 0) {
            fedWithoutOutput = 0;
            return true;
        }
        fedWithoutOutput += fed;
        return fed > 0 && fedWithoutOutput < feedBudget;
    };

    if (!primed) {
        // 6. The first block.
        firstFeed(scratch, voice);
        bool stalled = false;
        for (int32_t rounds = 0; viewHeld() < k - done && !inputEnded; ++rounds)
            if (!round(true) || rounds > kStretchRoundGuard) {
                stalled = true;
                break;
            }
        if (!stalled && !inputEnded) {
            laterFeed(scratch, voice);
            if (viewHeld() > 0 && processorKind == 1)
                runSteps(kFirstBlockSteps);
        }
    } else if (viewHeld() >= k - done || outputEnded) {
        // 7. Enough in the view: a share of the pending work, so that one
        // feed's work is spread over the blocks that drain it.
        const int32_t held = viewHeld();
        runSteps(held <= 0 ? pendingSteps
                           : int32_t(std::min<int64_t>(pendingSteps, int64_t(pendingSteps) * k / held)));
    } else {
        for (int32_t rounds = 0; viewHeld() < k - done && !outputEnded; ++rounds)
            if (!round(false) || rounds > kStretchRoundGuard)
                break;
    }

    // 8. The block from the view; silence for what is missing.
    done += moveOut(outputs, done, k - done);
    if (done < k)
        silence(outputs, channelCount, done, k);
    if (outputEnded && viewHeld() <= 0) {
        finishedFlag = 1;
        frames = k - done;
    }
}

int32_t TimeMachineProSlots::pooledKind(const BVoice& voice) noexcept
{
    const auto* pro = dynamic_cast<const BTimeMachine3*>(voice.sourceModeCopy);
    if (!pro || !voice.program || !voice.program->resourceManager || !voice.program->resourceManager->isActive())
        return -1;
    if (&voice == &starting_)
        return pro->processorKind;
    return pro->bound ? pro->processorKind : -1;
}

int32_t TimeMachineProSlots::freeEntries(const BProgram& program, int32_t kind) noexcept
{
    const TM3ResourceManager* manager = program.resourceManager;
    if (!manager)
        return 0;
    const auto* pro = dynamic_cast<const BTimeMachine3*>(starting_.sourceModeCopy);
    const int32_t taken = pro && pro->bound && pro->processorKind == kind ? 1 : 0;
    return manager->freeCount(kind, true) + taken;
}
