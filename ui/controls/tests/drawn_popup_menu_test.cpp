// The drawn popup menus: an item-list menu turned into an entry tree, the
// program's look of each level, picks coming back to the item list through
// the wrapper, the tree helpers, and the form manager's shared context menu.
#include "controls_test_support.h"

#include "ui/controls/drawn_popup_menu.h"

#include "ui/toolkit/form_manager.h"
#include "ui/toolkit/tests/toolkit_window_support.h"

#include "ui/window/screens.h"

#include <stdexcept>

namespace {

using QV::QGL::MenuPath;
using QV::QGL::PopupMenu;
using QV::QGL::PopupMenuItem;
using QV::QGL::DETAIL::MenuEntry;

// A left-button release at a screen point.
QV::UIA::MouseButtonEventData mouseButtonAt(QV::QGL::MenuPoint at)
{
    return {at.x, at.y, 0, QV::UIA::MouseButton::Left, QV::UIA::kMouseRelease};
}

// Keeps the codes a menu tells and the menu each record names.
class ChoiceRecorder : public QV::QGL::ControlListener {
public:
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        codes.push_back(code);
        menus.push_back(reinterpret_cast<const PopupMenu*>(data));
        return false;
    }
    std::vector<int32_t> codes;
    std::vector<const PopupMenu*> menus;
};

// A menu control that keeps the paths it removed, in order.
class RemovalRecorder : public EasyPopupMenuControl {
public:
    bool removeMenuEntry(const MenuPath& path) override
    {
        removed.push_back(path);
        return EasyPopupMenuControl::removeMenuEntry(path);
    }
    std::vector<MenuPath> removed;
};

// 0 "Open" (1), 1 separator, 2 "Gone" disabled (2), 3 [x] "Snap" (3),
// 4 "Empty" > (nothing), 5 "More" > ("Deep" shown "D", 1003), 6 "Word"
// (a word), 7 "Long name" shown "L" (5).
std::unique_ptr<PopupMenuWrapper> sampleModel()
{
    auto menu = std::make_unique<PopupMenuWrapper>();
    menu->addItem("Open", nullptr, 1);
    menu->addSeparator();
    menu->setItemDisabled(menu->addItem("Gone", nullptr, 2), true);
    menu->setItemState(menu->addItem("Snap", nullptr, 3), PopupMenuItem::kChecked);
    menu->setSubMenu(menu->addItem("Empty", "E", 0), std::make_unique<PopupMenu>());
    auto more = std::make_unique<PopupMenu>();
    more->addItem("Deep", "D", 1003);
    menu->setSubMenu(menu->addItem("More", "M", 0), std::move(more));
    menu->addItemWord("Word", nullptr, 0x1234567890ull);
    menu->addItem("Long name", "L", 5);
    return menu;
}

class DrawnMenuTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        backend.headlessScreens().setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
        QV::UIA::rebuildScreenList();
        manager.setFlags(QV::QGL::FormManager::kOpenAddedForms);
        manager.setResourceManager(&resources);
        form = qgl_test::makeForm(0, 0, 400, 300);
        ASSERT_TRUE(manager.addForm(*form, -1, true));
        frame = std::make_unique<QV::QGL::Window<QV::UIA::StandaloneWindow>>(nullptr, &manager);
        QV::UIA::WindowDescription d;
        d.flags = QV::UIA::WindowDescription::kPositionGiven;
        d.left = 40;
        d.top = 40;
        ASSERT_TRUE(frame->open(d));
    }
    void TearDown() override
    {
        frame.reset();
        manager.removeForm(*form, true);
        form.reset();
        ToolkitWindowTest::TearDown();
    }
    // A wrapper attached to the form.
    PopupMenuWrapper& attached(std::unique_ptr<PopupMenuWrapper> wrapper)
    {
        wrapper->setRect({0, 0, 10, 10});
        return *static_cast<PopupMenuWrapper*>(form->addControl(std::move(wrapper)));
    }

    QV::QGL::FormManager manager;
    std::unique_ptr<qgl_test::RecordingForm> form;
    std::unique_ptr<QV::QGL::Window<QV::UIA::StandaloneWindow>> frame;
};

TEST_F(DrawnMenuTest, AnItemListBecomesAnEntryTreeWithTextsOrDisplayTexts)
{
    const std::unique_ptr<PopupMenuWrapper> model = sampleModel();
    EasyPopupMenuControl drawn;
    struct Row {
        MenuPath path;
        int32_t kind;
        const char* label;
        const char* caption; // the label of the caption build
        bool enabled;
        int32_t valueKind;
        uint64_t value;
    };
    const Row rows[] = {
        {{0}, MenuEntry::kCommon, "Open", "Open", true, 0, 1},
        {{1}, MenuEntry::kSeparator, "", "", false, 0, 0},
        {{2}, MenuEntry::kCommon, "Gone", "Gone", false, 0, 2},
        {{3}, MenuEntry::kCheckbox, "Snap", "Snap", true, 0, 3},
        {{4}, MenuEntry::kSubMenu, "Empty", "Empty", true, 0, 0},
        {{5}, MenuEntry::kSubMenu, "More", "More", true, 0, 0},
        {{5, 0}, MenuEntry::kCommon, "Deep", "D", true, 0, 1003},
        {{6}, MenuEntry::kCommon, "Word", "Word", true, 1, 0x1234567890ull},
        {{7}, MenuEntry::kCommon, "Long name", "L", true, 0, 5},
    };
    for (bool caption : {false, true}) {
        if (caption)
            rebuildMenuForCaption(*model, drawn);
        else
            rebuildMenuFromItems(*model, drawn);
        EXPECT_EQ(drawn.childCount({}), 8);
        EXPECT_EQ(drawn.childCount({4}), 0);
        for (const Row& row : rows) {
            const MenuEntry* e = drawn.entryAt(row.path);
            ASSERT_NE(e, nullptr) << row.label;
            EXPECT_EQ(e->kind(), row.kind) << row.label;
            EXPECT_EQ(e->label, caption ? row.caption : row.label);
            EXPECT_EQ(e->enabled, row.enabled) << row.label;
            EXPECT_EQ(e->valueKind, row.valueKind) << row.label;
            EXPECT_EQ(e->value, row.value) << row.label;
        }
        EXPECT_TRUE(static_cast<const QV::QGL::DETAIL::CheckboxMenuEntry*>(drawn.entryAt({3}))->checked);
    }
}

TEST_F(DrawnMenuTest, EachLevelTakesTheProgramsLookAndGreysEmptySubMenus)
{
    PopupMenuWrapper& wrapper = attached(sampleModel());
    ASSERT_TRUE(wrapper.showAt({50, 60}, frame.get()));
    EasyPopupMenuControl& drawn = wrapper.menuControl();
    EXPECT_TRUE(drawn.isOpenFlagSet());
    ASSERT_EQ(drawn.levels().size(), 1u);
    const QV::QGL::DETAIL::StandardMenuControl& top = *drawn.levels()[0];
    EXPECT_EQ(top.position(), frame->clientToScreen({46, 56}));
    EXPECT_EQ(drawn.firstPictureId(), 156);
    EXPECT_EQ(drawn.secondPictureId(), 157);
    EXPECT_EQ(drawn.subMenuOffset(), (QV::QGL::MenuPoint{-8, -26}));
    EXPECT_FALSE(top.entry(4)->enabled) << "the empty sub-menu";
    EXPECT_TRUE(top.entry(5)->enabled);
    const QV::QGL::DETAIL::MenuListStyle& look = top.style();
    EXPECT_EQ(look.textColours, (std::array<uint32_t, 2>{0xFFCFCFCFu, 0xFFCFCFCFu}));
    EXPECT_EQ(look.listMode, 3);
    EXPECT_EQ(look.listPicture, 1128);
    EXPECT_EQ(look.scrollBars[0].picture, 979);
    EXPECT_EQ(look.scrollBars[1].picture, 978);
    EXPECT_EQ(look.paddings, (std::array<int32_t, 4>{4, 4, 8, 8}));
    EXPECT_EQ(look.highlightPicture, 977);
    EXPECT_EQ(look.rowPicture, 976) << "the form has pictures";
    // A checkbox row and sub-menu rows: 6 and 6; "More" holds common
    // entries only: 21 and 21.
    EXPECT_EQ(look.rowRenderer, (std::array<int32_t, 4>{6, 6, 1, 1}));
    drawn.hover(0, 5);
    ASSERT_EQ(drawn.levels().size(), 2u);
    EXPECT_EQ(drawn.levels()[1]->style().rowRenderer, (std::array<int32_t, 4>{21, 21, 1, 1}));
    // The whole menu closing lets the drawn control go.
    drawn.close();
    EXPECT_FALSE(drawn.isOpenFlagSet());
    EXPECT_EQ(QV::QGL::toolkitSettings().openPopupMenu, nullptr);
}

// A menu kept between showings (the quick-load popups): a sub-menu greyed
// for being empty opens once it holds entries; one its owner greyed stays so.
TEST_F(DrawnMenuTest, ASubMenuGreyedWhileEmptyOpensOnceFilled)
{
    auto made = std::make_unique<EasyPopupMenuControl>();
    made->setId(4711);
    made->setRect({0, 0, 10, 10});
    auto* drawn = static_cast<EasyPopupMenuControl*>(form->addControl(std::move(made)));
    const MenuPath empty = drawn->addSubMenu({}, "Later");
    const MenuPath owned = drawn->addSubMenu({}, "Greyed");
    drawn->addEntry(owned, "Inside", "", nullptr);
    drawn->entryAt(owned)->enabled = false;
    const auto shown = [&](int32_t row) {
        EXPECT_TRUE(drawn->popupAt({50, 60}, form->pictureManager()));
        const bool enabled = !drawn->levels().empty() && drawn->levels()[0]->entry(row)->enabled;
        drawn->close();
        return enabled;
    };
    EXPECT_FALSE(shown(0));
    drawn->addEntry(empty, "Now", "", nullptr);
    EXPECT_TRUE(shown(0));
    EXPECT_FALSE(shown(1));
    form->removeControl(4711);
}

TEST_F(DrawnMenuTest, APickComesBackAsTheItemListsChoice)
{
    auto model = std::make_unique<PopupMenuWrapper>();
    auto sub = std::make_unique<PopupMenu>();
    sub->addItem("Only", nullptr, 7);
    model->setSubMenu(model->addItem("Sub", nullptr, 0), std::move(sub));
    model->setItemDisabled(model->addItem("Off", nullptr, 8), true);
    PopupMenuWrapper& wrapper = attached(std::move(model));
    ChoiceRecorder heard;
    wrapper.addListener(&heard);

    // Picked in the drawn menu: the pointer moved onto "Only" in the second
    // level and released there.
    ASSERT_TRUE(wrapper.showAt({50, 60}, frame.get()));
    EasyPopupMenuControl& drawn = wrapper.menuControl();
    drawn.hover(0, 0);
    ASSERT_EQ(drawn.levels().size(), 2u);
    const QV::QGL::DETAIL::StandardMenuControl& second = *drawn.levels()[1];
    const QV::QGL::MenuPoint at{second.position().x + 20, second.position().y + second.rowTop(0) + 5};
    QV::UIA::MouseEventData move{0, 0, 0};
    drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, at, reinterpret_cast<intptr_t>(&move));
    auto release = mouseButtonAt(at);
    EXPECT_TRUE(drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, at, reinterpret_cast<intptr_t>(&release)));
    EXPECT_FALSE(drawn.isOpen());
    EXPECT_EQ(wrapper.selectedIndex(), -1);
    ASSERT_NE(wrapper.subMenu(0), nullptr);
    EXPECT_EQ(wrapper.subMenu(0)->selectedIndex(), 0);
    ASSERT_EQ(heard.codes, (std::vector<int32_t>{QV::QGL::kValueChangedEvent, PopupMenu::kChoiceMadeEvent}));
    ASSERT_FALSE(heard.menus.empty());
    EXPECT_EQ(heard.menus[0], wrapper.subMenu(0));

    // A disabled item picked: no selection, the menu closes with 100101.
    heard.codes.clear();
    wrapper.subMenu(0)->clearSelections();
    wrapper.markOpen();
    const MenuPath off{1};
    wrapper.onMenuEvent(wrapper.id(), QV::QGL::kValueChangedEvent, reinterpret_cast<intptr_t>(&off));
    EXPECT_EQ(heard.codes, std::vector<int32_t>{PopupMenu::kChoiceMadeEvent});
    EXPECT_EQ(wrapper.findSelectedMenu(), nullptr);
    EXPECT_EQ(QV::QGL::toolkitSettings().openPopupMenu, nullptr);
    wrapper.removeListener(&heard);
}

TEST_F(DrawnMenuTest, TheReleaseOfTheOpeningPressPicksNothingUntilThePointerMoves)
{
    PopupMenuWrapper& wrapper = attached(sampleModel());
    ChoiceRecorder heard;
    wrapper.addListener(&heard);
    ASSERT_TRUE(wrapper.showAt({50, 60}, frame.get()));
    EasyPopupMenuControl& drawn = wrapper.menuControl();
    const QV::QGL::MenuPoint opened = frame->clientToScreen({50, 60});
    auto release = mouseButtonAt(opened);
    drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, opened, reinterpret_cast<intptr_t>(&release));
    EXPECT_TRUE(drawn.isOpen()) << "the pointer lies on \"Open\"";
    EXPECT_TRUE(heard.codes.empty());
    QV::UIA::MouseEventData move{0, 0, 0};
    const QV::QGL::MenuPoint near{opened.x + 1, opened.y};
    drawn.handleScreenMouse(QV::UIA::kMouseMoveEvent, near, reinterpret_cast<intptr_t>(&move));
    drawn.handleScreenMouse(QV::UIA::kMouseButtonEvent, near, reinterpret_cast<intptr_t>(&release));
    EXPECT_FALSE(drawn.isOpen());
    EXPECT_EQ(wrapper.selectedIndex(), 0);
    wrapper.removeListener(&heard);
}

TEST_F(DrawnMenuTest, TheTreeHelpersClearFindAndReadEntriesByPath)
{
    const std::unique_ptr<PopupMenuWrapper> model = sampleModel();
    RemovalRecorder drawn;
    rebuildMenuFromItems(*model, drawn);

    MenuPath path;
    EXPECT_TRUE(drawn.findEntryPath(1003, path));
    EXPECT_EQ(path, (MenuPath{5, 0}));
    EXPECT_EQ(drawn.entryValueAtPath(path), 1003);
    MenuPath missing{5};
    EXPECT_FALSE(drawn.findEntryPath(4242, missing));
    EXPECT_EQ(missing, MenuPath{5});
    EXPECT_EQ(drawn.entryValueAtPath({}), -1) << "the root has no entry";
    EXPECT_THROW(drawn.entryValueAtPath({9}), std::out_of_range);
    EXPECT_THROW(drawn.entryValueAtPath({5, 3}), std::out_of_range);

    EXPECT_FALSE(drawn.clearSubMenu({4}));
    EXPECT_TRUE(drawn.removed.empty());
    drawn.addMenuEntry({4}, menuEntryFromItem("a", false, true, false));
    drawn.addMenuEntry({4}, menuEntryFromItem("b", false, true, false));
    drawn.addMenuEntry({4}, menuEntryFromItem("c", false, true, true));
    EXPECT_TRUE(drawn.clearSubMenu({4}));
    EXPECT_EQ(drawn.removed, (std::vector<MenuPath>{{4, 2}, {4, 1}, {4, 0}}));
    EXPECT_EQ(drawn.childCount({4}), 0);
    EXPECT_EQ(drawn.childCount({}), 8);
}

// The shared context menu of the main window's form manager.
class CountedMenu : public EasyPopupMenuControl {
public:
    explicit CountedMenu(int32_t& deleted) : deleted_(deleted) {}
    ~CountedMenu() override { ++deleted_; }

private:
    int32_t& deleted_;
};

class SharedContextMenuTest : public apptest::FormManagerTest {};

TEST_F(SharedContextMenuTest, ANewMenuReplacesTheHeldOneAndTeardownDeletesTheLast)
{
    make();
    EXPECT_EQ(manager->contextMenu(), nullptr);
    int32_t deleted = 0;
    manager->setContextMenu(std::make_unique<CountedMenu>(deleted));
    EasyPopupMenuControl* made = makeSharedContextMenu(*manager);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(manager->contextMenu(), made);
    EXPECT_EQ(made->textColour(), 0xFFCFCFCFu);
    EXPECT_EQ(deleted, 1);
    manager->setContextMenu(std::make_unique<CountedMenu>(deleted));
    manager.reset();
    EXPECT_EQ(deleted, 2);
}

} // namespace
