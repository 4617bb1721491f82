// List rows on the headless window layer: where a row drag starts, drags
// over the rows and drops through the layer's scripted drags, the drop
// marker in the frame's pixels, keep-selection, the select buttons and the
// rows painted below the last; in-place editing of cells; lists changed
// from inside their own drop and edit notices.
#include "toolkit_window_support.h"

#include "ui/toolkit/frame.h"
#include "ui/toolkit/list_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/toolkit/value_edit_control.h"

#include "ui/window/clipboard_format.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "ui/window/picture.h"

#include "platform/headless/headless_services.h"

#include <functional>
#include <map>
#include <set>

namespace {

using namespace QV::QGL;
using platform::headless::DragInput;
using QV::GP::Rect;
namespace pw = platform::window;

constexpr uint32_t kRowsFormColour = 0xFF102030u;
constexpr uint32_t kRowsPaneColour = 0xFF202020u;
constexpr uint32_t kRowsMarkerColour = 0xFFFF8000u;

// A list whose cells in the editable columns may be edited.
class EditableList : public ListControl2 {
public:
    bool isCellEditable(int32_t row, int32_t column) const override { return row >= 0 && editable.count(column); }
    std::set<int32_t> editable;
};

// What the list's listener heard, and what it does on a code.
class ListHearer : public ControlListener {
public:
    struct Heard {
        int32_t id;
        int32_t code;
        int32_t row; // the row, column position or width notice's data
        std::string text;
    };
    bool onControlEvent(int32_t id, int32_t code, intptr_t data) override
    {
        Heard heard{id, code, -1, {}};
        switch (code) {
        case kListDragStartEvent:
            heard.row = reinterpret_cast<const ListCellEvent*>(data)->row;
            break;
        case kListDragLeaveEvent:
        case kListDragOverEvent:
        case kListDropEvent:
            heard.row = reinterpret_cast<const ListDragEvent*>(data)->row;
            break;
        case kCellEditStartEvent:
            heard.row = reinterpret_cast<const ListCell*>(data)->row;
            break;
        case kValueChangedEvent:
            if (id == DETAIL::ListControlDefImpl::kTextEditorId)
                heard.text = reinterpret_cast<const TextEditResult*>(data)->text;
            else if (id == DETAIL::ListControlDefImpl::kValueEditorId)
                heard.text = std::to_string(int(reinterpret_cast<const ValueEditRecord*>(data)->value.number));
            break;
        case kRowSelectedEvent:
        case kRowDeselectedEvent:
        case kSortClickEvent:
            heard.row = int32_t(data);
            break;
        default:
            break;
        }
        log.push_back(heard);
        const auto action = on.find(code);
        return action != on.end() && action->second(data);
    }
    std::vector<Heard> of(int32_t code) const
    {
        std::vector<Heard> found;
        for (const Heard& heard : log)
            if (heard.code == code)
                found.push_back(heard);
        return found;
    }
    std::vector<int32_t> rowsOf(int32_t code) const
    {
        std::vector<int32_t> rows;
        for (const Heard& heard : of(code))
            rows.push_back(heard.row);
        return rows;
    }
    std::vector<int32_t> codes() const
    {
        std::vector<int32_t> all;
        for (const Heard& heard : log)
            all.push_back(heard.code);
        return all;
    }

    std::map<int32_t, std::function<bool(intptr_t)>> on;
    std::vector<Heard> log;
};

class RowsPayload : public QV::UIA::InternalPayload {
public:
    RowsPayload() : InternalPayload(type()) {}
    static int32_t type()
    {
        static const int32_t id = QV::UIA::registerInternalType("TestListRows");
        return id;
    }
};

// A form of 300 x 200 with a list of 5 rows of 16 pixels at its top-left
// corner (200 x 100, no margins, no header; columns of 60 and 80), in a
// form manager; the window is opened by the tests that need it, at the
// screen's origin.
class ListRowsTest : public qgl_test::ToolkitWindowTest {
protected:
    void SetUp() override
    {
        ToolkitWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        manager.setFlags(FormManager::kOpenAddedForms);
        manager.setResourceManager(&resources);
        form = qgl_test::makeForm<Form>(0, 0, 300, 200, kRowsFormColour);
        auto made = std::make_unique<EditableList>();
        made->setRect({0, 0, 200, 100});
        made->setMargins(0, 0, 0, 0);
        made->setHeaderHidden(true);
        made->setColumnCount(2);
        made->setColumnWidth(0, 60);
        made->setColumnWidth(1, 80);
        made->setCellKind(1, DETAIL::ListControlDefImpl::kValueCell);
        made->setRowHeight(16);
        made->setFont(1);
        for (int i = 0; i < 5; ++i) {
            const int32_t row = made->addRow();
            made->setCellText(row, 0, "row " + std::to_string(i));
            made->setCellText(row, 1, std::to_string(10 * i));
        }
        list = static_cast<EditableList*>(form->addControl(std::move(made)));
        list->addListener(&hearer);
        list->setDropMarkerColour(kRowsMarkerColour);
        manager.addForm(*form, -1, true);
    }
    void TearDown() override
    {
        frame.reset();
        ToolkitWindowTest::TearDown();
    }
    void openWindow()
    {
        frame = std::make_unique<Window<QV::UIA::PopupWindow>>(nullptr, &manager);
        ASSERT_TRUE(qgl_test::openDropFrame(*frame, backend, 300, 200));
    }
    void tick()
    {
        clock.advance(40'000);
        QV::UIA::TimerTick tick{nullptr, 40};
        frame->handleEvent(QV::UIA::kTimerTickEvent, reinterpret_cast<intptr_t>(&tick));
    }
    void mouse(int32_t action, int32_t x, int32_t y, int32_t modifiers = 0, int32_t which = 1)
    {
        QV::UIA::MouseButtonEventData m{x, y, modifiers, which, action};
        manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&m));
    }
    void click(int32_t x, int32_t y, int32_t modifiers = 0, int32_t which = 1)
    {
        mouse(QV::UIA::kMousePress, x, y, modifiers, which);
        mouse(QV::UIA::kMouseRelease, x, y, modifiers, which);
    }
    // A press on row 2, the delay, and a move that starts the drag.
    void dragRowTwo()
    {
        mouse(QV::UIA::kMousePress, 10, 40);
        clock.advance(300'000);
        qgl_test::moveTo(manager, 10, 46);
    }
    void key(int32_t code)
    {
        QV::UIA::KeyEventData k{code, -1, true};
        manager.handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&k));
    }
    void type(const char* text) { manager.handleEvent(QV::UIA::kTextEvent, reinterpret_cast<intptr_t>(text)); }
    // A drag over the window at a point, sent as the layer sends it.
    bool dragOver(int32_t x, int32_t y)
    {
        QV::UIA::DragDropData drag;
        drag.x = x;
        drag.y = y;
        drag.offeredEffects = pw::DROPEFFECT_COPY | pw::DROPEFFECT_MOVE;
        return manager.handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag));
    }
    // Listeners that start a drag of rows on 100102 and answer 100104 for
    // the rows `accepted` holds, accepting the drop for the list.
    void startsDragsAndAccepts(std::set<int32_t> accepted)
    {
        hearer.on[kListDragStartEvent] = [this](intptr_t) {
            RowsPayload payload;
            QV::UIA::startInternalDrag(&payload, pw::DROPEFFECT_MOVE | pw::DROPEFFECT_COPY, frame.get());
            return true;
        };
        hearer.on[kListDragOverEvent] = [this, accepted](intptr_t data) {
            auto& event = *reinterpret_cast<ListDragEvent*>(data);
            marksSeen.push_back(list->dropMarkerRow());
            if (!accepted.count(event.row))
                return false;
            event.drag->acceptDrop(list->dropTarget(), pw::DROPEFFECT_MOVE);
            return true;
        };
    }
    static DragInput move(int32_t x, int32_t y) { return {DragInput::Kind::Move, {x, y}, pw::MK_LBUTTON}; }
    static DragInput release() { return {DragInput::Kind::Release, {}, 0}; }

    FormManager manager;
    std::unique_ptr<Form> form;
    EditableList* list = nullptr;
    ListHearer hearer;
    std::vector<int32_t> marksSeen;
    std::unique_ptr<Window<QV::UIA::PopupWindow>> frame;
};

// --- Row drags ----------------------------------------------------------------------------

TEST_F(ListRowsTest, ADragStartsPastTheDistanceOnceTheDelayPassedAndOnlyWhileRowsMayBeDragged)
{
    const struct {
        bool draggable;
        int64_t waitMs;
        int32_t dx;
        int32_t dy;
        bool starts;
    } cases[] = {
        {true, 300, 2, 0, false},  // 4 squared pixels
        {true, 300, 2, 2, true},   // 8: past the square root of 7
        {true, 300, 3, 0, true},   //
        {true, 150, 3, 0, false},  // the delay has not passed
        {true, 200, 3, 0, true},   // it has, just
        {false, 300, 3, 0, false}, // rows may not be dragged
    };
    for (const auto& c : cases) {
        list->setRowsDraggable(c.draggable);
        hearer.log.clear();
        mouse(QV::UIA::kMousePress, 10, 40);
        clock.advance(c.waitMs * 1000);
        qgl_test::moveTo(manager, 10 + c.dx, 40 + c.dy);
        if (c.starts)
            EXPECT_EQ(hearer.rowsOf(kListDragStartEvent), (std::vector<int32_t>{2})) << c.waitMs << " " << c.dx;
        else
            EXPECT_TRUE(hearer.of(kListDragStartEvent).empty()) << c.waitMs << " " << c.dx;
        mouse(QV::UIA::kMouseRelease, 10 + c.dx, 40 + c.dy);
    }
    // The press outside the rows starts nothing.
    list->setRowsDraggable(true);
    hearer.log.clear();
    mouse(QV::UIA::kMousePress, 10, 90);
    clock.advance(300'000);
    qgl_test::moveTo(manager, 30, 90);
    EXPECT_TRUE(hearer.of(kListDragStartEvent).empty());
}

TEST_F(ListRowsTest, DragsOverRowsAreToldAndOnlyAnAcceptedOneIsDropped)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    list->setRowsDraggable(true);
    list->setRowsAreDropTargets(true);
    startsDragsAndAccepts({0, 2, 3});
    int32_t markAtDrop = -9;
    hearer.on[kListDropEvent] = [&](intptr_t) {
        markAtDrop = list->dropMarkerRow();
        return true;
    };
    const struct {
        const char* what;
        std::vector<DragInput> script;
        std::vector<int32_t> over;
        std::vector<int32_t> marks; // the marker each 100104 found
        std::vector<int32_t> left;
        std::vector<int32_t> dropped;
    } cases[] = {
        {"over rows 0, 1 (refused), 3, released on 3",
         {move(10, 8), move(10, 24), move(10, 56), release()}, {0, 1, 3}, {-1, 0, -1}, {}, {3}},
        {"released on a refused row", {move(10, 8), move(10, 24), release()}, {0, 1}, {-1, 0}, {}, {}},
        {"out of the list after row 2, released there",
         {move(10, 40), move(250, 150), release()}, {2}, {-1}, {2}, {}},
    };
    for (const auto& c : cases) {
        hearer.log.clear();
        marksSeen.clear();
        markAtDrop = -9;
        backend.headlessDragDrop().script(c.script);
        dragRowTwo();
        EXPECT_EQ(hearer.rowsOf(kListDragOverEvent), c.over) << c.what;
        EXPECT_EQ(marksSeen, c.marks) << c.what;
        EXPECT_EQ(hearer.rowsOf(kListDragLeaveEvent), c.left) << c.what;
        EXPECT_EQ(hearer.rowsOf(kListDropEvent), c.dropped) << c.what;
        if (!c.dropped.empty())
            EXPECT_EQ(markAtDrop, c.dropped.front()) << c.what;
        EXPECT_EQ(list->dropMarkerRow(), -1) << c.what;
        mouse(QV::UIA::kMouseRelease, 10, 46);
    }
    // Without the option the rows hear no drag at all.
    list->setRowsAreDropTargets(false);
    hearer.log.clear();
    backend.headlessDragDrop().script({move(10, 8), release()});
    dragRowTwo();
    EXPECT_TRUE(hearer.of(kListDragOverEvent).empty());
    EXPECT_TRUE(hearer.of(kListDropEvent).empty());
}

TEST_F(ListRowsTest, TheDropMarkerIsALineBetweenRowsOrTheRowFilled)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    list->setRowsAreDropTargets(true);
    bool answer = true;
    hearer.on[kListDragOverEvent] = [&](intptr_t) { return answer; };
    const auto column = [&](int32_t x, int32_t from, int32_t to) {
        std::vector<uint32_t> pixels;
        for (int32_t y = from; y <= to; ++y)
            pixels.push_back(frame->backBuffer().at(x, y));
        return pixels;
    };
    const std::vector<uint32_t> line{kRowsPaneColour, kRowsMarkerColour, kRowsMarkerColour, kRowsMarkerColour, kRowsPaneColour};
    // Rows 2 and 3 meet at y = 48: the line covers 47 to 49, from the lower
    // half of row 2 or the upper half of row 3.
    for (int32_t y : {44, 50}) {
        EXPECT_TRUE(dragOver(100, y));
        tick();
        EXPECT_EQ(column(100, 46, 50), line) << y;
        EXPECT_EQ(frame->backBuffer().at(199, 48), kRowsMarkerColour);
        EXPECT_EQ(frame->backBuffer().at(250, 48), kRowsFormColour); // the list ends at 200
    }
    ASSERT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "list_drop_marker_line.png",
                                   frame->backBuffer().pixels(), 300, 200));
    // The refused row is not marked.
    answer = false;
    EXPECT_FALSE(dragOver(100, 44));
    tick();
    EXPECT_EQ(column(100, 47, 49), std::vector<uint32_t>(3, kRowsPaneColour));
    EXPECT_EQ(list->dropMarkerRow(), -1);

    answer = true;
    list->setDropMarkerStyle(DETAIL::ListControlDefImpl::kMarkerFill);
    EXPECT_TRUE(dragOver(100, 40));
    tick();
    std::vector<uint32_t> filled(18, kRowsMarkerColour);
    filled.front() = filled.back() = kRowsPaneColour;
    EXPECT_EQ(column(150, 31, 48), filled); // row 2 is 32 to 47
    ASSERT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "list_drop_marker_fill.png",
                                   frame->backBuffer().pixels(), 300, 200));
    // Leaving the list takes the marker away.
    EXPECT_FALSE(dragOver(250, 150));
    tick();
    EXPECT_EQ(column(150, 32, 47), std::vector<uint32_t>(16, kRowsPaneColour));
    EXPECT_EQ(hearer.rowsOf(kListDragLeaveEvent), (std::vector<int32_t>{2}));
}

TEST_F(ListRowsTest, DragsFindTheRowOfAListInAScrolledForm)
{
    // A scrollable form whose content moved up by 30: the list lies at 40
    // in the content, 10 in the window.
    ScrollableForm scrolled;
    scrolled.setSize(200, 100);
    scrolled.setPosition(0, 100);
    scrolled.setContentSize(200, 400);
    auto made = std::make_unique<EditableList>();
    made->setRect({0, 40, 200, 140});
    made->setMargins(0, 0, 0, 0);
    made->setHeaderHidden(true);
    made->setColumnCount(1);
    made->addRows(5);
    made->setRowsAreDropTargets(true);
    auto* inner = static_cast<EditableList*>(scrolled.addControl(std::move(made)));
    ListHearer heard;
    inner->addListener(&heard);
    manager.addForm(scrolled, -1, true);
    scrolled.scrollTo({0, -30});
    EXPECT_FALSE(dragOver(10, 100 + 10 + 24)); // row 1 of the list
    EXPECT_EQ(heard.rowsOf(kListDragOverEvent), (std::vector<int32_t>{1}));
    manager.removeForm(scrolled, true);
}

// --- Selection ---------------------------------------------------------------------------------

TEST_F(ListRowsTest, KeepSelectionHoldsTheClickUntilTheReleaseUnlessADragStarted)
{
    list->setSelectionMode(DETAIL::ListControlDefImpl::kSelectSeveral);
    list->setKeepsSelectionOnPress(true);
    const auto selectOneToThree = [&] {
        click(10, 20);
        click(10, 56, QV::UIA::KeyCode::ModShift);
        ASSERT_EQ(list->selectedRows(), (std::vector<int32_t>{1, 2, 3}));
    };
    selectOneToThree();
    mouse(QV::UIA::kMousePress, 10, 40);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{1, 2, 3}));
    mouse(QV::UIA::kMouseRelease, 10, 40);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{2}));
    // A press on a row not selected selects at once.
    mouse(QV::UIA::kMousePress, 10, 72);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{4}));
    mouse(QV::UIA::kMouseRelease, 10, 72);

    // The three rows stay selected through a drag of them.
    selectOneToThree();
    list->setRowsDraggable(true);
    dragRowTwo();
    EXPECT_EQ(hearer.rowsOf(kListDragStartEvent), (std::vector<int32_t>{2}));
    mouse(QV::UIA::kMouseRelease, 10, 46);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{1, 2, 3}));

    // Where the right button selects too, a right click on a selected row
    // keeps all three for the menu it opens; on another row it selects
    // that one.
    list->setSelectButtons(3);
    click(10, 40, 0, QV::UIA::MouseButton::Right);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{1, 2, 3}));
    click(10, 72, 0, QV::UIA::MouseButton::Right);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{4}));
    selectOneToThree();

    // Without the option the press selects the one row.
    list->setKeepsSelectionOnPress(false);
    mouse(QV::UIA::kMousePress, 10, 40);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{2}));
    mouse(QV::UIA::kMouseRelease, 10, 40);
    selectOneToThree();
    click(10, 40, 0, QV::UIA::MouseButton::Right);
    EXPECT_EQ(list->selectedRows(), (std::vector<int32_t>{2}));
}

TEST_F(ListRowsTest, TheHeaderOfAScrolledListSortsAndSelectsNoRowBeneathIt)
{
    list->setHeaderHidden(false); // 18 pixels
    list->addRows(40);
    list->ensureRowVisible(30);
    ASSERT_LT(list->scrollOffset().y, -100);
    hearer.log.clear();
    click(10, 8);
    EXPECT_EQ(list->selectedRow(), -1);
    EXPECT_EQ(hearer.rowsOf(kSortClickEvent), (std::vector<int32_t>{0}));
    EXPECT_EQ(list->sortList(), (std::vector<int32_t>{0}));
    // Just below the header: the first row in view.
    const int32_t firstShown = -list->scrollOffset().y / 16;
    click(10, 18 + 16 * firstShown + list->scrollOffset().y + 16 + 2);
    EXPECT_EQ(list->selectedRow(), firstShown + 1);
}

// Where a cell of a scrolled list is seen (a menu opened below it): the
// point of the form a press there hits, and back to the content.
TEST_F(ListRowsTest, ACellOfAScrolledListIsSeenWhereFromContentPutsIt)
{
    list->setHeaderHidden(false);
    list->addRows(40);
    list->ensureRowVisible(30);
    ASSERT_LT(list->scrollOffset().y, -100);
    const Rect cell = list->cellRect(30, 0);
    const PanePoint seen = list->fromContent(cell.left + 2, cell.top + 2);
    EXPECT_EQ(list->toContent(seen.x, seen.y).x, cell.left + 2);
    EXPECT_EQ(list->toContent(seen.x, seen.y).y, cell.top + 2);
    ASSERT_GE(seen.y, 18) << "below the header";
    ASSERT_LT(seen.y, 100) << "inside the list";
    click(seen.x, seen.y);
    EXPECT_EQ(list->selectedRow(), 30);
}

TEST_F(ListRowsTest, TheSelectButtonsChooseWhichPressesSelect)
{
    const struct {
        int32_t mask;
        int32_t button;
        int32_t selected;
    } cases[] = {{1, QV::UIA::MouseButton::Left, 1},
                 {1, QV::UIA::MouseButton::Right, -1},
                 {3, QV::UIA::MouseButton::Right, 1},
                 {2, QV::UIA::MouseButton::Left, -1}};
    for (const auto& c : cases) {
        list->clearSelection(false);
        list->setSelectButtons(c.mask);
        hearer.log.clear();
        click(10, 20, 0, c.button);
        EXPECT_EQ(list->selectedRow(), c.selected) << c.mask << " " << c.button;
        // Every press is told, selecting or not.
        EXPECT_EQ(hearer.of(kCellPressedEvent).size(), 1u);
    }
}

TEST_F(ListRowsTest, RowBackgroundsGoBelowTheLastRowOnlyWithTheOption)
{
    struct Stripes : ListRowPainter {
        void paintRow(QV::UIA::Picture& picture, const Rect& r, int32_t row, bool, bool) const override
        {
            picture.fillRect(r.left, r.top, r.width(), r.height(), row % 2 ? 0xFF405060u : 0xFF304050u);
        }
    } stripes;
    list->setRowPainter(&stripes);
    for (bool on : {false, true}) {
        list->setPaintsRowsBelowLast(on);
        QV::UIA::Picture picture;
        ASSERT_TRUE(picture.resize(300, 200, true));
        form->draw(picture);
        EXPECT_EQ(picture.at(150, 70), 0xFF304050u); // row 4, painted either way
        EXPECT_EQ(picture.at(150, 82), on ? 0xFF405060u : kRowsPaneColour) << on; // row 5: none there
        EXPECT_EQ(picture.at(150, 98), on ? 0xFF304050u : kRowsPaneColour) << on; // row 6
    }
    list->setRowPainter(nullptr);
}

// --- In-place editing ----------------------------------------------------------------------------

TEST_F(ListRowsTest, EditsOpenOnlyOnEditableCellsOfTextAndValueKinds)
{
    const struct {
        const char* what;
        int32_t kind;
        bool editable;
        bool emptyList;
        int32_t editor; // the edit control's id, 0 for none
    } cases[] = {
        {"text cell", DETAIL::ListControlDefImpl::kTextCell, true, false, 123},
        {"value cell", DETAIL::ListControlDefImpl::kValueCell, true, false, 124},
        {"icon cell", DETAIL::ListControlDefImpl::kIconCell, true, false, 0},
        {"kind 7", 7, true, false, 0},
        {"not editable", DETAIL::ListControlDefImpl::kTextCell, false, false, 0},
        {"no rows", DETAIL::ListControlDefImpl::kTextCell, true, true, 0},
    };
    for (const auto& c : cases) {
        if (c.emptyList)
            list->clearRows();
        list->setCellKind(0, c.kind);
        list->editable = c.editable ? std::set<int32_t>{0} : std::set<int32_t>{};
        hearer.log.clear();
        EXPECT_EQ(list->beginEdit(1, 0), c.editor != 0) << c.what;
        if (!c.editor) {
            EXPECT_EQ(list->editControl(), nullptr) << c.what;
            // Nothing is told when nothing opens (an empty list, a kind
            // without an editor, a cell that may not be edited).
            EXPECT_TRUE(hearer.of(kCellEditStartEvent).empty()) << c.what;
            continue;
        }
        ASSERT_NE(list->editControl(), nullptr) << c.what;
        EXPECT_EQ(list->editControl()->id(), c.editor) << c.what;
        EXPECT_EQ(dynamic_cast<ValueEditControl*>(list->editControl()) != nullptr, c.editor == 124) << c.what;
        // 100201 comes first, then the edit starts (100004 under its id).
        ASSERT_FALSE(hearer.log.empty()) << c.what;
        EXPECT_EQ(hearer.log.front().code, kCellEditStartEvent);
        EXPECT_EQ(hearer.log.front().row, 1);
        const auto started = hearer.of(kEditStartEvent);
        ASSERT_EQ(started.size(), 1u) << c.what;
        EXPECT_EQ(started[0].id, c.editor) << c.what;
        EXPECT_EQ(list->editControl()->rect(), (Rect{0, 16, 60, 32})) << c.what;
        list->endEdit(false);
        EXPECT_FALSE(list->isEditing());
    }
}

TEST_F(ListRowsTest, EnterCommitsTheTextAndEscapeOnlyEnds)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    list->editable = {0, 1};
    ASSERT_TRUE(list->beginEdit(2, 0));
    EXPECT_EQ(list->editControl()->editText(), "row 2");
    tick();
    // The edit's white field lies over the cell.
    EXPECT_EQ(frame->backBuffer().at(58, 40), 0xFFFFFFFFu);
    ASSERT_TRUE(qgl_test::writePng(qgl_test::artefactFolder() / "list_cell_edit.png", frame->backBuffer().pixels(),
                                   300, 200));
    key(QV::UIA::KeyCode::End);
    type("!");
    hearer.log.clear();
    key(QV::UIA::KeyCode::Enter);
    ASSERT_EQ(hearer.log.size(), 2u);
    EXPECT_EQ(hearer.log[0].id, 123);
    EXPECT_EQ(hearer.log[0].code, kValueChangedEvent);
    EXPECT_EQ(hearer.log[0].text, "row 2!");
    EXPECT_EQ(hearer.log[1].code, kEditEndEvent);
    EXPECT_FALSE(list->isEditing());
    tick();
    EXPECT_NE(frame->backBuffer().at(58, 40), 0xFFFFFFFFu); // gone from the cell

    ASSERT_TRUE(list->beginEdit(3, 1));
    EXPECT_EQ(static_cast<ValueEditControl*>(list->editControl())->value().number, 30.0);
    hearer.log.clear();
    key(QV::UIA::KeyCode::Esc);
    EXPECT_EQ(hearer.codes(), (std::vector<int32_t>{kEditEndEvent}));
    EXPECT_EQ(hearer.log[0].id, 124);
    EXPECT_FALSE(list->isEditing());

    // A press on another row commits the entry.
    ASSERT_TRUE(list->beginEdit(3, 1));
    key('A' | QV::UIA::KeyCode::ModCtrl);
    type("7");
    hearer.log.clear();
    click(10, 8);
    ASSERT_FALSE(hearer.of(kValueChangedEvent).empty());
    EXPECT_EQ(hearer.of(kValueChangedEvent)[0].text, "7");
    EXPECT_FALSE(list->isEditing());
    EXPECT_EQ(list->selectedRow(), 0);
}

TEST_F(ListRowsTest, APlainDoubleClickSelectsTheRowAndEditsTheCell)
{
    list->editable = {0};
    mouse(QV::UIA::kMousePress, 10, 56);
    mouse(QV::UIA::kMouseRelease, 10, 56);
    mouse(QV::UIA::kMouseDoubleClick, 10, 56);
    EXPECT_EQ(list->selectedRow(), 3);
    ASSERT_TRUE(list->isEditing());
    EXPECT_EQ(list->editedCell(), (ListCell{3, 0}));
    mouse(QV::UIA::kMouseRelease, 10, 56);
    key(QV::UIA::KeyCode::Esc);
    // With a modifier, or on a cell that may not be edited, it only selects.
    mouse(QV::UIA::kMouseDoubleClick, 10, 24, QV::UIA::KeyCode::ModCtrl);
    EXPECT_FALSE(list->isEditing());
    mouse(QV::UIA::kMouseDoubleClick, 100, 24);
    EXPECT_EQ(list->selectedRow(), 1);
    EXPECT_FALSE(list->isEditing());
}

// --- Lists changed by their own listeners ----------------------------------------------------------

TEST_F(ListRowsTest, AListChangedFromItsEditNoticesEndsTheEditWithoutItsRow)
{
    list->editable = {0};
    // Rows removed when the edit is about to open: it stays closed.
    hearer.on[kCellEditStartEvent] = [&](intptr_t) {
        list->removeRowsFrom(1);
        return true;
    };
    EXPECT_FALSE(list->beginEdit(3, 0));
    EXPECT_FALSE(list->isEditing());
    EXPECT_EQ(list->rowCount(), 1);

    // Rows removed by the commit: the edit ends, nothing of the row is kept.
    hearer.on.erase(kCellEditStartEvent);
    list->addRows(4);
    hearer.on[kValueChangedEvent] = [&](intptr_t) {
        list->clearRows();
        return true;
    };
    ASSERT_TRUE(list->beginEdit(3, 0));
    type("x");
    key(QV::UIA::KeyCode::Enter);
    EXPECT_FALSE(list->isEditing());
    EXPECT_EQ(list->editControl(), nullptr);
    EXPECT_EQ(list->rowCount(), 0);

    // Rows removed elsewhere while the edit runs end it without a commit.
    hearer.on.erase(kValueChangedEvent);
    list->addRows(5);
    ASSERT_TRUE(list->beginEdit(4, 0));
    hearer.log.clear();
    list->removeRowsFrom(2);
    EXPECT_FALSE(list->isEditing());
    EXPECT_EQ(hearer.codes(), (std::vector<int32_t>{kEditEndEvent}));
}

TEST_F(ListRowsTest, AListChangedFromItsDropNoticesEndsTheDragWithoutItsRow)
{
    openWindow();
    ASSERT_FALSE(HasFatalFailure());
    list->setRowsDraggable(true);
    list->setRowsAreDropTargets(true);
    startsDragsAndAccepts({0, 1, 2, 3, 4});
    // The drop removes every row from the one dropped on.
    hearer.on[kListDropEvent] = [&](intptr_t data) {
        list->removeRowsFrom(reinterpret_cast<const ListDragEvent*>(data)->row);
        return true;
    };
    backend.headlessDragDrop().script({move(10, 56), release()});
    dragRowTwo();
    EXPECT_EQ(hearer.rowsOf(kListDropEvent), (std::vector<int32_t>{3}));
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->dropMarkerRow(), -1);
    mouse(QV::UIA::kMouseRelease, 10, 56);

    // A drag over that empties the list marks nothing.
    hearer.on[kListDragOverEvent] = [&](intptr_t) {
        list->clearRows();
        return true;
    };
    EXPECT_TRUE(dragOver(10, 20));
    EXPECT_EQ(list->dropMarkerRow(), -1);
    tick();
}

} // namespace
