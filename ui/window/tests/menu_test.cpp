/*
 * Builds menus through the wrapper classes and checks three results: the native menu the backend
 * holds, the values the wrappers answer, and the accelerator table the application fills. Items go
 * into popup menus, popups go into a bar, and setMenuBar then turns the codes of that bar's items
 * into bindings. For this reason the accelerator tests call lookup only after setMenuBar, while
 * the tests of positions, ids and flags need no bar to be set.
 */
#include "window_test_support.h"

#include "ui/window/key_codes.h"
#include "ui/window/menu.h"

#include "varave/gp/text_encoding.h"

namespace uia_test {
namespace {

using QV::UIA::HMenu;
using QV::UIA::HMenuBar;
using QV::UIA::HPopupMenu;
using QV::UIA::KeyCode;

// The low byte 0x4F is the letter O and the high bits carry Ctrl, as the expected text "Ctrl+O"
// below confirms.
constexpr uint32_t kCtrlO = 0x2000004F;

class MenuTest : public WindowLayerTest {
protected:
    std::string textAt(const HMenu& menu, int32_t position)
    {
        pw::MenuItemInfo info;
        // The mask picks the fields to fetch; the true below makes the number a position, not a
        // command id.
        info.mask = pw::MIIM_STRING;
        if (!backend.menus().getMenuItemInfo(menu.handle(), static_cast<uint32_t>(position), true, info))
            return "<none>";
        return QV::GP::toUTF8String(info.text);
    }
    // An unbound code answers 0, so the tests give bound items nonzero ids.
    int32_t lookup(uint32_t code) { return application->acceleratorManager().lookup(code); }

    // A bar with one "File" submenu holding the given items.
    HMenuBar barWith(const std::function<void(HPopupMenu&)>& fill)
    {
        HMenuBar bar;
        HPopupMenu file;
        // EXPECT is needed here because ASSERT returns without a value, which a function returning
        // HMenuBar cannot compile.
        EXPECT_TRUE(bar.create());
        EXPECT_TRUE(file.create());
        fill(file);
        // The popup is already filled when it joins the bar, and being the first entry it is at
        // position 0.
        bar.insertSubMenu(-1, "File", file);
        return bar;
    }
};

TEST_F(MenuTest, AnAcceleratorShowsAfterATabAndIsBoundUnlessItsItemStartsAColumn)
{
    HMenuBar bar = barWith([](HPopupMenu& file) {
        file.insertItem(-1, "Open", 101, 0, kCtrlO);
        // Starting a column leaves the shown text alone but keeps the code out of the table, hence
        // the lookup of 0 below.
        file.insertItem(-1, "Open too", 102, QV::UIA::MenuItemFlag::NewColumn, kCtrlO | KeyCode::ModShift);
        // Function keys count up from F1, so F1 + 4 is F5.
        file.insertItem(-1, "Refresh", 103, 0, KeyCode::ModCtrl | KeyCode::ModShift | (KeyCode::F1 + 4));
        file.insertItem(-1, "Plain", 104, 0, 0);
    });
    application->setMenuBar(bar);
    const HMenu file = bar.getSubMenu(0);
    EXPECT_EQ(textAt(file, 0), "Open\tCtrl+O");
    EXPECT_EQ(textAt(file, 1), "Open too\tCtrl+Shift+O");
    EXPECT_EQ(textAt(file, 2), "Refresh\tCtrl+Shift+F5");
    EXPECT_EQ(textAt(file, 3), "Plain");
    EXPECT_EQ(lookup(kCtrlO), 101);
    EXPECT_EQ(lookup(kCtrlO | KeyCode::ModShift), 0);
    EXPECT_EQ(lookup(KeyCode::ModCtrl | KeyCode::ModShift | (KeyCode::F1 + 4)), 103);
    EXPECT_EQ(application->getMenuBar().handle(), bar.handle());
}

TEST_F(MenuTest, KeypadKeysFallBackToTheMainKeyUnlessBoundThemselves)
{
    const uint32_t ctrl1 = KeyCode::ModCtrl | '1';
    const uint32_t ctrl2 = KeyCode::ModCtrl | '2';
    HMenuBar bar = barWith([&](HPopupMenu& file) {
        file.insertItem(-1, "One", 201, 0, ctrl1);
        file.insertItem(-1, "Two", 202, 0, ctrl2);
        file.insertItem(-1, "Keypad two", 203, 0, ctrl2 | KeyCode::ModNum);
    });
    application->setMenuBar(bar);
    // Nothing is bound to keypad 1, so the lookup drops ModNum and finds 201. Keypad 2 has its own
    // binding, and 203 wins over the fallback to 202.
    EXPECT_EQ(lookup(ctrl1 | KeyCode::ModNum), 201);
    EXPECT_EQ(lookup(ctrl2 | KeyCode::ModNum), 203);
    EXPECT_EQ(lookup(ctrl2), 202);
    EXPECT_EQ(lookup(KeyCode::ModCtrl | '3'), 0);
}

TEST_F(MenuTest, AModifierOnlyCodeAddsNoTextButIsBound)
{
    HMenuBar bar = barWith([](HPopupMenu& file) { file.insertItem(-1, "Mod", 301, 0, KeyCode::ModCtrl); });
    application->setMenuBar(bar);
    EXPECT_EQ(textAt(bar.getSubMenu(0), 0), "Mod");
    EXPECT_EQ(lookup(KeyCode::ModCtrl), 301);
}

TEST_F(MenuTest, TheBarIsWalkedBreadthFirstSoALaterItemWithTheSameCodeWins)
{
    HMenuBar bar;
    HPopupMenu file, recent;
    ASSERT_TRUE(bar.create() && file.create() && recent.create());
    // Recent comes before Shallow in File, so a depth-first walk would bind 401 first and let 402
    // replace it. Breadth-first reverses that, and 401 remains.
    recent.insertItem(-1, "Deep", 401, 0, kCtrlO);
    file.insertSubMenu(-1, "Recent", recent);
    file.insertItem(-1, "Shallow", 402, 0, kCtrlO);
    file.insertSeparator(-1);
    bar.insertSubMenu(-1, "File", file);
    // Deep sits in a submenu of File, so the walk reaches it after Shallow.
    application->setMenuBar(bar);
    EXPECT_EQ(lookup(kCtrlO), 401);

    // Taking another bar clears the old bindings.
    HMenuBar empty;
    ASSERT_TRUE(empty.create());
    application->setMenuBar(empty);
    EXPECT_EQ(lookup(kCtrlO), 0);
}

TEST_F(MenuTest, InsertionsAnswerTheirPositionOrTheCountWhenAppending)
{
    HPopupMenu menu;
    ASSERT_TRUE(menu.create());
    // Appending answers the new count, 1 for the first item, whereas inserting at 0 further down
    // answers the position 0.
    EXPECT_EQ(menu.insertItem(-1, "a", 1, 0, 0), 1);
    EXPECT_EQ(menu.insertItem(-1, "b", 2, 0, 0), 2);
    EXPECT_EQ(menu.insertSeparator(-1), 3);
    EXPECT_EQ(menu.insertItem(0, "first", 3, 0, 0), 0);
    EXPECT_EQ(menu.getItemCount(), 4);
    EXPECT_EQ(textAt(menu, 0), "first");
    // The insertion at the front moved the separator from 2 to 3 and item "a" from 0 to 1.
    EXPECT_EQ(menu.getItemKind(3), QV::UIA::MenuItemKind::Separator);
    EXPECT_EQ(menu.getItemId(1), 1);

    // Without create there is no native menu, and both calls answer -1 instead of a position or
    // count.
    HMenu unmade;
    EXPECT_EQ(unmade.insertItem(-1, "x", 9, 0, 0), -1);
    EXPECT_EQ(unmade.getItemCount(), -1);
}

TEST_F(MenuTest, AnIdInASubmenuIsFoundAtItsPositionThereAndCanBeGreyed)
{
    HMenuBar bar;
    HPopupMenu file, help;
    ASSERT_TRUE(bar.create() && file.create() && help.create());
    file.insertItem(-1, "Options...", 31001, 0, 0);
    file.insertSeparator(-1);
    file.insertItem(-1, "Exit", QV::UIA::kQuitCommand, 0, 0);
    help.insertItem(-1, "Manual", 31100, 0, 0);
    bar.insertSubMenu(-1, "File", file);
    bar.insertSubMenu(-1, "Help", help);
    EXPECT_EQ(bar.getItemKind(0), QV::UIA::MenuItemKind::SubMenu);
    // An entry that opens a submenu has no command id and answers -1.
    EXPECT_EQ(bar.getItemId(0), -1);

    pw::MenuHandle where = pw::kNoMenu;
    int32_t position = -1;
    // The search starts at the bar but reports the menu that directly holds the item. Exit follows
    // Options at 0 and the separator at 1, so its position is 2.
    ASSERT_TRUE(bar.findItem(QV::UIA::kQuitCommand, where, position));
    EXPECT_EQ(where, file.handle());
    EXPECT_EQ(position, 2);
    ASSERT_TRUE(bar.findItem(31100, where, position));
    EXPECT_EQ(where, help.handle());
    EXPECT_EQ(position, 0);
    EXPECT_FALSE(bar.findItem(12345, where, position));

    // The reference is given only the bar and the id, yet the greying must reach the item inside
    // File.
    QV::UIA::MenuItemRef ref{QV::UIA::kQuitCommand, &bar};
    ref.enable(false);
    EXPECT_TRUE(backend.menus().getMenuState(file.handle(), 2, pw::MF_BYPOSITION) & pw::MF_GRAYED);
    ref.enable(true);
    EXPECT_FALSE(backend.menus().getMenuState(file.handle(), 2, pw::MF_BYPOSITION) & pw::MF_GRAYED);
    EXPECT_TRUE(backend.menus().destroyMenu(bar.handle()));
    // Destroying the bar takes its submenus with it, so no handle is left.
    EXPECT_EQ(backend.menus().menuCount(), 0u);
}

TEST_F(MenuTest, ItemFlagsBecomeTheNativeTypeAndState)
{
    HPopupMenu menu;
    ASSERT_TRUE(menu.create());
    using Flag = QV::UIA::MenuItemFlag;
    menu.insertItem(-1, "d", 1, Flag::Disabled | Flag::Checked | Flag::Default, 0);
    menu.insertItem(-1, "c", 2, Flag::NewColumn, 0);
    pw::MenuItemInfo info;
    info.mask = pw::MIIM_STATE | pw::MIIM_FTYPE;
    ASSERT_TRUE(backend.menus().getMenuItemInfo(menu.handle(), 0, true, info));
    // Disabled, Checked and Default go to the state and leave the type a plain string; NewColumn
    // goes to the type instead.
    EXPECT_EQ(info.state, pw::MFS_DISABLED | pw::MFS_CHECKED | pw::MFS_DEFAULT);
    EXPECT_EQ(info.type, pw::MFT_STRING);
    ASSERT_TRUE(backend.menus().getMenuItemInfo(menu.handle(), 1, true, info));
    EXPECT_EQ(info.type, pw::MFT_MENUBREAK);
    EXPECT_TRUE(backend.menus().destroyMenu(menu.handle()));
}

} // namespace
} // namespace uia_test
