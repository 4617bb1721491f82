// Sample files becoming zones and instruments through the real sample pool:
// WAV and AIFF files made by sox, sliced loops packed by python3, REX
// loops through the stand-in REX library, message boxes answered by a
// recording presenter. Also a zone made ready for a new sample and its
// range held inside the sample.
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/rex_library.h"
#include "engine/samples/sample_file_cache.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_services.h"
#include "engine/samples/tests/slice_file_fixtures.h"
#include "engine/samples/tests/sample_file_fixtures.h"
#include "testsupport/path_test_support.h"
#include "testsupport/test_support.h"
#include "varave/gp/message_box.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every test starts from the same state: an instrument in slot 0 holding one empty group, samples
// loaded in the foreground so that a test can check the audio right after the call, and message
// boxes recorded in place of being shown.
class ZonesFromSamples : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        installSampleServices();
        // Preferences are one global shared by every test in the program, so the whole struct is
        // copied before the first change and put back in TearDown.
        savedPreferences = gPreferences;
        gPreferences.loadSamplesInBackground = false;
        gPreferences.addFilesToDB = false;
        // The callback captures this fixture, so TearDown has to take it out again before the
        // fixture is destroyed.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int, int, int, const char*) {
            messages.emplace_back(text);
            // Adds 1 to the engine's lock count when slot 0 is locked. A recorded 0 therefore
            // means that neither lock was held when the box came up.
            locksWhenAsked.push_back(engine->lockCount() + (engine->rack().slotLockedAt(0) ? 1 : 0));
            return QV::GP::MessageBoxResult::ok;
        });
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        // addGroup answers with the new group's index, so 0 also proves that the fresh instrument
        // had no groups yet.
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
    }
    void TearDown() override
    {
        // The instrument is asked of the rack again, as a test may have rebuilt it and left
        // `program` pointing at an older one. It is reset while the REX library is still loaded
        // and the sample services are still installed.
        if (BProgram* p = engine->rack().program(0))
            p->reset();
        RexLibrary::instance().unload();
        QV::GP::setMessageBoxReplacement({});
        gPreferences = savedPreferences;
        installSampleServices(false);
        clearSampleFrameCache();
        closeCachedSampleFile();
        OneEngineTest::TearDown();
    }
    // A mono sine of `seconds` at 8 kHz made by sox; `leaf` names its type.
    BPath tone(const std::string& leaf, double seconds = 0.05, const std::string& type = "")
    {
        // The type goes before the file name because sox applies format options to the file that
        // follows them. The quotes allow names with spaces, such as "Piano C3.wav". The default
        // 0.05 seconds gives 0.05 x 8000 = 400 frames.
        slicetest::runSox(dir.path(), "-r 8000 -c 1 -b 16 " + type + " '" + leaf + "' synth " +
                                          std::to_string(seconds) + " sine 440");
        return diskPath(dir / leaf);
    }
    // A WAV with four slices and a four-beat tempo: a sliced loop.
    BPath slicedLoop(const std::string& leaf)
    {
        tone(leaf, 0.5);
        // The tone must exist first, since the chunks are appended to it. Its 0.5 x 8000 = 4000
        // frames are cut by the markers at 1000, 2000 and 3000 into four slices of 1000.
        slicetest::runPython(dir.path(),
                             "append_chunks('" + leaf + "', [strc([1000, 2000, 3000]), acid(4)])");
        return diskPath(dir / leaf);
    }
    BPath rexLoop(const std::string& leaf)
    {
        zt::writeFile(dir / leaf, voicestest::stubRexFile(1, {400, 400}));
        // The stand-in library is built beside the sample tests' program.
        const fs::path library =
            fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "samples" / "stub_rex_library.so";
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function
        // returning a BPath cannot do.
        EXPECT_TRUE(RexLibrary::instance().load(library.string())) << library;
        return diskPath(dir / leaf);
    }
    // Neither helper checks for null, so a test must know that the index exists. Both go through
    // `program`, which has to be read from the rack again after an instrument is rebuilt.
    BGroup& group(int32_t g) { return *program->group(g); }
    BZone& zone(int32_t z) { return *program->zone(z); }

    // Outlives TearDown, so the cached sample file is closed before the directory goes.
    zt::TempDir dir;
    Preferences savedPreferences;
    // Box texts in the order they came up. Tests compare the whole list, so an extra box fails
    // them as surely as a missing one.
    std::vector<std::string> messages;
    std::vector<int32_t> locksWhenAsked;
    BProgram* program = nullptr;
};

constexpr const char* kDirectFromDiskMessage = "You cannot add these sample(s)\nto a group with direct from disc mode.";

TEST_F(ZonesFromSamples, DirectFromDiskGroupsTakeOnlyFilesThatStream)
{
    // The mode is set while the group is still empty. A file that streams leaves it alone, while
    // one that cannot stream would turn the empty group into a sampler group, as group 1 shows
    // further down.
    group(0).sourceMode.type = BParSrcMode::kStreaming;
    // A zone index of -1 asks for a new zone; an existing index fills that zone instead. The
    // result is the zone's index, or -1 on failure.
    const int32_t first = engine->addZoneFromSample(0, -1, tone("a.wav"), 0, false);
    ASSERT_EQ(first, 0);
    EXPECT_EQ(group(0).sourceMode.type, BParSrcMode::kStreaming) << "a WAV streams";
    EXPECT_NE(zone(0).sample, nullptr);

    // The whole extension counts, in any case.
    struct Case {
        const char* leaf;
        const char* type;
        bool added;
    } cases[] = {
        {"b.AIF", "-t aiff", true},
        {"c.aiff", "-t aiff", true},
        {"d.aifc", "-t aifc", false},
    };
    // The zone count is read again each round because accepted files add up: 1 before b.AIF, 3
    // after c.aiff, still 3 after d.aifc. That last name begins like .aif, so comparing only the
    // first letters would wrongly accept it.
    for (const Case& c : cases) {
        messages.clear();
        const int32_t zones = program->zoneCount();
        const int32_t result = engine->addZoneFromSample(0, -1, tone(c.leaf, 0.05, c.type), 0, false);
        EXPECT_EQ(result >= 0, c.added) << c.leaf;
        EXPECT_EQ(program->zoneCount(), zones + (c.added ? 1 : 0)) << c.leaf;
        EXPECT_EQ(messages, c.added ? std::vector<std::string>{} : std::vector<std::string>{kDirectFromDiskMessage})
            << c.leaf;
    }
    // Made before the messages are cleared and used twice: group 0 has zones by now and refuses
    // it, the empty group 1 takes it.
    const BPath loop = rexLoop("loop.rex");
    messages.clear();
    EXPECT_EQ(engine->addZoneFromSample(0, -1, loop, 0, false), -1);
    EXPECT_EQ(messages, std::vector<std::string>{kDirectFromDiskMessage});
    EXPECT_EQ(group(0).sourceMode.type, BParSrcMode::kStreaming);

    // An empty direct-from-disk group becomes a sampler group for it.
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    group(1).sourceMode.type = BParSrcMode::kStreaming;
    messages.clear();
    const int32_t rex = engine->addZoneFromSample(0, -1, loop, 1, false);
    ASSERT_GE(rex, 0);
    EXPECT_EQ(group(1).sourceMode.type, BParSrcMode::kSampler);
    EXPECT_TRUE(messages.empty());
    // The two 400-frame slices of the stub file, end to end.
    EXPECT_EQ(zone(rex).sample->playback.frameCount, 800);
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_FALSE(engine->rack().slotLockedAt(0));
}

TEST_F(ZonesFromSamples, RefusalsChangeNothingAndAFailedLoadRemovesOnlyTheZoneItMade)
{
    const BPath wav = tone("a.wav");
    EXPECT_EQ(engine->addZoneFromSample(0, -1, wav, 3, false), -1) << "no such group";
    EXPECT_EQ(engine->addZoneFromSample(0, -1, wav, -1, false), -1);
    // The place itself is wrong here, while the group index 0 would be valid in slot 0.
    EXPECT_EQ(engine->addZoneFromSample(5 * 128, -1, wav, 0, false), -1) << "no instrument";
    EXPECT_EQ(program->zoneCount(), 0);

    ASSERT_EQ(engine->addZoneFromSample(0, -1, wav, 0, false), 0);
    EXPECT_EQ(engine->addZoneFromSample(0, 0, wav, 0, false), -1) << "the zone has a sample";
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    // Zone indices run through the whole instrument and not per group: zone 0 sits in group 0, so
    // the first zone of group 1 is number 1.
    const int32_t empty = program->addZone(1, nullptr);
    ASSERT_EQ(empty, 1);
    zone(empty).lowKey = 40;
    zone(empty).highKey = 52;
    // Zone 1 exists and has no sample, so the only thing wrong is the group: 0 is passed, but the
    // zone belongs to group 1.
    EXPECT_EQ(engine->addZoneFromSample(0, empty, wav, 0, false), -1) << "a zone of another group";

    // A file that is not there: a new zone goes again, an existing one keeps
    // its mapping.
    const BPath missing = diskPath(dir / "missing.wav");
    // The instrument and the group each keep a zone count, and both must be back where they were:
    // two zones in all, one of them in group 1.
    EXPECT_EQ(engine->addZoneFromSample(0, -1, missing, 1, false), -1);
    EXPECT_EQ(program->zoneCount(), 2);
    EXPECT_EQ(group(1).zoneCount, 1);
    EXPECT_EQ(engine->addZoneFromSample(0, empty, missing, 1, false), -1);
    ASSERT_EQ(program->zoneCount(), 2);
    EXPECT_EQ(zone(empty).lowKey, 40);
    EXPECT_EQ(zone(empty).highKey, 52);
    EXPECT_EQ(zone(empty).sample, nullptr);

    // The same zone then takes a file that loads.
    EXPECT_EQ(engine->addZoneFromSample(0, empty, wav, 1, false), empty);
    EXPECT_NE(zone(empty).sample, nullptr);
}

// The pool keeps a file whose last zone went (out of memory, for undo) or
// whose zones are purged: a zone given that file again is played at once,
// where it stayed silent, shown unloaded, until a note asked for the data.
TEST_F(ZonesFromSamples, AFileAddedAgainIsInMemoryAfterItsZoneWentOrWasPurged)
{
    const BPath wav = tone("a.wav");
    ASSERT_EQ(engine->addZoneFromSample(0, -1, wav, 0, false), 0);
    // Kept to compare addresses later: the zone made after the removal must get this very item and
    // not a second one for the same file.
    BSamplePoolItem* const item = zone(0).sample;
    ASSERT_TRUE(item && item->audioInMemory());
    // removeSelectedZones goes by the editor's selection, so the zone has to be marked first.
    zone(0).editorState.selected = true;
    engine->removeSelectedZones(0);
    ASSERT_EQ(program->zoneCount(), 0);

    ASSERT_EQ(engine->addZoneFromSample(0, -1, wav, 0, false), 0) << "dropped again";
    EXPECT_EQ(zone(0).sample, item) << "the pool's item is the one taken";
    EXPECT_TRUE(zone(0).sample->audioInMemory());

    // Setting the flag is only half of a purge here; the item's load state is brought up to date
    // next, and only then is the audio expected to be gone.
    zone(0).purgedShared.store(true);
    zone(0).sample->updateLoadStateLocked();
    ASSERT_FALSE(zone(0).sample->audioInMemory()) << "its only zone purged";
    // The test never clears the first zone's purge flag. One more zone on the same item must be
    // enough to bring the audio back for both.
    ASSERT_EQ(engine->addZoneFromSample(0, -1, wav, 0, false), 1) << "a second zone of the file";
    EXPECT_EQ(zone(1).sample, zone(0).sample);
    EXPECT_TRUE(zone(1).sample->audioInMemory());
}

TEST_F(ZonesFromSamples, ZonesGetTheirTempoAndABeatMachineItsFixedGrid)
{
    struct Case {
        double seconds;
        float scaling;
    } cases[] = {{2.0, 1.0f}, {4.0, 2.0f}, {8.0, 4.0f}};
    // A 4/4 bar at 120 beats per minute lasts 4 x 0.5 = 2 seconds, and the expected scaling is the
    // number of such bars in the file: 8 / 2 = 4. These values are exact as floats, so plain
    // equality works.
    for (const Case& c : cases) {
        const std::string leaf = "t" + std::to_string(int(c.seconds)) + ".wav";
        const int32_t z = engine->addZoneFromSample(0, -1, tone(leaf, c.seconds), 0, true);
        ASSERT_GE(z, 0) << leaf;
        EXPECT_EQ(zone(z).tempoScaling, c.scaling) << leaf;
        EXPECT_EQ(zone(z).measureNum, 4);
        EXPECT_EQ(zone(z).measureDenom, 4);
        EXPECT_EQ(zone(z).gridMode, BZone::kGridModeNone) << "a sampler group slices nothing";
        EXPECT_NE(zone(z).sample->fileTime, BSample::kUnknownFileTime);
    }

    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    // Set before the zone is added, because the group's mode decides whether the new zone gets a
    // grid.
    group(1).sourceMode.type = BParSrcMode::kSliceMachine;
    const int32_t beat = engine->addZoneFromSample(0, -1, tone("beat.wav", 2.0), 1, false);
    ASSERT_GE(beat, 0);
    EXPECT_EQ(zone(beat).gridMode, BZone::kGridModeFixed);
    ASSERT_NE(zone(beat).sliceList(), nullptr);
    // One bar of 4/4 in sixteenths.
    EXPECT_GE(zone(beat).sliceList()->count(), 16);
}

TEST_F(ZonesFromSamples, OneFileBecomesAnInstrumentOverTheKeyboard)
{
    // The options' "Default root-key for new zones".
    gPreferences.defaultRootKey = 48;
    ASSERT_EQ(engine->buildInstrumentFromSamples(0, {tone("Piano C3.wav")}), 0);
    // Building may put another instrument into the slot, so the pointer from SetUp is not used
    // past this call.
    program = engine->rack().program(0);
    ASSERT_EQ(program->zoneCount(), 1);
    EXPECT_EQ(zone(0).lowKey, 12);
    EXPECT_EQ(zone(0).highKey, 119);
    EXPECT_EQ(zone(0).rootKey, 48) << "the default root key";
    EXPECT_EQ(zone(0).lowVelocity, 1);
    EXPECT_EQ(zone(0).highVelocity, 127);
    EXPECT_STREQ(program->name.text(), "Piano C3");
    EXPECT_STREQ(program->fileName.text(), "Piano C3");
    ASSERT_EQ(program->groupCount(), 1);
    EXPECT_EQ(group(0).name, "1 samples");
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_FALSE(engine->rack().slotLockedAt(0));
}

TEST_F(ZonesFromSamples, ManyFilesShareTheKeysFromTwelveTo119)
{
    const BPath first = tone("f000.wav");
    // The text file stands second, so every prefix of two or more files holds exactly one entry
    // that is not a sample.
    std::vector<BPath> files{first, diskPath(dir / "notes.txt")};
    zt::writeFile(dir / "notes.txt", std::string("not a sample"));
    for (int i = 1; i < 200; ++i) {
        // Pads the number to three digits: 7 gives f007.wav, 42 gives f042.wav. Copying one tone
        // spares 199 runs of sox.
        const std::string leaf = "f" + std::string(i < 10 ? "00" : i < 100 ? "0" : "") + std::to_string(i) + ".wav";
        fs::copy_file(dir / "f000.wav", dir / leaf);
        files.push_back(diskPath(dir / leaf));
    }
    struct Case {
        size_t files;
        const char* name;
        int32_t zones;
    } cases[] = {{109, "f000 + 107 others", 108}, {201, "f000 + 199 others", 108}, {4, "f000 + 2 others", 3}};
    // 109 entries are 108 samples, one key each. 201 entries are 200 samples, but there are only
    // 108 keys, so the zones stop there while the name still counts all the files.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<BPath> some(files.begin(), files.begin() + std::ptrdiff_t(c.files));
        ASSERT_EQ(engine->buildInstrumentFromSamples(0, some), 0);
        program = engine->rack().program(0);
        EXPECT_STREQ(program->name.text(), c.name) << "the text file does not count";
        ASSERT_EQ(program->zoneCount(), c.zones);
        // Keys 12 to 119 are 108 keys. Three zones get 36 each: 12 to 47, 48 to 83 and 84 to 119.
        const int32_t width = std::max(1, 108 / c.zones);
        for (int32_t z = 0; z < c.zones; ++z) {
            EXPECT_EQ(zone(z).lowKey, 12 + z * width) << z;
            EXPECT_EQ(zone(z).highKey, 12 + z * width + width - 1) << z;
            // With several files the root key follows the zone's lowest key; the default root key
            // applies to a file on its own.
            EXPECT_EQ(zone(z).rootKey, zone(z).lowKey) << z;
        }
        // The group's name counts the samples given and not the zones made: 201 entries give "200
        // samples" over 108 zones.
        EXPECT_EQ(group(0).name, std::to_string(c.zones == 108 ? c.files - 1 : c.zones) + " samples");
    }
}

TEST_F(ZonesFromSamples, ASlicedLoopGetsAGroupOfItsOwn)
{
    ASSERT_EQ(engine->buildInstrumentFromSamples(0, {tone("plain.wav"), slicedLoop("Groove.wav")}), 0);
    program = engine->rack().program(0);
    ASSERT_EQ(program->groupCount(), 2);
    ASSERT_EQ(program->zoneCount(), 2);
    EXPECT_EQ(zone(0).groupIndex, 0);
    EXPECT_EQ(zone(1).groupIndex, 1);
    // Counts both files, although the loop's zone went to the other group.
    EXPECT_EQ(group(0).name, "2 samples");
    EXPECT_EQ(group(1).name, "Groove");
    EXPECT_EQ(group(1).sourceMode.type, BParSrcMode::kSliceMachine);
    // The loop brings its own markers, so its grid is automatic; the file without markers in a
    // beat machine got the fixed one.
    EXPECT_EQ(zone(1).gridMode, BZone::kGridModeAuto);
    // The loop still takes its share of the keyboard: 108 / 2 = 54 keys each, so the second zone
    // starts at 12 + 54 = 66.
    EXPECT_EQ(zone(1).lowKey, 66);
    EXPECT_EQ(zone(1).highKey, 119);
    EXPECT_EQ(program->catIconIdx, BProgram::kDefaultCategoryIcon) << "the first file has no markers";

    // One sliced loop alone spans 36 .. 83 and names the icon; its root
    // key is the default one for new zones.
    gPreferences.defaultRootKey = 72;
    ASSERT_EQ(engine->buildInstrumentFromSamples(0, {diskPath(dir / "Groove.wav")}), 0);
    program = engine->rack().program(0);
    ASSERT_EQ(program->zoneCount(), 1);
    EXPECT_EQ(zone(0).lowKey, 36);
    EXPECT_EQ(zone(0).highKey, 83);
    EXPECT_EQ(zone(0).rootKey, 72);
    EXPECT_EQ(program->catIconIdx, 52);
    ASSERT_EQ(program->groupCount(), 1) << "the empty first group goes";
    EXPECT_EQ(group(0).name, "Groove");
}

TEST_F(ZonesFromSamples, ASingleFileJoinsTheActiveGroupUnlessItIsASlicedLoop)
{
    EXPECT_EQ(engine->addSampleFileAsZone(0, diskPath(dir / "readme.txt"), -1), -1);
    ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
    // The active group decides where the next plain file goes; without this the test could not
    // tell group 1 from a default of group 0.
    program->editor.activeGroupIdx = 1;
    const int32_t plain = engine->addSampleFileAsZone(0, tone("one.wav"), -1);
    ASSERT_GE(plain, 0);
    EXPECT_EQ(zone(plain).groupIndex, 1);

    const int32_t loop = engine->addSampleFileAsZone(0, slicedLoop("Break.wav"), -1);
    ASSERT_GE(loop, 0);
    ASSERT_EQ(program->groupCount(), 3);
    EXPECT_EQ(zone(loop).groupIndex, 2);
    EXPECT_EQ(group(2).name, "Break");
    EXPECT_EQ(group(2).sourceMode.type, BParSrcMode::kSliceMachine);
    ASSERT_NE(zone(loop).sliceList(), nullptr);
    // The file has 0.5 x 8000 = 4000 frames, so the list runs 0, 1000, 2000, 3000, 4000.
    EXPECT_EQ(zone(loop).sliceList()->count(), 5) << "0, the three slices and the end";

    // A beat machine that follows its zones' tempo takes the next loop.
    program->editor.activeGroupIdx = 2;
    // A copy has the same markers under another path, so it counts as a new file. Its group is
    // already a slice machine, so no fourth group is made.
    fs::copy_file(dir / "Break.wav", dir / "Break2.wav");
    const int32_t second = engine->addSampleFileAsZone(0, diskPath(dir / "Break2.wav"), -1);
    ASSERT_GE(second, 0);
    EXPECT_EQ(zone(second).groupIndex, 2);
    EXPECT_EQ(program->groupCount(), 3);

    // Into a direct-from-disk group with zones a file that cannot stream is
    // refused, and the user is told so while nothing is locked.
    program->editor.activeGroupIdx = 1;
    // Group 1 holds the zone of one.wav, so it cannot be switched to a sampler group the way an
    // empty one is.
    group(1).sourceMode.type = BParSrcMode::kStreaming;
    zt::writeFile(dir / "old.snd", std::string(64, '\0'));
    const int32_t zones = program->zoneCount();
    EXPECT_EQ(engine->addSampleFileAsZone(0, diskPath(dir / "old.snd"), -1), -1);
    EXPECT_EQ(program->zoneCount(), zones);
    // The messages were not cleared in this test, so this also shows that none of the earlier
    // calls, the refused text file included, raised a box.
    EXPECT_EQ(messages, std::vector<std::string>{kDirectFromDiskMessage});
    // The braces make a list with one entry of value 0, not an empty list: one box, asked with no
    // lock held.
    EXPECT_EQ(locksWhenAsked, std::vector<int32_t>{0});
}

TEST_F(ZonesFromSamples, ANewSampleResetsWhatTheZoneKeptOfTheOld)
{
    const int32_t z = engine->addZoneFromSample(0, -1, tone("a.wav", 0.5), 0, false);
    ASSERT_EQ(z, 0);
    const int32_t other = engine->addZoneFromSample(0, -1, tone("b.wav"), 0, false);
    ASSERT_EQ(other, 1);
    BZone& a = zone(z);
    a.sampleStart = a.sampleStartWork = 100;
    // The end is an offset back from the last frame: 0 plays to the end, -50 stops 50 frames
    // earlier.
    a.sampleEnd = a.sampleEndWork = -50;
    a.sampleStartModRange = 200;
    a.tempoScaling = 2.0f;
    a.editorState.selected = true;
    a.editorState.loopSnapMode = BZoneEditorState::kLoopSnapZero;
    a.editorState.selectionStart = 10;
    a.editorState.selectionLength = 20;
    a.lowKey = 48;
    // Builds a slice list, checked on the next line so that its absence after the reset is a real
    // change.
    engine->setGridMode(0, z, BZone::kGridModeFixed);
    ASSERT_NE(a.sliceList(), nullptr);
    engine->zoneOverviewCache.store(0, z, {0.0f, 1.0f});

    ASSERT_EQ(engine->resetZoneForNewSample(0, z), 0);
    EXPECT_EQ(a.sampleStart, 0);
    EXPECT_EQ(a.sampleEnd, 0);
    EXPECT_EQ(a.sampleStartWork, 0);
    // The unset value of this field is -1, not 0 as for the start and end.
    EXPECT_EQ(a.sampleStartModRange, -1);
    EXPECT_EQ(a.tempoScaling, 1.0f);
    EXPECT_EQ(a.gridMode, BZone::kGridModeNone);
    EXPECT_EQ(a.sliceList(), nullptr);
    EXPECT_FALSE(a.editorState.selected);
    EXPECT_EQ(a.editorState.loopSnapMode, BZoneEditorState::kLoopSnapNone);
    EXPECT_EQ(a.editorState.selectionLength, 0);
    EXPECT_EQ(a.lowKey, 48) << "the mapping stays";
    EXPECT_FALSE(engine->zoneOverviewCache.holds(0, z));

    engine->zoneOverviewCache.store(0, other, {0.0f, 1.0f});
    // Resetting a zone that is already reset succeeds again, as it still has its sample.
    ASSERT_EQ(engine->resetZoneForNewSample(0, z), 0);
    EXPECT_TRUE(engine->zoneOverviewCache.holds(0, other)) << "another zone's overview stays";

    ASSERT_EQ(program->addZone(0, nullptr), 2);
    EXPECT_EQ(engine->resetZoneForNewSample(0, 2), -1) << "no sample";
    EXPECT_EQ(engine->resetZoneForNewSample(0, 9), -1);
}

TEST_F(ZonesFromSamples, TheSampleRangeAndLoopsAreHeldInsideTheSample)
{
    const int32_t z = engine->addZoneFromSample(0, -1, tone("a.wav", 0.125), 0, false); // 1,000 frames
    ASSERT_EQ(z, 0);
    BZone& a = zone(z);
    ASSERT_EQ(a.sample->playback.frameCount, 1000);
    EXPECT_FALSE(engine->clampZoneSampleRange(0, z)) << "a fitted zone stays";
    // Each value is out of range on purpose: the start lies past the 1000 frames, the end offset
    // is positive, and the loop reaches 900 + 400 = 1300.
    a.sampleStart = 5000;
    a.sampleEnd = 30;
    a.loops[0].mode = 3;
    a.loops[0].loopStart = 900;
    a.loops[0].loopLength = 400;
    EXPECT_TRUE(engine->clampZoneSampleRange(0, z));
    EXPECT_EQ(a.sampleEnd, 0);
    // At least four frames must remain, so the start may be 996 at most.
    EXPECT_LE(a.sampleStart, 1000 - 4);
    // Only the sum is checked, which leaves open whether the loop's start or its length gives way.
    EXPECT_LE(a.loops[0].loopStart + a.loops[0].loopLength, 1000);
    EXPECT_EQ(a.sampleStartWork, a.sampleStart);

    ASSERT_EQ(program->addZone(0, nullptr), 1);
    // False means that nothing was changed, which covers a zone without a sample and an index that
    // does not exist as well as a range that already fits.
    EXPECT_FALSE(engine->clampZoneSampleRange(0, 1)) << "no sample";
    EXPECT_FALSE(engine->clampZoneSampleRange(0, 7));
    EXPECT_EQ(engine->lockCount(), 0);
    EXPECT_FALSE(engine->rack().slotLockedAt(0));
}

} // namespace
