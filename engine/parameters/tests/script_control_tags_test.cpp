/*
 * Pins the arithmetic that maps script control tags to a slot, a kind and a control number. The
 * decoder works from the tag alone, while the row helpers take the slot from the caller's column
 * and can therefore give rows outside 0 to 255. A last test fixes which note values are accepted.
 */
#include "engine/parameters/script_control_tags.h"

#include <gtest/gtest.h>

namespace {

TEST(ScriptControlTagsTest, DecodesTheFourBanks)
{
    struct Case {
        int32_t tag;
        bool ok;
        int32_t slot, kind, control;
    };
    // A bank holds 5 slots of 256 tags, so the knobs run from 551 to 551 + 4 * 256 + 255 = 1830.
    // Two tags between neighbouring banks belong to neither, such as 1831 and 1832.
    const Case cases[] = {
        {550, false, -1, -1, -1},
        {551, true, 0, kScriptControlKnob, 0},
        {806, true, 0, kScriptControlKnob, 255},
        {807, true, 1, kScriptControlKnob, 0},
        {1830, true, 4, kScriptControlKnob, 255},
        {1831, false, -1, -1, -1},
        {1832, false, -1, -1, -1},
        {1833, true, 0, kScriptControlSlider, 0},
        {3112, true, 4, kScriptControlSlider, 255},
        {3113, false, -1, -1, -1},
        {3115 + 256 * 2 + 7, true, 2, kScriptControlSwitch, 7},
        {4396, false, -1, -1, -1},
        {4397, true, 0, kScriptControlXY, 0},
        {5676, true, 4, kScriptControlXY, 255},
        {5677, false, -1, -1, -1},
        {-1, false, -1, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // Seeded with 99 to prove that a refused tag sets all three outputs to -1 and does not
        // leave them alone.
        int32_t slot = 99, kind = 99, control = 99;
        EXPECT_EQ(decodeScriptControlTag(c.tag, slot, kind, control), c.ok);
        EXPECT_EQ(slot, c.slot);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(control, c.control);
    }
}

TEST(ScriptControlTagsTest, RowHelpersMeasureFromTheColumnsSlot)
{
    using RowFn = int32_t (*)(int32_t, int32_t) noexcept;
    struct Helper {
        RowFn fn;
        int32_t start;
    };
    const Helper helpers[] = {
        {scriptKnobTagRow, 551},
        {scriptSliderTagRow, 1833},
        {scriptSwitchTagRow, 3115},
        {scriptXYTagRow, 4397},
    };
    for (const Helper& h : helpers) {
        SCOPED_TRACE(h.start);
        EXPECT_EQ(h.fn(h.start + 3, 0), 3);
        EXPECT_EQ(h.fn(h.start + 256 * 2 + 5, 2), 5);
        // The tag of a lower slot gives a negative row, of a higher one 256+.
        EXPECT_EQ(h.fn(h.start + 5, 1), 5 - 256);
        // 4 * 256 + 1 - 3 * 256 = 257.
        EXPECT_EQ(h.fn(h.start + 256 * 4 + 1, 3), 257);
        // Columns outside 0..4 give row 0.
        EXPECT_EQ(h.fn(h.start + 700, 5), 0);
        EXPECT_EQ(h.fn(h.start + 700, -1), 0);
        EXPECT_EQ(h.fn(h.start + 1279, 4), 255);
        // Outside the bank: -1, whatever the column.
        EXPECT_EQ(h.fn(h.start - 1, 0), -1);
        // Column 6 would give row 0 for a tag inside the bank, so -1 shows that the bank check
        // comes first.
        EXPECT_EQ(h.fn(h.start + 1280, 6), -1);
    }
    // Each helper answers only its own bank.
    EXPECT_EQ(scriptKnobTagRow(1833, 0), -1);
    EXPECT_EQ(scriptXYTagRow(806, 0), -1);
}

TEST(ScriptControlTagsTest, AcceptedNoteValues)
{
    // The accepted values have gaps: 10, 12 and 13 pass while 11 and 14 fail.
    for (int32_t v : {0, 5, 10, 12, 13, 15, 22})
        EXPECT_TRUE(isAcceptedNoteValue(v)) << v;
    for (int32_t v : {-1, 1, 2, 3, 4, 11, 14, 23})
        EXPECT_FALSE(isAcceptedNoteValue(v)) << v;
}

} // namespace
