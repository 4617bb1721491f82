// Lists whose columns the user arranges: stored layout texts read and
// written, hiding and showing columns, moving them (by code and by a
// header drag through the headless layer's scripted drags) with the sort
// following the ids, the header's sort clicks and the width notices.
#include "control_bytes_support.h"
#include "toolkit_window_support.h"

#include "ui/toolkit/frame.h"
#include "ui/toolkit/list_custom_columns.h"

#include "platform/headless/headless_services.h"

namespace {

using namespace QV::QGL;
using DETAIL::ListControlCustomColumns;
using platform::headless::DragInput;
namespace pw = platform::window;

// Three rows; records what sortChanged was given.
class ColumnsList : public ListControlCustomColumns {
public:
    int32_t rowCount() const override { return 3; }
    std::string cellText(int32_t row, int32_t column) const override
    {
        return "r" + std::to_string(row) + "c" + std::to_string(column);
    }
    bool isRowSelected(int32_t) const override { return false; }
    void setRowSelected(int32_t, bool) override {}
    void sortChanged(const std::vector<int32_t>& sortList) override { sorts.push_back(sortList); }
    // Columns 0 to count - 1 titled "c<id>", 40 + id pixels wide.
    void defineColumns(int32_t count)
    {
        setColumnIdCount(count);
        for (int32_t id = 0; id < count; ++id)
            setColumnTitle(id, "c" + std::to_string(id), 40 + id);
    }
    std::vector<int32_t> hidden() const
    {
        std::vector<int32_t> ids;
        for (int32_t id = 0; id < columnIdCount(); ++id)
            if (!isColumnVisible(id))
                ids.push_back(id);
        return ids;
    }
    std::vector<int32_t> shown() const
    {
        std::vector<int32_t> ids;
        for (int32_t position = 0; position < columnCount(); ++position)
            ids.push_back(columnAtPosition(position));
        return ids;
    }
    std::vector<std::vector<int32_t>> sorts;
};

std::vector<int32_t> ids(std::initializer_list<int32_t> list)
{
    return list;
}

class ListColumnsTest : public qgl_test::ToolkitWindowTest {
protected:
    // A list of three columns at the top-left corner of a form in a form
    // manager: 280 x 100, no margins, the header 18 pixels high.
    ColumnsList* addList()
    {
        manager.setFlags(FormManager::kOpenAddedForms);
        manager.setResourceManager(&resources);
        form = qgl_test::makeForm<Form>(0, 0, 300, 100);
        auto made = std::make_unique<ColumnsList>();
        made->setRect({0, 0, 280, 100});
        made->setMargins(0, 0, 0, 0);
        made->defineColumns(3);
        auto* list = static_cast<ColumnsList*>(form->addControl(std::move(made)));
        manager.addForm(*form, -1, true);
        return list;
    }

    FormManager manager;
    std::unique_ptr<Form> form;
};

TEST_F(ListColumnsTest, StoredLayoutsReadWhatHoldsAndTheRestFollowsInIdOrder)
{
    const std::vector<int32_t> identity{0, 1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        const char* text;
        bool read;
        std::vector<int32_t> order;
        std::vector<int32_t> hidden;
        std::vector<std::pair<int32_t, int32_t>> widths; // (id, width) checked
    } cases[] = {
        // More entries than columns: nine are read.
        {"12 8 10 7 11 6 12 5 13 4 14 3 15 2 16 1 17 0 18 9 19 10 20 11 21", true, {8, 7, 6, 5, 4, 3, 2, 1, 0},
         {}, {{8, 10}, {0, 18}}},
        {"x", false, identity, {}, {{0, 40}, {8, 48}}},
        {"3 1 50 2", false, identity, {}, {{1, 41}}}, // cut short
        {"3 2 50 0 -70 1 60 ", true, {2, 0, 1, 3, 4, 5, 6, 7, 8}, {0}, {{2, 50}, {0, 70}, {1, 60}, {3, 43}}},
        {"2 99 50 1 60", true, {1, 0, 2, 3, 4, 5, 6, 7, 8}, {}, {{1, 60}}},          // an id past the columns
        {"3 4 50 4 60 2 70", true, {4, 2, 0, 1, 3, 5, 6, 7, 8}, {}, {{4, 50}, {2, 70}}}, // an id again
        {"2 1 5000 3 -4097", true, identity, {}, {{1, 41}, {3, 43}}},                  // widths past 4,096
        {"2 1 4096 3 -4096", true, {1, 3, 0, 2, 4, 5, 6, 7, 8}, {3}, {{1, 4096}, {3, 4096}}},
        {"-3 1 50", true, identity, {}, {{1, 41}}},
        // Nothing would be left to see: the first column of the order shows.
        {"9 5 -1 0 -1 1 -1 2 -1 3 -1 4 -1 6 -1 7 -1 8 -1", true, {5, 0, 1, 2, 3, 4, 6, 7, 8},
         {0, 1, 2, 3, 4, 6, 7, 8}, {}},
    };
    for (const auto& c : cases) {
        ColumnsList list;
        list.defineColumns(9);
        // A layout read before: a failed read does not keep it.
        list.loadColumnLayout("2 7 30 6 -30 ");
        EXPECT_EQ(list.loadColumnLayout(c.text), c.read) << c.text;
        EXPECT_EQ(list.columnOrder(), c.order) << c.text;
        EXPECT_EQ(list.hidden(), c.hidden) << c.text;
        for (const auto& [id, width] : c.widths)
            EXPECT_EQ(list.columnIdWidth(id), width) << c.text << " id " << id;
        EXPECT_EQ(list.columnCount(), 9 - int32_t(c.hidden.size())) << c.text;
    }

    // A hidden column has no position; the others are found both ways.
    ColumnsList list;
    list.defineColumns(9);
    list.setSort(3, 0);
    list.loadColumnLayout("3 2 50 0 -70 1 60");
    EXPECT_EQ(list.shown(), ids({2, 1, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(list.positionOfColumn(0), -1);
    EXPECT_FALSE(list.isColumnVisible(0));
    EXPECT_EQ(list.positionOfColumn(3), 2);
    EXPECT_EQ(list.columnAtPosition(2), 3);
    EXPECT_EQ(list.columnAtPosition(8), -1);
    EXPECT_EQ(list.headerText(0), "c2");
    // The sort stays on column 3, now at position 2.
    EXPECT_EQ(list.sortList(), ids({2}));
    ASSERT_FALSE(list.sorts.empty());
    EXPECT_EQ(list.sorts.back(), ids({2}));
}

TEST_F(ListColumnsTest, SavingWritesTheOrderWithHiddenWidthsNegativeAndShowingPutsTheColumnBack)
{
    ColumnsList list;
    list.defineColumns(9);
    list.setColumnWidth(2, 77);
    ASSERT_TRUE(list.setColumnVisible(2, false));
    const std::string saved = list.saveColumnLayout();
    EXPECT_EQ(saved, "9 0 40 1 41 2 -77 3 43 4 44 5 45 6 46 7 47 8 48 ");
    EXPECT_EQ(list.positionOfColumn(3), 2);

    ColumnsList again;
    again.defineColumns(9);
    ASSERT_TRUE(again.loadColumnLayout(saved));
    EXPECT_EQ(again.saveColumnLayout(), saved);
    ASSERT_TRUE(again.setColumnVisible(2, true));
    EXPECT_EQ(again.positionOfColumn(2), 2);
    EXPECT_EQ(again.columnWidth(2), 77);

    // Moving columns by position, then saving the order.
    ASSERT_TRUE(again.moveColumn(0, 3));
    EXPECT_EQ(again.shown(), ids({1, 2, 3, 0, 4, 5, 6, 7, 8}));
    ASSERT_TRUE(again.moveColumn(8, 1));
    EXPECT_EQ(again.shown(), ids({1, 8, 2, 3, 0, 4, 5, 6, 7}));
    EXPECT_FALSE(again.moveColumn(9, 0));
    EXPECT_EQ(again.saveColumnLayout().substr(0, 12), "9 1 41 8 48 ");
}

TEST_F(ListColumnsTest, TheLastVisibleColumnCannotBeHidden)
{
    ColumnsList list;
    list.defineColumns(3);
    list.setSort(2, 0);
    EXPECT_TRUE(list.setColumnVisible(0, false));
    EXPECT_TRUE(list.setColumnVisible(1, false));
    EXPECT_EQ(list.sortList(), ids({0})); // column 2 now shows first
    EXPECT_FALSE(list.setColumnVisible(2, false));
    EXPECT_TRUE(list.isColumnVisible(2));
    EXPECT_EQ(list.columnCount(), 1);
    EXPECT_FALSE(list.setColumnVisible(3, false));
    EXPECT_FALSE(list.setColumnVisible(-1, true));
    // Hiding the sorted column takes it out of the sort list.
    EXPECT_TRUE(list.setColumnVisible(1, true));
    EXPECT_TRUE(list.setColumnVisible(2, false));
    EXPECT_TRUE(list.sortList().empty());
    EXPECT_TRUE(list.sorts.back().empty());
}

TEST_F(ListColumnsTest, WidthChangesAndSortClicksAreToldAndOtherNoticesKeepTheListenersAnswer)
{
    ColumnsList* list = addList();
    qgl_test::Recorder heard;
    list->addListener(&heard);

    list->setColumnWidth(1, 90);
    list->setColumnWidth(1, 90);
    EXPECT_EQ(heard.codes, ids({kColumnWidthEvent}));
    EXPECT_EQ(heard.data_.back(), 1);
    EXPECT_EQ(list->columnIdWidth(1), 90);

    // The header (18 pixels) sorts on the release: a new column ascending,
    // then the same one descending.
    heard.codes.clear();
    qgl_test::click(manager, 100, 8);
    EXPECT_EQ(list->sortList(), ids({1}));
    EXPECT_EQ(list->sortDirection(), 0);
    qgl_test::click(manager, 100, 8);
    EXPECT_EQ(list->sortDirection(), 1);
    EXPECT_EQ(std::count(heard.codes.begin(), heard.codes.end(), kSortClickEvent), 2);
    EXPECT_EQ(heard.data_.back(), 1);

    // The list's own slot answers what the listeners answered.
    ListCellEvent event;
    EXPECT_TRUE(list->notifyListEvent(kCellPressedEvent, reinterpret_cast<intptr_t>(&event)));
    list->removeListener(&heard);
    EXPECT_FALSE(list->notifyListEvent(kCellPressedEvent, reinterpret_cast<intptr_t>(&event)));
}

TEST_F(ListColumnsTest, ADragFromAHeaderEdgeResizesTheColumnOnItsLeftOnlyWhereTheListAllowsIt)
{
    ColumnsList* list = addList();
    for (int32_t id = 0; id < 3; ++id)
        list->setColumnTitle(id, "c" + std::to_string(id), 80); // column 0 ends at 80
    qgl_test::Recorder heard;
    list->addListener(&heard);
    const auto mouse = [&](int32_t x, int32_t action) {
        QV::UIA::MouseButtonEventData record{x, 8, 0, QV::UIA::MouseButton::Left, action};
        manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&record));
    };
    list->setResizesColumns(true);
    EXPECT_EQ(list->columnEdgeAt(78), 0);
    EXPECT_EQ(list->columnEdgeAt(60), -1) << "inside the cell";
    mouse(79, QV::UIA::kMousePress);
    qgl_test::moveTo(manager, 110, 8);
    EXPECT_EQ(list->columnWidth(0), 111);
    qgl_test::moveTo(manager, 20, 8);
    EXPECT_EQ(list->columnWidth(0), 21);
    mouse(20, QV::UIA::kMouseRelease);
    EXPECT_EQ(std::count(heard.codes.begin(), heard.codes.end(), kColumnWidthEvent), 2);
    EXPECT_TRUE(list->sortList().empty()) << "a resize does not sort";
    qgl_test::moveTo(manager, 60, 8);
    EXPECT_EQ(list->columnWidth(0), 21) << "the release ended it";

    // Off (the default), a click on the edge sorts.
    list->setResizesColumns(false);
    qgl_test::click(manager, 20, 8);
    EXPECT_EQ(list->columnWidth(0), 21);
    EXPECT_EQ(list->sortList(), ids({0}));
    list->removeListener(&heard);
}

TEST_F(ListColumnsTest, DraggingAHeaderCellMovesTheColumnAndTheSortFollowsIt)
{
    ColumnsList* list = addList();
    for (int32_t id = 0; id < 3; ++id)
        list->setColumnTitle(id, "c" + std::to_string(id), 80); // headers at 0, 82 and 164
    Window<QV::UIA::PopupWindow> frame(nullptr, &manager);
    ASSERT_TRUE(qgl_test::openDropFrame(frame, backend, 300, 100));
    list->setSort(0, 0);
    list->sorts.clear();

    // Column 0's header dragged onto column 2's.
    backend.headlessDragDrop().script({{DragInput::Kind::Move, {200, 8}, pw::MK_LBUTTON}, {DragInput::Kind::Release, {}, 0}});
    QV::UIA::MouseButtonEventData press{10, 8, 0, QV::UIA::MouseButton::Left, QV::UIA::kMousePress};
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    clock.advance(300'000);
    qgl_test::moveTo(manager, 20, 8);
    EXPECT_EQ(backend.headlessDragDrop().inputsLeft(), 0u);
    EXPECT_EQ(list->shown(), ids({1, 2, 0}));
    EXPECT_EQ(list->headerText(2), "c0");
    EXPECT_EQ(list->sortList(), ids({2}));
    ASSERT_FALSE(list->sorts.empty());
    EXPECT_EQ(list->sorts.back(), ids({2}));
    // The press that dragged did not sort.
    QV::UIA::MouseButtonEventData release = press;
    release.action = QV::UIA::kMouseRelease;
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
    EXPECT_EQ(list->sortList(), ids({2}));
    EXPECT_EQ(list->sortDirection(), 0);

    // A drag let go outside the list moves nothing.
    backend.headlessDragDrop().script({{DragInput::Kind::Move, {290, 60}, pw::MK_LBUTTON}, {DragInput::Kind::Release, {}, 0}});
    press.x = 100;
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&press));
    clock.advance(300'000);
    qgl_test::moveTo(manager, 110, 8);
    EXPECT_EQ(list->shown(), ids({1, 2, 0}));
    release.x = 110;
    manager.handleEvent(QV::UIA::kMouseButtonEvent, reinterpret_cast<intptr_t>(&release));
}

} // namespace
