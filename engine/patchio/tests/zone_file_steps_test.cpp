// Script wallpapers, synced source modes and the previous/next file steps of
// zones and impulse responses, on folders the tests build with sox-made
// audio files among files of other kinds.

#include "engine/patchio/tests/patchio_test_support.h"

#include "engine/edit/sample_edit_services.h"
#include "engine/effects/effect_base.h"
#include "engine/effects/impulse_response_info.h"
#include "engine/patchio/tests/container_test_support.h"
#include "engine/patchio/zone_file_steps.h"
#include "engine/render/fx_data_collector.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_services.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/script_instrument_properties.h"
#include "engine/services/script_request_worker.h"
#include "testsupport/test_support.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using containertest::pathOf;

// Expectations compare bare file names, so they don't depend on where the temporary folder lies.
std::string leafOf(const BPath& path) { return path.leaf().toText(false, BPath::kPosix); }

// A short sine written by sox in the format the extension names.
void soxFile(const fs::path& path)
{
    // The null input with "synth 200s" gives 200 samples, about 4.5 ms at 44.1 kHz. A failed
    // ASSERT leaves just this helper, and the calling test goes on, so the path is printed to tell
    // which file is missing.
    ASSERT_EQ(zt::runCommand("sox -n -r 44100 -b 16 -c 1 '" + path.string() + "' synth 200s sine 440").exitCode, 0)
        << path;
}

// Fixture for the steps, synced modes and wallpapers over the base's engine and sample loader
// double. Message boxes are caught and recorded, so a test can check a refusal without a dialog
// waiting for an answer.
class ZoneFileStepsTest : public patchiotest::TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        // The handler captures this fixture, so it must be taken out again before the fixture
        // ends. The text is copied because a string_view doesn't own its characters.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int buttons, int, int icon, const char*) {
            boxes.push_back(std::string(text));
            boxIcons.push_back(icon);
            boxButtons.push_back(buttons);
            return QV::GP::MessageBoxResult::ok;
        });
    }
    void TearDown() override
    {
        QV::GP::setMessageBoxReplacement(nullptr);
        // A test may have installed a local object of its body, which is gone once TearDown runs.
        // The pointer is cleared before the base takes the engine down.
        setSampleEditServices(nullptr);
        TreeTest::TearDown();
    }

    // A zone of `group` playing the file at `file` through the loader double.
    BZone& addZone(BProgram& p, const fs::path& file, int32_t group = 0)
    {
        const int32_t index = p.addZone(group, nullptr);
        EXPECT_GE(index, 0);
        BZone& z = *p.zone(index);
        // The file need not exist: the synced mode tests pass names such as Loop1.wav that they
        // don't create, and rely on the sample's path alone.
        loader.loadZoneSample(p, z, pathOf(file), nullptr, false);
        return z;
    }

    // Three audio files and, around them, what a step must pass over: a
    // text file, a file without extension, an instrument and a folder
    // whose name looks like a sample.
    void buildMixedFolder()
    {
        // The other entries lie where a wrap would meet them. In byte order README sorts before
        // a.wav, while d.zqi, e.wav and notes.txt sort after c.wav, so a step that let one through
        // would land on it instead of wrapping.
        for (const char* name : {"a.wav", "b.aif", "c.wav"})
            soxFile(dir / name);
        zt::writeFile((dir / "notes.txt").string(), "not audio");
        zt::writeFile((dir / "README").string(), "not audio");
        zt::writeFile((dir / "d.zqi").string(), "not audio");
        // The extension alone would accept this entry; it must be passed over because it is a
        // folder.
        fs::create_directory(dir / "e.wav");
    }

    zt::TempDir dir;
    std::vector<std::string> boxes;
    // Filled together with boxes, so one index describes one message box in the three vectors.
    std::vector<int> boxIcons, boxButtons;
};

// ---------------------------------------------------------------------------
// Stepping through a folder

TEST_F(ZoneFileStepsTest, NeighbouringAudioFilesWrapAtBothEndsAndPassOverOtherEntries)
{
    buildMixedFolder();
    // Each of the three files is left in both directions. The two wraps are c.wav forward to a.wav
    // and a.wav backward to c.wav.
    const struct {
        const char* from;
        bool forward;
        const char* to;
    } cases[] = {
        {"a.wav", true, "b.aif"},  {"b.aif", true, "c.wav"},  {"c.wav", true, "a.wav"},
        {"c.wav", false, "b.aif"}, {"b.aif", false, "a.wav"}, {"a.wav", false, "c.wav"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(leafOf(neighbouringSampleFile(pathOf(dir / c.from), c.forward)), c.to)
            << c.from << (c.forward ? " forward" : " backward");

    // In a folder with a single audio file a wrap would come back to the starting file. The answer
    // is an empty path instead, which tells the caller that there is nothing to load.
    zt::TempDir alone;
    soxFile(alone / "only.wav");
    zt::writeFile((alone / "notes.txt").string(), "x");
    EXPECT_TRUE(neighbouringSampleFile(pathOf(alone / "only.wav"), true).isEmpty()) << "nothing to step to";
    EXPECT_TRUE(neighbouringSampleFile(pathOf(alone / "only.wav"), false).isEmpty());
    EXPECT_TRUE(neighbouringSampleFile(pathOf(dir / "gone" / "x.wav"), true).isEmpty()) << "no folder";
}

// The engine's own sample services: the steps load the real files.
class RealSampleStepsTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        // The zone steps replace samples through these services, so they are installed before the
        // instrument is built and used.
        installSampleServices();
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            boxes.emplace_back(text);
            return QV::GP::MessageBoxResult::ok;
        });
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        // The group comes first because the zone is added to group 0. The exact indices are
        // asserted since the tests address instrument 0, zone 0 by number.
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addZone(0, nullptr), 0);
    }
    void TearDown() override
    {
        // A failed ASSERT in SetUp skips the test body but still runs TearDown, so program may be
        // null here. The instrument is reset while the services and caches that its sample came
        // through are still in place.
        if (program)
            program->reset();
        QV::GP::setMessageBoxReplacement({});
        installSampleServices(false);
        clearSampleFrameCache();
        // The folder is a member and outlives TearDown, so the cached file is closed while it
        // still exists on disk.
        closeCachedSampleFile();
        OneEngineTest::TearDown();
    }
    std::string playing() const
    {
        // A missing zone or sample gives an empty name, which shows up as a failed comparison
        // instead of a null access.
        const BZone* zone = program->zone(0);
        return zone && zone->sample ? leafOf(zone->sample->path) : std::string();
    }

    zt::TempDir dir;
    BProgram* program = nullptr;
    std::vector<std::string> boxes;
};

TEST_F(RealSampleStepsTest, ZoneStepsFromTheLastFileToTheFirstAndBack)
{
    for (const char* name : {"a.wav", "b.aif", "c.wav"})
        soxFile(dir / name);
    zt::writeFile((dir / "notes.txt").string(), "not audio");
    fs::create_directory(dir / "e.wav");
    // The starting sample goes through the same services as the steps. Starting at the last file
    // makes the very first step a wrap.
    ASSERT_EQ(sampleEditServices().replaceZoneSample(*engine, 0, 0, pathOf(dir / "c.wav")), 0);
    ASSERT_EQ(playing(), "c.wav");

    // The sample just loaded is where the next step starts, so the sequence is c.wav, a.wav,
    // c.wav, b.aif.
    stepZoneSample(*engine, 0, 0, true);
    EXPECT_EQ(playing(), "a.wav") << "forward from the last wraps to the first";
    stepZoneSample(*engine, 0, 0, false);
    EXPECT_EQ(playing(), "c.wav") << "backward from the first wraps to the last";
    stepZoneSample(*engine, 0, 0, false);
    EXPECT_EQ(playing(), "b.aif");
    EXPECT_TRUE(boxes.empty());

    // Nothing for a zone or instrument that is not there.
    stepZoneSample(*engine, 0, 7, true);
    // 128 and -1 lie outside the instrument addresses on either side. The check after them proves
    // that such a call doesn't fall back to instrument 0.
    stepZoneSample(*engine, 128, 0, true);
    stepZoneSample(*engine, -1, 0, true);
    EXPECT_EQ(playing(), "b.aif");
}

// Answers a replacement by any file but `good` with a failure.
class FailingEditServices final : public BSampleEditServices {
public:
    int32_t replaceZoneSample(BEngine&, int32_t, int32_t, const BPath& path) override
    {
        // The call is recorded before it is judged, so failed attempts appear in the list too. The
        // double doesn't touch the zone, whose sample path therefore stays as the test set it.
        calls.push_back(leafOf(path));
        return leafOf(path) == good ? 0 : 4;
    }
    std::string good;
    std::vector<std::string> calls;
};

// Beat.wav and Loop.rx2 are the two candidates in the folder, so a forward step from the first
// proposes the loop. The source mode of the group then decides whether it is tried at all.
TEST_F(ZoneFileStepsTest, SlicedLoopIsRefusedOnADiskZoneAndAFailedReplacementLoadsTheOldFile)
{
    soxFile(dir / "Beat.wav");
    // The content doesn't matter, since the double answers by file name and nothing here decodes
    // the loop.
    zt::writeFile((dir / "Loop.rx2").string(), "sliced loop stand-in");
    BProgram& p = makeProgram(0);
    BZone& z = addZone(p, dir / "Beat.wav");
    FailingEditServices services;
    services.good = "Beat.wav";
    setSampleEditServices(&services);

    // The mode is set on the group and not on the zone, and the step reads it from there. This is
    // the mode the message calls DFD.
    p.group(0)->sourceMode.type = BParSrcMode::kStreaming;
    stepZoneSample(*engine, 0, 0, true);
    // Asserted rather than expected, because the next lines index the first entry.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "You can not load Loop.rx2 in DFD mode.");
    EXPECT_EQ(boxIcons[0], QV::GP::MessageBoxIcon::information);
    EXPECT_EQ(boxButtons[0], QV::GP::MessageBoxButtons::ok);
    // The refusal comes before the services are asked. An attempt that failed and was rolled back
    // would have left two calls here.
    EXPECT_TRUE(services.calls.empty()) << "the sample is kept";
    EXPECT_EQ(leafOf(z.sample->path), "Beat.wav");

    // In memory the loop is tried; its failure loads the old file again.
    p.group(0)->sourceMode.type = BParSrcMode::kSampler;
    stepZoneSample(*engine, 0, 0, true);
    // The step tries Loop.rx2, gets 4 back and then asks for Beat.wav, which answers 0. The box
    // count stays at the one from the refusal, so the failed load shows no further box.
    EXPECT_EQ(services.calls, (std::vector<std::string>{"Loop.rx2", "Beat.wav"}));
    EXPECT_EQ(boxes.size(), 1u);
}

// A convolution effect with an impulse response.
class SteppedConvolution final : public BEffectBase, public BImpulseResponseInfo {
public:
    int32_t impulseChannelCount() const noexcept override { return 2; }
    const BPath& impulsePath() const noexcept override { return path; }
    // Copies the effect into memory the caller provides, which must be large enough and aligned
    // for this class.
    BSoundObj* cloneInto(void* storage) const noexcept override { return new (storage) SteppedConvolution(*this); }
    BPath path;
};

// Records the impulse-response loads the "Script" thread's requests reach.
class RecordingRequestServices final : public ScriptRequestServices {
public:
    struct Load {
        int32_t address;
        std::string file;
        int32_t index, count;
    };
    int32_t loadImpulseResponse(BEngine&, int32_t address, const BPath& path, int32_t index, int32_t count) override
    {
        // The names of the last two parameters come from the interface. The test below finds the
        // effect's column in index and the chain number in count.
        loads.push_back({address, leafOf(path), index, count});
        return 0;
    }
    std::vector<Load> loads;
};

TEST_F(ZoneFileStepsTest, EffectSampleStepsThroughTheImpulseResponseRequest)
{
    for (const char* name : {"hall.wav", "plate.wav", "room.aif"})
        soxFile(dir / name);
    zt::writeFile((dir / "hall.txt").string(), "notes");
    RecordingRequestServices services;
    // Requests posted by a step wait until runScriptRequests performs them, and the worker then
    // hands them to the recording services.
    ScriptRequestWorker worker(&services);
    setEngineRequestPerformer(&worker);
    // Requests left from earlier are performed now, so that the counts checked below belong to
    // this test.
    runScriptRequests();

    makeProgram(0);
    BProgram& p = *engine->rack().program(0);
    SteppedConvolution reverb;
    reverb.path = pathOf(dir / "hall.wav");
    // One row for each kind of chain: 1 is the insert chain, 0 the sends, and a bus n sits at 3 +
    // n, so 7 is bus 4. An address counted from kOutputSectionAddress names an output strip, here
    // strip 2.
    const struct {
        int32_t address, col, index;
        BSoundObjSlot* slot;
    } places[] = {
        {0, 2, 1, &p.insertBus.effects.primary[2]},
        {0, 5, 0, &p.sends.primary[5]},
        {0, 1, 3 + 4, &p.buses[4].effects.primary[1]},
        {kOutputSectionAddress + 2, 3, 0, &engine->rack().outputs.strips[2].effectObjects.primary[3]},
    };
    // The same effect object is placed in one slot at a time, so a request found here can come
    // from no other place.
    for (const auto& c : places) {
        c.slot->object = &reverb;
        c.slot->live = true;
        stepEffectSample(*engine, c.address, c.col, c.index, true);
        // Both steps start from hall.wav, because the recording services load nothing and the
        // effect's path stays put. Forward gives plate.wav and backward wraps to room.aif;
        // hall.txt is passed over.
        stepEffectSample(*engine, c.address, c.col, c.index, false);
        EXPECT_EQ(runScriptRequests(), 2) << c.address << " " << c.index;
        ASSERT_EQ(services.loads.size(), 2u);
        EXPECT_EQ(services.loads[0].file, "plate.wav");
        EXPECT_EQ(services.loads[1].file, "room.aif") << "backward from the first wraps to the last";
        for (const auto& load : services.loads) {
            EXPECT_EQ(load.address, c.address);
            EXPECT_EQ(load.index, c.col);
            EXPECT_EQ(load.count, c.index);
        }
        // The next row expects exactly two loads again, so the list must start empty.
        services.loads.clear();
        // The object is a local of this test, so the slot must let go of it before the test ends.
        c.slot->object = nullptr;
        c.slot->live = false;
    }
    // An empty slot, a chain that holds none and a missing instrument post
    // nothing.
    stepEffectSample(*engine, 0, 2, 1, true);
    // Column 2 of the insert chain was used and emptied above, chain number 2 names no effect
    // chain, and address 5 has no instrument.
    stepEffectSample(*engine, 0, 2, 2, true);
    stepEffectSample(*engine, 5, 2, 1, true);
    EXPECT_EQ(runScriptRequests(), 0);
    // The worker is a local too and must not stay registered after the test returns.
    setEngineRequestPerformer(nullptr);
}

// Here the default services do the loading, so the test follows a step through to the stored
// parameters and to the running effect.
TEST_F(ZoneFileStepsTest, EffectSampleStepReloadsARealConvolutionThroughTheWorker)
{
    for (const char* name : {"hall.wav", "plate.wav"})
        soxFile(dir / name);
    ScriptRequestWorker worker;
    setEngineRequestPerformer(&worker);
    runScriptRequests();

    BProgram& p = makeProgram(0);
    BParFX& block = *p.insertBus.effectBlocks.resetSlot(2);
    block.type = BParFX::kConvolution;
    block.irc.irPath = pathOf(dir / "hall.wav");
    // The block holds parameters only; this call builds the effect object that plays them. Without
    // it the step would find no effect in slot 2.
    p.syncInsertEffectObjects(true, false, false, 2, false);
    BPath shown;
    engine->convolutionImpulsePath(shown, 0, 2, 1);
    // The path is asked of the engine and not of the block, which proves that the effect is
    // running before the step is taken.
    ASSERT_EQ(leafOf(shown), "hall.wav");

    stepEffectSample(*engine, 0, 2, 1, true);
    EXPECT_EQ(runScriptRequests(), 1);
    // Two places must agree after the load: the block, which holds the parameters, and the effect
    // object, which is asked next.
    EXPECT_EQ(leafOf(block.irc.irPath), "plate.wav");
    engine->convolutionImpulsePath(shown, 0, 2, 1);
    EXPECT_EQ(leafOf(shown), "plate.wav") << "the effect runs the new impulse response";
    setEngineRequestPerformer(nullptr);
}

// ---------------------------------------------------------------------------
// Synced source modes

TEST_F(ZoneFileStepsTest, SyncedModeOnALoneZoneSetsOnlyTheGroupsModeAndSpeed)
{
    // Two groups with one zone each, so neither zone shares its group and no new group is needed.
    BProgram& p = makeProgram(0, 2);
    p.group(0)->name = "Loops";
    addZone(p, dir / "Loop1.wav", 0);
    addZone(p, dir / "Loop2.wav", 1);
    const int32_t active = p.editor.activeGroupIdx;

    const struct {
        int32_t mode, sourceMode;
        bool lockedSpeed;
    } modes[] = {{1, BParSrcMode::kTimeMachine3, true}, {2, BParSrcMode::kSliceMachine, true},
                 {0, BParSrcMode::kSampler, false}};
    // Mode 0 comes last on purpose: it has to take away the sync flag that modes 1 and 2 have set
    // on the same group.
    for (const auto& m : modes) {
        EXPECT_EQ(setZoneSyncedMode(*engine, 0, 0, m.mode), 0) << m.mode;
        ASSERT_EQ(p.groupCount(), 2) << "a lone zone keeps its group";
        const BGroup& g = *p.group(0);
        EXPECT_EQ(g.sourceMode.type, m.sourceMode) << m.mode;
        // Mode 0 makes no promise about the locked speed, so this is checked for the two synced
        // modes alone.
        if (m.lockedSpeed)
            EXPECT_TRUE(g.sourceMode.zoneLockedSpeed) << m.mode;
        EXPECT_EQ(g.sourceMode.syncedToZoneTempo(), m.lockedSpeed) << "the sync flag goes with mode " << m.mode;
        EXPECT_FALSE(g.sourceMode.dcFilter) << "the tone machine's filter is not the sync flag";
        EXPECT_EQ(g.name, "Loops");
        EXPECT_EQ(p.zone(0)->groupIndex, 0);
        EXPECT_EQ(p.group(1)->sourceMode.type, BParSrcMode::kSampler) << "the other group is not touched";
        EXPECT_EQ(p.editor.activeGroupIdx, active);
    }

    for (const int32_t unknown : {3, -1, 8}) {
        // None of the three known modes leads to this source mode, so any write by a refused call
        // would be seen.
        p.group(0)->sourceMode.type = BParSrcMode::kTimeMachine2;
        EXPECT_EQ(setZoneSyncedMode(*engine, 0, 0, unknown), -1) << unknown;
        EXPECT_EQ(p.group(0)->sourceMode.type, BParSrcMode::kTimeMachine2) << unknown;
    }
    EXPECT_EQ(setZoneSyncedMode(*engine, 0, 9, 1), -1) << "no such zone";
    EXPECT_EQ(setZoneSyncedMode(*engine, 128, 0, 1), -1) << "no instrument";
}

TEST_F(ZoneFileStepsTest, ZoneSharingItsGroupMovesIntoANewActiveGroupNamedAfterItsSample)
{
    BProgram& p = makeProgram(0);
    p.group(0)->name = "Drums";
    addZone(p, dir / "Snare.wav");
    addZone(p, dir / "Kick01.wav");
    addZone(p, dir / "Hat.wav");
    // The neighbours are selected and the zone to be moved is not, so the selection checks below
    // prove that the selection changed hands.
    p.zone(0)->editorState.selected = true;
    p.zone(2)->editorState.selected = true;

    ASSERT_EQ(setZoneSyncedMode(*engine, 0, 1, 1), 0);
    ASSERT_EQ(p.groupCount(), 2);
    // The name is built from the sample's file name without its extension: Kick01.wav gives "from
    // Kick01 (synced)".
    EXPECT_EQ(p.group(1)->name, "from Kick01 (synced)");
    // The zone keeps its index 1 and changes group; the two others stay in group 0.
    EXPECT_EQ(p.zone(1)->groupIndex, 1);
    EXPECT_EQ(p.zone(0)->groupIndex, 0);
    EXPECT_EQ(p.zone(2)->groupIndex, 0);
    EXPECT_EQ(p.editor.activeGroupIdx, 1);
    EXPECT_TRUE(p.group(1)->selectedForEdit) << "every group was selected";
    EXPECT_TRUE(p.zone(1)->editorState.selected);
    EXPECT_FALSE(p.zone(0)->editorState.selected);
    EXPECT_FALSE(p.zone(2)->editorState.selected);
    EXPECT_EQ(p.group(1)->sourceMode.type, BParSrcMode::kTimeMachine3);
    EXPECT_TRUE(p.group(1)->sourceMode.zoneLockedSpeed);
    EXPECT_TRUE(p.group(1)->sourceMode.syncedToZoneTempo()) << "the new group plays synced";
    EXPECT_EQ(p.group(0)->sourceMode.type, BParSrcMode::kSampler) << "the zones left behind keep their mode";
    EXPECT_FALSE(p.group(0)->sourceMode.syncedToZoneTempo());
    EXPECT_EQ(p.group(0)->name, "Drums");

    // A group already in the requested mode keeps its zones together.
    ASSERT_EQ(setZoneSyncedMode(*engine, 0, 0, 0), 0);
    // Zones 0 and 2 still share group 0, which would call for a split, but mode 0 asks for the
    // sampler mode the group already has.
    EXPECT_EQ(p.groupCount(), 2);
    EXPECT_EQ(p.zone(0)->groupIndex, 0);

    // With a group left out of the edit selection the new active group
    // becomes the one selected.
    p.group(1)->selectedForEdit = false;
    // Group 0 still holds zones 0 and 2, so zone 2 is split off in turn, into a third group at
    // index 2.
    ASSERT_EQ(setZoneSyncedMode(*engine, 0, 2, 2), 0);
    ASSERT_EQ(p.groupCount(), 3);
    EXPECT_EQ(p.group(2)->name, "from Hat (synced)");
    EXPECT_EQ(p.editor.activeGroupIdx, 2);
    EXPECT_TRUE(p.group(2)->selectedForEdit);
    EXPECT_FALSE(p.group(0)->selectedForEdit);
    EXPECT_FALSE(p.group(1)->selectedForEdit);
    EXPECT_EQ(p.group(2)->sourceMode.type, BParSrcMode::kSliceMachine);
}

TEST_F(ZoneFileStepsTest, WhenTheGroupCannotBeCopiedNothingChanges)
{
    // The instrument starts with as many groups as it can hold. Both zones go into group 0, so the
    // synced mode would need one more group than is possible.
    BProgram& p = makeProgram(0, BProgram::kMaxGroups);
    ASSERT_EQ(p.groupCount(), BProgram::kMaxGroups);
    addZone(p, dir / "Kick01.wav");
    addZone(p, dir / "Snare.wav");
    const std::string name = p.group(0)->name;

    EXPECT_EQ(setZoneSyncedMode(*engine, 0, 0, 1), -1);
    EXPECT_EQ(p.groupCount(), BProgram::kMaxGroups);
    // A move done before the copy was known to succeed would show here, and a mode set too early
    // in the next check.
    EXPECT_EQ(p.zone(0)->groupIndex, 0) << "no zone moved into a missing group";
    EXPECT_EQ(p.group(0)->sourceMode.type, BParSrcMode::kSampler);
    EXPECT_EQ(p.group(0)->name, name);
}

// ---------------------------------------------------------------------------
// Wallpapers

TEST_F(ZoneFileStepsTest, WallpaperIsAFileOrOneOfTheInstrumentsPictures)
{
    BProgram& p = makeProgram(0);
    zt::writeFile((dir / "Piano.zqi").string(), "instrument");
    p.path = pathOf(dir / "Piano.zqi");
    fs::create_directories(dir / "Resources" / "pictures");
    zt::writeFile((dir / "Resources" / "pictures" / "panel.png").string(), "png");
    zt::writeFile((dir / "wall.png").string(), "png");
    // This file is not created; the path is a marker that shows whether a call has written either
    // field.
    const BPath stored = pathOf(dir / "old.png");
    p.editor.wallpaperFile = stored;
    p.currentWallpaperFile = stored;
    auto message = [this] { return std::string(engine->scriptMessage.text); };

    // Neither a file nor a picture: the message, both paths kept.
    for (const char* text : {"nothing", "../Resources/pictures/panel", "pictures/panel", "/no/such/wall.png"}) {
        // Cleared on each round, so the text found afterwards was set by this call and not by the
        // one before.
        engine->setStatusMessage(nullptr);
        // Two of these texts would lead to panel.png if they were joined as folders. Pictures are
        // found by bare name, so both count as not found.
        setInstrumentWallpaperFromScript(*engine, 0, text);
        EXPECT_EQ(message(), kWallpaperNotFoundText) << text;
        EXPECT_EQ(p.editor.wallpaperFile, stored) << text;
        EXPECT_EQ(p.currentWallpaperFile, stored) << text;
        // Reading and clearing the flag in one step lets each check see just the call before it.
        EXPECT_FALSE(p.wallpaperChanged.exchange(false)) << text;
    }

    // A resource picture is shown; the stored wallpaper stays.
    engine->setStatusMessage(nullptr);
    // The picture is named without its extension and found in Resources/pictures beside the
    // instrument file set above.
    EngineScriptInstrumentProperties(engine.get()).setInstrumentWallpaper(0, "panel");
    EXPECT_EQ(p.currentWallpaperFile, pathOf(dir / "Resources" / "pictures" / "panel.png"));
    EXPECT_EQ(p.editor.wallpaperFile, stored);
    EXPECT_TRUE(p.wallpaperChanged.exchange(false));
    EXPECT_EQ(message(), "");

    // An existing file becomes both.
    const std::string file = (dir / "wall.png").string();
    // A full path to an existing file sets both fields, whereas the picture above changed the
    // current wallpaper alone.
    setInstrumentWallpaperFromScript(*engine, 0, file.c_str());
    EXPECT_EQ(p.editor.wallpaperFile, pathOf(dir / "wall.png"));
    EXPECT_EQ(p.currentWallpaperFile, pathOf(dir / "wall.png"));
    EXPECT_TRUE(p.wallpaperChanged.exchange(false));

    // No instrument: nothing, not even the message.
    setInstrumentWallpaperFromScript(*engine, -1, "nothing");
    setInstrumentWallpaperFromScript(*engine, 128, "nothing");
    EXPECT_EQ(message(), "");
}

TEST_F(ZoneFileStepsTest, InitCallbackOfTheInstrumentsScriptShowsAResourcePicture)
{
    // The script names built-in constants, so their tables must be filled before it is compiled.
    initBuiltInConstantTables();
    BProgram& p = makeProgram(0);
    zt::writeFile((dir / "Piano.zqi").string(), "instrument");
    // The path has to be set before the script runs, because the picture is looked up relative to
    // the instrument file.
    p.path = pathOf(dir / "Piano.zqi");
    fs::create_directories(dir / "Resources" / "pictures");
    zt::writeFile((dir / "Resources" / "pictures" / "panel.png").string(), "png");
    p.scriptSlots[2].sourceText = "on init\n"
                                  "set_control_par_str($INST_WALLPAPER_ID, $CONTROL_PAR_PICTURE, \"panel\")\n"
                                  "end on\n";
    // Compiles the slot's text and runs its init callback, which sets the picture during this
    // call.
    engine->refreshScriptSlots(0, false);
    ASSERT_NE(p.scriptProcessors[2], nullptr);
    EXPECT_EQ(p.currentWallpaperFile, pathOf(dir / "Resources" / "pictures" / "panel.png"));
    EXPECT_TRUE(p.editor.wallpaperFile.isEmpty()) << "a resource picture is not stored as the wallpaper";
    EXPECT_TRUE(p.wallpaperChanged.load());
}

} // namespace
