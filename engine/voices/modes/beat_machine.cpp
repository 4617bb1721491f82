// The beat machine's playback (BSlice in source_modes.h): slice by slice
// along the zone's slice table, each slice in a slot of its nominal length
// at the playback speed, joined by a fade-in that starts just before the
// next marker and cut by a fade-out where the slot ends before the material
// or the material before the slot.

#include "engine/model/loop.h"
#include "engine/samples/slice_table.h"
#include "engine/sourcemodes/source_modes.h"
#include "engine/voices/modes/machine_fetch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kTableLoops = BSlice::kNoLoop;
constexpr int32_t kMaxModeChannels = BVintageMachine::kMaxChannels;

// The slice table as the player reads it.
struct SliceView {
    const BSliceEntry* entries = nullptr;
    int32_t markers = 0;
    int32_t total = 0;
    const BLoop* loops = nullptr;

    int32_t slices() const noexcept { return markers - 1; }
    // A loop takes part with mode 3 or more and a run of slices that lies
    // in the list; a loop stored with a start below 0, a length below 1 or a
    // start past the last slice takes no part.
    bool takesPart(int32_t i) const noexcept
    {
        if (i < 0 || i >= kTableLoops)
            return false;
        const BLoop& loop = loops[i];
        return loop.mode >= 3 && loop.loopStart >= 0 && loop.loopLength >= 1 && loop.loopStart < slices();
    }
    int32_t nextLoop(int32_t from) const noexcept
    {
        for (int32_t i = std::max(from, 0); i < kTableLoops; ++i)
            if (takesPart(i))
                return i;
        return BSlice::kNoLoop;
    }
    int32_t repeatsOf(int32_t i) const noexcept
    {
        if (i < 0 || i >= kTableLoops || loops[i].loopCount <= 0)
            return BSlice::kEndless;
        return loops[i].loopCount;
    }
    int32_t sourceLength(int32_t i) const noexcept
    {
        i = std::clamp(i, 0, markers - 2);
        return std::max(0, entries[i + 1].position - entries[i].position);
    }
};

SliceView viewOf(const SliceTable* table) noexcept
{
    SliceView view;
    if (!table)
        return view;
    view.entries = table->list.entries();
    view.markers = view.entries ? table->list.count() : 0;
    view.total = table->list.endPosition();
    view.loops = table->loops;
    return view;
}

// The part of the state that the move to the next slice changes.
struct SliceStep {
    int32_t index;
    int32_t loop;
    int32_t repeats;
};

// Next slice: the index grows by one, a loop that takes part sends it back
// from its end (a repeat count counts jumps back), and the loop that has
// used its repeats hands over to the next that takes part. False when no
// slice follows.
bool advanceSlice(const SliceView& view, SliceStep& s) noexcept
{
    ++s.index;
    if (view.takesPart(s.loop)) {
        const BLoop& loop = view.loops[s.loop];
        if (int64_t(s.index) == int64_t(loop.loopStart) + int64_t(loop.loopLength)) {
            s.index = loop.loopStart;
            if (s.repeats != BSlice::kEndless && --s.repeats <= 0) {
                s.loop = view.nextLoop(s.loop + 1);
                s.repeats = view.repeatsOf(s.loop);
            }
        }
    }
    return s.index < view.markers - 1;
}

void clearFrames(float* const* outputs, int32_t channels, int32_t from, int32_t to) noexcept
{
    if (to <= from)
        return;
    for (int32_t c = 0; c < channels; ++c)
        std::memset(outputs[c] + from, 0, size_t(to - from) * sizeof(float));
}

} // namespace

bool BSlice::isReady() const noexcept
{
    // A list needs two markers to hold a slice.
    return sourceData && sourceData->isAllocated() && sourceData->list.count() >= 2;
}

void BSlice::start(double) noexcept
{
    sliceIndex = 0;
    sliceFramesLeft = 0;
    nextPrepared = 0;
    finished = 0;
    fadeOutGain = kNoFade;
    fadeInGain = kNoFade;
    const SliceView view = viewOf(isReady() ? sourceData : nullptr);
    loopIndex = view.loops ? view.nextLoop(0) : kNoLoop;
    repeatsLeft = view.loops ? view.repeatsOf(loopIndex) : kEndless;
    enterPending = 1;
}

void BSlice::release() noexcept
{
    if (!isReady())
        return;
    const SliceView view = viewOf(sourceData);
    if (view.takesPart(loopIndex) && view.loops[loopIndex].mode == BLoop::kModeUntilRelease)
        repeatsLeft = 1;
}

void BSlice::reset(float rate) noexcept
{
    setSampleRate(rate);
    start(0.0);
}

void BSlice::copyModeSettings(const BMachineBase& prototype) noexcept
{
    const auto& slice = static_cast<const BSlice&>(prototype);
    sliceAttack = slice.sliceAttack;
    sliceRelease = slice.sliceRelease;
}

void BSlice::renderSlices(BMachineScratch& scratch, BVoice& voice, float* const* outputs, float ratio,
                          const float* factors, bool unity, int32_t& frames) noexcept
{
    const int32_t total = frames;
    const int32_t channels = machineChannels(voice);
    frames = 0;
    if (total <= 0)
        return;
    if (finished || !isReady()) {
        clearFrames(outputs, channels, 0, total);
        return;
    }
    const SliceView view = viewOf(sourceData);
    const BSliceEntry* e = view.entries;
    if (sliceIndex < 0 || sliceIndex >= view.slices()) {
        finished = 1;
        clearFrames(outputs, channels, 0, total);
        return;
    }

    double q = 1.0;
    auto enter = [&]() noexcept {
        const double slot = (double(e[sliceIndex + 1].value) - double(e[sliceIndex].value)) * q + 0.5;
        // Nominal times that do not ascend give an empty slot.
        sliceFramesLeft = std::isnan(slot) ? 0 : int32_t(std::clamp(std::trunc(slot), 0.0, 2147483647.0));
        if (nextPrepared) {
            readFrame = std::clamp(nextReadFrame, 0, std::max(view.total - 1, 0));
            readFraction = nextReadFraction;
            nextPrepared = 0;
        } else {
            readFrame = e[sliceIndex].position;
            readFraction = 0.0f;
        }
        fadeOutGain = kNoFade;
        fadeInGain = kNoFade;
    };

    float* at[kMaxModeChannels] = {};
    int32_t done = 0;
    // Slices entered since the last frame made: a run of empty slots inside
    // an endless loop would otherwise never end the call.
    int32_t emptyEntries = 0;
    while (done < total) {
        const double advance = sourceAdvance(done);
        q = advance > 0.0 ? 1.0 / advance : 1.0e12;
        if (enterPending) {
            enterPending = 0;
            enter();
        }
        const int32_t i = sliceIndex;
        const int32_t k = std::min(total - done, sliceFramesLeft);
        double r = unity ? 1.0 : double(ratio) * (factors ? double(factors[done]) : 1.0);
        if (!(r > 0.0) || !std::isfinite(r))
            r = 1.0;

        // The fade-in: t frames of attack, at most the preceding slice.
        SliceStep state{sliceIndex, loopIndex, repeatsLeft};
        int32_t fadeLength = 0;
        {
            SliceStep saved = state;
            advanceSlice(view, saved);
            int32_t before = saved.index - 1;
            if (before < 0)
                before = view.takesPart(saved.loop)
                             ? view.loops[saved.loop].loopStart + view.loops[saved.loop].loopLength - 1
                             : view.markers - 2;
            const int32_t t = std::min(sliceAttack, view.sourceLength(before));
            double preRoll = 0.0;
            if (r <= 1.0) {
                fadeLength = t;
                preRoll = double(t) * r;
            } else {
                fadeLength = int32_t(double(t) / r);
                preRoll = double(t);
            }
            if (t > 0)
                fadeLength = std::max(fadeLength, 1);
            const bool nextExists = view.nextLoop(loopIndex) < kNoLoop || i < view.markers - 2;
            if (t > 0 && sliceFramesLeft - fadeLength < k && nextExists) {
                if (fadeInGain == kNoFade) {
                    SliceStep next = state;
                    if (advanceSlice(view, next)) {
                        nextReadFrame = e[next.index].position - int32_t(preRoll);
                        nextReadFraction = 0.0f;
                        fadeInGain = 0.0f;
                        nextPrepared = 1;
                    }
                }
                fadeInStep = 1.0f / float(fadeLength);
            }
        }

        // The fade-out, timed by the material when the slot outlasts it.
        int32_t fadeOutFrom = k;
        {
            const bool running = fadeOutGain != kNoFade;
            const double sliceLength = double(view.sourceLength(i));
            double release = double(std::max(sliceRelease, 0));
            double startAt = 0.0;
            if (r * q > 1.0) {
                release = std::min(release, sliceLength);
                if (r > 1.0)
                    release /= r;
                const double material =
                    (double(e[i + 1].position) - (double(readFrame) + double(readFraction))) / r;
                startAt = material - release;
            } else {
                release = std::min(release, sliceLength * q);
                startAt = double(sliceFramesLeft) - release;
            }
            release = std::max(release, 1.0);
            const double first = std::floor(startAt);
            if (running) {
                fadeOutFrom = 0;
            } else if (first < double(k)) {
                fadeOutGain = 1.0f;
                fadeOutStep = float(1.0 / release);
                fadeOutFrom = int32_t(std::max(first, 0.0));
            }
        }

        // The slice's material, never past the next marker.
        int32_t got = 0;
        if (k > 0) {
            for (int32_t c = 0; c < channels; ++c)
                at[c] = outputs[c] + done;
            PlayPosition position{readFrame, readFraction};
            got = fetchMachineFrames(scratch, voice, position, unity ? 1.0 : double(ratio),
                                     unity || !factors ? nullptr : factors + done, unity, at, k,
                                     e[i + 1].position);
            if (got < 0)
                got = 0;
            readFrame = position.frame;
            readFraction = position.fraction;
        }
        if (fadeOutGain != kNoFade)
            for (int32_t j = fadeOutFrom; j < got; ++j) {
                const float g = fadeOutGain;
                for (int32_t c = 0; c < channels; ++c)
                    at[c][j] = g > 0.0f ? at[c][j] * g : 0.0f;
                fadeOutGain -= fadeOutStep;
            }
        // The material ran out before the slot: silence to the slot's end.
        if (got < k)
            clearFrames(at, channels, got, k);

        // The next slice fades in over the end of this step.
        if (fadeInGain != kNoFade && k > 0) {
            const int32_t from = std::clamp(sliceFramesLeft - fadeLength, 0, k);
            const int32_t count = k - from;
            if (count > 0) {
                float* next[kMaxModeChannels] = {};
                for (int32_t c = 0; c < channels; ++c) {
                    next[c] = scratch.buffers[c];
                    std::memset(next[c], 0, size_t(count) * sizeof(float));
                }
                PlayPosition position{nextReadFrame, nextReadFraction};
                fetchMachineFrames(scratch, voice, position, unity ? 1.0 : double(ratio),
                                   unity || !factors ? nullptr : factors + done + from, unity, next, count,
                                   view.total);
                nextReadFrame = position.frame;
                nextReadFraction = position.fraction;
                for (int32_t j = 0; j < count; ++j) {
                    const float g = fadeInGain;
                    for (int32_t c = 0; c < channels; ++c) {
                        float& o = at[c][from + j];
                        o = g < 1.0f ? o + g * next[c][j] : next[c][j];
                    }
                    fadeInGain += fadeInStep;
                }
            }
        }

        sliceFramesLeft -= k;
        done += k;
        if (k > 0)
            emptyEntries = 0;
        if (sliceFramesLeft > 0)
            continue;
        if (!advanceSlice(view, state)) {
            finished = 1;
            clearFrames(outputs, channels, done, total);
            return;
        }
        sliceIndex = state.index;
        loopIndex = state.loop;
        repeatsLeft = state.repeats;
        enter();
        if (++emptyEntries >= view.markers) {
            clearFrames(outputs, channels, done, total);
            return;
        }
    }
}
