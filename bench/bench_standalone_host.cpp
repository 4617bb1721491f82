// The standalone host's block: processAudio with all 128 engine outputs
// routed to a 128-channel device, and 64 MIDI events in and 64 out per block.

#include "host/audio_device.h"
#include "host/interface_qsa.h"
#include "host/midi_device.h"
#include "host/tests/idle_clock.h"

#include "varave/abcore/instrument.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using QV::AB::EventList;
using QV::AB::InterfaceBase;
using QV::AB::MidiEvent;

// Writes a constant into every output channel that is not silent.
class FlatInstrument : public QV::AB::IInstrument {
public:
    explicit FlatInstrument(InterfaceBase* host)
        : IInstrument(host, 0)
    {
    }
    void process() override
    {
        for (const auto& block : outputs.blocks) {
            // Blocks without data are passed over before their channel pointers are used.
            if (!block->hasData())
                continue;
            for (uint32_t c = 0; c < block->channelCount; ++c) {
                if (!block->isChannelSilent(c))
                    std::fill_n(block->channels[c], outputs.frames, 0.25f);
            }
        }
    }
    void activate() override { }
    void channelsChanged() override { }
    void setSampleRate(uint32_t) override { }
    void reset() override { }
};

// A device with one fixed format: 128 outputs, no inputs, 48,000 Hz and 256 frames. It has no
// thread or callback of its own; the benchmark calls processAudio in its place.
class WideDevice : public QV::QSA::AudioDevice {
public:
    WideDevice()
        : AudioDevice(nullptr)
    {
    }
    std::string getName() override { return "Wide"; }
    // Opening succeeds only from the closed state; a second call without close returns false.
    bool open() override { return !opened ? (opened = true) : false; }
    void close() override { opened = false; }
    // Needs an open device and buffers from prepareBuffers. If either is lacking it returns false
    // and leaves running as it was.
    bool start() override { return opened && prepareBuffers() ? (running = true) : false; }
    void stop() override { running = false; }
    bool isOpen() noexcept override { return opened; }
    bool isRunning() noexcept override { return running; }
    // In this and the following queries the comma operator stores the value first and then returns
    // true.
    bool getNumOutputChannels(int& count) noexcept override { return (count = 128), true; }
    bool getNumInputChannels(int& count) noexcept override { return (count = 0), true; }
    bool getSampleRates(std::vector<unsigned>& rates) override { return rates = { 48000 }, true; }
    bool getSampleRate(unsigned& rate) noexcept override { return (rate = 48000), true; }
    // Nothing is changed here: the call only accepts the rate the device already has, as
    // setBufferSize does for 256 frames.
    bool setSampleRate(unsigned rate) override { return rate == 48000; }
    bool getBufferSize(int& frames) noexcept override { return (frames = 256), true; }
    bool setBufferSize(int& frames) override { return frames == 256; }
    bool canSetBufferSize() override { return false; }
    bool getBufferSizeLimits(int& minimum, int& maximum) override { return (minimum = maximum = 256), true; }
    bool getLatencies(unsigned& input, unsigned& output) override { return (input = output = 256), true; }

private:
    bool opened = false;
    bool running = false;
};

class CountingMidiOut : public QV::QSA::MidiDevice {
public:
    CountingMidiOut()
        : MidiDevice(nullptr, kOutput)
    {
    }
    std::string getName() override { return "Out"; }
    bool open() override { return opened = true; }
    void close() override { opened = false; }
    // Returns the value of opened, so a start before open fails.
    bool start() override { return running = opened; }
    void stop() override { running = false; }
    bool isOpen() noexcept override { return opened; }
    bool isRunning() noexcept override { return running; }
    // Only the number of events is kept; the events themselves are dropped.
    bool sendEvents(const EventList& list) noexcept override
    {
        sent += list.count();
        return true;
    }
    bool opened = false;
    bool running = false;
    uint64_t sent = 0;
};

void BM_StandaloneHostBlock(benchmark::State& state)
{
    auto host = std::make_unique<QV::AB::InterfaceQSA>(0, 128, [](InterfaceBase& h, float bpm) {
        QV::AB::HostClocks clocks;
        clocks.midi = std::make_shared<zt::IdleClock>(&h, bpm);
        return clocks;
    });
    // No driver factories are given, so the benchmark adds its own devices by hand below.
    host->setDriverFactories({});
    // The instrument is in place before start is called.
    host->instrument = new FlatInstrument(host.get());
    if (!host->start()) {
        state.SkipWithError("host did not start");
        return;
    }
    WideDevice device;
    host->audioDeviceAdded(&device);
    CountingMidiOut out;
    host->midiDeviceAdded(&out);
    // The checks run from left to right and stop at the first failure, so the MIDI output is
    // opened before it is started.
    if (!host->useDevice(&device) || !out.open() || !out.start()) {
        state.SkipWithError("device did not start");
        return;
    }
    MidiEvent note;
    note.kind = MidiEvent::kMidiMessage;
    // Note-on for channel 1, with key 60 and velocity 100.
    note.status = 0x90;
    note.data1 = 60;
    note.data2 = 100;
    note.port = -1;
    int64_t time = 1'000'000;
    for (auto _ : state) {
        for (uint32_t i = 0; i < 64; ++i) {
            note.timestamp = uint64_t(time) + i;
            // Spreads the events over the block: offsets run from 0 to 252, inside its 256 frames.
            note.offset = i * 4;
            // The same event goes in as received input and out through sendEvent, so each pass
            // loads both directions with 64 events.
            host->midiEventReceived(nullptr, &note);
            host->sendEvent(note);
        }
        host->processAudio(&device, &device.getInputBlock(), time, &device.getOutputBlock(), time + 5000);
        // 256 frames at 48,000 Hz last 5,333 microseconds, so the time moves on by one block.
        time += 5333;
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    // Events that reached the output per block: 64,000 sent over 1,000 blocks give 64.
    state.counters["midi_out"] = benchmark::Counter(double(out.sent) / double(state.iterations()));
    // The device is a local that is destroyed before the host, so the host has to let go of it
    // here.
    host->audioDeviceRemoved(&device);
    host->stop();
}
BENCHMARK(BM_StandaloneHostBlock);

} // namespace
