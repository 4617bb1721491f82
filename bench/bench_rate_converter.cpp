// The sample-rate converter's frames per second in each mode, for 2 and 32
// channels in calls of 512 input frames, and a whole converting processBlock
// of the host interface (a 44,100 Hz device, a 48,000 Hz instrument).
#include "varave/abcore/instrument.h"
#include "varave/abcore/interface_base.h"
#include "varave/abcore/sample_rate_converter.h"

#include "sources/libs/varave/abcore/tests/host_stub.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using QV::AB::SampleRateConverter;

constexpr uint32_t kCallFrames = 512;

// Rates in Hz. The ratio of out to in is what sets one row of the table apart from the next.
struct Rates {
    float in;
    float out;
};

// Indexed by the benchmark's first argument.
constexpr Rates kModes[] = {
    { 48000, 48000 }, // Bypass
    { 48000, 96000 }, // UpByTwo
    { 44100, 176400 }, // UpInteger, 4
    { 96000, 48000 }, // DownByTwo
    { 192000, 48000 }, // DownInteger, 4
    { 44100, 48000 }, // Polyphase up
    { 48000, 44100 }, // Polyphase down
};

void BM_RateConverter(benchmark::State& state)
{
    // The first argument picks the row here and the label below, so kModes, names and the
    // registered range 0 .. 6 must keep the same order and length.
    const Rates rates = kModes[state.range(0)];
    const auto channels = uint32_t(state.range(1));
    SampleRateConverter converter;
    converter.setup(rates.in, rates.out, channels, 2);
    std::vector<std::vector<float>> in(channels, std::vector<float>(kCallFrames));
    // Sized for the largest ratio in the table: 44,100 to 176,400 turns 512 frames into 2,048, and
    // 4 frames are spare. A row with a ratio above 4 needs a larger buffer.
    std::vector<std::vector<float>> out(channels, std::vector<float>(kCallFrames * 4 + 4));
    // Each call is fed this same block, so the sine jumps where one call meets the next; only the
    // speed is measured and the output values are not checked.
    for (auto& channel : in)
        for (uint32_t i = 0; i < kCallFrames; ++i)
            channel[i] = float(std::sin(0.05 * i));
    std::vector<const float*> sources;
    std::vector<float*> targets;
    for (uint32_t c = 0; c < channels; ++c) {
        sources.push_back(in[c].data());
        targets.push_back(out[c].data());
    }
    for (auto _ : state) {
        // The output count is asked for again on each call, inside the timed loop: at 44,100 to
        // 48,000, 512 input frames correspond to about 557.3 output frames, which is no whole
        // number.
        converter.process(
            sources.data(), kCallFrames, targets.data(), converter.outputCount(kCallFrames), channels);
        benchmark::DoNotOptimize(out[0].data());
        benchmark::ClobberMemory();
    }
    // Items are input frames times channels, so the figures for 2 and 32 channels compare the cost
    // per channel.
    state.SetItemsProcessed(int64_t(state.iterations()) * kCallFrames * channels);
    static const char* const names[]
        = { "bypass", "up2", "up4", "down2", "down4", "polyphase 44.1>48", "polyphase 48>44.1" };
    state.SetLabel(names[state.range(0)]);
}
BENCHMARK(BM_RateConverter)->ArgsProduct({ { 0, 1, 2, 3, 4, 5, 6 }, { 2, 32 } });

// An instrument that writes a constant into its outputs.
class Instrument : public QV::AB::IInstrument {
public:
    using IInstrument::IInstrument;
    void process() override
    {
        for (const auto& block : outputs.blocks)
            for (uint32_t c = 0; c < block->channelCount; ++c)
                std::fill_n(block->channels[c], outputs.frames, 0.25f);
    }
    void activate() override { }
    void channelsChanged() override { }
    void setSampleRate(uint32_t) override { }
    void reset() override { }
    // Refusing the device's 44,100 Hz is what leaves the host a conversion to do.
    bool isSampleRateSupported(uint32_t rate) override { return rate == 48000; }
};

void BM_ConvertingProcessBlock(benchmark::State& state)
{
    const auto outputs = uint32_t(state.range(0));
    abtest::HostStub host(0, outputs);
    host.instrument = new Instrument(&host, 512);
    host.setDeviceSampleRate(44100);
    host.start();
    std::vector<std::vector<float>> device(outputs, std::vector<float>(kCallFrames));
    std::vector<float*> pointers;
    for (auto& channel : device)
        pointers.push_back(channel.data());
    // Index of the next unused device channel. Each block takes as many consecutive pointers as it
    // has channels: with stereo blocks the first gets 0 and 1, the second 2 and 3. The blocks'
    // channels together must not exceed `outputs`.
    size_t at = 0;
    for (const auto& block : host.activeOutputs->blocks) {
        block->attach(block->channelCount, kCallFrames, pointers.data() + at, true);
        at += block->channelCount;
    }
    host.activeOutputs->frames = host.activeOutputs->capacity = kCallFrames;
    for (auto _ : state) {
        host.processBlock();
        benchmark::DoNotOptimize(device[0].data());
    }
    // Device frames alone, not multiplied by the channels as in BM_RateConverter, so the rate
    // falls as channels add work.
    state.SetItemsProcessed(int64_t(state.iterations()) * kCallFrames);
    host.stop();
}
BENCHMARK(BM_ConvertingProcessBlock)->Arg(2)->Arg(32);

} // namespace
