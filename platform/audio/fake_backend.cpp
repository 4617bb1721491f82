/*
 * Simulates an audio device in memory, with its failures chosen by a settings record. The endpoint
 * keeps the queues and counters, which outlive a client; activate hands out a client that shares
 * ownership of the endpoint and acts as its own render and capture service. A client has to be
 * initialised before it accepts an event, starts or gives out a service. Render bytes go from the
 * staging buffer to the endpoint's record, with padding raised by a release and lowered by play.
 * Capture packets are read in place, and a release moves an index to the next one.
 */
#include "platform/audio/fake_backend.h"

#include "platform/audio/stream_event.h"

#include <algorithm>

namespace platform::audio {

class FakeClient final : public AudioClient, public RenderService, public CaptureService {
public:
    explicit FakeClient(std::shared_ptr<FakeEndpoint> endpoint)
        : endpoint(std::move(endpoint))
    {
        // The member has to be named through this: the parameter of the same name was moved from
        // and is null by now.
        ++this->endpoint->liveClients;
    }

    ~FakeClient() override
    {
        if (running)
            stop();
        // Clears the endpoint's event only if it is still this client's, so a later client that
        // registered its own keeps it. The exchange overwrites its expected value on failure,
        // hence the local copy.
        StreamEvent* mine = event;
        endpoint->event.compare_exchange_strong(mine, nullptr);
        --endpoint->liveClients;
    }

    FakeClient(const FakeClient&) = delete;
    FakeClient& operator=(const FakeClient&) = delete;

    bool getMixFormat(WaveFormat& format) override
    {
        if (settings().mixFormatFails)
            return false;
        format = settings().mixFormat;
        return true;
    }

    bool getDevicePeriod(int64_t& period) override
    {
        if (settings().periodFails)
            return false;
        period = settings().defaultPeriod;
        return true;
    }

    bool initialize(const WaveFormat& format) override
    {
        // A client initialises once, and only with exactly the mix format; there is no conversion.
        if (initialised || settings().initializeFails || !(format == settings().mixFormat))
            return false;
        frameBytes = format.blockAlign();
        // Sized for the whole endpoint buffer here, so that getBuffer can hand out memory without
        // allocating.
        staging.assign(size_t(endpoint->totalFrames()) * frameBytes, FakeEndpoint::kUnwrittenByte);
        // A new stream starts with an empty endpoint buffer.
        endpoint->padding = 0;
        initialised = true;
        ++endpoint->initializations;
        return true;
    }

    bool getBufferSize(uint32_t& frames) noexcept override
    {
        frames = initialised ? endpoint->totalFrames() : 0;
        return initialised;
    }

    bool getCurrentPadding(uint32_t& frames) noexcept override
    {
        frames = 0;
        if (!initialised || endpoint->lost.load())
            return false;
        // For capture this is the length of the next packet, not the sum of those waiting: two
        // pending packets of 480 frames give 480.
        if (settings().capture)
            frames = endpoint->pendingPackets() > 0 ? endpoint->packets[endpoint->nextPacket].frames : 0;
        else
            frames = endpoint->padding.load();
        return true;
    }

    bool setEventHandle(StreamEvent* handle) override
    {
        if (!initialised || settings().setEventFails)
            return false;
        event = handle;
        endpoint->event.store(handle);
        return true;
    }

    bool isLost() const noexcept override { return endpoint->lost.load(); }

    RenderService* getRenderService() noexcept override
    {
        return initialised && !settings().capture ? this : nullptr;
    }
    CaptureService* getCaptureService() noexcept override
    {
        return initialised && settings().capture ? this : nullptr;
    }

    bool start() override
    {
        if (!initialised || settings().startFails)
            return false;
        running = true;
        endpoint->running.store(true);
        ++endpoint->starts;
        return true;
    }

    bool stop() override
    {
        // Succeeds on a stream that is not running too, and still counts the call.
        running = false;
        endpoint->running.store(false);
        ++endpoint->stops;
        return true;
    }

    // Render.
    bool getBuffer(uint32_t frames, uint8_t*& data) noexcept override
    {
        data = nullptr;
        if (settings().getBufferFails)
            return false;
        const uint32_t total = endpoint->totalFrames();
        // The min keeps the unsigned subtraction from wrapping when a test sets padding above the
        // buffer length. With 960 frames in total, a padding of 480 leaves room for 480 and a
        // padding of 1000 leaves none.
        if (frames > total - std::min(endpoint->padding.load(), total))
            return false;
        if (!settings().getBufferGivesNoMemory) {
            // Refills the whole buffer, not just the requested frames, so bytes from an earlier
            // round cannot pass for newly written ones.
            std::fill(staging.begin(), staging.end(), FakeEndpoint::kUnwrittenByte);
            data = staging.data();
        }
        // Set even when no memory was given, so the release that follows is not counted as a
        // protocol error.
        bufferOut = true;
        return true;
    }

    // Both services' release.
    bool releaseBuffer(uint32_t frames) noexcept override
    {
        // Both service interfaces declare this same signature, so one override serves them and the
        // endpoint's direction picks the path.
        if (settings().capture)
            return releasePacket(frames);
        if (!bufferOut) {
            ++endpoint->protocolErrors;
            return false;
        }
        bufferOut = false;
        std::vector<uint8_t>& released = endpoint->released;
        const size_t bytes = std::min<size_t>(size_t(frames) * frameBytes, staging.size());
        // Keeps only what fits the reserved capacity, as growing the vector could allocate or
        // throw inside a noexcept call. With 100 bytes of room, a release of 200 records the first
        // 100, while the frame counters below still take the full amount.
        const size_t kept = std::min(bytes, released.capacity() - released.size());
        released.insert(released.end(), staging.begin(), staging.begin() + static_cast<std::ptrdiff_t>(kept));
        endpoint->releasedFrames += frames;
        endpoint->padding += frames;
        return true;
    }

    // Capture.
    bool getNextPacketSize(uint32_t& frames) noexcept override { return getCurrentPadding(frames); }

    bool getBuffer(uint8_t*& data, uint32_t& frames) noexcept override
    {
        data = nullptr;
        frames = 0;
        if (!initialised || settings().captureGetBufferFails || endpoint->pendingPackets() == 0)
            return false;
        // The caller gets a pointer to the packet's own bytes. The packet stays current until it
        // is released, so asking twice gives the same one.
        FakeEndpoint::Packet& packet = endpoint->packets[endpoint->nextPacket];
        data = packet.bytes.data();
        frames = packet.frames;
        bufferOut = true;
        return true;
    }

private:
    const FakeEndpointSettings& settings() const noexcept { return endpoint->settings; }

    bool releasePacket(uint32_t frames) noexcept
    {
        if (!bufferOut || endpoint->pendingPackets() == 0) {
            ++endpoint->protocolErrors;
            return false;
        }
        bufferOut = false;
        // A wrong length is counted, but the packet is still let go and the call succeeds.
        if (frames != endpoint->packets[endpoint->nextPacket].frames)
            ++endpoint->protocolErrors;
        ++endpoint->nextPacket;
        ++endpoint->releasedPackets;
        endpoint->lastPacketRelease.store(frames);
        return true;
    }

    std::shared_ptr<FakeEndpoint> endpoint;
    bool initialised = false;
    bool running = false;
    // Pairs a getBuffer with its release, for either direction; a second release in a row finds it
    // false and counts as an error.
    bool bufferOut = false;
    uint32_t frameBytes = 0;
    std::vector<uint8_t> staging;
    StreamEvent* event = nullptr;
};

FakeEndpoint::FakeEndpoint(FakeEndpointSettings settings)
    : settings(std::move(settings))
{
    released.reserve(this->settings.recordBytes);
}

std::unique_ptr<AudioClient> FakeEndpoint::activate()
{
    if (settings.activateFails)
        return nullptr;
    ++activations;
    // shared_from_this needs an endpoint already owned by a shared_ptr and throws otherwise.
    return std::make_unique<FakeClient>(shared_from_this());
}

uint32_t FakeEndpoint::totalFrames() const noexcept
{
    if (settings.bufferFrames != 0)
        return settings.bufferFrames;
    // At 48000 Hz and a period of 100'000 units (10 ms), a period is 480 frames and the buffer
    // 960.
    return 2 * framesForPeriod(settings.mixFormat.samplesPerSecond, settings.defaultPeriod);
}

void FakeEndpoint::play(uint32_t frames) noexcept
{
    uint32_t queued = padding.load();
    // A failed exchange reloads queued, so the amount is worked out afresh each time. Playing 480
    // frames with 300 queued leaves 0 instead of wrapping.
    while (!padding.compare_exchange_weak(queued, queued - std::min(queued, frames))) {
    }
}

void FakeEndpoint::queuePacket(std::vector<uint8_t> bytes, uint32_t frames)
{
    packets.push_back({ std::move(bytes), frames });
}

bool FakeEndpoint::signalPeriod() noexcept
{
    StreamEvent* target = event.load();
    return target != nullptr && target->set();
}

FakeEnumerator::FakeEnumerator(std::vector<std::shared_ptr<FakeEndpoint>> endpoints, bool fails)
    : endpoints(std::move(endpoints))
    , fails(fails)
{
}

bool FakeEnumerator::enumerate(std::vector<std::shared_ptr<Endpoint>>& list)
{
    if (fails)
        return false;
    // Appends to what the list already holds, and shares the very endpoints the test keeps, so the
    // test can watch them.
    list.insert(list.end(), endpoints.begin(), endpoints.end());
    return true;
}

} // namespace platform::audio
