#include "platform/audio/audio_endpoint.h"

#include "platform/audio/alsa_backend.h"
#include "platform/audio/null_backend.h"

namespace platform::audio {

WaveFormat floatFormat(uint32_t rate, uint16_t channels) noexcept
{
    return { kFormatExtensible, channels, rate, 32, SubFormat::ieeeFloat };
}

WaveFormat pcm16Format(uint32_t rate, uint16_t channels) noexcept
{
    return { kFormatPcm, channels, rate, 16, SubFormat::none };
}

uint32_t framesForPeriod(uint32_t rate, int64_t period) noexcept
{
    if (period < 0)
        return 0;
    const uint64_t micros = (static_cast<uint64_t>(period) + 5) * 100 / 1000;
    return static_cast<uint32_t>(uint64_t(rate) * micros / 1'000'000);
}

int64_t periodForFrames(uint32_t rate, uint32_t frames) noexcept
{
    if (rate == 0)
        return 0;
    // Rounding the microseconds up keeps framesForPeriod from losing a frame
    // to the truncation; the excess is below one frame for any rate under
    // 1 MHz.
    const uint64_t micros = (uint64_t(frames) * 1'000'000 + rate - 1) / rate;
    return static_cast<int64_t>(micros * 10);
}

AudioClient::~AudioClient() = default;
Endpoint::~Endpoint() = default;

std::array<uint8_t, 16> Endpoint::guid() const
{
    // Two 64-bit FNV-1a hashes of the same text with different seeds.
    const std::string key = adapterName() + '\0' + description() + '\0' + (isCapture() ? "c" : "r");
    std::array<uint8_t, 16> out {};
    uint64_t seeds[2] = { 0xcbf29ce484222325ull, 0x84222325cbf29ce4ull };
    for (int half = 0; half < 2; ++half) {
        uint64_t h = seeds[half];
        for (const char c : key) {
            h ^= uint8_t(c);
            h *= 0x100000001b3ull;
        }
        for (int i = 0; i < 8; ++i)
            out[size_t(half * 8 + i)] = uint8_t(h >> (8 * i));
    }
    return out;
}

std::string Endpoint::interfacePath() const
{
    return "\\\\?\\AUDIO#" + adapterName() + (isCapture() ? "\\capture" : "\\render");
}
EndpointEnumerator::~EndpointEnumerator() = default;

EnumeratorChain::EnumeratorChain(std::vector<std::unique_ptr<EndpointEnumerator>> parts)
    : parts(std::move(parts))
{
}

bool EnumeratorChain::enumerate(std::vector<std::shared_ptr<Endpoint>>& endpoints)
{
    bool all = true;
    for (const auto& part : parts)
        all = part->enumerate(endpoints) && all;
    return all;
}

std::unique_ptr<EndpointEnumerator> makeSystemEnumerator()
{
    std::vector<std::unique_ptr<EndpointEnumerator>> parts;
    // The cards, then ALSA's default PCM (a sound server's, or whatever the
    // configuration makes it), then the clock-driven null device.
    AlsaOptions alsa;
    alsa.pcms.push_back({"default", false});
    parts.push_back(std::make_unique<AlsaEnumerator>(alsa));
    parts.push_back(std::make_unique<NullEnumerator>(NullOptions {}));
    return std::make_unique<EnumeratorChain>(std::move(parts));
}

} // namespace platform::audio
