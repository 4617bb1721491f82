// The filters on the voice render path: 64 voices, each with its own filter
// copy, rendering a stereo block of 512 frames, for the one-, two-, four-
// and six-pole filters, the vowel filters, the phaser, the Velkor filter, the
// legacy ladder, the versatile filter and the one- to three-band equalisers.
// Each kind runs with the vector switch off and on (/0 and /1) and settled
// or with live modulation (a cutoff buffer for the pole filters, every
// band's gain buffer for the equalisers, new values every 32 frames) (/0 and
// /1). Items per second count samples (voice frames × 2 channels).
// filterMonoVoices: the same with one channel per voice (a mono sample's
// voice), for the two-pole filters a General MIDI bank plays.
// heldFilterLanes: what the voice render does with the mono two-pole
// filters it holds back: 4, 8, 12 or 16 jobs of 512 frames, each of 17 runs
// on a 32-frame grid, through runSectionJobs, with the vector switch off
// and on (/0 and /1, then the jobs), the grids on one phase (notes struck
// on a beat) or each on its own (/0 and /1), each job into an output of its
// own or in place, as a voice's filter runs (/0 and /1 last); items per
// second count job frames. heldLowPassDesigns: the low-pass designs of
// sixteen such jobs' blocks, sixteen pairs each, one call per filter as
// the walk made them (/0) or left in the jobs and made together (/1).

#include "bench_engine.h"
#include "engine/filters/filter_eq.h"
#include "engine/filters/filter_poles.h"
#include "engine/filters/filter_special.h"
#include "engine/filters/section_kernels.h"
#include "engine/render/buffer_mixing.h"
#include "engine/render/render_context.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

constexpr int32_t kVoices = 64;
constexpr int32_t kFrames = 512;
constexpr int32_t kMaxChannels = 2;

template <class F>
void configure(F& filter)
{
    if constexpr (requires { filter.kBandCount; }) {
        for (int32_t b = 0; b < filter.kBandCount; ++b)
            filter.setBand(b, 200.0f * float(b + 1) * float(b + 1), 1.0f, 6.0f);
    } else {
        filter.cutoffTarget = 0.6f;
        filter.resonanceTarget = 0.3f;
    }
    if constexpr (std::is_same_v<F, BFilterVersatile>) {
        // Every section at work: full blend, low-, band- and high-pass.
        for (int32_t s = 0; s < 3; ++s) {
            filter.setVersatileAmount(s, 1.0f, true);
            filter.setSectionMode(s, 0.5f * float(s), true);
        }
        filter.setVersatileOffset2(0.2f);
        filter.setVersatileOffset3(0.2f);
        filter.setVersatileOutputLevel(0.5f);
        filter.setCoefficients(filter.cutoffTarget, filter.resonanceTarget);
    }
}

template <class F>
void bindModulation(F& filter, const float* values)
{
    if constexpr (requires { filter.kBandCount; }) {
        for (int32_t b = 0; b < filter.kBandCount; ++b)
            filter.setModulationInput(31 + 3 * b + 2, values, false);
    } else {
        filter.setModulationInput(BFilterBase_MF::kCutoffDestination, values, false);
    }
}

template <class F>
void filterVoicesWith(benchmark::State& state, int32_t channels)
{
    bench::sharedPools();
    gPreferences.numCPUsInUse = 1;
    const bool savedSwitch = vectorPathsEnabled();
    setVectorPathsEnabled(state.range(0) != 0);
    const bool modulated = state.range(1) != 0;

    std::vector<std::unique_ptr<F>> voices;
    for (int32_t v = 0; v < kVoices; ++v) {
        voices.push_back(std::make_unique<F>());
        F& f = *voices.back();
        f.setSampleRate(48000.0f);
        f.setChannelCount(channels);
        configure(f);
    }
    alignas(16) static float buffers[kVoices][kMaxChannels][kFrames];
    for (int32_t v = 0; v < kVoices; ++v)
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t i = 0; i < kFrames; ++i)
                buffers[v][c][i] = 0.5f * std::sin(0.01f * float(i * (v + 1) + c));
    float values[32];
    for (int32_t i = 0; i < 32; ++i)
        values[i] = 0.3f + 0.4f * float(i) / 32.0f;
    BRenderContext context;
    for (int32_t v = 0; v < kVoices; ++v) {
        F& f = *voices[size_t(v)];
        for (int32_t c = 0; c < channels; ++c)
            f.setInput(buffers[v][c], c);
        f.routeInputsToOutputs();
        f.setFrameCount(kFrames);
        if (modulated)
            bindModulation(f, values);
        f.process(context, true); // the fresh block
    }
    for (auto _ : state) {
        for (int32_t v = 0; v < kVoices; ++v)
            voices[size_t(v)]->process(context, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kVoices * kFrames * channels);
    setVectorPathsEnabled(savedSwitch);
}

template <class F>
void filterVoices(benchmark::State& state)
{
    filterVoicesWith<F>(state, 2);
}

template <class F>
void filterMonoVoices(benchmark::State& state)
{
    filterVoicesWith<F>(state, 1);
}

void arguments(benchmark::internal::Benchmark* b)
{
    for (int64_t vector : {0, 1})
        for (int64_t modulated : {0, 1})
            b->Args({vector, modulated});
}

void heldFilterLanes(benchmark::State& state)
{
    const bool savedSwitch = vectorPathsEnabled();
    setVectorPathsEnabled(state.range(0) != 0);
    const int32_t count = int32_t(state.range(1));
    const bool ownPhases = state.range(2) != 0;
    const bool inPlace = state.range(3) != 0;
    constexpr int32_t kGrid = 32;
    std::vector<float> input(static_cast<size_t>(count) * kFrames);
    uint32_t seed = 12345u;
    for (float& x : input) {
        seed = seed * 1664525u + 1013904223u;
        x = float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 24);
    }
    std::vector<float> output(input.size());
    std::vector<float> states(size_t(count) * 4, 0.0f);
    std::vector<BSectionJob> jobs(static_cast<size_t>(count));
    std::vector<const BSectionJob*> pointers;
    for (int32_t j = 0; j < count; ++j) {
        BSectionJob& job = jobs[size_t(j)];
        // The first run ends at the grid's phase, then every 32 frames.
        const int32_t phase = ownPhases ? 1 + (j * 5) % (kGrid - 1) : 7;
        int32_t at = 0;
        for (int32_t end = phase; at < kFrames; end += kGrid) {
            BFilter2PoleLP design;
            design.setSampleRate(48000.0f);
            design.setCoefficients(0.3f + 0.02f * float(j) + 0.01f * float(job.segmentCount), 0.3f);
            const int32_t stop = std::min(end, kFrames);
            job.segments[job.segmentCount++] = {at, stop - at, design.section};
            at = stop;
        }
        job.state = {&states[size_t(j) * 4], &states[size_t(j) * 4 + 2]};
        job.input = input.data() + size_t(j) * kFrames;
        job.output = inPlace ? const_cast<float*>(job.input) : output.data() + size_t(j) * kFrames;
        job.replace = true;
        pointers.push_back(&job);
    }
    for (auto _ : state) {
        runSectionJobs(pointers.data(), count);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count * kFrames);
    setVectorPathsEnabled(savedSwitch);
}

// The low-pass designs of sixteen held filters' blocks, sixteen pairs each:
// one call of the design per filter, as the walk made them (/0), or all of
// them left in the jobs and made together (/1, designPendingLowPass).
void heldLowPassDesigns(benchmark::State& state)
{
    const bool pending = state.range(0) != 0;
    constexpr int32_t kJobs = 16;
    constexpr int32_t kPairs = BSectionDesigns::kPairs;
    BFilter2PoleLP filter;
    filter.setSampleRate(48000.0f);
    std::vector<BSectionJob> jobs(kJobs);
    std::vector<const BSectionJob*> pointers;
    std::vector<BBiquadSection<float>> kept(kJobs);
    std::vector<float> angles(kJobs);
    std::vector<BBiquadSection<float>*> sections;
    std::vector<float> resonances(kPairs);
    for (int32_t j = 0; j < kJobs; ++j) {
        BSectionDesigns& d = jobs[size_t(j)].designs;
        d = {kPairs, filter.rateScale, 0.1f + 0.05f * float(j), &filter.prototype, jobs[size_t(j)].segments,
             &kept[size_t(j)], &angles[size_t(j)]};
        for (int32_t p = 0; p < kPairs; ++p) {
            d.cutoffs[p] = 0.2f + 0.01f * float(p) + 0.02f * float(j);
            sections.push_back(&jobs[size_t(j)].segments[p].section);
        }
        pointers.push_back(&jobs[size_t(j)]);
    }
    for (auto _ : state) {
        if (pending) {
            designPendingLowPass(pointers.data(), kJobs);
        } else {
            for (int32_t j = 0; j < kJobs; ++j) {
                const BSectionDesigns& d = jobs[size_t(j)].designs;
                std::fill(resonances.begin(), resonances.end(), d.resonance);
                designTwoPoleLowPass(filter.prototype, d.rateScale, d.cutoffs, resonances.data(), kPairs,
                                     &sections[size_t(j * kPairs)], angles[size_t(j)]);
            }
        }
        benchmark::DoNotOptimize(jobs.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kJobs);
}

} // namespace

BENCHMARK_TEMPLATE(filterVoices, BFilter1PoleLP)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilter2PoleBP)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilter2PoleLP)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilter4PoleLP)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilter4PoleHP)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilter4PoleBP)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilter4PoleBR)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilterVowelA)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilter6PoleLP)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilterPhaser)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilterVelkor)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilterLadder_legacy)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BFilterVersatile)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BEQ1Band)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BEQ2Band)->Apply(arguments);
BENCHMARK_TEMPLATE(filterVoices, BEQ3Band)->Apply(arguments);
BENCHMARK_TEMPLATE(filterMonoVoices, BFilter2PoleLP)->Apply(arguments);
BENCHMARK_TEMPLATE(filterMonoVoices, BFilter2PoleHP)->Apply(arguments);
BENCHMARK(heldFilterLanes)->ArgsProduct({{0, 1}, {4, 8, 12, 16}, {0, 1}, {0, 1}});
BENCHMARK(heldLowPassDesigns)->Arg(0)->Arg(1);
