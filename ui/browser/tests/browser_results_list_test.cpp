// The results list as the program makes it: created by class name from a
// form resource in the real main window, over a database scanned from the
// corpus's files, with a query result that hands each result to the list
// as the database tab does. Stored settings are read back from the user
// hive with sqlite3, sort orders checked against python3's sqlite3.
#include "browser_window_support.h"

#include "ui/browser/browser_classes.h"
#include "ui/browser/browser_results_actions.h"
#include "ui/browser/browser_results_list.h"

#include "ui/browser/model/tests/corpus_test.h"

#include "app/browser_list_style.h"
#include "app/shell_helpers.h"
#include "engine/model/bank.h"
#include "platform/presenter/message_box_presenter.h"
#include "ui/toolkit/form.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/window/key_codes.h"
#include "varave/gp/library.h"
#include "varave/gp/registry_key.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using BRWS::BrowserResultsList;

constexpr int32_t kResultsForm = 30801;
// The form is placed at these two values and windowPoint adds the same ones, so clicks and pixel
// reads follow the form when they change.
constexpr int32_t kResultsX = 30;
constexpr int32_t kResultsY = 150;
// Pixel value expected inside a selected row; an unselected row is compared with
// kBrowserListColour instead.
constexpr uint32_t kSelectedResult = 0xFF3874D8u;

// A query result as the tab is one: each finished result goes to the list.
// Runs happen when the test says so (at once), not on the job thread.
class TabQueryResult : public BRWS::BrowserDBQueryResult {
public:
    void queryFinished(std::shared_ptr<QV::DB::Query::Vector::Worker> result) override
    {
        ++deliveries;
        // The pointer stays null until openForm sets it, so a result that arrives earlier is
        // dropped here. Otherwise the list takes over the shared worker.
        if (list)
            list->setWorker(std::move(result));
    }
    bool canQuery() override { return querying; }

    BrowserResultsList* list = nullptr;
    // Stays false except inside ResultsListTest::runQuery, so a sort click alone changes the order
    // but not the rows.
    bool querying = false;
    int32_t deliveries = 0;
};

// The tab's actions: what the list asks for, and loads into the engine
// through a panel as the tab's load does.
class RecordingActions : public BRWS::BrowserResultsActions {
public:
    bool load(const ItemList& items) override
    {
        // Recorded before the panel is checked, so a test without a panel still sees what the list
        // asked for, even though the load then reports false.
        loads.push_back(items);
        if (!panel)
            return false;
        // The list hands over item numbers, not files. Each number is turned into a path through
        // the database's path column, in the order of the items.
        std::vector<BPath> files;
        for (const int32_t item : items)
            files.push_back(BPath::fromFileName(
                QV::GP::FileName(BRWS::itemCellText(QV::DB::Database::instance(), item, BRWS::kPathColumn))));
        return panel->loadFilesIntoSlot(files, slot);
    }
    bool saveFiles(const ItemList& items) override { return !items.empty(); }
    void drag(const ItemList& items) override { drags.push_back(items); }
    void edit() override { }
    bool beginTagging() override { return false; }

    std::vector<ItemList> loads, drags;
    Module* panel = nullptr;
    int32_t slot = 0;
};

class ResultsListTest : public browsertest::BrowserWindowTest {
protected:
    void SetUp() override
    {
        BrowserWindowTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be asked
        // for here before more setup runs.
        if (HasFatalFailure())
            return;
        forgetSettings();
    }
    // The form goes before the base teardown, because closeForm removes it through window.manager.
    void TearDown() override
    {
        closeForm();
        BrowserWindowTest::TearDown();
    }
    // The user's key without any of the list's values: a first start.
    void forgetSettings()
    {
        QV::GP::RegistryKey key;
        if (!openMakerRegistryKey(key, QV::GP::applicationName() ? QV::GP::applicationName() : "", 0xF))
            return;
        // One order value for each of the four layouts, 0 to 3. The list reads the stored values
        // when it is made, so they have to be gone before openForm.
        for (int32_t i = 0; i < 4; ++i)
            key.deleteValue(browsernames::resultsListOrderValueName(i));
        key.deleteValue(BRWS::kResultsModifiedFlagsValue);
        key.deleteValue(BRWS::kResultsSortColumnValue);
        key.deleteValue(BRWS::kResultsSortDirectionValue);
    }
    // Call it before openForm, since an open list has already read its settings. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void store(const std::string& name, const std::string& text)
    {
        QV::GP::RegistryKey key;
        ASSERT_TRUE(
            openMakerRegistryKey(key, QV::GP::applicationName() ? QV::GP::applicationName() : "", 0xF));
        key.setString(name, text);
    }
    // Makes the form from its resource, finds the list in it and then connects the list to the
    // query, the actions and the selection. Tests that need stored settings or a bound panel
    // prepare them first. The list pointer is valid only after addForm has created the controls.
    void openForm()
    {
        form = std::make_unique<QV::QGL::Form>();
        form->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*form, kResultsForm, true));
        window.manager->setFormPosition(*form, kResultsX, kResultsY);
        ASSERT_TRUE(BRWS::findResultsList(*form, 3, list));
        query.list = list;
        list->setQueryResult(&query);
        list->setActions(&actions);
        // The lambda holds the fixture's this pointer, so the list must not outlive the fixture;
        // closeForm in TearDown sees to that.
        list->setSelectionManagerSource([this] { return &query.selectionManager(); });
        // The tab shows the layout of its search kind.
        list->selectLayout(0);
    }
    // May be called twice: a test closes the form to have its settings stored, and TearDown calls
    // again and finds no form. The manager lets go of the form before the object is destroyed, and
    // the list pointer is cleared because its control goes with the form.
    void closeForm()
    {
        if (form && window.manager)
            window.manager->removeForm(*form, true);
        form.reset();
        list = nullptr;
    }
    // Runs the query at once with the order the list handed over.
    void runQuery()
    {
        query.querying = true;
        query.runQuery(false);
        query.querying = false;
    }
    std::vector<int32_t> rows() const
    {
        std::vector<int32_t> out;
        for (int32_t row = 0; row < list->rowCount(); ++row) {
            // If itemOfRow fills in nothing, -1 stays in the result, so a row without an item
            // makes a comparison fail instead of going unnoticed.
            int32_t item = -1;
            list->itemOfRow(row, item);
            out.push_back(item);
        }
        return out;
    }
    // Titles from left to right by position. Positions count shown columns only, while
    // toggleColumn, isColumnVisible and columnIdWidth take column ids, which stay the same when
    // columns move or hide.
    std::vector<std::string> shownTitles() const
    {
        std::vector<std::string> out;
        for (int32_t position = 0; position < list->columnCount(); ++position)
            out.push_back(list->headerText(position));
        return out;
    }
    // The window point of a content point of the list.
    QV::UIA::Point windowPoint(QV::QGL::PanePoint content) const
    {
        // origin is the content point shown at the form's corner, so subtracting it takes out the
        // header and any scrolling. With an origin of (0, -20), content point (10, -10) becomes
        // window point (40, 160).
        const QV::QGL::PanePoint origin = list->toContent(0, 0);
        return { kResultsX + content.x - origin.x, kResultsY + content.y - origin.y };
    }
    QV::UIA::Point headerPoint(int32_t position) const
    {
        const QV::GP::Rect cell = list->cellRect(0, position);
        // The header lies above content y 0, so its middle has a negative y. Row 0's cell serves
        // only for the left edge of the column.
        return windowPoint({ cell.left + 10, -list->headerHeight() / 2 });
    }
    QV::UIA::Point rowPoint(int32_t row) const
    {
        const QV::GP::Rect cell = list->cellRect(row, 0);
        return windowPoint({ cell.left + 30, cell.top + cell.height() / 2 });
    }
    // Builds the hex of UTF-16 text with the low byte first, as the hive holds it: "V" is 0x56 and
    // gives "5600". The high byte is always written as 00, so it suits plain ASCII text. The cast
    // to uint8_t keeps a negative char from printing more than two digits.
    static std::string utf16Hex(const std::string& text)
    {
        std::string out;
        for (const char ch : text) {
            char unit[8];
            std::snprintf(unit, sizeof unit, "%02X00", unsigned(uint8_t(ch)));
            out += unit;
        }
        return out;
    }

    std::unique_ptr<QV::QGL::Form> form;
    BrowserResultsList* list = nullptr;
    TabQueryResult query;
    RecordingActions actions;
};

// Opens the list with no stored values, checks all four layouts, then closes the form and reads
// the hive. hiveValue gives the registry type, a bar and the data in hex: type 1 is a string, type
// 4 a 32-bit number.
TEST_F(ResultsListTest, AFirstStartShowsTheDefaultLayoutsAndClosingStoresThemTagged)
{
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 reads the stored values";
    openForm();
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Name", "Bank" }));
    EXPECT_EQ(list->rowHeight(), BrowserResultsList::kRowHeight);
    for (int32_t layout = 1; layout < 4; ++layout) {
        list->selectLayout(layout);
        EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Name", "Comment" })) << layout;
    }
    // "Name" fills what the other column leaves.
    EXPECT_EQ(list->columnWidth(0), list->fitWidth());
    list->selectLayout(0);
    closeForm();
    for (int32_t layout = 0; layout < 4; ++layout) {
        const std::string stored = browsertest::hiveValue(browsernames::resultsListOrderValueName(layout));
        // rfind with position 0 matches only at the start, so this checks the string type and the
        // version tag but leaves the columns after them open.
        EXPECT_EQ(stored.rfind("1|" + utf16Hex("Version_005 "), 0), 0u) << layout << ": " << stored;
    }
    EXPECT_EQ(browsertest::hiveValue(BRWS::kResultsModifiedFlagsValue), "4|00000000\n");
}

// The stored text is the tag, a count and then pairs of column id and width, where a minus sign
// means hidden. "3 0 150 2 -77 1 90" is three pairs: column 0 at 150, column 2 hidden at 77,
// column 1 at 90.
TEST_F(ResultsListTest, StoredLayoutsComeBackAndTextsWithoutTheTagOrOutOfRangeAreNotTaken)
{
    // Layout 0: column 2 hidden at 77, column 1 at 90; layout 1 without the
    // tag; layout 2 with ids and widths past the table.
    store(browsernames::resultsListOrderValueName(0), "Version_005 3 0 150 2 -77 1 90 ");
    store(browsernames::resultsListOrderValueName(1), "3 0 150 2 77 1 90 ");
    store(browsernames::resultsListOrderValueName(2), "Version_005 4 0 150 42 10 1 5000 8 60 ");
    openForm();
    // The text names only columns 0, 2 and 1. The columns it leaves out are shown after those, and
    // only the hidden column 2 is missing, which makes eight titles.
    EXPECT_EQ(shownTitles(),
        (std::vector<std::string> {
            "Name", "Vendor", "Bank", "Path", "Date Modified", "Comment", "Sample Size", "Tempo" }));
    EXPECT_FALSE(list->isColumnVisible(2));
    EXPECT_EQ(list->columnIdWidth(2), 77) << "a hidden column keeps its width";
    EXPECT_EQ(list->columnIdWidth(1), 90);
    list->selectLayout(1);
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Name", "Comment" })) << "no tag: the default";
    list->selectLayout(2);
    EXPECT_NE(list->columnIdWidth(1), 5000) << "a width past 4096 is not taken";
    // The pair for column 8 comes after the two bad ones, so a bad pair is passed over and reading
    // goes on.
    EXPECT_EQ(list->columnIdWidth(8), 60);
    EXPECT_EQ(list->columnIdCount(), 9) << "an id past the table adds no column";

    // Closing and opening again: layout 0 as it was.
    list->selectLayout(0);
    closeForm();
    openForm();
    EXPECT_FALSE(list->isColumnVisible(2));
    EXPECT_EQ(list->columnIdWidth(2), 77);
}

TEST_F(ResultsListTest, HeaderClicksSortThroughTheDatabaseAndAltClickRemovesTheSort)
{
    if (!zt::haveProgram("sqlite3"))
        GTEST_SKIP() << "sqlite3 reads the stored values";
    // Every item gets a size of its own, so that the order is the sizes'.
    const std::vector<std::string> names
        = { "Grand", "Rhodes", "Choir", "Sweep", "Sub", "Fingers", "Glass", "Upright", "Drone", "Pluck" };
    // The sizes follow neither the names nor their order as text: text would put 1200 before 20,
    // so only a numeric sort gives the expected rows.
    const int32_t sizes[] = { 700, 20, 5000, 90, 1200, 300, 45, 800000, 64, 3 };
    for (std::size_t i = 0; i < names.size(); ++i)
        db().setItemValue(item(names[i]), key("Size"), QV::DB::PropertyValue(sizes[i]));
    // python3 opens the database from another process and sees only what has been committed.
    db().commit();
    openForm();
    // The default layout does not show the size column, and it needs a position before its header
    // can be clicked.
    list->toggleColumn(BRWS::kSizeColumn);
    runQuery();
    ASSERT_EQ(list->rowCount(), 10);
    const int32_t position = list->positionOfColumn(BRWS::kSizeColumn);
    ASSERT_GE(position, 0);
    const QV::UIA::Point header = headerPoint(position);
    window.click(header.x, header.y);
    ASSERT_EQ(query.sortOrder()->size(), 1u);
    EXPECT_EQ(query.sortOrder()->front().key, key("Size"));
    EXPECT_FALSE(query.sortOrder()->front().descending);
    EXPECT_EQ(list->sortIndicator(position), BrowserResultsList::kSortedAscending);
    runQuery();

    // python3 orders the same items by their stored sizes.
    zt::TempDir scratch;
    // The script follows the stored links by itself: Items_Properties leads from an item to its
    // entry, PropertiesMap_B from the entry to its key and value row, and PropertyIntegers to the
    // number. Dead items are left out and equal sizes fall back to the item number. The file is
    // opened read-only.
    zt::writeFile(scratch / "order.py", std::string(R"PY(
import sqlite3, sys
db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)
key = int(sys.argv[2])
integers = {r: v for r, v in db.execute('SELECT _row, Value FROM PropertyIntegers')}
entries = {r: integers[v] for r, k, t, v in db.execute('SELECT _row, Key, Type, Value FROM PropertiesMap_B') if k == key and t == 0}
dead = {r[0] for r in db.execute('SELECT "Index" FROM DeadItems')}
size = {i: entries[e] for i, e in db.execute('SELECT _row, "Index" FROM Items_Properties') if e in entries and i not in dead}
print(' '.join(str(i) for i in sorted(size, key=lambda i: (size[i], i))))
)PY"));
    const zt::CommandResult order = zt::runCommand("python3 '" + (scratch / "order.py").string() + "' '"
        + storage() + "' " + std::to_string(key("Size")));
    ASSERT_EQ(order.exitCode, 0) << order.output;
    std::vector<int32_t> expected;
    std::istringstream words(order.output);
    for (int32_t n = 0; words >> n;)
        expected.push_back(n);
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(rows().front(), item("Pluck")) << "the fixture's own answer: 3 KB";

    // The indicator: a triangle at the right end of the header cell.
    const QV::GP::Rect cell = list->cellRect(0, position);
    // One point lies inside the triangle, 8 pixels from the cell's right edge, and the other 6
    // pixels further left, outside it. Together they check both the place and the width of the
    // indicator.
    const QV::UIA::Point tip = windowPoint({ cell.right - 8, -list->headerHeight() / 2 - 1 });
    EXPECT_EQ(window.shownAt(tip.x, tip.y), BrowserResultsList::kIndicatorColour);
    const QV::UIA::Point beside = windowPoint({ cell.right - 14, -list->headerHeight() / 2 - 1 });
    EXPECT_NE(window.shownAt(beside.x, beside.y), BrowserResultsList::kIndicatorColour);

    // Again: descending, and stored.
    window.click(header.x, header.y);
    EXPECT_TRUE(query.sortOrder()->front().descending);
    EXPECT_EQ(list->sortIndicator(position), BrowserResultsList::kSortedDescending);
    runQuery();
    // All sizes differ, so the descending order is exactly the ascending one reversed; with ties
    // that would not have to hold.
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(rows(), expected) << "the worker's order, read from its end";
    // The number is stored low byte first, so 07000000 is 7. That is the column's id, not its
    // position, as only three columns are shown here.
    EXPECT_EQ(browsertest::hiveValue(BRWS::kResultsSortColumnValue), "4|07000000\n");
    EXPECT_EQ(browsertest::hiveValue(BRWS::kResultsSortDirectionValue), "4|01000000\n");

    // Alt-click: no sort, direction 2.
    window.click(header.x, header.y, QV::UIA::KeyCode::ModAlt);
    EXPECT_TRUE(list->sortList().empty());
    EXPECT_TRUE(query.sortOrder()->empty());
    EXPECT_EQ(list->sortIndicator(position), BrowserResultsList::kNotSorted);
    EXPECT_EQ(browsertest::hiveValue(BRWS::kResultsSortDirectionValue), "4|02000000\n");
}

// fillColumnMenu returns the left edge of the column under the given point and the list remembers
// that column's position; the next toggleColumn inserts a newly shown column there.
TEST_F(ResultsListTest, TheHeaderMenuShowsAColumnWhereItOpenedAndKeepsTheLastOne)
{
    openForm();
    ASSERT_EQ(shownTitles(), (std::vector<std::string> { "Name", "Bank" }));
    QV::QGL::PopupMenu menu;
    // No rows: the header alone tells the position. "Vendor" comes before
    // "Bank" in the list's order, and still takes the place of "Bank".
    ASSERT_EQ(list->rowCount(), 0);
    const int32_t secondLeft = list->columnWidth(0) + list->columnGap();
    EXPECT_EQ(list->fillColumnMenu(menu, { secondLeft + 5, -5 }), secondLeft);
    list->toggleColumn(1);
    ASSERT_EQ(shownTitles(), (std::vector<std::string> { "Name", "Vendor", "Bank" }))
        << "at the position of the column the menu was opened over";
    menu.removeAllItems();
    // Worked out again because "Name" gives up width when "Vendor" appears, so the earlier left
    // edge no longer holds.
    const int32_t vendorLeft = list->columnWidth(0) + list->columnGap();
    EXPECT_EQ(list->fillColumnMenu(menu, { vendorLeft + 5, -5 }), vendorLeft);
    ASSERT_EQ(menu.itemCount(), 9);
    EXPECT_EQ(menu.item(8)->text, "Tempo");
    EXPECT_EQ(menu.itemCheckState(1), QV::QGL::PopupMenuItem::kChecked);
    EXPECT_EQ(menu.itemCheckState(8), QV::QGL::PopupMenuItem::kUnchecked);
    list->toggleColumn(int32_t(menu.item(8)->id));
    EXPECT_EQ(shownTitles(), (std::vector<std::string> { "Name", "Tempo", "Vendor", "Bank" }))
        << "at the position of the column the menu was opened over";
    // Hiding them all stops at the last one.
    for (int32_t id = 0; id < 9; ++id)
        if (list->isColumnVisible(id))
            list->toggleColumn(id);
    EXPECT_EQ(list->columnCount(), 1);
    // An id outside the table changes nothing.
    list->toggleColumn(99);
    EXPECT_EQ(list->columnCount(), 1);
}

// Selects two rows, then runs a narrower query and checks that the selection follows the item and
// not the row number, both in the list and in the query's selection manager.
TEST_F(ResultsListTest, ANewResultKeepsTheSelectedItemsStillFoundAtTheirNewRows)
{
    openForm();
    runQuery();
    ASSERT_EQ(list->rowCount(), 10);
    const QV::UIA::Point first = rowPoint(2);
    window.click(first.x, first.y);
    const QV::UIA::Point second = rowPoint(5);
    window.click(second.x, second.y, QV::UIA::KeyCode::ModCtrl);
    const std::vector<int32_t> chosen = list->selectedItems();
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(query.selectionManager().items(), chosen) << "reported to the tab's selection";
    EXPECT_EQ(window.shownAt(first.x + 40, first.y), kSelectedResult);
    EXPECT_EQ(window.shownAt(first.x + 40, rowPoint(3).y), kBrowserListColour);
    // The screenshot with the sort indicator on "Name".
    const QV::UIA::Point nameHeader = headerPoint(0);
    window.click(nameHeader.x, nameHeader.y);
    EXPECT_EQ(list->selectedItems(), chosen) << "a header click leaves the selection";
    EXPECT_TRUE(window.saveScreenshot("browser_results_list.png"));

    // A query that still finds the second item only, at another row.
    QV::DB::Query::Criterion only = QV::DB::Query::Criterion::node(QV::DB::Query::kAny,
        QV::DB::Query::Criterion::entryCriteria(
            { db().itemEntryForKey(chosen[1], key("Name")), entry("Name", "Grand") }));
    query.terms().insert(&only);
    query.rebuildQuery(false);
    runQuery();
    // The terms were given the address of a local criterion, while the query belongs to the
    // fixture and lives longer, so the pointer is taken out before the test ends.
    query.terms().clear();
    ASSERT_EQ(list->rowCount() == 1 || list->rowCount() == 2, true);
    EXPECT_EQ(list->selectedItems(), std::vector<int32_t> { chosen[1] });
    const int32_t row = list->worker()->indexOf(chosen[1]);
    EXPECT_TRUE(list->isRowSelected(row));
    EXPECT_EQ(query.selectionManager().items(), std::vector<int32_t> { chosen[1] });
}

// Follows a double click all the way: the list tells its listener, loadSelection passes the
// selected items to the actions, and the panel loads the file into slot 3 of the engine.
TEST_F(ResultsListTest, ADoubleClickOnARowLoadsItsFileIntoTheEngine)
{
    // Message boxes go to a headless presenter for the length of the test, so none waits for a
    // user.
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    apptest::RecordingPanel panel("database");
    apptest::buildBound(window.manager->editContext(), panel);
    actions.panel = &panel;
    actions.slot = 3;
    openForm();
    // The results list form loads the selection on a left double click
    // that the list tells it.
    struct LoadOnDoubleClick : QV::QGL::ControlListener {
        BrowserResultsList* list = nullptr;
        bool onControlEvent(int32_t, int32_t code, intptr_t data) override
        {
            const auto* cell = reinterpret_cast<const QV::QGL::ListCellEvent*>(data);
            // data points to a ListCellEvent only for this event code, so the code is tested
            // before the cell is read. A negative row means the press was not on a row.
            if (code != QV::QGL::kCellPressedEvent || !cell || cell->row < 0
                || cell->mouse.action != QV::UIA::kMouseDoubleClick)
                return false;
            list->loadSelection();
            return true;
        }
    } resultsForm;
    resultsForm.list = list;
    list->addListener(&resultsForm);
    runQuery();
    const int32_t row = list->worker()->indexOf(item("Choir"));
    ASSERT_GE(row, 0);
    const QV::UIA::Point at = rowPoint(row);
    // A double click arrives as press, release, double click, release. The first press selects the
    // row, which gives loadSelection something to load.
    window.mouse(at.x, at.y, QV::UIA::kMousePress);
    window.mouse(at.x, at.y, QV::UIA::kMouseRelease);
    window.mouse(at.x, at.y, QV::UIA::kMouseDoubleClick);
    window.mouse(at.x, at.y, QV::UIA::kMouseRelease);
    ASSERT_EQ(actions.loads.size(), 1u);
    EXPECT_EQ(actions.loads[0], std::vector<int32_t> { item("Choir") });
    // Programs are numbered through the whole rack, so slot 3 begins after three full containers,
    // at 3 * kPrograms.
    const BProgram* program = window.engine->rack().program(3 * BProgramContainer::kPrograms);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(std::string(program->name.text() ? program->name.text() : ""), "Choir");
    // The listener is a local of this test, but the list lives until TearDown closes the form, so
    // it must not keep the pointer.
    list->removeListener(&resultsForm);
}

} // namespace
