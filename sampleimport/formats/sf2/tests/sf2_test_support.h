#pragma once
// Banks and helpers of the SoundFont import tests: the small banks written
// once per test process by data/make_banks.py, Debian's General MIDI banks,
// the converter's registry settings, and the cell of a preset zone as the
// converter maps it.

#include "sampleimport/formats/sf2/sf2_chunks.h"
#include "sampleimport/formats/sf2/sf2_layers.h"
#include "sampleimport/samples/sample_utilities.h"
#include "sampleimport/samples/tests/stereo_settings.h"
#include "sampleimport/session/tests/session_fixture.h"
#include "sampleimport/support/code_page.h"

#include "platform/registry/registry_store.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

namespace morvex::test {

// The folder of the made banks (made on first use).
inline const std::filesystem::path& madeBanks()
{
    static zt::TempDir folder;
    static const bool made = [] {
        const zt::CommandResult run = zt::runCommand("python3 '" + (zt::testDataDir() / "make_banks.py").string() +
                                                     "' '" + folder.path().string() + "'");
        return run.exitCode == 0;
    }();
    EXPECT_TRUE(made);
    return folder.path();
}

inline std::filesystem::path madeBank(const std::string& name) { return madeBanks() / name; }

inline const std::filesystem::path kTimGM6mb = "/usr/share/sounds/sf2/TimGM6mb.sf2";
inline const std::filesystem::path kFluidR3 = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// A bank image held with its reader.
struct LoadedImage {
    ByteArray image;
    int32_t sampleData = 0;
    int32_t pdta = 0;
    std::unique_ptr<SoundFontBank> bank;

    explicit LoadedImage(const std::filesystem::path& path)
    {
        EXPECT_TRUE(LoadFileSoundFont(u16(path), image, sampleData, pdta)) << path;
        bank = std::make_unique<SoundFontBank>(image);
    }
};

// The span of the first preset zone of preset `preset` that names an
// instrument, and the limits it gives.
inline bool presetZone(const SoundFontBank& bank, int32_t preset, SoundFontZoneSpan& span, SoundFontZoneLimits& limits)
{
    int32_t first = 0;
    int32_t end = 0;
    bank.presetBags(preset, first, end);
    for (int32_t z = first; z < end; ++z) {
        span = bank.presetZone(z);
        for (int64_t p = span.position; p < span.position + span.bytes; p += kGeneratorSize)
            if (bank.generatorOperator(p) == kGenInstrument) {
                limits.instrumentGenerator = p;
                return true;
            }
    }
    return false;
}

// The table of preset `preset`'s first instrument zone-carrying zone.
inline std::unique_ptr<SoundFontZoneTable> mapPreset(const SoundFontBank& bank, int32_t preset)
{
    auto table = std::make_unique<SoundFontZoneTable>();
    SoundFontZoneSpan span;
    SoundFontZoneLimits limits;
    EXPECT_TRUE(presetZone(bank, preset, span, limits));
    MapSoundFontZones(bank, *table, limits, static_cast<int32_t>(span.position), span.bytes);
    return table;
}

using Bytes = std::vector<uint8_t>;

inline uint32_t le32(const Bytes& b, std::size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24; }

// The payload of the first chunk `tag` of a RIFF file (walked from 12).
inline Bytes riffChunk(const std::filesystem::path& path, const char* tag)
{
    const Bytes file = zt::readFile(path);
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = le32(file, at + 4);
        if (std::memcmp(&file[at], tag, 4) == 0)
            return Bytes(file.begin() + std::ptrdiff_t(at + 8),
                         file.begin() + std::ptrdiff_t(std::min<std::size_t>(file.size(), at + 8 + size)));
        at += 8 + size + (size & 1);
    }
    return {};
}

} // namespace morvex::test
