// The DSP-core filters on the voice render path: 64 voices, each with its
// own filter, rendering a stereo block of 512 frames, per core and mode,
// without and with oversampling (/0 and /1; the cores that have none run
// /0 only, the Daft core always oversamples). Flush-to-zero is on, as in the
// engine's block render. Items per second count samples (voice frames × 2
// channels).

#include "bench_engine.h"
#include "engine/filters/filter_dsp_core.h"
#include "engine/render/render_context.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace {

constexpr int32_t kVoices = 64;
constexpr int32_t kFrames = 512;
constexpr int32_t kChannels = 2;

// `oversamplingIndex` is the number of the core's oversampling parameter, which differs between
// cores. With -1 the parameter is left alone and the benchmark argument is not read.
template <class F> void runCore(benchmark::State& state, int32_t type, int32_t oversamplingIndex)
{
    bench::sharedPools();
    const unsigned csr = _mm_getcsr();
    // Bit 15 (0x8000) flushes denormal results to zero and bit 6 (0x0040) treats denormal inputs
    // as zero. The register belongs to the thread, so the saved value is put back at the end;
    // otherwise later benchmarks would inherit this mode.
    _mm_setcsr(csr | 0x8040u);
    std::vector<std::unique_ptr<F>> voices;
    for (int32_t v = 0; v < kVoices; ++v) {
        auto f = std::make_unique<F>();
        f->setSampleRate(44100.0f);
        f->setFilterType(type);
        f->setCutoffAndResonance(0.6f, 0.3f);
        if (oversamplingIndex >= 0)
            f->setParameter(uint32_t(oversamplingIndex), state.range(0) ? 1.0f : 0.0f);
        f->setChannelCount(kChannels);
        f->setActive(true);
        voices.push_back(std::move(f));
    }
    // Channels lie one after the other: channel 0 in samples 0 to 511, channel 1 in 512 to 1023.
    // The scratch memory holds 16 slots of 1,024 floats.
    std::vector<float> in(kChannels * kFrames), scratch(16 * 1024);
    for (int32_t i = 0; i < kFrames; ++i)
        in[size_t(i)] = in[size_t(kFrames + i)] = 0.5f * std::sin(0.05f * float(i));
    std::vector<float> work(in);
    BRenderContext context;
    for (int32_t c = 0; c < 16; ++c)
        context.scratch[c] = scratch.data() + c * 1024;
    for (auto _ : state) {
        for (auto& f : voices) {
            // All voices share one work buffer, so it is refilled before each voice. Without this,
            // a voice would be fed whatever the voice before it left there. The copy is part of
            // the measured time.
            std::copy(in.begin(), in.end(), work.begin());
            for (int32_t c = 0; c < kChannels; ++c)
                f->setInput(work.data() + c * kFrames, c);
            f->routeInputsToOutputs();
            f->setFrameCount(kFrames);
            f->process(context, true);
        }
        benchmark::DoNotOptimize(work.data());
        benchmark::ClobberMemory();
    }
    // One iteration counts 64 × 512 × 2 = 65,536 samples.
    state.SetItemsProcessed(int64_t(state.iterations()) * kVoices * kFrames * kChannels);
    _mm_setcsr(csr);
}

// Each wrapper fixes a core, a filter type number and the oversampling parameter. The type has to
// be one that the named core implements, and the parameter number belongs to that core: 4 for
// BFilterSV2, 3 for BFilterLadder.
void BM_SV1(benchmark::State& s) { runCore<BFilterSV1>(s, 36, -1); }
void BM_SV2_LP(benchmark::State& s) { runCore<BFilterSV2>(s, 40, 4); }
void BM_SV2_BP(benchmark::State& s) { runCore<BFilterSV2>(s, 41, 4); }
void BM_SV4_LP(benchmark::State& s) { runCore<BFilterSV4>(s, 45, -1); }
void BM_SV4_Notch(benchmark::State& s) { runCore<BFilterSV4>(s, 48, -1); }
void BM_SV6_LP(benchmark::State& s) { runCore<BFilterSV6>(s, 51, -1); }
void BM_MultiSV_Par(benchmark::State& s) { runCore<BFilterMultiSV>(s, 57, -1); }
void BM_MultiSV_Ser(benchmark::State& s) { runCore<BFilterMultiSV>(s, 59, -1); }
void BM_Ladder_LP4(benchmark::State& s) { runCore<BFilterLadder>(s, 25, 3); }
void BM_Ladder_Notch(benchmark::State& s) { runCore<BFilterLadder>(s, 33, 3); }
void BM_AR_LP2(benchmark::State& s) { runCore<BFilterDJ>(s, 70, -1); }
void BM_AR_BP4(benchmark::State& s) { runCore<BFilterDJ>(s, 74, -1); }
void BM_AR_LP24(benchmark::State& s) { runCore<BFilterDJ>(s, 76, -1); }
void BM_Daft_LP(benchmark::State& s) { runCore<BFilterDaft>(s, 62, -1); }
void BM_Formant(benchmark::State& s) { runCore<BFilterFormant>(s, 66, -1); }

} // namespace

// Only benchmarks whose wrapper passes a parameter number get Arg(1). For the others the argument
// is ignored, so /1 would just repeat /0.
BENCHMARK(BM_SV1)->Arg(0);
BENCHMARK(BM_SV2_LP)->Arg(0)->Arg(1);
BENCHMARK(BM_SV2_BP)->Arg(0)->Arg(1);
BENCHMARK(BM_SV4_LP)->Arg(0);
BENCHMARK(BM_SV4_Notch)->Arg(0);
BENCHMARK(BM_SV6_LP)->Arg(0);
BENCHMARK(BM_MultiSV_Par)->Arg(0);
BENCHMARK(BM_MultiSV_Ser)->Arg(0);
BENCHMARK(BM_Ladder_LP4)->Arg(0)->Arg(1);
BENCHMARK(BM_Ladder_Notch)->Arg(0)->Arg(1);
BENCHMARK(BM_AR_LP2)->Arg(0);
BENCHMARK(BM_AR_BP4)->Arg(0);
BENCHMARK(BM_AR_LP24)->Arg(0);
BENCHMARK(BM_Daft_LP)->Arg(0);
BENCHMARK(BM_Formant)->Arg(0);
