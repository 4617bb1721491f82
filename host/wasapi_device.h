#pragma once
// WASAPIDevice: one endpoint of the shared audio service (platform/audio)
// offered as an audio device that streams in shared mode with event-driven
// buffers. The endpoint's mix format decides the rate and channel count; the
// buffer size follows the endpoint's default period and cannot be chosen.
//
// Lifecycle: open activates a client and reads the mix format and period
// (moving the rate to the mix format's, which the next start reports);
// every start initialises a fresh client for the stream, makes the stop and
// period events, prepares the buffers and starts the stream; stop leaves the
// client initialised, and the next open or start releases it; close
// releases it. A device that paces its group (every stand-alone device, and
// a group's clock master) runs a service thread named "WASAPI: " + the
// device name at time-critical priority, which services one period each
// time the stream's period event is signalled and ends on the stop event.
// The other members of a group are serviced from the clock master's thread.
// The service thread keeps its periods at the stream's rate (period_pacer.h):
// a PCM that takes periods faster than it plays them (ALSA's null device)
// waits for each period's time; a card, which paces the stream itself,
// never waits on it.
//
// Periods: render asks the engine for one period (two when the endpoint ran
// dry, and at the first period) and queues it when the endpoint has room
// for it; capture hands a packet of exactly one period to the engine and
// drops any other. The sample transfer is sample_transfer.h's.
//
// Threads:
// - audio thread (the service thread, or the clock master's thread for a
//   group member): serviceStream and the noexcept queries. serviceStream
//   only try-locks `serviceLock`, so a period that meets a control change
//   is skipped.
// - control thread: everything else. stop joins the service thread and
//   waits for a period being serviced from another thread to end; so does
//   a channel switched on or off while the device runs (the period reads
//   which channels are silent).
// Deletion: the host stops and closes the device first; should it still
// run, its thread is ended, so that no thread outlives the device.

#include "host/audio_device.h"
#include "host/period_pacer.h"
#include "host/sample_transfer.h"
#include "platform/audio/audio_endpoint.h"
#include "platform/audio/stream_event.h"
#include "varave/gp/critical_section.h"
#include "varave/gp/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace QV::QSA {

// What the shared-mode driver knows a device by: its endpoint.
using EndpointId = platform::audio::Endpoint*;

class WASAPIDevice : public AudioDeviceOS<EndpointId>, public QV::GP::Thread {
public:
    // Closed; 48,000 Hz, 1,024 frames and 2 channels until opened.
    WASAPIDevice(BaseDriver* driver, std::shared_ptr<platform::audio::Endpoint> endpoint, std::string name,
        bool isCapture);
    ~WASAPIDevice() override;

    std::string getName() override { return deviceName; }
    // False when open or running, or when the client, its mix format or its
    // period cannot be had.
    bool open() override;
    // Releases the client; nothing when not open or while running.
    void close() override;
    bool start() override;
    void stop() override;
    bool isOpen() noexcept override { return opened.load(std::memory_order_acquire); }
    bool isRunning() noexcept override { return running.load(std::memory_order_acquire); }
    // The mix format's channels on the device's side (capture: inputs,
    // render: outputs), 0 on the other; false (0) when not open.
    bool getNumOutputChannels(int& count) noexcept override;
    bool getNumInputChannels(int& count) noexcept override;
    // The mix format's rate, the only one.
    bool getSampleRates(std::vector<unsigned>& rates) override;
    bool getSampleRate(unsigned& rate) noexcept override;
    // True only for the mix format's rate, on an open device that is not
    // running; the buffer size is then read again.
    bool setSampleRate(unsigned rate) override;
    bool getBufferSize(int& frames) noexcept override;
    // The size cannot be chosen: on an open device that is not running, the
    // size of the endpoint's period is written back into `frames` (true).
    bool setBufferSize(int& frames) override;
    bool canSetBufferSize() override { return false; }
    // False, values untouched.
    bool getBufferSizeLimits(int& minimum, int& maximum) override;
    // The buffer size on the device's side, 0 on the other.
    bool getLatencies(unsigned& input, unsigned& output) override;
    // As the base device's, between periods.
    bool setOutputChannelActive(unsigned index, bool active) override;
    bool setInputChannelActive(unsigned index, bool active) override;
    // One period of the stream (audio thread).
    void serviceStream() noexcept override;
    bool matchesId(const EndpointId& id) override { return id == endpoint.get(); }

    platform::audio::Endpoint* getEndpoint() const noexcept { return endpoint.get(); }
    bool isCaptureDevice() const noexcept { return isCapture; }
    // A stream lost while the device runs (its card unplugged) is told once
    // per start to the asynchronous event target `id`, with code 0, from
    // the audio thread; 0 tells nobody.
    void reportLossTo(int32_t id) noexcept { lossTarget.store(id, std::memory_order_release); }
    // True when the device runs and its stream has been lost (control thread).
    bool streamLost() noexcept { return isRunning() && audioClient && audioClient->isLost(); }

protected:
    // The service thread: waits for the stop or the period event, services a
    // period for each period event, and waits for the period's time when
    // the endpoint took it early.
    void run() override;

private:
    bool queryFormats();
    bool periodFrames(uint32_t& frames);
    bool initialiseStream(const platform::audio::WaveFormat& format);
    void releaseClients() noexcept;
    bool activateClient();
    // Undoes what a failed start set up after the stream was initialised.
    void abandonStart() noexcept;
    void endThread() noexcept;
    void renderPeriod(int64_t outputTimeUs) noexcept;
    void servicePeriod() noexcept;

    std::atomic<bool> opened { false };
    std::atomic<bool> running { false };
    // open moved sampleRate to the mix format's; the next start reports it.
    bool rateChanged = false;
    const std::shared_ptr<platform::audio::Endpoint> endpoint;
    std::unique_ptr<platform::audio::AudioClient> audioClient;
    // The format the client was initialised with; none: not initialised.
    std::optional<platform::audio::WaveFormat> streamFormat;
    StreamSamples streamSamples = StreamSamples::int16;
    platform::audio::StreamEvent stopEvent;
    platform::audio::StreamEvent audioEvent;
    const std::string deviceName;
    const bool isCapture;
    platform::audio::RenderService* renderClient = nullptr;
    platform::audio::CaptureService* captureClient = nullptr;
    uint32_t bufferFrames = 1024;
    uint32_t sampleRate = 48000;
    uint32_t streamChannels = 2;
    std::vector<platform::audio::WaveFormat> formats;
    // Held by a period while it is serviced; stop waits for it.
    QV::GP::CriticalSection serviceLock;
    // What the last serviceStream did, for the service thread's pacing:
    // the frames it moved (0: none) and whether the endpoint set the pace.
    uint32_t servicedFrames = 0;
    bool servicedAtDevicePace = false;
    std::atomic<int32_t> lossTarget { 0 };
    // The loss of this start's stream has been told (audio thread).
    bool lossReported = false;
    PeriodPacer pacer;
};

} // namespace QV::QSA
