/*
 * Turns the raw header bytes of a sample set into counts and per-sample descriptions. The first
 * eight bytes give the version, which selects one of two tables of field offsets; the count
 * functions and GetGOGSampleInfo then read through that table. Sample data lie back to back with
 * no stored positions, so a sample's offset is the sum of the lengths before it. Nothing is kept
 * between calls except the caller's byte array, so the version passed to a count function must
 * come from that same array.
 */
#include "sampleimport/formats/drumagog/gog_file.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/byte_array_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/numeric_helpers.h"

#include <algorithm>
#include <array>
#include <climits>

namespace morvex {

namespace {

constexpr const char* kGogSource = "basDrumagog";

uint8_t gogByte(const ByteArray& bytes, int64_t at) { return static_cast<uint8_t>(GetIntelBytes(bytes, at, 1)); }

// Offsets and lengths are summed in 64 bits and narrowed only here, so a sum beyond the 32-bit
// range stops at its limit instead of wrapping to a negative offset.
int32_t gogSaturate(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A level in decibels from its table, then the velocity 0 .. 127.
int32_t levelVelocity(const double* levels, const double* decibels, int32_t count, double level)
{
    const double db = InterpolateTable(levels, count, decibels, level);
    // The factor stretches the 96 dB span to 127 steps: 0 dB gives 127, -10 dB gives 86 *
    // 1.3229166 = 113.8, so 114, and -96 dB gives 0.
    return RoundToInt(static_cast<float>(db + 96.0) * 1.3229166f);
}

int32_t velocityV1(int32_t level)
{
    static constexpr std::array<double, 5> kLevels { 0, 5799, 10310, 18329, 32767 };
    static constexpr std::array<double, 5> kDecibels { -96, -15, -10, -5, 0 };
    return levelVelocity(kLevels.data(), kDecibels.data(), 5, std::max(level, 0));
}

// A negative threshold is passed on as it is, unlike a version 1 level; the module test expects
// velocity 0 for one, so the interpolation has to hold at its first point.
int32_t velocityV2(float threshold)
{
    static constexpr std::array<double, 9> kLevels { 0.0,       0.4188,    0.1780105, 0.2857143, 0.4285715,
                                                     0.5714286, 0.7142857, 0.8571429, 1.0 };
    static constexpr std::array<double, 9> kDecibels { -96, -27.6, -15, -10, -7.4, -4.9, -2.9, -1.3, 0 };
    return levelVelocity(kLevels.data(), kDecibels.data(), 9, threshold);
}

std::u16string gogName(const ByteArray& bytes, int64_t lengthAt)
{
    return GetStringFromByteArray(bytes, lengthAt + 1, gogByte(bytes, lengthAt));
}

// The fields of one version's layout.
struct GogLayout {
    // Each value is the offset of entry 0. Names are 31 bytes apart, sizes and rates 4, and bits,
    // channels and positions 1.
    int64_t names, sizes, bits, channels, rates, positions;
};

constexpr GogLayout kLayoutV1 { 367, 1856, 2336, 2641, 2692, 2240 };
// The tables fit 384 entries: names run from 14306 to 26210, which is 384 * 31 bytes, and channels
// from 33506 to 33890, which is 384 * 1.
constexpr GogLayout kLayoutV2 { 14306, 26210, 33890, 33506, 29666, 28514 };

} // namespace

int32_t GetGogVersion(const ByteArray& bytes)
{
    const std::u16string text = GetStringFromByteArray(bytes, 0, 8);
    if (text == u"Gog_v3.1")
        return 1;
    if (text == u"Gog_v3.2")
        return 2;
    return 0;
}

int32_t GetGognumSamples(const ByteArray& bytes, const int32_t& version)
{
    if (version == 1)
        return gogByte(bytes, 366);
    if (version == 2)
        return std::max(GetTwoIntelSigned(bytes, 366), 0);
    AssertFailed(kGogSource, "GetGognumSamples", 208);
    return 0;
}

int32_t GetGognumPositions(const ByteArray& bytes, const int32_t& version)
{
    if (version != 1 && version != 2) {
        AssertFailed(kGogSource, "GetGognumPositions", 224);
        return 0;
    }
    const int32_t n = GetGognumSamples(bytes, version);
    const int64_t at = version == 1 ? kLayoutV1.positions : kLayoutV2.positions;
    int32_t highest = 0;
    // This takes the largest byte, not the number of different ones: samples at 1 and 3 give 3.
    for (int32_t k = 0; k < n; ++k)
        highest = std::max<int32_t>(highest, gogByte(bytes, at + k));
    return highest;
}

int32_t GetGognumHands(const ByteArray& bytes, const int32_t& version)
{
    if (version == 1)
        return 1;
    if (version != 2) {
        AssertFailed(kGogSource, "GetGognumHands", 249);
        return 0;
    }
    std::array<bool, 3> seen {};
    const int32_t n = GetGognumSamples(bytes, version);
    for (int32_t k = 0; k < n; ++k) {
        const uint8_t hand = gogByte(bytes, 31970 + k);
        if (hand <= 2)
            seen[hand] = true;
        else
            AssertFailed(kGogSource, "GetGognumHands", __LINE__);
    }
    return static_cast<int32_t>(std::count(seen.begin(), seen.end(), true));
}

void GetGOGSampleInfo(const std::u16string& path, ByteArray& bytes, const int32_t& index, CWAVFileInfo& info,
                      int32_t& position, int32_t& hand)
{
    // A caller that passes one array through a loop reads the file once. An array still holding
    // another set is used as it stands, whatever the path says.
    if (bytes.empty())
        LoadFile(path, bytes, 0, kGogHeaderBytes);
    const int32_t version = GetGogVersion(bytes);
    if (version != 1 && version != 2) {
        AssertFailed(kGogSource, "GetGOGSampleInfo", 158);
        AssertFailed(kGogSource, "GetGOGSampleInfo", 162);
        return;
    }
    const GogLayout& layout = version == 1 ? kLayoutV1 : kLayoutV2;
    int64_t offset = version == 1 ? kGogDataV1 : kGogDataV2;
    info.dataOffset = static_cast<int32_t>(offset);
    if (index < 0 || index >= GetGognumSamples(bytes, version)) {
        AssertFailed(kGogSource, "GetGOGSampleInfo", 162);
        return;
    }
    // Walks from sample 0 because only the lengths before a sample tell where it starts. Each pass
    // overwrites the format fields, so after the last one they describe the requested sample. With
    // lengths 80 and 120, sample 2 starts at 5184 + 80 + 120 = 5384.
    for (int32_t k = 0; k <= index; ++k) {
        info.bitsPerSample = gogByte(bytes, layout.bits + k);
        int64_t frames = 0;
        if (version == 1) {
            info.channels = gogByte(bytes, layout.channels + k) + 1;
            if (info.channels != 1 && info.channels != 2)
                AssertFailed(kGogSource, "GetGOGSampleInfo", 30);
            // The version 1 size counts two bytes per frame whatever the real format: a size of 60
            // means 30 frames, which take 120 bytes as 16-bit stereo.
            frames = std::max(GetFourIntel(bytes, layout.sizes + 4 * k), 0) / 2;
        } else {
            // Version 2 stores the channel count itself, and its size counts single values over
            // all channels: 16 values in 2 channels are 8 frames, or 64 bytes at 32 bits.
            info.channels = gogByte(bytes, layout.channels + k);
            if (info.channels != 1 && info.channels != 2)
                AssertFailed(kGogSource, "GetGOGSampleInfo", 91);
            // Without channels there are no frames to count.
            if (info.channels > 0)
                frames = std::max(GetFourIntel(bytes, layout.sizes + 4 * k), 0) / info.channels;
        }
        const int64_t length = static_cast<int64_t>(info.bitsPerSample / 8) * info.channels * frames;
        info.dataBytes = gogSaturate(length);
        info.sampleEnd = gogSaturate(frames - 1);
        // The requested sample's own length is not added, or the offset would point at its end.
        if (k < index) {
            offset += length;
            info.dataOffset = gogSaturate(offset);
        }
    }
    info.name = gogName(bytes, layout.names + 31 * static_cast<int64_t>(index));
    info.sampleRate = GetFourIntel(bytes, layout.rates + 4 * static_cast<int64_t>(index));
    const uint8_t layer = gogByte(bytes, layout.positions + index);
    if (version == 1) {
        info.lowVelocity = 0;
        info.highVelocity = velocityV1(GetTwoIntelSigned(bytes, 2144 + 2 * static_cast<int64_t>(index)));
        position = layer;
        hand = 0;
        return;
    }
    const int32_t layers = GetTwoIntelSigned(bytes, 368);
    // Thresholds are read only for the layers a sample can name.
    const auto threshold = [&bytes](int32_t j) { return GetFloatIntel(bytes, 370 + 4 * static_cast<int64_t>(j)); };
    // The inner maximum keeps the upper bound from falling below 1 when the layer count is 0 or
    // negative. Layer 7 of 3 becomes 3.
    const int32_t l = std::clamp<int32_t>(layer, 1, std::max(layers, 1));
    if (layer != l)
        AssertFailed(kGogSource, "GetGOGSampleInfo", __LINE__);
    if (layers <= 1) {
        info.lowVelocity = 0;
        info.highVelocity = 127;
    } else if (l == 1) {
        info.lowVelocity = 0;
        info.highVelocity = velocityV2(threshold(1));
    } else if (l < layers) {
        // Starting one above the previous layer's top keeps neighbours from overlapping: tops of
        // 62 and 121 give 0..62, 63..121 and 122..127.
        info.lowVelocity = velocityV2(threshold(l - 1)) + 1;
        info.highVelocity = velocityV2(threshold(l));
    } else {
        info.lowVelocity = velocityV2(threshold(layers - 1)) + 1;
        info.highVelocity = 127;
    }
    info.sampleStart = 0;
    info.loopStart = 0;
    const int32_t f = info.FrameCount();
    info.sampleEnd = info.loopEnd = f - 1;
    // A single frame is reported as well, since its last index is 0; the description is still
    // completed.
    if (f - 1 <= 0)
        AssertFailed(kGogSource, "GetGOGSampleInfo", 142);
    position = l;
    uint8_t handByte = gogByte(bytes, 31970 + static_cast<int64_t>(index));
    if (handByte > 2) {
        AssertFailed(kGogSource, "GetGOGSampleInfo", __LINE__);
        handByte = 2;
    }
    hand = handByte;
}

} // namespace morvex
