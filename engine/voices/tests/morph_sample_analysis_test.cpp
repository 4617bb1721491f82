// The morph analysis of a sample: its region, the resampling to 44.1 kHz,
// one analysis per channel, and the two filters' spectra stored with the
// sample through the engine's FFT slot for analysis.
#include "engine/voices/morph_sample_analysis.h"

#include "engine/effects/dyx_fft_workspace.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/services/morph_analysis_worker.h"
#include "varave/gp/critical_section.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace {

struct AnalyserCall {
    int32_t frames;
    uint32_t rate;
    int32_t rootNote;
    double bandWidth;
    float first;
};
std::vector<AnalyserCall> gCalls;
int32_t gAnswer = 0;

// Records what it is given; answers an impulse for the inverse filter and
// twice an impulse for the envelope filter.
int32_t recordingAnalyser(const float* samples, int32_t frames, int32_t rootNote, uint32_t sampleRate,
                          float* inverse, float* envelope, QV::GP::CriticalSection*, double bandWidth)
{
    gCalls.push_back({frames, sampleRate, rootNote, bandWidth, frames > 0 ? samples[0] : 0.0f});
    std::fill(inverse, inverse + 1536, 0.0f);
    std::fill(envelope, envelope + 1536, 0.0f);
    inverse[0] = 1.0f;
    envelope[0] = 2.0f;
    return gAnswer;
}

class MorphSampleAnalysis : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        gCalls.clear();
        gAnswer = 0;
        ASSERT_NE(engine->fftWorkspace, nullptr);
    }
    void TearDown() override
    {
        for (BSamplePoolItem* s : samples)
            BSamplePoolItem::destroy(s);
        OneEngineTest::TearDown();
    }
    // A float sample of `frames` frames whose channel c holds `level[c]`
    // (or, with a frequency, a sine of that level).
    BSample& sample(int32_t channels, double rate, int32_t frames, std::vector<float> levels, double hz = 0.0)
    {
        BSamplePoolItem* s = BSamplePoolItem::create(BPath("/nowhere/morph.wav"));
        EXPECT_NE(s, nullptr);
        samples.push_back(s);
        EXPECT_EQ(s->createAudio(channels, 32, rate, frames), 0);
        auto* data = static_cast<float*>(s->audio.data());
        for (int32_t f = 0; f < frames; ++f)
            for (int32_t c = 0; c < channels; ++c)
                data[f * channels + c] =
                    hz > 0.0 ? levels[size_t(c)] * float(std::sin(2.0 * M_PI * hz * f / rate)) : levels[size_t(c)];
        return *s;
    }
    DyxFftWorkspace& workspace() const { return *static_cast<DyxFftWorkspace*>(engine->fftWorkspace); }
    int32_t slot() const { return engine->processingThreads(); }
    static std::complex<float> bin(const void* table, int32_t channel, int32_t index)
    {
        return static_cast<const std::complex<float>*>(table)[channel * 1602 + index];
    }

    std::vector<BSamplePoolItem*> samples;
};

TEST_F(MorphSampleAnalysis, TheRegionIsAnalysedAt44100HzChannelByChannel)
{
    struct Case {
        double rate;
        float start, end;
        int32_t frames; // what the analysis sees
    };
    for (const Case c : {Case{44100.0, 0.0f, 1.0f, 8820}, Case{48000.0, 0.0f, 1.0f, 8820},
                         Case{44100.0, 0.25f, 0.75f, 4410}, Case{44101.0, 0.0f, 1.0f, 8820}}) {
        SCOPED_TRACE(c.rate);
        gCalls.clear();
        const int32_t frames = c.rate == 48000.0 ? 9600 : 8820;
        BSample& s = sample(2, c.rate, frames, {0.25f, -0.5f});
        MorphAnalysisRequest request;
        request.mode = 64;
        request.gain = 1.5f;
        request.startFraction = c.start;
        request.endFraction = c.end;
        ASSERT_EQ(analyseSampleForMorph(s, workspace(), slot(), request, recordingAnalyser), 0);
        ASSERT_EQ(gCalls.size(), 2u) << "one analysis per channel";
        for (const AnalyserCall& call : gCalls) {
            EXPECT_EQ(call.rate, 44100u);
            EXPECT_NEAR(call.frames, c.frames, 2);
            EXPECT_EQ(call.rootNote, 64);
            EXPECT_EQ(call.bandWidth, 1.5);
        }
        EXPECT_FLOAT_EQ(gCalls[0].first, 0.25f);
        EXPECT_FLOAT_EQ(gCalls[1].first, -0.5f) << "the second channel's own frames";
        EXPECT_EQ(s.morphAnalysis.mode, 64);
        EXPECT_EQ(s.morphAnalysis.startFraction, c.start);
    }
}

TEST_F(MorphSampleAnalysis, BothFiltersSpectraAreStoredPerChannelIn1602Bins)
{
    BSample& s = sample(2, 44100.0, 4000, {0.1f, 0.2f});
    ASSERT_EQ(analyseSampleForMorph(s, workspace(), slot(), MorphAnalysisRequest{}, recordingAnalyser), 0);
    ASSERT_NE(s.derivedA, nullptr);
    ASSERT_NE(s.derivedB, nullptr);
    for (int32_t c = 0; c < 2; ++c) {
        for (const int32_t k : {0, 1, 800, 1600}) {
            EXPECT_NEAR(std::abs(bin(s.derivedA, c, k) - std::complex<float>(1.0f, 0.0f)), 0.0f, 1e-5f) << c << " " << k;
            EXPECT_NEAR(std::abs(bin(s.derivedB, c, k) - std::complex<float>(2.0f, 0.0f)), 0.0f, 1e-5f) << c << " " << k;
        }
        EXPECT_EQ(bin(s.derivedA, c, 1601), std::complex<float>(0.0f, 0.0f)) << "the last entry stays clear";
    }
}

TEST_F(MorphSampleAnalysis, AFailedAnalysisKeepsTheTablesTheSampleHad)
{
    BSample& s = sample(1, 44100.0, 4000, {0.1f});
    ASSERT_EQ(analyseSampleForMorph(s, workspace(), slot(), MorphAnalysisRequest{}, recordingAnalyser), 0);
    const void* before = s.derivedA;
    gAnswer = -1;
    EXPECT_EQ(analyseSampleForMorph(s, workspace(), slot(), MorphAnalysisRequest{}, recordingAnalyser), -1);
    EXPECT_EQ(s.derivedA, before);
    MorphAnalysisRequest empty;
    empty.startFraction = 0.5f;
    empty.endFraction = 0.5f;
    gAnswer = 0;
    EXPECT_EQ(analyseSampleForMorph(s, workspace(), slot(), empty, recordingAnalyser), -1) << "no frames";
    EXPECT_EQ(analyseSampleForMorph(s, workspace(), 40, MorphAnalysisRequest{}, recordingAnalyser), -1)
        << "a slot without plans";
}

TEST_F(MorphSampleAnalysis, TheResponseAnalysisOfASineGivesFiniteSpectra)
{
    BSample& s = sample(1, 48000.0, 48000, {0.5f}, 220.0);
    MorphAnalysisRequest request;
    request.mode = 57; // A3
    ASSERT_EQ(analyseSampleForMorph(s, workspace(), slot(), request), 0);
    ASSERT_NE(s.derivedA, nullptr);
    double energy = 0.0;
    for (int32_t k = 0; k < 1601; ++k) {
        const std::complex<float> a = bin(s.derivedA, 0, k), b = bin(s.derivedB, 0, k);
        ASSERT_TRUE(std::isfinite(a.real()) && std::isfinite(b.imag())) << k;
        energy += std::norm(a) + std::norm(b);
    }
    EXPECT_GT(energy, 0.0);
}

TEST_F(MorphSampleAnalysis, TheWorkersAnalyseEveryJobThroughTheSharedLock)
{
    std::vector<BSample*> queued;
    for (int32_t i = 0; i < 4; ++i)
        queued.push_back(&sample(1, 44100.0, 2000 + 100 * i, {0.1f}));
    BMorphAnalysisJob jobs[4];
    BMorphAnalysisStack todo, done;
    for (int32_t i = 0; i < 4; ++i) {
        jobs[i].sample = queued[size_t(i)];
        jobs[i].number = 60 + i;
        todo.push(&jobs[i]);
    }
    QV::GP::CriticalSection lock;
    ASSERT_TRUE(lock.create());
    BMorphAnalysisSettings settings;
    settings.values[0] = 1.0f; // gain
    settings.values[2] = 1.0f; // end fraction
    // The recording analyser is not made for several threads: one worker.
    BSampleMorphAnalysis analysis(recordingAnalyser);
    DyxAnalyzeProcessThread worker(*engine, analysis, settings, &lock, todo, done);
    ASSERT_TRUE(worker.start());
    worker.handle.join();
    int32_t finished = 0;
    while (BMorphAnalysisJob* job = done.pop()) {
        ++finished;
        EXPECT_NE(job->sample->derivedA, nullptr);
        EXPECT_EQ(job->sample->morphAnalysis.mode, job->number);
    }
    EXPECT_EQ(finished, 4);
    EXPECT_EQ(gCalls.size(), 4u);
    lock.destroy();
}

} // namespace
