// Loading a zone's sample: the questions after a failure and their answers,
// and how a loaded zone is finished (group channels, sample id, default
// loops, derived parts for the group's source mode). Sample files by sox.
#include "engine/model/group.h"
#include "engine/model/loop.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_readers.h"
#include "engine/samples/zone_sample_loader.h"
#include "sample_file_doubles.h"
#include "sample_file_fixtures.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {


// Gives each test an instrument with one group. Message boxes are caught: the replacement records
// every text in boxes, checks that the question is always a yes/no one defaulting to yes, and
// returns whatever answer holds at that moment.
class ZoneSampleLoaderTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the next line already uses its engine.
        OneEngineTest::SetUp();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        group = program->group(0);
        // The lambda captures this, so it reads answer when a box opens, not when it is installed.
        // A test can therefore change its reply between two loads.
        QV::GP::setMessageBoxReplacement([this](std::string_view text, int buttons, int defaultButton, int icon,
                                                const char*) {
            boxes.emplace_back(text);
            EXPECT_EQ(buttons, QV::GP::MessageBoxButtons::yesNo);
            EXPECT_EQ(defaultButton, QV::GP::MessageBoxResult::yes);
            EXPECT_EQ(icon, QV::GP::MessageBoxIcon::question);
            return answer;
        });
    }
    void TearDown() override
    {
        // The replacement refers to this fixture, so it is taken out before anything else ends.
        // The program is then reset before the pool gives up its samples, and the base closes
        // last, since program comes from its engine.
        QV::GP::setMessageBoxReplacement(nullptr);
        program->reset();
        samplePool().releaseAll();
        OneEngineTest::TearDown();
    }

    // Adds a zone to group 0. The check is an EXPECT because ASSERT returns without a value, which
    // a function returning a reference cannot do.
    BZone& newZone()
    {
        const int32_t z = program->addZone(0, nullptr);
        EXPECT_GE(z, 0);
        return *program->zone(z);
    }
    // Writes a 16-bit sine of the given number of frames into the test's folder and returns its
    // path in the engine's form.
    BPath wav(const std::string& name, int32_t frames, int32_t channels = 1)
    {
        voicestest::soxSine(dir / name, "-b 16 -c " + std::to_string(channels), frames);
        return diskPath(dir / name);
    }
    // Loads through the real loader with the remaining arguments fixed, so tests vary only the
    // zone, the file, the playback request and whether the zone's loops are kept.
    int32_t load(BZone& zone, const BPath& path, PlaybackState* record = nullptr, bool keepLoops = false)
    {
        return loadZoneSample(*engine, *program, zone, path, false, keepLoops, record, nullptr);
    }

    zt::TempDir dir;
    voicestest::TestSampleReader reader;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
    int answer = QV::GP::MessageBoxResult::yes;
    std::vector<std::string> boxes;
};

TEST_F(ZoneSampleLoaderTest, EachFailureAsksWithItsTextAndTheAnswerDecides)
{
    struct Case {
        int32_t code;
        const char* reason;
        // The result expected after yes. After no it is kStop for every code.
        int32_t onYes;
    };
    const Case cases[] = {
        {2, "file seems to be corrupted", 4},        {3, "unsupported format feature", 4},
        {4, "no big enough memory block available", 2}, {5, "unsupported format", 4},
        {6, "operation not allowed here", 4},        {7, "wrong number of channels for this group", 3},
    };
    // Nothing creates this file: the question needs only its path. The folder Strings must not
    // show up in the text, which names just Cello C3.wav.
    const BPath path = diskPath(dir / "Strings" / "Cello C3.wav");
    for (const Case& c : cases) {
        for (const bool yes : {true, false}) {
            boxes.clear();
            answer = yes ? QV::GP::MessageBoxResult::yes : QV::GP::MessageBoxResult::no;
            EXPECT_EQ(askToContinueLoading(c.code, path), yes ? c.onYes : ZoneSampleLoad::kStop) << c.code;
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], std::string("ERROR: could not load sample (") + c.reason +
                                    ")\n\nCello C3.wav\n\nContinue loading?");
        }
    }
    boxes.clear();
    // These codes lie outside the table's range of 2 to 7: they give -1 and open no box.
    for (const int32_t code : {0, 1, 8})
        EXPECT_EQ(askToContinueLoading(code, path), -1) << code;
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ZoneSampleLoaderTest, FailedLoadsAskOrReportTheSampleMissing)
{
    zt::writeFile(dir / "loop.snd", voicestest::sndFile(""));
    // Sixty-four x characters under an .ogg name: the file exists, but its content is no Ogg data.
    zt::writeFile(dir / "take.ogg", std::string(64, 'x'));
    struct Case {
        const char* file;
        // Goes into the playback request as its first value. Only loop.snd asks for a nonzero one,
        // and it is refused as an operation not allowed.
        int32_t preload;
        int answer;
        int32_t result;
        const char* box; // null: no question
    };
    const Case cases[] = {
        {"loop.snd", 6144, QV::GP::MessageBoxResult::yes, ZoneSampleLoad::kGoOnAfterOther,
         "ERROR: could not load sample (operation not allowed here)\n\nloop.snd\n\nContinue loading?"},
        {"take.ogg", 0, QV::GP::MessageBoxResult::no, ZoneSampleLoad::kStop,
         "ERROR: could not load sample (unsupported format)\n\ntake.ogg\n\nContinue loading?"},
        {"gone.wav", 0, QV::GP::MessageBoxResult::yes, ZoneSampleLoad::kMissing, nullptr},
    };
    // The third file, gone.wav, is never written, so its load must answer kMissing without asking,
    // even though the prepared answer is yes.
    for (const Case& c : cases) {
        boxes.clear();
        answer = c.answer;
        BZone& zone = newZone();
        PlaybackState request(c.preload, 0);
        EXPECT_EQ(load(zone, diskPath(dir / c.file), &request), c.result) << c.file;
        // A failed load must leave the zone without a sample, whichever way the question was
        // answered.
        EXPECT_EQ(zone.sample, nullptr) << c.file;
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u) << c.file;
        if (c.box) {
            EXPECT_EQ(boxes[0], c.box);
        }
    }
    // No failed load may leave an entry behind in the pool.
    EXPECT_EQ(samplePool().count(), 0);
}

TEST_F(ZoneSampleLoaderTest, ALoadedZoneGetsChannelsSampleIdAndDefaultLoops)
{
    BZone& zone = newZone();
    // Moves the zone's start so that the default of loop 0 can be told apart from a plain 0.
    zone.sampleStart = 100;
    zone.loops[5].mode = 2; // a slot of mode 2 still lets the file's loops in
    ASSERT_EQ(group->channelCount, 0);
    ASSERT_EQ(load(zone, wav("mono.wav", 8000)), ZoneSampleLoad::kLoaded);
    ASSERT_NE(zone.sample, nullptr);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(group->channelCount, 2) << "a mono sample gives a group without a layout 2 channels";

    // The file has no loops: every slot is off again and gets its default.
    EXPECT_EQ(zone.loops[0].loopStart, 100);
    // Loop 0 runs from the zone's start to the sample's end: 8000 - 100 = 7900 frames.
    EXPECT_EQ(zone.loops[0].loopLength, 7900);
    // The other slots lie end to end from frame 0 and ignore sampleStart: slot 1 starts at 0, slot
    // 3 at 2000, slot 7 at 6000.
    for (int32_t i = 1; i < 8; ++i) {
        EXPECT_EQ(zone.loops[i].loopStart, (i - 1) * 1000) << i;
        EXPECT_EQ(zone.loops[i].loopLength, 1000) << i;
        EXPECT_EQ(zone.loops[i].workingStart, zone.loops[i].loopStart) << i;
    }

    // Sample ids: a zone without one takes the next; one a zone brings
    // raises the counter above it.
    EXPECT_EQ(zone.uniqueID, 1);
    BZone& brings = newZone();
    // Jumps ahead of the counter, which stood at 1 after the first load. The zone loaded next must
    // get 18, not 2.
    brings.uniqueID = 17;
    ASSERT_EQ(load(brings, wav("other.wav", 600)), ZoneSampleLoad::kLoaded);
    EXPECT_EQ(brings.uniqueID, 17);
    BZone& next = newZone();
    ASSERT_EQ(load(next, wav("third.wav", 600)), ZoneSampleLoad::kLoaded);
    EXPECT_EQ(next.uniqueID, 18);

    // A group with a layout keeps it; kept zone loops stay as they are.
    group->channelCount = 6;
    // Loop 1 has no mode set, yet its start of 3 must survive too: with keepLoops the unused slots
    // get no defaults either.
    BZone& kept = newZone();
    kept.loops[0].mode = BLoop::kModeUntilEnd;
    kept.loops[0].loopStart = 7;
    kept.loops[1].loopStart = 3;
    ASSERT_EQ(load(kept, wav("stereo.wav", 600, 2), nullptr, true), ZoneSampleLoad::kLoaded);
    EXPECT_EQ(group->channelCount, 6);
    EXPECT_EQ(kept.loops[0].loopStart, 7);
    EXPECT_EQ(kept.loops[1].loopStart, 3);
}

TEST_F(ZoneSampleLoaderTest, TheGroupsSourceModeFlagsTheDerivedPartsItNeeds)
{
    voicestest::TestSampleAnalysis analysis;
    struct Case {
        int32_t mode;
        int32_t choice;
        uint32_t flag;
        // A part goes with the flag 0x2000 shifted left by its number: part 1 gives 0x4000, part 4
        // gives 0x20000.
        int32_t part; // computed at once (the data is in memory); -1 none
    };
    // For time machine 2 the part is the choice plus 1, so choice 3 needs part 4. The tone machine
    // and the first time machine share part 0, and the sampler needs none.
    const Case cases[] = {
        {BParSrcMode::kSampler, 0, 0, -1},
        {BParSrcMode::kToneMachine, 0, 0x2000, 0},
        {BParSrcMode::kTimeMachine, 0, 0x2000, 0},
        {BParSrcMode::kTimeMachine2, 3, 0x20000, 4},
        {BParSrcMode::kTimeMachine2, 0, 0x4000, 1},
    };
    int32_t n = 0;
    for (const Case& c : cases) {
        // Cleared for every case, so that computed lists only what this load asked for.
        analysis.presentParts = 0;
        analysis.computed.clear();
        group->sourceMode.type = c.mode;
        group->sourceMode.analysisGrainSize = c.choice;
        BZone& zone = newZone();
        // The running number gives each case a file of its own, so no case meets a sample that an
        // earlier one has already flagged.
        ASSERT_EQ(load(zone, wav("part" + std::to_string(n++) + ".wav", 2048)), ZoneSampleLoad::kLoaded);
        EXPECT_EQ(zone.sample->flags & BSampleEnums::kDerivedPartsMask, c.flag) << c.mode << " " << c.choice;
        EXPECT_EQ(analysis.computed, c.part < 0 ? std::vector<int32_t>{} : std::vector<int32_t>{c.part})
            << c.mode << " " << c.choice;
    }
}

// With the engine's own analysis, a zone of a tone machine group leaves the
// load with the grain marks of its sample, one of a time machine 2 group
// with the pitch marks of the group's analysis type.
TEST_F(ZoneSampleLoaderTest, TheEnginesAnalysisMakesGrainMarksOnLoad)
{
    // Removes the engine's analysis in its destructor, so it is also uninstalled when an ASSERT
    // leaves the test early.
    struct Installed {
        Installed() { setSampleAnalysis(&engineSampleAnalysis()); }
        ~Installed() { setSampleAnalysis(nullptr); }
    } installed;
    group->sourceMode.type = BParSrcMode::kToneMachine;
    BZone& tone = newZone();
    ASSERT_EQ(load(tone, wav("tone.wav", 4000)), ZoneSampleLoad::kLoaded);
    const BSliceList& marks = tone.sample->sliceTables[BSample::kToneTimeTable].list;
    // At least one mark must lie between the two end marks checked below.
    ASSERT_GE(marks.count(), 3);
    EXPECT_EQ(marks.entries()[0].position, 0);
    // The last grain mark stands at the frame count, one past the last frame 3999, so it closes
    // the final grain.
    EXPECT_EQ(marks.entries()[marks.count() - 1].position, 4000);
    EXPECT_TRUE(program->groupSamplesReadyForToneTime(0));

    // The mode is read at load time, so changing the group here affects the next zone loaded.
    group->sourceMode.type = BParSrcMode::kTimeMachine2;
    group->sourceMode.analysisGrainSize = 1;
    BZone& pitch = newZone();
    ASSERT_EQ(load(pitch, wav("pitch.wav", 4000)), ZoneSampleLoad::kLoaded);
    // Choice 1 means part 2, hence 0x2000 << 2 = 0x8000, and its marks are in the second time
    // machine 2 table.
    EXPECT_EQ(pitch.sample->flags & BSampleEnums::kDerivedPartsMask, 0x8000u);
    const BSliceList& pitchMarks = pitch.sample->sliceTables[BSample::kTimeMachine2Table + 1].list;
    ASSERT_GE(pitchMarks.count(), 2);
    EXPECT_EQ(pitchMarks.entries()[0].position, 0);
    // Unlike the grain marks, the pitch marks have no closing entry at the frame count.
    EXPECT_LT(pitchMarks.entries()[pitchMarks.count() - 1].position, 4000);
}

} // namespace
