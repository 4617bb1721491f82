#pragma once
// The DirectSound driver: the fallback driver of systems without the
// shared-mode service. It lists every render and capture endpoint of the
// audio endpoint stand-in (platform/audio) as a device with 16-bit PCM
// streams, groups the endpoints of one piece of hardware into one grouped
// device, and rescans four timer ticks after the last device notification.
//
// Identity: an endpoint is known by its 16-byte GUID; a device keeps its
// object while its GUID is present. Grouping: the endpoints' interface paths
// ("\\?\<device part>\<rest>" cut before the first backslash after the
// prefix; a path without the prefix whole), compared without regard to case.
// An endpoint without a usable path is not offered.
//
// Device stream: a looping buffer of two halves of bufferFrames frames. Each
// period of the endpoint moves one half: render fills it from the engine and
// hands it to the endpoint's render service; capture fills it from the
// capture service and hands it to the engine. The halves are reached through
// lock regions of up to two pieces, as the hardware buffer would give them.
//
// Threads: the driver (scan, timer ticks, notifications) on the GUI thread;
// each running device has its own thread, which calls the engine.

#include "host/aggregated_device.h"
#include "host/audio_engine.h"
#include "host/base_driver.h"
#include "host/sample_transfer.h"
#include "platform/audio/audio_endpoint.h"
#include "platform/audio/stream_event.h"
#include "varave/gp/async_events.h"
#include "varave/gp/device_notifications.h"
#include "varave/gp/thread.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace QV::QSA {

using DirectSoundGuid = std::array<uint8_t, 16>;

// The part of a device-interface path that names the hardware; false when
// the "\\?\" prefix is followed by no further backslash.
bool cutInterfacePath(const std::string& path, std::string& cut);

// One endpoint found by a scan.
struct DirectSoundEndpoint {
    std::string description;
    DirectSoundGuid guid {};
    bool isRender = false;
    std::string interfacePath;
    std::shared_ptr<platform::audio::Endpoint> endpoint;
};

// The looping buffer of a stream. lock gives the region at a byte offset as
// up to two pieces (the second from the start when it wraps); false for an
// offset or a length beyond the buffer.
class DirectSoundBuffer {
public:
    void allocate(uint32_t bytes) { data.assign(bytes, 0); }
    void release() noexcept { data = {}; }
    uint32_t size() const noexcept { return uint32_t(data.size()); }
    uint8_t* bytes() noexcept { return data.data(); }
    bool lock(uint32_t offset, uint32_t count, RingPieces& pieces) noexcept;

private:
    std::vector<uint8_t> data;
};

class DirectSoundBaseDevice : public AudioDeviceOS<DirectSoundGuid>, public QV::GP::Thread {
public:
    static constexpr uint32_t kDefaultRate = 44100;
    static constexpr int32_t kDefaultBufferFrames = 1024;

    // Learns the channel count from the endpoint (see the two devices).
    DirectSoundBaseDevice(BaseDriver* driver, const DirectSoundEndpoint& endpoint);
    ~DirectSoundBaseDevice() override;

    std::string getName() override { return name; }
    // Creates the events and the endpoint's client; false when open or
    // when either fails (nothing is kept).
    bool open() override;
    void close() override;
    // Prepares the blocks, the looping buffer and the stream (16-bit PCM
    // at the set rate), then the device thread; a failure leaves the device
    // open and stopped.
    bool start() override;
    void stop() override;
    bool isOpen() noexcept override { return client != nullptr; }
    bool isRunning() noexcept override { return running.load(std::memory_order_acquire); }
    bool getNumOutputChannels(int& count) noexcept override;
    bool getNumInputChannels(int& count) noexcept override;
    bool getSampleRates(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) noexcept override;
    // Any rate is taken; one the endpoint cannot play fails the next start.
    bool setSampleRate(unsigned rate) override;
    bool getBufferSize(int& frames) noexcept override;
    bool setBufferSize(int& frames) override;
    bool canSetBufferSize() override { return true; }
    bool getBufferSizeLimits(int& minimum, int& maximum) override;
    bool getLatencies(unsigned& input, unsigned& output) override;
    bool matchesId(const DirectSoundGuid& id) override { return id == guid; }

    // Moves one half of the looping buffer (audio thread).
    virtual void transferHalf(uint32_t byteOffset, uint32_t byteCount) noexcept = 0;
    // One period of the endpoint: the next half is moved (audio thread).
    void servicePeriod() noexcept;
    DirectSoundBuffer& getBuffer() noexcept { return buffer; }
    uint32_t getHalfBytes() const noexcept { return halfBytes; }

protected:
    void run() override;
    void releaseStream() noexcept;
    // Raises or lowers the busy count of the block's channels; lowering
    // also clears their cached peaks.
    static void markBusy(QV::AB::AudioBlock& block, bool busy) noexcept;

    const bool isRender;
    uint32_t sampleRate = kDefaultRate;
    int32_t bufferFrames = kDefaultBufferFrames;
    const DirectSoundGuid guid;
    uint32_t halfBytes = 0;
    const std::string name;
    uint32_t streamChannels = 0;
    std::shared_ptr<platform::audio::Endpoint> endpoint;
    std::unique_ptr<platform::audio::AudioClient> client;
    std::unique_ptr<platform::audio::AudioClient> stream;
    platform::audio::RenderService* renderService = nullptr;
    platform::audio::CaptureService* captureService = nullptr;
    platform::audio::StreamEvent stopEvent;
    platform::audio::StreamEvent halfEvent;
    DirectSoundBuffer buffer;
    uint32_t nextHalf = 1;
    std::atomic<bool> running { false };
};

// Render: 2 output channels.
class DirectSoundRenderDevice : public DirectSoundBaseDevice {
public:
    using DirectSoundBaseDevice::DirectSoundBaseDevice;
    // The thread ends while the transfer it calls still exists.
    ~DirectSoundRenderDevice() override { stop(); }
    void transferHalf(uint32_t byteOffset, uint32_t byteCount) noexcept override;
};

// Capture: the endpoint's channel count (0 when it cannot be read).
class DirectSoundCaptureDevice : public DirectSoundBaseDevice {
public:
    using DirectSoundBaseDevice::DirectSoundBaseDevice;
    ~DirectSoundCaptureDevice() override { stop(); }
    void transferHalf(uint32_t byteOffset, uint32_t byteCount) noexcept override;
};

class DirectSoundDriver : public AudioDriver<DirectSoundGuid>,
                          public QV::GP::DeviceNotificationListener,
                          public QV::UIA::EventTarget {
public:
    using EnumeratorFactory = std::function<std::unique_ptr<platform::audio::EndpointEnumerator>()>;
    static constexpr int32_t kRescanIntervalMs = 160;
    static constexpr int32_t kRescanTicks = 3;

    explicit DirectSoundDriver(
        AudioEngine* engine, EnumeratorFactory makeEnumerator = platform::audio::makeSystemEnumerator);
    ~DirectSoundDriver() override;
    static std::unique_ptr<BaseDriver> create(AudioEngine* engine);

    // "DirectSound".
    std::string getName() override;
    // Starts the rescan timer, scans, and listens for device notifications.
    bool init() override;
    void exit() override;
    // A device came or went: a scan follows four ticks after the last one.
    void deviceChanged(int event) override;
    // Timer ticks count the rescan down; never handled.
    bool handleEvent(int32_t code, intptr_t data) override;
    // Lists the endpoints again: new ones become devices, gone ones are
    // removed with their group.
    void scan();

    const std::vector<DirectSoundEndpoint>& getKnownEndpoints() const noexcept { return knownEndpoints; }

private:
    EnumeratorFactory makeEnumerator;
    std::unique_ptr<platform::audio::EndpointEnumerator> enumerator;
    std::vector<DirectSoundEndpoint> knownEndpoints;
    void* rescanTimer = nullptr;
    int32_t rescanCountdown = -1;
    bool listening = false;
};

} // namespace QV::QSA
