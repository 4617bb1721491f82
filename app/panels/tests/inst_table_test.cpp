// The bank program table in the large bank header, built from the program's
// forms for a real engine: the cells' texts and looks, the hit test's
// margin, the drag threshold, picking the current program by a click (and
// nothing for a click on the current one), moving a program by dragging,
// and drops that collect their targets before loading (and then load the
// saved instrument files): taken positions are replaced only at the drop
// cell, audio files make one instrument there.
#include "inst_header_support.h"

#include "app/panels/inst_table.h"

#include "engine/model/engine.h"
#include "engine/model/program.h"

#include "ui/toolkit/popup_menu.h"
#include "ui/window/drag_drop.h"
#include "ui/window/window_events.h"

#include "testsupport/path_test_support.h"

#include <cstdlib>

namespace {

class InstTableTest : public panelstest::HeaderTest {
protected:
    static constexpr int32_t kSlot = 3;
    static constexpr int32_t kBase = kSlot * 128;

    InstTableSubForm* table()
    {
        InstContainer* header = bankHeader(kSlot);
        if (!header)
            return nullptr;
        auto* host = dynamic_cast<InstTableSubFormControl*>(
            static_cast<QV::QGL::Form*>(header)->findControl(InstHeaderBase::kProgramTable));
        InstTableSubForm* made = host ? host->table() : nullptr;
        if (made)
            made->refreshCells();
        return made;
    }
    static QV::GP::Rect cellRect(InstTableSubForm& t, int32_t i) { return t.cell(i)->rect(); }
    int32_t pending() { return manager->editContext().pendingCount(); }
    std::filesystem::path tone(const std::string& name)
    {
        const std::filesystem::path wav = temp.path() / (name + ".wav");
        EXPECT_EQ(zt::runCommand("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 0.05 sine 330").exitCode,
                  0);
        return wav;
    }
};

TEST_F(InstTableTest, CellsShowNumbersAndNamesTheCurrentProgramAndHitWithTheirMargin)
{
    makeBank(kSlot, {0, 2}, 0);
    InstTableSubForm* t = table();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->cell(0)->text(), "001 - Program 0");
    EXPECT_EQ(t->cell(1)->text(), "002 - ");
    EXPECT_EQ(t->cell(2)->text(), "003 - Program 2");
    EXPECT_EQ(t->cell(0)->pictureId(), InstTableSubForm::kCurrentPicture);
    EXPECT_EQ(t->cell(1)->pictureId(), InstTableSubForm::kPlainPicture);
    // Cells lie four a row; the hit test reaches 4 pixels beyond a cell.
    const QV::GP::Rect first = cellRect(*t, 0);
    EXPECT_EQ(first.left, 1);
    EXPECT_EQ(cellRect(*t, 4).top, cellRect(*t, 0).bottom + 1);
    const int32_t y = (first.top + first.bottom) / 2;
    EXPECT_EQ(t->hitCell(first.left - 3, y), 0);
    EXPECT_EQ(t->hitCell(first.left - 5, y), -1);
}

TEST_F(InstTableTest, AClickPicksTheCurrentProgramAndADragBeyondEightPixelsMovesIt)
{
    makeBank(kSlot, {0, 2}, 0);
    InstTableSubForm* t = table();
    ASSERT_NE(t, nullptr);
    const QV::GP::Rect zero = cellRect(*t, 0);
    const int32_t x = zero.left + 20;
    const int32_t y = (zero.top + zero.bottom) / 2;
    // Releasing on the current program's cell changes and queues nothing.
    const int32_t before = pending();
    t->press(x, y);
    t->release(x, y);
    EXPECT_EQ(pending(), before);
    EXPECT_EQ(engine->rack().slot(kSlot)->curProgramChangeNum, 0);
    // A click on program 2's cell makes it current.
    const QV::GP::Rect two = cellRect(*t, 2);
    t->press(two.left + 20, y);
    t->release(two.left + 20, y);
    EXPECT_EQ(engine->rack().slot(kSlot)->curProgramChangeNum, 2);
    EXPECT_GT(pending(), before);

    // 8 pixels start no drag, 9 do; released on cell 5 the program moves.
    t->press(x, y);
    t->move(x + 8, y);
    EXPECT_FALSE(t->dragging());
    t->move(x + 9, y);
    EXPECT_TRUE(t->dragging());
    const QV::GP::Rect five = cellRect(*t, 5);
    t->move(five.left + 20, (five.top + five.bottom) / 2);
    t->release(five.left + 20, (five.top + five.bottom) / 2);
    EXPECT_FALSE(t->dragging());
    EXPECT_EQ(engine->rack().program(kBase), nullptr);
    ASSERT_NE(engine->rack().program(kBase + 5), nullptr);
    EXPECT_STREQ(engine->rack().program(kBase + 5)->name.text(), "Program 0");

    // The cell menu's "Delete" on program 2's cell removes it.
    QV::UIA::MouseButtonEventData right{two.left + 20 - t->clientRect().left, y, 0, 2, QV::UIA::kMousePress};
    t->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&right));
    auto* menu = dynamic_cast<QV::QGL::PopupMenu*>(t->findControl(InstTableSubForm::kCellMenuId));
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->itemCount(), 1);
    menu->selectItem(0);
    EXPECT_EQ(engine->rack().program(kBase + 2), nullptr);
}

// The bank's current program is an instrument, not a cell: dragged to an
// empty cell or onto another program, the current mark goes with it and
// never stays on the emptied cell.
TEST_F(InstTableTest, ADraggedCurrentProgramStaysCurrentAtItsNewCell)
{
    makeBank(kSlot, {0, 2}, 0);
    InstTableSubForm* t = table();
    ASSERT_NE(t, nullptr);
    const auto drag = [&](int32_t from, int32_t to) {
        const QV::GP::Rect a = cellRect(*t, from);
        const QV::GP::Rect b = cellRect(*t, to);
        const int32_t ay = (a.top + a.bottom) / 2;
        t->press(a.left + 20, ay);
        t->move(a.left + 40, ay);
        ASSERT_TRUE(t->dragging());
        t->move(b.left + 20, (b.top + b.bottom) / 2);
        t->release(b.left + 20, (b.top + b.bottom) / 2);
        t->move(-20, ay); // off the cells: no hover look
        t->refreshCells();
    };
    const auto current = [&] { return engine->rack().slot(kSlot)->curProgramChangeNum; };
    // {from, to, the cell then current, the name of its program}
    const struct {
        int32_t from, to, current;
        const char* name;
    } steps[] = {
        {0, 7, 7, "Program 0"}, // to an empty cell
        {7, 2, 2, "Program 0"}, // onto another program: they trade cells
        {7, 2, 7, "Program 0"}, // the other program onto the current one
    };
    for (const auto& step : steps) {
        drag(step.from, step.to);
        EXPECT_EQ(current(), step.current) << step.from << " to " << step.to;
        ASSERT_NE(engine->rack().program(kBase + step.current), nullptr);
        EXPECT_STREQ(engine->rack().program(kBase + step.current)->name.text(), step.name);
        EXPECT_EQ(t->cell(step.current)->pictureId(), InstTableSubForm::kCurrentPicture);
        const int32_t other = step.current == step.from ? step.to : step.from;
        EXPECT_NE(t->cell(other)->pictureId(), InstTableSubForm::kCurrentPicture);
    }
}

// Scrolled down, the table takes the pointer's events on the cell under
// the pointer, not on one higher up: a click, the cell menu's "Delete" on an
// empty cell (which once removed a program rows above it) and a drag over
// a cell; a drag above the view scrolls it up.
TEST_F(InstTableTest, AScrolledTableActsOnTheCellUnderThePointer)
{
    makeBank(kSlot, {0, 2, 16}, 0);
    InstTableSubForm* t = table();
    ASSERT_NE(t, nullptr);
    // Two rows scrolled away: cells 16 to 19 are the view's third row.
    const int32_t scrolled = -cellRect(*t, 8).top;
    ASSERT_TRUE(t->scrollTo({0, scrolled}));
    ASSERT_EQ(t->scrollOffset().y, scrolled);
    ASSERT_LT(cellRect(*t, 19).bottom + scrolled, t->clientRect().height()) << "row 5 is in view";
    // Where a cell lies in the form, as mouse events give it.
    const auto formX = [&](int32_t c) { return cellRect(*t, c).left + 20 + t->clientRect().left; };
    const auto formY = [&](int32_t c) { return cellRect(*t, c).top + 3 + t->clientRect().top + scrolled; };
    const auto mouse = [&](int32_t c, int32_t button, int32_t action) {
        QV::UIA::MouseButtonEventData event{formX(c), formY(c), 0, button, action};
        t->handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&event));
    };

    mouse(16, 1, QV::UIA::kMousePress);
    mouse(16, 1, QV::UIA::kMouseRelease);
    EXPECT_EQ(engine->rack().slot(kSlot)->curProgramChangeNum, 16) << "the clicked program is current";

    mouse(18, 2, QV::UIA::kMousePress);
    auto* menu = dynamic_cast<QV::QGL::PopupMenu*>(t->findControl(InstTableSubForm::kCellMenuId));
    ASSERT_NE(menu, nullptr);
    menu->selectItem(0);
    for (const int32_t kept : {0, 2, 16})
        EXPECT_NE(engine->rack().program(kBase + kept), nullptr) << "Delete on empty cell 18 removed " << kept;

    QV::UIA::DragDropData over;
    const QV::GP::Rect origin = t->toWindow(QV::GP::Rect{0, 0, 1, 1});
    over.x = origin.left + formX(17);
    over.y = origin.top + formY(17);
    t->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&over));
    EXPECT_EQ(t->cell(17)->pictureId(), InstTableSubForm::kHoverPicture) << "the drop would go to cell 17";
    EXPECT_EQ(t->cell(1)->pictureId(), InstTableSubForm::kPlainPicture);
    QV::UIA::DragDropData left;
    t->handleEvent(QV::UIA::kDragLeaveEvent, reinterpret_cast<intptr_t>(&left));

    const QV::GP::Rect sixteen = cellRect(*t, 16);
    t->press(sixteen.left + 20, sixteen.top + 3);
    t->move(sixteen.left + 40, sixteen.top + 3);
    ASSERT_TRUE(t->dragging());
    t->move(sixteen.left + 40, -scrolled - 10);
    EXPECT_GT(t->scrollOffset().y, scrolled) << "dragged above the view, the table scrolls up";
    t->release(-20, -20);
}

TEST_F(InstTableTest, DropsCollectTheirTargetsFirstAndAudioFilesMakeOneInstrumentAtTheCell)
{
    makeBank(kSlot, {5, 6}, 5);
    InstTableSubForm* t = table();
    ASSERT_NE(t, nullptr);
    using Item = InstTableSubForm::DropItem;
    auto instrument = [&](const char* name) {
        Item item;
        item.path = posixPath((temp.path() / name).string());
        item.instrument = true;
        return item;
    };
    // Only asked: welcome, nothing done.
    t->setDropTarget(5);
    EXPECT_TRUE(t->dropItems({instrument("a.zqi")}, true));
    EXPECT_TRUE(t->lastTargets().empty());
    // Three instrument files on cell 5 with 5 and 6 taken: 5, 7 and 8,
    // each loaded from its file (named after it); 6 keeps its program.
    for (const char* file : {"a.zqi", "b.zqi", "c.zqi"})
        ASSERT_EQ(engine->savePatchFile(0, diskPath(temp.path() / file), BPath(), 0, false, -1, false, false, nullptr), 0);
    EXPECT_TRUE(t->dropItems({instrument("a.zqi"), instrument("b.zqi"), instrument("c.zqi")}, false));
    EXPECT_EQ(t->lastTargets(), (std::vector<int32_t>{kBase + 5, kBase + 7, kBase + 8}));
    const std::pair<int32_t, const char*> loaded[] = {{5, "a"}, {6, "Program 6"}, {7, "b"}, {8, "c"}};
    for (const auto& [cell, name] : loaded) {
        const BProgram* program = engine->rack().program(kBase + cell);
        ASSERT_NE(program, nullptr) << cell;
        EXPECT_STREQ(program->name.text(), name) << cell;
        if (cell != 6)
            EXPECT_EQ(program->zoneCount(), 1) << cell;
    }

    // Audio files (with instrument files in the same drop): one instrument
    // made of the samples at the drop cell.
    Item first;
    first.path = posixPath(tone("one").string());
    first.sample = true;
    Item second = first;
    second.path = posixPath(tone("two").string());
    t->setDropTarget(9);
    EXPECT_TRUE(t->dropItems({instrument("d.zqi"), first, second}, false));
    EXPECT_EQ(t->lastTargets(), (std::vector<int32_t>{kBase + 10}));
    t->setDropTarget(9);
    EXPECT_TRUE(t->dropItems({first, second}, false));
    EXPECT_EQ(t->lastTargets(), (std::vector<int32_t>{kBase + 9}));
    BProgram* made = engine->rack().program(kBase + 9);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->zoneCount(), 2);
}

// An instrument file dropped on the table that the loader cannot read is
// named to the user, and its cell keeps what it held; the files after it
// still load. Samples none of which can be read make no program.
TEST_F(InstTableTest, ADroppedFileThatCannotBeLoadedIsReportedAndItsCellKeepsItsProgram)
{
    makeBank(kSlot, {5}, 5);
    InstTableSubForm* t = table();
    ASSERT_NE(t, nullptr);
    zt::writeFile(temp.path() / "broken.zqi", std::string("not a patch at all"));
    ASSERT_EQ(engine->savePatchFile(0, diskPath(temp.path() / "good.zqi"), BPath(), 0, false, -1, false, false,
                                    nullptr),
              0);
    InstTableSubForm::DropItem broken;
    broken.path = posixPath((temp.path() / "broken.zqi").string());
    broken.instrument = true;
    InstTableSubForm::DropItem good = broken;
    good.path = posixPath((temp.path() / "good.zqi").string());
    t->setDropTarget(5);
    EXPECT_TRUE(t->dropItems({broken, good}, false));
    EXPECT_EQ(boxTexts(), std::vector<std::string>{
                              "\"broken.zqi\" could not be loaded.\n\nThe file format is not supported or corrupt."});
    ASSERT_NE(engine->rack().program(kBase + 5), nullptr);
    EXPECT_STREQ(engine->rack().program(kBase + 5)->name.text(), "Program 5");
    ASSERT_NE(engine->rack().program(kBase + 6), nullptr);
    EXPECT_STREQ(engine->rack().program(kBase + 6)->name.text(), "good");

    // A sample that cannot be read leaves no empty program in the bank:
    // the sample loader's question is the one box.
    zt::writeFile(temp.path() / "noise.wav", std::string("RIFF but not really"));
    InstTableSubForm::DropItem noise;
    noise.path = posixPath((temp.path() / "noise.wav").string());
    noise.sample = true;
    t->setDropTarget(9);
    EXPECT_TRUE(t->dropItems({noise}, false));
    EXPECT_EQ(engine->rack().program(kBase + 9), nullptr);
    ASSERT_EQ(presenter->shown().size(), 2u);
    EXPECT_EQ(presenter->shown().back().text.find("ERROR: could not load sample ("), 0u);
    EXPECT_EQ(engine->rack().slot(kSlot)->programList, (std::vector<int16_t>{5, 6}));
    EXPECT_EQ(engine->slotCurrentProgram(kSlot), 5);
}

// A bank filled or rearranged in its table no longer matches its file,
// though each program it holds is as loaded: removing the bank asks, as for
// an edited program, so the user's arrangement is not lost unasked.
TEST_F(InstTableTest, ABankFilledOrRearrangedInItsTableAsksBeforeItIsRemoved)
{
    ASSERT_EQ(engine->savePatchFile(0, diskPath(temp.path() / "a.zqi"), BPath(), 0, false, -1, false, false, nullptr),
              0);
    InstTableSubForm::DropItem item;
    item.path = posixPath((temp.path() / "a.zqi").string());
    item.instrument = true;
    using Presenter = qv::platform::HeadlessPresenter;
    using Button = qv::platform::BoxButton;
    const auto removeCancelled = [&](const char* step) {
        InstContainer* bank = bankHeader(kSlot);
        ASSERT_NE(bank, nullptr) << step;
        presenter->script(Presenter::Action::press(Button::cancel));
        const std::size_t asked = presenter->shown().size();
        bank->removeModule();
        ASSERT_EQ(presenter->shown().size(), asked + 1) << step;
        EXPECT_EQ(presenter->shown().back().text, "Save changes to instrument?") << step;
        EXPECT_EQ(engine->rack().slot(kSlot)->kind(), BProgramContainer::kBank) << step;
    };

    struct Case {
        const char* step;
        bool drop; // else a drag from cell 0 to cell 5
    };
    for (const Case& c : {Case{"drop", true}, Case{"move", false}}) {
        makeBank(kSlot, {0, 2}, 0);
        ASSERT_FALSE(engine->isAnyInstrumentModified(-1)) << c.step;
        InstTableSubForm* t = table();
        ASSERT_NE(t, nullptr) << c.step;
        if (c.drop) {
            t->setDropTarget(4);
            ASSERT_TRUE(t->dropItems({item}, false));
            ASSERT_NE(engine->rack().program(kBase + 4), nullptr);
        } else {
            const QV::GP::Rect zero = cellRect(*t, 0);
            const QV::GP::Rect five = cellRect(*t, 5);
            const int32_t y = (zero.top + zero.bottom) / 2;
            t->press(zero.left + 20, y);
            t->move(zero.left + 40, y);
            t->move(five.left + 20, (five.top + five.bottom) / 2);
            t->release(five.left + 20, (five.top + five.bottom) / 2);
            ASSERT_NE(engine->rack().program(kBase + 5), nullptr);
        }
        EXPECT_TRUE(engine->isAnyInstrumentModified(-1)) << c.step;
        removeCancelled(c.step);
        engine->removeRackSlot(kSlot);
    }
}

// A control of the table's container side: it takes every drag that
// reaches it.
class DropCatcher : public QV::QGL::Control {
public:
    bool handleEvent(int32_t code, intptr_t) override
    {
        if (code == QV::UIA::kDragOverEvent || code == QV::UIA::kDropEvent)
            codes.push_back(code);
        return true;
    }
    std::vector<int32_t> codes;
};

// A drag outside every cell is not the table's: it goes on to the
// container's handling, which hands it to the control there.
TEST_F(InstTableTest, ADragOutsideEveryCellGoesToTheContainer)
{
    makeBank(kSlot, {5}, 5);
    InstTableSubForm* t = table();
    ASSERT_NE(t, nullptr);
    // A point of the table no cell's hit area reaches.
    QV::GP::Rect spare{};
    bool found = false;
    for (int32_t y = t->height() - 1; y >= 0 && !found; --y)
        for (int32_t x = t->width() - 1; x >= 0 && !found; --x)
            if (t->hitCell(x, y) < 0 && t->hitCell(x - 4, y) < 0 && t->hitCell(x, y - 4) < 0) {
                spare = {x - 4, y - 4, x, y};
                found = true;
            }
    ASSERT_TRUE(found);
    auto made = std::make_unique<DropCatcher>();
    made->setRect(spare);
    DropCatcher* catcher = made.get();
    t->addControl(std::move(made));

    const QV::GP::Rect origin = t->toWindow(QV::GP::Rect{0, 0, 1, 1});
    QV::UIA::DragDropData drag;
    drag.x = origin.left + t->clientRect().left + spare.left + 2 - t->scrollOffset().x;
    drag.y = origin.top + t->clientRect().top + spare.top + 2 - t->scrollOffset().y;
    EXPECT_TRUE(t->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag)));
    EXPECT_TRUE(t->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag)));
    EXPECT_EQ(catcher->codes, (std::vector<int32_t>{QV::UIA::kDragOverEvent, QV::UIA::kDropEvent}));

    // Over a cell the table answers itself: an empty drag is refused there
    // and never reaches the container.
    catcher->codes.clear();
    const QV::GP::Rect c = cellRect(*t, 5);
    drag.x = origin.left + t->clientRect().left + c.left + 2 - t->scrollOffset().x;
    drag.y = origin.top + t->clientRect().top + c.top + 2 - t->scrollOffset().y;
    EXPECT_FALSE(t->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag)));
    EXPECT_TRUE(catcher->codes.empty());
}

} // namespace
