// Sample files through the import round trip: a WAV file becomes an
// instrument of one zone over the whole keyboard that plays the file where
// it lies, rooted at the key its "smpl" chunk names; an ACID loop's zone
// loops the whole file.
#include "import_round_trip.h"

#include "engine/model/loop.h"

#include <gtest/gtest.h>

namespace import_e2e {
namespace {

constexpr uint32_t kWavType = 198;

TEST_F(ImportRoundTrip, SampleFilesBecomeOneZoneOverTheKeyboard)
{
    runBuilder("sampleimport/session/tests/data/sample_fixtures.py",
               { "smpl", "Bass.wav", "500", "48", "--", "acid", "Groove.wav", "66150", "128.5", "0,22050,44100" });
    struct Case {
        const char* file;
        LoadedZone zone;
    };
    const Case cases[] = {
        { "Bass.wav", { .rootKey = 48, .sample = "Bass.wav", .frames = 500 } },
        { "Groove.wav", { .rootKey = 60, .loopMode = BLoop::kModeUntilEnd, .loopStart = 0, .loopEnd = 66149,
                          .sample = "Groove.wav", .frames = 66150 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<LoadedInstrument> instruments = convert(dir / c.file, kWavType);
        ASSERT_EQ(instruments.size(), 1u);
        expectZones(instruments[0], { c.zone });
        EXPECT_EQ(instruments[0].zones[0].samplePath, dir / c.file) << "played where it lies";
    }
}

} // namespace
} // namespace import_e2e
