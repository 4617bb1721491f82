// A format-B source-mode preset loaded into a group of an instrument that
// plays real sample files: the group's zones are prepared for the new mode,
// and a move to or from streaming reloads the group's samples from disk.

#include "engine/files/patch_header.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/textpatch/b_patch_parser.h"
#include "engine/patchio/textpatch/tests/b_test_support.h"
#include "engine/samples/tests/loaded_instrument_fixture.h"

#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every group lacks its analysis data; the preparations asked for are
// recorded.
struct PreparingServices : BParameterWriteServices {
    // Readiness is denied for any group and mode, so a row that expects no preparation can't owe
    // that to data already being there.
    bool analysisReady(BProgram&, int32_t, int32_t) override { return false; }
    void prepareAnalysis(BProgram&, int32_t group, int32_t mode) override { prepared.push_back({group, mode}); }
    std::vector<std::pair<int32_t, int32_t>> prepared;
};

class BSourceModePresetTest : public voicestest::LoadedInstrumentTest {
protected:
    void SetUp() override
    {
        LoadedInstrumentTest::SetUp();
        // Any message box raised during a load is answered with yes at once, so no test waits for
        // a user.
        QV::GP::setMessageBoxReplacement(
            [](std::string_view, int, int, int, const char*) { return int(QV::GP::MessageBoxResult::yes); });
        engine->setParameterWriteServices(&services);
    }
    void TearDown() override
    {
        // The engine was given the address of this fixture's member, so it is detached while that
        // member still exists.
        engine->setParameterWriteServices(nullptr);
        QV::GP::setMessageBoxReplacement(nullptr);
        LoadedInstrumentTest::TearDown();
    }
    // A module preset that sets the source mode to `type`, loaded into
    // group 0 of instrument 0 of the rack `access` fills.
    int32_t loadModePreset(SER::EngineAccess& access, const std::string& type)
    {
        btest::FormatBHeader header;
        header.magic = kPatchMagicModulePreset;
        header.version = 0x50;
        const fs::path file = dir / "mode.zqp";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the parser opens it.
        std::ofstream(file, std::ios::binary)
            << btest::formatBFile("Preset 0.50 {\n  SourceMode 0.70 { type = " + type + " }\n}\n", header);
        BFormatBParser parser(access);
        return parser.loadPreset(diskPath(file), 0, 0, -1, false);
    }

    PreparingServices services;
};

TEST_F(BSourceModePresetTest, APresetPreparesTheZonesAndReloadsAcrossStreaming)
{
    // `reloaded` and `prepared` vary independently: sampler to streaming only reloads, streaming
    // to tone_machine does both, sampler to time_machine2 only prepares, and the last two rows do
    // neither.
    struct Case {
        int32_t before;
        const char* type;
        int32_t after;
        bool reloaded;
        bool prepared;
    };
    const Case cases[] = {
        {BParSrcMode::kSampler, "streaming", BParSrcMode::kStreaming, true, false},
        {BParSrcMode::kStreaming, "tone_machine", BParSrcMode::kToneMachine, true, true},
        {BParSrcMode::kSampler, "time_machine2", BParSrcMode::kTimeMachine2, false, true},
        {BParSrcMode::kStreaming, "streaming", BParSrcMode::kStreaming, false, false},
        {BParSrcMode::kSampler, "slice_machine", BParSrcMode::kSliceMachine, false, false},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " from mode " + std::to_string(c.before));
        BGroup& group = *program->group(0);
        // The starting mode is written straight into the field, because the previous row left the
        // group in its own target mode.
        group.sourceMode.type = c.before;
        // A new file name per row (s0.wav, s1.wav, ...) keeps a row from overwriting the file an
        // earlier zone plays.
        const std::string leaf = "s" + std::to_string(n++) + ".wav";
        BZone* zone = zonePlaying(wav(leaf, 1000), 0);
        ASSERT_NE(zone, nullptr);
        // The file changes on disk: only a reload sees the new length.
        wav(leaf, 500);
        // Requests recorded before this point don't count; only those made by the preset load
        // below are compared.
        services.prepared.clear();

        ASSERT_EQ(loadModePreset(*engine, c.type), BFormatBParser::kLoaded);

        EXPECT_EQ(group.sourceMode.type, c.after);
        ASSERT_NE(zone->sample, nullptr);
        // The zone was loaded at 1000 frames and the file now has 500, so the frame count tells
        // which data the zone holds.
        EXPECT_EQ(zone->sample->playback.frameCount, c.reloaded ? 500 : 1000);
        EXPECT_EQ(playedFile(zone), (dir / leaf).string());
        // The whole vector is compared, so a second request for group 0 fails the row just as a
        // missing one does.
        const std::vector<std::pair<int32_t, int32_t>> prepared
            = c.prepared ? std::vector<std::pair<int32_t, int32_t>>{{0, c.after}}
                         : std::vector<std::pair<int32_t, int32_t>>{};
        EXPECT_EQ(services.prepared, prepared);
    }
}

TEST_F(BSourceModePresetTest, APresetIntoAStagedInstrumentLeavesThePlayingOneAlone)
{
    BZone* playing = zonePlaying(wav("live.wav", 1000), 0);
    ASSERT_NE(playing, nullptr);
    // Same trick as above: if the load touched the playing zone's sample, its count would drop
    // from 1000 to 500.
    wav("live.wav", 500);
    BPatchStaging staging(*engine);
    BProgram* staged = staging.access().createInstrument(0);
    ASSERT_NE(staged, nullptr);
    // The new group must get index 0, since loadModePreset addresses group 0 of instrument 0.
    ASSERT_EQ(staged->addGroup(-1, nullptr, false), 0);

    // Streaming is chosen because leaving sampler mode for it is a change that reloads samples.
    ASSERT_EQ(loadModePreset(staging.access(), "streaming"), BFormatBParser::kLoaded);

    EXPECT_EQ(staged->group(0)->sourceMode.type, BParSrcMode::kStreaming);
    EXPECT_EQ(program->group(0)->sourceMode.type, BParSrcMode::kSampler);
    EXPECT_EQ(playing->sample->playback.frameCount, 1000);
}

} // namespace
