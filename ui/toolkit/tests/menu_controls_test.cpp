// Menu controls (the entry tree by paths, opening and closing levels, picks
// and their notices, the resource part) and the progress dialog base (a
// job's steps shown, cancel ending the job).
#include "control_bytes_support.h"
#include "toolkit_window_support.h"

#include "ui/toolkit/frame.h"
#include "ui/toolkit/menu_controls.h"
#include "ui/toolkit/menu_level_window.h"
#include "ui/toolkit/progress_dialog.h"

#include "ui/window/screens.h"
#include "ui/window/timer_job.h"
#include "ui/window/window_events.h"

namespace {

using namespace QV::QGL;
using DETAIL::CheckboxMenuEntry;
using DETAIL::CommonMenuEntry;
using DETAIL::MenuEntry;
using DETAIL::SeparatorMenuEntry;
using DETAIL::SubMenuMenuEntry;

// Keeps the paths the menu tells (the records live only during the notice).
class PathRecorder : public ControlListener {
public:
    bool onControlEvent(int32_t, int32_t code, intptr_t data) override
    {
        codes.push_back(code);
        paths.push_back(*reinterpret_cast<const MenuPath*>(data));
        return true;
    }
    std::vector<int32_t> codes;
    std::vector<MenuPath> paths;
};

class MenuControlsTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        manager.setFlags(FormManager::kOpenAddedForms);
        manager.setResourceManager(&resources);
        form = qgl_test::makeForm(0, 0, 400, 300);
        ASSERT_TRUE(manager.addForm(*form, -1, true));
        menu = static_cast<PopupMenuControl*>(form->addControl(std::make_unique<PopupMenuControl>()));
        menu->setRect({0, 0, 10, 10});
        menu->addListener(&heard);
        // 0 "Open", 1 "Recent" > (0 "One", 1 "Two"), 2 separator, 3 [x] "Snap"
        menu->addMenuEntry({}, std::make_unique<CommonMenuEntry>("Open", 10));
        menu->addMenuEntry({}, std::make_unique<SubMenuMenuEntry>("Recent", 11));
        menu->addMenuEntry({1}, std::make_unique<CommonMenuEntry>("One", 20));
        menu->addMenuEntry({1}, std::make_unique<CommonMenuEntry>("Two", 21));
        menu->addMenuEntry({}, std::make_unique<SeparatorMenuEntry>());
        menu->addMenuEntry({}, std::make_unique<CheckboxMenuEntry>("Snap", 12, true));
    }
    void TearDown() override
    {
        manager.removeForm(*form, true);
        form.reset();
        ToolkitWindowTest::TearDown();
    }

    FormManager manager;
    std::unique_ptr<qgl_test::RecordingForm> form;
    PopupMenuControl* menu = nullptr;
    PathRecorder heard;
};

TEST_F(MenuControlsTest, EntriesLiveAtPaths)
{
    EXPECT_EQ(menu->childCount({}), 4);
    EXPECT_EQ(menu->childCount({1}), 2);
    EXPECT_EQ(menu->childCount({7}), 0);
    const struct {
        MenuPath path;
        int32_t kind; // 0: none
        const char* label;
    } cases[] = {
        {{0}, MenuEntry::kCommon, "Open"},   {{1}, MenuEntry::kSubMenu, "Recent"},
        {{1, 1}, MenuEntry::kCommon, "Two"}, {{2}, MenuEntry::kSeparator, ""},
        {{3}, MenuEntry::kCheckbox, "Snap"}, {{1, 2}, 0, ""},
        {{4}, 0, ""},                        {{-1}, 0, ""},
        {{}, 0, ""},
    };
    for (const auto& c : cases) {
        const MenuEntry* e = menu->entryAtPath(c.path);
        EXPECT_EQ(e ? e->kind() : 0, c.kind) << c.path.size();
        if (e) {
            EXPECT_EQ(e->label, c.label);
        }
    }
    EXPECT_EQ(menu->entryAt({1, 0})->id(), 20);
    EXPECT_EQ(menu->addMenuEntry({9}, std::make_unique<CommonMenuEntry>("Lost", 1)), nullptr);
    EXPECT_NE(menu->addMenuEntry({1}, std::make_unique<CommonMenuEntry>("Three", 22)), nullptr);
    EXPECT_EQ(menu->childCount({1}), 3);
    EXPECT_TRUE(menu->removeMenuEntry({1, 0}));
    EXPECT_EQ(menu->entryAt({1, 0})->label, "Two");
    EXPECT_FALSE(menu->removeMenuEntry({1, 5}));
    EXPECT_FALSE(menu->removeMenuEntry({}));
    // A word entry's user data is its pointer; an id entry has none.
    int target = 0;
    auto word = std::make_unique<CommonMenuEntry>();
    word->setWord(reinterpret_cast<uintptr_t>(&target));
    menu->addMenuEntry({}, std::move(word));
    EXPECT_EQ(menu->userDataAt({4}), &target);
    EXPECT_EQ(menu->userDataAt({0}), nullptr);
    menu->clearMenuTree();
    EXPECT_TRUE(menu->isEmpty());
    EXPECT_FALSE(menu->popupAt({100, 100}));
}

TEST_F(MenuControlsTest, PathHelpersPadShortTextsAndAnswerWhereTheyAdded)
{
    menu->clearMenuTree();
    // Padding counts bytes: fewer than 3 get 7 - 3 x length spaces.
    const struct {
        const char* text;
        const char* stored;
    } texts[] = {{"7", "7    "}, {"16", "16 "}, {"Off", "Off"}, {"", "       "}, {"\xC3\xA9", "\xC3\xA9 "}};
    for (const auto& t : texts) {
        const int32_t index = menu->addItem({}, t.text, "unused", 5);
        ASSERT_GE(index, 0) << t.text;
        EXPECT_EQ(menu->entryAt({index})->label, t.stored) << t.text;
        EXPECT_EQ(menu->entryAt({index})->id(), 5);
    }
    EXPECT_EQ(menu->addItem({}, nullptr, nullptr, 6), 5);
    EXPECT_EQ(menu->entryAt({5})->label, "       ");

    // A sub-menu at the top answers a one-index path; what is added with it
    // lies inside.
    const MenuPath sub = menu->addSubMenu({}, "Port A", 100);
    ASSERT_EQ(sub, (MenuPath{6}));
    EXPECT_EQ(menu->entryAt(sub)->kind(), MenuEntry::kSubMenu);
    EXPECT_EQ(menu->addCheckItem(sub, "1", true, 1), 0);
    menu->addSeparator(sub);
    EXPECT_EQ(menu->addItem(sub, "2", nullptr, 2), 2);
    EXPECT_EQ(menu->childCount(sub), 3);
    const auto* check = dynamic_cast<const CheckboxMenuEntry*>(menu->entryAt({6, 0}));
    ASSERT_NE(check, nullptr);
    EXPECT_TRUE(check->checked);
    EXPECT_EQ(check->label, "1    ");
    EXPECT_EQ(menu->entryAt({6, 1})->kind(), MenuEntry::kSeparator);
    const MenuPath inner = menu->addSubMenu(sub, "More", 101);
    EXPECT_EQ(inner, (MenuPath{6, 3}));
    EXPECT_EQ(menu->childCount({}), 7);

    // A stale or wrong path adds nothing: past a level's entries, through a
    // plain entry, negative.
    for (const MenuPath& bad : {MenuPath{9}, MenuPath{0}, MenuPath{6, 1}, MenuPath{-1}, MenuPath{6, 7, 0}}) {
        EXPECT_EQ(menu->addItem(bad, "x", nullptr, 9), -1);
        EXPECT_EQ(menu->addCheckItem(bad, "x", false, 9), -1);
        EXPECT_TRUE(menu->addSubMenu(bad, "x", 9).empty());
        menu->addSeparator(bad);
    }
    EXPECT_EQ(menu->childCount({}), 7);
    EXPECT_EQ(menu->childCount({6}), 4);
    EXPECT_EQ(menu->childCount({0}), 0);
}

TEST_F(MenuControlsTest, OpeningCapturesTheMouseAndPicksTellThePath)
{
    ASSERT_TRUE(menu->popupAt({104, 54}));
    EXPECT_TRUE(menu->hasCapture());
    ASSERT_EQ(menu->levels().size(), 1u);
    const DETAIL::StandardMenuControl& top = *menu->levels()[0];
    EXPECT_EQ(top.position(), (MenuPoint{100, 50}));
    // Hovering the sub-menu opens its level at the row, moved by (-10, -10)
    // but no higher than its first row level with the row: a downward
    // offset moves it all the way.
    menu->setSubMenuOffset(-10, 6);
    menu->hover(0, 1);
    ASSERT_EQ(menu->levels().size(), 2u);
    EXPECT_EQ(menu->levels()[1]->position(), (MenuPoint{100 + top.width() - 10, 50 + top.rowTop(1) + 6}));
    menu->hover(0, 0);
    heard.codes.clear();
    menu->setSubMenuOffset(-10, -10);
    menu->hover(0, 1);
    ASSERT_EQ(menu->levels().size(), 2u);
    const DETAIL::StandardMenuControl& sub = *menu->levels()[1];
    EXPECT_EQ(sub.path(), (MenuPath{1}));
    EXPECT_EQ(sub.position(), (MenuPoint{100 + top.width() - 10, 50 + top.rowTop(1) - 2}));
    EXPECT_EQ(sub.position().y + sub.rowTop(0), 50 + top.rowTop(1)) << "the first row beside its entry";
    // Hovering another row closes it: 100102 with its path.
    menu->hover(0, 0);
    EXPECT_EQ(menu->levels().size(), 1u);
    ASSERT_EQ(heard.codes, (std::vector<int32_t>{kMenuLevelClosedEvent}));
    EXPECT_EQ(heard.paths.back(), (MenuPath{1}));
    // A separator or a sub-menu is no pick; "Two" is, by the mouse over
    // the form (its window coordinates are the screen's here).
    EXPECT_FALSE(menu->pick(0, 2));
    EXPECT_FALSE(menu->pick(0, 1));
    menu->hover(0, 1);
    heard.codes.clear();
    heard.paths.clear();
    const DETAIL::StandardMenuControl& open = *menu->levels()[1];
    const int32_t x = open.position().x + 20;
    const int32_t y = open.position().y + open.rowTop(1) + 5;
    QV::UIA::MouseEventData move{x, y, 0};
    form->handleEvent(QV::UIA::kMouseMoveEvent, reinterpret_cast<intptr_t>(&move));
    QV::UIA::MouseButtonEventData release{x, y, 0, 1, QV::UIA::kMouseRelease};
    form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->hasCapture());
    // Both levels closed (deepest first), then the pick.
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{kMenuLevelClosedEvent, kMenuLevelClosedEvent, kValueChangedEvent}));
    EXPECT_EQ(heard.paths.back(), (MenuPath{1, 1}));
    // The release of the click that opened the menu picks nothing, even
    // with the pointer on "Open"; a click there then picks it.
    ASSERT_TRUE(menu->popupAt({104, 54}));
    heard.codes.clear();
    const DETAIL::StandardMenuControl& first = *menu->levels()[0];
    QV::UIA::MouseButtonEventData opening{first.position().x + 20, first.position().y + first.rowTop(0) + 5, 0, 1,
                                          QV::UIA::kMouseRelease};
    form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&opening));
    EXPECT_TRUE(menu->isOpen());
    EXPECT_TRUE(heard.codes.empty());
    QV::UIA::MouseButtonEventData press = opening;
    press.action = QV::UIA::kMousePress;
    form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&opening));
    EXPECT_FALSE(menu->isOpen());
    ASSERT_FALSE(heard.codes.empty());
    EXPECT_EQ(heard.codes.back(), kValueChangedEvent);
    EXPECT_EQ(heard.paths.back(), (MenuPath{0})) << "\"Open\"";
    // A checkbox pick flips it; a press outside closes without a pick.
    ASSERT_TRUE(menu->popupAt({104, 54}));
    EXPECT_TRUE(menu->pick(0, 3));
    EXPECT_FALSE(static_cast<CheckboxMenuEntry*>(menu->entryAt({3}))->checked);
    ASSERT_TRUE(menu->popupAt({104, 54}));
    heard.codes.clear();
    QV::UIA::MouseButtonEventData away{5, 290, 0, 1, QV::UIA::kMousePress};
    form->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&away));
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->hasCapture());
    EXPECT_EQ(heard.codes, (std::vector<int32_t>{kMenuLevelClosedEvent}));
}

TEST_F(MenuControlsTest, AListenerMayEmptyTheTreeOnAPick)
{
    struct Emptier : ControlListener {
        PopupMenuControl* menu;
        bool onControlEvent(int32_t, int32_t code, intptr_t) override
        {
            if (code == kValueChangedEvent)
                menu->clearMenuTree();
            return true;
        }
    } emptier;
    emptier.menu = menu;
    menu->addListener(&emptier);
    ASSERT_TRUE(menu->popupAt({10, 10}));
    menu->hover(0, 1);
    EXPECT_TRUE(menu->pick(1, 0));
    EXPECT_TRUE(menu->isEmpty());
    EXPECT_EQ(heard.paths.back(), (MenuPath{1, 0}));
}

TEST_F(MenuControlsTest, MenuTreeResourceRoundTripsAndBoundsItsCounts)
{
    menu->setPictureIds(353, 448);
    menu->setSubMenuOffset(-4, 2);
    qgl_test::expectResourceRoundTrip(*menu);
    std::vector<uint8_t> bytes = qgl_test::writtenBytes(*menu);
    // The top count made larger than the bytes can hold: nothing is read.
    qgl_test::put32(bytes, qgl_test::partAt(bytes, "PMCB") + 12 + 16, 1000);
    PopupMenuControl copy;
    EXPECT_FALSE(qgl_test::readBytes(copy, bytes));
    EXPECT_TRUE(copy.isEmpty());
    EXPECT_EQ(copy.subMenuOffset(), (MenuPoint{-10, -10}));
}

// A level never runs past the screen: one taller than the screen is cut
// to it and scrolls (its strips while the pointer rests on them, the
// wheel), so that its last entry can be reached and picked; one opened
// near an edge moves back inside, and a sub-menu without room on its
// parent's right opens on its left.
// A level's ground comes from the skin: the style's list picture in
// picture mode, else the menu's first picture, else the plain look; the
// hot row stands on the second picture. Picture 353 is a framed plate of
// the skin, 9999 none.
TEST_F(MenuControlsTest, ALevelTakesItsGroundAndHotRowFromTheSkin)
{
    PictureManager* skin = form->pictureManager();
    ASSERT_NE(skin, nullptr);
    const QV::UIA::Picture* panel = skin->acquire(353, 0);
    ASSERT_NE(panel, nullptr);
    // Where the level shows them: the plate's left edge and its corner.
    const uint32_t kPanelEdge = panel->at(0, int32_t(panel->getFrameHeight()) / 2);
    const uint32_t kPanelCorner = panel->at(0, 0);
    skin->release(353);
    constexpr uint32_t kPlainEdge = 0xFF808080u;
    constexpr uint32_t kPlainHotRow = 0xFFCFCFCFu;
    ASSERT_NE(kPanelEdge, kPlainEdge);
    ASSERT_NE(kPanelCorner, kPlainHotRow);
    struct Case {
        const char* what;
        int32_t first, second, listMode, listPicture;
        uint32_t ground, hotRow;
    };
    const Case cases[] = {
        {"no pictures", 0, 0, 0, 0, kPlainEdge, kPlainHotRow},
        {"the first and second pictures", 353, 353, 0, 0, kPanelEdge, kPanelCorner},
        {"the list picture in picture mode", 0, 0, 3, 353, kPanelEdge, kPlainHotRow},
        {"a list picture in another mode", 0, 0, 1, 353, kPlainEdge, kPlainHotRow},
        {"a list picture the skin lacks", 353, 0, 3, 9999, kPanelEdge, kPlainHotRow},
        {"pictures the skin lacks", 9999, 9999, 0, 0, kPlainEdge, kPlainHotRow},
    };
    DETAIL::MenuDataTreeNode root;
    root.children.push_back(std::make_unique<DETAIL::MenuDataTreeNode>());
    root.children.back()->entry = std::make_unique<CommonMenuEntry>("Open", 10);
    for (const Case& c : cases) {
        DETAIL::StandardMenuControl level(root, {}, 0);
        level.setPictureIds(c.first, c.second);
        level.style().listMode = c.listMode;
        level.style().listPicture = c.listPicture;
        level.setRect({0, 0, 120, 100});
        level.attach(*form);
        level.setHotRow(0);
        QV::UIA::Picture picture;
        ASSERT_TRUE(picture.resize(130, 110, true));
        picture.fill(0xFF000000u);
        level.draw(picture);
        EXPECT_EQ(picture.at(0, 60), c.ground) << c.what;
        EXPECT_EQ(picture.at(1, level.rowTop(0)), c.hotRow) << c.what;
        level.detach();
    }
}

TEST_F(MenuControlsTest, LongMenusScrollOnTheScreenAndLevelsStayInsideIt)
{
    const auto monitors = backend.headlessScreens().monitors();
    backend.headlessScreens().setMonitors({{{0, 0, 1000, 700}, {0, 0, 1000, 660}}});
    QV::UIA::rebuildScreenList();
    struct Restore {
        decltype(backend.headlessScreens())& screens;
        decltype(backend.headlessScreens().monitors()) was;
        ~Restore()
        {
            screens.setMonitors(was);
            QV::UIA::rebuildScreenList();
        }
    } restore{backend.headlessScreens(), monitors};
    constexpr int32_t kRow = DETAIL::StandardMenuControl::kRowHeight;
    menu->clearMenuTree();
    for (int32_t i = 0; i < 129; ++i)
        menu->addMenuEntry({}, std::make_unique<CommonMenuEntry>("Voice group " + std::to_string(i + 1), 100 + i));

    ASSERT_TRUE(menu->popupAt({304, 404}));
    const DETAIL::StandardMenuControl& level = *menu->levels()[0];
    EXPECT_TRUE(level.scrolls());
    EXPECT_EQ(level.position().y, 0) << "moved up to the screen's top";
    EXPECT_EQ(level.height(), 660) << "as tall as the work area";
    EXPECT_EQ(level.position().x, 300);
    const auto moveTo = [&](int32_t x, int32_t y) {
        QV::UIA::MouseEventData at{x, y, 0};
        menu->handleScreenMouse(QV::UIA::kMouseMoveEvent, {x, y}, reinterpret_cast<intptr_t>(&at));
    };
    // The level now lies under the pointer that opened it: the window
    // layer's notice there and the release that follows pick nothing.
    menu->setRestingPointer({310, 410});
    moveTo(310, 410);
    QV::UIA::MouseButtonEventData up{310, 410, 0, 1, QV::UIA::kMouseRelease};
    menu->handleScreenMouse(QV::UIA::kMouseButtonEvent, {310, 410}, reinterpret_cast<intptr_t>(&up));
    EXPECT_TRUE(menu->isOpen()) << "the opening click's release picked an entry";
    EXPECT_TRUE(heard.paths.empty());
    // Rows below the view are not under the pointer; the bottom strip
    // scrolls while the pointer rests there.
    EXPECT_EQ(level.rowAt(10, level.height() - 4), -1);
    moveTo(310, level.height() - 4);
    auto& shown = *menu->levels()[0];
    shown.scrollTick(DETAIL::StandardMenuControl::kScrollStepMs * 3);
    EXPECT_EQ(shown.firstRowShown(), 3);
    shown.scrollTick(DETAIL::StandardMenuControl::kScrollStepMs * 500);
    const int32_t last = shown.rowCount() - 1;
    EXPECT_GE(shown.rowTop(last), kRow) << "the last row in view";
    EXPECT_LE(shown.rowTop(last) + kRow, shown.height() - kRow) << "the last row above the bottom strip";
    EXPECT_EQ(shown.rowAt(10, shown.rowTop(last) + 5), last);
    // Off the strip it stops; the wheel (away from the user) scrolls back.
    moveTo(310, shown.rowTop(last) + 5);
    const int32_t first = shown.firstRowShown();
    shown.scrollTick(DETAIL::StandardMenuControl::kScrollStepMs * 4);
    EXPECT_EQ(shown.firstRowShown(), first);
    EXPECT_TRUE(menu->handleScreenWheel({310, 300}, 120));
    EXPECT_EQ(shown.firstRowShown(), first - 3);
    EXPECT_FALSE(menu->handleScreenWheel({100, 300}, 120)) << "no level there";
    // The last entry picks as any other.
    shown.scrollToRow(last);
    const int32_t y = shown.rowTop(last) + 5;
    QV::UIA::MouseButtonEventData press{310, y, 0, 1, QV::UIA::kMousePress};
    menu->handleScreenMouse(QV::UIA::kMouseButtonEvent, {310, y}, reinterpret_cast<intptr_t>(&press));
    press.action = QV::UIA::kMouseRelease;
    menu->handleScreenMouse(QV::UIA::kMouseButtonEvent, {310, y}, reinterpret_cast<intptr_t>(&press));
    EXPECT_FALSE(menu->isOpen());
    ASSERT_FALSE(heard.paths.empty());
    EXPECT_EQ(heard.paths.back(), (MenuPath{last}));

    // Near the bottom right corner: a short menu moves inside, its
    // sub-menu opens on the left of it.
    menu->clearMenuTree();
    menu->addMenuEntry({}, std::make_unique<CommonMenuEntry>("Open", 10));
    menu->addMenuEntry({}, std::make_unique<SubMenuMenuEntry>("Recent", 11));
    menu->addMenuEntry({1}, std::make_unique<CommonMenuEntry>("One", 20));
    ASSERT_TRUE(menu->popupAt({990, 650}));
    const DETAIL::StandardMenuControl& small = *menu->levels()[0];
    EXPECT_FALSE(small.scrolls());
    EXPECT_EQ(small.position().x + small.width(), 1000);
    EXPECT_EQ(small.position().y + small.height(), 660);
    menu->hover(0, 1);
    ASSERT_EQ(menu->levels().size(), 2u);
    const DETAIL::StandardMenuControl& sub = *menu->levels()[1];
    EXPECT_EQ(sub.position().x, small.position().x - sub.width() + 10);
    EXPECT_LE(sub.position().y + sub.height(), 660);
    menu->close();
}

TEST_F(MenuControlsTest, APointerHeadingForAnOpenSubMenuKeepsIt)
{
    backend.headlessScreens().setMonitors({{{0, 0, 1000, 700}, {0, 0, 1000, 700}}});
    QV::UIA::rebuildScreenList();
    // 0 "Edit" > six entries, 1 "Copy", 2 "Paste": the sub-menu reaches
    // down past the rows below its entry.
    menu->clearMenuTree();
    menu->addMenuEntry({}, std::make_unique<SubMenuMenuEntry>("Edit", 1));
    for (int32_t i = 0; i < 6; ++i)
        menu->addMenuEntry({0}, std::make_unique<CommonMenuEntry>("Action " + std::to_string(i), 100 + i));
    menu->addMenuEntry({}, std::make_unique<CommonMenuEntry>("Copy", 2));
    menu->addMenuEntry({}, std::make_unique<CommonMenuEntry>("Paste", 3));
    const auto moveTo = [&](int32_t x, int32_t y) {
        QV::UIA::MouseEventData at{x, y, 0};
        menu->handleScreenMouse(QV::UIA::kMouseMoveEvent, {x, y}, reinterpret_cast<intptr_t>(&at));
    };
    // Opened in the middle of the screen the sub-menu lies on the right,
    // opened at the right edge on the left: the pointer heads for it
    // from the entry's far side.
    for (const int32_t openX : {300, 990}) {
        SCOPED_TRACE(openX);
        ASSERT_TRUE(menu->popupAt({openX, 200}));
        const DETAIL::StandardMenuControl& top = *menu->levels()[0];
        const int32_t rowMiddle = DETAIL::StandardMenuControl::kRowHeight / 2;
        const int32_t y0 = top.position().y + top.rowTop(0) + rowMiddle;
        const int32_t y1 = top.position().y + top.rowTop(1) + rowMiddle;
        const int32_t y2 = top.position().y + top.rowTop(2) + rowMiddle;
        moveTo(top.position().x + top.width() / 2, y0);
        ASSERT_EQ(menu->levels().size(), 2u);
        const DETAIL::StandardMenuControl& sub = *menu->levels()[1];
        const bool onRight = sub.position().x > top.position().x;
        EXPECT_EQ(onRight, openX == 300);
        // From the far side of "Edit" one row down, two rows' width
        // towards the sub-menu: over "Copy", which waits.
        const int32_t dir = onRight ? 1 : -1;
        const int32_t x0 = onRight ? top.position().x + 12 : top.position().x + top.width() - 12;
        moveTo(x0, y0);
        moveTo(x0 + dir * 2 * DETAIL::StandardMenuControl::kRowHeight, y1);
        EXPECT_EQ(menu->levels().size(), 2u) << "crossing \"Copy\" closed the sub-menu";
        EXPECT_EQ(top.hotRow(), 0);
        EXPECT_TRUE(menu->hasHeldRow());
        menu->tick(PopupMenuControlBase::kSubMenuGraceMs - 1);
        EXPECT_EQ(menu->levels().size(), 2u);
        // Into the sub-menu: its row is hovered, nothing waits any more.
        const int32_t inside = onRight ? sub.position().x + 20 : sub.position().x + sub.width() - 20;
        moveTo(inside, sub.position().y + sub.rowTop(2) + rowMiddle);
        EXPECT_FALSE(menu->hasHeldRow());
        ASSERT_EQ(menu->levels().size(), 2u);
        EXPECT_EQ(menu->levels()[1]->hotRow(), 2);
        menu->tick(PopupMenuControlBase::kSubMenuGraceMs);
        EXPECT_EQ(menu->levels().size(), 2u);

        // Back on "Edit", then straight down or away from the sub-menu:
        // "Copy" takes over at once.
        moveTo(x0, y0);
        moveTo(x0, y1);
        EXPECT_EQ(menu->levels().size(), 1u) << "a move straight down kept the sub-menu";
        EXPECT_EQ(top.hotRow(), 1);
        moveTo(x0, y0);
        ASSERT_EQ(menu->levels().size(), 2u);
        moveTo(x0 - dir * 6, y1);
        EXPECT_EQ(menu->levels().size(), 1u) << "a move away from the sub-menu kept it";

        // On the way, the pointer stops on "Paste": after the grace time
        // "Paste" is hovered and the sub-menu goes.
        moveTo(x0, y0);
        ASSERT_EQ(menu->levels().size(), 2u);
        moveTo(x0 + dir * 3 * DETAIL::StandardMenuControl::kRowHeight, y2);
        ASSERT_EQ(menu->levels().size(), 2u);
        menu->tick(PopupMenuControlBase::kSubMenuGraceMs / 2);
        EXPECT_EQ(menu->levels().size(), 2u);
        menu->tick(PopupMenuControlBase::kSubMenuGraceMs / 2);
        EXPECT_EQ(menu->levels().size(), 1u);
        EXPECT_EQ(menu->levels()[0]->hotRow(), 2);
        EXPECT_FALSE(menu->hasHeldRow());
        menu->close();
    }
}

TEST_F(MenuControlsTest, InAWindowEachLevelShowsInAPopupThatGoesWithIt)
{
    namespace pw = platform::window;
    backend.headlessScreens().setMonitors({{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}}});
    QV::UIA::rebuildScreenList();
    Window<QV::UIA::StandaloneWindow> frame(nullptr, &manager);
    QV::UIA::WindowDescription d;
    d.flags = QV::UIA::WindowDescription::kPositionGiven;
    d.left = 40;
    d.top = 40;
    d.setTitle("Menu host");
    ASSERT_TRUE(frame.open(d));
    pw::WindowSystem& ws = backend.windows();
    const QV::UIA::Point origin = frame.clientToScreen({0, 0});
    ASSERT_TRUE(menu->popupAt({origin.x + 104, origin.y + 54}));
    DETAIL::MenuLevelWindow* top = menu->levelWindow(0);
    ASSERT_NE(top, nullptr);
    const DETAIL::StandardMenuControl& first = *menu->levels()[0];
    EXPECT_EQ(top->clientToScreen({0, 0}), first.position());
    EXPECT_EQ(top->getSize(true), (QV::UIA::Size{first.width(), first.height()}));
    EXPECT_TRUE(top->isVisible());
    EXPECT_EQ(top->parentOrOwner(), &frame);
    // The popup's own move over "Recent" opens the sub-menu in a second
    // popup at the second level's place.
    const pw::WindowHandle topHandle = top->getHandle();
    ws.sendMessage(topHandle, pw::WM_MOUSEMOVE, 0, pw::makePointLParam(20, first.rowTop(1) + 5));
    ASSERT_EQ(menu->levels().size(), 2u);
    DETAIL::MenuLevelWindow* sub = menu->levelWindow(1);
    ASSERT_NE(sub, nullptr);
    const DETAIL::StandardMenuControl& second = *menu->levels()[1];
    EXPECT_EQ(sub->clientToScreen({0, 0}), second.position());
    EXPECT_EQ(first.hotRow(), 1);
    // A click on "Two" in the second popup picks it; both popups go, the
    // one handling the click once it is done with it.
    const pw::WindowHandle subHandle = sub->getHandle();
    const intptr_t two = pw::makePointLParam(20, second.rowTop(1) + 5);
    ws.sendMessage(subHandle, pw::WM_LBUTTONDOWN, 0, two);
    ws.sendMessage(subHandle, pw::WM_LBUTTONUP, 0, two);
    EXPECT_FALSE(menu->isOpen());
    EXPECT_FALSE(menu->hasCapture());
    EXPECT_EQ(heard.paths.back(), (MenuPath{1, 1}));
    EXPECT_FALSE(ws.isWindow(topHandle));
    EXPECT_FALSE(ws.isWindow(subHandle));
    EXPECT_EQ(menu->levelWindow(0), nullptr);
    // A key released over a popup reaches the window the menu belongs to,
    // where it was pressed before the menu opened (a note key held).
    ASSERT_TRUE(menu->popupAt({origin.x + 104, origin.y + 54}));
    ASSERT_NE(menu->levelWindow(0), nullptr);
    const int32_t releases = form->count(QV::UIA::kKeyUpEvent);
    ws.sendMessage(menu->levelWindow(0)->getHandle(), pw::WM_KEYUP, 'Z', pw::makeKeyLParam(0x2C, false, true));
    EXPECT_EQ(form->count(QV::UIA::kKeyUpEvent), releases + 1);
    EXPECT_TRUE(menu->isOpen()) << "the release leaves the menu open";
    menu->close();
    // The frame closing under an open menu takes the popups with it.
    ASSERT_TRUE(menu->popupAt({origin.x + 104, origin.y + 54}));
    ASSERT_NE(menu->levelWindow(0), nullptr);
    frame.close();
    EXPECT_EQ(menu->levelWindow(0), nullptr);
    menu->close();
}

// --- Progress ------------------------------------------------------------------------------

// A job of 100 steps reporting each one.
class CountingJob : public QV::UIA::TimerJob {
public:
    using TimerJob::TimerJob;
    void reportProgress() override
    {
        if (indicator()) {
            indicator()->progressText(std::to_string(done) + " %");
            indicator()->progressFraction(done / 100.0);
        }
    }
    bool step() override
    {
        ++done;
        return done < 100;
    }
    int32_t done = 0;
};

// The indicator records what it was shown.
class RecordingProgressForm : public ProgressFormBase {
public:
    void progressText(const std::string& text) override
    {
        texts.push_back(text);
        ProgressFormBase::progressText(text);
    }
    std::vector<std::string> texts;
};

TEST_F(MenuControlsTest, ProgressShowsEveryStepAndCancelEndsTheJob)
{
    RecordingProgressForm shown;
    CountingJob job(&shown);
    ASSERT_TRUE(job.start());
    while (job.isScheduled())
        job.handleEvent(QV::UIA::kTimerTickEvent, 0);
    // 0 % when scheduled, then before every further step, in order (the
    // layer reports before a step runs).
    std::vector<std::string> distinct;
    for (const std::string& text : shown.texts)
        if (distinct.empty() || distinct.back() != text)
            distinct.push_back(text);
    ASSERT_EQ(distinct.size(), 100u);
    for (int32_t k = 0; k < 100; ++k)
        EXPECT_EQ(distinct[std::size_t(k)], std::to_string(k) + " %");
    EXPECT_EQ(shown.fraction(), 0.99);
    EXPECT_EQ(job.done, 100);
    EXPECT_TRUE(shown.isFinished());

    ProgressDialogBase dialog;
    dialog.setResourceManager(&resources);
    auto owned = std::make_unique<CountingJob>(&dialog.progressForm());
    CountingJob* running = owned.get();
    ASSERT_TRUE(dialog.startJob(std::move(owned)));
    for (int i = 0; i < 30; ++i)
        running->handleEvent(QV::UIA::kTimerTickEvent, 0);
    EXPECT_EQ(dialog.progressForm().text(), "30 %");
    // Cancel, as the button's press tells it: the job goes, its timer too.
    qgl_test::click(dialog.formManager(), 300, 90);
    EXPECT_TRUE(dialog.wasCancelled());
    EXPECT_EQ(dialog.job(), nullptr);
    EXPECT_FALSE(dialog.progressForm().mayContinue());
    EXPECT_TRUE(dialog.progressForm().isFinished());
}

} // namespace
