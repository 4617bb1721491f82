// The control-to-parameter table and its index: the pairs that name a
// parameter, the forms and pairs that answer nothing at once, and every row
// found after the build.
#include "app/control_parameter_table.h"

#include "app/module.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Pair {
    int32_t form;
    int32_t control;
    int32_t tag;
    int32_t secondary;
};

class ControlParameterTable : public ::testing::Test {
protected:
    void SetUp() override { buildControlParameterIndex(); }
    void TearDown() override { clearPresetFolderTable(); }

    static Pair lookup(int32_t form, int32_t control)
    {
        Pair p{form, control, -7, -7};
        lookupControlParameter(form, control, p.tag, p.secondary);
        return p;
    }
};

TEST_F(ControlParameterTable, PairsAnswerTheirTags)
{
    const Pair cases[] = {
        {105, 14, 251, 489}, // a knob with a note-value menu beside it
        {105, 11, 487, 0},
        {55, 95, 0, 0},      // a row whose tag is 0 answers as no row
        {13, 2000, 383, 0},
        {100000, 1, 352, 0}, // keyed with an id that is no form resource
        {70, 1, 0, 0},       // a form without mapping
        {70, 36, 0, 0},
        {114, 60, 0, 0},
        {134, 60, 0, 0},
        {137, 61, 0, 0},
        {-1, -1, 0, 0},      // the placeholder row
        {27, 23, 2, 0},      // the second block of form 27
        {27, 24, 4, 407},
        {105, 270, 0, 0},    // no row, but the index slot of (105, 14)
        {105, 15, 0, 0},
        {4000, 2, 0, 0},
    };
    for (const Pair& c : cases) {
        const Pair p = lookup(c.form, c.control);
        EXPECT_EQ(p.tag, c.tag) << c.form << ", " << c.control;
        EXPECT_EQ(p.secondary, c.secondary) << c.form << ", " << c.control;
    }
    // The pair without a row above really shares the row's slot, so that its
    // answer shows the lookup compares the pair and not only the slot.
    EXPECT_EQ(controlParameterSlot(105, 270), controlParameterSlot(105, 14));
}

TEST_F(ControlParameterTable, EveryRowIsFoundAfterTheBuildAndPairsAreUnique)
{
    const auto rows = controlParameterRows();
    ASSERT_EQ(rows.size(), 431u);
    EXPECT_EQ(rows[0].formId, -1);
    EXPECT_EQ(rows[0].controlId, -1);
    std::set<std::pair<int32_t, int32_t>> pairs;
    for (const ControlParameterRow& row : rows) {
        EXPECT_TRUE(pairs.insert({row.formId, row.controlId}).second) << row.formId << ", " << row.controlId;
        const Pair p = lookup(row.formId, row.controlId);
        EXPECT_EQ(p.tag, row.tag) << row.formId << ", " << row.controlId;
        EXPECT_EQ(p.secondary, row.secondaryTag) << row.formId << ", " << row.controlId;
    }
}

TEST_F(ControlParameterTable, TheSlotSpreadsPairsOverTheIndex)
{
    // The slot keeps the low byte of the hash and the high byte of its upper
    // half: control ids 256 apart in one form meet in one slot.
    EXPECT_EQ(controlParameterSlot(-1, -1), 10807u);
    EXPECT_EQ(controlParameterSlot(105, 14), 538u);
}

TEST_F(ControlParameterTable, TheBuildMakesThePresetFolderTableOnce)
{
    const std::size_t once = presetFolderTableSize();
    EXPECT_GT(once, 0u);
    buildControlParameterIndex();
    EXPECT_EQ(presetFolderTableSize(), once);
}

} // namespace
