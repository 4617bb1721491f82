// Undo and redo through a zone's history of destructive sample edits: the
// clamp at both ends, the loops each entry brings back, a failed file
// replacement, and what the step leaves on the sample.
#include "engine/edit/sample_edit_history.h"
#include "engine/edit/sample_edit_services.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "testsupport/path_test_support.h"

#include "engine/model/tests/engine_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Replaces by renaming the zone's sample (the test's sample stands for
// every file), failing for one path.
class RenamingEditServices final : public BSampleEditServices {
public:
    explicit RenamingEditServices(BZone& zone) : zone_(zone) {}
    int32_t replaceZoneSample(BEngine&, int32_t, int32_t, const BPath& path) override
    {
        replaced.push_back(path.toText(false, BPath::kNativeStyle));
        if (replaced.back() == failing)
            return 1;
        zone_.sample->path = path;
        // The pool's sample of the file comes without the working copy's mark.
        zone_.sample->isVolatile = false;
        zone_.initBeatGrid();
        return 0;
    }
    void reloadSamples(BEngine&, const BPath&) override { ++reloads; }
    void releaseEditBuffer(BEngine&) override { ++released; }

    std::vector<std::string> replaced;
    std::string failing;
    int reloads = 0;
    int released = 0;

private:
    BZone& zone_;
};

class SampleEditHistoryStep : public enginetest::OneZoneEngineTest {
protected:
    void SetUp() override
    {
        OneZoneEngineTest::SetUp();
        setUpZone("/samples/a.wav", 10'000);
        services = std::make_unique<RenamingEditServices>(*zone);
        setSampleEditServices(services.get());
        BLoop& loop = zone->loops[0];
        loop.mode = BLoop::kModeUntilEnd;
        loop.loopStart = loop.workingStart = 1000;
        loop.loopLength = loop.workingLength = 2000;
        // Entry 0: a.wav, the loop at 1000; entry 1: b.wav, 100 frames
        // removed at 500, the loop at 900; entry 2: c.wav, 50 frames
        // inserted at 200, the loop at 950.
        zone->sampleEditHistory.reset(new BSampleEditHistory(engine.get(), 0, 0));
        zone->sample->path = BPath("/samples/b.wav");
        setLoopStart(900);
        zone->sampleEditHistory->addEntry(6, 500, -100, 0, 0);
        zone->sample->path = BPath("/samples/c.wav");
        setLoopStart(950);
        zone->sampleEditHistory->addEntry(3, 200, 50, 0, 0);
        history = zone->sampleEditHistory.get();
    }
    void TearDown() override
    {
        setSampleEditServices(nullptr);
        OneZoneEngineTest::TearDown();
    }
    int32_t loopStart() const { return zone->loops[0].loopStart; }
    void setLoopStart(int32_t start) { zone->loops[0].loopStart = zone->loops[0].workingStart = start; }

    std::unique_ptr<RenamingEditServices> services;
    BSampleEditHistory* history = nullptr;
};

TEST_F(SampleEditHistoryStep, UndoAtTheFirstStepStaysThereAndLoadsItsFileAgain)
{
    history->setCursor(0);
    zone->sample->path = BPath("/samples/a.wav");
    EXPECT_TRUE(history->step(-1));
    EXPECT_EQ(history->cursor(), 0);
    EXPECT_EQ(services->replaced, (std::vector<std::string>{"/samples/a.wav"}));
    EXPECT_EQ(loopStart(), 950) << "the loop as it was";
}

TEST_F(SampleEditHistoryStep, UndoAndRedoBringBackTheLoopsOfTheEntryReached)
{
    ASSERT_EQ(history->cursor(), 2);
    EXPECT_TRUE(history->step(-2));
    EXPECT_EQ(history->cursor(), 0);
    EXPECT_EQ(loopStart(), 1000);
    EXPECT_EQ(zone->loops[0].workingStart, 1000);
    // A loop the user moves at step 1 stays with it: redo by 3 from there
    // stops at step 2 with its own loop, and undo brings the moved one back.
    EXPECT_TRUE(history->step(1));
    EXPECT_EQ(loopStart(), 900);
    setLoopStart(800);
    EXPECT_TRUE(history->step(3));
    EXPECT_EQ(history->cursor(), 2);
    EXPECT_EQ(loopStart(), 950);
    EXPECT_TRUE(history->step(-1));
    EXPECT_EQ(loopStart(), 800);
    EXPECT_TRUE(history->step(1));
    EXPECT_EQ(services->replaced.back(), "/samples/c.wav");
    EXPECT_EQ(services->released, 5) << "the cached overview goes with every step";
    EXPECT_EQ(services->reloads, 0) << "a sample in memory is not reloaded";
}

TEST_F(SampleEditHistoryStep, AFailedReplacementPutsThePresentFileBackAndKeepsTheStep)
{
    services->failing = "/samples/b.wav";
    zone->measureNum = 7;
    zone->tempoScaling = 8.0f;
    EXPECT_FALSE(history->step(-1));
    EXPECT_EQ(int(zone->measureNum), 7) << "the grid of the file kept";
    EXPECT_EQ(zone->tempoScaling, 8.0f);
    EXPECT_EQ(history->cursor(), 2);
    EXPECT_EQ(services->replaced, (std::vector<std::string>{"/samples/b.wav", "/samples/c.wav"}));
    EXPECT_EQ(nativeText(zone->sample->path), "/samples/c.wav");
    EXPECT_EQ(loopStart(), 950);
    EXPECT_TRUE(zone->sample->preEditName.isEmpty());
    EXPECT_EQ(services->released, 0);
}

TEST_F(SampleEditHistoryStep, TheSampleKeepsTheNameItHadBeforeTheFirstEdit)
{
    zone->sample->path = diskPath("/edits/a.wav");
    zone->sample->flags.fetch_and(~BSample::kEditableCopy);
    EXPECT_TRUE(history->step(-1));
    EXPECT_EQ(nativeText(zone->sample->preEditName), "a.wav");
    EXPECT_NE(zone->sample->flags.load() & BSample::kEditableCopy, 0u);
    // A later step keeps that first name, whatever file it loads.
    EXPECT_TRUE(history->step(1));
    EXPECT_EQ(nativeText(zone->sample->preEditName), "a.wav");
    EXPECT_EQ(nativeText(zone->sample->path), "/samples/c.wav");
}

// Undo and redo load the steps' files afresh: the files the edits wrote
// are working copies again (saved with the instrument, taken off the
// deletion list), the zone's own first file is not.
TEST_F(SampleEditHistoryStep, AStepMarksTheEditsWorkingCopiesAsVolatile)
{
    EXPECT_TRUE(history->step(-1));
    EXPECT_EQ(nativeText(zone->sample->path), "/samples/b.wav");
    EXPECT_TRUE(zone->sample->isVolatile);
    EXPECT_TRUE(history->step(-1));
    EXPECT_EQ(nativeText(zone->sample->path), "/samples/a.wav");
    EXPECT_FALSE(zone->sample->isVolatile) << "the zone's own file";
    EXPECT_TRUE(history->step(2));
    EXPECT_EQ(nativeText(zone->sample->path), "/samples/c.wav");
    EXPECT_TRUE(zone->sample->isVolatile);
}

} // namespace
