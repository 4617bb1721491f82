#pragma once
// The fake audio endpoints that tests step by hand. Nothing happens on its
// own: the test sets each endpoint's mix format, period and buffer, switches
// failures on, plays queued render frames (play), queues capture packets
// (queuePacket) and signals the period event (signalPeriod); it reads what
// the stream released and counts of what was called.
//
// Render: getBuffer hands out a staging buffer filled with kUnwrittenByte;
// releaseBuffer appends the released bytes to `released` (up to the
// capacity reserved at construction, so the service path never allocates)
// and queues the frames.
//
// Threads: a test changes an endpoint only while no stream service runs on
// it (services are stepped by hand, or the test waited for the service it
// triggered); the counters are atomic.

#include "platform/audio/audio_endpoint.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::audio {

struct FakeEndpointSettings {
    std::string adapterName = "Fake Card";
    std::string description = "Speakers";
    bool capture = false;
    WaveFormat mixFormat = floatFormat(48000, 2);
    // In 100-ns units.
    int64_t defaultPeriod = 100'000;
    // Frames the endpoint buffer holds; 0: two periods of the mix format.
    uint32_t bufferFrames = 0;
    // Released render bytes kept for the test.
    size_t recordBytes = size_t(1) << 20;

    // Failures: the named call answers false.
    bool activateFails = false;
    bool mixFormatFails = false;
    bool periodFails = false;
    bool initializeFails = false;
    bool setEventFails = false;
    bool startFails = false;
    bool getBufferFails = false;
    // The render getBuffer answers true but gives no memory.
    bool getBufferGivesNoMemory = false;
    bool captureGetBufferFails = false;
    // When set, the endpoint's identifier and interface path.
    std::optional<std::array<uint8_t, 16>> guid;
    std::optional<std::string> interfacePath;
};

class FakeEndpoint final : public Endpoint, public std::enable_shared_from_this<FakeEndpoint> {
public:
    // What an untouched byte of the render staging buffer holds.
    static constexpr uint8_t kUnwrittenByte = 0xEE;

    explicit FakeEndpoint(FakeEndpointSettings settings);

    std::string adapterName() const override { return settings.adapterName; }
    std::array<uint8_t, 16> guid() const override { return settings.guid ? *settings.guid : Endpoint::guid(); }
    std::string interfacePath() const override
    {
        return settings.interfacePath ? *settings.interfacePath : Endpoint::interfacePath();
    }
    std::string description() const override { return settings.description; }
    bool isCapture() const noexcept override { return settings.capture; }
    std::unique_ptr<AudioClient> activate() override;

    // The endpoint buffer's length in frames.
    uint32_t totalFrames() const noexcept;
    // Render: takes up to `frames` queued frames out, as playing them would.
    void play(uint32_t frames) noexcept;
    // Capture: a packet of `frames` frames that the stream delivers next
    // (after those queued before).
    void queuePacket(std::vector<uint8_t> bytes, uint32_t frames);
    size_t pendingPackets() const noexcept { return packets.size() - nextPacket; }
    // Signals the event the current client was given; false without one.
    bool signalPeriod() noexcept;
    // The device goes away while its stream runs: from now on the clients
    // report their stream lost and the buffer queries fail. Any thread.
    void loseDevice() noexcept { lost.store(true); }

    FakeEndpointSettings settings;

    // Render: frames queued and not yet played (the test may set it); a
    // stream's initialisation empties it.
    std::atomic<uint32_t> padding { 0 };
    // Every byte the render stream released, in order.
    std::vector<uint8_t> released;
    std::atomic<uint64_t> releasedFrames { 0 };
    // Capture: packets let go of, and the frame count of the last one.
    std::atomic<uint64_t> releasedPackets { 0 };
    std::atomic<uint32_t> lastPacketRelease { 0 };
    // Calls that broke the protocol: a release without a buffer, a capture
    // release of another length than the packet's.
    std::atomic<int> protocolErrors { 0 };

    std::atomic<int> activations { 0 };
    // Clients that exist now.
    std::atomic<int> liveClients { 0 };
    std::atomic<int> initializations { 0 };
    std::atomic<int> starts { 0 };
    std::atomic<int> stops { 0 };
    std::atomic<bool> running { false };
    std::atomic<bool> lost { false };

private:
    friend class FakeClient;

    struct Packet {
        std::vector<uint8_t> bytes;
        uint32_t frames = 0;
    };

    std::vector<Packet> packets;
    size_t nextPacket = 0;
    std::atomic<StreamEvent*> event { nullptr };
};

// Lists the endpoints it was given, or fails when told to.
class FakeEnumerator final : public EndpointEnumerator {
public:
    explicit FakeEnumerator(std::vector<std::shared_ptr<FakeEndpoint>> endpoints, bool fails = false);
    bool enumerate(std::vector<std::shared_ptr<Endpoint>>& endpoints) override;

private:
    std::vector<std::shared_ptr<FakeEndpoint>> endpoints;
    bool fails;
};

} // namespace platform::audio
