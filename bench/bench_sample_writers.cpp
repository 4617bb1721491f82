// The engine's sample writers: encoding a stereo sample into the compressed
// sample format (.qcw: preparing the integer source and the block coding) and
// writing it as WAV, for 16- and 24-bit data, into a stream that only counts
// the bytes, so that neither the disk nor a growing memory block is
// measured. Items per second are frames per second.

#include "engine/files/file.h"
#include "engine/model/sample.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/wav_sample_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

constexpr int32_t kFrames = 441000; // ten seconds at 44.1 kHz
constexpr int32_t kChannels = 2;

// Frames from memory, as the cached frame reader delivers them.
class MemoryFrames final : public BSampleServices {
public:
    bool readDisplayFrames(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel,
                           int32_t endChannel, float* out) override
    {
        const int32_t channels = sample.playback.channelCount;
        for (int32_t f = first; f < end; ++f)
            for (int32_t c = firstChannel; c < endChannel; ++c)
                *out++ = values[size_t(f) * size_t(channels) + size_t(c)];
        return true;
    }
    std::vector<float> values;
};

// A write-only stream that keeps nothing.
class CountingSink final : public BFileBase {
public:
    int32_t open(const BPath&, bool, bool, uint32_t, uint32_t*, uint32_t*) override { return kOk; }
    bool isOpen() const override { return true; }
    uint32_t tell() override { return uint32_t(bytes); }
    int32_t seek(int32_t, bool) override { return kSeekRefused; }
    uint32_t size() override { return uint32_t(bytes); }
    void close() override {}
    bool atEnd() override { return true; }
    uint32_t read(void*, uint32_t) override { return 0; }
    uint32_t write(const void* buffer, uint32_t count) override
    {
        benchmark::DoNotOptimize(buffer);
        bytes += count;
        return count;
    }
    uint64_t bytes = 0;
};

// A stereo sample of a quiet sine with noise, quantised to `bits`, whose
// frames the sample pool reads from memory while the fixture lives.
struct QuantisedSample {
    explicit QuantisedSample(int32_t bits) : sample(BPath("bench.wav"), 0)
    {
        sample.playback.formatCode = bits == 16 ? 2 : 3;
        sample.playback.sampleRate = 44100;
        sample.playback.channelCount = kChannels;
        sample.playback.frameCount = kFrames;
        const double scale = std::ldexp(1.0, bits - 1);
        frames.values.resize(size_t(kFrames) * kChannels);
        uint32_t noise = 1;
        for (size_t i = 0; i < frames.values.size(); ++i) {
            noise = noise * 1664525u + 1013904223u;
            const double v = 0.3 * std::sin(double(i / kChannels) * 0.0627) + double(noise >> 20) / 4096.0 * 0.01;
            frames.values[i] = float(std::floor(v * scale) / scale);
        }
        samplePool().setServices(&frames);
    }
    ~QuantisedSample() { samplePool().setServices(nullptr); }
    QuantisedSample(const QuantisedSample&) = delete;
    QuantisedSample& operator=(const QuantisedSample&) = delete;

    MemoryFrames frames;
    BSample sample;
};

void BM_EncodeCompressedSample(benchmark::State& state)
{
    const QuantisedSample fixture(int32_t(state.range(0)));
    for (auto _ : state) {
        CompressedSampleSource source;
        CountingSink file;
        benchmark::DoNotOptimize(prepareCompressedSampleSource(source, fixture.sample));
        benchmark::DoNotOptimize(encodeCompressedSample(source, file));
        state.counters["ratio"] = double(file.bytes) / (double(kFrames) * kChannels * double(state.range(0)) / 8);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_EncodeCompressedSample)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

void BM_WriteWavSample(benchmark::State& state)
{
    const QuantisedSample fixture(int32_t(state.range(0)));
    for (auto _ : state) {
        CountingSink file;
        benchmark::DoNotOptimize(encodeWavSample(fixture.sample, file, 0, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_WriteWavSample)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

} // namespace
