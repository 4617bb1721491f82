// The two 12-bit hardware chains (BVintageMachine, BMPC60, BSP1200 in
// source_modes.h): the fetch in chunks, the end of the source, and each
// machine's filters, rings and rate conversion.

#include "engine/sourcemodes/source_modes.h"
#include "engine/voices/modes/machine_fetch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// emulatedPitch clamps to this range and the fetch step takes up what is left. With u = 3.0 the
// machine runs at v = 1.49831 and the source is read u / v = 2.0023 times faster.
constexpr double kMaxEmulatedPitch = 1.49831;
constexpr double kMinEmulatedPitch = 0.5;

// One section y = x + b1·x[n−1] + b2·x[n−2] + a1·y[n−1] + a2·y[n−2], the
// coefficients as the equations add them.
double runSection(BBiquadState& s, double x, double b1, double b2, double a1, double a2) noexcept
{
    // The feedback terms are added, so a1 and a2 carry the opposite sign of the usual textbook
    // form. y must be computed before the histories shift, and each x2 and y2 is saved before x1
    // and y1 are overwritten.
    const double y = x + b1 * s.x1 + b2 * s.x2 + a1 * s.y1 + a2 * s.y2;
    s.x2 = s.x1;
    s.x1 = x;
    s.y2 = s.y1;
    s.y1 = y;
    return y;
}

// Output-filter coefficients of choices 2 .. 5: A0 .. A4 and the gain.
struct SP1200OutputTable {
    double a0, a1, a2, a3, a4, gain;
};
constexpr SP1200OutputTable kSP1200Tables[4] = {
    {1.32910299, 1.52137613, 0.75025004, -0.66894174, -0.73575431, 0.00056860270},
    {1.14968622, 1.38225329, 0.70128715, -0.62430567, -0.69162297, 0.0013706519},
    {0.92429352, 1.23134410, 0.64387345, -0.57817054, -0.65181923, 0.0030597833},
    {0.77876019, 1.11106336, 0.58167791, -0.55631691, -0.62500811, 0.0052240738},
};

constexpr double kSmoothB[7] = {0.018067108, 0.046637315, 0.08319678, 0.09716846,
                                0.08319678,  0.046637315, 0.018067108};
// These are subtracted in BSP1200SmoothingFilter::process, unlike the feedback values runSection
// adds. Entry 0 only keeps the index equal to the delay; the loop starts at 1.
constexpr double kSmoothA[7] = {0.0, -2.1981416, 3.277194, -2.952179, 1.832268, -0.6932547, 0.1316344};

// Frame `index` of channel c of a ring (16 frames, channels at a stride of
// 16).
inline float& ringAt(float* ring, int32_t index, int32_t c) noexcept
{
    // The mask replaces a modulo, so kRingFrames must be a power of two. It also wraps negative
    // indices: right after a reset, index -3 lands on frame 13, which clearChain has zeroed.
    return ring[(index & (BVintageMachine::kRingFrames - 1)) * BVintageMachine::kMaxChannels + c];
}

// The ring read by Hermite interpolation `d` frames behind the newest frame
// (`newest` its index), d held to 1 .. 12 so that every tap is written.
float readBehind(float* ring, int32_t newest, double d, int32_t c) noexcept
{
    // With newest = 20 and d = 2.25, x is 17.75, so i = 17, t = 0.75 and the taps are frames 16 to
    // 19. At d = 1 the last tap lies one past the newest frame, but t is then 0 and gives it no
    // weight. At d = 12 the oldest tap is 13 frames back, still inside the 16-frame ring.
    d = std::clamp(d, 1.0, 12.0);
    const double x = double(newest) - d;
    const double whole = std::floor(x);
    const int32_t i = int32_t(whole);
    const float t = float(x - whole);
    return hermite(ringAt(ring, i - 1, c), ringAt(ring, i, c), ringAt(ring, i + 1, c), ringAt(ring, i + 2, c), t);
}

double musicalPitch(double pitch, double outputRate, double sourceRate) noexcept
{
    // The incoming pitch counts source frames per output frame; u is the speed relative to the
    // source's own rate. Pitch 1 at 48000 Hz output from a 44100 Hz source gives u = 1.088. A zero
    // source rate yields infinity or NaN and falls back to 1.
    const double u = pitch * outputRate / sourceRate;
    return std::isfinite(u) ? u : 1.0;
}

} // namespace

float hermite(float p0, float p1, float p2, float p3, float t) noexcept
{
    // The curve passes through p1 at t = 0 and p2 at t = 1, with slopes taken from the neighbours
    // on either side. Halfway, the weights are -1/16, 9/16, 9/16 and -1/16.
    const float t2 = t * t;
    const float t3 = t2 * t;
    const float m1 = (p2 - p0) * 0.5f;
    const float m2 = (p3 - p1) * 0.5f;
    return p1 * (2.0f * t3 - 3.0f * t2 + 1.0f) + p2 * (-2.0f * t3 + 3.0f * t2) + m1 * (t3 - 2.0f * t2 + t)
           + m2 * (t3 - t2);
}

// --- Cascades ----------------------------------------------------------------

double BMPC60InputFilter::process(double x) noexcept
{
    double y = runSection(s[0], x, -0.28141487, 0.81103861, 0.74932534, -0.68763572);
    y = runSection(s[1], y, 0.08956885, 0.54539299, 0.97501463, -0.33781010);
    y = runSection(s[2], y, 2.36959529, 0.0, 0.51474810, -0.93068129);
    y = runSection(s[3], y, 1.83696651, 0.0, -0.60575694, 0.0);
    y = runSection(s[4], y, -0.83227962, 0.0, 0.04418775, 0.0);
    // A last feed-forward stage and the gain are folded into one line. out1 keeps the fifth
    // section's output before scaling, so the gain never enters the filter's history.
    const double result = (y + 0.67467517 * out1) * -0.01430430;
    out1 = y;
    return result;
}

double BMPC60OutputFilter::process(double x) noexcept
{
    double y = runSection(s[0], x, 1.64301491, 0.78704154, -1.68950641, -0.90469050);
    y = runSection(s[1], y, -0.05572627, 0.00160257, -0.69156682, -0.33692092);
    y = runSection(s[2], y, 0.11763238, 0.0, 0.40236434, -0.21852610);
    y = runSection(s[3], y, 2.05787325, 0.0, 0.04464484, -0.00134661);
    y = runSection(s[4], y, -0.56311470, 0.0, 0.63135499, 0.0);
    y = runSection(s[5], y, 0.58186710, 0.0, 0.58139586, 0.0);
    const double result = (y + 0.14030731 * out1) * 0.86376208;
    out1 = y;
    return result;
}

double BSP1200InputFilter::process(double x) noexcept
{
    double y = runSection(s[0], x, -0.63545704, 0.99903607, 1.36158860, -0.94797438);
    y = runSection(s[1], y, -1.12566161, 1.00022304, 1.34965336, -0.81353265);
    y = runSection(s[2], y, -0.89275962, 1.00032532, 1.41422474, -0.63074571);
    y = runSection(s[3], y, 1.0, 0.0, 0.72238940, 0.0);
    return y * -0.0071456917;
}

double BSP1200SmoothingFilter::process(double input) noexcept
{
    // Shifting runs from the oldest slot down so that no value is overwritten before it is copied.
    // Afterwards y[0] still holds the previous output, which is why the feedback loop skips it
    // until the new one is stored.
    for (int32_t k = 6; k > 0; --k) {
        x[k] = x[k - 1];
        y[k] = y[k - 1];
    }
    x[0] = input;
    double out = 0.0;
    for (int32_t k = 0; k < 7; ++k)
        out += kSmoothB[k] * x[k];
    for (int32_t k = 1; k < 7; ++k)
        out -= kSmoothA[k] * y[k];
    y[0] = out;
    return out;
}

double BSP1200OutputFilter::process(double x, int32_t table) noexcept
{
    // Each row supplies only feedback: a0 and a3 belong to the first section, a1 and a4 to the
    // second, a2 to the third. Section state is kept when the table changes, and the gain is
    // applied outside it.
    const SP1200OutputTable& c = kSP1200Tables[std::clamp(table, 0, 3)];
    double y = runSection(s[0], x, 2.00052595, 1.00052667, c.a0, c.a3);
    y = runSection(s[1], y, 1.99862385, 0.99862450, c.a1, c.a4);
    y = runSection(s[2], y, 1.00085032, 0.0, c.a2, 0.0);
    return y * c.gain;
}

// --- BVintageMachine -----------------------------------------------------------

void BVintageMachine::renderPitched(BMachineScratch& scratch, BVoice& voice, float* const* outputs,
                                    int32_t outputChannels, float pitch, int32_t& frames, int32_t offset) noexcept
{
    renderModulated(scratch, voice, outputs, outputChannels, nullptr, pitch, frames, offset);
}

void BVintageMachine::renderUnpitched(BMachineScratch& scratch, BVoice& voice, float* const* outputs,
                                      int32_t outputChannels, int32_t& frames, int32_t offset) noexcept
{
    // A pitch of 1 advances one source frame per output frame, whatever the two sample rates are.
    renderPitched(scratch, voice, outputs, outputChannels, 1.0f, frames, offset);
}

void BVintageMachine::renderModulated(BMachineScratch& scratch, BVoice& voice, float* const* outputs,
                                      int32_t outputChannels, const float* pitchBuffer, float pitch, int32_t& frames,
                                      int32_t offset) noexcept
{
    // On entry `frames` is the number of frames wanted; on return it is the number left over. The
    // caller's buffers are written from `offset`, while pitchBuffer is indexed from the start of
    // the call.
    const int32_t total = frames;
    if (total <= 0) {
        frames = 0;
        return;
    }
    // The reset waits for the next non-empty render and runs before any frame is fed, so filter
    // and ring contents from earlier playback do not reach the new output.
    if (resetPending) {
        clearChain();
        consumePhase = 0.0;
        renderedFrames = 0;
        resetPending = 0;
    }
    beginRender();

    const double rate = sampleRate > 0.0f ? double(sampleRate) : 44100.0;
    const double sourceRate = machineSourceRate(voice);
    const double fetch = fetchRate();
    const double u = musicalPitch(double(pitch), rate, sourceRate);
    const double v = emulatedPitchFor(u);
    // What v does not make, the fetch makes by reading faster or slower.
    const double step = (u / v) * sourceRate / fetch;
    // Fetch frames consumed per output frame. Multiplied by `step` it gives back the pitch in
    // source frames per output frame, so v shifts work between fetch and machine without changing
    // the overall speed.
    const double perOutput = v * fetch / rate;
    const int32_t channels = machineChannels(voice);
    // Channels beyond the caller's outputs still run through the chain; only the copy into
    // `outputs` is limited.
    const int32_t written = std::min(channels, outputChannels);
    const int32_t limit = looping ? std::min(loopEnd, endFrame) : endFrame;

    float* in[kMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c)
        in[c] = scratch.buffers[c];
    // The per-fetch-frame factors share channel 0's scratch, past the chunk.
    float* factors = pitchBuffer ? scratch.buffers[0] + kChunkFrames : nullptr;

    int32_t done = 0;
    int32_t left = 0;
    float frame[kMaxChannels] = {};
    while (done < total && !finishedFlag) {
        // The chunk: as many fetch frames as the rest of the call needs, at
        // most a chunk's worth.
        double phase = consumePhase;
        // This is a dry run on a copy of the phase; the making loop below repeats the same
        // arithmetic on consumePhase, so both must change together. With perOutput = 2.5 and phase
        // 0, successive outputs take 2, 3, 2 and 3 fetch frames.
        int32_t need = 0;
        int32_t outs = 0;
        while (outs < total - done) {
            const double next = phase + perOutput;
            const int32_t n = std::max(0, int32_t(std::floor(next)));
            if (need + n > kChunkFrames)
                break;
            need += n;
            phase = next - double(n);
            ++outs;
        }
        if (outs == 0) {
            // An output rate so low that one frame needs more than a chunk.
            left = total - done;
            break;
        }
        // Clearing first means that whatever a short fetch does not fill is silence, which is fed
        // through the chain when the source has ended.
        for (int32_t c = 0; c < channels; ++c)
            std::memset(in[c], 0, size_t(need) * sizeof(float));
        if (factors) {
            // The pitch curve has one value per output frame but the fetch wants one per fetch
            // frame, so it is resampled linearly. With need = 10, outs = 4 and done = 8, j = 4
            // falls at 9.6 and mixes 0.4 of value 9 with 0.6 of value 10. Past `last` both
            // neighbours are the same value, which is held.
            const int32_t last = std::min(total - 1, kChunkFrames - 1);
            for (int32_t j = 0; j < need; ++j) {
                const double at = double(j) * double(outs) / double(need) + double(done);
                const int32_t i = std::min(int32_t(at), last);
                const float f = float(at - double(int32_t(at)));
                const float a = pitchBuffer[i];
                const float b = pitchBuffer[std::min(i + 1, last)];
                factors[j] = a + (b - a) * f;
            }
        }
        PlayPosition position{readFrame, readFraction};
        int32_t got = need > 0 ? fetchMachineFrames(scratch, voice, position, step, factors, false, in, need, limit)
                               : 0;
        readFrame = position.frame;
        readFraction = position.fraction;
        if (got < 0) {
            // A read that failed ends the source.
            for (int32_t c = 0; c < channels; ++c)
                std::memset(in[c], 0, size_t(need) * sizeof(float));
            got = 0;
            finishedFlag = 1;
        }
        // A loop that ends exactly at endFrame must not finish the voice: with both at 1000,
        // stopping on frame 1000 is a shortfall while looping and the end otherwise. Frame 1001 is
        // the end in either case.
        if (readFrame >= limit && (readFrame > endFrame || (readFrame >= endFrame && !looping)))
            finishedFlag = 1;
        const int32_t missing = need - got;
        // Not finished, a shortfall is the loop end: make what the frames
        // that arrived allow and owe the rest to the next chunk.
        const int32_t available = finishedFlag ? need : got;
        int32_t used = 0;
        int32_t made = 0;
        bool shortfall = false;
        for (; made < outs; ++made) {
            const double next = consumePhase + perOutput;
            const int32_t n = std::max(0, int32_t(std::floor(next)));
            if (used + n > available) {
                // Frames that did arrive are fed before leaving, so none is lost. If an output
                // needs 2 frames at next = 2.5 and 1 is available, that one is fed and
                // consumePhase stays at 1.5, carrying the debt into the next call.
                const int32_t rest = available - used;
                feedFrames(in, used, rest, channels);
                used += rest;
                consumePhase = next - double(rest);
                shortfall = true;
                break;
            }
            feedFrames(in, used, n, channels);
            used += n;
            consumePhase = next - double(n);
            // consumePhase has to be updated before this call, because BMPC60 derives its read
            // distance from it.
            makeOutputFrame(channels, v, frame);
            const int32_t at = offset + done + made;
            for (int32_t c = 0; c < written; ++c)
                outputs[c][at] = frame[c];
        }
        done += made;
        renderedFrames += made;
        // finishedFlag is still clear here, so a non-zero remainder marks a loop end rather than
        // the end of the source.
        if (shortfall) {
            left = total - done;
            break;
        }
        if (finishedFlag) {
            // Output made from the padding after the source's last frame is counted as not
            // rendered, though it was written. With total = 64, done = 64 and 6 frames owed, the
            // call reports 6 left.
            const double owed = std::nearbyint(missingOutputFrames(missing, rate, v));
            left = int32_t(std::clamp(double(total - done) + owed, 0.0, double(total)));
            break;
        }
    }
    // Reached with frames outstanding when the voice had already finished on entry: nothing is
    // written and the whole request is handed back.
    if (left == 0 && done < total)
        left = total - done;
    frames = left;
}

// --- BMPC60 ------------------------------------------------------------------

float BMPC60::quantise(float x) noexcept { return std::nearbyint(x * 2048.0f) / 2048.0f; }

double BMPC60::emulatedPitch(double u) noexcept
{
    const double v = std::isnan(u) ? 1.0 : std::clamp(u, kMinEmulatedPitch, kMaxEmulatedPitch);
    // Snapping to exactly 1 near unity keeps rounding noise in u out of the machine's phase
    // arithmetic; the tiny remainder moves into the fetch step.
    return v > 0.9999 && v < 1.0001 ? 1.0 : v;
}

double BMPC60::missingOutputFrames(int32_t missing, double rate, double v) const noexcept
{
    // The inverse of perOutput for an 88.2 kHz fetch: 20 missing frames at 44100 Hz are 10 output
    // frames at v = 1 and 20 at v = 0.5.
    return double(missing) * (rate / 44100.0) * 0.5 / v;
}

void BMPC60::clearChain() noexcept
{
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        input[c] = BMPC60InputFilter();
        output[c] = BMPC60OutputFilter();
    }
    std::memset(ringA, 0, sizeof ringA);
    std::memset(ringB, 0, sizeof ringB);
    writeA = writeB = 0;
    phase44 = 0.0;
}

void BMPC60::feedFrames(const float* const* in, int32_t first, int32_t count, int32_t channels) noexcept
{
    for (int32_t j = first; j < first + count; ++j) {
        for (int32_t c = 0; c < channels; ++c)
            ringAt(ringA, writeA, c) = float(input[c].process(double(in[c][j])));
        ++writeA;
    }
}

void BMPC60::makeOutputFrame(int32_t channels, double v, float* out) noexcept
{
    const double rate = double(sampleRate);
    // phase44 counts the 44.1 kHz frames due. At 48000 Hz it grows by 0.91875 per output, so now
    // and then no new frame is made; below 44100 Hz some outputs need more than one.
    phase44 += 44100.0 / rate;
    while (phase44 >= 1.0) {
        phase44 -= 1.0;
        // The 44.1 kHz frame lies 2v·phase 88.2 kHz frames before the
        // consumption point, read two frames behind the newest.
        const double behind = 2.0 + 2.0 * v * phase44 - consumePhase;
        for (int32_t c = 0; c < channels; ++c) {
            // Rounding to steps of 1/2048 happens after interpolation and before the output
            // filter, so the steps sit on the 44.1 kHz samples and the filter smooths them. 0.3
            // becomes 614 / 2048.
            const float sample = quantise(readBehind(ringA, writeA - 1, behind, c));
            ringAt(ringB, writeB, c) = float(output[c].process(double(sample)));
        }
        ++writeB;
    }
    // At this rate phase44 returns to 0 on each output, so the frame two behind the newest is read
    // directly, the same delay the interpolated path has at phase 0.
    if (rate == 44100.0) {
        for (int32_t c = 0; c < channels; ++c)
            out[c] = ringAt(ringB, writeB - 3, c);
        return;
    }
    for (int32_t c = 0; c < channels; ++c)
        out[c] = readBehind(ringB, writeB - 1, 2.0 - phase44, c) * 0.8f;
}

// --- BSP1200 -----------------------------------------------------------------

float BSP1200::quantise(float x) noexcept { return std::nearbyint(x * 724.07733f) * 0.0013810679f; }

double BSP1200::emulatedPitch(double u) noexcept
{
    const double v = std::isnan(u) ? 1.0 : std::clamp(u, kMinEmulatedPitch, kMaxEmulatedPitch);
    return std::fabs(v - 1.0) < 0.0001 ? 1.0 : v;
}

float BSP1200::outputGain(int32_t choice) noexcept
{
    return choice >= 2 && choice <= 5 ? float(kSP1200Tables[choice - 2].gain) : 1.0f;
}

double BSP1200::missingOutputFrames(int32_t missing, double rate, double v) const noexcept
{
    // 26 missing frames of a 104 kHz fetch, at 48000 Hz and v = 1, amount to 12 output frames.
    return double(missing) * (rate / kFetchRate) / v;
}

void BSP1200::clearChain() noexcept
{
    for (int32_t c = 0; c < kMaxChannels; ++c) {
        input[c] = BSP1200InputFilter();
        smoothing[c] = BSP1200SmoothingFilter();
        output[c] = BSP1200OutputFilter();
    }
    std::memset(ringA, 0, sizeof ringA);
    std::memset(ringC, 0, sizeof ringC);
    std::memset(ringD, 0, sizeof ringD);
    std::memset(ringE, 0, sizeof ringE);
    writeA = writeC = writeD = writeE = 0;
    decimation = 0;
    phase26 = 0.0;
    pitchCounter = 0.0;
    // With made26 at 0, makeOutputFrame leaves ring C alone until feedFrames has put a frame in
    // it.
    made26 = 0;
}

void BSP1200::beginRender() noexcept
{
    renderCounter = 0;
    renderRate = 26000.0;
    // A choice outside 2 .. 5 leaves the tables in force; 1 runs no filter.
    if (outputFilter >= 2 && outputFilter <= 5)
        filterTable = outputFilter - 2;
    // Choice 0, or one above 5, therefore still filters, with the table selected last.
    filterOn = outputFilter != 1 ? 1 : 0;
}

void BSP1200::feedFrames(const float* const* in, int32_t first, int32_t count, int32_t channels) noexcept
{
    for (int32_t j = first; j < first + count; ++j) {
        for (int32_t c = 0; c < channels; ++c)
            ringAt(ringA, writeA, c) = float(input[c].process(double(in[c][j])));
        ++writeA;
        // Every fourth frame, without averaging, becomes a 26 kHz frame.
        if (++decimation == 4) {
            decimation = 0;
            for (int32_t c = 0; c < channels; ++c)
                ringAt(ringC, writeC, c) = quantise(ringAt(ringA, writeA - 1, c));
            ++writeC;
            // phase26 is the consumption point relative to the newest ring C frame, so it steps
            // back by one whenever a frame is added, while makeOutputFrame moves it forward by v *
            // 26000 / rate per output.
            phase26 -= 1.0;
            ++made26;
        }
    }
}

void BSP1200::makeOutputFrame(int32_t channels, double v, float* out) noexcept
{
    const double rate = double(sampleRate);
    phase26 += v * 26000.0 / rate;
    pitchCounter += 26000.0 / rate;
    const bool smooth = rate < kFetchRate;
    // The counter keeps growing while no new 26 kHz frame has arrived, and the loop then catches
    // up. At low v it may pick the same ring C frame twice, which repeats samples as the pitch
    // falls.
    if (made26 > 0) {
        while (pitchCounter >= 1.0) {
            pitchCounter -= 1.0;
            // The nearest 26 kHz frame, no interpolation.
            const double behind = 1.0 + pitchCounter * v - phase26;
            // With pitchCounter = 0.25, v = 1 and phase26 = -0.5, behind is 1.75 and k becomes 2.
            // The upper bound of 14 keeps the read within the 16-frame ring.
            const int32_t k = int32_t(std::clamp(std::nearbyint(behind), 0.0, 14.0));
            for (int32_t c = 0; c < channels; ++c)
                ringAt(ringD, writeD, c) = ringAt(ringC, writeC - 1 - k, c);
            // Held four times back to 104 kHz.
            for (int32_t h = 0; h < 4; ++h) {
                // The filters run once for each held copy, so their state advances at 104 kHz;
                // feeding them once per ring D frame would shift their response. Smoothing comes
                // first and is skipped when the output rate reaches the fetch rate.
                for (int32_t c = 0; c < channels; ++c) {
                    double x = double(ringAt(ringD, writeD, c));
                    if (smooth)
                        x = smoothing[c].process(x);
                    if (filterOn)
                        x = output[c].process(x, filterTable);
                    ringAt(ringE, writeE, c) = float(x);
                }
                ++writeE;
            }
            ++writeD;
        }
        made26 = 0;
    }
    // Four ring-E frames per unit of the counter's remaining fraction.
    const double behind = 6.0 - 4.0 * pitchCounter;
    for (int32_t c = 0; c < channels; ++c)
        out[c] = readBehind(ringE, writeE - 1, behind, c);
}
