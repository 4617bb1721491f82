// Cutting frames out of a sample held in memory, and a zone's length in
// bars and beats.

#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/playback_state.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

bool BSample::removeFrames(int32_t start, int32_t count)
{
    const int32_t code = playback.formatCode;
    if (isStreamed() || isBlockCodedFormat(code) || !audioInMemory() || !audio.isAllocated())
        return false;
    const int64_t frames = playback.frameCount;
    if (start < 0 || count < 0 || int64_t(start) + int64_t(count) > frames)
        return false;
    const int32_t bits = sampleFormatBits(code);
    const int32_t channels = playback.channelCount;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || channels <= 0)
        return false;
    const int64_t bytesPerFrame = int64_t(bits / 8) * channels;
    if (int64_t(audio.size()) < frames * bytesPerFrame)
        return false;
    if (count == 0)
        return true;

    const int64_t kept = frames - count;
    const auto* data = static_cast<const uint8_t*>(audio.data());
    std::vector<uint8_t> keptBytes;
    try {
        keptBytes.resize(size_t(kept * bytesPerFrame));
    } catch (const std::bad_alloc&) {
        return false; // nothing changed yet
    }
    const size_t headBytes = size_t(int64_t(start) * bytesPerFrame);
    if (headBytes > 0)
        std::memcpy(keptBytes.data(), data, headBytes);
    const int64_t tailFirst = int64_t(start) + count;
    if (tailFirst < frames)
        std::memcpy(keptBytes.data() + headBytes, data + tailFirst * bytesPerFrame,
                    size_t((frames - tailFirst) * bytesPerFrame));

    // The new audio is made by width, which maps 8 bits to signed and 32 to
    // float; the kept bytes are the old ones, so the old code (8-bit offset,
    // 32-bit integer) and byte order must come back with them.
    const uint8_t byteOrder = playback.flag;
    if (createAudio(channels, bits, double(playback.sampleRate), int32_t(kept)) != kOk)
        return false;
    if (!keptBytes.empty())
        std::memcpy(audio.data(), keptBytes.data(), keptBytes.size());
    playback.formatCode = code;
    playback.flag = byteOrder;
    modified = true;
    return true;
}

namespace {

// A length in seconds at millisecond resolution, as the tempo displays
// round it: milliseconds to single precision, then back to seconds in
// single precision.
double millisecondSeconds(double frames, double rate) noexcept
{
    const float milliseconds = float(frames / rate * 1000.0);
    return double(milliseconds * 0.001f);
}

// Truncation that stays inside int32 for any finite or infinite value.
int32_t truncatedCount(double value) noexcept
{
    if (!(value > 0.0))
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return int32_t(value);
}

} // namespace

float BZone::lengthTempo() const noexcept
{
    if (!sample || sample->playback.sampleRate <= 0)
        return 0.0f;
    const double whole =
        millisecondSeconds(double(sample->playback.frameCount), double(sample->playback.sampleRate));
    const auto num = static_cast<uint8_t>(measureNum);
    const auto denom = static_cast<uint8_t>(measureDenom);
    // Without a measure the split has no meaning.
    if (!(whole > 0.0) || num == 0 || denom == 0)
        return 0.0f;
    const float tempo = float(240.0 / double(denom) * double(num) / whole * double(tempoScaling));
    return tempo > 0.0f && std::isfinite(tempo) ? tempo : 0.0f;
}

void BZone::lengthAsBarsBeats(int32_t& bars, int32_t& beats, int32_t& thousandths, bool regionOnly) const noexcept
{
    bars = beats = thousandths = 0;
    if (!sample || sample->playback.sampleRate <= 0)
        return;
    const double n = double(sample->playback.frameCount);
    const double rate = double(sample->playback.sampleRate);
    const double trim = regionOnly ? double(int64_t(sampleStart) - int64_t(sampleEnd)) : 0.0;
    const double d = millisecondSeconds(n - trim, rate);
    const float tempo = lengthTempo();
    if (!(d > 0.0) || !(tempo > 0.0f))
        return;
    const auto num = static_cast<uint8_t>(measureNum);
    const double beat = 60.0 / double(tempo);
    const double bar = double(num) * beat;
    bars = truncatedCount(d / bar + 0.01);
    const double rest = d - double(bars) * bar;
    beats = truncatedCount(rest / beat + 0.01);
    thousandths = truncatedCount((rest - double(beats) * beat) / (beat * 0.001) + 0.01);
}
