// The surround panner's setter, delay memory, display position and
// renderer.
#include "engine/effects/effect_spatial.h"

#include "engine/render/render_context.h"
#include "engine/serialisation/blocks/par_fx_surround.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 6.28318530717959f;
constexpr float kHalfPi = 1.57079632679490f;
constexpr float kPairGainGlide = 0.00055555557f;
constexpr float kAirWarp = 0.29340799301564635f;

// A quarter wave of the sine (index 1024 is a quarter turn) and the arcsine over -1 .. 1 (index
// 512 is 0). tableSine and tableArcsine look up the nearest entry without interpolation.
struct PannerTables {
    float sine[1025];
    float arcsine[1025];
};

PannerTables buildPannerTables() noexcept
{
    PannerTables t{};
    for (int32_t k = 0; k <= 1024; ++k) {
        t.sine[k] = float(std::sin(k * 6.283185307179586 / 4096.0));
        t.arcsine[k] = float(std::asin(std::clamp(-1.0 + k / 512.0, -1.0, 1.0)));
    }
    return t;
}

// Filled with the program, before any block renders.
const PannerTables gPannerTables = buildPannerTables();

// The sine series to the seventh power; 0 near 0.
float sineSeries(float x) noexcept
{
    if (std::fabs(x) < 1e-4f)
        return 0.0f;
    const float x2 = x * x;
    return x * (1.0f - x2 / 6.0f * (1.0f - x2 / 20.0f * (1.0f - x2 / 42.0f)));
}

// The exponential series to the eighth power.
float exponentialSeries(float x) noexcept
{
    // The caller's scale constant belongs to this truncated sum, not to the true exponential, so
    // changing the number of terms shifts the air filter's cutoff.
    float sum = 1.0f, term = 1.0f;
    for (int32_t k = 1; k <= 8; ++k) {
        term *= x / float(k);
        sum += term;
    }
    return sum;
}

float length(float dx, float dy) noexcept { return std::sqrt(dx * dx + dy * dy); }

// The 4-point, third-order Lagrange value of `line` (n frames, circular)
// at `position`.
float lagrangeRead(const float* line, int32_t n, float position) noexcept
{
    // The whole part selects the sample and the fraction f weights its neighbours; at f = 0 the
    // result is exactly x0. The samples one and two places after the position are read too, so
    // they must already have been written.
    const int32_t i = int32_t(position);
    const float f = position - float(i);
    // position lies in 0 .. n, so every neighbour is at most one length away.
    const auto at = [&](int32_t k) noexcept { return line[k < 0 ? k + n : (k >= n ? k - n : k)]; };
    const float xm = at(i - 1), x0 = at(i), x1 = at(i + 1), x2 = at(i + 2);
    const float fm = f + 1.0f, f1 = f - 1.0f, f2 = f - 2.0f;
    return -xm * f * f1 * f2 / 6.0f + x0 * fm * f1 * f2 / 2.0f - x1 * fm * f * f2 / 2.0f + x2 * fm * f * f1 / 6.0f;
}

// Moves a reader on by one frame. A step other than 1 changes its distance to the write index,
// which moves on by 1; when the countdown runs out the step returns to 1 and the delay holds
// still.
void advance(BEffectSurroundPanner::Reader& reader, int32_t n) noexcept
{
    reader.position += reader.step;
    if (reader.position >= float(n))
        reader.position -= float(n);
    if (reader.countdown > 0 && --reader.countdown == 0)
        reader.step = 1.0f;
}

// The current delay of a reader behind the write index, in 0 .. n.
float currentDelay(const BEffectSurroundPanner::Reader& reader, int32_t write, int32_t n) noexcept
{
    // Negative when the write index has wrapped and the reader has not: with n = 1000, write 10
    // and position 960 give -950, corrected to a delay of 50.
    float d = float(write) - reader.position;
    if (d < 0.0f)
        d += float(n);
    return d;
}

} // namespace

float BEffectSurroundPanner::tableSine(float x) noexcept
{
    // Written as a negated comparison so that NaN also ends here and returns 0.
    if (!(std::fabs(x) >= 1e-7f))
        return 0.0f;
    // Folds the angle into the stored quarter wave. For x = 4 the half turn is taken off, leaving
    // 0.858 with sign -1; entry 560 then gives about -0.757.
    x = std::fmod(x, kTwoPi);
    if (x < 0.0f)
        x += kTwoPi;
    float sign = 1.0f;
    if (x > kPi) {
        x -= kPi;
        sign = -1.0f;
    }
    if (x > kHalfPi)
        x = kPi - x;
    const int32_t k = std::clamp(int32_t(x * (2.0f / kPi) * 1024.0f + 0.5f), 0, 1024);
    return sign * gPannerTables.sine[k];
}

float BEffectSurroundPanner::tableArcsine(float v) noexcept
{
    const float entry = (v * 0.5f + 0.5f) * 1024.0f + 0.5f;
    // The 0.5 in entry rounds to the nearest step of 1/512. NaN takes the middle entry, an angle
    // of 0, because converting it to an integer is undefined.
    const int32_t k = std::isnan(entry) ? 512 : std::clamp(int32_t(entry), 0, 1024);
    return gPannerTables.arcsine[k];
}

int32_t BEffectSurroundPanner::delayBuffersFor(int32_t speakers, int32_t sources, bool speakerDelays,
                                               bool doppler) noexcept
{
    // The pair lines come first and the source lines after them; process relies on this order for
    // its indices. With 6 speakers, 2 sources and both switches on this is 12 + 3 = 15 lines.
    return (speakerDelays ? speakers * sources : 0) + (doppler ? sources + 1 : 0);
}

void BEffectSurroundPanner::releaseDelayMemory() noexcept
{
    if (block.isAllocated())
        block.free();
    delayBuffers = 0;
}

// Makes the memory match the current layout, switches and tail length. If the allocation fails,
// delayBuffers stays 0 and process renders without delays.
void BEffectSurroundPanner::allocateDelayMemory() noexcept
{
    const int32_t buffers = delayBuffersFor(layouts[0].count, layouts[1].count, switches[kSpeakerDelays] != 0,
                                            switches[kDopplerEffect] != 0);
    const uint32_t bytes = uint32_t(buffers) * uint32_t(tailLength) * sizeof(float);
    // Nothing to do when count and size agree and a block exists exactly when bytes are needed.
    // Returning here keeps the sound already in the lines.
    if (buffers == delayBuffers && block.size() == bytes && (bytes == 0) != block.isAllocated())
        return;
    releaseDelayMemory();
    if (bytes > 0 && block.alloc(bytes, true) == kHeapOk)
        delayBuffers = buffers;
    // The readers still refer to the old lines, so the next process call must restart them through
    // startLines, even when no memory is held now.
    rebuild = 1;
}

float* BEffectSurroundPanner::delayBuffer(int32_t index) const noexcept
{
    // Valid only while the block is allocated and index is below delayBuffers; neither is checked
    // here.
    return static_cast<float*>(block.data()) + size_t(index) * size_t(tailLength);
}

void BEffectSurroundPanner::setPannerParameters(const BParFXSurroundPanner& p) noexcept
{
    parametersChanged = 1;
    // Six units double the gain: 6 gives 2, 0 gives 1 and -6 gives 0.5.
    lfeGain = std::exp2(p.lfeVolume / 6.0f);
    // Taken before the members are overwritten, as the comparison further down decides from them
    // whether the delay memory must change.
    const int32_t oldCounts[2] = {layouts[0].count, layouts[1].count};
    const uint8_t oldDelays = switches[kSpeakerDelays], oldDoppler = switches[kDopplerEffect];
    const SurroundPointList* lists[2] = {&p.speakers, &p.sources};
    for (int32_t l = 0; l < 2; ++l) {
        Layout& layout = layouts[l];
        layout.count = std::clamp(lists[l]->count, 0, int32_t(kMaxChannels));
        for (int32_t k = 0; k < layout.count; ++k)
            layout.speakers[k] = {lists[l]->points[k].x, lists[l]->points[k].y, lists[l]->points[k].flags};
    }
    outputChannels = layouts[0].count;
    sourcePosition[kShiftX] = p.offsetX * 0.5f;
    sourcePosition[kShiftY] = p.offsetY * 0.5f;
    sourcePosition[kDistance] = p.offsetDistance * 0.5f;
    sourcePosition[kAngle] = p.offsetAzimuth;
    applyPanPosition(-1);
    switches[kSpeakerDelays] = p.useSpeakerDelays ? 1 : 0;
    switches[kAirAbsorption] = p.useAirAbsorption ? 1 : 0;
    switches[kDopplerEffect] = p.useDopplerEffect ? 1 : 0;
    volumeAlgorithm = p.volumeAlgorithm;
    divergenceFactor = 2.0f * p.divergence;
    amounts[kAmountDelay] = p.amountDelay;
    amounts[kAmountAir] = p.amountAir;
    amounts[kAmountDoppler] = p.amountDoppler;
    // A larger size pulls the sources towards the centre: 0 gives 1.1, and 1 gives 0.1, the same
    // scale computeTargets applies to the speakers.
    sizeFactor = 1.1f - p.size;
    presetSpeakerSetup = p.presetSpeakerSetup;
    // Only these four values determine how many lines are needed. Other changes keep the memory,
    // so moving a source does not silence its delayed sound.
    if (oldCounts[0] != layouts[0].count || oldCounts[1] != layouts[1].count ||
        oldDelays != switches[kSpeakerDelays] || oldDoppler != switches[kDopplerEffect])
        allocateDelayMemory();
    const float cutoff = lowPass.cutoffFromHz(p.lfeXOverFreq);
    lowPass.cutoffTarget = cutoff;
    lowPass.resonanceTarget = 0.0f;
    lowPass.setCoefficients(cutoff, 0.0f);
    lowPass.snapSmoothing();
}

void BEffectSurroundPanner::setModulationInput(int32_t destination, const float* buffer, bool) noexcept
{
    // Destinations 91 .. 94 are distance, angle, x and y.
    static constexpr PositionValue kValueOf[4] = {kDistance, kAngle, kShiftX, kShiftY};
    if (destination >= kFirstDestination && destination < kFirstDestination + 4)
        positionModulation[kValueOf[destination - kFirstDestination]] = buffer;
}

bool BEffectSurroundPanner::hasModulation() const noexcept
{
    return std::any_of(std::begin(positionModulation), std::end(positionModulation),
                       [](const float* b) { return b != nullptr; });
}

// Converts the source's layout point to an angle and radius about the centre (0.5, 0.5), adds the
// current rotation and distance, then shifts the result and clamps it to the unit square.
// Rendering and display share this, so both show the same place.
void BEffectSurroundPanner::placedSource(int32_t source, float& px, float& py) const noexcept
{
    const Speaker& s = layouts[1].speakers[source];
    const float dx = s.x - 0.5f, dy = s.y - 0.5f;
    const float r = length(dx, dy);
    // At the centre there is no direction and the division would be 0 / 0. A ratio of 1 gives
    // angle 0, so an added distance moves such a source along +x.
    const float ratio = r < 0.00001f ? 1.0f : std::fabs(dx) / r;
    // This is the arccosine of the ratio, a first-quadrant angle, which the next two tests mirror
    // into the right quadrant. The point (0.25, 0.25) starts at 45 degrees, becomes 135 because x
    // is low, then 225 because y is low.
    float theta = kHalfPi - tableArcsine(ratio);
    if (s.x < 0.5f)
        theta = kPi - theta;
    if (s.y < 0.5f)
        theta = kTwoPi - theta;
    const float turned = theta + kPi * currentPosition[kAngle];
    const float reach = r + currentPosition[kDistance];
    // A quarter turn added to the sine gives the cosine. A negative reach carries the source
    // through the centre to the opposite side.
    px = std::clamp(0.5f + reach * tableSine(turned + kHalfPi) + currentPosition[kShiftX], 0.0f, 1.0f);
    py = std::clamp(0.5f + reach * tableSine(turned) + currentPosition[kShiftY], 0.0f, 1.0f);
}

bool BEffectSurroundPanner::sourceDisplayPosition(int32_t source, float& x, float& y) const noexcept
{
    if (source < 0 || source >= layouts[1].count)
        return false;
    placedSource(source, x, y);
    return true;
}

// Works out every delay, filter coefficient and gain from the layouts and currentPosition without
// touching the running state. applyPanPosition must therefore come first, and steer and the render
// loop move towards the results.
void BEffectSurroundPanner::computeTargets(Targets& t) const noexcept
{
    const int32_t speakers = layouts[0].count, sources = layouts[1].count;
    const int32_t n = tailLength;
    // Leaves 32 samples of the line spare at a distance of 1, and is the reason process demands
    // more than 32 samples.
    const float span = float(n - 32);
    const float maxDelay = float(n - 1);
    const float p = divergenceFactor;
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    for (int32_t i = 0; i < sources; ++i) {
        float px, py;
        placedSource(i, px, py);
        const float sx = 0.5f + (px - 0.5f) * sizeFactor, sy = 0.5f + (py - 0.5f) * sizeFactor;
        const float centreDistance = length(sx - 0.5f, sy - 0.5f) * kDistanceScale;
        // An amount of 0.5 gives the plain distance delay and 1 doubles it. The lower limit of 2
        // exists because lagrangeRead uses two samples ahead of the position, which a shorter
        // delay would not have written yet.
        t.sourceDelay[i] = std::clamp(
            std::round(std::round(span * centreDistance) * 2.0f * amounts[kAmountDoppler]), 2.0f, maxDelay);
        // The air filter: darker with distance.
        float c = 1.0f - centreDistance;
        const float c5 = c * c * c * c * c;
        c = 6.15f * (1.0f - (1.0f - c5) * 0.6f * amounts[kAmountAir]);
        // With c at its full 6.15 the series less 1 is about 388.7, which puts the cutoff at half
        // the sample rate. Distance and the air amount lower c and with it the cutoff.
        const float fc = (exponentialSeries(c) - 1.0f) * 0.0012864158f * fs;
        const float a = kPi * fc / fs * 0.9987809f;
        const float below = sineSeries(0.5f + a);
        const float k = below != 0.0f ? 0.9999f * sineSeries(0.5f - a) / below : 0.0f;
        const float pole = (k + kAirWarp) / (1.0f + kAirWarp * k);
        t.airPole[i] = pole;
        // Half of 1 - pole, applied to two input samples, makes the filter's gain exactly 1 at
        // zero frequency, so distance dulls the sound without lowering its bass.
        t.airGain[i] = (1.0f - pole) * 0.5f;

        const Speaker& record = layouts[1].speakers[i];
        float sum = 0.0f;
        for (int32_t j = 0; j < speakers; ++j) {
            const Speaker& spk = layouts[0].speakers[j];
            // The speakers shrink to a tenth of the layout around the centre, so a source at the
            // edge can stand outside their ring when sizeFactor is larger.
            const float qx = 0.5f + (spk.x - 0.5f) * 0.1f, qy = 0.5f + (spk.y - 0.5f) * 0.1f;
            const float d = length(sx - qx, sy - qy) * kDistanceScale;
            t.pairDelay[i][j] =
                std::clamp(std::round(std::round(d * span) * amounts[kAmountDelay]), 2.0f, maxDelay);
            if (spk.role == kRoleLowFrequency) {
                // The render loop gives these speakers lfeGain instead. The zero also keeps them
                // out of the power sum.
                t.gain[i][j] = 0.0f;
                continue;
            }
            float g = 1.0f;
            switch (volumeAlgorithm) {
            case kConstPower: {
                float f = length(qx - 0.5f, qy - 0.5f) * kDistanceScale;
                const float edge = 0.70710677f * sizeFactor;
                // Stays 0 for a speaker no further out than the edge; the angle then has no
                // influence, as w becomes 1 and only distance counts.
                f = std::max(0.0f, (f - edge) / (f + edge));
                const float dx = record.x - spk.x, dy = record.y - spk.y;
                const float e = length(dx, dy);
                const float s = tableArcsine(e <= 0.000001f ? 0.0f : dx / e);
                // Turns the arcsine into a full-circle bearing from 0 to two pi. The quadrants
                // join without a jump: at dy = 0 with dx positive, both neighbouring cases give
                // 270 degrees.
                const float h = dy >= 0.0f ? kPi + s : (dx >= 0.0f ? kTwoPi - s : -s);
                const float w = tableSine(h * f * 0.5f + kHalfPi);
                const float dd = std::max(d, 0.01f);
                // Distance is floored at 0.01 so a source on top of a speaker stays finite. With p
                // = 1 and w = 1, distances 0.5 and 1 give 4 and 1, normalised below to 0.8 and
                // 0.2; p = 0 makes all speakers equal.
                g = std::pow(w * w / (dd * dd), p);
                sum += g;
                break;
            }
            case kSinusoid: {
                const float x = kTwoPi * p * d;
                // A quarter cosine that reaches silence at p * d = 0.25. Beyond that the cosine
                // would turn negative, so the gain is held at 0.
                g = x <= kHalfPi ? tableSine(x + kHalfPi) : 0.0f;
                break;
            }
            case kLogarithmic:
                // The gain halves every 1 / (8p) of distance: with p = 1 it is 0.5 at 0.125 and
                // 1/256 at 1.
                g = std::exp2(-8.0f * p * d);
                break;
            default:
                break;
            }
            t.gain[i][j] = g;
        }
        if (volumeAlgorithm == kConstPower)
            for (int32_t j = 0; j < speakers; ++j)
                t.gain[i][j] = sum > 0.0f && std::isfinite(sum) ? t.gain[i][j] / sum : 0.0f;
    }
}

// Restarts with silent lines and each reader already at its target delay, so no sweep is heard at
// the start. It needs targets computed beforehand.
void BEffectSurroundPanner::startLines(const Targets& t) noexcept
{
    if (block.isAllocated())
        std::memset(block.data(), 0, block.size());
    writeIndex = 0;
    const float n = float(tailLength);
    for (int32_t i = 0; i < kMaxChannels; ++i) {
        for (int32_t j = 0; j < kMaxChannels; ++j) {
            // Makes the next render take the target gain at once instead of gliding from a stale
            // value.
            pairGainSet[i][j] = 0;
            // With the write index at 0, a position of n - 100 is read by currentDelay as a delay
            // of 100.
            pairReaders[i][j] = {n - t.pairDelay[i][j], 1.0f, 0};
        }
        sourceReaders[i] = {n - t.sourceDelay[i], 1.0f, 0};
        air[i] = {};
    }
    rebuild = 0;
}

// Changes delays by reading slightly faster or slower rather than jumping, which would click. Each
// control period closes only part of the gap, so the movement slows as it nears the target.
void BEffectSurroundPanner::steer(const Targets& t) noexcept
{
    const int32_t speakers = layouts[0].count, sources = layouts[1].count;
    for (int32_t i = 0; i < sources; ++i) {
        if (switches[kSpeakerDelays])
            for (int32_t j = 0; j < speakers; ++j) {
                Reader& r = pairReaders[i][j];
                const float a = currentDelay(r, writeIndex, tailLength);
                // One tenth of the gap, in whole samples and with opposite sign. From 100 towards
                // 200 it is -10: the step becomes 100 / 110 for 110 frames, after which the delay
                // is 110. Gaps under 10 samples truncate to 0 and start no new movement.
                const float c = std::trunc((t.pairDelay[i][j] - a) * -0.1f);
                if (c != 0.0f && a - c > 0.0f) {
                    r.step = a / (a - c);
                    r.countdown = int32_t(a - c);
                }
            }
        if (switches[kDopplerEffect]) {
            Reader& r = sourceReaders[i];
            const float b = currentDelay(r, writeIndex, tailLength);
            // Eight percent of the gap, here without truncation. From 100 towards 200 the new
            // delay is 108 and the step 100 / 108, so the pitch drops while the source recedes and
            // rises as it approaches.
            const float e = b + 0.08f * (t.sourceDelay[i] - b);
            if (e != b && e >= 1.0f) {
                r.step = b / e;
                r.countdown = int32_t(e);
            }
        }
    }
}

void BEffectSurroundPanner::process(BRenderContext& context, bool replace) noexcept
{
    const int32_t frames = std::clamp(frameCount, 0, BRenderContext::kScratchFrames);
    storeDry(context, frames, replace, false);
    const int32_t speakers = std::min(layouts[0].count, int32_t(kMaxChannels));
    int32_t sources = std::min(layouts[1].count, std::clamp(inputChannelCount, 0, int32_t(kMaxChannels)));
    for (int32_t i = 0; i < sources; ++i)
        if (!inputs[i])
            sources = i;
    for (int32_t j = 0; j < speakers; ++j)
        if (!context.scratch[j])
            return;
    // The render loop adds each source into these buffers, so they must start at zero.
    for (int32_t j = 0; j < speakers; ++j)
        std::fill(context.scratch[j], context.scratch[j] + frames, 0.0f);

    const int32_t n = tailLength;
    // The delays run only with memory that fits the layout.
    const int32_t needed = delayBuffersFor(layouts[0].count, layouts[1].count, switches[kSpeakerDelays] != 0,
                                           switches[kDopplerEffect] != 0);
    // After a failed allocation delayBuffers is 0, so needed exceeds it and both kinds of delay
    // are bypassed while the gains keep working.
    const bool linesReady = needed <= delayBuffers && n > 32;
    const bool pairDelays = linesReady && switches[kSpeakerDelays];
    const bool doppler = linesReady && switches[kDopplerEffect];
    const bool airOn = switches[kAirAbsorption] != 0;
    // Index of the first source line. It uses the full layout counts, not the capped number of
    // sources, because the memory was laid out with those.
    const int32_t pairGroup = switches[kSpeakerDelays] ? layouts[0].count * layouts[1].count : 0;

    Targets t;
    applyPanPosition(-1);
    computeTargets(t);
    // Must follow computeTargets, since the readers are placed from the target delays, and precede
    // the first steer, which measures from them.
    if (rebuild)
        startLines(t);
    const bool modulated = hasModulation();

    runAtControlRate(
        frames,
        [&](int32_t offset) noexcept {
            if (modulated) {
                applyPanPosition(std::min(offset / kControlFrames, 31));
                computeTargets(t);
            }
            steer(t);
        },
        [&](int32_t start, int32_t count) noexcept {
            // Each source and speaker pair writes its lines from this same index; writeIndex
            // itself moves once, after all sources.
            const int32_t write0 = writeIndex;
            for (int32_t i = 0; i < sources; ++i) {
                const float* in = inputs[i] + start;
                // The Doppler reader and the air filter belong to the source, yet run again for
                // each speaker. Every speaker starts from these saved copies, so all hear the same
                // signal, and the source line is merely rewritten with equal samples.
                const Reader source0 = sourceReaders[i];
                const AirState air0 = air[i];
                Reader sourceEnd = source0;
                AirState airEnd = air0;
                float* sourceLine = doppler ? delayBuffer(pairGroup + i) : nullptr;
                for (int32_t j = 0; j < speakers; ++j) {
                    float* out = context.scratch[j] + start;
                    if (layouts[0].speakers[j].role == kRoleLowFrequency) {
                        // Low-frequency speakers collect the plain input without position gain,
                        // delay or air filter; the crossover follows once all sources are summed.
                        for (int32_t k = 0; k < count; ++k)
                            out[k] += in[k] * lfeGain;
                        continue;
                    }
                    Reader src = source0;
                    AirState a = air0;
                    // A reference, unlike the source's copies, because each pair has its own
                    // reader that must advance exactly once per frame.
                    Reader& pair = pairReaders[i][j];
                    float* pairLine = pairDelays ? delayBuffer(i * layouts[0].count + j) : nullptr;
                    float& gain = pairGain[i][j];
                    const float target = t.gain[i][j];
                    if (!pairGainSet[i][j]) {
                        gain = target;
                        pairGainSet[i][j] = 1;
                    }
                    const float pole = t.airPole[i], b = t.airGain[i];
                    int32_t w = write0;
                    for (int32_t k = 0; k < count; ++k) {
                        float v = in[k];
                        const auto airFilter = [&]() noexcept {
                            const float y = b * v + b * a.x1 + pole * a.y1;
                            a.x1 = v;
                            a.y1 = std::fabs(y) < 1e-30f ? 0.0f : y;
                            v = y;
                        };
                        // With pair delays the air filter runs ahead of the lines, otherwise after
                        // the Doppler read. Either way it runs once per frame.
                        if (pairDelays && airOn)
                            airFilter();
                        if (doppler) {
                            // Stored before the read, so at the minimum delay of 2 the newest
                            // sample that lagrangeRead needs is this one.
                            sourceLine[w] = v;
                            v = lagrangeRead(sourceLine, n, src.position);
                            advance(src, n);
                        }
                        if (pairDelays) {
                            pairLine[w] = v;
                            v = lagrangeRead(pairLine, n, pair.position);
                            advance(pair, n);
                        } else if (airOn) {
                            airFilter();
                        }
                        out[k] += v * gain;
                        gain += (target - gain) * kPairGainGlide + 1e-28f;
                        w = w + 1 == n ? 0 : w + 1;
                    }
                    sourceEnd = src;
                    airEnd = a;
                }
                sourceReaders[i] = sourceEnd;
                air[i] = airEnd;
            }
            writeIndex = int32_t((int64_t(write0) + count) % n);
        });

    // The low-frequency speakers: the sum through the crossover, the same
    // filtered signal in each.
    int32_t firstLow = -1;
    for (int32_t j = 0; j < speakers; ++j) {
        if (layouts[0].speakers[j].role != kRoleLowFrequency)
            continue;
        if (firstLow < 0) {
            firstLow = j;
            // The filter runs in place on a single channel. All low-frequency speakers hold the
            // same sum, so filtering once and copying gives the same result and advances the
            // filter state only once per block.
            lowPass.setChannelCount(1);
            lowPass.setInput(context.scratch[j], 0);
            lowPass.setOutput(context.scratch[j], 0);
            lowPass.setFrameCount(frames);
            lowPass.process(context, true);
        } else {
            std::memcpy(context.scratch[j], context.scratch[firstLow], size_t(frames) * sizeof(float));
        }
    }

    // The longest path runs through the source line and the pair line.
    const int32_t drain = (pairDelays ? n : 0) + (doppler ? n : 0);
    // A negative counter means no tail is running. Otherwise it counts frames until the lines have
    // emptied, 2n with both delays on, and ends at once when no delay is active.
    if (tailCounter >= 0) {
        if (drain > 0) {
            tailCounter += frames;
            if (tailCounter >= drain)
                tailCounter = -1;
        } else {
            tailCounter = -1;
        }
    }
    const int32_t saved = outputChannelCount;
    // Only the speakers' scratch channels were filled, so the count is lowered for this write and
    // restored afterwards.
    outputChannelCount = std::min(outputChannelCount, speakers);
    writeOutput(context, frames, replace, false);
    outputChannelCount = saved;
}
