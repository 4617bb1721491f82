// Sample analysis for the editor and the time-stretch modes: the grain marks
// of the tone and time machines (spectral cross-correlation) and the pitch
// marks of the time machine 2 (the pitch-mark detector), made for a group's
// samples, for a zone that joins a group or as the analysis part a load asks
// for, the loop-end search by weighted correlation and the crossing search
// that snaps loop points. Every frame is read through the sample frame read
// cache.

#include "engine/effects/fft_planner_lock.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_frame_reader.h"
#include "engine/samples/sample_readers.h"
#include "engine/services/engine_gui.h"
#include "pitch_marks.h"
#include "varave/gp/critical_section.h"
#include "zone_slicing.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Channel `channel` of frames [first, first + count) into `out`, 0 for
// frames outside the sample or that cannot be read.
void readChannel(const BSample& sample, int32_t channel, int64_t first, int64_t count, std::vector<float>& out)
{
    out.assign(size_t(std::max<int64_t>(count, 0)), 0.0f);
    const int64_t from = std::max<int64_t>(first, 0);
    const int64_t to = std::min<int64_t>(first + count, sample.playback.frameCount);
    if (to <= from)
        return;
    float* channels[] = {out.data() + (from - first)};
    if (!readFramesCached(sample, int32_t(from), int32_t(to), channel, channel + 1, channels))
        std::fill(out.begin(), out.end(), 0.0f);
}

// Empties a mark table of `sample` for a new analysis: false when the sample
// holds no frames to analyse, else the table takes the sample's rate.
bool beginMarkTable(const BSample& sample, SliceTable& table)
{
    table.list.free();
    if (sample.playback.frameCount <= 0 || sample.playback.sampleRate <= 0 || sample.playback.channelCount <= 0)
        return false;
    table.sampleRate = float(sample.playback.sampleRate);
    return true;
}

// Three plans of size n made and destroyed under the process-wide planner
// lock; the transforms run unlocked on the analysis' own buffers.
struct GrainPlans {
    explicit GrainPlans(int32_t n) : window(size_t(n)), snippet(size_t(n)), product(size_t(n)), result(size_t(n))
    {
        QV::GP::ScopedCriticalSection held(fftPlannerLock());
        forwardWindow = fftwf_plan_r2r_1d(n, window.data(), window.data(), FFTW_R2HC, FFTW_ESTIMATE);
        forwardSnippet = fftwf_plan_r2r_1d(n, snippet.data(), snippet.data(), FFTW_R2HC, FFTW_ESTIMATE);
        backward = fftwf_plan_r2r_1d(n, product.data(), result.data(), FFTW_HC2R, FFTW_ESTIMATE);
    }
    ~GrainPlans()
    {
        QV::GP::ScopedCriticalSection held(fftPlannerLock());
        for (fftwf_plan p : {forwardWindow, forwardSnippet, backward})
            if (p)
                fftwf_destroy_plan(p);
    }
    GrainPlans(const GrainPlans&) = delete;
    GrainPlans& operator=(const GrainPlans&) = delete;
    bool ready() const noexcept { return forwardWindow && forwardSnippet && backward; }

    std::vector<float> window, snippet, product, result;
    fftwf_plan forwardWindow = nullptr;
    fftwf_plan forwardSnippet = nullptr;
    fftwf_plan backward = nullptr;
};

// The product of two half-complex spectra of size n, scaled by 1 / n.
void multiplyHalfComplex(const std::vector<float>& a, const std::vector<float>& b, std::vector<float>& out)
{
    const size_t n = a.size();
    const float scale = 1.0f / float(n);
    out[0] = a[0] * b[0] * scale;
    for (size_t k = 1; k < (n + 1) / 2; ++k) {
        const float re = a[k] * b[k] - a[n - k] * b[n - k];
        const float im = a[k] * b[n - k] + a[n - k] * b[k];
        out[k] = re * scale;
        out[n - k] = im * scale;
    }
    if (n % 2 == 0)
        out[n / 2] = a[n / 2] * b[n / 2] * scale;
}

// The form manager's analysis bracket around a group's run, closed on every
// way out.
class GroupAnalysisBracket {
public:
    GroupAnalysisBracket(const BEngine* engine, int32_t groupIndex, const BGroup& group)
        : manager_(engine ? engine->formManager() : nullptr)
    {
        if (manager_)
            manager_->groupAnalysisBegins(groupIndex, group);
    }
    ~GroupAnalysisBracket()
    {
        if (manager_)
            manager_->groupAnalysisEnded();
    }
    GroupAnalysisBracket(const GroupAnalysisBracket&) = delete;
    GroupAnalysisBracket& operator=(const GroupAnalysisBracket&) = delete;

private:
    BFormManager* manager_;
};

// The engine's analysis of a sample: its grain marks as the first analysis
// part, the pitch marks of the time machine 2 analysis types 0 .. 4 as the
// five others.
class MarkTableAnalysis final : public BSampleAnalysis {
public:
    bool present(const BSample& sample, int32_t part) override
    {
        const int32_t table = part == 0 ? BSample::kToneTimeTable : BSample::kTimeMachine2Table + part - 1;
        return part >= 0 && part < BSample::kAnalysisParts && sample.sliceTables[table].isAllocated();
    }
    void compute(BSample& sample, int32_t part) override
    {
        if (part == 0)
            sample.analyseGrainMarks();
        else if (part > 0 && part < BSample::kAnalysisParts)
            sample.analysePitchMarks(part - 1);
    }
};

} // namespace

BSampleAnalysis& engineSampleAnalysis() noexcept
{
    static MarkTableAnalysis analysis;
    return analysis;
}

namespace {

// The marks `group`'s source mode plays `sample` by, made when the sample is
// in memory and has none yet; its part bit is then set. False when nothing
// was made.
bool analyseForGroupMode(BSample& sample, const BGroup& group)
{
    if (!sample.audioInMemory())
        return false;
    const int32_t mode = group.sourceMode.type;
    if (mode == BParSrcMode::kToneMachine || mode == BParSrcMode::kTimeMachine) {
        if (sample.sliceTables[BSample::kToneTimeTable].isAllocated())
            return false;
        sample.analyseGrainMarks();
        sample.flags |= BSample::kTransientPart;
        return true;
    }
    const int32_t type = group.sourceMode.analysisGrainSize;
    if (mode != BParSrcMode::kTimeMachine2 || type < 0 || type > 4 ||
        sample.sliceTables[BSample::kTimeMachine2Table + type].isAllocated())
        return false;
    sample.analysePitchMarks(type);
    sample.flags |= BSample::kFirstGrainPart << type;
    return true;
}

// The analysis the group plays its zones' samples by, over all of them,
// inside the form manager's bracket.
void analyseGroupSamples(BProgram& program, int32_t groupIndex, const BGroup& group)
{
    const GroupAnalysisBracket bracket(program.engine(), groupIndex, group);
    for (int32_t i = 0; i < program.zoneCount(); ++i) {
        BZone* z = program.zone(i);
        if (z && z->groupIndex == groupIndex && z->sample)
            analyseForGroupMode(*z->sample, group);
    }
}

} // namespace

void BProgram::analyseGroupGrains(int32_t groupIndex)
{
    const BGroup* g = group(groupIndex);
    if (g && (g->sourceMode.type == BParSrcMode::kToneMachine || g->sourceMode.type == BParSrcMode::kTimeMachine))
        analyseGroupSamples(*this, groupIndex, *g);
}

void BProgram::analyseGroupPitchMarks(int32_t groupIndex)
{
    const BGroup* g = group(groupIndex);
    if (g && g->sourceMode.type == BParSrcMode::kTimeMachine2 && g->sourceMode.analysisGrainSize >= 0 &&
        g->sourceMode.analysisGrainSize <= 4)
        analyseGroupSamples(*this, groupIndex, *g);
}

bool BProgram::analyseZoneForGroup(int32_t zoneIndex)
{
    BZone* z = zone(zoneIndex);
    const BGroup* g = z ? group(z->groupIndex) : nullptr;
    return g && z->sample && analyseForGroupMode(*z->sample, *g);
}

bool BSample::analyseGrainMarks()
{
    SliceTable& table = sliceTables[kToneTimeTable];
    if (!beginMarkTable(*this, table))
        return false;
    const int32_t length = playback.frameCount;
    const int32_t rate = playback.sampleRate;
    const int32_t w = int32_t(std::floor(0.03 * rate + 0.5));
    const int32_t s = int32_t(std::floor(0.005 * rate + 0.5));
    std::vector<int32_t> marks{0};
    if (w > s && s > 0 && int64_t(s) + w < length) {
        GrainPlans plans(w);
        if (!plans.ready())
            return false;
        std::vector<float> frames;
        for (int64_t p = 0; p + s + w < length;) {
            readChannel(*this, 0, p + s, w, plans.window);
            readChannel(*this, 0, p, s, frames);
            std::fill(plans.snippet.begin(), plans.snippet.end(), 0.0f);
            // The snippet backwards into the last S places: frame P last.
            for (int32_t k = 0; k < s; ++k)
                plans.snippet[size_t(w - 1 - k)] = frames[size_t(k)];
            fftwf_execute(plans.forwardWindow);
            fftwf_execute(plans.forwardSnippet);
            multiplyHalfComplex(plans.window, plans.snippet, plans.product);
            fftwf_execute(plans.backward);
            int32_t best = 0;
            float highest = -1000000.0f;
            for (int32_t i = 0; i < w - s; ++i)
                if (plans.result[size_t(i)] > highest) {
                    highest = plans.result[size_t(i)];
                    best = i;
                }
            p += best + s;
            marks.push_back(int32_t(p));
        }
    }
    if (marks.back() < length)
        marks.push_back(length);

    std::vector<BSliceEntry> entries;
    std::vector<float> frames;
    for (size_t i = 0; i < marks.size(); ++i) {
        float value = 0.0f;
        if (i + 1 < marks.size()) {
            const int64_t n = int64_t(marks[i + 1]) - marks[i];
            readChannel(*this, 0, marks[i], n, frames);
            double sum = 0.0;
            for (float v : frames)
                sum += double(v) * v;
            value = n > 0 ? float(std::sqrt(sum / double(n))) : 0.0f;
        }
        entries.push_back(BSliceEntry{marks[i], 0.0f, 0});
        std::memcpy(&entries.back().flags, &value, sizeof value);
    }
    return storeSliceEntries(table.list, entries, length);
}

bool BSample::analysePitchMarks(int32_t type)
{
    if (type < 0 || type > 4)
        return false;
    SliceTable& table = sliceTables[kTimeMachine2Table + type];
    if (!beginMarkTable(*this, table))
        return false;
    const int32_t length = playback.frameCount;
    const int32_t rate = playback.sampleRate;
    const std::unique_ptr<BPitchMarkDetector> detector = makePitchMarkDetector();
    if (!detector)
        return false;
    constexpr int32_t kFeedFrames = 4096;
    std::vector<float> block;
    int32_t blockSize = 512;
    if (type == 0) {
        detector->beginPeriodEstimate(rate);
        for (int64_t first = 0; first < length; first += kFeedFrames) {
            readChannel(*this, 0, first, kFeedFrames, block);
            detector->feedPeriodEstimate(block.data(), kFeedFrames);
        }
        blockSize = std::max(detector->periodEstimate(), 512);
    } else if (type == 3) {
        blockSize = 1024;
    } else if (type == 4) {
        blockSize = 2048;
    }
    const int32_t feed = 4 * int64_t(blockSize) >= 4093 ? kFeedFrames : 4 * blockSize;
    if (!detector->beginMarks(rate, blockSize, 8192))
        return false;
    for (int64_t first = 0; first < length; first += feed) {
        readChannel(*this, 0, first, feed, block);
        detector->feedMarks(block.data(), feed);
    }
    detector->finishMarks();

    std::vector<BSliceEntry> entries;
    for (const BPitchMark& mark : detector->marks()) {
        if (mark.position < 0 || mark.position >= length)
            continue;
        if (entries.empty() && mark.position != 0)
            entries.push_back(BSliceEntry{0, 0.0f, 0});
        entries.push_back(BSliceEntry{int32_t(mark.position), float(mark.position), 0});
        std::memcpy(&entries.back().flags, &mark.value, sizeof mark.value);
    }
    if (entries.empty())
        entries.push_back(BSliceEntry{0, 0.0f, 0});
    return storeSliceEntries(table.list, entries, length);
}

int32_t BZone::findLoopEnd(bool enabled, bool allowed, int32_t loopIndex, int32_t range) const
{
    if (!enabled || !allowed || !sample || loopIndex < 0 || loopIndex >= kLoopsPerZone)
        return -1;
    const BSample& s = *sample;
    const int64_t length = s.playback.frameCount;
    const int64_t start = loops[loopIndex].loopStart;
    const int64_t loopLength = loops[loopIndex].loopLength;
    if (start < 0 || start >= length)
        return -1;
    const int64_t n = std::min<int64_t>(length - start, 512);
    int64_t searched = range;
    if (length - (start + loopLength + n) < searched)
        searched = length - loopLength - start - n;
    if (searched < 256)
        return int32_t(start + loopLength);

    const bool stereo = s.playback.channelCount >= 2;
    std::vector<float> reference[2];
    std::vector<float> values[2];
    // Candidates reach D + N - 1 with D up to start + loopLength + range - 1.
    const int64_t first = start + loopLength;
    const int64_t span = searched + n + 1;
    for (int32_t c = 0; c < (stereo ? 2 : 1); ++c) {
        readChannel(s, c, start, n, reference[c]);
        readChannel(s, c, first, span, values[c]);
    }
    const float f = reference[0].empty() ? 0.0f : reference[0][0];
    std::vector<double> weights(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        weights[size_t(k)] = std::pow(0.998, double(k));
    // values[c][i] holds frame first + i; frame first - 1 for the first
    // candidate's crossing test comes from the loop's last frame.
    std::vector<float> before;
    readChannel(s, 0, first - 1, 1, before);
    auto at = [&](int32_t c, int64_t frame) {
        const int64_t i = frame - first;
        if (i == -1 && c == 0)
            return before[0];
        return i >= 0 && i < int64_t(values[c].size()) ? values[c][size_t(i)] : 0.0f;
    };
    double best[2] = {-1e36, -1e36};
    int64_t bestJ = -1;
    for (int64_t j = loopLength + 1; j <= loopLength + searched - 1; ++j) {
        const int64_t d = start + j;
        const float a = at(0, d - 1);
        const float b = at(0, d);
        if ((a >= f && b > f) || (a <= f && b < f))
            continue;
        double score[2] = {0.0, 0.0};
        for (int32_t c = 0; c < (stereo ? 2 : 1); ++c)
            for (int64_t k = 0; k < n; ++k)
                score[c] += double(reference[c][size_t(k)]) * at(c, d + k) * weights[size_t(k)];
        const bool better = stereo ? (score[0] > best[0] && score[1] > best[1]) : score[0] > best[0];
        if (better) {
            best[0] = score[0];
            best[1] = score[1];
            bestJ = j;
        }
    }
    return int32_t(bestJ < 0 ? start : start + bestJ);
}

int32_t findCrossing(const BSample& sample, int32_t position, int32_t direction, bool slope, int32_t reference)
{
    (void)slope; // the direction and the reference decide the slope
    const int32_t length = sample.playback.frameCount;
    if (length <= 0)
        return -1;
    auto record = std::make_unique<SampleFrameCacheRecord>();
    auto value = [&](int32_t frame) {
        bool ok = false;
        return frame >= 0 && frame < length ? sample.cachedValue(*record, frame, 0, ok) : 0.0f;
    };
    int32_t p = std::clamp(position, 0, length - 1);
    bool rising = false;
    float f = 0.0f;
    if (reference >= 0) {
        if (reference >= length)
            return p;
        f = value(reference);
        const float g = direction >= 0 ? value(reference - 1) : value(reference + 1);
        rising = f > g;
    }
    if (direction == 0)
        return p;
    const int32_t step = direction > 0 ? 1 : -1;
    if (reference < 0) {
        const float v = value(p);
        if (v == 0.0f)
            return p;
        const bool positive = v > 0.0f;
        while (p + step >= 0 && p + step < length) {
            const float next = value(p + step);
            p += step;
            if (next == 0.0f || (next > 0.0f) != positive)
                return p;
        }
        return p;
    }
    // First to the near side of the reference value, then past it.
    auto nearSide = [&](float v) { return rising ? v <= f : v >= f; };
    auto passed = [&](float v) { return rising ? v >= f : v <= f; };
    while (p >= 0 && p < length && !nearSide(value(p)))
        p += step;
    while (p >= 0 && p < length && !passed(value(p)))
        p += step;
    return p >= 0 && p < length ? p : -1;
}
