#pragma once
// The null audio device: endpoints that need no hardware. A running stream
// has a clock thread that, once per period of the injectable clock
// (sources/libs/varave/gp/clock.h), takes one period out of a render stream's queue
// (the frames are thrown away) or adds one period of silence to a capture
// stream, and then signals the stream's event. The program offers it so
// that it runs without a sound card; tests step it with their own clock.
//
// Format: the extensible float format at the configured rate and channel
// count; the endpoint buffer holds `periodsPerBuffer` periods.
//
// Threads: as audio_endpoint.h. The clock thread only touches atomics and
// the event; it is started by start and joined by stop (and by deleting the
// client).

#include "platform/audio/audio_endpoint.h"

#include <string>
#include <vector>

class BClock;

namespace platform::audio {

struct NullEndpointInfo {
    std::string adapterName = "Null Audio";
    std::string description = "Null Output";
    bool capture = false;
};

struct NullOptions {
    // The endpoints offered, in this order.
    std::vector<NullEndpointInfo> endpoints { NullEndpointInfo {} };
    uint32_t sampleRate = 48000;
    uint16_t channels = 2;
    // The default period in 100-ns units (10 ms).
    int64_t defaultPeriod = 100'000;
    uint32_t periodsPerBuffer = 2;
    // The clock that paces the streams; null: currentClock() when a stream
    // starts. Not owned; it must outlive every stream.
    BClock* clock = nullptr;
};

class NullEnumerator final : public EndpointEnumerator {
public:
    explicit NullEnumerator(NullOptions options);
    // Always true.
    bool enumerate(std::vector<std::shared_ptr<Endpoint>>& endpoints) override;

private:
    NullOptions options;
};

} // namespace platform::audio
