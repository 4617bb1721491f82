// The modules tab's categories: which modules each list code holds, the
// names its rows show, and the payload a row's drag hands a drop target.
#include "ui/browser/module_categories.h"

#include "app/ui_class_registry.h"

#include "engine/modulation/module_naming.h"

#include "ui/window/drag_drop.h"
#include "ui/window/direct_data_object.h"

#include <gtest/gtest.h>

namespace {

// The stored numbers may be out of range, and they are clamped before they are combined. Effects
// give 9, filters 1 plus the group (0 to 6), modulators 10 plus the group (0 to 3).
TEST(ModuleCategories, StoredChoicesComeBackInRange)
{
    struct Case {
        int32_t category, filterGroup, modulatorGroup, code;
    };
    // Traced: {1, 9, 0} clamps the group to 6 and gives 7; {5, 0, 1} clamps the category to 2 and
    // gives 10 + 1 = 11. A group that belongs to another category is ignored, as in {0, 3, 2}.
    const Case cases[] = {
        {0, 3, 2, 9},   {-1, 0, 0, 9},  {1, 0, 0, 1},  {1, 6, 0, 7}, {1, 9, 0, 7},
        {1, -2, 0, 1},  {2, 0, 0, 10}, {2, 3, 3, 13}, {5, 0, 1, 11}, {2, 0, 7, 13},
    };
    for (const Case& c : cases)
        EXPECT_EQ(moduleCategoryCode(c.category, c.filterGroup, c.modulatorGroup), c.code)
            << c.category << " " << c.filterGroup << " " << c.modulatorGroup;
    EXPECT_EQ(clampModuleCategory(5), kModuleCategoryModulators);
    EXPECT_EQ(clampModuleCategory(-1), kModuleCategoryEffects);
}

TEST(ModuleCategories, EachCodeListsItsModulesAndEveryRowHasAName)
{
    struct Case {
        int32_t code;
        std::size_t count;
        int32_t first, last;
    };
    // The order is checked at both ends of a list, not in between. Code 8 lies in the gap between
    // the filter groups and the effects.
    const Case cases[] = {
        {1, 17, 0x40800 + 36, 0x40800 + 17}, {2, 14, 0x40800 + 37, 0x40800 + 9}, {3, 9, 0x40800 + 41, 0x40800 + 10},
        {4, 4, 0x40800 + 48, 0x40800 + 11},  {5, 5, 0x40800 + 57, 0x40800 + 82}, {6, 5, 0x40800 + 66, 0x40800 + 15},
        {7, 4, 0x40800 + 91, 0x40800 + 88},  {9, 29, 0x41400, 0x41300},          {10, 3, 0x10200, 0x10201},
        {11, 6, 0x10100, 0x10105},           {12, 3, 0x10300, 0x10500},          {13, 11, 0x20101, 0x2010C},
        // An unknown code lists the first filter group.
        {8, 17, 0x40800 + 36, 0x40800 + 17}, {0, 17, 0x40800 + 36, 0x40800 + 17},
    };
    for (const Case& c : cases) {
        const std::vector<int32_t> ids = moduleCategoryClassIds(c.code);
        // Has to stop the test on a wrong count, because front() and back() are undefined on an
        // empty list.
        ASSERT_EQ(ids.size(), c.count) << "code " << c.code;
        EXPECT_EQ(ids.front(), c.first) << "code " << c.code;
        EXPECT_EQ(ids.back(), c.last) << "code " << c.code;
        for (int32_t id : ids)
            EXPECT_FALSE(moduleRowName(c.code, id).empty()) << "code " << c.code << " id " << std::hex << id;
    }
    // Effects and the other modulators go by their class, the rest by kind.
    EXPECT_EQ(moduleRowName(9, 0x41400), objectClassName(0x41400, 0));
    EXPECT_EQ(moduleRowName(11, 0x10102), modulationSubtypeName(0x10102, 0));
    EXPECT_NE(moduleRowName(11, 0x10102), moduleRowName(11, 0x10100)) << "two LFO shapes, two names";
}

TEST(ModuleCategories, ARowsDragHandsItsClassIdToTheDropTarget)
{
    // Must come first: the reading side recognises the payload by the registered format id.
    registerDropFormats();
    ASSERT_NE(gDropFormatIds[1], 0);
    // The clipboard format keeps a pointer to this local, so it is declared before the objects
    // that use it and outlives them.
    DragDropDataModule payload(0x40800 + 24);
    QV::UIA::InternalClipBoardFormat clip(&payload, nullptr);
    platform::window::ComPtr<platform::window::DataObject> object(new QV::UIA::DETAIL::DirectDataObject(clip));
    QV::UIA::DragDropData drag;
    drag.dataObject = object.get();
    int32_t code = -1;
    ASSERT_TRUE(readModuleDrop(drag, code));
    // 24 is 0x18, so 0x40800 + 24 comes back as 0x40818.
    EXPECT_EQ(code, 0x40818);
    int32_t source = 0, kind = 0;
    EXPECT_FALSE(readAutomationDrop(drag, source, kind)) << "a module drag is no automation drag";
}

} // namespace
