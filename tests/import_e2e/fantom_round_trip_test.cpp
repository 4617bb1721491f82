// A Fantom patch through the import round trip: patch "Duo" of the sound
// file make_svd.py builds (python3 struct, its user sample made by sox)
// plays one sample set from two tones split at key 60; the engine's zones
// carry the tones' key and velocity ranges over the one sample file the
// module wrote.
#include "import_round_trip.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace import_e2e {
namespace {

constexpr uint32_t kFantomPatchCode = 464;

// Entry 4 of the patch table (its position little-endian at byte 56, 16
// bytes of head, 700-byte entries).
uint32_t duoPatchLocation(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < 60)
        return 0;
    const uint32_t table = bytes[56] | bytes[57] << 8 | bytes[58] << 16 | static_cast<uint32_t>(bytes[59]) << 24;
    return table + 16 + 4 * 700;
}

TEST_F(ImportRoundTrip, FantomPatchTonesArriveWithTheirKeyAndVelocityRanges)
{
    const fs::path source = buildSource("sampleimport/formats/fantom/tests/data/make_svd.py", { "." },
                                        "FANTOM/fangsnd.svd");
    MorvexWrapperData patch;
    patch.sourcePath = source.string();
    patch.displayName = "005:Duo";
    patch.typeCode = kFantomPatchCode;
    patch.location = duoPatchLocation(source);
    const std::vector<LoadedInstrument> instruments = convert(patch);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0].file.filename(), "Duo.zqi");
    ASSERT_EQ(instruments[0].zones.size(), 2u);
    expectZones(instruments[0],
                { { .lowKey = 0, .highKey = 59, .lowVelocity = 1, .highVelocity = 100, .sample = "Violins.wav",
                    .frames = 441, .group = instruments[0].zones[0].group },
                  { .lowKey = 60, .highKey = 126, .lowVelocity = 30, .sample = "Violins.wav", .frames = 441,
                    .group = instruments[0].zones[1].group } });
    EXPECT_EQ(instruments[0].zones[0].samplePath, instruments[0].zones[1].samplePath);
}

} // namespace
} // namespace import_e2e
