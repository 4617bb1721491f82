// The zone auto-mapping dialog from its form resource: which token
// positions a name shows, the role rules as picks in the real menus, the
// metadata option renaming the root-key item in every menu, Apply handing
// the choice to the editor, and names with more tokens than menus. Kept
// as a screenshot.
#include "ui/mainwindow/auto_mapping_dialog.h"

#include "ui/mainwindow/tests/resource_dialog_test.h"

#include "ui/controls/button_menu.h"
#include "ui/toolkit/label_control.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/window/key_codes.h"

namespace {

using Roles = std::array<int32_t, AutoMapTokens::kPositions>;

class AutoMappingDialogTest : public apptest::ResourceDialogTest {
protected:
    void SetUp() override
    {
        ResourceDialogTest::SetUp();
        // The roles and the metadata option are global state that outlives a dialog, so each test
        // starts from all zeros and the option off. A test that needs other roles sets them after
        // this point and before its dialog is made.
        gPreferences.automapToken = {};
        gPreferences.useMetaRootKey = false;
    }
    // Picks the role in the position's menu as a click on its row does.
    static void pick(AutoMappingDialog& dialog, int32_t position, int32_t role)
    {
        ButtonMenuControlWrapper* menu = dialog.roleMenu(position);
        // A failed ASSERT in this helper returns from the helper only; the calling test goes on
        // and then fails on the roles it compares.
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(menu->openMenu());
        EasyPopupMenuControl& drawn = menu->menuControl();
        ASSERT_FALSE(drawn.levels().empty());
        const auto& top = *drawn.levels()[0];
        // The role value doubles as the row number, so the menu items must stand in the order of
        // the role values. The offsets put the point inside the row instead of on its edge.
        const QV::QGL::MenuPoint at{top.position().x + 20, top.position().y + top.rowTop(role) + 5};
        QV::UIA::MouseEventData moved{at.x, at.y, 0};
        // The pointer moves onto the row before the button is released, as with a real mouse. The
        // callers read gPreferences right after this helper returns, so the release has to store
        // the role before then.
        drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, at, reinterpret_cast<intptr_t>(&moved));
        QV::UIA::MouseButtonEventData up{at.x, at.y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
        drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, at, reinterpret_cast<intptr_t>(&up));
    }
    static std::string visiblePositions(AutoMappingDialog& dialog)
    {
        std::string out;
        // A position without a menu counts as hidden. One digit per position is enough while there
        // are fewer than ten, so positions 0 and 1 give "01".
        for (int32_t position = 0; position < AutoMapTokens::kPositions; ++position)
            if (dialog.roleMenu(position) && dialog.roleMenu(position)->isVisible())
                out += char('0' + position);
        return out;
    }
};

TEST(AutoMapTokens, ANameKeepsItsLastSixTokensWithPositionZeroTheLast)
{
    AutoMapTokens tokens;
    // Of eight tokens "a" and "b" are dropped: "h", the last, is position 0, and "c", five before
    // it, is position 5.
    tokens.setTokens({"a", "b", "c", "d", "e", "f", "g", "h"});
    EXPECT_EQ(tokens.count, 6);
    EXPECT_EQ(tokens.texts[0], "h");
    EXPECT_EQ(tokens.texts[5], "c");
    tokens.setTokens({"Piano", "C3"});
    EXPECT_EQ(tokens.count, 2);
    EXPECT_EQ(tokens.texts[0], "C3");
    EXPECT_EQ(tokens.texts[1], "Piano");
    // The same object held "f" here after the first call, so a shorter name must also clear the
    // positions it does not use.
    EXPECT_EQ(tokens.texts[2], "");
}

TEST(AutoMapTokens, ARoleChangeResetsWhatItExcludes)
{
    const struct {
        const char* what;
        // Roles are indexed by position. In the hidden positions row, a count of 2 leaves only
        // positions 0 and 1 in use, so the roles 5, 6, 7 and 1 behind them all go to 0.
        Roles before;
        int32_t count, position, role;
        Roles after;
    } cases[] = {
        {"single key resets low and high", {3, 4, 0, 0, 0, 0}, 6, 2, kSingleKeyToken, {0, 0, 2, 0, 0, 0}},
        {"low key resets single", {2, 0, 5, 0, 0, 0}, 6, 1, kLowKeyToken, {0, 3, 5, 0, 0, 0}},
        {"high key resets single", {0, 0, 2, 0, 0, 0}, 6, 4, kHighKeyToken, {0, 0, 0, 0, 4, 0}},
        {"group name moves from 0 to 2", {7, 1, 0, 0, 0, 0}, 6, 2, kGroupNameToken, {0, 1, 7, 0, 0, 0}},
        {"hidden positions reset", {0, 0, 5, 6, 7, 1}, 2, 0, kRootKeyToken, {1, 0, 0, 0, 0, 0}},
        {"ignore may repeat", {0, 0, 3, 0, 0, 0}, 6, 1, kIgnoreToken, {0, 0, 3, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // changeAutoMapRole edits the array in place, so it works on a copy of the constant row.
        Roles roles = c.before;
        changeAutoMapRole(roles, c.count, c.position, c.role);
        EXPECT_EQ(roles, c.after);
    }
}

TEST_F(AutoMappingDialogTest, ANameOfTwoTokensShowsTwoPositionsAndPicksFollowTheRules)
{
    gPreferences.automapToken = {0, 0, 0, 7, 0, 0}; // a role left from a longer name
    AutoMapTokens tokens;
    tokens.setTokens({"Piano", "C3"});
    int32_t applied = 0;
    tokens.apply = [&] { ++applied; };
    std::string shown, title, token0, token1;
    Roles afterRoot{}, afterSingle{}, afterLow{};
    // Starts at -1 so that a script step that never ran cannot pass for a count.
    int32_t applies = -1;
    Script script;
    script.then([&](ResourceFormDialog& running) {
        // runAutoMapping makes the dialog itself, so the steps reach it only through this
        // reference. What they read is kept in locals and checked after the dialog has closed.
        auto& dialog = static_cast<AutoMappingDialog&>(running);
        title = titleOf(dialog);
        shown = visiblePositions(dialog);
        token0 = static_cast<QV::QGL::LabelControl*>(dialog.form().findControl(11))->text();
        token1 = static_cast<QV::QGL::LabelControl*>(dialog.form().findControl(15))->text();
        pick(dialog, 0, kRootKeyToken);
        afterRoot = gPreferences.automapToken;
        // The order of these picks matters: this single key at position 1 is what the low key at
        // position 0 must reset, giving {3, 0}. Picking the single key again then has a low key to
        // clear, giving {0, 2}.
        pick(dialog, 1, kSingleKeyToken);
        pick(dialog, 0, kLowKeyToken);
        afterLow = gPreferences.automapToken;
        pick(dialog, 1, kSingleKeyToken);
        afterSingle = gPreferences.automapToken;
    });
    script.then([&](ResourceFormDialog& running) {
        screenshot("auto_mapping_dialog.png");
        // Apply leaves the dialog open, so its count can still be read before Close ends the run.
        press(running, AutoMappingDialog::kApplyId);
        applies = static_cast<AutoMappingDialog&>(running).applyCount();
        press(running, AutoMappingDialog::kCloseId);
    });
    runAutoMapping(&resources, nullptr, tokens);
    EXPECT_TRUE(script.done());
    EXPECT_EQ(title, "Zone Auto Mapping");
    EXPECT_EQ(shown, "01");
    EXPECT_EQ(token0, "C3");
    EXPECT_EQ(token1, "Piano");
    EXPECT_EQ(afterRoot, (Roles{1, 0, 0, 0, 0, 0})) << "the hidden position's role is reset";
    EXPECT_EQ(afterLow, (Roles{3, 0, 0, 0, 0, 0})) << "a low key resets the single key";
    EXPECT_EQ(afterSingle, (Roles{0, 2, 0, 0, 0, 0})) << "a single key resets the low key";
    EXPECT_EQ(applied, 1);
    EXPECT_EQ(applies, 1);
}

TEST_F(AutoMappingDialogTest, TheMetadataOptionRenamesTheRootKeyItemInEveryMenuKeepingSelections)
{
    // Position 0 holds the root key role, so its caption has to change with the item. The other
    // roles show whether selections survive the renaming.
    gPreferences.automapToken = {1, 7, 0, 0, 0, 5};
    AutoMapTokens tokens;
    tokens.setTokens({"a", "b", "c", "d", "e", "f", "g"});
    // Made here and not through runAutoMapping, so its menus can still be read after the modal run
    // ends.
    AutoMappingDialog dialog(&resources, tokens);
    Script script;
    std::vector<std::string> before, after;
    std::vector<int32_t> selections;
    script.then([&](ResourceFormDialog&) {
        for (int32_t position = 0; position < AutoMapTokens::kPositions; ++position)
            before.push_back(dialog.roleMenu(position)->model().item(kRootKeyToken)->text);
        // The option is off after SetUp, so one press turns it on.
        press(dialog, AutoMappingDialog::kMetaRootKeyId);
        for (int32_t position = 0; position < AutoMapTokens::kPositions; ++position) {
            after.push_back(dialog.roleMenu(position)->model().item(kRootKeyToken)->text);
            selections.push_back(dialog.roleMenu(position)->selectedIndex());
        }
        dialog.finish(0);
    });
    ASSERT_TRUE(dialog.runModal(nullptr, "Zone Auto Mapping", true));
    EXPECT_EQ(visiblePositions(dialog), "012345") << "seven tokens use the six menus";
    EXPECT_TRUE(gPreferences.useMetaRootKey);
    EXPECT_EQ(before, std::vector<std::string>(6, "Make Root Key"));
    EXPECT_EQ(after, std::vector<std::string>(6, "Using Sample Root"));
    EXPECT_EQ(selections, (std::vector<int32_t>{1, 7, 0, 0, 0, 5}));
    EXPECT_EQ(dialog.roleMenu(0)->text(), "Using Sample Root") << "the caption follows";
}

} // namespace
