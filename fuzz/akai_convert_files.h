#pragma once
// The sample files the Akai converter targets put beside their inputs: small
// 16-bit WAV files, mono or stereo, whose names the seeds' programs use.

#include "fuzz_support.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fuzz {

inline std::vector<uint8_t> akaiConvertWav(int channels, int frames)
{
    std::vector<uint8_t> out;
    const auto put = [&](uint32_t value, int n) {
        for (int i = 0; i < n; ++i)
            out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    };
    const auto text = [&](const char* s) {
        for (; *s; ++s)
            out.push_back(static_cast<uint8_t>(*s));
    };
    const uint32_t data = static_cast<uint32_t>(frames * 2 * channels);
    text("RIFF");
    put(36 + data, 4);
    text("WAVEfmt ");
    put(16, 4);
    put(1, 2);
    put(static_cast<uint32_t>(channels), 2);
    put(44100, 4);
    put(44100 * 2 * static_cast<uint32_t>(channels), 4);
    put(2 * static_cast<uint32_t>(channels), 2);
    put(16, 2);
    text("data");
    put(data, 4);
    for (uint32_t i = 0; i < data; ++i)
        out.push_back(static_cast<uint8_t>(i * 37));
    return out;
}

// Writes `names` as mono WAV files (and "STEREO.wav" in stereo) into the
// scratch folder, and makes its "out" and "samples" folders.
inline void writeAkaiConvertSamples(const std::vector<std::string>& names)
{
    const std::vector<uint8_t> mono = akaiConvertWav(1, 64);
    const std::vector<uint8_t> stereo = akaiConvertWav(2, 64);
    for (const std::string& name : names)
        writeScratchFile(name, mono.data(), mono.size());
    writeScratchFile("STEREO.wav", stereo.data(), stereo.size());
}

// Empties the folders a conversion writes into, so that files do not pile
// up over the runs.
inline void freshAkaiConvertFolders()
{
    for (const char* folder : { "/out", "/samples", "/install" }) {
        std::error_code ignored;
        std::filesystem::remove_all(scratchFolder() + folder, ignored);
        std::filesystem::create_directories(scratchFolder() + folder, ignored);
    }
}

} // namespace fuzz
