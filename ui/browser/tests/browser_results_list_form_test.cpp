// The results side of the database tab as the program makes it: the stack
// form created by class name inside a host form's sub-form control (as the
// tab holds it), its pages from their own form resources, shown by the main
// window's form manager on the headless window layer over a database
// scanned from the corpus's files. Clicks, keys and drops go through the
// window; what the store holds is read back from the database.
#include "ui/browser/browser_results_list_form.h"

#include "ui/browser/browser_multisave_list.h"
#include "ui/browser/browser_results_actions.h"
#include "ui/browser/browser_results_list.h"
#include "ui/browser/browser_save_forms.h"

#include "browser_window_support.h"

#include "database/bg_jobs.h"
#include "database/database_service.h"
#include "engine/model/bank.h"
#include "platform/presenter/message_box_presenter.h"
#include "ui/controls/drawn_popup_menu.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/clipboard_format.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/key_codes.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace results_forms_test {

namespace fs = std::filesystem;
using namespace BRWS;
using Form = BrowserResultsListForm;
using Stack = BrowserResultsListStackForm;

// The results side is placed at a known offset in the window, not at its corner, so a mix-up of
// form and window coordinates shows up as a missed click. windowPoint() adds this same offset to
// each position.
constexpr int32_t kHostForm = 30807;
constexpr int32_t kFormX = 30;
constexpr int32_t kFormY = 150;
// Opaque colour of a selected row, compared with the pixel the window really shows. The test of
// the save pages also uses its absence to tell that the results page is no longer drawn.
constexpr uint32_t kSelectedResult = 0xFF3874D8u;

// The tab as a query result: each finished result goes to the list, at
// once.
class TabQueryResult : public BrowserDBQueryResult {
public:
    // A result that arrives while no list is set is dropped, so the fixture sets the list before
    // it runs the first query.
    void queryFinished(std::shared_ptr<QV::DB::Query::Vector::Worker> result) override
    {
        if (list)
            list->setWorker(std::move(result));
    }
    bool canQuery() override { return true; }

    BrowserResultsList* list = nullptr;
};

// The tab's actions: what the forms ask for; loads go into the engine
// through a panel as the tab's load does.
class RecordingActions : public BrowserResultsActions {
public:
    // The request is noted before the panel is looked at, so a test without a panel can still
    // check what was asked for, although the load itself then reports failure.
    bool load(const ItemList& items) override
    {
        loads.push_back(items);
        if (!panel)
            return false;
        std::vector<BPath> files;
        // The path comes from the item's path cell in the database, so a load needs the item to be
        // stored still.
        for (const int32_t item : items)
            files.push_back(BPath::fromFileName(
                QV::GP::FileName(itemCellText(QV::DB::Database::instance(), item, kPathColumn))));
        // Slot -1 names no slot and leaves the choice to the panel: two loads in a row end up in
        // the first and the second slot.
        return panel->loadFilesIntoSlot(files, -1);
    }
    // Nothing is written; the answer is success for a selection with at least one item.
    bool saveFiles(const ItemList& items) override { return !items.empty(); }
    void drag(const ItemList& items) override { drags.push_back(items); }
    void edit() override { ++edits; }
    bool beginTagging() override { return false; }

    std::vector<ItemList> loads, drags;
    int32_t edits = 0;
    Module* panel = nullptr;
};

// The fixture builds the tab once per test and gives the tests gestures in terms of item names. A
// name is turned into an id, the id into a row of the current result, and the row into a window
// point, so a gesture stays right after a new search has moved the rows.
class ResultsForms : public browsertest::BrowserWindowTest {
protected:
    void SetUp() override
    {
        BrowserWindowTest::SetUp();
        // A failed ASSERT in the base set-up only leaves that function, so without this check the
        // code below would go on with a window that may not exist.
        if (HasFatalFailure())
            return;
        // Open and owned by this instance: writable.
        QV::DB::setDatabaseEnabled(true);
        host = std::make_unique<QV::QGL::Form>();
        // The resource manager is handed over before the form is added, as the form's controls are
        // made from its resources by id.
        host->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*host, kHostForm, true));
        window.manager->setFormPosition(*host, kFormX, kFormY);
        auto* control = dynamic_cast<QV::QGL::SubFormControl*>(host->findControl(1));
        ASSERT_NE(control, nullptr);
        stack = dynamic_cast<Stack*>(control->embeddedForm());
        ASSERT_NE(stack, nullptr) << "the sub-form makes the program's results stack by class name";
        // The stack is made without regard to the room it has here, so it takes the size of the
        // control that holds it before rows are measured or clicked.
        stack->setSize(control->rect().width(), control->rect().height());
        // Both objects are passed by address and belong to the fixture, so they have to outlive
        // the stack.
        stack->setQueryResult(&query, &actions);
        form = stack->resultsForm();
        list = stack->resultsList();
        ASSERT_NE(list, nullptr) << "control 3 of page 235 is the results list";
        ASSERT_NE(stack->multisaveList(), nullptr) << "control 3 of page 236 is the multi-save list";
        ASSERT_NE(stack->singleSaveForm(), nullptr) << "control 1 of page 229 holds the single save form";
        // This must come before runQuery(), or queryFinished() would find no list and throw the
        // first result away.
        query.list = list;
        // The list asks for the selection manager through this function when it needs it; the
        // captured fixture must therefore live as long as the list.
        list->setSelectionManagerSource([this] { return &query.selectionManager(); });
        list->selectLayout(0);
        query.runQuery(false);
        // One row per corpus file is expected right after the call, so the query has to be
        // finished by the time runQuery() returns.
        ASSERT_EQ(list->rowCount(), int32_t(browsertest::corpus().size()));
    }
    void TearDown() override
    {
        // The manager must let go of the form before the form is destroyed. The checks cover a
        // set-up that stopped halfway, when either of them may be missing.
        if (host && window.manager)
            window.manager->removeForm(*host, true);
        // The stack, its pages and the list go with the host, so the raw pointers to them must not
        // be used after this. The base class takes the window down only afterwards.
        host.reset();
        QV::DB::setDatabaseEnabled(false);
        BrowserWindowTest::TearDown();
    }

    // Turns a content position of the list into a window position. toContent(0, 0) is the content
    // position at the list's top left corner, so subtracting it takes out scrolling and the
    // header. With a header 20 high and no scrolling the origin is y = -20, and content y = 10
    // gives 150 + 10 + 20 = 180. No offset of the list inside the host is added, so the list has
    // to start at the host's corner.
    QV::UIA::Point windowPoint(QV::QGL::PanePoint content) const
    {
        const QV::QGL::PanePoint origin = list->toContent(0, 0);
        return {kFormX + content.x - origin.x, kFormY + content.y - origin.y};
    }
    QV::UIA::Point rowPoint(int32_t row) const
    {
        // A point 30 to the right of the first cell's left edge and halfway down the row, clear of
        // the borders to the neighbouring rows.
        const QV::GP::Rect cell = list->cellRect(row, 0);
        return windowPoint({cell.left + 30, cell.top + cell.height() / 2});
    }
    // The name has to be in the current result: for an item that is not listed indexOf() is
    // negative and there is no row to point at.
    QV::UIA::Point rowOf(const std::string& name) const { return rowPoint(list->worker()->indexOf(item(name))); }
    void click(const std::string& name, int32_t modifiers = 0)
    {
        const QV::UIA::Point at = rowOf(name);
        window.click(at.x, at.y, modifiers);
    }
    void select(const std::vector<std::string>& names)
    {
        // The first click is plain and replaces the old selection, the others hold Ctrl and add to
        // it. Ctrl toggles, so naming an item twice would take it out again and fail the size
        // check.
        for (std::size_t i = 0; i < names.size(); ++i)
            click(names[i], i == 0 ? 0 : QV::UIA::KeyCode::ModCtrl);
        ASSERT_EQ(list->selectedItems().size(), names.size());
    }
    void rightClick(QV::UIA::Point at)
    {
        // Both halves are needed: the press settles the selection and the release opens the menu.
        window.mouse(at.x, at.y, QV::UIA::kMousePress, 0, QV::UIA::MouseButton::Right);
        window.mouse(at.x, at.y, QV::UIA::kMouseRelease, 0, QV::UIA::MouseButton::Right);
    }
    void pressKey(int32_t code)
    {
        QV::UIA::KeyEventData event;
        // Modifiers travel in the same number as the key, as in 'A' | ModCtrl, so callers pass one
        // combined code.
        event.key = code;
        event.firstPress = true;
        // The event is passed as a plain address and lives on this stack frame, so it is valid
        // only during the call.
        window.manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&event));
    }
    // The top level of the open menu: label and enabled flag.
    std::vector<std::pair<std::string, bool>> menuEntries() const
    {
        std::vector<std::pair<std::string, bool>> out;
        // Menu entries are addressed by a path of indexes: the empty path is the menu itself, {i}
        // its i-th entry.
        for (int32_t i = 0; i < form->popupMenu().childCount({}); ++i) {
            const auto* entry = form->popupMenu().entryAt({i});
            out.emplace_back(entry->label, entry->enabled);
        }
        return out;
    }
    void pickMenuRow(int32_t row)
    {
        // An ASSERT in a helper ends only the helper; the test goes on, and its own checks
        // afterwards show that nothing was picked.
        ASSERT_TRUE(form->popupMenu().isOpen());
        ASSERT_TRUE(form->popupMenu().pick(0, row));
    }
    // Hands a drag over the list to the window, then drops it when
    // something took it; the chosen effect (0: refused).
    uint32_t dropOnList(const QV::UIA::ClipBoardFormat& format, uint32_t offered)
    {
        // Holds the data object for the whole gesture; the drag data gets only a bare pointer to
        // it.
        platform::window::ComPtr<platform::window::DataObject> object(new QV::UIA::DETAIL::DirectDataObject(format));
        const QV::UIA::Point at = rowPoint(1);
        QV::UIA::DragDropData drag;
        drag.x = at.x;
        drag.y = at.y;
        drag.dataObject = object.get();
        drag.offeredEffects = offered;
        window.manager->handleEvent(QV::UIA::kDragOverEvent, reinterpret_cast<intptr_t>(&drag));
        // The scroll flag can be set along with the real effect, or alone near an edge. Left in,
        // it would make a refused drag look accepted: LINK with SCROLL must count as LINK, SCROLL
        // alone as 0.
        const uint32_t effect = drag.effect & ~platform::window::DROPEFFECT_SCROLL;
        // No drop is sent after a refusal, as in a real drag, so a result of 0 tells of the
        // drag-over answer alone.
        if (effect != 0)
            window.manager->handleEvent(QV::UIA::kDropEvent, reinterpret_cast<intptr_t>(&drag));
        QV::UIA::DragDropData left;
        // The leave event is sent in both cases, so one drag leaves no state behind for the next
        // one in the same test.
        window.manager->handleEvent(QV::UIA::kDragLeaveEvent, reinterpret_cast<intptr_t>(&left));
        return effect;
    }
    // The item ids in the order shown. Comparing two such copies finds an added, removed or moved
    // row, which a row count would not.
    std::vector<int32_t> rows() const
    {
        std::vector<int32_t> out;
        for (int32_t row = 0; row < list->rowCount(); ++row)
            out.push_back(list->worker()->at(row));
        return out;
    }
    // Looks at the result on show, not at the store, so it is true for a new item only once the
    // search has run again.
    bool listed(int32_t id) const { return list->worker()->indexOf(id) >= 0; }
    fs::path fileOf(const std::string& name) const { return dir / "scan" / (name + ".zqi"); }

    TabQueryResult query;
    RecordingActions actions;
    // Declared after the query and the actions, so it is destroyed before them even when
    // TearDown() did not get that far.
    std::unique_ptr<QV::QGL::Form> host;
    // This and the two pointers below are borrowed from the host's tree of controls and are null
    // until SetUp() has found them.
    Stack* stack = nullptr;
    Form* form = nullptr;
    BrowserResultsList* list = nullptr;
};

TEST_F(ResultsForms, TheMainWindowShowsTheResultsPageAndTheSavePageFollowsTheSelection)
{
    EXPECT_EQ(stack->state(), Stack::kResultsShown);
    EXPECT_EQ(stack->shownFormId(), Stack::kResultsPage);
    select({"Grand"});
    const QV::UIA::Point grand = rowOf("Grand");
    // Sampled 6 above the middle of the row. The same point is read again once the save page is
    // up, where the colour must be gone.
    EXPECT_EQ(window.shownAt(grand.x, grand.y - 6), kSelectedResult) << "the selected row, drawn in the window";
    const QV::UIA::Point other = rowOf("Sub");
    EXPECT_NE(window.shownAt(other.x, other.y - 6), kSelectedResult);
    EXPECT_TRUE(window.saveScreenshot("browser_results_forms.png", kFormX, kFormY, 700, 300));

    // None selected: nothing changes.
    click("Grand", QV::UIA::KeyCode::ModCtrl);
    ASSERT_TRUE(list->selectedItems().empty());
    // With an empty selection the call returns false and leaves state and page as they were.
    EXPECT_FALSE(stack->showSavePage());
    EXPECT_EQ(stack->state(), Stack::kResultsShown);
    EXPECT_EQ(stack->shownFormId(), Stack::kResultsPage);

    // One: the single item's editor shows it.
    select({"Grand"});
    EXPECT_TRUE(stack->showSavePage());
    EXPECT_EQ(stack->state(), Stack::kSingleShown);
    EXPECT_EQ(stack->shownFormId(), Stack::kSinglePage);
    EXPECT_EQ(stack->items(), (std::vector<int32_t>{item("Grand")}));
    EXPECT_EQ(stack->singleSaveForm()->textField(BrowserSingleSaveForm::kAuthorId)->text(), "Ada");
    EXPECT_NE(window.shownAt(grand.x, grand.y - 6), kSelectedResult) << "the results page is hidden";
    EXPECT_TRUE(window.saveScreenshot("browser_results_single_page.png", kFormX, kFormY, 700, 300));

    // The editor's unsaved change goes to that item.
    QV::QGL::TextEditControl& author = *stack->singleSaveForm()->textField(BrowserSingleSaveForm::kAuthorId);
    ASSERT_TRUE(author.beginEdit());
    // The whole text is selected first, so the insertion replaces "Ada" instead of being put into
    // it.
    author.setSelection(0, author.editText().size());
    ASSERT_TRUE(author.insertText("Zoe"));
    author.endEdit(true);
    // Ending the edit changes only the field; the store gets the new author with this call.
    stack->commitSingleSave();
    EXPECT_EQ(itemCellText(db(), item("Grand"), 2 /* Author */), "Zoe");

    // Back, then two: the multi-save page lists both.
    stack->showResults();
    EXPECT_EQ(stack->state(), Stack::kResultsShown);
    // Going back also clears the stack's items, so a later save page starts from the new
    // selection.
    EXPECT_TRUE(stack->items().empty());
    select({"Grand", "Sub"});
    EXPECT_TRUE(stack->showSavePage());
    EXPECT_EQ(stack->state(), Stack::kMultiShown);
    EXPECT_EQ(stack->shownFormId(), Stack::kMultisavePage);
    EXPECT_EQ(stack->multisaveList()->rowCount(), 2);
    // Taken from the list itself, so the check covers the order too: the multi-save page must keep
    // the order the list reports.
    const std::vector<int32_t> both = list->selectedItems();
    EXPECT_EQ(*stack->multisaveList()->rows(), both);
    EXPECT_TRUE(window.saveScreenshot("browser_results_multisave_page.png", kFormX, kFormY, 700, 300));
}

TEST_F(ResultsForms, RightClicksOpenTheItemMenuForTheSelectionAndTheHeaderTheColumnMenu)
{
    // Nothing selected: the press selects the row, the release opens the
    // item menu for it.
    ASSERT_TRUE(list->selectedItems().empty());
    rightClick(rowOf("Choir"));
    EXPECT_EQ(list->selectedItems(), (std::vector<int32_t>{item("Choir")}));
    ASSERT_TRUE(form->popupMenu().isOpen());
    EXPECT_EQ(form->menuId(), Form::kItemMenuId);
    EXPECT_EQ(menuEntries(), (std::vector<std::pair<std::string, bool>>{{"Edit", true},
                                                                        {"Load", true},
                                                                        {"Delete from Database", true},
                                                                        {"Delete file(s) physically", true},
                                                                        {"Open containing folder", true}}));
    form->popupMenu().close();

    // Below the last row: the selection stays, the menu is for it.
    select({"Grand", "Sub"});
    const QV::UIA::Point last = rowPoint(list->rowCount() - 1);
    // Three row heights below the middle of the last row is past every row, but still inside the
    // list, which needs that much free room at the bottom.
    rightClick({last.x, last.y + 3 * BrowserResultsList::kRowHeight});
    EXPECT_EQ(list->selectedItems().size(), 2u) << "the selection is kept";
    ASSERT_TRUE(form->popupMenu().isOpen());
    EXPECT_EQ(form->menuId(), Form::kItemMenuId);
    // "Load" loads the selection, "Edit" asks the tab.
    pickMenuRow(1);
    // No panel is set in this test, so the load reports failure; only the request is checked.
    ASSERT_EQ(actions.loads.size(), 1u);
    EXPECT_EQ(actions.loads[0], list->selectedItems());
    rightClick(rowOf("Grand"));
    pickMenuRow(0);
    EXPECT_EQ(actions.edits, 1);

    // The header: one checked entry per shown column, a choice shows the
    // column.
    const QV::GP::Rect name = list->cellRect(0, 0);
    // Content y = 0 is the top of the first row and the header lies above it, so half its height
    // in the negative is its middle.
    rightClick(windowPoint({name.left + 10, -list->headerHeight() / 2}));
    ASSERT_TRUE(form->popupMenu().isOpen());
    EXPECT_EQ(form->menuId(), Form::kColumnMenuId);
    ASSERT_EQ(form->popupMenu().childCount({}), kResultColumnCount);
    // Here the menu row and the column id are the same number, which is also why row 6 can be
    // picked for column 6 below.
    for (int32_t id = 0; id < kResultColumnCount; ++id) {
        const auto* entry = dynamic_cast<const QV::QGL::DETAIL::CheckboxMenuEntry*>(form->popupMenu().entryAt({id}));
        ASSERT_NE(entry, nullptr) << id;
        EXPECT_EQ(entry->checked, list->isColumnVisible(id)) << id;
    }
    // Picking an entry switches its column over, so the column has to be hidden at first for the
    // choice to show it.
    ASSERT_FALSE(list->isColumnVisible(6));
    pickMenuRow(6);
    EXPECT_TRUE(list->isColumnVisible(6));
}

TEST_F(ResultsForms, EnterAndADoubleClickLoadIntoFreeSlotsAndCtrlASelectsEveryRow)
{
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    apptest::RecordingPanel panel("database");
    // Ties the panel to the window's edit context, so that loads reach the engine whose rack is
    // read at the end.
    apptest::buildBound(window.manager->editContext(), panel);
    actions.panel = &panel;

    select({"Choir"});
    ASSERT_TRUE(list->isFocused()) << "a click gives the list the keyboard focus";
    pressKey(QV::UIA::KeyCode::Enter);
    ASSERT_EQ(actions.loads.size(), 1u);
    EXPECT_EQ(actions.loads[0], (std::vector<int32_t>{item("Choir")}));
    pressKey('A' | QV::UIA::KeyCode::ModCtrl | QV::UIA::KeyCode::ModShift);
    EXPECT_EQ(list->selectedItems().size(), browsertest::corpus().size()) << "other modifiers may be held";

    // Without the focus the keys are not the form's.
    form->setFocusControl(nullptr);
    select({"Choir"});
    // The click inside select() gave the list the focus again, so it has to be taken away a second
    // time before the keys are sent.
    form->setFocusControl(nullptr);
    pressKey(QV::UIA::KeyCode::Enter);
    pressKey('A' | QV::UIA::KeyCode::ModCtrl);
    EXPECT_EQ(actions.loads.size(), 1u);
    // Still just "Choir": Ctrl+A without the focus selected nothing more.
    EXPECT_EQ(list->selectedItems().size(), 1u);

    // A left double click loads the row.
    const QV::UIA::Point at = rowOf("Drone");
    window.mouse(at.x, at.y, QV::UIA::kMousePress);
    window.mouse(at.x, at.y, QV::UIA::kMouseRelease);
    window.mouse(at.x, at.y, QV::UIA::kMouseDoubleClick);
    window.mouse(at.x, at.y, QV::UIA::kMouseRelease);
    // One load from Enter and one from the double click; the single press and release before it
    // must not load.
    ASSERT_EQ(actions.loads.size(), 2u);
    EXPECT_EQ(actions.loads[1], (std::vector<int32_t>{item("Drone")}));
    // Enter put "Choir" into the first slot, the double click "Drone" into
    // the next free one.
    const char* expected[] = {"Choir", "Drone"};
    for (int32_t slot = 0; slot < 2; ++slot) {
        // Programs are numbered through the whole rack, so slot 0 starts at program 0 and slot 1
        // at kPrograms.
        const BProgram* program = window.engine->rack().program(slot * BProgramContainer::kPrograms);
        ASSERT_NE(program, nullptr) << slot;
        // The name's text may be null, and a std::string must not be made from a null pointer.
        EXPECT_EQ(std::string(program->name.text() ? program->name.text() : ""), expected[slot]);
    }
}

TEST_F(ResultsForms, DroppedFilesOfADatabaseKindJoinTheStoreAndTheTabsOwnDragsAreRefused)
{
    // The copies lie beside the scanned folder, so the store does not know their paths before the
    // drop.
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    fs::copy_file(fileOf("Grand"), outside / "Dropped.zqi");
    fs::copy_file(fileOf("Sub"), outside / "Listed.zqi");
    zt::writeFile(outside / "notes.txt", std::string("not a sound"));
    // Finds an item by its exact path: first the entry that holds the URL value, then the item
    // that entry belongs to, or -1 if no such value is stored.
    const auto itemOfFile = [&](const fs::path& file) {
        const int32_t entry = db().findValueEntry(key("URL"), QV::DB::PropertyValue(file.string()));
        return entry < 0 ? -1 : db().itemForEntry(entry);
    };
    using platform::window::DROPEFFECT_COPY;
    using platform::window::DROPEFFECT_LINK;
    using platform::window::DROPEFFECT_MOVE;

    // From the desktop: linked; the sound is added and found at once, the
    // text file left out.
    QV::UIA::FileListClipBoardFormat files;
    // The text file comes first, so the test also shows that an unsuitable file does not end the
    // work on those after it.
    files.files().push_back(QV::GP::FileName((outside / "notes.txt").string()));
    files.files().push_back(QV::GP::FileName((outside / "Dropped.zqi").string()));
    EXPECT_EQ(dropOnList(files, DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK), DROPEFFECT_LINK);
    const int32_t dropped = itemOfFile(outside / "Dropped.zqi");
    ASSERT_GE(dropped, 0);
    EXPECT_TRUE(listed(dropped)) << "the search ran again";
    EXPECT_EQ(list->rowCount(), int32_t(browsertest::corpus().size()) + 1);
    EXPECT_EQ(itemOfFile(outside / "notes.txt"), -1);
    EXPECT_EQ(itemCellText(db(), dropped, 2 /* Author */), "Ada") << "indexed with its sound information";

    // Another browser list's payload: copied.
    BrowserDragPath record{BPath::fromFileName(QV::GP::FileName((outside / "Listed.zqi").string())),
                           BrowserDragPath::kInstrumentFile};
    BrowserListDropData fromFiles(BrowserListDropData::kFromFiles);
    fromFiles.setPaths({&record});
    // Link is not among the offered effects here, and the answer has to be one of those offered.
    EXPECT_EQ(dropOnList(QV::UIA::InternalClipBoardFormat(&fromFiles, nullptr), DROPEFFECT_COPY | DROPEFFECT_MOVE),
              DROPEFFECT_COPY);
    const int32_t fromList = itemOfFile(outside / "Listed.zqi");
    ASSERT_GE(fromList, 0);
    EXPECT_TRUE(listed(fromList));

    // The tab's own drag: refused, nothing changes.
    const std::vector<int32_t> before = rows();
    BrowserListDropData own(BrowserListDropData::kFromDatabase);
    own.setPaths({&record});
    // The record is the one accepted a moment ago; this payload is marked as coming from the
    // database, and it is turned away at drag-over.
    EXPECT_EQ(dropOnList(QV::UIA::InternalClipBoardFormat(&own, nullptr), DROPEFFECT_COPY), 0u);
    EXPECT_EQ(rows(), before);
}

TEST_F(ResultsForms, AReadOnlyDatabaseDisablesTheChangingEntriesAndRefusesDrops)
{
    // Switching the service off after the set-up leaves the open database readable, so the rows
    // stay listed while changes are barred.
    QV::DB::setDatabaseEnabled(false);
    ASSERT_TRUE(QV::DB::isDatabaseReadOnly());
    rightClick(rowOf("Glass"));
    ASSERT_TRUE(form->popupMenu().isOpen());
    EXPECT_EQ(menuEntries(), (std::vector<std::pair<std::string, bool>>{{"Edit", false},
                                                                        {"Load", true},
                                                                        {"Delete from Database", false},
                                                                        {"Delete file(s) physically", false},
                                                                        {"Open containing folder", true}}));
    form->popupMenu().close();

    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    fs::copy_file(fileOf("Grand"), outside / "Dropped.zqi");
    QV::UIA::FileListClipBoardFormat files;
    files.files().push_back(QV::GP::FileName((outside / "Dropped.zqi").string()));
    // Link is offered, which a writable database takes for the same kind of file, so the refusal
    // comes from the read-only state.
    EXPECT_EQ(dropOnList(files, platform::window::DROPEFFECT_COPY | platform::window::DROPEFFECT_LINK), 0u);
    EXPECT_LT(db().findValueEntry(key("URL"), QV::DB::PropertyValue((outside / "Dropped.zqi").string())), 0);
}

TEST_F(ResultsForms, DeletingKeepsTheItemOfAFileThatStaysAndDropsOneAlreadyGoneSilently)
{
    auto presenter = std::make_shared<qv::platform::HeadlessPresenter>(false);
    qv::platform::ScopedMessageBoxPresenter scoped(presenter);
    // The variable must be set, as a path cannot be made from the null pointer getenv() returns
    // otherwise.
    const fs::path trash = fs::path(std::getenv("XDG_DATA_HOME")) / "Trash";

    // From the database only: the file stays.
    const int32_t sub = item("Sub");
    select({"Sub"});
    form->deleteSelection(false);
    EXPECT_FALSE(listed(sub));
    EXPECT_TRUE(fs::exists(fileOf("Sub")));

    // Physically: into the trash, and out of the store.
    const int32_t grand = item("Grand");
    select({"Grand"});
    rightClick(rowOf("Grand"));
    pickMenuRow(3); // "Delete file(s) physically"
    EXPECT_FALSE(listed(grand));
    EXPECT_FALSE(fs::exists(fileOf("Grand")));
    EXPECT_TRUE(fs::exists(trash / "files" / "Grand.zqi"));
    // A working trash needs no question and no report.
    EXPECT_TRUE(presenter->shown().empty());

    // A trash that cannot be made (a file where its folder would be): the
    // user is asked once before anything is deleted for good; no keeps the
    // files and their items. A file already gone is passed over silently.
    fs::remove_all(trash);
    zt::writeFile(trash, std::string("in the way"));
    fs::remove(fileOf("Choir"));
    fs::remove(fileOf("Rhodes"));
    // A folder now stands at the path of the sound, and the file put into it keeps a plain remove
    // from succeeding.
    fs::create_directories(fileOf("Rhodes"));
    zt::writeFile(fileOf("Rhodes") / "inside", std::string("kept"));
    const int32_t choir = item("Choir");
    const int32_t rhodes = item("Rhodes");
    const int32_t sweep = item("Sweep");
    const std::vector<std::string> rhodesAttributes = db().itemAttributes(rhodes);
    // Guards the comparison at the end, which two empty lists would pass as well.
    ASSERT_FALSE(rhodesAttributes.empty());
    const std::string question = "The trash cannot take some of the selected files.\nDelete them permanently?";
    // One item for each case: "Choir" is already gone, "Rhodes" cannot be deleted, "Sweep" is an
    // ordinary file.
    select({"Choir", "Rhodes", "Sweep"});
    // Answers are used up in order and have to be queued before the call that shows the box.
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::no));
    form->deleteSelection(true);
    ASSERT_EQ(presenter->shown().size(), 1u) << "asked once for both files";
    EXPECT_EQ(presenter->shown()[0].text, question);
    // The no covers only files that exist, so the item whose file is gone leaves the store all the
    // same.
    EXPECT_FALSE(listed(choir));
    EXPECT_TRUE(listed(sweep));
    EXPECT_TRUE(fs::exists(fileOf("Sweep"))) << "no keeps the file";
    EXPECT_TRUE(listed(rhodes));

    // Yes: the file is deleted outright; a path that can be neither trashed
    // nor deleted (a folder with something in it) is reported and keeps its
    // item.
    select({"Rhodes", "Sweep"});
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::yes));
    // The second answer closes the report about "Rhodes" that follows the question.
    presenter->script(qv::platform::HeadlessPresenter::Action::press(qv::platform::BoxButton::ok));
    form->deleteSelection(true);
    // The count runs over the whole test: the question answered with no, the one answered with
    // yes, and the report.
    ASSERT_EQ(presenter->shown().size(), 3u);
    EXPECT_EQ(presenter->shown()[1].text, question);
    EXPECT_EQ(presenter->shown()[2].text, "Can't delete " + fileOf("Rhodes").string() + "!");
    EXPECT_FALSE(listed(sweep));
    EXPECT_FALSE(fs::exists(fileOf("Sweep")));
    EXPECT_TRUE(listed(rhodes)) << "the file is still there, and so is its item";
    EXPECT_EQ(db().itemAttributes(rhodes), rhodesAttributes);
    // Gone by now are "Sub", "Grand", "Choir" and "Sweep".
    EXPECT_EQ(list->rowCount(), int32_t(browsertest::corpus().size()) - 4);
    fs::remove(trash);

    // The stored live items, as python3's sqlite3 reads them.
    db().commit();
    browsertest::Oracle oracle(storage());
    // Questions are collected first and answered together by ask(); the returned number picks out
    // the matching answer.
    const std::size_t live = oracle.items(browsertest::q::all({}));
    ASSERT_TRUE(oracle.ask());
    EXPECT_EQ(oracle.answer(live), sortedItems({"Rhodes", "Fingers", "Glass", "Upright", "Drone", "Pluck"}));
}

TEST_F(ResultsForms, OpenContainingFolderHandsTheFirstItemsFolderToTheDesktop)
{
    BClock* clock = &currentClock();
    // Another clock may be in force for the tests; it is remembered and put back at the end, where
    // the system clock is again expressed as null.
    setCurrentClock(nullptr);
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path log = dir / "opened.txt";
    zt::writeFile(bin / "xdg-open",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + log.string() + "'\n");
    // The search through PATH passes over a file that is not executable.
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    {
        // The folder is put in front, so the script is found before an installed opener. The old
        // PATH returns at the end of this block.
        zt::ScopedEnv env("PATH", (bin.string() + ":" + path).c_str());
        select({"Pluck", "Grand"});
        form->openContainingFolder();
    }
    setCurrentClock(clock == &systemClock() ? nullptr : clock);
    // The log is read right after the call, so the opener must have finished by then. Both items
    // lie in the same folder, and the empty last part of the path gives the expected closing
    // slash.
    EXPECT_EQ(zt::readTextFile(log), "[" + (dir / "scan" / "").string() + "]\n") << "one folder, opened once";
}

} // namespace results_forms_test
