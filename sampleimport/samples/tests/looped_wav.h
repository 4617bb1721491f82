#pragma once
// 16-bit PCM WAV files of silence written from the RIFF layout, with one
// forward loop in a sampler chunk or with none, for the zone converters
// that take loop points from the sample file.

#include "testsupport/test_support.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace morvex::test {

inline void loopedWavPut32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((v >> (8 * i)) & 0xFF));
}

// `channels` 0 writes a format chunk that names no channels (data as mono).
inline void writeLoopedWav(const std::filesystem::path& path, uint16_t channels, int32_t frames, int32_t loopStart,
    int32_t loopEnd)
{
    const uint32_t data = uint32_t(frames) * 2u * (channels == 0 ? 1u : channels);
    std::string f = "RIFF";
    loopedWavPut32(f, 4 + 24 + 8 + data + 68);
    f += "WAVEfmt ";
    loopedWavPut32(f, 16);
    f += std::string("\x01\x00", 2);
    f.push_back(char(channels));
    f.push_back(0);
    loopedWavPut32(f, 44100);
    loopedWavPut32(f, 44100u * 2u * channels);
    f.push_back(char(2 * channels));
    f.push_back(0);
    f += std::string("\x10\x00", 2);
    f += "data";
    loopedWavPut32(f, data);
    f += std::string(data, '\0');
    // Sampler chunk: unity note 60, one loop (count at +36, start +52, end +56).
    f += "smpl";
    loopedWavPut32(f, 60);
    for (uint32_t v : { 0u, 0u, 22676u, 60u, 0u, 0u, 0u, 1u, 0u, 0u, 0u, uint32_t(loopStart), uint32_t(loopEnd), 0u, 0u })
        loopedWavPut32(f, v);
    zt::writeFile(path, f);
}

// A 16-bit mono WAV of `frames` frames of silence, with no loop.
inline void writePlainWav(const std::filesystem::path& path, uint32_t frames)
{
    std::string f = "RIFF";
    loopedWavPut32(f, 36 + 2 * frames);
    f += "WAVEfmt ";
    loopedWavPut32(f, 16);
    f += std::string("\x01\x00\x01\x00", 4);
    loopedWavPut32(f, 44100);
    loopedWavPut32(f, 88200);
    f += std::string("\x02\x00\x10\x00", 4);
    f += "data";
    loopedWavPut32(f, 2 * frames);
    f += std::string(2 * frames, '\0');
    zt::writeFile(path, f);
}

} // namespace morvex::test
