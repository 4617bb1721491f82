// The attribute columns as the program makes them: column forms created by
// class name inside sub-form controls of a form resource, their lists from
// the scroll form's resource, shown by the main window's form manager on
// the headless window layer over a database scanned from the corpus's
// files. Clicks and keys go through the window; python3 reads "User.vad"
// for a renamed user set, sqlite3 the user hive for the stored layouts.
#include "ui/browser/browser_multilist_form.h"

#include "ui/browser/browser_attributes_list.h"
#include "ui/browser/browser_results_actions.h"
#include "ui/browser/browser_search_settings.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/item_attributes_map.h"
#include "ui/browser/model/search_layouts.h"
#include "ui/browser/model/tick_block.h"

#include "browser_window_support.h"

#include "ui/toolkit/sub_form_control.h"
#include "ui/toolkit/switch_control.h"

#include "varave/gp/base64.h"
#include "varave/gp/localisation.h"
#include "varave/gp/message_box.h"
#include "varave/gp/registry_key.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

namespace attribute_columns_test {

using namespace BRWS;
using browsertest::T;
using List = BrowserAttributesListControl;
using Column = BrowserMultilistForm;

// Drives the attribute columns through a headless window: each column has a header and a scroll
// form with one list per level of the container it shows. The fixture acts as the columns' owner,
// placing them side by side and recording their requests for menus and scrolling. The three
// columns share one query result, whose set containers supply the values and keep the lists that
// take part in the cascade. A test gives a column a container, clicks or types through the window,
// and then reads back rows, pixels, tick streams or stored layouts. The form with the columns must
// go before the result they point to.
constexpr int32_t kColumnsForm = 30803;
constexpr int32_t kColumnsX = 40;
constexpr int32_t kColumnsY = 200;
constexpr int32_t kRow = 18;
constexpr int32_t kListWidth = 150;
// The space between two columns, not the one pixel between two lists of a column. A column with
// two lists is 2 * 150 + 1 = 301 wide, so the next one starts at 303.
constexpr int32_t kColumnGap = 2;
constexpr uint32_t kTickedRowColour = 0xFF3874D8u;
constexpr uint32_t kHeaderColour = 0xFF3A4048u;
constexpr uint32_t kListsBackground = 0xFF2F2F2Fu;
constexpr uint32_t kFormBackground = 0xFF101010u;
const QV::DB::AttributeContext kSoundKind{"Sound", {}, {}};

// Stands in for the actions on results: the questions are answered with false and the rest does
// nothing, so a click in a column cannot load, save or tag anything.
class Actions : public BrowserResultsActions {
public:
    bool load(const ItemList&) override { return false; }
    bool saveFiles(const ItemList&) override { return false; }
    void drag(const ItemList&) override {}
    void edit() override {}
    bool beginTagging() override { return false; }
};

// The test stands in for the search form: it hosts the columns side by
// side and records what the columns ask of it.
class AttributeColumns : public browsertest::BrowserWindowTest, public BrowserColumnsOwner {
protected:
    void SetUp() override
    {
        BrowserWindowTest::SetUp();
        if (HasFatalFailure())
            return;
        result = std::make_unique<browsertest::RecordingQueryResult>(log);
        // The containers are loaded before a column gets the result, so a test can look up ids and
        // show containers as soon as SetUp is done.
        result->setContainers().loadSetContainers(kSoundKind);
        form = std::make_unique<QV::QGL::Form>();
        form->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*form, kColumnsForm, true));
        window.manager->setFormPosition(*form, kColumnsX, kColumnsY);
        for (int32_t id : {101, 102, 103}) {
            // The cast is part of the test: it succeeds only if the resource's class name produced
            // the expected class, and a plain form here would give null.
            auto* host = dynamic_cast<QV::QGL::SubFormControl*>(form->findControl(id));
            ASSERT_NE(host, nullptr);
            auto* column = dynamic_cast<Column*>(host->embeddedForm());
            ASSERT_NE(column, nullptr) << "the sub-form makes the program's column form " << id;
            ASSERT_NE(column->scrollForm(), nullptr) << "and the column its scroll form";
            ASSERT_EQ(column->scrollForm()->listCount(), 1) << "with the template list";
            // The column needs its hosting control because it changes that control's width
            // together with its own when the number of shown lists changes.
            column->hostControl = host;
            column->setOwner(this);
            // The flag is the mode: false is search mode, true is edit mode. Tests call this again
            // with true to switch a column over.
            column->setQueryResult(result.get(), false, &actions);
            // Ids 101 to 103 become slots 1 to 3. The slot comes back later as the cascade order
            // of the column's lists.
            column->setSlotId(id - 100);
            // Hosts and columns are filled in pairs, so one index means the same column in both.
            hosts.push_back(host);
            columns.push_back(column);
        }
    }
    void TearDown() override
    {
        // The replacement set by the rename test captures that test's local vector, which is gone
        // by now, so it must not stay installed.
        QV::GP::setMessageBoxReplacement({});
        if (form && window.manager)
            window.manager->removeForm(*form, true);
        form.reset();
        // The result goes after the form, since the columns inside the form hold a plain pointer
        // to it.
        result.reset();
        BrowserWindowTest::TearDown();
    }

    // --- the owner ----------------------------------------------------------------
    bool requestPopup(Column* column, int32_t x, int32_t y) override
    {
        // Records the request and claims it as handled; no menu opens, so the test keeps control
        // of the window.
        popups.push_back({column, x, y});
        return true;
    }
    void layoutColumns() override
    {
        // Moves the hosts but keeps their widths, tops and bottoms. With widths of 301, 150 and
        // 150 they come to lie at 0 to 301, 303 to 453 and 455 to 605.
        int32_t x = 0;
        for (QV::QGL::SubFormControl* host : hosts) {
            QV::GP::Rect r = host->rect();
            const int32_t width = r.width();
            r.left = x;
            r.right = x + width;
            host->setRect(r);
            x = r.right + kColumnGap;
        }
    }
    int32_t columnCount() const override { return int32_t(columns.size()); }
    Column* columnForm(int32_t index) const override { return columns.at(std::size_t(index)); }
    QV::QGL::SubFormControl* columnControl(int32_t index) const override { return hosts.at(std::size_t(index)); }
    // Recorded without moving anything, so window positions worked out before a click stay valid
    // after it.
    void scrollToColumn(QV::QGL::SubFormControl& column) override { scrolledTo.push_back(&column); }

    // --- helpers ------------------------------------------------------------------
    int32_t idOf(const std::string& name, int32_t kind, uint8_t user = 0)
    {
        // A name that is not there gives id 0, which the rename test uses to show that an old name
        // is gone. User 1 asks for a user set, 0 for a built-in one.
        return result->setContainers().findId(AttributesContainerIdentifier(name, kind, user, 0));
    }
    AttributesContainerBase* container(const std::string& name, int32_t kind, uint8_t user = 0)
    {
        return result->setContainers().findContainer(idOf(name, kind, user));
    }
    // The index must be below the scroll form's listCount. Don't keep a reference to a second list
    // across a change of container, as a container with a single level takes that list away.
    List& list(int32_t column, int32_t index) { return *columns.at(std::size_t(column))->scrollForm()->list(index); }
    // The list's rows and the whole list in window coordinates.
    QV::GP::Rect windowRows(const List& shown) { return shown.form()->toWindow(shown.clientRect()); }
    // This is the outer rectangle, while windowRows gives the inner one; its right edge is the
    // first pixel after the list.
    QV::GP::Rect windowRect(const List& shown) { return shown.form()->toWindow(shown.rect()); }
    void clickRow(const List& shown, int32_t row)
    {
        const QV::GP::Rect rows = windowRows(shown);
        // Hits the row in its middle: row 2 is clicked 2 * 18 + 9 = 45 pixels below the top. This
        // counts from the first row, so the list must not be scrolled. A row of -1, from a caption
        // rowOf did not find, would land 9 pixels above the rows.
        window.click(rows.left + 40, rows.top + row * kRow + kRow / 2);
    }
    int32_t rowOf(const List& shown, const std::string& caption)
    {
        for (int32_t row = 0; row < shown.rowCount(); ++row)
            if (shown.cellText(row, 0) == caption)
                return row;
        return -1;
    }
    // Worked out anew on each call, because a header moves when a column to its left changes its
    // width.
    QV::GP::Rect headerRect(int32_t column) { return columns.at(std::size_t(column))->toWindow(columns[std::size_t(column)]->headerSwitch()->rect()); }
    void doubleClickHeader(int32_t column)
    {
        const QV::GP::Rect header = headerRect(column);
        window.mouse(header.left + 20, header.top + 5, QV::UIA::kMousePress);
        window.mouse(header.left + 20, header.top + 5, QV::UIA::kMouseRelease);
        // The second press of a double click arrives as an event of its own kind in place of a
        // press, and it is followed by its own release.
        window.mouse(header.left + 20, header.top + 5, QV::UIA::kMouseDoubleClick);
        window.mouse(header.left + 20, header.top + 5, QV::UIA::kMouseRelease);
    }
    void key(int32_t code)
    {
        QV::UIA::KeyEventData event;
        event.key = code;
        event.firstPress = true;
        // The key goes to the form manager and not straight to a control, so the way a real key
        // takes to the edit is tested as well.
        window.manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&event));
    }
    // Types the name into a header edit that is running and ends it by the key.
    void typeHeader(int32_t column, const std::string& text, int32_t endKey)
    {
        Column::TextEditControlAll* edit = columns.at(std::size_t(column))->headerEdit();
        ASSERT_TRUE(edit->isEditing());
        // The inserted text replaces the old name: Textures typed while the header holds Texture
        // gives Textures, not the two joined.
        edit->insertText(text);
        key(endKey);
    }
    // The names of the user sets "User.vad" holds, as python3 reads them.
    std::string userSetNames()
    {
        // Another program's XML parser reads the file, so the check does not lean on the code that
        // wrote it. The names come in file order with a blank between them, and print adds the
        // line feed that the expected strings end with.
        const zt::CommandResult names = zt::runCommand(
            "python3 -c \"import sys, xml.etree.ElementTree as E; "
            "print(' '.join(s.get('name') for s in E.parse(sys.argv[1]).iter('set')))\" '"
            + (user() / QV::DB::kUserDefinitionsFile).string() + "'");
        EXPECT_EQ(names.exitCode, 0) << names.transcript();
        return names.output;
    }

    struct Popup {
        Column* column;
        int32_t x, y;
    };
    // Handed to the result when it is made, and declared before it so that it is also destroyed
    // after it.
    std::vector<std::vector<int32_t>> log;
    std::unique_ptr<browsertest::RecordingQueryResult> result;
    std::unique_ptr<QV::QGL::Form> form;
    std::vector<QV::QGL::SubFormControl*> hosts;
    // Plain pointers to columns that belong to the form's controls; they are not to be used once
    // the form is reset.
    std::vector<Column*> columns;
    std::vector<Popup> popups;
    std::vector<QV::QGL::SubFormControl*> scrolledTo;
    Actions actions;
};

TEST_F(AttributeColumns, TheMainWindowShowsATreeColumnWithTwoListsBesideASetColumn)
{
    columns[0]->showContainer(idOf("Category", kTreeContainerKind));
    columns[1]->showContainer(idOf("Timbre", kSetContainerKind));
    columns[2]->showContainer(idOf("Bank", kPropertyContainerKind));
    ASSERT_EQ(columns[0]->scrollForm()->listCount(), 2) << "one list per level";
    EXPECT_EQ(columns[0]->scrollForm()->shownLists(), 2);
    EXPECT_TRUE(columns[0]->scrollForm()->treeMode());
    EXPECT_EQ(columns[0]->headerSwitch()->text(), "Category");
    EXPECT_EQ(columns[1]->headerSwitch()->text(), "Timbre");
    EXPECT_EQ(columns[2]->headerSwitch()->text(), "Banks") << "the definition's name, not the key";
    EXPECT_EQ(list(0, 1).id(), BrowserMultilistScrollForm::kFirstListId + 1);
    EXPECT_EQ(list(0, 1).rect().left, kListWidth + 1) << "the template's gap between the lists";
    EXPECT_EQ(columns[0]->width(), 2 * kListWidth + 1);
    EXPECT_EQ(hosts[0]->rect().width(), 2 * kListWidth + 1) << "the hosting control follows";
    EXPECT_EQ(hosts[1]->rect().left, 2 * kListWidth + 1 + kColumnGap) << "the owner laid its columns out again";
    EXPECT_EQ(columns[1]->width(), kListWidth);

    const int32_t keys = rowOf(list(0, 0), T(":Keys"));
    ASSERT_GE(keys, 0);
    clickRow(list(0, 0), keys);
    ASSERT_EQ(list(0, 0).tickedCaptions(), std::vector<std::string>{T(":Keys")});
    EXPECT_EQ(list(0, 1).rowCount(), 2) << "the second level follows the first";
    EXPECT_TRUE(scrolledTo.empty()) << "not the column's last list";
    // The column has two lists, so this is its last one, and the click makes the column ask its
    // owner to bring its right neighbour into view.
    clickRow(list(0, 1), 0);
    EXPECT_EQ(list(0, 1).tickedCaptions().size(), 1u);
    ASSERT_EQ(scrolledTo.size(), 1u) << "a click in the last list brings the next column into view";
    EXPECT_EQ(scrolledTo[0], hosts[1]);
    clickRow(list(2, 0), 0);
    EXPECT_EQ(scrolledTo.size(), 1u) << "the last column has none after it";

    const QV::GP::Rect header0 = headerRect(0);
    const QV::GP::Rect header1 = headerRect(1);
    const QV::GP::Rect lists0 = windowRows(list(0, 0));
    const QV::GP::Rect lists1 = windowRows(list(0, 1));
    EXPECT_EQ(lists1.left, lists0.left + kListWidth + 1);
    EXPECT_EQ(window.shownAt(header0.right - 3, header0.top + 2), kHeaderColour);
    EXPECT_EQ(window.shownAt(header1.right - 3, header1.top + 2), kHeaderColour);
    EXPECT_EQ(header1.left, header0.left + 2 * kListWidth + 1 + kColumnGap);
    // Two pixels under the row's top, above the caption's letters, so the plain row colour is
    // read. The row below must differ, which shows that the tick colours one row and not the whole
    // list.
    EXPECT_EQ(window.shownAt(lists0.left + 60, lists0.top + keys * kRow + 2), kTickedRowColour);
    EXPECT_NE(window.shownAt(lists0.left + 60, lists0.top + (keys + 1) * kRow + 2), kTickedRowColour);
    EXPECT_EQ(window.shownAt(lists1.left + 60, lists1.top + 2), kTickedRowColour) << "the second list";
    // A rectangle's right edge lies just outside it, so this x is the single pixel between the two
    // lists.
    EXPECT_EQ(window.shownAt(windowRect(list(0, 0)).right, lists0.top + 100), kListsBackground) << "the gap";
    // 301 pixels from the header's left is the first of the two pixels between the columns, where
    // the outer form shows through.
    EXPECT_EQ(window.shownAt(header0.left + 2 * kListWidth + 1, header0.top + 100), kFormBackground)
        << "between the columns";
    EXPECT_TRUE(window.saveScreenshot("browser_attribute_columns.png", kColumnsX, kColumnsY, 860, 240));
}

TEST_F(AttributeColumns, TheSameContainerKeepsTheListsInSearchModeAndRebuildsThemInEditMode)
{
    const int32_t timbreId = idOf("Timbre", kSetContainerKind);
    auto* timbre = dynamic_cast<AttributeSetContainer*>(container("Timbre", kSetContainerKind));
    ASSERT_NE(timbre, nullptr);
    columns[1]->setContainer(timbreId);
    clickRow(list(1, 0), rowOf(list(1, 0), T(".Warm")));
    ASSERT_EQ(list(1, 0).tickedCaptions(), std::vector<std::string>{T(".Warm")});
    // Fewer values behind the lists' back: only a rebuild shows them.
    timbre->setValuesFromList({T(".Warm"), T(".Dark")});
    columns[1]->setContainer(timbreId);
    EXPECT_EQ(list(1, 0).rowCount(), 5) << "kept";
    EXPECT_EQ(list(1, 0).tickedCaptions(), std::vector<std::string>{T(".Warm")}) << "with its tick";

    columns[2]->setQueryResult(result.get(), true, &actions);
    columns[2]->setContainer(timbreId);
    // This column had no Timbre lists yet, so it is built from the container as it is now, with
    // two values. That is the starting point for the rebuild below.
    ASSERT_EQ(list(2, 0).rowCount(), 2);
    // The five values are put back in the container alone; the list's count can change only if the
    // next setContainer builds it again.
    timbre->setValuesFromList(browsertest::timbreValues());
    columns[2]->setContainer(timbreId);
    EXPECT_EQ(list(2, 0).rowCount(), 5) << "edit mode rebuilds for the same container";

    // An unknown id leaves the column without a container.
    columns[1]->setContainer(9999);
    EXPECT_EQ(columns[1]->container(), nullptr);
    EXPECT_EQ(columns[1]->headerSwitch()->text(), "");
    EXPECT_EQ(list(1, 0).rowCount(), 0);
}

TEST_F(AttributeColumns, ATreeGivesAListPerLevelAndASetShrinksTheColumnToOne)
{
    columns[0]->setContainer(idOf("Category", kTreeContainerKind));
    ASSERT_EQ(columns[0]->scrollForm()->listCount(), 2);
    EXPECT_EQ(hosts[1]->rect().left, 2 * kListWidth + 1 + kColumnGap);
    Column::Record record;
    // Taken while the column still shows the tree, so the record can be applied later, after this
    // column has moved on to a set.
    columns[0]->describe(record);
    EXPECT_EQ(record.marker, -1);
    EXPECT_EQ(record.shownLists, 2);
    EXPECT_EQ(record.containerId, idOf("Category", kTreeContainerKind));

    columns[0]->setContainer(idOf("Timbre", kSetContainerKind));
    EXPECT_EQ(columns[0]->scrollForm()->listCount(), 1);
    EXPECT_FALSE(columns[0]->scrollForm()->treeMode());
    EXPECT_EQ(columns[0]->width(), kListWidth);
    EXPECT_EQ(hosts[0]->rect().width(), kListWidth);
    EXPECT_EQ(hosts[1]->rect().left, kListWidth + kColumnGap);
    EXPECT_EQ(form->findControl(BrowserMultilistScrollForm::kFirstListId + 1), nullptr);

    // A slot record puts a column back as it was.
    columns[1]->apply(record);
    EXPECT_EQ(columns[1]->scrollForm()->listCount(), 2);
    EXPECT_EQ(columns[1]->shownLists(), 2);
    // Asking for 5 of 2 lists gives 2, so a stored count that is too large for its container does
    // no harm.
    columns[1]->setShownLists(5);
    EXPECT_EQ(columns[1]->shownLists(), 2) << "cut to the container's lists";
    columns[1]->setShownLists(1);
    // The width follows the lists shown, not the levels the container has: one of two gives 150,
    // not 301.
    EXPECT_EQ(columns[1]->width(), kListWidth) << "one level shown";
}

TEST_F(AttributeColumns, ListsMadeDuringABroadcastTakeTheFirstListsSettings)
{
    auto* tree = dynamic_cast<AttributesTreesContainer*>(container("Category", kTreeContainerKind));
    ASSERT_NE(tree, nullptr);
    columns[0]->setContainer(tree->id());
    BrowserMultilistScrollForm& lists = *columns[0]->scrollForm();
    ASSERT_EQ(lists.listCount(), 2);
    // Down to one list, then the tree tells of a change.
    lists.setContainer(container("Timbre", kSetContainerKind));
    // setContainer on the scroll form does not bring the number of lists into line by itself here;
    // ensureLists does, and takes it from two to one.
    lists.ensureLists();
    ASSERT_EQ(lists.listCount(), 1);
    // The tree is set again without ensureLists, so there is still one list and the second must be
    // made while the broadcast runs.
    lists.setContainer(tree);
    // The first list is kept when lists are added, so its settings can serve as the pattern for
    // the new one.
    List& first = list(0, 0);
    first.query().setCombineOperator(AttributeListQuery::kAnd);
    first.setSelectMode(AttributeListQuery::kMultiSelect);
    // Order 7 differs from the slot id of 1 this column has, so finding 7 on the new list shows it
    // was taken from the first list.
    lists.setCascade(true, 7);
    tree->broadcaster().broadcast();
    ASSERT_EQ(lists.listCount(), 2);
    const AttributeListQuery& made = list(0, 1).query();
    EXPECT_EQ(made.combineOperator(), AttributeListQuery::kAnd);
    EXPECT_EQ(made.selectMode(), AttributeListQuery::kMultiSelect);
    EXPECT_TRUE(made.cascade());
    EXPECT_EQ(made.cascadeOrder(), 7);
    EXPECT_TRUE(result->setContainers().isInCascade(&list(0, 1)));
    // List n shows the tree's values of level n, so the list with index 1 belongs to the second
    // entry.
    EXPECT_EQ(list(0, 1).container(), tree->allValues()[1]);
}

TEST_F(AttributeColumns, DefinitionsGiveTheSelectModeAndOperator)
{
    auto* timbre = dynamic_cast<AttributeSetContainer*>(container("Timbre", kSetContainerKind));
    ASSERT_NE(timbre, nullptr);
    struct Case {
        int32_t selection;
        int32_t query;
        bool editMode;
        int32_t selectMode;
        int32_t combineOperator;
    };
    // An exclusive definition gives select mode 1 when searching but 0 when editing, while multi
    // gives 2 and single gives 1. The operator does not depend on the mode: or is 2, and is 1.
    for (const Case& c : {Case{QV::DB::kSelectExclusive, QV::DB::kQueryOr, false, 1, 2},
                          Case{QV::DB::kSelectExclusive, QV::DB::kQueryAnd, true, 0, 1},
                          Case{QV::DB::kSelectMulti, QV::DB::kQueryAnd, false, 2, 1},
                          Case{QV::DB::kSelectSingle, QV::DB::kQueryOr, true, 1, 2}}) {
        SCOPED_TRACE(std::to_string(c.selection) + " " + std::to_string(c.query) + " " + std::to_string(c.editMode));
        // A whole copy with two fields changed, so the set keeps its other properties from one
        // case to the next.
        QV::DB::AttributeSetDefinition definition = *timbre->definition();
        definition.selection = c.selection;
        definition.query = c.query;
        // The definition must be in place before setContainer, which takes the lists' select mode
        // and operator from it.
        timbre->setDefinition(definition);
        columns[1]->setQueryResult(result.get(), c.editMode, &actions);
        columns[1]->setContainer(timbre->id());
        EXPECT_EQ(list(1, 0).query().selectMode(), c.selectMode);
        EXPECT_EQ(list(1, 0).query().combineOperator(), c.combineOperator);
        EXPECT_TRUE(result->setContainers().isInCascade(&list(1, 0)));
        EXPECT_EQ(list(1, 0).query().cascadeOrder(), columns[1]->slotId());
    }
    // The column menu's part.
    EXPECT_TRUE(columns[1]->applyMenuChoice(Column::kOrMode, 0));
    EXPECT_EQ(list(1, 0).query().combineOperator(), AttributeListQuery::kOr);
    EXPECT_TRUE(columns[1]->applyMenuChoice(Column::kMultiSelect, 0));
    EXPECT_EQ(list(1, 0).query().selectMode(), AttributeListQuery::kMultiSelect);
    // The loop has just shown the list to be in the cascade, so one toggle takes it out.
    EXPECT_TRUE(columns[1]->applyMenuChoice(Column::kToggleCascade, 0));
    EXPECT_FALSE(result->setContainers().isInCascade(&list(1, 0)));
    // A choice the column does not handle is answered with false, so the caller can tell it from
    // one that was carried out.
    EXPECT_FALSE(columns[1]->applyMenuChoice(8, 0));
    // Here the second argument counts: it is the id of the container to show. The choices above
    // are passed 0.
    EXPECT_TRUE(columns[1]->applyMenuChoice(Column::kShowContainer, idOf("Category", kTreeContainerKind)));
    EXPECT_EQ(columns[1]->shownLists(), 2);
}

TEST_F(AttributeColumns, HeaderEditsNameAndRenameUserSetsInUserVad)
{
    if (!zt::haveProgram("python3"))
        GTEST_SKIP() << "python3 reads User.vad";
    std::vector<std::string> boxes;
    // Replaces the real message box, which would wait for a button nobody presses, and keeps the
    // texts so the test can tell whether a box came up.
    QV::GP::setMessageBoxReplacement([&](std::string_view text, int buttons, int, int icon, const char*) {
        boxes.emplace_back(text);
        EXPECT_EQ(buttons, QV::GP::MessageBoxButtons::ok);
        EXPECT_EQ(icon, QV::GP::MessageBoxIcon::none);
        return QV::GP::MessageBoxResult::ok;
    });
    // A built-in set's header takes no edit; a right press asks for the menu.
    columns[0]->setContainer(idOf("Timbre", kSetContainerKind));
    doubleClickHeader(0);
    EXPECT_FALSE(columns[0]->headerEdit()->isVisible());
    EXPECT_TRUE(columns[0]->headerSwitch()->isVisible());
    const QV::GP::Rect header = headerRect(0);
    window.mouse(header.left + 20, header.top + 5, QV::UIA::kMousePress, 0, QV::UIA::MouseButton::Right);
    window.mouse(header.left + 20, header.top + 5, QV::UIA::kMouseRelease, 0, QV::UIA::MouseButton::Right);
    ASSERT_EQ(popups.size(), 1u);
    EXPECT_EQ(popups[0].column, columns[0]);
    // The menu is asked for at the header's corner, not at the pointer, which was 20 pixels
    // further right and 5 further down.
    EXPECT_EQ(popups[0].x, header.left);
    EXPECT_EQ(popups[0].y, header.top);

    // A column without container names a new user set.
    columns[1]->showContainer(0);
    EXPECT_FALSE(columns[1]->headerSwitch()->isVisible());
    typeHeader(1, "Texture", QV::UIA::KeyCode::Enter);
    ASSERT_NE(columns[1]->container(), nullptr);
    EXPECT_EQ(columns[1]->container()->user, 1);
    EXPECT_EQ(columns[1]->headerSwitch()->text(), "Texture");
    EXPECT_TRUE(columns[1]->headerSwitch()->isVisible()) << "leaving the edit brings the switch back";
    EXPECT_FALSE(columns[1]->headerEdit()->isVisible());
    const int32_t id = columns[1]->container()->id();
    // Gives the new set a value, so the rename further down can show that values move along with
    // the name.
    ASSERT_TRUE(result->setContainers().addUserValue(columns[1]->container(), "Silky"));
    // The hint names what kind of set the column shows; the English
    // program has a sentence for it.
    QV::GP::Catalogue english;
    QV::GP::loadCatalogue(english, "HELP_TAGS", "ENG");
    for (int32_t column : {0, 1}) {
        QV::QGL::HintRequest hint;
        hint.x = 20;
        hint.y = 100;
        EXPECT_TRUE(columns[std::size_t(column)]->handleEvent(QV::QGL::kHintRequestEvent, reinterpret_cast<intptr_t>(&hint)));
        EXPECT_TRUE(hint.answered);
        EXPECT_EQ(hint.text, column == 1 ? "BROWSER_LIST_USER_ATTRIBUTES" : "BROWSER_LIST_ATTRIBUTES");
        // The comparison relies on a tag without an entry coming back unchanged; a text unlike the
        // tag means the catalogue has a sentence for it.
        EXPECT_NE(QV::GP::lookupText(english, hint.text), hint.text);
    }
    // Mood was in the file before, so the new set is added to the user's sets and does not replace
    // them.
    EXPECT_EQ(userSetNames(), "Mood Texture\n");

    // Escape keeps the name.
    doubleClickHeader(1);
    typeHeader(1, "Textures", QV::UIA::KeyCode::Esc);
    EXPECT_EQ(columns[1]->headerSwitch()->text(), "Texture");
    EXPECT_TRUE(columns[1]->headerSwitch()->isVisible());
    EXPECT_TRUE(boxes.empty());

    doubleClickHeader(1);
    typeHeader(1, "Textures", QV::UIA::KeyCode::Enter);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(columns[1]->headerSwitch()->text(), "Textures");
    EXPECT_EQ(columns[1]->container()->id(), id) << "the container keeps its id";
    EXPECT_EQ(idOf("Textures", kSetContainerKind, 1), id);
    // The old name must lead nowhere; otherwise the rename would have added a second set beside
    // the first.
    EXPECT_EQ(idOf("Texture", kSetContainerKind, 1), 0);
    EXPECT_EQ(userSetNames(), "Mood Textures\n");
    EXPECT_EQ(list(1, 0).cellText(0, 0), "Silky") << "its values stay";

    // A name the database has is refused with the message.
    doubleClickHeader(1);
    typeHeader(1, "Timbre", QV::UIA::KeyCode::Enter);
    // No box had come up until now, so this also shows that there was exactly one. Timbre is a
    // built-in set, so a user set cannot take a built-in set's name either.
    EXPECT_EQ(boxes, std::vector<std::string>{"Can't rename to Timbre."});
    EXPECT_EQ(columns[1]->headerSwitch()->text(), "Textures");
    EXPECT_EQ(idOf("Textures", kSetContainerKind, 1), id);
    EXPECT_EQ(userSetNames(), "Mood Textures\n");
}

TEST_F(AttributeColumns, CtrlOnAPropertyHeaderInEditModeSwitchesBetweenAllValuesAndTheSelections)
{
    ItemAttributesMap::setKeyPropertyNames({"Vendor", "Author", "Bank"});
    auto* bank = dynamic_cast<PropertyVariantContainer*>(container("Bank", kPropertyContainerKind));
    ASSERT_NE(bank, nullptr);
    // The selection has to stand before the column is built, as edit mode ticks the rows by the
    // values the selected items carry. Both items have the same bank.
    result->selectionManager().setItems(items({"Grand", "Upright"}));
    columns[0]->setQueryResult(result.get(), true, &actions);
    columns[0]->setContainer(bank->id());
    const std::string createNew = List::createNewRowText();
    ASSERT_EQ(list(0, 0).rowCount(), 4) << "the three banks and the create-new row";
    // Can be worked out once for all presses: a property has a single list, so the header does not
    // move when the rows change.
    const QV::GP::Rect header = headerRect(0);
    const auto ctrlPress = [&] {
        window.mouse(header.left + 20, header.top + 5, QV::UIA::kMousePress, QV::UIA::KeyCode::ModCtrl);
        window.mouse(header.left + 20, header.top + 5, QV::UIA::kMouseRelease, QV::UIA::KeyCode::ModCtrl);
    };
    ctrlPress();
    EXPECT_TRUE(columns[0]->allValues());
    // The first press sets the flag but leaves the four rows as they were; it is the second press
    // that cuts them down.
    EXPECT_EQ(list(0, 0).rowCount(), 4);
    ctrlPress();
    EXPECT_FALSE(columns[0]->allValues());
    // One bank and the create-new row, which stays in edit mode however few values are listed.
    ASSERT_EQ(list(0, 0).rowCount(), 2) << "the selected items' bank alone";
    EXPECT_EQ(list(0, 0).cellText(0, 0), "Classic");
    EXPECT_EQ(list(0, 0).cellText(1, 0), createNew);
    EXPECT_EQ(list(0, 0).rows()[0]->tickState(), 1) << "carried by both";
    ctrlPress();
    EXPECT_EQ(list(0, 0).rowCount(), 4) << "all the key's values again";

    // Search mode knows no such switch.
    columns[1]->setContainer(bank->id());
    const QV::GP::Rect searchHeader = headerRect(1);
    window.mouse(searchHeader.left + 20, searchHeader.top + 5, QV::UIA::kMousePress, QV::UIA::KeyCode::ModCtrl);
    window.mouse(searchHeader.left + 20, searchHeader.top + 5, QV::UIA::kMouseRelease, QV::UIA::KeyCode::ModCtrl);
    EXPECT_FALSE(columns[1]->allValues());
}

TEST_F(AttributeColumns, TicksReadBackAndAStreamOfAnotherFormOrTooFewListsIsNotApplied)
{
    const int32_t category = idOf("Category", kTreeContainerKind);
    columns[0]->setContainer(category);
    clickRow(list(0, 0), rowOf(list(0, 0), T(":Keys")));
    clickRow(list(0, 1), rowOf(list(0, 1), T(":Keys:Organ")));
    ColumnSetting stored;
    // The stream starts with two 32-bit words, a format and a list count, and then has one block
    // of ticked captions per list, here two.
    columns[0]->writeTicks(stored.ticks());

    struct Case {
        const char* what;
        uint32_t format;
        uint32_t lists;
        bool applied;
    };
    for (const Case& c : {Case{"as written", 1, 2, true}, Case{"format word 2", 2, 2, false},
                          Case{"one list for a tree", 1, 1, false}}) {
        SCOPED_TRACE(c.what);
        // The detour over another container is needed: in search mode setting the same container
        // again keeps the lists with their ticks, and a case would then start with the ticks of
        // the one before.
        columns[1]->setContainer(idOf("Timbre", kSetContainerKind));
        columns[1]->setContainer(category);
        ASSERT_EQ(list(1, 0).tickedCaptions().size(), 0u);
        QV::GP::MemoryStream stream;
        stream.memoryStorage().open(QV::GP::kModeReadWrite, 64, 1.0f);
        stream.writeUInt32(c.format);
        stream.writeUInt32(c.lists);
        // Skips the 8 bytes of the two stored words, since the case has just written its own in
        // their place.
        stored.ticks().memoryStorage().seek(8, QV::GP::kSeekStart);
        std::vector<std::string> block;
        // Both blocks are copied in all cases, also where the count says one, so a refusal comes
        // from the head words and not from missing data.
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(readTickBlock(stored.ticks(), block));
            writeTickBlock(stream, block);
        }
        stream.memoryStorage().seek(0, QV::GP::kSeekStart);
        EXPECT_EQ(columns[1]->readTicks(stream), c.applied);
        EXPECT_EQ(list(1, 0).tickedCaptions(), c.applied ? std::vector<std::string>{T(":Keys")} : std::vector<std::string>());
        EXPECT_EQ(list(1, 1).tickedCaptions(),
                  c.applied ? std::vector<std::string>{T(":Keys:Organ")} : std::vector<std::string>());
    }
    // A stream that ends inside the second block.
    stored.ticks().memoryStorage().seek(0, QV::GP::kSeekStart);
    std::vector<uint8_t> bytes(std::size_t(stored.ticks().memoryStorage().capacity()));
    stored.ticks().readBytes(bytes.data(), bytes.size());
    QV::GP::MemoryStream cut;
    // The stream is 8 + 12 + 6 + 10 = 36 bytes long, the first 8 being the two head words. It
    // reads the vector's memory, so bytes must outlive it, which the order of declaration sees to.
    cut.memoryStorage().openExternal(QV::GP::kModeRead, bytes.data(), 8 + 12 + 2 * 3 + 10);
    columns[2]->setContainer(category);
    EXPECT_FALSE(columns[2]->readTicks(cut));
    EXPECT_TRUE(list(2, 0).tickedCaptions().empty()) << "a short stream ticks nothing, not even its whole first block";
    // A list count the stream's bytes cannot hold.
    QV::GP::MemoryStream claims;
    claims.memoryStorage().open(QV::GP::kModeReadWrite, 64, 1.0f);
    claims.writeUInt32(1);
    // Claims 2147483647 lists while two blocks follow. The count has to be checked before it is
    // used to reserve memory or to run a loop.
    claims.writeUInt32(0x7fffffff);
    writeTickBlock(claims, {T(":Keys")});
    writeTickBlock(claims, {});
    claims.memoryStorage().seek(0, QV::GP::kSeekStart);
    EXPECT_FALSE(columns[2]->readTicks(claims));
    EXPECT_TRUE(list(2, 0).tickedCaptions().empty());
}

TEST_F(AttributeColumns, StoringColumnsKeepsUnusedSettingsInPlaceAndDropsUsedOnesLeftOver)
{
    const int32_t timbre = idOf("Timbre", kSetContainerKind);
    const int32_t category = idOf("Category", kTreeContainerKind);
    const int32_t banks = idOf("Bank", kPropertyContainerKind);
    columns[0]->setContainer(timbre);
    columns[1]->setContainer(category);
    columns[2]->setContainer(banks);
    // Set by hand after the container was shown, so the stored operator is seen to come from the
    // list as it is now.
    list(0, 0).query().setCombineOperator(AttributeListQuery::kAnd);
    clickRow(list(0, 0), rowOf(list(0, 0), T(".Dark")));
    const auto names = [](const SearchLayout& layout) {
        std::vector<std::string> out;
        for (const auto& setting : layout)
            out.push_back(setting->identity.name);
        return out;
    };

    SearchLayout layout;
    // An empty layout gets a new setting for each column, in column order. The last argument is
    // false when the ticks are to be stored as well, and true while saving.
    storeColumnLayout(layout, columns, false);
    ASSERT_EQ(names(layout), (std::vector<std::string>{"Timbre", "Category", "Bank"}));
    EXPECT_EQ(layout[0]->containerId, timbre);
    EXPECT_EQ(layout[0]->combineOperator, AttributeListQuery::kAnd);
    EXPECT_EQ(layout[0]->cascade, 1);
    EXPECT_EQ(layout[0]->selectMode, 1) << "the definition's single select";
    EXPECT_EQ(layout[1]->shownLevels, 2u);
    EXPECT_EQ(layout[1]->identity.kind, kTreeContainerKind);
    EXPECT_EQ(layout[0]->used, 0) << "new settings were not loaded";
    // Writing left the stream at its end, so it must be wound back before it can be read.
    layout[0]->ticks().memoryStorage().seek(0, QV::GP::kSeekStart);
    columns[2]->setContainer(timbre);
    ASSERT_TRUE(columns[2]->readTicks(layout[0]->ticks()));
    EXPECT_EQ(list(2, 0).tickedCaptions(), std::vector<std::string>{T(".Dark")});
    // The third column was borrowed to read the ticks; it gets its banks back because the next
    // store takes its container again.
    columns[2]->setContainer(banks);

    // The second setting's container did not exist at the last load: the
    // two columns left take the first and third, the second stays.
    for (const auto& setting : layout)
        setting->used = 1;
    // Marks the middle setting as not loaded, with an id that no column has, so any change made to
    // it would show.
    layout[1]->used = 0;
    layout[1]->containerId = 4242;
    const std::vector<Column*> two = {columns[0], columns[2]};
    storeColumnLayout(layout, two, false);
    EXPECT_EQ(names(layout), (std::vector<std::string>{"Timbre", "Category", "Bank"}));
    EXPECT_EQ(layout[1]->containerId, 4242) << "kept as it was";
    EXPECT_EQ(layout[2]->containerId, banks);

    // All three used, two columns: the third goes.
    for (const auto& setting : layout)
        setting->used = 1;
    // Settings one and two take the two columns, so the second changes from 4242 to the category's
    // id. The third was used but has no column left, so it is dropped and would not come back at
    // the next load.
    storeColumnLayout(layout, {columns[0], columns[1]}, false);
    EXPECT_EQ(names(layout), (std::vector<std::string>{"Timbre", "Category"}));

    // While saving the stored ticks stay; a column without container
    // resets its setting.
    clickRow(list(0, 0), rowOf(list(0, 0), T(".Dark")));
    ASSERT_TRUE(list(0, 0).tickedCaptions().empty());
    columns[1]->setContainer(9999);
    // With true the list's empty ticks must not overwrite the stored ones, while the containers
    // are still taken over: the second column has none, so its setting loses its name and id.
    storeColumnLayout(layout, {columns[0], columns[1]}, true);
    EXPECT_EQ(names(layout), (std::vector<std::string>{"Timbre", ""}));
    EXPECT_EQ(layout[1]->containerId, 0);
    layout[0]->ticks().memoryStorage().seek(0, QV::GP::kSeekStart);
    // The third column showed the banks until now, so its Timbre list is new and unticked, and the
    // tick found below comes from the stream.
    columns[2]->setContainer(timbre);
    ASSERT_TRUE(columns[2]->readTicks(layout[0]->ticks()));
    EXPECT_EQ(list(2, 0).tickedCaptions(), std::vector<std::string>{T(".Dark")}) << "the ticks stored before";
}

TEST_F(AttributeColumns, SavedLayoutsAreInTheUserHiveAndComeBack)
{
    if (!zt::haveProgram("sqlite3") || !zt::haveProgram("python3"))
        GTEST_SKIP() << "sqlite3 reads the hive, python3 decodes the value";
    {
        QV::GP::RegistryKey key;
        // Values from an earlier run would make the load below succeed. The key lives in its own
        // block, so it is closed again before the settings are read.
        if (openBrowserSettingsKey(key, true)) {
            key.deleteValue(searchSettingsSizeName());
            key.deleteValue(searchSettingsDataName());
        }
    }
    SearchLayouts first;
    EXPECT_FALSE(loadSearchSettings(first)) << "a first start";
    // The load reports false but still fills the layouts with defaults, so a caller can go on with
    // them on a first start.
    ASSERT_EQ(first[2].size(), 2u);
    EXPECT_EQ(first[2][0]->identity.name, "Category");

    columns[0]->setContainer(idOf("Category", kTreeContainerKind));
    // Settings marked as used are dropped when no column is left for them, which brings this
    // layout down to the one column stored.
    for (const auto& setting : first[1])
        setting->used = 1;
    storeColumnLayout(first[1], {columns[0]}, false);
    ASSERT_EQ(first[1].size(), 1u);
    ASSERT_TRUE(saveSearchSettings(first));

    const std::string size = browsertest::hiveValue(searchSettingsSizeName());
    const std::string data = browsertest::hiveValue(searchSettingsDataName());
    // The value reads as its registry type, a bar and the bytes in hex. Type 4 is a 32-bit number
    // and type 1 a string; searching backwards from position 0 tests just the start of the text.
    ASSERT_EQ(size.rfind("4|", 0), 0u) << size;
    ASSERT_EQ(data.rfind("1|", 0), 0u) << data;
    // Undoes the storing outside the program: hex to UTF-16 text without its closing zero, then
    // base64 to bytes. It prints the count of those bytes and the stored size, read as a
    // little-endian number.
    const zt::CommandResult decoded = zt::runCommand(
        "python3 -c \"import base64, sys; t = bytes.fromhex(sys.argv[1]).decode('utf-16-le').rstrip(chr(0)); "
        "print(len(base64.b64decode(t, validate=True)), int.from_bytes(bytes.fromhex(sys.argv[2]), 'little'))\" '"
        + data.substr(2, data.find('\n') - 2) + "' '" + size.substr(2, size.find('\n') - 2) + "'");
    ASSERT_EQ(decoded.exitCode, 0) << decoded.transcript();
    const std::size_t blank = decoded.output.find(' ');
    ASSERT_NE(blank, std::string::npos) << decoded.output;
    // The output is two numbers and a line feed. For 120 120 the first part is 120 without a line
    // feed, so one is added before it is compared with the rest.
    EXPECT_EQ(decoded.output.substr(0, blank) + "\n", decoded.output.substr(blank + 1))
        << "the stored size is the count of bytes the text decodes to";

    SearchLayouts back;
    ASSERT_TRUE(loadSearchSettings(back));
    ASSERT_EQ(back[1].size(), 1u);
    EXPECT_EQ(back[1][0]->identity.name, "Category");
    EXPECT_EQ(back[1][0]->shownLevels, 2u);
    // The three layouts the test did not touch are compared by their number of settings, to show
    // that saving one changed layout does not lose the others.
    for (int32_t index : {0, 2, 3})
        EXPECT_EQ(back[std::size_t(index)].size(), first[std::size_t(index)].size());
}

} // namespace attribute_columns_test
