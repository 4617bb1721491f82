#pragma once
// Test doubles of the driver layer: an engine that records what the drivers
// tell it, a device whose answers the test sets, and drivers that hold such
// devices and log their own teardown.

#include "host/aggregated_device.h"
#include "host/audio_engine.h"
#include "host/base_driver.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zt {

// A shared, thread-safe list of what happened, in order.
class EventLog {
public:
    void add(const std::string& line);
    std::vector<std::string> lines() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The engine the drivers report to. processAudio writes `outputValue` into
// every active output channel and counts the call, without allocating.
class RecordingEngine : public QV::QSA::AudioEngine {
public:
    RecordingEngine();
    ~RecordingEngine() override;

    void processAudio(QV::QSA::AudioDevice* device, QV::AB::AudioBlock* input, int64_t inputTimeUs,
        QV::AB::AudioBlock* output, int64_t outputTimeUs) noexcept override;
    void midiMessageReceived(
        QV::QSA::MidiDevice*, const std::shared_ptr<QV::AB::MidiSysExEvent>&) noexcept override
    {
    }
    void midiEventReceived(QV::QSA::MidiDevice*, const QV::AB::MidiEvent*) noexcept override { }
    void sampleRateChanged(QV::QSA::AudioDevice* device, unsigned rate) override;
    void bufferSizeChanged(QV::QSA::AudioDevice* device, unsigned frames) override;
    // Logs "added <name>".
    void audioDeviceAdded(QV::QSA::AudioDevice* device) override;
    // Logs "removed <name>", then stops and closes the device as the host does.
    void audioDeviceRemoved(QV::QSA::AudioDevice* device) override;
    void midiDeviceAdded(QV::QSA::MidiDevice*) override { log.add("midi added"); }
    void midiDeviceRemoved(QV::QSA::MidiDevice*) override { log.add("midi removed"); }
    bool getNumOutputChannels(int& count) override;
    bool getNumInputChannels(int& count) override;
    // An empty name in the lists means the channel has none (false).
    bool getOutputChannelName(unsigned index, std::string& name) override;
    bool getInputChannelName(unsigned index, std::string& name) override;

    EventLog log;
    std::vector<std::string> outputNames;
    std::vector<std::string> inputNames;
    std::vector<QV::QSA::AudioDevice*> added;

    float outputValue = 0.25f;
    std::atomic<uint64_t> calls { 0 };
    std::atomic<QV::QSA::AudioDevice*> lastDevice { nullptr };
    std::atomic<uint32_t> lastFrames { 0 };
    std::atomic<uint32_t> lastInputChannels { 0 };
    std::atomic<uint32_t> lastOutputChannels { 0 };
    std::atomic<int64_t> lastInputTime { 0 };
    std::atomic<int64_t> lastOutputTime { 0 };
    std::atomic<float> lastFirstInputSample { 0.0f };
    // Calls made on `watchedThread`.
    std::atomic<std::thread::id> watchedThread {};
    std::atomic<uint64_t> watchedCalls { 0 };
};

// What a FakeDevice answers.
struct FakeSettings {
    std::string name = "Fake";
    int inputs = 0;
    int outputs = 2;
    unsigned rate = 48000;
    int bufferSize = 512;
    bool opens = true;
    bool countsKnown = true;
    bool rateKnown = true;
    bool acceptsAnyRate = true;
    bool acceptsBufferSize = true;
    bool canSetBufferSize = true;
    int minimumSize = 64;
    int maximumSize = 4096;
    unsigned inputLatency = 0;
    unsigned outputLatency = 0;
    int id = 0;
    // serviceStream delivers a period as a device thread would: it calls
    // processAudio with these times.
    bool deliversOnService = false;
    int64_t serviceInputTime = 0;
    int64_t serviceOutputTime = 0;
};

class FakeDevice : public QV::QSA::AudioDeviceOS<int> {
public:
    FakeDevice(QV::QSA::BaseDriver* driver, FakeSettings settings, EventLog* log = nullptr);
    ~FakeDevice() override;

    std::string getName() override { return settings.name; }
    bool open() override;
    void close() override;
    bool start() override;
    void stop() override;
    bool isOpen() noexcept override { return opened; }
    bool isRunning() noexcept override { return running; }
    bool getNumOutputChannels(int& count) noexcept override;
    bool getNumInputChannels(int& count) noexcept override;
    bool getSampleRates(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) noexcept override;
    bool setSampleRate(unsigned rate) override;
    bool getBufferSize(int& frames) noexcept override;
    bool setBufferSize(int& frames) override;
    bool canSetBufferSize() override { return opened && settings.canSetBufferSize; }
    bool getBufferSizeLimits(int& minimum, int& maximum) override;
    bool getLatencies(unsigned& input, unsigned& output) override;
    void serviceStream() noexcept override;
    bool matchesId(const int& id) override { return id == settings.id; }

    FakeSettings settings;
    std::atomic<int> serviced { 0 };
    int starts = 0;

private:
    EventLog* log;
    std::atomic<bool> opened { false };
    std::atomic<bool> running { false };
};

using FakeMember = QV::QSA::AggregationClient<FakeDevice>;

// An audio driver whose init adds the devices `makeDevices` gives; logs
// "init <name>", "exit <name>" and "delete <name>".
class FakeAudioDriver : public QV::QSA::AudioDriver<int> {
public:
    using DeviceMaker = std::function<std::vector<QV::QSA::DeviceListItem<QV::QSA::AudioDevice, int>*>(
        FakeAudioDriver* driver)>;

    FakeAudioDriver(QV::QSA::AudioEngine* engine, std::string name, EventLog& log,
        DeviceMaker makeDevices = {}, bool initResult = true);
    ~FakeAudioDriver() override;

    std::string getName() override { return name; }
    bool init() override;
    void exit() override;

    using QV::QSA::AudioDriver<int>::removeDeviceById;

private:
    std::string name;
    EventLog& log;
    DeviceMaker makeDevices;
    bool initResult;
};

// Stands in for the MIDI driver: logs "init", "exit" and "delete" with its name.
class FakeMidiDriver : public QV::QSA::BaseDriver {
public:
    FakeMidiDriver(QV::QSA::AudioEngine* engine, std::string name, EventLog& log);
    ~FakeMidiDriver() override;

    std::string getName() override { return name; }
    bool init() override;
    void exit() override;

private:
    std::string name;
    EventLog& log;
};

} // namespace zt
