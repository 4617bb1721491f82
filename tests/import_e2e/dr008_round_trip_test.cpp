// A DR-008 kit through the import round trip: its pads arrive as zones on
// their notes (pad 1 on note 24), the layered pad's records with their
// velocity windows (each window a group of its own), embedded samples as the 24-bit files the module wrote
// and external ones where the kit names them.
#include "import_round_trip.h"

#include <gtest/gtest.h>

#include <string>

namespace import_e2e {
namespace {

constexpr uint32_t kDr008Type = 285;

TEST_F(ImportRoundTrip, Dr008PadsArriveOnTheirNotes)
{
    const fs::path source = buildSource("sampleimport/formats/dr008/tests/data/make_dr8.py", { "." }, "Kit.dr8");
    const std::vector<LoadedInstrument> instruments = convert(source, kDr008Type);
    ASSERT_EQ(instruments.size(), 1u);
    expectZones(instruments[0], {
        { .lowKey = 24, .highKey = 24, .rootKey = 24, .sample = "Kit Sample 1.wav", .frames = 50 },
        { .lowKey = 25, .highKey = 25, .highVelocity = 64, .rootKey = 25, .sample = "Kit Sample 1.wav", .frames = 50,
          .group = 1 },
        { .lowKey = 25, .highKey = 25, .lowVelocity = 65, .rootKey = 25, .sample = "a.wav", .frames = 64, .group = 2 },
        { .lowKey = 25, .highKey = 25, .lowVelocity = 10, .highVelocity = 20, .rootKey = 25, .sample = "a.wav",
          .frames = 64, .group = 3 },
        { .lowKey = 25, .highKey = 25, .rootKey = 25, .sample = "b.wav", .frames = 64 },
        { .lowKey = 25, .highKey = 25, .rootKey = 25, .sample = "Kit Sample 123.wav", .frames = 50 },
        { .lowKey = 29, .highKey = 29, .rootKey = 29, .sample = "b.wav", .frames = 64 },
        { .lowKey = 119, .highKey = 119, .rootKey = 119, .sample = "Kit Sample 2.wav", .frames = 100 },
    });
}

} // namespace
} // namespace import_e2e
