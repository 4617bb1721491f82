// The MIDI paths: bytes per second through the input parser (notes on running
// status, controllers, clock bytes and a SysEx message mixed), and event lists
// per second through a stream output's sendEvents (the audio thread's MIDI
// output: timing, writing the 12-byte stream events into a pool block and
// queuing it), over a stream that reports each block played at once.
#include "host/audio_engine.h"
#include "host/win_midi_devices.h"
#include "host/win_midi_driver.h"
#include "platform/midi/midi_backend.h"
#include "varave/abcore/event_queue.h"
#include "varave/abcore/midi_parser.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// About 4 KiB of what a keyboard with a clock sends.
std::vector<uint8_t> inputStream()
{
    // The generator is default-seeded with a fixed number, so every run parses the same bytes and
    // results stay comparable.
    std::mt19937 random(54);
    std::vector<uint8_t> bytes;
    // The size is tested only between rounds, so the buffer never ends inside a message. A round
    // is 54 bytes (17 for notes, 1 clock, 6 for controller and bend, 30 of SysEx), so 76 rounds
    // give 4,104 bytes.
    while (bytes.size() < 4096) {
        bytes.push_back(0x90);
        for (int note = 0; note < 8; ++note) {
            bytes.push_back(uint8_t(random() % 128));
            // Velocity runs from 1 to 127; a note-on with velocity 0 would mean note-off.
            bytes.push_back(uint8_t(1 + random() % 127));
        }
        bytes.push_back(0xF8);
        bytes.insert(bytes.end(), { 0xB0, 0x07, uint8_t(random() % 128), 0xE0, 0x00, 0x40 });
        bytes.insert(bytes.end(), { 0xF0, 0x41, 0x10, 0x42, 0x12 });
        // Payload bytes stay below 0x80, because a set high bit would mark a status byte and cut
        // the SysEx short before its 0xF7.
        for (int i = 0; i < 24; ++i)
            bytes.push_back(uint8_t(random() % 128));
        bytes.push_back(0xF7);
    }
    return bytes;
}

void BM_MidiParser(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = inputStream();
    // One parser serves all iterations. The buffer opens with a status byte, so no pass relies on
    // running status left by the one before.
    QV::AB::MidiParser parser(QV::AB::MidiParser::kDeviceDropMask);
    uint64_t messages = 0;
    parser.setShortMessageOutput([&](uint32_t, uint64_t) { ++messages; });
    parser.setSysExOutput([&](std::shared_ptr<QV::AB::MidiSysExEvent>) { ++messages; });
    for (auto _ : state)
        parser.parse(bytes.data(), uint32_t(bytes.size()), 0, true);
    benchmark::DoNotOptimize(messages);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MidiParser);

// One output port whose stream plays every block the moment it is queued.
class InstantStream final : public platform::midi::StreamOutput {
public:
    explicit InstantStream(platform::midi::StreamHandler& handler)
        : handler(handler)
    {
    }
    bool setTimeDivision(uint32_t) override { return true; }
    bool setTempo(uint32_t) override { return true; }
    bool restart() override { return true; }
    bool positionMs(uint32_t& milliseconds) noexcept override
    {
        // Time advances 1 ms per query, not with the real clock: the first call reports 1, the
        // second 2.
        milliseconds = ++position;
        return true;
    }
    bool queue(platform::midi::StreamHeader& header) noexcept override
    {
        // The block is reported done before queue() returns, on the calling thread, so the handler
        // is re-entered from inside the sender's own call.
        handler.done(header);
        return true;
    }
    bool stop() override { return true; }

private:
    // Held by reference, so the handler must outlive the stream.
    platform::midi::StreamHandler& handler;
    uint32_t position = 0;
};

class OnePort final : public platform::midi::Backend {
public:
    unsigned inputCount() override { return 0; }
    unsigned outputCount() override { return 1; }
    bool inputName(unsigned, std::string&) override { return false; }
    bool outputName(unsigned, std::string& name) override
    {
        name = "Out";
        return true;
    }
    std::unique_ptr<platform::midi::InputPort> openInput(unsigned, platform::midi::InputHandler&) override
    {
        return nullptr;
    }
    std::unique_ptr<platform::midi::StreamOutput> openStream(
        unsigned, platform::midi::StreamHandler& handler) override
    {
        return std::make_unique<InstantStream>(handler);
    }
    // The port set never changes, so the watcher is not kept.
    void watchPorts(platform::midi::PortWatcher*) override { }
};

class SilentEngine final : public QV::QSA::AudioEngine {
public:
    // The factory list is empty because the benchmark builds its one driver itself.
    SilentEngine() { setDriverFactories({}); }
    void processAudio(
        QV::QSA::AudioDevice*, QV::AB::AudioBlock*, int64_t, QV::AB::AudioBlock*, int64_t) noexcept override
    {
    }
    void midiMessageReceived(
        QV::QSA::MidiDevice*, const std::shared_ptr<QV::AB::MidiSysExEvent>&) noexcept override
    {
    }
    void midiEventReceived(QV::QSA::MidiDevice*, const QV::AB::MidiEvent*) noexcept override { }
    void sampleRateChanged(QV::QSA::AudioDevice*, unsigned) override { }
    void bufferSizeChanged(QV::QSA::AudioDevice*, unsigned) override { }
    void audioDeviceAdded(QV::QSA::AudioDevice*) override { }
    void audioDeviceRemoved(QV::QSA::AudioDevice*) override { }
    void midiDeviceAdded(QV::QSA::MidiDevice*) override { }
    void midiDeviceRemoved(QV::QSA::MidiDevice* device) override
    {
        // Stop comes before close, the reverse of the benchmark's open and start.
        device->stop();
        device->close();
    }
    bool getNumOutputChannels(int& count) override { return (count = 0), true; }
    bool getNumInputChannels(int& count) override { return (count = 0), true; }
    bool getOutputChannelName(unsigned, std::string&) override { return false; }
    bool getInputChannelName(unsigned, std::string&) override { return false; }
};

// Lists of 16 and of 128 events (one pool block), stamped up to 10 ms ahead.
void BM_MidiStreamSendEvents(benchmark::State& state)
{
    // The driver receives pointers to the engine and the ports, so both are declared first and
    // destroyed after it.
    SilentEngine engine;
    OnePort ports;
    QV::QSA::WinMidiDriver driver(&engine, &ports);
    // Microseconds on a clock that stands still. With a running clock the fixed timestamps below
    // would soon lie in the past, and later iterations would measure late events.
    int64_t now = 1'000'000;
    driver.setTimeSource([&] { return now; });
    driver.init();
    QV::QSA::MidiDevice* device = driver.getOutputs()[0];
    device->open();
    device->start();

    QV::GP::Atomic::RegularAllocator pool(sizeof(QV::AB::EventNode), 256, 64, 0);
    // Declared after the pool its nodes come from, so the list is destroyed first.
    QV::AB::EventList events(pool);
    const int count = int(state.range(0));
    // The bytes are packed low to high as status, note and velocity: i = 1 gives 0x400190, note 1
    // at velocity 64. With 16 events the stamps are 625 µs apart, the last at now + 9,375, so they
    // ascend and stay under 10 ms.
    for (int i = 0; i < count; ++i)
        events.addMidiEvent(0, 0x400090u | uint32_t(i % 128) << 8)->event.timestamp
            = uint64_t(now + i * 10'000 / count);
    for (auto _ : state)
        benchmark::DoNotOptimize(device->sendEvents(events));
    // Items are single events, so the rates for 16 and 128 compare cost per event, not per list.
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
    driver.exit();
}
BENCHMARK(BM_MidiStreamSendEvents)->Arg(16)->Arg(128);

} // namespace
