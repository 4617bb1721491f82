// Sample-format converters: frames per second of one mono channel in calls of
// 512 frames, for int16 → float32 (19), float32 → int16 (73), float32 →
// int24 (91) and interleaved int16 stereo → int16 mono (122).
#include "varave/abcore/sample_converter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

using QV::AB::SampleConverter;

// Times one conversion per iteration: the argument picks a row of format pairs, the converter and
// both buffers are prepared before the loop, and the loop converts the same frames again and
// again, so set-up stays out of the result. One pointer per side is enough, for mono and for
// interleaved stereo alike.
constexpr uint32_t kFrames = 512;

struct Pair {
    int32_t sourceChannels;
    bool sourceInterleaved, sourceIsFloat;
    int32_t sourceBits;
    bool destinationIsFloat;
    int32_t destinationBits;
};

// Indexed by the benchmark's argument.
constexpr Pair kPairs[] = {
    { 1, false, false, 16, true, 32 },
    { 1, false, true, 32, false, 16 },
    { 1, false, true, 32, false, 24 },
    { 2, true, false, 16, false, 16 },
};

void BM_SampleConverter(benchmark::State& state)
{
    const Pair& p = kPairs[state.range(0)];
    const SampleConverter converter(p.sourceChannels, p.sourceInterleaved, p.sourceIsFloat, p.sourceBits, 1,
        false, p.destinationIsFloat, p.destinationBits);
    // A source frame takes at most 4 of these 8 bytes; a float32 destination frame fills all 4 of
    // its own.
    std::vector<uint8_t> in(kFrames * 8);
    std::vector<uint8_t> out(kFrames * 4);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = uint8_t(i * 37);
    // Arbitrary bytes could form NaNs or huge values, so float sources get a repeating ramp from
    // -1.0 (i = 0) to 0.99 (i = 199).
    if (p.sourceIsFloat) {
        auto* f = reinterpret_cast<float*>(in.data());
        for (uint32_t i = 0; i < kFrames; ++i)
            f[i] = float(i % 200) / 100.0f - 1.0f;
    }
    const void* source[1] = { in.data() };
    void* destination[1] = { out.data() };
    for (auto _ : state) {
        converter.convert(source, 0, destination, 0, kFrames);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel("code " + std::to_string(converter.code));
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
// The range has to end at the last row of kPairs.
BENCHMARK(BM_SampleConverter)->DenseRange(0, 3);

} // namespace
