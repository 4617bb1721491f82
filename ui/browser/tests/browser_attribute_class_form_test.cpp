// The attribute class form as the save page holds it: made by class name in
// a sub-form control from its own form resource (232), shown by the main
// window's form manager on the headless window layer, over a database
// scanned from the corpus's files. The form beside it, which shows the
// chosen set, is a recorder here; the ticks are checked against what
// sqlite3 reads of the stored items.
#include "ui/browser/browser_attribute_class_form.h"

#include "ui/browser/browser_classes.h"
#include "ui/browser/model/attributes_containers.h"

#include "browser_window_support.h"

#include "ui/toolkit/label_control.h"
#include "ui/toolkit/sub_form_control.h"

#include <gtest/gtest.h>

namespace attribute_class_test {

using namespace BRWS;
using browsertest::T;
using List = BrowserAttributeClassList;

// Form resource whose control 1 is the sub-form holding the class form; SetUp looks it up by that
// number.
constexpr int32_t kHostForm = 30820;
// SetUp places the host here and the screenshot is cut from the same point. Clicks don't use it:
// rowPoint asks the list's form for window co-ordinates.
constexpr int32_t kFormX = 40;
constexpr int32_t kFormY = 200;
// Compared for exact equality with a pixel read from the window, so a change of the selection
// colour has to be made here too.
constexpr uint32_t kSelectedRowColour = 0xFF3874D8u;
const QV::DB::AttributeContext kSoundKind{"Sound", {}, {}};

// The form beside the class form: what it was asked to show.
class Editor : public AttributeSetEditor {
public:
    // Shows and clearings go into one log, so a test sees their order as well as their number.
    // Comparing the whole log with a single id therefore also proves that nothing else was shown
    // on the way.
    void showContainer(int32_t containerId) override { log.push_back(containerId); }
    void removeColumn(int32_t) override { log.push_back(0); }
    // Container ids shown, 0 for each clearing.
    std::vector<int32_t> log;
};

// Per selection and set values, the tick sqlite3 gives from the stored
// items' attributes: 1 at the first value every item carries, 2 when some
// value is carried, else 0.
const char* kTickOracle = R"PY(
import json, sqlite3, sys, urllib.parse
r = json.load(open(sys.argv[1]))
unhex = lambda t: bytes.fromhex(t).decode('utf-8')
db = sqlite3.connect('file:' + urllib.parse.quote(unhex(r['db'])) + '?mode=ro', uri=True)
text = lambda b: b.decode('utf-8', 'replace') if isinstance(b, bytes) else str(b)
names = {row: text(v) for row, v in db.execute('SELECT _row, Value FROM Attributes')}
carried = {i: set() for i in r['items']}
for i, a in db.execute('SELECT _row, "Index" FROM Items_Attributes'):
    if i in carried:
        carried[i].add(names.get(a, ''))
n = len(r['items'])
for values in r['sets']:
    tick = 0
    for v in map(unhex, values):
        count = sum(1 for i in r['items'] if v in carried[i])
        if n and count == n:
            tick = 1
            break
        if count:
            tick = 2
    print(tick)
)PY";

// Builds the class form inside a host form over one query result. The form keeps working with the
// result and the editor it was given, so the host has to go before either of them, which TearDown
// sees to.
class AttributeClassForm : public browsertest::BrowserWindowTest {
protected:
    void SetUp() override
    {
        BrowserWindowTest::SetUp();
        // An ASSERT that fails in the base SetUp leaves just that function, so the failure is
        // asked for here before the window and database are used.
        if (HasFatalFailure())
            return;
        // The key property names are shared by the whole process. They are kept for TearDown and
        // replaced before buildInfoSet runs, since the rows of "Info" are expected to be these
        // three names in this order.
        savedKeys = ItemAttributesMap::keyPropertyNames();
        ItemAttributesMap::setKeyPropertyNames({"Vendor", "Author", "Bank"});
        // "Ages" may not be edited; "Era" has a value no item carries.
        std::string definitions = browsertest::factoryDefinitions();
        // Both sets go in front of "Banks". Were that text missing from the factory definitions,
        // find would give npos and insert would throw, so the test can't go on without its two
        // sets.
        definitions.insert(definitions.find("<set name=\"Banks\""),
                           "<set name=\"Era\"><attribute name=\"Retro\"/></set>"
                           "<set name=\"Ages\" allow-edit=\"no\"><attribute name=\"Old\"/></set>");
        zt::writeFile(factory() / QV::DB::kDefaultDefinitionsFile, definitions);
        // The file has to be written before this call and the registry loaded after it, or "Era"
        // and "Ages" would be missing from the sets.
        QV::DB::loadAttributeDefinitions();
        result = std::make_unique<browsertest::RecordingQueryResult>(log);
        result->setContainers().loadSetContainers(kSoundKind);
        result->setContainers().buildInfoSet();
        host = std::make_unique<QV::QGL::Form>();
        // The manager builds the host from a numbered resource, so the host gets the resource
        // manager before addForm.
        host->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*host, kHostForm, true));
        window.manager->setFormPosition(*host, kFormX, kFormY);
        auto* control = dynamic_cast<QV::QGL::SubFormControl*>(host->findControl(1));
        ASSERT_NE(control, nullptr);
        form = dynamic_cast<BrowserAttributeClassForm*>(control->embeddedForm());
        ASSERT_NE(form, nullptr) << "the sub-form makes the program's attribute class form";
        ASSERT_NE(form->classList(), nullptr) << "control 3 of form 232";
        ASSERT_NE(form->setList(), nullptr) << "control 2 of form 232";
        // Joined last, once the form and both its lists are known to exist. The tests then choose
        // items and call one of the reset methods to fill the lists.
        form->setBrowserContext(result.get());
        form->setSaveAttributesForm(&editor);
    }
    void TearDown() override
    {
        // Both pointers are tested because SetUp may have stopped early, and because one test
        // removes and resets the host itself.
        if (host && window.manager)
            window.manager->removeForm(*host, true);
        // The form lives in the host and holds the result, so the host goes first. The members'
        // own destruction order wouldn't do: the editor is declared after the host and would be
        // destroyed before it.
        host.reset();
        result.reset();
        ItemAttributesMap::setKeyPropertyNames(savedKeys);
        BrowserWindowTest::TearDown();
    }

    ItemSelectionManager& selection() { return result->selectionManager(); }
    // The user part of the identifier is fixed at 0, so a user set can't be looked up by this
    // helper. Pass 1 as `info` for the properties listed under "Info".
    int32_t idOf(const std::string& name, int32_t kind, uint8_t info = 0)
    {
        return result->setContainers().findId(AttributesContainerIdentifier(name, kind, 0, info));
    }
    static std::vector<std::string> captions(const List& list)
    {
        std::vector<std::string> out;
        for (int32_t row = 0; row < list.rowCount(); ++row)
            out.push_back(list.cellText(row, 0));
        return out;
    }
    // Tick states from the top row down: 1 when every selected item carries a value of the set, 2
    // when some do, 0 when none does.
    static std::vector<int32_t> ticks(const List& list)
    {
        std::vector<int32_t> out;
        for (int32_t row = 0; row < list.rowCount(); ++row)
            out.push_back(list.itemAt(row)->tickState());
        return out;
    }
    // Returns a list rather than one row, so a second row left lit by mistake fails the comparison
    // too.
    static std::vector<int32_t> selectedRows(const List& list)
    {
        std::vector<int32_t> out;
        for (int32_t row = 0; row < list.rowCount(); ++row)
            if (list.isRowSelected(row))
                out.push_back(row);
        return out;
    }
    // The first row with the caption, or -1. A -1 passed on to clickRow would click one row height
    // above the list, so the captions are best checked first.
    static int32_t rowOf(const List& list, const std::string& caption)
    {
        for (int32_t row = 0; row < list.rowCount(); ++row)
            if (list.cellText(row, 0) == caption)
                return row;
        return -1;
    }
    // A point of a row in window co-ordinates, `x` from the row's left.
    QV::UIA::Point rowPoint(const List& list, int32_t row, int32_t x, int32_t y)
    {
        // Rows are taken to be equally high and the list not to be scrolled: with rows 18 high,
        // row 2 starts 36 below the top of the client area.
        const QV::GP::Rect rows = list.form()->toWindow(list.clientRect());
        return {rows.left + x, rows.top + row * list.rowHeight() + y};
    }
    void clickRow(const List& list, int32_t row)
    {
        // Half the row height keeps the click clear of the neighbouring rows whatever the height
        // is.
        const QV::UIA::Point at = rowPoint(list, row, 20, list.rowHeight() / 2);
        window.click(at.x, at.y);
    }
    // The values the tab loads for the "Info" properties when editing
    // starts.
    void loadInfoValues()
    {
        // Needs the buildInfoSet of SetUp. The ASSERT below leaves this helper alone; the calling
        // test runs on with the failure recorded.
        const auto* info = dynamic_cast<InfoSetContainer*>(
            result->setContainers().findContainer(SetContainersBase::kInfoContainerId));
        ASSERT_NE(info, nullptr);
        for (PropertyVariantContainer* property : info->allValues())
            property->loadValues();
    }
    // sqlite3's ticks of the sets (their values' texts) for the items.
    std::vector<int32_t> storedTicks(const std::vector<int32_t>& items, const std::vector<std::string>& sets)
    {
        // Python reads the file through a connection of its own, which doesn't see changes still
        // in an open transaction.
        db().commit();
        // The path and the value texts travel as hex, so quotes, backslashes or non-ASCII letters
        // in them need no JSON escaping. Items 3 and 7 give "items":[3,7], and an empty selection
        // gives [].
        std::string body = "{\"db\":\"" + zt::toHex(storage()) + "\",\"items\":[";
        for (std::size_t i = 0; i < items.size(); ++i)
            body += (i ? "," : "") + std::to_string(items[i]);
        body += "],\"sets\":[";
        for (std::size_t s = 0; s < sets.size(); ++s) {
            const auto* set = dynamic_cast<const AttributeSetContainer*>(
                result->setContainers().findContainer(idOf(sets[s], kSetContainerKind)));
            EXPECT_NE(set, nullptr) << sets[s];
            body += s ? ",[" : "[";
            // EXPECT_NE doesn't stop the loop, so a set that wasn't found is written as an empty
            // list. It gets tick 0 and the later ticks keep their places.
            for (std::size_t v = 0; set && v < set->shownValues().size(); ++v)
                body += (v ? ",\"" : "\"") + zt::toHex(set->shownValues()[v].text) + "\"";
            body += "]";
        }
        zt::TempDir scratch;
        zt::writeFile(scratch / "ticks.py", std::string(kTickOracle));
        zt::writeFile(scratch / "request.json", body + "]}");
        const zt::CommandResult run = zt::runCommand("python3 '" + (scratch / "ticks.py").string() + "' '"
                                                     + (scratch / "request.json").string() + "'");
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::vector<int32_t> out;
        std::istringstream lines(run.output);
        // Reading stops at the first word that is no number. If the script fails, the result is
        // too short and differs from the expected ticks.
        for (int32_t tick = 0; lines >> tick;)
            out.push_back(tick);
        return out;
    }

    std::vector<std::string> savedKeys;
    // Declared before `result`, which is given it on construction, so that it is destroyed after
    // it.
    std::vector<std::vector<int32_t>> log;
    std::unique_ptr<browsertest::RecordingQueryResult> result;
    std::unique_ptr<QV::QGL::Form> host;
    // Owned by the sub-form control in the host, and dangling once the host is reset.
    BrowserAttributeClassForm* form = nullptr;
    Editor editor;
};

TEST_F(AttributeClassForm, OneItemOffersStandardAloneWithTheEditableTreesAndSets)
{
    // The second lookup is made with `found` still holding the list from the first, which shows
    // that a failed lookup clears the pointer instead of leaving the old one.
    BrowserAttributeClassList* found = nullptr;
    EXPECT_TRUE(findAttributeClassList(*form, BrowserAttributeClassForm::kClassListId, found));
    EXPECT_EQ(found, form->classList());
    EXPECT_FALSE(findAttributeClassList(*host, 1, found)) << "a sub-form control is no class list";
    EXPECT_EQ(found, nullptr);

    selection().setItems(items({"Grand"}));
    // Fills both lists, chooses the first row in each and shows the first set beside the form,
    // without a click.
    form->resetForOneItem();
    const List& classes = *form->classList();
    const List& sets = *form->setList();
    EXPECT_EQ(captions(classes), std::vector<std::string>{"Standard"});
    EXPECT_EQ(classes.fillKind(), List::kStandardOnly);
    EXPECT_EQ(selectedRows(classes), std::vector<int32_t>{0});
    EXPECT_EQ(sets.fillKind(), List::kEditableSets);
    EXPECT_EQ(captions(sets),
              (std::vector<std::string>{"Category", "Banks", "Era", "SubType", "Timbre", "Type", "Mood"}))
        << "the tree first, then the sets in id order, the user set last; \"Ages\" may not be edited";
    for (int32_t row = 0; row < sets.rowCount(); ++row)
        EXPECT_TRUE(sets.itemAt(row)->isContainerRow());
    EXPECT_FALSE(classes.itemAt(0)->isContainerRow());

    // The log holds exactly one id, so filling the lists and choosing their first rows showed the
    // set once and not once per list.
    const int32_t category = idOf("Category", kTreeContainerKind);
    EXPECT_EQ(selectedRows(sets), std::vector<int32_t>{0});
    EXPECT_EQ(editor.log, std::vector<int32_t>{category}) << "the first set is shown beside the form";
    ASSERT_NE(form->shownContainer(), nullptr);
    EXPECT_EQ(form->shownContainer()->id(), category);
    EXPECT_TRUE(form->listensToSelection());
    EXPECT_TRUE(form->listensToContainer());
    // With a single item the state 2 can't arise: a value carried by one item out of one is
    // carried by all of them.
    EXPECT_EQ(ticks(sets), (std::vector<int32_t>{1, 0, 0, 1, 1, 1, 0}))
        << "one item carries its values; the property set keeps its tick";
}

TEST_F(AttributeClassForm, TicksShowWhetherAllSomeOrNoneOfTheSelectedItemsCarryAValueOfTheSet)
{
    selection().setItems(items({"Grand"}));
    form->resetForSeveralItems();
    // Row 0 is "Info" when several items are edited, so row 1 is "Standard". The click refills the
    // same set list object, which is why a reference to it can be kept for the whole test.
    clickRow(*form->classList(), 1);
    const List& sets = *form->setList();
    ASSERT_EQ(captions(sets),
              (std::vector<std::string>{"Category", "Banks", "Era", "SubType", "Timbre", "Type", "Mood"}));

    struct Case {
        const char* what;
        std::vector<std::string> sounds;
        std::vector<int32_t> ticks; // Category, Banks, Era, SubType, Timbre, Type, Mood
    };
    // The set's values are tried in order and the first one found on every item settles the tick.
    // For "Rhodes" and "Glass", "Timbre" finds warm on 1 of 2, which gives 2 for the moment, then
    // bright on 2 of 2, which gives 1. "Grand" and "Sweep" share no value of it, so it stays at 2.
    const Case cases[] = {
        {"both warm piano keys", {"Grand", "Upright"}, {1, 0, 0, 1, 1, 1, 0}},
        {"warm on one, then bright on both: 1 as soon as met", {"Rhodes", "Glass"}, {2, 0, 0, 2, 1, 2, 0}},
        {"each value on one of them", {"Grand", "Sweep"}, {2, 0, 0, 2, 2, 2, 0}},
        {"warm on one of three, then dark on all", {"Sub", "Fingers", "Drone"}, {2, 0, 0, 2, 1, 2, 0}},
        {"warm and dark on two of three", {"Sub", "Fingers", "Grand"}, {2, 0, 0, 2, 2, 2, 0}},
        {"nothing selected", {}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No reset between the cases: the form hears the selection change and renews the ticks of
        // the rows it already has.
        selection().setItems(items(c.sounds));
        EXPECT_EQ(ticks(sets), c.ticks);
        // Ticks 2 to 5 belong to these four names. The other three are left out because
        // storedTicks looks for plain sets with user 0, while "Category" is a tree, "Banks" a
        // property set and "Mood" a user set.
        EXPECT_EQ(storedTicks(items(c.sounds), {"Era", "SubType", "Timbre", "Type"}),
                  (std::vector<int32_t>{c.ticks[2], c.ticks[3], c.ticks[4], c.ticks[5]}))
            << "what sqlite3 reads of the stored items";
    }

    // A pending edit puts the value on every selected item: the ticks follow.
    selection().setItems(items({"Grand", "Sweep"}));
    selection().setAttribute("Retro", true);
    // "Retro" is the sole value of "Era", so row 2 goes from 0 to 1 while the other rows keep what
    // the two items gave them. Taking the edit back returns it to 0.
    EXPECT_EQ(ticks(sets), (std::vector<int32_t>{2, 0, 1, 2, 2, 2, 0}));
    selection().setAttribute("Retro", false);
    EXPECT_EQ(ticks(sets)[2], 0);
}

TEST_F(AttributeClassForm, SeveralItemsOfferInfoWhosePropertiesAreTickedByTheirKeysValues)
{
    // Without loaded values the properties would have nothing to compare the items with, so this
    // comes before the lists are filled.
    loadInfoValues();
    selection().setItems(items({"Grand", "Upright"}));
    form->resetForSeveralItems();
    const List& classes = *form->classList();
    const List& sets = *form->setList();
    EXPECT_EQ(captions(classes), (std::vector<std::string>{"Info", "Standard"}));
    EXPECT_EQ(selectedRows(classes), std::vector<int32_t>{0});
    EXPECT_EQ(sets.fillKind(), List::kInfoProperties);
    EXPECT_EQ(captions(sets), (std::vector<std::string>{"Vendor", "Author", "Bank"}));
    const int32_t vendor = idOf("Vendor", kPropertyContainerKind, 1);
    ASSERT_NE(vendor, 0);
    EXPECT_EQ(editor.log, std::vector<int32_t>{vendor});
    EXPECT_EQ(ticks(sets), (std::vector<int32_t>{2, 2, 1}))
        << "Quorvane and Nimbus, Ada and Cleo: some; both in \"Classic\"";

    // Neither item has an author any more: that row shows 0 though the key
    // has values.
    const int32_t author = key("Author");
    // The keys are taken from the database directly, not through the selection, so the form isn't
    // told of it yet.
    for (const int32_t item : items({"Grand", "Upright"}))
        db().removeItemKey(item, author);
    // Committed for the sqlite3 program, which opens the file as a separate process.
    db().commit();
    // Index is an SQL keyword and needs double quotes, which are escaped once for C++ and once for
    // the shell's own double quotes.
    const std::string stored = zt::runCommand(
        "sqlite3 '" + storage() + "' \"SELECT count(*) FROM Items_Properties p JOIN PropertiesMap_B m"
        " ON m._row = p.\\\"Index\\\" WHERE m.Key = " + std::to_string(author) + " AND p._row IN ("
        + std::to_string(item("Grand")) + "," + std::to_string(item("Upright")) + ")\"").output;
    EXPECT_EQ(stored, "0\n") << "the store holds no author for them";
    // Makes the selection read its items again and tell its listeners. "Author" then goes from 2
    // to 0 and the two other rows stay as they were.
    selection().recount();
    EXPECT_EQ(ticks(sets), (std::vector<int32_t>{2, 0, 1}));
    using Values = AttributesContainer<DefaultAttributeSetContainer, QV::DB::Property>;
    // The cast is needed to reach shownValues. It shows that the 0 above comes from the items and
    // not from an empty value list.
    const auto* authors = dynamic_cast<const Values*>(
        result->setContainers().findContainer(idOf("Author", kPropertyContainerKind, 1)));
    ASSERT_NE(authors, nullptr);
    EXPECT_FALSE(authors->shownValues().empty()) << "the key still has values";
}

TEST_F(AttributeClassForm, ClicksInTheMainWindowChooseTheClassAndTheSetShownBesideTheForm)
{
    loadInfoValues();
    selection().setItems(items({"Rhodes", "Glass"}));
    form->resetForSeveralItems();
    List& classes = *form->classList();
    List& sets = *form->setList();
    // The reset has already shown the first property, so the log is emptied to hold just what the
    // clicks cause.
    editor.log.clear();

    clickRow(classes, 1);
    EXPECT_EQ(selectedRows(classes), std::vector<int32_t>{1});
    ASSERT_EQ(sets.fillKind(), List::kEditableSets);
    const int32_t timbre = idOf("Timbre", kSetContainerKind);
    // Choosing "Standard" refills the set list and shows its first row at once, before any set is
    // clicked.
    EXPECT_EQ(editor.log, std::vector<int32_t>{idOf("Category", kTreeContainerKind)});
    const int32_t timbreRow = rowOf(sets, "Timbre");
    clickRow(sets, timbreRow);
    EXPECT_EQ(editor.log.back(), timbre);
    EXPECT_EQ(selectedRows(sets), std::vector<int32_t>{timbreRow});
    EXPECT_EQ(form->shownContainer()->id(), timbre);

    // Read from the window: the chosen rows lit, the others not; the tick
    // mark of "Timbre" (all) drawn, that of "Era" (none) not.
    const auto shown = [&](const List& list, int32_t row, int32_t x, int32_t y) {
        const QV::UIA::Point at = rowPoint(list, row, x, y);
        return window.shownAt(at.x, at.y);
    };
    // Far enough along the row to miss the mark and the caption; together with y 2 it reads the
    // plain background.
    const int32_t plain = 150;
    EXPECT_EQ(shown(classes, 1, plain, 2), kSelectedRowColour);
    EXPECT_NE(shown(classes, 0, plain, 2), kSelectedRowColour);
    EXPECT_EQ(shown(sets, timbreRow, plain, 2), kSelectedRowColour);
    EXPECT_NE(shown(sets, 0, plain, 2), kSelectedRowColour);
    const int32_t eraRow = rowOf(sets, "Era");
    // The tick states are settled before any pixel is compared, so a failure further down points
    // at the drawing and not at the counting.
    ASSERT_EQ(sets.itemAt(timbreRow)->tickState(), 1);
    ASSERT_EQ(sets.itemAt(eraRow)->tickState(), 0);
    const QV::QGL::LabelControl* mark = sets.itemAt(timbreRow)->indicator;
    ASSERT_NE(mark, nullptr);
    const QV::GP::Rect markRect = mark->rect();
    // The rectangle is relative to the row, which is what rowPoint expects. A mark from 6 to 16
    // would be read at its centre, 11, and beside it at 2.
    const int32_t markX = markRect.left + markRect.width() / 2;
    const int32_t markY = markRect.top + markRect.height() / 2;
    // Both pixels come from the same row, because this row is lit and the "Era" row is not: the
    // background cancels out and just the mark can make a difference.
    EXPECT_NE(shown(sets, timbreRow, markX, markY), shown(sets, timbreRow, markRect.left - 4, markY))
        << "the mark of a set all items carry";
    EXPECT_EQ(shown(sets, eraRow, markX, markY), shown(sets, eraRow, markRect.left - 4, markY))
        << "no mark for a set none carries";
    EXPECT_TRUE(window.saveScreenshot("browser_attribute_class_form.png", kFormX, kFormY, 240, 260));
}

TEST_F(AttributeClassForm, AChangeOfTheShownSetChoosesAgainAndItsEndIsForgotten)
{
    loadInfoValues();
    selection().setItems(items({"Grand", "Upright"}));
    form->resetForSeveralItems();
    List& sets = *form->setList();

    // "Info": the set row chosen before is chosen again, once per change.
    clickRow(sets, 2);
    const int32_t bank = idOf("Bank", kPropertyContainerKind, 1);
    ASSERT_EQ(form->shownContainer()->id(), bank);
    // The broadcaster is the container's own, so this reference holds for as long as the registry
    // keeps the container, which it does through both rounds.
    Broadcast& bankNews = form->shownContainer()->broadcaster();
    // One round would pass even if the form stopped listening after the first change. The second
    // proves that it joined again, and the count that it didn't join twice.
    for (int round = 0; round < 2; ++round) {
        editor.log.clear();
        bankNews.broadcast();
        EXPECT_EQ(editor.log, std::vector<int32_t>{bank}) << "round " << round;
        EXPECT_EQ(selectedRows(sets), std::vector<int32_t>{2});
        EXPECT_EQ(bankNews.listenerCount(), 1u) << "listening again, once";
    }

    // "Standard": the set is found again among the refilled rows.
    clickRow(*form->classList(), 1);
    const int32_t timbreRow = rowOf(sets, "Timbre");
    clickRow(sets, timbreRow);
    editor.log.clear();
    form->shownContainer()->broadcaster().broadcast();
    // A single entry: refilling the rows didn't show "Category", the first of them, before
    // "Timbre" was chosen again.
    EXPECT_EQ(editor.log, std::vector<int32_t>{idOf("Timbre", kSetContainerKind)});
    EXPECT_EQ(selectedRows(sets), std::vector<int32_t>{timbreRow});
    EXPECT_EQ(selectedRows(*form->classList()), std::vector<int32_t>{1});

    // The shown set goes away: the set list's choice is cleared and the
    // set forgotten.
    clickRow(sets, timbreRow);
    // Removed from the registry and not from the list. The form has to drop its pointer during
    // this call, while the row stays and can still be clicked below.
    result->setContainers().removeContainer(idOf("Timbre", kSetContainerKind));
    EXPECT_EQ(form->shownContainer(), nullptr);
    EXPECT_FALSE(form->listensToContainer());
    EXPECT_TRUE(selectedRows(sets).empty());
    EXPECT_EQ(sets.selectedItemRow(), -1);

    // A row whose set the registry no longer has clears the column.
    editor.log.clear();
    clickRow(sets, timbreRow);
    EXPECT_EQ(editor.log, std::vector<int32_t>{0});
    EXPECT_EQ(form->shownContainer(), nullptr);
    // So does a set row past the end.
    form->selectSetRow(sets.rowCount());
    EXPECT_EQ(editor.log.back(), 0);
}

TEST_F(AttributeClassForm, StoppedTheFormHearsNeitherTheSelectionNorTheSet)
{
    selection().setItems(items({"Grand", "Upright"}));
    form->resetForOneItem();
    const List& sets = *form->setList();
    // Counts are taken with the form already listening and compared as differences, since others
    // may listen to the same broadcasters.
    const std::size_t listeners = selection().listenerCount();
    Broadcast& shownNews = form->shownContainer()->broadcaster();
    const std::size_t containerListeners = shownNews.listenerCount();
    const std::vector<int32_t> before = ticks(sets);

    form->stopListening();
    EXPECT_FALSE(form->listensToSelection());
    EXPECT_FALSE(form->listensToContainer());
    EXPECT_EQ(selection().listenerCount(), listeners - 1);
    EXPECT_EQ(shownNews.listenerCount(), containerListeners - 1);
    selection().setItems(items({"Grand", "Sweep"}));
    // "Grand" and "Upright" gave 1 for four rows. The new pair would turn those to 2, as it does
    // after the next reset, so unchanged ticks prove that the form didn't hear the selection.
    EXPECT_EQ(ticks(sets), before) << "the ticks stay";
    editor.log.clear();
    shownNews.broadcast();
    EXPECT_TRUE(editor.log.empty());

    // Shown again, and closed with its host: it leaves what it joined.
    form->resetForOneItem();
    EXPECT_EQ(ticks(sets), (std::vector<int32_t>{2, 0, 0, 2, 2, 2, 0}));
    EXPECT_EQ(selection().listenerCount(), listeners);
    // The form is still alive here, so the listener leaves because the form is closed and not
    // because it is destroyed.
    window.manager->removeForm(*host, true);
    EXPECT_EQ(selection().listenerCount(), listeners - 1);
    // With the host gone TearDown skips its own removal; `form` must not be used from here on.
    host.reset();
}

TEST_F(AttributeClassForm, AnotherQueryResultTakesTheFormOverWithoutTheRowsOfTheFirst)
{
    selection().setItems(items({"Grand"}));
    form->resetForOneItem();
    const std::size_t listeners = selection().listenerCount();
    std::vector<std::vector<int32_t>> otherLog;
    // Has no "Info" set built, which is enough because resetForOneItem offers "Standard" alone.
    browsertest::RecordingQueryResult other(otherLog);
    other.setContainers().loadSetContainers(kSoundKind);

    form->setBrowserContext(&other);
    EXPECT_EQ(selection().listenerCount(), listeners - 1) << "the first selection is left";
    EXPECT_EQ(form->shownContainer(), nullptr);
    EXPECT_EQ(form->classList()->rowCount(), 0) << "rows of the first registry go";
    EXPECT_EQ(form->setList()->rowCount(), 0);
    other.selectionManager().setItems(items({"Grand", "Upright"}));
    form->resetForOneItem();
    ASSERT_NE(form->shownContainer(), nullptr);
    // Compared by address, since the two registries may give the same set the same id.
    EXPECT_EQ(form->shownContainer(), other.setContainers().findContainer(form->shownContainer()->id()))
        << "the set shown is the second registry's";
    EXPECT_TRUE(form->listensToSelection());
    EXPECT_EQ(ticks(*form->setList()), (std::vector<int32_t>{1, 0, 0, 1, 1, 1, 0}));
    // Back to the first before the second goes.
    form->setBrowserContext(result.get());
    EXPECT_EQ(other.selectionManager().listenerCount(), 0u);
}

} // namespace attribute_class_test
