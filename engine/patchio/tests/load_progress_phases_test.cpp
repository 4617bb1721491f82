// Load progress phases: what the engine's progress front end shows for a
// phase (bar layout, title, running display), that it keeps the phase, and
// the reading phase the text-form readers choose.

#include "engine/patchio/load_progress_phases.h"
#include "engine/serialisation/engine_services.h"
#include "engine/services/engine_gui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records the display calls a phase makes, in order.
class RecordingFrontend final : public QGLProgressDialogFrontend {
public:
    // Each override adds one text entry, so a single vector comparison checks the arguments and
    // the order of the calls together: "bars 2 1" is count 2, label count 1.
    void setBarCount(int32_t count, int32_t labelCount) override
    {
        calls.push_back("bars " + std::to_string(count) + " " + std::to_string(labelCount));
    }
    void setTitle(const std::string& text) override { calls.push_back("title " + text); }
    void resetBars(int32_t mode, int32_t maximum) override
    {
        calls.push_back("reset " + std::to_string(mode) + " " + std::to_string(maximum));
    }

    std::vector<std::string> calls;
};

using Calls = std::vector<std::string>;

TEST(LoadProgressPhases, EachPhaseSetsItsLayoutTitleAndRunningDisplay)
{
    // Shared by phases 3, 5 and 7, which otherwise have the same bars as 2, 4 and 6.
    const std::string resave = "title ...Please resave the currently loaded patch to speed up loading times...";
    struct Case {
        int32_t phase;
        // The whole sequence has to match, so a phase listed without a "reset" entry fails if it
        // starts a running display.
        Calls calls;
    };
    const Case cases[] = {
        {0, {"bars 1 0", "title "}},
        {1, {"bars 0 0", "title Verifying Files ...", "reset 1 6"}},
        {2, {"bars 1 1", "title Loading..."}},
        {3, {"bars 1 1", resave}},
        {4, {"bars 2 1", "title Loading ..."}},
        {5, {"bars 2 1", resave}},
        {6, {"bars 2 1", "title Loading ..."}},
        {7, {"bars 2 1", resave}},
        {9, {"bars 1 1", "title Loading Patch ..."}},
        {13, {"bars 1 0", "title Sample Purge"}},
        {15, {"bars 1 1", "title Compressing and Writing Samples"}},
        {20, {"bars 1 0", "title Working on sample data cache. Please wait..."}},
        {21, {"bars 1 0", "title Resolving Sample References", "reset 1 6"}},
        {22, {"bars 1 0", "title Scanning Directory", "reset 1 6"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.phase);
        // A new recorder for each phase keeps the calls of the previous one out of the comparison.
        RecordingFrontend frontend;
        LoadProgressSink& sink = frontend;
        setProgressPhase(sink, c.phase);
        EXPECT_EQ(frontend.calls, c.calls);
        EXPECT_EQ(frontend.phase(), c.phase);
    }
}

TEST(LoadProgressPhases, APhaseBeyondTheTableIsStoredAndChangesNothing)
{
    // 23 is the first number past the table, whose last row is 22; -1 tries the other side.
    for (int32_t phase : {23, 1000, -1}) {
        SCOPED_TRACE(phase);
        RecordingFrontend frontend;
        // Starting from phase 2 gives the display a layout that could be disturbed. Its two
        // entries are cleared, so whatever is recorded afterwards comes from the phase under test.
        setProgressPhase(frontend, 2);
        frontend.calls.clear();
        setProgressPhase(frontend, phase);
        EXPECT_TRUE(frontend.calls.empty());
        EXPECT_EQ(frontend.phase(), phase);
    }
    EXPECT_EQ(progressPhaseLayout(23), nullptr);
    // Every row of the table lies within the display's four bars.
    for (uint32_t phase = 0; phase < kProgressPhaseCount; ++phase) {
        const BProgressPhaseLayout* layout = progressPhaseLayout(phase);
        // Stops the test before a null layout is dereferenced below.
        ASSERT_NE(layout, nullptr);
        // Equal counts and zero rows are allowed, as in phase 1 with no bars.
        EXPECT_LE(layout->textLines, layout->barRows);
        EXPECT_LE(layout->barRows, QGLProgressDialogFrontend::kBars);
    }
}

// The resave phase is the plain reading phase + 1 (6 to 7, 4 to 5, 2 to 3), and it takes both an
// old version and background loading.
TEST(LoadProgressPhases, TextReadersAskOldPatchesToBeResavedWhileSamplesLoadInTheBackground)
{
    struct Case {
        uint32_t version;
        bool background;
        int32_t multi, bank, instrument;
    };
    // The first two rows are neighbouring versions that pin the limit: 0x40008FF is still old,
    // 0x4000900 no longer is. The last row repeats the old version without background loading and
    // gets the plain phases.
    const Case cases[] = {
        {0x40008FF, true, 7, 5, 3},
        {0x4000900, true, 6, 4, 2},
        {0x1000000, true, 7, 5, 3},
        {0x40008FF, false, 6, 4, 2},
    };
    for (const Case& c : cases) {
        // Printed in decimal, so a failure with 0x40008FF is traced as 67111167.
        SCOPED_TRACE(c.version);
        EXPECT_EQ(textReaderProgressPhase(BPatchReadKind::multi, c.version, c.background), c.multi);
        EXPECT_EQ(textReaderProgressPhase(BPatchReadKind::bank, c.version, c.background), c.bank);
        EXPECT_EQ(textReaderProgressPhase(BPatchReadKind::instrument, c.version, c.background), c.instrument);
    }
    // Without a version or background flag the choice rests on the kind alone and gives the same
    // phases as a current patch.
    EXPECT_EQ(readingProgressPhase(BPatchReadKind::multi), 6);
    EXPECT_EQ(readingProgressPhase(BPatchReadKind::bank), 4);
    EXPECT_EQ(readingProgressPhase(BPatchReadKind::instrument), 2);
}

} // namespace
