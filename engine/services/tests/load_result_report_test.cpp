// The small shared services: the messages of failed loads, the
// gain-reduction reading, the empty-path check and the data-part flags of
// samples.

#include "engine/model/automation_object.h"
#include "engine/model/sample.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/services/load_result_report.h"
#include "varave/gp/message_box.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(LoadResultReport, EachOutcomeGivesItsCodeAndMessage)
{
    std::vector<std::string> shown;
    std::vector<int> icons;
    // Takes the place of the real message box, so that no dialog waits for a user. It refers to
    // the local lists, so it has to be removed before they go out of scope.
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int, int, int icon, const char*) {
        shown.emplace_back(text);
        icons.push_back(icon);
        return QV::GP::MessageBoxResult::ok;
    });
    struct Case {
        int32_t outcome;
        int32_t code;
        const char* message; // the start of the text; null: no box
        int icon;
    };
    // Several outcomes share a code, and code 9 and code 8 share a text. The outcomes 2 and 99
    // fall to code 4 without a box.
    const Case cases[] = {
        {0, 0, nullptr, 0},
        {1, 1, nullptr, 0},
        {3, 9, "This patch is corrupt and cannot be loaded.", QV::GP::MessageBoxIcon::error},
        {5, 9, "This patch is corrupt and cannot be loaded.", QV::GP::MessageBoxIcon::error},
        {7, 8, "This patch is corrupt and cannot be loaded.", QV::GP::MessageBoxIcon::error},
        {4, 10, "Your version of Zantrel is too old to load this file.\n", QV::GP::MessageBoxIcon::information},
        {8, 10, "Your version of Zantrel is too old to load this file.\n", QV::GP::MessageBoxIcon::information},
        {10, 14, "not enough free space in the multi to load all merged instruments", QV::GP::MessageBoxIcon::error},
        {2, 4, nullptr, 0},
        {99, 4, nullptr, 0},
    };
    for (const Case& c : cases) {
        shown.clear();
        icons.clear();
        EXPECT_EQ(reportLoadResult(c.outcome), c.code) << c.outcome;
        if (!c.message) {
            EXPECT_TRUE(shown.empty()) << c.outcome;
            continue;
        }
        // Fatal, because the lines below read the first element of both lists.
        ASSERT_EQ(shown.size(), 1u) << c.outcome;
        // Finding the text at position 0 makes this a comparison of the beginning only, so the
        // rest of a message may vary.
        EXPECT_EQ(shown[0].rfind(c.message, 0), 0u) << shown[0];
        EXPECT_EQ(icons[0], c.icon);
    }
    QV::GP::setMessageBoxReplacement(nullptr);
}

TEST(LoadResultReport, TheGainReductionReadsZeroToOneOverTwentyDecibels)
{
    struct Case {
        float value;
        float reading;
    };
    // The reading is the reduction in decibels divided by 20, limited to 0 .. 1. 0.5 is about 6.02
    // dB and reads 0.30103; 0.05 is about 26 dB and is limited to 1, as is 0, which has no finite
    // decibel value.
    for (const Case c : {Case{0.5f, 0.30103f}, Case{1.0f, 0.0f}, Case{0.05f, 1.0f}, Case{0.0f, 1.0f}}) {
        float values[16];
        // Preset to the value that is passed in, so that smoothing has no distance to cover and
        // the reading shows that value alone.
        for (float& v : values)
            v = c.value;
        EXPECT_NEAR(gainReductionMeter(values, c.value, 3), c.reading, 1e-4f) << c.value;
    }
    float values[16] = {};
    gainReductionMeter(values, 1.0f, 0);
    // One step from 0 towards 1 covers a fifth of the way. The call asked for entry 0, yet the
    // last entry has moved too.
    EXPECT_FLOAT_EQ(values[15], 0.2f) << "every value is smoothed";
    // Index 16 is one past the last entry and reads 0.
    EXPECT_EQ(gainReductionMeter(values, 1.0f, 16), 0.0f);

    std::map<int, BPath> paths{{1, BPath("/a.wav")}, {2, BPath("/b.wav")}};
    EXPECT_FALSE(anyEmptyPath(paths));
    paths[3] = BPath();
    EXPECT_TRUE(anyEmptyPath(paths));

    BAutomationObject assignment;
    assignment.lastHostWrite = 50'000'000;
    // 5'010'000 ticks at 10'000 per millisecond are 501 ms.
    EXPECT_EQ(assignment.msSinceHostWrite(50'000'000 + 5'010'000), 501) << "100 ns ticks";
}

using SamplePartFlags = enginetest::PoolsTest;

TEST_F(SamplePartFlags, AnAskedPartWithoutDataIsMissedAndStillReported)
{
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath("/parts.wav"));
    ASSERT_NE(sample, nullptr);
    EXPECT_FALSE(sample->missesParts());
    // 0x4000 is one of the part bits and 0x1 is not, so the call must drop the second and keep the
    // first.
    sample->addPartFlags(0x4000 | 0x1);
    EXPECT_EQ(sample->flags.load() & 0x1u, 0u) << "only the six part bits";
    EXPECT_TRUE(sample->missesParts());
    // The asked part is reported as present even though missesParts() has just said that its data
    // is missing, so the two answers must be read together.
    EXPECT_EQ(sample->presentPartFlags(), 0x4000u);
    BSamplePoolItem::destroy(sample);
}

} // namespace
