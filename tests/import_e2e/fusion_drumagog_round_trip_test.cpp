// A Fusion program and a Drumagog sample set through the import round trip:
// the program's two oscillators arrive as the zones of their multisamples'
// entries (keys, roots, loops as the entries and samples give them), the
// set's samples one per key from 36, over every velocity, as the files the
// module extracted, played as one-shots.
#include "import_round_trip.h"

#include "engine/instrument/instrument.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <gtest/gtest.h>

#include <string>

namespace import_e2e {
namespace {

constexpr uint32_t kFusionProgramType = 372;
constexpr uint32_t kDrumagogType = 473;

TEST_F(ImportRoundTrip, FusionProgramZonesAreItsEntries)
{
    const fs::path source = buildSource("sampleimport/formats/fusion/tests/data/make_fusion.py", { "." },
                                        "Vol/Programs/Bank/Duo.afp");
    const std::vector<LoadedInstrument> instruments = convert(source, kFusionProgramType);
    ASSERT_EQ(instruments.size(), 1u);
    expectZones(instruments[0], {
        { .lowKey = 36, .highKey = 48, .rootKey = 40, .loopMode = 3, .loopStart = 5, .loopEnd = 90,
          .sample = "S1.wav", .frames = 100 },
        { .lowKey = 49, .highKey = 60, .rootKey = 50, .loopMode = 3, .loopStart = 10, .loopEnd = 40,
          .sample = "S1.wav", .frames = 100 },
        { .lowKey = 0, .highKey = 127, .rootKey = 64, .sample = "S2.wav", .frames = 64 },
    });
}

TEST_F(ImportRoundTrip, DrumagogSamplesLieOneKeyEachFrom36)
{
    const fs::path source = buildSource("sampleimport/formats/drumagog/tests/data/make_gog.py", { "." }, "V1.gog");
    const std::vector<LoadedInstrument> instruments = convert(source, kDrumagogType);
    ASSERT_EQ(instruments.size(), 1u);
    expectZones(instruments[0], {
        { .lowKey = 36, .highKey = 36, .rootKey = 36, .sample = "Kick.wav", .frames = 40 },
        { .lowKey = 37, .highKey = 37, .rootKey = 37, .sample = "Snare.wav", .frames = 30 },
        { .lowKey = 38, .highKey = 38, .rootKey = 38, .sample = "Hat.wav", .frames = 8 },
    });
    // One-shots: every group's amplitude envelope ignores the note's end.
    const std::unique_ptr<zt::OfflineInstrument> engine = e2e::loadInstrument(instruments[0].file, 48000, 512);
    const BProgram* program = engine->instrument().rack().program(0);
    ASSERT_NE(program, nullptr);
    ASSERT_GT(program->groupCount(), 0);
    for (int32_t g = 0; g < program->groupCount(); ++g)
        EXPECT_TRUE(program->group(g)->internalModulators.slot(0)->envelope.ahdsr.noteOffLessMode) << "group " << g;
}

} // namespace
} // namespace import_e2e
