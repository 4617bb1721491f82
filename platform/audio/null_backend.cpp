/*
 * Runs audio streams without hardware by counting frames instead of moving sound. Each client owns
 * a thread that ticks once per period, changes the count of queued frames and signals the stream's
 * event, while the service side changes the same count through releaseBuffer. That atomic count is
 * the meeting point of the two threads; the staging memory is only a place to write to, or zeros
 * to read. The enumerator builds endpoints from its options, and an endpoint builds clients from
 * its own copy of them.
 */
#include "platform/audio/null_backend.h"

#include "platform/audio/stream_event.h"
#include "varave/gp/clock.h"
#include "varave/gp/thread.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <new>

namespace platform::audio {

namespace {

class NullClient final : public AudioClient, public RenderService, public CaptureService, private QV::GP::Thread {
public:
    NullClient(const NullOptions& options, bool capture)
        : options(options)
        , capture(capture)
    {
    }
    ~NullClient() override
    {
        // The clock thread reads members of this object, so it has to be joined before they are
        // destroyed.
        stop();
        ::operator delete(staging);
    }

    bool getMixFormat(WaveFormat& format) override
    {
        format = mixFormat();
        return true;
    }

    bool getDevicePeriod(int64_t& period) override
    {
        period = options.defaultPeriod;
        return true;
    }

    bool initialize(const WaveFormat& format) override
    {
        if (initialised || !(format == mixFormat()))
            return false;
        periodFrames = framesForPeriod(options.sampleRate, options.defaultPeriod);
        // With 48000 Hz, 10 ms and two periods this gives 480 and 960 frames; a configured count
        // of 0 is taken as one period.
        bufferFrames = periodFrames * std::max<uint32_t>(options.periodsPerBuffer, 1);
        // A period of no frames would never move the due time in run, which would then tick
        // without pause and never look at the stop event.
        if (periodFrames == 0)
            return false;
        const size_t bytes = size_t(bufferFrames) * format.blockAlign();
        // The nothrow form turns a failed allocation into a false answer. Since initialised is set
        // only after it succeeds, a failed call can be repeated without losing memory.
        staging = static_cast<uint8_t*>(::operator new(bytes, std::nothrow));
        if (staging == nullptr)
            return false;
        std::fill_n(staging, bytes, uint8_t(0));
        initialised = true;
        return true;
    }

    bool getBufferSize(uint32_t& frames) noexcept override
    {
        frames = initialised ? bufferFrames : 0;
        return initialised;
    }

    bool getCurrentPadding(uint32_t& frames) noexcept override
    {
        frames = initialised ? queued.load(std::memory_order_acquire) : 0;
        return initialised;
    }

    bool setEventHandle(StreamEvent* handle) override
    {
        if (!initialised)
            return false;
        event.store(handle, std::memory_order_release);
        return true;
    }

    RenderService* getRenderService() noexcept override { return initialised && !capture ? this : nullptr; }
    CaptureService* getCaptureService() noexcept override { return initialised && capture ? this : nullptr; }

    bool start() override
    {
        if (!initialised || running)
            return false;
        // Chosen before the thread starts, because run reads it at once.
        clock = options.clock != nullptr ? options.clock : &currentClock();
        if (!stopEvent.create() || !startThread("Null audio", 0))
            return false;
        running = true;
        return true;
    }

    bool stop() override
    {
        if (!running)
            return true;
        // The thread only polls this event and does not take the signal. It is therefore consumed
        // after the join; left set, it would end the thread of the next start at its first wait.
        // Queued frames are kept over a stop.
        stopEvent.set();
        handle.join();
        handle.close();
        stopEvent.consume();
        running = false;
        return true;
    }

    // Render.
    bool getBuffer(uint32_t frames, uint8_t*& data) noexcept override
    {
        data = nullptr;
        if (frames > bufferFrames - std::min(queued.load(std::memory_order_acquire), bufferFrames))
            return false;
        // The start of the buffer is handed out each time: nothing plays the contents, so there is
        // no write position to keep.
        data = staging;
        return true;
    }

    // Both services' release: a capture stream lets go of a packet, a render
    // stream queues what was written.
    bool releaseBuffer(uint32_t frames) noexcept override
    {
        if (capture) {
            uint32_t ready = queued.load(std::memory_order_acquire);
            // The clock thread may add a period between the load and the exchange; a failed
            // exchange reloads ready and the subtraction is redone. Releasing more than is there
            // leaves 0.
            while (!queued.compare_exchange_weak(ready, ready - std::min(ready, frames))) {
            }
            return true;
        }
        uint32_t now = queued.load(std::memory_order_acquire);
        while (!queued.compare_exchange_weak(now, std::min(now + frames, bufferFrames))) {
        }
        return true;
    }

    // Capture.
    bool getNextPacketSize(uint32_t& frames) noexcept override
    {
        // Offers one period at a time: with 960 frames queued and a period of 480, the caller gets
        // 480, after releasing it 480 again, and then 0.
        frames = queued.load(std::memory_order_acquire) >= periodFrames ? periodFrames : 0;
        return true;
    }

    bool getBuffer(uint8_t*& data, uint32_t& frames) noexcept override
    {
        data = nullptr;
        frames = 0;
        if (queued.load(std::memory_order_acquire) < periodFrames)
            return false;
        // Silence: nothing ever writes the staging buffer of a capture stream.
        data = staging;
        frames = periodFrames;
        return true;
    }

private:
    WaveFormat mixFormat() const noexcept { return floatFormat(options.sampleRate, options.channels); }

    // One period passes: a render queue plays a period, a capture buffer
    // receives one (dropping the oldest frames when full).
    void tick() noexcept
    {
        uint32_t now = queued.load(std::memory_order_acquire);
        for (;;) {
            // In a buffer of 960 frames with periods of 480, a full capture queue stays at 960,
            // and a render queue of 200 frames drops to 0.
            const uint32_t next
                = capture ? std::min(now + periodFrames, bufferFrames) : now - std::min(now, periodFrames);
            if (queued.compare_exchange_weak(now, next))
                break;
        }
        // Signalled after the count has changed, so the woken service finds the new period.
        // Without an event the period still passes.
        if (StreamEvent* target = event.load(std::memory_order_acquire))
            target->set();
    }

    // The clock thread: periods at fixed times from the start, so that late
    // wake-ups never make the stream drift.
    void run() override
    {
        const int64_t origin = clock->nowMicros();
        uint64_t periods = 0;
        pollfd stopFd {};
        for (;;) {
            // Worked out from the number of periods, not by adding rounded lengths. With 128
            // frames at 48000 Hz the third period is due at 8000 microseconds, where adding 2666
            // three times would give 7998.
            const int64_t due = origin
                + static_cast<int64_t>((periods + 1) * periodFrames * 1'000'000 / options.sampleRate);
            const int64_t wait = due - clock->nowMicros();
            if (wait > 0) {
                stopFd = { stopEvent.descriptor(), POLLIN, 0 };
                // A non-zero answer ends the thread. After a time-out the loop reads the clock
                // again and ticks only once the due time is reached.
                if (clock->pollFor(&stopFd, 1, wait) != 0)
                    return;
                continue;
            }
            // A late thread catches up without waiting: with periods of 10 ms and a wake-up at 35
            // ms instead of 10, it ticks for 10, 20 and 30, then waits for 40.
            ++periods;
            tick();
        }
    }

    const NullOptions options;
    const bool capture;
    bool initialised = false;
    bool running = false;
    uint32_t periodFrames = 0;
    uint32_t bufferFrames = 0;
    uint8_t* staging = nullptr;
    std::atomic<uint32_t> queued { 0 };
    std::atomic<StreamEvent*> event { nullptr };
    StreamEvent stopEvent;
    BClock* clock = nullptr;
};

class NullEndpoint final : public Endpoint {
public:
    NullEndpoint(NullEndpointInfo info, const NullOptions& options)
        : info(std::move(info))
        , options(options)
    {
    }

    std::string adapterName() const override { return info.adapterName; }
    std::string description() const override { return info.description; }
    bool isCapture() const noexcept override { return info.capture; }
    // Each activation gives an independent client with its own queue and thread.
    std::unique_ptr<AudioClient> activate() override { return std::make_unique<NullClient>(options, info.capture); }

private:
    const NullEndpointInfo info;
    const NullOptions options;
};

} // namespace

NullEnumerator::NullEnumerator(NullOptions options)
    : options(std::move(options))
{
}

bool NullEnumerator::enumerate(std::vector<std::shared_ptr<Endpoint>>& endpoints)
{
    // Makes new endpoint objects on each call and appends them to what the list already holds.
    for (const NullEndpointInfo& info : options.endpoints)
        endpoints.push_back(std::make_shared<NullEndpoint>(info, options));
    return true;
}

} // namespace platform::audio
