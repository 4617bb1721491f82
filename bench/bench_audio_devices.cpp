// The audio driver layer's period path: periods per second of a running group
// of two stereo members at 512 frames (the clock master's service of the
// other member, the try-lock and the engine call), and of a single device
// whose input time stamp is taken from the clock. Then the shared-mode
// devices' sample transfer: frames per second of the stereo render and
// capture routines, float and 16-bit, against the general any-channel path.
// Last, what a shared-mode device costs when idle on ALSA's null PCM.
#include "host/aggregated_device.h"
#include "host/audio_engine.h"
#include "host/base_driver.h"
#include "host/sample_transfer.h"
#include "host/wasapi_driver.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using QV::QSA::AudioDevice;

// At the stub's 48,000 Hz, 512 frames last 512 / 48,000 s = 10.667 ms, which is the step of 10,667
// that BM_GroupPeriod adds to its time for each period.
constexpr int kFrames = 512;

// Fills every active output channel, as an engine that renders would.
class FillingEngine : public QV::QSA::AudioEngine {
public:
    // The list of driver factories is left empty because each benchmark builds its own driver and
    // hands it this engine.
    FillingEngine() { setDriverFactories({}); }
    void processAudio(
        AudioDevice*, QV::AB::AudioBlock*, int64_t, QV::AB::AudioBlock* output, int64_t) noexcept override
    {
        // Channels marked silent or without a buffer are skipped, so a benchmark has to activate
        // its output channels for this fill to be part of the measured period.
        for (uint32_t c = 0; c < output->channelCount; ++c)
            if (!output->isChannelSilent(c) && output->channels[c] != nullptr)
                std::fill_n(output->channels[c], output->frames, 0.25f);
    }
    void midiMessageReceived(
        QV::QSA::MidiDevice*, const std::shared_ptr<QV::AB::MidiSysExEvent>&) noexcept override
    {
    }
    void midiEventReceived(QV::QSA::MidiDevice*, const QV::AB::MidiEvent*) noexcept override { }
    void sampleRateChanged(AudioDevice*, unsigned) override { }
    void bufferSizeChanged(AudioDevice*, unsigned) override { }
    void audioDeviceAdded(AudioDevice*) override { }
    void audioDeviceRemoved(AudioDevice*) override { }
    void midiDeviceAdded(QV::QSA::MidiDevice*) override { }
    void midiDeviceRemoved(QV::QSA::MidiDevice*) override { }
    bool getNumOutputChannels(int& count) override
    {
        count = 2;
        return true;
    }
    bool getNumInputChannels(int& count) override
    {
        count = 0;
        return true;
    }
    bool getOutputChannelName(unsigned, std::string&) override { return false; }
    bool getInputChannelName(unsigned, std::string&) override { return false; }
};

class Driver : public QV::QSA::AudioDriver<int> {
public:
    using QV::QSA::AudioDriver<int>::AudioDriver;
    std::string getName() override { return "Bench"; }
};

// A stereo render endpoint at 48,000 Hz and 512 frames; when serviced it
// delivers its period at once, as a member serviced from the master's thread
// does.
class StereoDevice : public QV::QSA::AudioDeviceOS<int> {
public:
    using QV::QSA::AudioDeviceOS<int>::AudioDeviceOS;
    std::string getName() override { return "Stereo"; }
    // Opening twice fails: the second call returns false and leaves the device open.
    bool open() override
    {
        if (opened)
            return false;
        opened = true;
        return true;
    }
    // Ignored while the device runs, so stop() has to come first; otherwise the device stays open.
    void close() override
    {
        if (!running)
            opened = false;
    }
    // The tests run left to right, so prepareBuffers() is reached only on an open, stopped device,
    // and running is set only once the buffers are ready.
    bool start() override
    {
        if (!opened || running || !prepareBuffers())
            return false;
        running = true;
        return true;
    }
    void stop() override { running = false; }
    bool isOpen() noexcept override { return opened; }
    bool isRunning() noexcept override { return running; }
    // Before open() the count is 0 and the result false; the two stereo channels exist only on an
    // open device.
    bool getNumOutputChannels(int& count) noexcept override
    {
        count = opened ? 2 : 0;
        return opened;
    }
    bool getNumInputChannels(int& count) noexcept override
    {
        count = 0;
        return opened;
    }
    bool getSampleRates(std::vector<unsigned>& rates) override
    {
        rates = { 48000 };
        return true;
    }
    bool getSampleRate(unsigned& rate) noexcept override
    {
        rate = 48000;
        return true;
    }
    bool setSampleRate(unsigned rate) override { return rate == 48000; }
    bool getBufferSize(int& frames) noexcept override
    {
        frames = kFrames;
        return opened;
    }
    bool setBufferSize(int& frames) override { return frames == kFrames; }
    bool canSetBufferSize() override { return false; }
    // Minimum and maximum are equal, which matches canSetBufferSize() returning false: 512 frames
    // is the one size on offer.
    bool getBufferSizeLimits(int& minimum, int& maximum) override
    {
        minimum = maximum = kFrames;
        return true;
    }
    bool getLatencies(unsigned& input, unsigned& output) override
    {
        input = output = 0;
        return true;
    }
    // Runs the whole period on the calling thread without waiting for any hardware, so the figures
    // hold software cost alone.
    void serviceStream() noexcept override { processAudio(0, 0); }
    bool matchesId(const int&) override { return true; }

private:
    // running implies opened: start() refuses a closed device and close() does nothing on a
    // running one.
    bool opened = false;
    bool running = false;
};

using Member = QV::QSA::AggregationClient<StereoDevice>;

void BM_GroupPeriod(benchmark::State& state)
{
    FillingEngine engine;
    Driver driver(&engine);
    QV::QSA::AggregatedDevice group(&driver, "Group");
    auto* first = new Member(&group, &driver);
    auto* second = new Member(&group, &driver);
    group.addMember(first);
    group.addMember(second);
    group.open();
    // Two members with two outputs each give the group channels 0 to 3; all four are switched on
    // so that both members have output to fill.
    for (unsigned channel = 0; channel < 4; ++channel)
        group.setOutputChannelActive(channel, true);
    if (!group.start()) {
        state.SkipWithError("the group did not start");
        return;
    }
    // Which member became the clock master is asked only after the start. Only that one is driven
    // below, since its period also services the other member.
    AudioDevice* master = first->isClockMaster() ? static_cast<AudioDevice*>(first) : second;
    int64_t time = 0;
    for (auto _ : state) {
        // The time moves on before the call, so the first period gets 10,667 and the second
        // 21,334; it is never 0, unlike the times in BM_DevicePeriodStampedNow.
        master->processAudio(0, time += 10'667);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    // kIsRate divides the total by the elapsed time. A group period counts as 512 frames once, not
    // once for each member.
    state.counters["frames/s"]
        = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    group.stop();
    group.close();
}
BENCHMARK(BM_GroupPeriod);

void BM_DevicePeriodStampedNow(benchmark::State& state)
{
    FillingEngine engine;
    Driver driver(&engine);
    StereoDevice device(&driver);
    device.open();
    device.setOutputChannelActive(0, true);
    device.setOutputChannelActive(1, true);
    device.start();
    for (auto _ : state) {
        // Both times are 0, which leaves the device to take the stamp itself, so the cost of
        // reading the clock is inside the measured period.
        device.processAudio(0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DevicePeriodStampedNow);

} // namespace

namespace {

// One shared-mode period: 480 frames, a 10 ms period at 48 kHz.
constexpr uint32_t kTransferFrames = 480;

// Render: two engine channels into an interleaved stream. Argument 0 picks
// the sample kind (0 float, 1 16-bit), argument 1 the path (0 stereo, 1
// general).
void BM_TransferRender(benchmark::State& state)
{
    const auto kind = state.range(0) == 0 ? QV::QSA::StreamSamples::float32 : QV::QSA::StreamSamples::int16;
    const bool general = state.range(1) != 0;
    std::vector<float> left(kTransferFrames);
    std::vector<float> right(kTransferFrames);
    for (uint32_t f = 0; f < kTransferFrames; ++f) {
        // The ramp repeats every 97 frames and runs from -0.5 to 96 / 97 - 0.5, about 0.49, well
        // inside full scale. The right channel is its negative, so the two channels carry
        // different data.
        left[f] = float(f % 97) / 97.0f - 0.5f;
        right[f] = -left[f];
    }
    const float* channels[2] = { left.data(), right.data() };
    std::vector<float> floats(2 * kTransferFrames);
    std::vector<int16_t> ints(2 * kTransferFrames);
    for (auto _ : state) {
        // The general routine is given two channels on both sides, so it does the same job as the
        // stereo one and the two figures compare directly. The cast to void* gives both branches
        // of the conditional a common type.
        if (general)
            QV::QSA::interleaveFrames(channels, 2,
                kind == QV::QSA::StreamSamples::float32 ? static_cast<void*>(floats.data()) : ints.data(), 2, kind,
                kTransferFrames);
        else if (kind == QV::QSA::StreamSamples::float32)
            QV::QSA::transferStereoFrames(channels, floats.data(), kTransferFrames);
        else
            QV::QSA::transferStereoFrames(channels, ints.data(), kTransferFrames);
        // Only one of the two buffers is written in a given run; exposing both keeps the compiler
        // from dropping the stores whichever path was chosen.
        benchmark::DoNotOptimize(floats.data());
        benchmark::DoNotOptimize(ints.data());
        benchmark::ClobberMemory();
    }
    // Items are frames, not samples: one iteration adds 480, although it moves 960 samples.
    state.SetItemsProcessed(int64_t(state.iterations()) * kTransferFrames);
    state.SetLabel(std::string(kind == QV::QSA::StreamSamples::float32 ? "float" : "16-bit")
        + (general ? " general" : " stereo"));
}
// The product of the two lists gives four runs: each sample kind through the stereo path and
// through the general path.
BENCHMARK(BM_TransferRender)->ArgsProduct({ { 0, 1 }, { 0, 1 } });

// Capture: an interleaved stream into two engine channels; arguments as above.
void BM_TransferCapture(benchmark::State& state)
{
    const auto kind = state.range(0) == 0 ? QV::QSA::StreamSamples::float32 : QV::QSA::StreamSamples::int16;
    const bool general = state.range(1) != 0;
    std::vector<float> floats(2 * kTransferFrames);
    std::vector<int16_t> ints(2 * kTransferFrames);
    for (uint32_t i = 0; i < 2 * kTransferFrames; ++i) {
        floats[i] = float(i % 89) / 89.0f - 0.5f;
        // The arithmetic is in uint32_t and wraps below zero; the cast to int16_t brings the sign
        // back. i = 0 gives -32768 and i = 1 gives 2731 - 32768 = -30037, so the samples spread
        // over the 16-bit range.
        ints[i] = static_cast<int16_t>((i * 2731) % 65536 - 32768);
    }
    std::vector<float> left(kTransferFrames);
    std::vector<float> right(kTransferFrames);
    float* channels[2] = { left.data(), right.data() };
    for (auto _ : state) {
        if (general)
            QV::QSA::deinterleaveFrames(
                kind == QV::QSA::StreamSamples::float32 ? static_cast<const void*>(floats.data()) : ints.data(), 2,
                kind, channels, 2, kTransferFrames);
        else if (kind == QV::QSA::StreamSamples::float32)
            QV::QSA::transferStereoFrames(floats.data(), channels, kTransferFrames);
        else
            QV::QSA::transferStereoFrames(ints.data(), channels, kTransferFrames);
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTransferFrames);
    state.SetLabel(std::string(kind == QV::QSA::StreamSamples::float32 ? "float" : "16-bit")
        + (general ? " general" : " stereo"));
}
BENCHMARK(BM_TransferCapture)->ArgsProduct({ { 0, 1 }, { 0, 1 } });

} // namespace

namespace {

// A shared-mode device on ALSA's null PCM, which takes every period at once:
// one second of wall time per iteration with nothing playing. The process's
// CPU time over that second ("cpu %", of one core) is what an idle program
// costs on the null device; "periods/s" should be the device's own rate
// (48,000 / 480 = 100).
void BM_IdleOnTheNullPcm(benchmark::State& state)
{
    // A writable array, not a pointer to a literal, because mkdtemp replaces the X characters in
    // place with the name it chose.
    char folder[] = "/tmp/zantrel-bench-alsa-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        state.SkipWithError("no folder for the ALSA configuration");
        return;
    }
    // This file defines the PCM that the driver below opens by name. It is closed, and so flushed,
    // and its path is added after the system configuration in ALSA_CONFIG_PATH before the driver
    // is made, because ALSA has to find both when it loads its configuration.
    const std::string conf = std::string(folder) + "/asound.conf";
    if (FILE* f = std::fopen(conf.c_str(), "w")) {
        std::fputs("pcm.zt_null { type null }\n", f);
        std::fclose(f);
    }
    ::setenv("ALSA_CONFIG_PATH", ("/usr/share/alsa/alsa.conf:" + conf).c_str(), 1);
    // Counts the periods on whichever thread delivers them while the benchmark thread reads the
    // count, hence the atomic. Relaxed order is enough because no other data depends on the
    // number.
    struct CountingEngine : FillingEngine {
        void processAudio(AudioDevice* device, QV::AB::AudioBlock* input, int64_t inputTime,
                          QV::AB::AudioBlock* output, int64_t outputTime) noexcept override
        {
            FillingEngine::processAudio(device, input, inputTime, output, outputTime);
            periods.fetch_add(1, std::memory_order_relaxed);
        }
        std::atomic<uint64_t> periods{0};
    } engine;
    // The engine is declared before the driver, so it is destroyed after it and the pointer passed
    // here stays valid for the driver's whole life.
    std::unique_ptr<QV::QSA::BaseDriver> driver = QV::QSA::WASAPIDriver::overAlsaPcms({{"zt_null", false}})(&engine);
    auto* shared = static_cast<QV::QSA::WASAPIDriver*>(driver.get());
    // Null unless init() succeeds and exactly one device is listed; the && binds tighter than the
    // conditional.
    AudioDevice* device = driver->init() && shared->getDeviceCount() == 1 ? shared->getDevice(0) : nullptr;
    if (device == nullptr || !device->open() || !device->setOutputChannelActive(0, true) ||
        !device->setOutputChannelActive(1, true) || !device->start()) {
        state.SkipWithError("the null PCM's device did not start");
        driver->exit();
        return;
    }
    // This clock adds up the CPU time of all threads in the process, so the device's own work
    // counts although the benchmark thread sleeps.
    auto cpuSeconds = [] {
        timespec t{};
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double cpu = 0.0;
    uint64_t periods = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        // Taken as a difference, so periods delivered between the start and the first iteration
        // are left out.
        const uint64_t first = engine.periods.load();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        cpu += cpuSeconds() - before;
        periods += engine.periods.load() - first;
    }
    // The device is stopped before it is closed, and the driver exits before its configuration
    // folder is removed.
    device->stop();
    device->close();
    driver->exit();
    std::filesystem::remove_all(folder);
    // Each iteration lasts about one second, so CPU seconds per iteration are the share of one
    // core: 0.03 s over three iterations gives 1 %. In the same way 300 periods over three
    // iterations give 100 periods/s.
    state.counters["cpu %"] = 100.0 * cpu / double(state.iterations());
    state.counters["periods/s"] = double(periods) / double(state.iterations());
}
// The count is fixed because the library otherwise picks it from the benchmark thread's CPU time,
// which is close to nothing while it sleeps, and would ask for far too many one-second iterations.
BENCHMARK(BM_IdleOnTheNullPcm)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
