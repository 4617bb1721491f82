// An ASR-X instrument (the import tests' python-made fixture: two AIFF
// samples, a key map whose records play in layers 0 and 2) converted by the
// import library with its real writer, loaded as the program loads the
// ".zqi" and played: the groups carry each layer's controller 70 range, and
// a key sounds at the pitch of its zones.

#include "e2e_support.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "sampleimport/formats/asrx/asrx_conversion.h"
#include "sampleimport/support/code_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace abi = super_private_interface_to_sample_import_lib;

constexpr uint32_t kAsrxPlayRate = 44100;
constexpr uint32_t kAsrxPlayBlock = 512;

class AsrxImportTest : public e2e::ProgramTest {
protected:
    // The note `key` held for half a second after controller 70 is set to
    // `layerValue`; both channels mixed (the fixture's sounds are panned
    // hard right).
    std::vector<float> play(const fs::path& zqi, int key, int layerValue)
    {
        auto player = e2e::loadInstrument(zqi, kAsrxPlayRate, kAsrxPlayBlock);
        player->queueMidi(0, 0xB0, 70, uint8_t(layerValue));
        player->queueMidi(0, 0x90, uint8_t(key), 127);
        std::vector<float> out;
        while (out.size() < kAsrxPlayRate / 2) {
            player->process(kAsrxPlayBlock);
            for (uint32_t i = 0; i < kAsrxPlayBlock; ++i)
                out.push_back(0.5f * (player->output(0)[i] + player->output(1)[i]));
        }
        return out;
    }
};

TEST_F(AsrxImportTest, ConvertsIntoLayeredGroupsLoadsAndPlays)
{
    ASSERT_TRUE(zt::haveProgram("python3"));
    const fs::path fixture = dir / "asrx";
    const zt::CommandResult made = zt::runCommand("python3 '"
        + (zt::sourceDir() / "sampleimport/formats/asrx/tests/data/make_sou.py").string() + "' '" + fixture.string()
        + "' 2>&1");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const fs::path out = dir / "converted";
    fs::create_directories(out / "Samples");

    abi::CProgressInfo* slots = nullptr;
    morvex::CProgressContext context;
    abi::CImportOptions options {};
    std::u16string source = morvex::Utf8ToWide((fixture / "root" / "INSTR" / "Test.sou").string());
    int32_t type = 220;
    int32_t location = 0;
    int32_t target = 271;
    uint8_t session = 1;
    morvex::SamplerObjectList results;
    ASSERT_EQ(morvex::ASRXToEXS(nullptr, source, type, location, morvex::Utf8ToWide(out.string()),
                  morvex::Utf8ToWide((out / "Samples").string()), target, nullptr, context, slots, &options, results,
                  session),
        2);
    ASSERT_EQ(results.size(), 1u);
    const fs::path zqi = morvex::WideToUtf8(results[0]->path);
    EXPECT_EQ(zqi, out / "Test.zqi");

    {
        // The five zones, each in a group whose start criterion is its
        // layer's controller 70 range.
        auto loaded = e2e::loadInstrument(zqi, kAsrxPlayRate, kAsrxPlayBlock);
        const BProgram* program = loaded->instrument().rack().program(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->zoneCount(), 5);
        std::vector<std::vector<int>> zones;
        for (int32_t z = 0; z < program->zoneCount(); ++z) {
            const BZone* zone = program->zone(z);
            const BGroup* group = program->group(zone->groupIndex);
            ASSERT_NE(group, nullptr);
            const BParStartCriteria& start = group->startCriteria[0];
            EXPECT_EQ(start.mode, BParStartCriteria::kOnController);
            zones.push_back({ zone->lowKey, zone->highKey, start.controller, start.cc_min, start.cc_max });
        }
        std::sort(zones.begin(), zones.end());
        EXPECT_EQ(zones,
            (std::vector<std::vector<int>> { { 21, 30, 70, 0, 31 }, { 21, 64, 70, 0, 31 }, { 21, 64, 70, 64, 95 },
                { 41, 60, 70, 0, 31 }, { 76, 108, 70, 0, 31 } }));
    }
    EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);

    // Key 60 in layer 0: the looped 440 Hz sample at its root, and the other
    // sample an octave above its root of 48.
    const std::vector<float> layer0 = play(zqi, 60, 0);
    const e2e::Tone tone = e2e::measureTone(layer0, kAsrxPlayRate);
    EXPECT_NEAR(1200.0 * std::log2(tone.hz / 440.0), 0.0, 10.0) << tone.hz;
    EXPECT_GT(tone.peak, 0.01);

}

} // namespace
