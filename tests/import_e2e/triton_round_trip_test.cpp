// A Korg Triton program through the import round trip: the program of a
// PCG over its KSC, KMP and KSF files (python3 struct, sample data from
// sox) arrives with one zone per keymap record, its key range, root key and
// key tracking as the records hold them.
#include "import_round_trip.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"

#include <gtest/gtest.h>

#include <string>

namespace import_e2e {
namespace {

constexpr uint32_t kTritonProgramCode = 329;

TEST_F(ImportRoundTrip, TritonProgramZonesFollowItsKeymap)
{
    for (const auto& [name, frames] : { std::pair<const char*, int> { "low.wav", 300 }, { "high.wav", 200 } }) {
        const zt::CommandResult made = zt::runCommand("sox -r 32000 -n -b 16 -c 1 '" + (dir.path() / name).string()
                                                      + "' synth " + std::to_string(frames) + "s sine 440 2>&1");
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    zt::writeFile(dir.path() / "job.json",
                  "{\"folder\": \"" + dir.path().string() + R"(",
        "pcg": {"path": "BANK.PCG", "banks": [{"programs": [{"name": "Grand",
            "osc1": {"split": 128, "slots": [[4096, 1]], "bytes": {"10": 1, "11": 127, "116": 99, "149": 64}}}]}]},
        "ksc": {"path": "BANK.KSC", "lines": ["A.KMP"]},
        "kmps": [{"path": "BANK/A.KMP", "name": "Grand", "records": [
            {"root": 60, "top": 59, "ksf": "LOW.KSF"},
            {"root": 72, "fixed": true, "top": 127, "ksf": "HIGH.KSF"}]}],
        "ksfs": [{"path": "BANK/A/LOW.KSF", "name": "Low", "wav": "low.wav"},
                 {"path": "BANK/A/HIGH.KSF", "name": "High", "wav": "high.wav"}]})");
    runBuilder("sampleimport/formats/triton/tests/data/triton_builder.py", { "job.json" });

    MorvexWrapperData program;
    program.sourcePath = (dir.path() / "BANK.PCG").string();
    program.displayName = "Grand";
    program.typeCode = kTritonProgramCode;
    program.location = 52;
    program.size = 540;
    const std::vector<LoadedInstrument> instruments = convert(program);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0].file.filename(), "Grand.zqi");
    ASSERT_EQ(instruments[0].zones.size(), 2u);
    const int tracked = instruments[0].zones[0].group;
    const int fixed = instruments[0].zones[1].group;
    expectZones(instruments[0],
                { { .lowKey = 0, .highKey = 59, .rootKey = 60, .sample = "Low.wav", .frames = 300, .group = tracked },
                  { .lowKey = 60, .highKey = 127, .rootKey = 72, .sample = "High.wav", .frames = 200,
                    .group = fixed } });

    // Key tracking is a group setting in the engine: the fixed-pitch record
    // plays in a group of its own that does not follow the key.
    const std::unique_ptr<zt::OfflineInstrument> engine = e2e::loadInstrument(instruments[0].file, 48000, 512);
    const BProgram* loaded = engine->instrument().rack().program(0);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(tracked, fixed);
    EXPECT_TRUE(loaded->group(tracked)->keyTracking);
    EXPECT_FALSE(loaded->group(fixed)->keyTracking);
}

} // namespace
} // namespace import_e2e
