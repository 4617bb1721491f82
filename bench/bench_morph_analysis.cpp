// The morph response analysis: analyses per second of a one-second mono
// region at 44,100 Hz for root notes 21, 57 and 93 (the planner's knowledge
// of the eleven transforms is gathered once, before timing, as it is after
// the first analysis of a session); and the analysis's element-wise kernels
// and its Hamming window, elements per second at 4,096 and 1,048,576
// elements. And the analysis of a 10-second stereo sample for morphing.
#include "bench_engine.h"
#include "engine/effects/dyx_fft_workspace.h"
#include "engine/effects/fft_planner_lock.h"
#include "engine/effects/morph/dyx_response_analyzer.h"
#include "engine/effects/morph/dyx_vector_kernels.h"
#include "engine/model/sample.h"
#include "engine/voices/morph_sample_analysis.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// Builds one second at 44,100 Hz of a tone whose partial k has the amplitude 0.25 / k, over faint
// noise. The generator is seeded with 1 on each call, so the same root gives the same samples in
// each run and timings stay comparable.
std::vector<float> harmonicRegion(int root)
{
    // Equal temperament around note 69 at 440 Hz: root 57 is twelve semitones lower, 440 * 2^(-1)
    // = 220 Hz; root 21 gives 27.5 Hz and root 93 gives 1,760 Hz.
    const double f0 = 440.0 * std::pow(2.0, (root - 69) / 12.0);
    std::vector<float> x(44100);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0.0, 1e-4);
    for (size_t t = 0; t < x.size(); ++t) {
        double v = noise(random);
        // Whichever limit comes first ends the series and keeps partials below half the sample
        // rate. Root 93 stops after k = 11 (19,360 Hz, the next would be 21,120 Hz); root 21 gets
        // all 64, up to 1,760 Hz.
        for (int k = 1; k * f0 < 20000.0 && k <= 64; ++k)
            v += 0.25 / k * std::sin(2.0 * 3.141592653589793 * k * f0 * double(t) / 44100.0);
        x[t] = float(v);
    }
    return x;
}

void BM_MorphAnalysis(benchmark::State& state)
{
    const int root = int(state.range(0));
    const std::vector<float> x = harmonicRegion(root);
    std::vector<float> inverse(1536), envelope(1536);
    const auto run = [&] {
        return DyxAnalyzeResponses(x.data(), int32_t(x.size()), root, 44100, inverse.data(), envelope.data(),
                                   &fftPlannerLock(), 1.0);
    };
    // This call is untimed and gathers the planner's knowledge. A result other than 0 means
    // failure, and the return is needed because SkipWithError marks the run without leaving the
    // function.
    if (run() != 0) {
        state.SkipWithError("analysis failed");
        return;
    }
    for (auto _ : state)
        benchmark::DoNotOptimize(run());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("analyses");
}
BENCHMARK(BM_MorphAnalysis)->Arg(21)->Arg(57)->Arg(93)->Unit(benchmark::kMillisecond);

// The operands of the kernels: a and b take both signs, while p stays at 0.001 or more because
// logarithm, square root and power are fed from it. The fixed seed gives equal inputs to all
// kernels of one size.
struct KernelInputs {
    explicit KernelInputs(size_t n) : a(n), b(n), p(n), out(n)
    {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> values(-100.0, 100.0), positive(1e-3, 100.0);
        for (size_t i = 0; i < n; ++i) {
            a[i] = values(random);
            b[i] = values(random);
            p[i] = positive(random);
        }
    }
    std::vector<double> a, b, p, out;
};

// The values serve as the benchmark's first argument and as the index into names, so both lists
// must keep the same order. kFloor and kHamming also bound the registered range and must stay
// first and last.
enum Kernel { kFloor, kLog, kSqrt, kDivideScalar, kMultiplyScalar, kPow, kAdd, kSubtract, kMultiply, kDivide, kHamming };

void BM_MorphKernel(benchmark::State& state)
{
    const auto kernel = Kernel(state.range(0));
    const auto n = size_t(state.range(1));
    KernelInputs in(n);
    const double* a = in.a.data();
    const double* b = in.b.data();
    const double* p = in.p.data();
    double* out = in.out.data();
    const DyxScalar scalar{1.37};
    const char* names[] = {"floor",  "log", "sqrt",     "divide by scalar", "multiply by scalar", "power",
                           "add",    "subtract", "multiply", "divide", "hamming"};
    for (auto _ : state) {
        switch (kernel) {
        case kFloor: floorElements(a, a + n, out); break;
        case kLog: logElements(p, p + n, out); break;
        case kSqrt: sqrtElements(p, p + n, out); break;
        case kDivideScalar: divideByScalar(a, a + n, out, scalar); break;
        case kMultiplyScalar: multiplyByScalar(a, a + n, out, scalar); break;
        case kPow: powElements(p, p + n, out, scalar); break;
        case kAdd: addElements(a, a + n, b, out); break;
        case kSubtract: subtractElements(a, a + n, b, out); break;
        case kMultiply: multiplyElements(a, a + n, b, out); break;
        case kDivide: divideElements(a, a + n, b, out); break;
        case kHamming: {
            // The state is passed as a named object and made anew for each call, so no iteration
            // starts from what an earlier one may have left in it.
            DyxWindowState window{0, n};
            hammingWindow(a, a + n, out, window);
            break;
        }
        }
        benchmark::DoNotOptimize(out);
        // Makes the compiler assume the output memory is read, so the kernel's stores cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
    state.SetLabel(names[kernel]);
}
BENCHMARK(BM_MorphKernel)->ArgsProduct({benchmark::CreateDenseRange(kFloor, kHamming, 1), {4096, 1 << 20}});

// The analysis of one sample for morphing: a 10-second stereo sample at
// 48 kHz (resampled to 44.1 kHz first), both channels analysed and taken
// through the engine's FFT slot for analysis; milliseconds per sample.
void BM_AnalyseSampleForMorph(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/bench/morph.wav"));
    constexpr int32_t kRate = 48000, kFrames = 10 * kRate;
    if (!sample || sample->createAudio(2, 32, kRate, kFrames) != 0) {
        state.SkipWithError("no sample memory");
        return;
    }
    auto* data = static_cast<float*>(sample->audio.data());
    const std::vector<float> tone = harmonicRegion(57);
    // Frames are interleaved, left then right. The right channel reads the tone three samples at a
    // time at half level, so the two channels differ; its index wraps at frame 14,700, where 3 *
    // 14,700 = 44,100 % 44,100 = 0.
    for (int32_t f = 0; f < kFrames; ++f) {
        data[2 * f] = tone[size_t(f) % tone.size()];
        data[2 * f + 1] = 0.5f * tone[size_t(f * 3) % tone.size()];
    }
    auto& workspace = *static_cast<DyxFftWorkspace*>(engine.fftWorkspace);
    MorphAnalysisRequest request;
    request.mode = 57;
    request.keepLoaded = true;
    for (auto _ : state) {
        if (analyseSampleForMorph(*sample, workspace, engine.processingThreads(), request) != 0) {
            // Leaves the loop instead of the function, so the sample is still destroyed below.
            state.SkipWithError("analysis failed");
            break;
        }
        benchmark::DoNotOptimize(sample->derivedA);
    }
    BSamplePoolItem::destroy(sample);
}
BENCHMARK(BM_AnalyseSampleForMorph)->Unit(benchmark::kMillisecond);

} // namespace
