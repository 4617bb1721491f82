#pragma once
// The ASIO driver: every installed ASIO driver module offered as one audio
// device. The installed drivers are the sub-keys of "software\asio" in the
// machine hive of the settings store, each with a "clsid" value (a braced
// GUID) and an optional "description"; the class id must be registered
// under "software\classes\clsid\<id>\InprocServer32", whose default value
// names the driver module (a shared object exporting the table of
// host/asio_driver_api.h). A module that does not load, lacks the table or
// leaves an entry of it null is not listed.
//
// A device opens its driver object, lets it allocate double buffers for the
// active channels, and in the driver's buffer-switch callback converts
// between the engine's float blocks and the driver's sample kind (sample
// converters) and calls the engine once per buffer. The callbacks carry no
// context, so sixteen fixed callback sets exist and each open device takes
// one: at most sixteen devices are open at a time. Reset requests, buffer
// size and latency changes are posted to the device's event target and
// handled on the GUI thread.
//
// What a driver module answers is outside input: channel counts are held to
// 512, the buffer size to 1..kMaxBufferFrames, latencies to 0 and above; a
// null buffer pointer or an unknown sample type fails start.
//
// Threads: the driver, open, close, start, stop, the control panel and the
// posted events run on the GUI thread; the buffer switch and message
// callbacks on the driver's thread (they never wait: a busy lock means only
// outputReady).

#include "host/asio_driver_api.h"
#include "host/base_driver.h"
#include "platform/module/module.h"
#include "varave/abcore/sample_converter.h"
#include "varave/gp/async_events.h"
#include "varave/gp/critical_section.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV::QSA {

// One installed ASIO driver, in registry enumeration order.
struct ASIODriverRecord {
    int32_t index = 0;
    std::array<uint8_t, 16> classId {}; // all zero when the text did not parse
    std::string classIdText;
    std::string name; // up to 255 bytes
    platform::module::Module module; // the driver module, loaded while listed
    const AsioDriverTable* table = nullptr;
    void* driverObject = nullptr; // while a device has the driver open
    std::unique_ptr<ASIODriverRecord> next;
};

// Parses "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" (braces optional) into the
// GUID's 16 bytes in its stored order; false (and all zero) otherwise.
bool parseGuid(const std::string& text, std::array<uint8_t, 16>& out) noexcept;

class ASIODevice;

class ASIODriver : public AudioDriver<int> {
public:
    // Reads the installed drivers from the settings store.
    explicit ASIODriver(AudioEngine* engine);
    // Releases every driver object still held and frees the records.
    ~ASIODriver() override;
    static std::unique_ptr<BaseDriver> create(AudioEngine* engine);

    // "ASIO".
    std::string getName() override;
    // One device per record, except one named exactly "ASIO DirectX Full
    // Duplex Driver". True, also with no drivers.
    bool init() override;

    ASIODriverRecord* firstRecord() const noexcept { return records.get(); }
    int32_t getRecordCount() const noexcept { return recordCount; }

private:
    std::unique_ptr<ASIODriverRecord> records;
    int32_t recordCount = 0;
};

class ASIODevice : public AudioDeviceOS<int>, public QV::UIA::AsyncEventTarget<QV::UIA::EventTarget> {
public:
    static constexpr int kCallbackSlots = 16;
    static constexpr int32_t kMaxChannels = 512;
    static constexpr int32_t kMaxBufferFrames = 16384;
    // Events posted to the GUI thread.
    static constexpr int32_t kEventBufferSizeChanged = 10997;
    static constexpr int32_t kEventLatenciesChanged = 10998;
    static constexpr int32_t kEventReset = 10999;

    ASIODevice(BaseDriver* driver, ASIODriverRecord* records, int32_t driverIndex) noexcept;
    // Gives back what an open device still holds.
    ~ASIODevice() override;

    // The record's name; 128 bytes or more are cut to 124 and "...".
    std::string getName() override;
    bool open() override;
    void close() override;
    bool start() override;
    void stop() override;
    bool isOpen() noexcept override { return asioDriver != nullptr; }
    bool isRunning() noexcept override { return running; }
    bool getNumOutputChannels(int& count) noexcept override;
    bool getNumInputChannels(int& count) noexcept override;
    // A running device is stopped, changed and started again; true only
    // when the change and the restart succeed.
    bool setOutputChannelActive(unsigned index, bool active) override;
    bool setInputChannelActive(unsigned index, bool active) override;
    bool getOutputChannelName(unsigned index, std::string& name) override;
    bool getInputChannelName(unsigned index, std::string& name) override;
    bool getSampleRates(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) noexcept override;
    bool setSampleRate(unsigned rate) override;
    bool getClockSources(std::vector<std::string>& names) override;
    bool getClockSource(int& index) override;
    bool setClockSource(int index) override;
    bool hasClockSources() override;
    // The size in use while running, else the driver's preferred size.
    bool getBufferSize(int& frames) noexcept override;
    bool setBufferSize(int& frames) override;
    bool canSetBufferSize() override;
    bool getBufferSizeLimits(int& minimum, int& maximum) override;
    // Output: the driver's output latency less the buffer size, at least 0.
    bool getLatencies(unsigned& input, unsigned& output) override;
    // The driver's output latency as it stands.
    bool getOutputLatency(unsigned& frames) override;
    bool hasControlPanel() override { return true; }
    // Runs the driver's panel, then reopens (and restarts) the device so
    // that its new settings take effect.
    bool showControlPanel() override;
    bool matchesId(const int& id) override { return id == driverIndex; }
    bool handleEvent(int32_t code, intptr_t data) override;

    int32_t getCallbackSlot() const noexcept { return callbackSlot; }
    // The callbacks of slot k, as the driver calls them.
    static const AsioCallbacks& callbacksOf(int slot) noexcept;

    // Callback bodies (driver's thread).
    void bufferSwitch(int32_t half) noexcept;
    AsioTime* bufferSwitchTimeInfo(AsioTime* time, int32_t half) noexcept;
    void sampleRateDidChange(double rate) noexcept;
    int32_t asioMessage(int32_t selector, int32_t value) noexcept;

private:
    ASIODriverRecord* findRecord() const noexcept;
    bool channelCounts(int32_t& inputs, int32_t& outputs) noexcept;
    bool setActive(bool output, unsigned index, bool active);
    void releaseObject() noexcept;
    void freeSlot() noexcept;
    void disposeBuffers() noexcept;
    void clearOutputHalves() noexcept;
    void reopen();

    std::unique_ptr<QV::AB::SampleConverter> inputConverter;
    std::unique_ptr<QV::AB::SampleConverter> outputConverter;
    void* asioDriver = nullptr;
    const AsioDriverTable* table = nullptr;
    int32_t driverIndex;
    ASIODriverRecord* records;
    bool running = false;
    std::vector<AsioBufferInfo> bufferInfos;
    int32_t callbackSlot = -1;
    QV::GP::CriticalSection lock;
    bool lockCreated = false;
    bool callbacksActive = false;
    bool inControlPanel = false;
    uint32_t bufferFrames = 0;
    uint32_t bytesPerSample = 0;
    uint32_t inputBytesPerSample = 0;
};

} // namespace QV::QSA
