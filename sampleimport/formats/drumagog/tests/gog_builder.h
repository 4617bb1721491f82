/*
 * Builds the 36579-byte header of a version 1 or version 2 set in memory, with no sample data
 * behind it. GogBytes starts from a zeroed array that carries the version tag, and the two version
 * functions write the samples into parallel tables through it, one entry per sample in each table.
 * Values are cut to the field width without a check, which lets a test store numbers outside the
 * valid range. Positions are not checked either, so callers must stay inside the array.
 */
#pragma once
// Drumagog sample sets built from their byte layout (little-endian), for
// the reader's tests and the fuzz seeds.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace morvex::test {

struct GogSample {
    std::string name;
    int32_t size = 0;     // v1: the size value (frames × 2); v2: frames × channels
    int32_t bits = 16;
    int32_t channels = 1;
    int32_t level = 0;    // v1
    int32_t position = 0; // v1 position, v2 layer
    int32_t hand = 0;     // v2
    int32_t rate = 44100;
};

class GogBytes {
public:
    explicit GogBytes(int version) : bytes(36579, 0)
    {
        std::memcpy(bytes.data(), version == 1 ? "Gog_v3.1" : "Gog_v3.2", 8);
    }
    // `width` is at most 4, since shifting the 32-bit value by 32 or more is undefined.
    void put(size_t at, uint32_t value, int width)
    {
        for (int i = 0; i < width; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    void putFloat(size_t at, float value)
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &value, 4);
        put(at, bits, 4);
    }
    // A length byte, then the text without a terminator. Name slots lie 31 bytes apart, so more
    // than 30 characters run into the next slot.
    void name(size_t at, const std::string& text)
    {
        bytes[at] = static_cast<uint8_t>(text.size());
        std::memcpy(bytes.data() + at + 1, text.data(), text.size());
    }
    std::vector<uint8_t> bytes;
};

inline std::vector<uint8_t> gogVersion1(const std::vector<GogSample>& samples)
{
    GogBytes out(1);
    out.bytes[366] = static_cast<uint8_t>(samples.size());
    for (size_t k = 0; k < samples.size(); ++k) {
        const GogSample& s = samples[k];
        out.name(367 + 31 * k, s.name);
        out.put(1856 + 4 * k, static_cast<uint32_t>(s.size), 4);
        out.put(2144 + 2 * k, static_cast<uint32_t>(s.level), 2);
        out.bytes[2240 + k] = static_cast<uint8_t>(s.position);
        out.bytes[2336 + k] = static_cast<uint8_t>(s.bits);
        // Version 1 stores mono as 0 and stereo as 1; version 2 stores the count itself.
        out.bytes[2641 + k] = static_cast<uint8_t>(s.channels - 1);
        out.put(2692 + 4 * k, static_cast<uint32_t>(s.rate), 4);
    }
    return out.bytes;
}

inline std::vector<uint8_t> gogVersion2(const std::vector<GogSample>& samples, const std::vector<float>& thresholds)
{
    GogBytes out(2);
    out.put(366, static_cast<uint32_t>(samples.size()), 2);
    out.put(368, static_cast<uint32_t>(thresholds.size()), 2);
    for (size_t j = 0; j < thresholds.size(); ++j)
        out.putFloat(370 + 4 * j, thresholds[j]);
    for (size_t k = 0; k < samples.size(); ++k) {
        const GogSample& s = samples[k];
        // 384 names fit before the size table: 14306 + 31 * 384 = 26210.
        out.name(14306 + 31 * k, s.name);
        out.put(26210 + 4 * k, static_cast<uint32_t>(s.size), 4);
        out.bytes[28514 + k] = static_cast<uint8_t>(s.position);
        out.put(29666 + 4 * k, static_cast<uint32_t>(s.rate), 4);
        out.bytes[31970 + k] = static_cast<uint8_t>(s.hand);
        out.bytes[33506 + k] = static_cast<uint8_t>(s.channels);
        out.bytes[33890 + k] = static_cast<uint8_t>(s.bits);
    }
    return out.bytes;
}

} // namespace morvex::test
