#pragma once
// Audio endpoints and their streams: the small interface through which the
// shared-mode audio driver reaches the machine's sound devices. An
// enumerator lists the active endpoints (one direction of one device each,
// named by its adapter and its own description); an endpoint activates
// clients; a client tells its mix format and default period, is initialised
// for one shared, event-driven stream, and then moves periods through its
// render or capture service while the back end signals a StreamEvent once
// per period.
//
// Back ends: ALSA (alsa_backend.h), a null device paced by a clock thread
// (null_backend.h) and a fake that tests step by hand (fake_backend.h).
//
// Failure: every operation answers a bool and leaves its out-values cleared
// or untouched on failure; nothing throws across this interface.
//
// Threads:
// - control thread: enumeration, activation, getMixFormat, getDevicePeriod,
//   initialize, setEventHandle, start, stop, and destruction of a client.
// - audio thread (the stream's service thread): the operations marked
//   noexcept, between start and stop. They never allocate, lock or wait.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::audio {

class StreamEvent;

// Format tags of a wave format record.
inline constexpr uint16_t kFormatPcm = 1;
inline constexpr uint16_t kFormatIeeeFloat = 3;
inline constexpr uint16_t kFormatExtensible = 0xFFFE;

// The sample sub-format of an extensible record.
enum class SubFormat : uint8_t { none, pcm, ieeeFloat };

// A stream format: a wave format record, either plain or extensible (then
// `subFormat` says what the samples are). Samples are interleaved, little
// endian, frame after frame.
struct WaveFormat {
    uint16_t formatTag = kFormatPcm;
    uint16_t channels = 2;
    uint32_t samplesPerSecond = 48000;
    uint16_t bitsPerSample = 16;
    SubFormat subFormat = SubFormat::none;

    // Bytes of one frame.
    uint32_t blockAlign() const noexcept { return uint32_t(channels) * bitsPerSample / 8; }
    bool operator==(const WaveFormat&) const = default;
};

// The extensible IEEE-float format and the plain 16-bit PCM format.
WaveFormat floatFormat(uint32_t rate, uint16_t channels) noexcept;
WaveFormat pcm16Format(uint32_t rate, uint16_t channels) noexcept;

// Frames of a period of `period` 100-ns units at `rate`: the period rounded
// to whole microseconds, then converted to frames, rounded down, in unsigned
// 64-bit arithmetic: rate × ((period + 5) × 100 / 1000) / 1,000,000. 0 for a
// negative period.
uint32_t framesForPeriod(uint32_t rate, int64_t period) noexcept;
// The shortest period, in 100-ns units and a whole number of microseconds,
// for which framesForPeriod gives `frames` again. 0 for a rate of 0.
int64_t periodForFrames(uint32_t rate, uint32_t frames) noexcept;

// The render side of an initialised stream.
class RenderService {
public:
    // Room for `frames` frames of the stream format at the end of the queue:
    // `data` points to it until releaseBuffer. False (data null) when the
    // room is not there or the stream cannot take data.
    virtual bool getBuffer(uint32_t frames, uint8_t*& data) noexcept = 0;
    // Queues the first `frames` frames written since getBuffer.
    virtual bool releaseBuffer(uint32_t frames) noexcept = 0;

protected:
    ~RenderService() = default;
};

// The capture side of an initialised stream.
class CaptureService {
public:
    // Frames of the next packet ready to read; 0 when none is.
    virtual bool getNextPacketSize(uint32_t& frames) noexcept = 0;
    // The next packet: `frames` frames at `data`, valid until releaseBuffer.
    virtual bool getBuffer(uint8_t*& data, uint32_t& frames) noexcept = 0;
    // Lets go of the packet (`frames` as getBuffer gave, whether read or not).
    virtual bool releaseBuffer(uint32_t frames) noexcept = 0;

protected:
    ~CaptureService() = default;
};

// One stream of one endpoint. A new client is not initialised; it becomes
// so, once, by initialize, and then serves one stream until it is deleted.
// Deleting a client stops its stream.
class AudioClient {
public:
    virtual ~AudioClient();

    // The format the endpoint mixes in: the only one a shared stream takes.
    virtual bool getMixFormat(WaveFormat& format) = 0;
    // The endpoint's default period, in 100-ns units; once initialised, the
    // stream's own period.
    virtual bool getDevicePeriod(int64_t& period) = 0;
    // Sets the client up for a shared stream in `format`, signalled once per
    // period, with the endpoint's own buffer length and period. False when
    // already initialised or the format is not the mix format.
    virtual bool initialize(const WaveFormat& format) = 0;
    // Frames the stream's buffer holds in all.
    virtual bool getBufferSize(uint32_t& frames) noexcept = 0;
    // Render: frames queued and not yet played. Capture: frames ready.
    virtual bool getCurrentPadding(uint32_t& frames) noexcept = 0;
    // The event the back end signals once per period from start to stop;
    // null lets go of the previous one. The event must outlive its use:
    // hand null before deleting it. Only on an initialised client.
    virtual bool setEventHandle(StreamEvent* event) = 0;
    // The stream's service for its direction, or null (not initialised, or
    // the other direction). Owned by the client.
    virtual RenderService* getRenderService() noexcept = 0;
    virtual CaptureService* getCaptureService() noexcept = 0;
    virtual bool start() = 0;
    // Stops the stream; it keeps its set-up and may be started again.
    virtual bool stop() = 0;
    // True once the stream met an error it cannot recover from (its device
    // unplugged, its sound server gone): it serves no more periods. Any
    // thread.
    virtual bool isLost() const noexcept { return false; }
};

// One active endpoint: one direction of one device.
class Endpoint {
public:
    virtual ~Endpoint();

    // The device the endpoint belongs to ("USB Audio"); endpoints of one
    // adapter have the same name, byte for byte.
    virtual std::string adapterName() const = 0;
    // The endpoint's own name ("Speakers", "Microphone").
    virtual std::string description() const = 0;
    virtual bool isCapture() const noexcept = 0;
    // A new, not initialised client; null when the endpoint cannot be used.
    virtual std::unique_ptr<AudioClient> activate() = 0;

    // The endpoint's 16-byte identifier, the same on every scan while it is
    // present. Here: a hash of adapter, description and direction.
    virtual std::array<uint8_t, 16> guid() const;
    // The device-interface path of the hardware the endpoint belongs to:
    // endpoints of one device share its part before the last backslash.
    // Here: "\\?\AUDIO#<adapter>\<render or capture>"; empty when unknown.
    virtual std::string interfacePath() const;
};

// Lists the active endpoints.
class EndpointEnumerator {
public:
    virtual ~EndpointEnumerator();
    // Appends every active endpoint, in a stable order; false when the list
    // cannot be read.
    virtual bool enumerate(std::vector<std::shared_ptr<Endpoint>>& endpoints) = 0;
};

// The endpoints of several enumerators, one after the other. False when any
// of them fails; the others' endpoints are still appended.
class EnumeratorChain final : public EndpointEnumerator {
public:
    explicit EnumeratorChain(std::vector<std::unique_ptr<EndpointEnumerator>> parts);
    bool enumerate(std::vector<std::shared_ptr<Endpoint>>& endpoints) override;

private:
    std::vector<std::unique_ptr<EndpointEnumerator>> parts;
};

// The machine's endpoints: those of the sound cards (ALSA) followed by the
// null render endpoint, so that the program can run without a card.
std::unique_ptr<EndpointEnumerator> makeSystemEnumerator();

} // namespace platform::audio
