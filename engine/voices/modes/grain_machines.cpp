// The grain machines' playback (BGrainMachine and its three classes in
// source_modes.h): grains laid out along a source playhead that moves at
// the playback speed, the new grain A crossfaded over the old grain B; the
// tone machine adds a second pair at the next marker and a high-pass.
//
// Threads: the render thread that renders the voice. Nothing here
// allocates, locks or waits.

#include "engine/samples/slice_table.h"
#include "engine/sourcemodes/source_modes.h"
#include "engine/voices/modes/machine_fetch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int32_t kGrainChannels = BVintageMachine::kMaxChannels;
// Output frames per read while nothing is modulated; the scratch buffers
// (1,024 floats each) hold four such runs, one per grain the tone machine
// reads besides grain A.
constexpr int32_t kGrainRun = 256;
// Frames per modulation value.
constexpr int32_t kGrainModFrames = 32;
// Layouts in one call that produce nothing before the call gives up (a
// grain always lasts a frame, so this is only a guard).
constexpr int32_t kGrainLayoutGuard = 64;

// The frames of read rate r at output frame j of a run: r, or r × the
// frame's factor; a rate that is not positive and finite reads as 1.
double readRateAt(double ratio, const float* factors, int32_t j) noexcept
{
    double r = factors ? ratio * double(factors[j]) : ratio;
    return r > 0.0 && std::isfinite(r) ? r : 1.0;
}

// The output frames (1 .. `limit`) in which a read at rate `ratio` (times
// factors[j] at output frame j) covers `source` frames.
int32_t framesToRead(double source, int32_t limit, double ratio, const float* factors) noexcept
{
    if (!factors) {
        const double r = readRateAt(ratio, nullptr, 0);
        return int32_t(std::clamp(std::ceil(source / r), 1.0, double(limit)));
    }
    double read = 0.0;
    int32_t n = 0;
    while (n < limit && read < source)
        read += readRateAt(ratio, factors, n++);
    return std::max(n, 1);
}

void clearGrainFrames(float* const* out, int32_t channels, int32_t from, int32_t to) noexcept
{
    if (to <= from)
        return;
    for (int32_t c = 0; c < channels; ++c)
        std::memset(out[c] + from, 0, size_t(to - from) * sizeof(float));
}

// Moves grain `g` on by `source` frames: its read position forward and its
// frames left down.
void moveGrainOn(BGrain& g, double source) noexcept
{
    const double at = double(g.fraction) + source;
    const double whole = std::floor(at);
    g.frame = int32_t(std::clamp(double(g.frame) + whole, 0.0, double(INT32_MAX)));
    g.fraction = float(at - whole);
    if (!(g.fraction < 1.0f)) {
        g.fraction = 0.0f;
        g.frame = g.frame < INT32_MAX ? g.frame + 1 : g.frame;
    }
    g.left = float(std::max(0.0, double(g.left) - source));
}

// The scratch run `part` (0 .. 3) of each channel.
void scratchRun(const BMachineScratch& scratch, int32_t part, int32_t channels, float** into) noexcept
{
    for (int32_t c = 0; c < channels; ++c)
        into[c] = scratch.buffers[c] + part * kGrainRun;
}

} // namespace

// --- Markers -------------------------------------------------------------------

int32_t BMarkerView::position(int32_t i) const noexcept
{
    return count > 0 ? entries[std::clamp(i, 0, count - 1)].position : 0;
}

float BMarkerView::strength(int32_t i) const noexcept
{
    if (count <= 0 || i < 0 || i >= count)
        return 0.0f;
    const float s = sliceEntryStrength(entries[i]);
    return std::isnan(s) ? 0.0f : s;
}

int32_t BMarkerView::find(int32_t hint, double at, bool nearest) const noexcept
{
    if (count <= 0)
        return 0;
    if (!(at < double(total)))
        return count - 1;
    int32_t i = std::clamp(hint, 0, count - 1);
    while (i > 0 && double(entries[i].position) > at)
        --i;
    while (i + 1 < count && double(entries[i + 1].position) <= at)
        ++i;
    if (!nearest || i + 1 >= count || double(entries[i].position) > at)
        return i;
    const double before = at - double(entries[i].position);
    const double after = double(entries[i + 1].position) - at;
    return after < before ? i + 1 : i;
}

// --- The common render -----------------------------------------------------------

float BGrainMachine::sCurve(float c) noexcept
{
    const float d = 2.0f * c;
    if (d > 1.0f) {
        const float rest = std::max(2.0f - d, 0.0f);
        return 1.0f - rest * rest * rest * 0.5f;
    }
    const float e = std::max(d, 0.0f);
    return e * e * e * 0.5f;
}

BMarkerView BGrainMachine::markers() const noexcept
{
    BMarkerView view;
    if (!sourceHasData())
        return view;
    view.entries = sourceData->list.entries();
    view.count = view.entries ? sourceData->list.count() : 0;
    view.total = sourceData->list.endPosition();
    return view;
}

float BGrainMachine::clipGrain(const BGrain& g, double length, int32_t total) noexcept
{
    const double room = double(total) - double(g.frame);
    double held = std::min(length, room);
    if (!(held >= 1.0))
        held = 1.0;
    return float(std::min(held, 2147483647.0));
}

double BGrainMachine::takeOvershoot() noexcept
{
    const double carry = grainOvershoot;
    grainOvershoot = 0.0f;
    if (!(carry > 0.0 && carry < double(grainA.left)))
        return 0.0;
    moveGrainOn(grainA, carry);
    return carry;
}

int32_t BGrainMachine::framesOfGrain(const BGrain& g, int32_t limit, double ratio, const float* factors) const noexcept
{
    if (!(g.left > 0.0f) || limit <= 0)
        return 0;
    if (grainsCountOutputFrames())
        return int32_t(std::min(double(limit), std::ceil(double(g.left))));
    return framesToRead(double(g.left), limit, ratio, factors);
}

bool BGrainMachine::oldGrainLoops() const noexcept
{
    return loopEnd > std::max(loopStart, 0) && grainB.left >= 1.0f && crossfadeOn && !firstGrain;
}

void BGrainMachine::foldOldGrainIntoLoop() noexcept
{
    const int32_t start = std::max(loopStart, 0);
    if (grainB.frame >= loopEnd)
        grainB.frame = start + int32_t((int64_t(grainB.frame) - loopEnd) % (int64_t(loopEnd) - start));
}

float BGrainMachine::readGrain(BMachineScratch& scratch, BVoice& voice, BGrain& g, float* const* out,
                               int32_t channels, int32_t count, double ratio, const float* factors, bool unity,
                               int32_t total) noexcept
{
    const int32_t n = framesOfGrain(g, count, ratio, factors);
    int32_t got = 0;
    if (n > 0) {
        PlayPosition at{g.frame, g.fraction};
        got = std::max(0, fetchMachineFrames(scratch, voice, at, unity ? 1.0 : ratio, unity ? nullptr : factors,
                                             unity, out, n, total));
        g.frame = at.frame;
        g.fraction = at.fraction;
    }
    clearGrainFrames(out, channels, got, count);
    // What the grain counts off: output frames, or the source frames read.
    double used = 0.0;
    if (grainsCountOutputFrames() || unity)
        used = double(n);
    else if (!factors)
        used = double(n) * readRateAt(ratio, nullptr, 0);
    else
        for (int32_t j = 0; j < n; ++j)
            used += readRateAt(ratio, factors, j);
    const double past = used - double(g.left);
    g.left = float(std::max(0.0, -past));
    return unity || grainsCountOutputFrames() || !(past > 0.0) ? 0.0f : float(past);
}

void BGrainMachine::renderGrains(BMachineScratch& scratch, BVoice& voice, float* const* outputs, double ratio,
                                 const float* factors, bool unity, int32_t& frames) noexcept
{
    const int32_t total = frames;
    frames = 0;
    if (total <= 0)
        return;
    const int32_t channels = machineChannels(voice);
    if (resetPending) {
        clearFilterState();
        resetPending = 0;
    }
    const BMarkerView view = markers();
    if (finished || view.count <= 0) {
        finished = 1;
        frames = total;
        return;
    }
    if (unity)
        ratio = 1.0;
    // The playhead's advance changes per modulation value only.
    const bool stepped = speedModBuffer != nullptr;
    float* b[kGrainChannels] = {};
    scratchRun(scratch, 0, channels, b);
    float* a[kGrainChannels] = {};

    int32_t done = 0;
    int32_t idleLayouts = 0;
    while (done < total) {
        const double advance = sourceAdvance(done);
        const int32_t step = stepped ? kGrainModFrames - (done & (kGrainModFrames - 1)) : kGrainRun;
        int32_t limit = std::min({total - done, step, kGrainRun});
        const float* runFactors = factors ? factors + done : nullptr;
        // The old grain, playing on under the crossfade, plays on through
        // the voice's loop as the voice's own read does: past the loop's end
        // (often the sample's end) it would read silence and the note would
        // dip at every grain laid out there. A run stops where it reaches
        // the loop's end; the next one goes on from the loop's start.
        if (oldGrainLoops()) {
            foldOldGrainIntoLoop();
            const double toLoopEnd = double(loopEnd) - double(grainB.frame) - double(grainB.fraction);
            limit = framesToRead(toLoopEnd, limit, unity ? 1.0 : ratio, unity ? nullptr : runFactors);
        }
        const int32_t n = framesOfGrain(grainA, limit, ratio, runFactors);
        if (n > 0) {
            for (int32_t c = 0; c < channels; ++c)
                a[c] = outputs[c] + done;
            const bool withB = grainB.left >= 1.0f && crossfadeOn && !firstGrain;
            grainOvershoot = readGrain(scratch, voice, grainA, a, channels, n, ratio, runFactors, unity, view.total);
            grainOvershootRate = unity ? 1.0f : float(readRateAt(ratio, runFactors, n - 1));
            if (withB)
                readGrain(scratch, voice, grainB, b, channels, n, ratio, runFactors, unity, view.total);
            if (crossfadeOn) {
                const bool atReadRate = crossfadeAtReadRate() && !unity;
                for (int32_t j = 0; j < n; ++j) {
                    const float weight = crossfadeWeight(crossfadePosition);
                    for (int32_t c = 0; c < channels; ++c)
                        a[c][j] = weight * a[c][j] + (withB ? (1.0f - weight) * b[c][j] : 0.0f);
                    crossfadePosition += atReadRate ? crossfadeStep * float(readRateAt(ratio, runFactors, j))
                                                    : crossfadeStep;
                }
                crossfadePosition = std::min(crossfadePosition, 2.0f);
            }
            mixSecondPair(scratch, voice, a, channels, done, n, ratio, runFactors, unity, advance);
            playhead += advance * double(n);
            done += n;
            grainSounded = 1;
            idleLayouts = 0;
            continue;
        }
        // Grain A is done: the next one follows.
        if (grainSounded) {
            firstGrain = 0;
            crossfadeOn = 1;
        }
        grainSounded = 0;
        // Grain B takes over where grain A is.
        grainB.frame = grainA.frame;
        grainB.fraction = grainA.fraction;
        if (loopEnd >= 0 && playhead >= double(loopEnd)) {
            playhead = double(std::max(loopStart, 0));
            loopJumped = 1;
        }
        if (!layOutGrain(view, done, advance)) {
            finished = 1;
            break;
        }
        // Every grain lasts a frame, so this guard never ends a call that
        // could go on.
        if (++idleLayouts > kGrainLayoutGuard)
            break;
    }
    frames = total - done;
}

// --- Time machine ------------------------------------------------------------------

bool BTimeMachine::layOutGrain(const BMarkerView& view, int32_t frame, double advance) noexcept
{
    const float x = grainModBuffer ? grainModBuffer[frame >> kModFramesShift] : 0.0f;
    double length = double(modulatedGrainLength(x));
    if (!markerAligned) {
        const double start = length * std::floor(playhead / length);
        if (!(start < double(endOfSource)))
            return false;
        grainA.frame = int32_t(std::max(start, 0.0));
        grainA.fraction = 0.0f;
    } else {
        if (!(playhead < double(endOfSource)))
            return false;
        const int32_t current = std::clamp(markerIndex, 0, view.count - 1);
        const double g = double(view.position(current + 1) - view.position(current));
        const double f = double(view.strength(current));
        const double h = advance;
        const double look = h >= 1.0 ? 0.5 - 0.5 * h : (h >= 0.25 ? 0.5 / (h * h) - 0.5 : 8.0);
        const double target = std::max(0.0, playhead + g * look * f);
        const bool past = !(target <= double(endOfSource));
        if (!past)
            markerIndex = view.find(markerIndex, target, false);
        const int32_t first = std::clamp(markerIndex, 0, view.count - 1);
        const double reach = past ? playhead : target;
        int32_t last = first + 1;
        if (!past)
            last = std::max(view.find(first, reach + length, false), first + 1);
        const int32_t startAt = view.position(first);
        const int32_t endAt = std::min(last < view.count ? view.position(last) : view.total, endOfSource);
        length = double(endAt) - double(startAt);
        grainA.frame = startAt;
        grainA.fraction = 0.0f;
    }
    grainA.left = clipGrain(grainA, length, view.total);
    grainB.left = grainA.left;
    const float fade = std::max(1.0f, smoothness * grainA.left);
    crossfadePosition = 0.0f;
    crossfadeStep = 1.0f / fade;
    // The new grain and its crossfade begin inside the old grain's last
    // output frame: grains read at a pitch then follow at their exact
    // length, not at whole output frames, and joined at the markers' phase
    // the note keeps its pitch.
    if (const double carry = takeOvershoot(); carry > 0.0) {
        grainB.left = float(std::max(0.0, double(grainB.left) - carry));
        const double share = crossfadeAtReadRate() ? carry : carry / double(grainOvershootRate);
        crossfadePosition = float(share) * crossfadeStep;
    }
    return true;
}

// --- Time machine 2 ----------------------------------------------------------------

bool BTimeMachine2::isTransient(const BMarkerView& view, int32_t i) const noexcept
{
    return transientSwitch && i >= 0 && i < view.count && view.strength(i) >= transientThreshold;
}

int32_t BTimeMachine2::transientLength(const BMarkerView& view, int32_t i) const noexcept
{
    const int32_t from = view.position(i);
    const int64_t reach =
        std::min({int64_t(view.total), int64_t(endOfSource), int64_t(from) + int64_t(std::max(transientSize, 0))});
    int32_t to = view.total;
    for (int32_t k = i + 1; k < view.count; ++k) {
        if (isTransient(view, k) || view.position(k) >= reach) {
            to = view.position(k);
            break;
        }
    }
    return std::max(0, to - from);
}

bool BTimeMachine2::layOutGrain(const BMarkerView& view, int32_t, double advance) noexcept
{
    // 1. The marker nearest to the playhead.
    markerIndex = view.find(markerIndex, playhead, true);
    // A loop that ends past the midpoint of the last marker segment (a
    // short sample looped to its end, whose last marker comes before it):
    // the last whole segment plays on until the playhead reaches the loop's
    // end and jumps back, so the note does not end inside its loop.
    if (markerIndex >= view.count - 1 && view.count >= 2 && loopEnd >= 0 && playhead < double(loopEnd))
        markerIndex = view.count - 2;
    const int32_t current = markerIndex;
    if (!(playhead < double(endOfSource)) || current >= view.count - 1)
        return false;
    const int32_t here = view.position(current);
    const int32_t next = view.position(current + 1);
    // 2. Grain A at the marker.
    grainA.frame = std::min(endOfSource, here);
    grainA.fraction = 0.0f;
    // 3. A transient two markers on: the old grain plays from here.
    const bool restartB = current + 2 < view.count && isTransient(view, current + 2);
    if (restartB) {
        grainB.frame = here;
        grainB.fraction = 0.0f;
    }
    const double segment = double(std::max(0, std::min(next, endOfSource) - here));
    if (isTransient(view, current)) {
        // 4. A transient grain; the old grain is cut quickly.
        grainA.left = clipGrain(grainA, double(transientLength(view, current)), view.total);
        grainB.left = float(double(next - here) / 16.0);
        transientGrain = 1;
    } else {
        // 5. A segment grain; a transient next is played inside one grain
        // that starts early.
        grainA.left = clipGrain(grainA, segment, view.total);
        grainB.left = grainA.left;
        transientGrain = 0;
        if (isTransient(view, current + 1)) {
            // The grains the playhead takes before the marker nearest to it
            // moves on (at the midpoint of the segment), by division: at
            // speed 0 the playhead never gets there.
            const double boundary = (double(here) + double(next)) / 2.0;
            const double perGrain = segment * advance;
            double n = double(view.count);
            if (perGrain > 0.0 && std::isfinite(perGrain))
                n = std::clamp(std::floor((boundary - playhead) / perGrain), 0.0, double(view.count));
            double early = std::min(double(next), n * segment);
            const int32_t lowest = view.find(current, double(next) - early, true);
            for (int32_t k = current - 1; k >= lowest && k >= 0; --k)
                if (isTransient(view, k)) {
                    early = double(here - view.position(k)) / 2.0;
                    break;
                }
            const double startAt = std::max(0.0, double(next) - early);
            grainA.frame = int32_t(startAt);
            grainA.fraction = 0.0f;
            grainA.left = clipGrain(grainA, early + double(transientLength(view, current + 1)), view.total);
        }
    }
    // 6. A linear crossfade over the old grain's frames.
    crossfadePosition = 0.0f;
    crossfadeStep = 1.0f / std::max(grainB.left, 1.0f);
    // The old grain ended inside its last output frame, where this one
    // begins: both grains and the crossfade start as far on as that frame
    // read past the old grain's end (the old grain's read is there
    // already). Grains one marker period long then follow at that exact
    // period, not at whole output frames, and the note keeps its pitch.
    if (const double carry = takeOvershoot(); carry > 0.0) {
        if (restartB)
            moveGrainOn(grainB, carry);
        else
            grainB.left = float(std::max(0.0, double(grainB.left) - carry));
        crossfadePosition = float(carry) * crossfadeStep;
    }
    return true;
}

// --- Tone machine ------------------------------------------------------------------

float BToneMachine::periodFactorAt(int32_t frame) noexcept
{
    float v = periodModBuffer ? periodModBuffer[frame >> kModFramesShift] : 1.0f;
    if (!(v >= kMinimumPeriodFactor))
        v = kMinimumPeriodFactor;
    periodFactor = v;
    return v;
}

bool BToneMachine::layOutGrain(const BMarkerView& view, int32_t frame, double advance) noexcept
{
    if (!(playhead < double(endOfSource)))
        return false;
    markerIndex = view.find(markerIndex, playhead, false);
    if (markerIndex >= view.count - 1)
        return false;
    const double grain = double(periodLength) / double(periodFactorAt(frame));

    // Pair one: grain A at the marker, grain B continuing the old grain A
    // shifted by the distance between the two starts.
    const int32_t start = view.position(markerIndex);
    grainB.frame = int32_t(std::clamp(int64_t(grainB.frame) + int64_t(start) - int64_t(grainAStart), int64_t(0),
                                      int64_t(INT32_MAX)));
    grainA.frame = start;
    grainA.fraction = 0.0f;
    grainAStart = start;
    grainA.left = clipGrain(grainA, grain, view.total);
    grainB.left = grainA.left;
    crossfadePosition = 0.0f;
    crossfadeStep = 1.0f / std::max(1.0f, smoothness * grainA.left);

    // Pair two: at the next marker the playhead reaches, projected forward
    // by whole grains at the advance rate.
    double projected = playhead;
    int32_t ahead = markerIndex;
    const double stride = grain * advance;
    if (advance >= 1.0e-5 && stride > 0.0 && std::isfinite(stride)) {
        const double nextAt = double(view.position(markerIndex + 1));
        const double steps = std::max(1.0, std::ceil((nextAt - playhead) / stride));
        projected = std::min(playhead + steps * stride, double(endOfSource));
        ahead = view.find(markerIndex, projected, false);
    }
    if (ahead != secondMarker) {
        pairMix = 0.0f;
        pairStep = projected != playhead ? float(1.0 / (projected - playhead)) : 0.0f;
    }
    const bool hadSecond = secondMarker >= 0;
    secondMarker = ahead;
    secondSource = projected;
    const int32_t secondStart = view.position(ahead);
    secondB.frame = hadSecond ? int32_t(std::clamp(int64_t(secondA.frame) + int64_t(secondStart)
                                                       - int64_t(secondAStart),
                                                   int64_t(0), int64_t(INT32_MAX)))
                              : secondStart;
    secondB.fraction = secondA.fraction;
    secondA.frame = secondStart;
    secondA.fraction = 0.0f;
    secondAStart = secondStart;
    secondA.left = clipGrain(secondA, grain, view.total);
    secondB.left = hadSecond ? secondA.left : 0.0f;
    secondFadePosition = 0.0f;
    secondFadeStep = 1.0f / std::max(1.0f, smoothness * secondA.left);
    return true;
}

void BToneMachine::mixSecondPair(BMachineScratch& scratch, BVoice& voice, float* const* out, int32_t channels,
                                 int32_t, int32_t count, double ratio, const float* factors, bool unity,
                                 double advance) noexcept
{
    // Nothing of pair two is heard until the mix moves.
    const bool moves = advance >= 1.0e-6 || pairStep <= -1.0e-6f;
    if (pairMix <= 0.0f && (!moves || pairStep == 0.0f)) {
        secondA.left = std::max(0.0f, secondA.left - float(count));
        secondB.left = std::max(0.0f, secondB.left - float(count));
        return;
    }
    const int32_t total = markers().total;
    float* a[kGrainChannels] = {};
    float* b[kGrainChannels] = {};
    scratchRun(scratch, 1, channels, a);
    scratchRun(scratch, 2, channels, b);
    const bool withB = secondB.left >= 1.0f;
    // The pair's grains run in step with pair one's: both were laid out
    // together with one length.
    readGrain(scratch, voice, secondA, a, channels, count, ratio, factors, unity, total);
    if (withB)
        readGrain(scratch, voice, secondB, b, channels, count, ratio, factors, unity, total);
    const float increment = moves ? float(advance) * pairStep : 0.0f;
    for (int32_t j = 0; j < count; ++j) {
        const float weight = sCurve(secondFadePosition);
        const float p = std::clamp(pairMix, 0.0f, 1.0f);
        for (int32_t c = 0; c < channels; ++c) {
            const float second = weight * a[c][j] + (withB ? (1.0f - weight) * b[c][j] : 0.0f);
            out[c][j] = (1.0f - p) * out[c][j] + p * second;
        }
        secondFadePosition += secondFadeStep;
        pairMix = std::min(1.0f, pairMix + increment);
    }
    secondFadePosition = std::min(secondFadePosition, 2.0f);
}

void BToneMachine::clearFilterState() noexcept
{
    std::memset(highPass.channelState, 0, sizeof highPass.channelState);
}

void BToneMachine::postProcess(float* const* channels, int32_t count, int32_t frames) noexcept
{
    if (filterSwitch && highPassCorner > 0.0f)
        highPass.processChannels(channels, count, frames);
}
