// The attribute value lists as the program makes them: created by class
// name from a form resource, shown by the main window's form manager on the
// headless window layer, over a database scanned from the corpus's files
// and the set containers of its definitions. Clicks go through the window;
// python3's sqlite3 reads the store for the items a tick should find and
// for the tags a drop or a click wrote.
#include "ui/browser/browser_attributes_list.h"

#include "ui/browser/browser_results_actions.h"
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/second_level_values.h"
#include "ui/browser/model/tick_block.h"

#include "browser_window_support.h"

#include "ui/controls/drawn_popup_menu.h"
#include "ui/controls/menu_opening.h"
#include "ui/quickload/browser_list_drop_data.h"
#include "ui/toolkit/switch_control.h"
#include "ui/toolkit/text_edit_control.h"
#include "ui/window/direct_data_object.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"

#include "platform/headless/headless_services.h"
#include "platform/window/drag_drop.h"
#include "varave/gp/stream.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace BRWS;
using browsertest::T;
namespace q = browsertest::q;
using List = BrowserAttributesListControl;

// Id that SetUp passes to the form manager. The form made from it has to hold three attribute
// lists under the control ids 3, 4 and 5.
constexpr int32_t kAttributeListsForm = 30802;
// Where SetUp places the form in the window. Clicks and pixel reads add this origin to a list's
// client rectangle, so they follow when the position changes here.
constexpr int32_t kListsX = 40;
constexpr int32_t kListsY = 200;
// Height of one row in pixels, checked against rowHeight() in the first test. Click and pixel
// positions multiply by it, so a different row height in the resource would send them to the wrong
// rows.
constexpr int32_t kAttributeRow = 18;
// Colours are compared exactly with the pixel the window shows, so these reads belong on flat
// areas and not on the blended edges of text.
constexpr uint32_t kTickedRowColour = 0xFF3874D8u;
constexpr uint32_t kTickMarkColour = 0xFFE6E6E6u;
const QV::DB::AttributeContext kSoundKind{"Sound", {}, {}};

// Stands in for the results list's actions. Loading and saving report failure and dragging does
// nothing, so a list under test can get no further than beginTagging(), whose answer a test
// switches through the tagging field.
class Actions : public BrowserResultsActions {
public:
    bool load(const ItemList&) override { return false; }
    bool saveFiles(const ItemList&) override { return false; }
    void drag(const ItemList&) override {}
    void edit() override {}
    bool beginTagging() override
    {
        ++taggings;
        return tagging;
    }
    bool tagging = true;
    int taggings = 0;
};

// A drag of this process carrying the payload, as the drag layer hands it
// to a list.
class AttributeLists : public browsertest::BrowserWindowTest {
protected:
    void SetUp() override
    {
        BrowserWindowTest::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it is asked for
        // here before window.manager is used.
        if (HasFatalFailure())
            return;
        result = std::make_unique<browsertest::RecordingQueryResult>(log);
        // The containers are loaded before a test calls show(), because container() looks them up
        // in this result and would find nothing to hand to a list.
        result->setContainers().loadSetContainers(kSoundKind);
        form = std::make_unique<QV::QGL::Form>();
        form->setResourceManager(window.manager->resourceManager());
        ASSERT_TRUE(window.manager->addForm(*form, kAttributeListsForm, true));
        window.manager->setFormPosition(*form, kListsX, kListsY);
        // The ids are taken in this order, so control 3 becomes list 0, 4 becomes list 1 and 5
        // becomes list 2 in show(). The cast also proves that the resource named the right class.
        for (int32_t id : {3, 4, 5}) {
            auto* list = dynamic_cast<List*>(form->findControl(id));
            ASSERT_NE(list, nullptr) << "the form resource makes the program's list " << id;
            lists.push_back(list);
        }
    }
    void TearDown() override
    {
        // The form is null here when a test has removed it already, as the first one does, and the
        // manager can be missing when SetUp stopped early.
        if (form && window.manager)
            window.manager->removeForm(*form, true);
        // The lists were set up with a plain pointer to the result, so the form goes first and the
        // result after it.
        form.reset();
        result.reset();
        BrowserWindowTest::TearDown();
    }

    // Gives null both when no container has this name and kind and when the one found is of
    // another class than C. The user argument stays 0 for the sets that come from the definitions.
    template <class C> C* container(const std::string& name, int32_t kind, uint8_t user = 0)
    {
        SetContainers& sets = result->setContainers();
        return dynamic_cast<C*>(sets.findContainer(sets.findId(AttributesContainerIdentifier(name, kind, user, 0))));
    }
    // Depth 0 is the first level of the "Category" tree, with values such as ":Keys", and depth 1
    // the second, with values such as ":Keys:Piano". A missing tree gives null, while a depth the
    // tree lacks throws from at().
    AttributesTreeSubAttributesContainer* level(int32_t depth)
    {
        auto* tree = container<AttributesTreesContainer>("Category", kTreeContainerKind);
        return tree ? tree->allValues().at(std::size_t(depth)) : nullptr;
    }
    // A list showing the container, as a column form sets it up.
    List& show(int32_t index, DefaultAttributeSetContainer* shown, bool editMode, int32_t selectMode = 2)
    {
        // The container is set before setUp(), which hands over the result, the mode and the
        // actions. The default select mode 2 is the one in which a plain click toggles its row
        // alone.
        List& list = *lists.at(std::size_t(index));
        list.setContainer(shown);
        list.setUp(result.get(), editMode, &actions);
        list.setSelectMode(selectMode);
        return list;
    }
    // A press and release on a row of a list in the window.
    void clickRow(const List& list, int32_t row, int32_t modifiers = 0)
    {
        const QV::GP::Rect client = list.clientRect();
        // Aims at the middle of the row: row 2 is hit 2 * 18 + 9 = 45 pixels below the client
        // area's top. Scrolling is not taken into account, so the row has to be in view from the
        // start.
        window.click(kListsX + client.left + 40, kListsY + client.top + row * kAttributeRow + kAttributeRow / 2, modifiers);
    }
    // Gives the first row with the caption, or -1 when the list does not show it. Callers that
    // index rows() with the answer need the caption to be there.
    int32_t rowOf(const List& list, const std::string& caption)
    {
        for (int32_t row = 0; row < list.rowCount(); ++row)
            if (list.cellText(row, 0) == caption)
                return row;
        return -1;
    }
    // Reads the rows as displayed, so in a list that offers it the create-new row's caption comes
    // last in the answer.
    std::vector<std::string> captions(const List& list)
    {
        std::vector<std::string> out;
        for (int32_t row = 0; row < list.rowCount(); ++row)
            out.push_back(list.cellText(row, 0));
        return out;
    }
    // The items the list's term finds, run at once.
    std::vector<int32_t> found()
    {
        // The rebuild runs before the log is read, so the last entry belongs to the present ticks
        // and not to an earlier search. An empty log gives an empty answer.
        result->rebuildQuery(false);
        return log.empty() ? std::vector<int32_t>() : log.back();
    }
    // The tests compare which items were found and not their order. The copy taken by value leaves
    // the log's own entry unsorted.
    static std::vector<int32_t> sorted(std::vector<int32_t> items)
    {
        std::sort(items.begin(), items.end());
        return items;
    }

    // Declared before the result, which is built on it. Members are destroyed in reverse order, so
    // the log is still there when the result goes.
    std::vector<std::vector<int32_t>> log;
    std::unique_ptr<browsertest::RecordingQueryResult> result;
    std::unique_ptr<QV::QGL::Form> form;
    std::vector<List*> lists;
    Actions actions;
};

TEST_F(AttributeLists, TicksInTimbreFindWhatPythonFindsAndClicksFollowTheSelectMode)
{
    List& timbre = show(0, container<AttributeSetContainer>("Timbre", kSetContainerKind), false);
    EXPECT_EQ(captions(timbre), browsertest::timbreValues());
    EXPECT_EQ(timbre.rowHeight(), kAttributeRow) << "the height of row form 224";
    // The single column fills the client width less the left and right insets, so no strip beside
    // it is left uncovered.
    EXPECT_EQ(timbre.columnWidth(0), timbre.clientRect().width() - timbre.contentInsets()[0]
                                         - timbre.contentInsets()[2]);
    EXPECT_TRUE(timbre.rowsDraggable()) << "values of a set drag in search mode";

    // Multi select: a plain click toggles its row alone.
    const int32_t warm = rowOf(timbre, T(".Warm"));
    const int32_t dark = rowOf(timbre, T(".Dark"));
    clickRow(timbre, warm);
    clickRow(timbre, dark);
    EXPECT_EQ(timbre.tickedCaptions(), (std::vector<std::string>{T(".Warm"), T(".Dark")}));
    EXPECT_FALSE(timbre.rows()[std::size_t(dark)]->isCreateNewRow());

    // Questions are collected first, each giving an index, and ask() runs them together. An answer
    // can be read by its index only after ask() has succeeded, hence the ASSERT.
    browsertest::Oracle oracle(storage());
    const std::size_t any = oracle.items(q::anyAttr({T(".Warm"), T(".Dark")}));
    const std::size_t all = oracle.items(q::all({q::attr(T(".Warm")), q::attr(T(".Dark"))}));
    const std::size_t warmOnly = oracle.items(q::attr(T(".Warm")));
    ASSERT_TRUE(oracle.ask());
    EXPECT_EQ(sorted(found()), oracle.answer(any));
    // ".Warm" is on Grand, Rhodes, Fingers and Upright, ".Dark" on Sub, Fingers and Drone. Fingers
    // has both and counts once: 4 + 3 - 1 = 6. Checking the number keeps two empty answers from
    // passing as equal.
    EXPECT_EQ(oracle.answer(any).size(), 6u) << "the fixture's own count";
    // Ticks are combined as "any of them" until this call. Asking for both values narrows the six
    // items to Fingers.
    timbre.query().setCombineOperator(AttributeListQuery::kAnd);
    EXPECT_EQ(sorted(found()), oracle.answer(all));
    EXPECT_EQ(oracle.answer(all), sortedItems({"Fingers"}));
    clickRow(timbre, dark);
    EXPECT_EQ(timbre.tickedCaptions(), std::vector<std::string>{T(".Warm")}) << "a second click unticks";
    EXPECT_EQ(sorted(found()), oracle.answer(warmOnly));

    // Single select: a plain click on another row moves the tick there, on
    // a ticked row it unticks; a modified click toggles beside the others.
    timbre.setSelectMode(AttributeListQuery::kSingleSelect);
    const int32_t bright = rowOf(timbre, T(".Bright"));
    clickRow(timbre, bright);
    EXPECT_EQ(timbre.tickedCaptions(), std::vector<std::string>{T(".Bright")});
    clickRow(timbre, warm, QV::UIA::KeyCode::ModCtrl);
    // ".Warm" was clicked after ".Bright" and still comes first, so the ticked captions do not
    // come in the order of the clicks.
    EXPECT_EQ(timbre.tickedCaptions(), (std::vector<std::string>{T(".Warm"), T(".Bright")}));
    clickRow(timbre, bright);
    EXPECT_EQ(timbre.tickedCaptions(), std::vector<std::string>{T(".Warm")}) << "the clicked tick goes alone";

    EXPECT_EQ(timbre.query().owner(), result.get());
    // The set holds pointers to non-const criteria, so the cast is needed to look one up. Nothing
    // is written through it. A count of 1 shows that the list's term takes part in the search.
    EXPECT_EQ(result->terms().count(const_cast<QV::DB::Query::Criterion*>(&timbre.query().term())), 1u);

    // The ticked rows show the selected colour; an unticked one does not.
    timbre.setTick(dark, true);
    const QV::GP::Rect client = timbre.clientRect();
    const int32_t x = kListsX + client.left + 60;
    const int32_t top = kListsY + client.top;
    // Two pixels below the row's top the read meets the row's fill. The row of ".Bright", unticked
    // by the last click, is read at the same offset for contrast.
    EXPECT_EQ(window.shownAt(x, top + dark * kAttributeRow + 2), kTickedRowColour);
    EXPECT_NE(window.shownAt(x, top + bright * kAttributeRow + 2), kTickedRowColour);

    // Leaving the window takes the term out of the search.
    window.manager->removeForm(*form, true);
    // The form goes while the result is still alive, so its terms can be read afterwards. The list
    // references must not be used from here on, and TearDown finds no form left to remove.
    form.reset();
    EXPECT_TRUE(result->terms().empty());
}

TEST_F(AttributeLists, TreeLevelsFollowTheirFirstLevelAndKeepTheirTicks)
{
    AttributesTreeSubAttributesContainer* first = level(0);
    AttributesTreeSubAttributesContainer* second = level(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const QV::DB::AttributeTreeDefinition& tree = *first->parentTree()->treeDefinition();
    List& types = show(0, first, false);
    List& subTypes = show(1, second, false);
    EXPECT_EQ(captions(types), browsertest::typeValues());

    // Nothing ticked in the first level: the second shows every sub-value.
    const int32_t keys = rowOf(types, T(":Keys"));
    // Ticking and unticking makes the second level rebuild from an empty choice, so what is
    // compared next is the outcome of a change and not just the first fill.
    types.setTick(keys, true);
    types.setTick(keys, false);
    EXPECT_EQ(captions(subTypes), secondLevelValues(tree, {}, false));
    // Two empty lists would also compare equal, so the comparison above needs this check to mean
    // something.
    EXPECT_FALSE(captions(subTypes).empty());
    types.setTick(keys, true);
    EXPECT_EQ(captions(subTypes), (std::vector<std::string>{T(":Keys:Piano"), T(":Keys:Organ")}));

    // A tick of the second level survives its rebuild while its value stays.
    subTypes.setTick(rowOf(subTypes, T(":Keys:Organ")), true);
    // The choice widens from ":Keys" to ":Keys" and ":Bass". The second level is filled anew,
    // gains ":Bass:Finger" and finds its tick again on ":Keys:Organ".
    types.setTick(rowOf(types, T(":Bass")), true);
    EXPECT_EQ(subTypes.tickedCaptions(), std::vector<std::string>{T(":Keys:Organ")});
    EXPECT_NE(rowOf(subTypes, T(":Bass:Finger")), -1);

    // In edit mode an empty selection chooses nothing: the second level is
    // empty.
    List& editTypes = show(2, first, true);
    EXPECT_EQ(editTypes.rowCount(), 5) << "no create-new row for a tree level";
    EXPECT_EQ(subTypes.rowCount(), 0);
}

TEST_F(AttributeLists, TickBlocksReadBackAndAnOversizedBlockTicksNothing)
{
    List& timbre = show(0, container<AttributeSetContainer>("Timbre", kSetContainerKind), false);
    List& banks = show(1, container<PropertyVariantContainer>("Bank", kPropertyContainerKind), false);
    ASSERT_EQ(banks.rowCount(), 3);
    EXPECT_EQ(captions(banks), (std::vector<std::string>{"Vintage", "Classic", "Modern"})) << "by value id";
    timbre.setTick(1, true);
    timbre.setTick(3, true);
    QV::GP::MemoryStream stream;
    stream.memoryStorage().open(QV::GP::kModeReadWrite, 256, 50);
    // Three blocks are written one after another: the timbre list's two ticks, four bank names,
    // then one bank name. The reads below have to take them in the same order.
    timbre.writeTicks(stream);
    // A block naming more values than the bank list has rows, then the
    // bank list's own block.
    writeTickBlock(stream, {"Classic", "Vintage", "Modern", "Classic"});
    writeTickBlock(stream, {"Vintage"});
    // Kept before the ticks are taken off, so that reading the block back has something to restore
    // and to be compared with.
    const std::vector<std::string> written = timbre.tickedCaptions();
    timbre.setTick(1, false);
    timbre.setTick(3, false);
    stream.storage()->seek(int64_t(0), QV::GP::kSeekStart);
    EXPECT_TRUE(timbre.readTicks(stream));
    EXPECT_EQ(timbre.tickedCaptions(), written);
    // Four names meet a list of three rows, so the block is refused and no tick is set, though the
    // names are ones the list shows. The stream must still move past the whole block, or the next
    // read would begin in the middle of it.
    EXPECT_FALSE(banks.readTicks(stream));
    EXPECT_TRUE(banks.tickedCaptions().empty());
    EXPECT_TRUE(banks.readTicks(stream)) << "the next block is read whole";
    EXPECT_EQ(banks.tickedCaptions(), std::vector<std::string>{"Vintage"});

    // A count the bytes left cannot hold is refused before anything is
    // made for it, and so is a block of another word or a cut one.
    struct Case {
        std::vector<uint32_t> words;
    };
    // In turn: a huge count with nothing behind it, a count of 3 with four bytes left, a different
    // first word, a block that ends before its count, and a single entry of which just four bytes
    // are there.
    const Case cases[] = {{{1, 0xFFFFFFFFu}}, {{1, 3, 0}}, {{2, 0}}, {{1}}, {{1, 1, 5}}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        // Writes each word with its low byte first, whatever the machine's own order: 3 becomes
        // the bytes 3, 0, 0, 0.
        for (const uint32_t word : c.words)
            for (int shift = 0; shift < 32; shift += 8)
                bytes.push_back(uint8_t(word >> shift));
        QV::GP::MemoryStream bad;
        bad.memoryStorage().openExternal(QV::GP::kModeRead, bytes.data(), bytes.size());
        // The vector starts with an entry, so the check below shows that a failed read empties it
        // and does not leave old texts behind.
        std::vector<std::string> texts{"left over"};
        EXPECT_FALSE(readTickBlock(bad, texts)) << c.words.size();
        EXPECT_TRUE(texts.empty());
    }
}

TEST_F(AttributeLists, ACascadeRefillDropsVanishedTicksWithoutAnnouncing)
{
    List& timbre = show(0, container<AttributeSetContainer>("Timbre", kSetContainerKind), false);
    List& banks = show(1, container<PropertyVariantContainer>("Bank", kPropertyContainerKind), false);
    SetContainers& sets = result->setContainers();
    // Timbre gets 1 and Bank 2, while the lists are added the other way round below. A tick in
    // Timbre still narrows Bank.
    timbre.query().setCascade(true, 1);
    banks.query().setCascade(true, 2);
    sets.addCascadeList(&banks);
    sets.addCascadeList(&timbre);
    banks.setTick(rowOf(banks, "Modern"), true);
    banks.setTick(rowOf(banks, "Classic"), true);

    // ".Dark" items are in "Modern" and "Classic" banks; ".Airy" ones in
    // "Vintage" and "Modern": the cascade keeps "Modern" alone ticked.
    {
        // While the hold lives, an announced rebuild stays pending and does not run, which lets
        // the test see that the tick asked for one.
        BrowserDBQueryResult::Hold hold(*result);
        timbre.setTick(rowOf(timbre, T(".Airy")), true);
        EXPECT_TRUE(result->rebuildPending()) << "the tick itself announced";
    }
    browsertest::Oracle oracle(storage());
    const std::size_t offered = oracle.entries(q::anyAttr({T(".Airy")}), banks.shownValueIds().values());
    ASSERT_TRUE(oracle.ask());
    std::vector<std::string> expected;
    // The ids the store offers for ".Airy" are turned into captions the way the list does it, so
    // they can be compared with its rows directly.
    for (const int32_t id : browsertest::Oracle::pick(banks.shownValueIds().values(), oracle.answer(offered)))
        expected.push_back(List::PropertyItem::captionOf(id));
    EXPECT_EQ(captions(banks), expected);
    EXPECT_EQ(banks.tickedCaptions(), std::vector<std::string>{"Modern"});

    // A refill alone announces nothing.
    log.clear();
    // Settles whatever is outstanding, so that a pending rebuild or a new log entry further down
    // can come from the refill alone.
    result->rebuildQuery(false);
    ASSERT_FALSE(result->rebuildPending());
    const std::size_t runs = log.size();
    {
        BrowserDBQueryResult::Hold hold(*result);
        CascadeTerm term;
        term.kind = 1;
        // "Classic" is the one value offered, while "Modern" is the one ticked. The ticked row
        // disappears, its tick goes with it and no tick is left to search by.
        term.valueIds = SharedList<int32_t>(std::vector<int32_t>{entry("Bank", "Classic")});
        banks.refillFromCascade(term);
        EXPECT_FALSE(result->rebuildPending());
    }
    // Read after the hold has ended, so a run that had merely been put off until then would show
    // up here too.
    EXPECT_EQ(log.size(), runs);
    EXPECT_TRUE(banks.tickedCaptions().empty()) << "the vanished tick is dropped";
    EXPECT_EQ(banks.queryTerm().type, QV::DB::Query::kNone) << "the term follows quietly";
    // The containers keep pointers to the two lists, and TearDown destroys the lists before the
    // result that owns the containers.
    sets.clearCascadeLists();
}

TEST_F(AttributeLists, EditClicksAndDropsTagTheSelectionAndTheStoreHoldsTheTags)
{
    // The names are set on the class and not on this test's result, so each test that depends on
    // them sets them itself.
    ItemAttributesMap::setKeyPropertyNames({"Vendor", "Author", "Bank"});
    List& timbre = show(0, container<AttributeSetContainer>("Timbre", kSetContainerKind), true);
    EXPECT_EQ(timbre.rowCount(), 5) << "no create-new row for a set of the definitions";
    EXPECT_EQ(timbre.query().owner(), nullptr) << "an editing list puts no term into the search";
    EXPECT_FALSE(timbre.rowsDraggable());
    ItemSelectionManager& selection = result->selectionManager();
    selection.setItems(items({"Grand", "Rhodes"}));
    // Looks the row up by caption on each call, so no row pointer is kept across an edit that may
    // refill the list.
    auto tick = [&](const std::string& caption) {
        return timbre.rows()[std::size_t(rowOf(timbre, caption))]->tickState();
    };
    EXPECT_EQ(tick(T(".Warm")), 1) << "all";
    EXPECT_EQ(tick(T(".Bright")), 2) << "some";
    EXPECT_EQ(tick(T(".Dark")), 0);
    // In edit mode the state of the selection is shown by tickState(), apart from the ticks that
    // search mode uses. A value carried by both items therefore still reads as not ticked here.
    EXPECT_FALSE(timbre.isTicked(rowOf(timbre, T(".Warm")))) << "the caption switches stay off";

    // A click puts "some" on all; a click on "all" takes it off.
    clickRow(timbre, rowOf(timbre, T(".Bright")));
    EXPECT_EQ(tick(T(".Bright")), 1);
    clickRow(timbre, rowOf(timbre, T(".Warm")));
    EXPECT_EQ(tick(T(".Warm")), 0);
    // Clicks change the selection's attributes first, and applyChanges() writes them. The commit
    // is needed because python3 reads through a connection of its own, which does not see
    // uncommitted changes.
    selection.applyChanges();
    db().commit();

    // Result items dropped on a value all carry take it off; on another
    // they take it on, and the edits are written at once.
    BrowserListDropData files(BrowserListDropData::kFromDatabase);
    browsertest::Drag drag(files);
    // The event travels as a pointer cast to an integer, so it has to live until the call returns.
    // The same event serves for the hover and the drop on ".Dark".
    QV::QGL::ListDragEvent over{&drag.data, rowOf(timbre, T(".Dark")), 0};
    EXPECT_TRUE(timbre.notifyListEvent(QV::QGL::kListDragOverEvent, reinterpret_cast<intptr_t>(&over)));
    EXPECT_EQ(QV::UIA::rememberedDropTarget(), nullptr) << "the list accepts through its drop target";
    // Masked, so the check asks for the copy bit and allows others beside it.
    EXPECT_EQ(drag.data.effect & platform::window::DROPEFFECT_COPY, platform::window::DROPEFFECT_COPY);
    timbre.notifyListEvent(QV::QGL::kListDropEvent, reinterpret_cast<intptr_t>(&over));
    QV::QGL::ListDragEvent onBright{&drag.data, rowOf(timbre, T(".Bright")), 0};
    timbre.notifyListEvent(QV::QGL::kListDropEvent, reinterpret_cast<intptr_t>(&onBright));
    db().commit();
    browsertest::Oracle oracle(storage());
    const std::size_t dark = oracle.items(q::attr(T(".Dark")));
    const std::size_t bright = oracle.items(q::attr(T(".Bright")));
    const std::size_t warm = oracle.items(q::attr(T(".Warm")));
    ASSERT_TRUE(oracle.ask());
    // Neither Grand nor Rhodes had ".Dark", so the drop adds both to Sub, Fingers and Drone.
    // ".Bright" was on both after the click, so its drop removes it from both.
    EXPECT_EQ(oracle.answer(dark), sortedItems({"Grand", "Rhodes", "Sub", "Fingers", "Drone"}));
    EXPECT_EQ(oracle.answer(bright), sortedItems({"Sweep", "Glass", "Pluck"})) << "dropped on all: taken off";
    EXPECT_EQ(oracle.answer(warm), sortedItems({"Fingers", "Upright"}));

    // A drag of something else is no tagging; a refused tagging accepts
    // nothing but is handled.
    actions.tagging = false;
    // Carries no payload, so the list leaves the event unhandled and returns false. With the
    // refused tagging below, the list returns true and the effect stays 0.
    QV::UIA::DragDropData plain;
    QV::QGL::ListDragEvent nothing{&plain, 0, 0};
    EXPECT_FALSE(timbre.notifyListEvent(QV::QGL::kListDragOverEvent, reinterpret_cast<intptr_t>(&nothing)));
    browsertest::Drag refused(files);
    QV::QGL::ListDragEvent refusedOver{&refused.data, 0, 0};
    EXPECT_TRUE(timbre.notifyListEvent(QV::QGL::kListDragOverEvent, reinterpret_cast<intptr_t>(&refusedOver)));
    EXPECT_EQ(refused.data.effect, 0u);
}

TEST_F(AttributeLists, TreeDropsTakeSubValuesOffAndPutParentsOn)
{
    List& types = show(0, level(0), true);
    List& subTypes = show(1, level(1), true);
    ItemSelectionManager& selection = result->selectionManager();
    selection.setItems(items({"Grand", "Upright"}));
    // The chosen type's sub-types, as the store pairs them.
    EXPECT_EQ(captions(subTypes), (std::vector<std::string>{T(":Keys:Piano"), T(":Keys:Organ")}));
    BrowserListDropData files(BrowserListDropData::kFromDatabase);
    browsertest::Drag drag(files);
    // ":Keys" on both: dropped there, it goes with ":Keys:Piano".
    QV::QGL::ListDragEvent onKeys{&drag.data, rowOf(types, T(":Keys")), 0};
    types.notifyListEvent(QV::QGL::kListDropEvent, reinterpret_cast<intptr_t>(&onKeys));
    EXPECT_EQ(selection.attributeState(T(":Keys")), 0);
    EXPECT_EQ(selection.attributeState(T(":Keys:Piano")), 0);
    // A second-level value brings its first level.
    selection.setItems(items({"Sweep"}));
    subTypes.setContainer(level(1));
    // Sweep has no ":Bass" yet, so the second level is told to offer that type's values. Otherwise
    // there would be no ":Bass:Finger" row to drop on.
    level(1)->updateSecondLevel({T(":Bass")}, true);
    const int32_t finger = rowOf(subTypes, T(":Bass:Finger"));
    ASSERT_NE(finger, -1);
    QV::QGL::ListDragEvent onFinger{&drag.data, finger, 0};
    subTypes.notifyListEvent(QV::QGL::kListDropEvent, reinterpret_cast<intptr_t>(&onFinger));
    db().commit();
    browsertest::Oracle oracle(storage());
    const std::size_t bass = oracle.items(q::attr(T(":Bass")));
    const std::size_t keys = oracle.items(q::attr(T(":Keys")));
    ASSERT_TRUE(oracle.ask());
    // Sweep joins through the drop on ":Bass:Finger" alone, as ":Bass" itself was never dropped
    // on.
    EXPECT_EQ(oracle.answer(bass), sortedItems({"Sub", "Fingers", "Sweep"}));
    // Grand and Upright lost ":Keys" in the first drop. That shows up although the selection was
    // replaced without applyChanges(), because a drop writes its edits at once.
    EXPECT_EQ(oracle.answer(keys), sortedItems({"Rhodes"}));
}

TEST_F(AttributeLists, UserSetsTakeValuesByDragAndCreateNewAndLoseThemByTheMenu)
{
    AttributeSetContainer* texture = result->setContainers().createUserSet(kSetContainerKind, "Texture");
    ASSERT_NE(texture, nullptr);
    // A set from the definitions stands beside the user set, to show that value drops and the
    // delete menu are refused there.
    List& timbre = show(0, container<AttributeSetContainer>("Timbre", kSetContainerKind), false);
    List& user = show(1, texture, true);
    ASSERT_EQ(user.rowCount(), 1);
    EXPECT_TRUE(user.rows()[0]->isCreateNewRow());
    EXPECT_EQ(user.cellText(0, 0), List::createNewRowText());
    EXPECT_EQ(user.rows()[0]->indicator, nullptr) << "no tick mark on the create-new row";

    // A value onto an empty user set is accepted, then refused once held.
    DBAttributesData value(T(".Warm"));
    EXPECT_EQ(value.typeId(), QV::UIA::registerInternalType("dropFormatDBAttribute"));
    browsertest::Drag drag(value);
    // Row 0 is the create-new row here, the one row an empty user set has, and it accepts the
    // value.
    QV::QGL::ListDragEvent over{&drag.data, 0, 0};
    EXPECT_TRUE(user.notifyListEvent(QV::QGL::kListDragOverEvent, reinterpret_cast<intptr_t>(&over)));
    EXPECT_NE(drag.data.effect, 0u);
    user.notifyListEvent(QV::QGL::kListDropEvent, reinterpret_cast<intptr_t>(&over));
    EXPECT_EQ(captions(user), (std::vector<std::string>{T(".Warm"), List::createNewRowText()}));
    // A new drag is made because the first one still carries the effect it was given. The 0 below
    // therefore comes from the refusal.
    browsertest::Drag again(value);
    QV::QGL::ListDragEvent overAgain{&again.data, 0, 0};
    user.notifyListEvent(QV::QGL::kListDragOverEvent, reinterpret_cast<intptr_t>(&overAgain));
    EXPECT_EQ(again.data.effect, 0u) << "held already";
    EXPECT_FALSE(timbre.notifyListEvent(QV::QGL::kListDragOverEvent, reinterpret_cast<intptr_t>(&overAgain)))
        << "no user set";

    // The create-new row: a name joins the set; an empty one or Escape
    // brings the caption back.
    const int32_t create = 1;
    clickRow(user, create);
    ASSERT_TRUE(user.isEditing());
    EXPECT_EQ(user.cellText(create, 0), "");
    QV::UIA::KeyEventData escape;
    escape.key = QV::UIA::KeyCode::Esc;
    escape.firstPress = true;
    // Sent through the form manager and not to the list, so the key takes the way a real key press
    // takes to the open editor.
    window.manager->handleEvent(QV::UIA::kKeyDownEvent, reinterpret_cast<intptr_t>(&escape));
    EXPECT_FALSE(user.isEditing());
    EXPECT_EQ(user.cellText(create, 0), List::createNewRowText());
    // The row stays selected after an edit ends. Clearing the selection before each new try makes
    // the next click start from the same state as the first.
    user.clearSelection(false);
    clickRow(user, create);
    ASSERT_TRUE(user.isEditing());
    user.endEdit(true);
    EXPECT_EQ(user.cellText(create, 0), List::createNewRowText()) << "an empty name";
    user.clearSelection(false);
    clickRow(user, create);
    ASSERT_NE(user.editControl(), nullptr);
    user.editControl()->setTextString("Rough");
    user.endEdit(true);
    // The new value is put before the create-new row, which moves from row 1 to row 2. The clicks
    // below count on that.
    EXPECT_EQ(captions(user), (std::vector<std::string>{T(".Warm"), "Rough", List::createNewRowText()}));

    // No menu on the create-new row; on a value the entry is for its row.
    window.mouse(kListsX + user.clientRect().left + 40, kListsY + user.clientRect().top + 2 * kAttributeRow + 9,
                 QV::UIA::kMousePress, 0, QV::UIA::MouseButton::Right);
    EXPECT_EQ(user.menuRow(), -1);
    window.mouse(kListsX + user.clientRect().left + 40, kListsY + user.clientRect().top + kAttributeRow + 9,
                 QV::UIA::kMousePress, 0, QV::UIA::MouseButton::Right);
    EXPECT_EQ(user.menuRow(), 1);
    window.mouse(kListsX + user.clientRect().left + 40, kListsY + user.clientRect().top + kAttributeRow + 9,
                 QV::UIA::kMouseRelease, 0, QV::UIA::MouseButton::Right);
    EXPECT_TRUE(user.menu().isOpen());
    // The entry picked as a click picks it: the menu closes, then reports
    // the choice.
    ASSERT_TRUE(user.menu().pick(0, 0));
    EXPECT_FALSE(user.menu().isOpen());
    EXPECT_EQ(captions(user), (std::vector<std::string>{T(".Warm"), List::createNewRowText()}));
    EXPECT_EQ(user.menuRow(), -1);
    // A menu closed without a choice deletes nothing, and the next right
    // release on the create-new row opens no menu for the old row.
    window.mouse(kListsX + user.clientRect().left + 40, kListsY + user.clientRect().top + 9, QV::UIA::kMousePress,
                 0, QV::UIA::MouseButton::Right);
    window.mouse(kListsX + user.clientRect().left + 40, kListsY + user.clientRect().top + 9, QV::UIA::kMouseRelease,
                 0, QV::UIA::MouseButton::Right);
    ASSERT_TRUE(user.menu().isOpen());
    closeMenu(user.menu());
    EXPECT_EQ(captions(user), (std::vector<std::string>{T(".Warm"), List::createNewRowText()}));
    // Row 1 held "Rough" when the menu was used on it and is the create-new row now, so a
    // remembered row would show itself by opening a menu here.
    window.mouse(kListsX + user.clientRect().left + 40, kListsY + user.clientRect().top + kAttributeRow + 9,
                 QV::UIA::kMousePress, 0, QV::UIA::MouseButton::Right);
    window.mouse(kListsX + user.clientRect().left + 40, kListsY + user.clientRect().top + kAttributeRow + 9,
                 QV::UIA::kMouseRelease, 0, QV::UIA::MouseButton::Right);
    EXPECT_FALSE(user.menu().isOpen()) << "no menu for the create-new row";
    // A list of a set that is no user set opens no menu.
    window.mouse(kListsX + timbre.clientRect().left + 40, kListsY + timbre.clientRect().top + 9,
                 QV::UIA::kMousePress, 0, QV::UIA::MouseButton::Right);
    EXPECT_EQ(timbre.menuRow(), -1);
}

TEST_F(AttributeLists, APropertyValueTypedIntoTheCreateNewRowGoesOnTheSelection)
{
    ItemAttributesMap::setKeyPropertyNames({"Vendor", "Author", "Bank"});
    auto* bankValues = container<PropertyVariantContainer>("Bank", kPropertyContainerKind);
    List& banks = show(0, bankValues, true);
    // Three banks and the create-new row, which is therefore row 3. It moves to row 4 once
    // "Deluxe" is added.
    ASSERT_EQ(banks.rowCount(), 4);
    EXPECT_TRUE(banks.rows()[3]->isCreateNewRow()) << "property lists always offer one when editing";
    result->selectionManager().setItems(items({"Grand"}));
    EXPECT_EQ(banks.rows()[std::size_t(rowOf(banks, "Classic"))]->tickState(), 1);

    clickRow(banks, 3);
    ASSERT_NE(banks.editControl(), nullptr);
    banks.editControl()->setTextString("Deluxe");
    banks.endEdit(true);
    EXPECT_EQ(captions(banks), (std::vector<std::string>{"Vintage", "Classic", "Modern", "Deluxe",
                                                         List::createNewRowText()}));
    const int32_t deluxe = entry("Bank", "Deluxe");
    ASSERT_GE(deluxe, 0) << "a value of the list's key";
    // A new value goes to the end of the container, which is why "Deluxe" takes row 3.
    EXPECT_EQ(browsertest::ids(bankValues->allValues()).back(), deluxe);
    EXPECT_EQ(banks.rows()[3]->tickState(), 1) << "on the selected item";
    // Grand had "Classic" before. An item holds one value of the "Bank" key, so putting on
    // "Deluxe" takes "Classic" off.
    EXPECT_EQ(banks.rows()[std::size_t(rowOf(banks, "Classic"))]->tickState(), 0) << "its old bank gives way";

    // A value the list shows already is put on the selection again, not
    // listed twice.
    banks.clearSelection(false);
    clickRow(banks, 4);
    ASSERT_NE(banks.editControl(), nullptr);
    banks.editControl()->setTextString("Modern");
    banks.endEdit(true);
    EXPECT_EQ(captions(banks), (std::vector<std::string>{"Vintage", "Classic", "Modern", "Deluxe",
                                                         List::createNewRowText()}));
    // Still the three first values and "Deluxe": typing the name of a value in the list selects
    // that value and does not make another.
    EXPECT_EQ(bankValues->allValues().size(), 4u);
    EXPECT_EQ(banks.rows()[2]->tickState(), 1);
    banks.clearSelection(false);
    // Grand is on "Modern" by now, so typing "Deluxe" again has a visible effect and brings the
    // earlier value back.
    clickRow(banks, 4);
    ASSERT_NE(banks.editControl(), nullptr);
    banks.editControl()->setTextString("Deluxe");
    banks.endEdit(true);
    EXPECT_EQ(captions(banks), (std::vector<std::string>{"Vintage", "Classic", "Modern", "Deluxe",
                                                         List::createNewRowText()}));
    EXPECT_EQ(banks.rows()[3]->tickState(), 1);
    result->selectionManager().applyChanges();
    db().commit();
    browsertest::Oracle oracle(storage());
    const std::size_t found = oracle.items(q::entry(deluxe));
    ASSERT_TRUE(oracle.ask());
    EXPECT_EQ(oracle.answer(found), sortedItems({"Grand"}));
}

// A drag started on a row of a set drags its value with a picture one row
// high; rows of property values and of an editing list start none.
TEST_F(AttributeLists, ValueDragsStartOnlyFromSetsInSearchMode)
{
    using platform::headless::DragInput;
    List& timbre = show(0, container<AttributeSetContainer>("Timbre", kSetContainerKind), false);
    List& banks = show(1, container<PropertyVariantContainer>("Bank", kPropertyContainerKind), false);
    auto& drags = window.backend.headlessDragDrop();
    // Tells whether a drag began by leaving one release for the drag loop to read. A drag that
    // starts uses it up and none is left, while a list that starts none leaves it waiting. The
    // event counts as handled in both cases.
    const auto dragFrom = [&](List& list, int32_t row) {
        drags.script({{DragInput::Kind::Release, {}, 0}});
        QV::QGL::ListCellEvent start;
        start.row = row;
        start.column = 0;
        EXPECT_TRUE(list.notifyListEvent(QV::QGL::kListDragStartEvent, reinterpret_cast<intptr_t>(&start)));
        return drags.inputsLeft() == 0;
    };
    ASSERT_TRUE(dragFrom(timbre, 0));
    EXPECT_EQ(drags.lastImage().image.height, kAttributeRow);
    EXPECT_GT(drags.lastImage().image.width, 1);
    EXPECT_EQ(drags.lastImage().offsetX, drags.lastImage().image.width / 2) << "held at its centre";
    {
        // Clear around the value's text, not the memory the picture was
        // made in, and carried with its alpha.
        const auto& image = drags.lastImage().image;
        EXPECT_FALSE(image.colourKey);
        const auto w = std::size_t(image.width);
        // Has to hold before the rows are looked at, since clearRow() computes its iterators from
        // width and height and would otherwise run past the pixels.
        ASSERT_EQ(image.pixels.size(), w * std::size_t(image.height));
        const auto clearRow = [&](std::size_t y) {
            return std::all_of(image.pixels.begin() + std::ptrdiff_t(y * w),
                               image.pixels.begin() + std::ptrdiff_t((y + 1) * w),
                               [](uint32_t pixel) { return pixel == 0; });
        };
        // The top and bottom rows must be fully clear, while somewhere in the picture a pixel has
        // a non-zero alpha byte, the top 8 bits. Together they show text on a transparent ground.
        EXPECT_TRUE(clearRow(0));
        EXPECT_TRUE(clearRow(std::size_t(image.height) - 1));
        EXPECT_TRUE(std::any_of(image.pixels.begin(), image.pixels.end(),
                                [](uint32_t pixel) { return (pixel >> 24) != 0; }))
            << "the value is drawn";
    }
    EXPECT_FALSE(dragFrom(banks, 0)) << "property values are not dragged";
    EXPECT_FALSE(banks.rowsDraggable());
    // The refused drag from the bank list left its release unread, so the script is emptied at the
    // end.
    drags.script({});
}

TEST_F(AttributeLists, TheMainWindowShowsTickedRowsAndTheCreateNewRow)
{
    ItemAttributesMap::setKeyPropertyNames({"Vendor", "Author", "Bank"});
    AttributeSetContainer* texture = result->setContainers().createUserSet(kSetContainerKind, "Texture");
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(result->setContainers().addUserValue(texture, "Rough"));
    List& timbre = show(0, container<AttributeSetContainer>("Timbre", kSetContainerKind), false);
    // The same container is shown twice, once for searching and once for editing, so ticks and
    // tick marks of the same values appear side by side.
    List& edit = show(1, container<AttributeSetContainer>("Timbre", kSetContainerKind), true);
    List& user = show(2, texture, true);
    // Rows 0 and 2 are ticked and row 1 between them is not, which gives the pixel checks a ticked
    // and an unticked row next to each other.
    timbre.setTick(0, true);
    timbre.setTick(2, true);
    result->selectionManager().setItems(items({"Grand", "Rhodes"}));
    ASSERT_EQ(user.rowCount(), 2);

    const QV::GP::Rect a = timbre.clientRect();
    // Taken from the first list and used for the edit list as well, so both client areas have to
    // begin at the same height in the form.
    const int32_t top = kListsY + a.top;
    EXPECT_EQ(window.shownAt(kListsX + a.left + 60, top + 2), kTickedRowColour) << "ticked";
    EXPECT_NE(window.shownAt(kListsX + a.left + 60, top + kAttributeRow + 2), kTickedRowColour) << "not ticked";
    // The edit list's tick marks: all for ".Warm", none for ".Dark".
    const QV::GP::Rect b = edit.clientRect();
    // The mark sits at the right end of the column: 10 pixels back from its edge and 2 into the
    // mark, read 8 pixels below the row's top. ".Warm" is on both selected items and draws it,
    // ".Dark" is on neither.
    const int32_t mark = kListsX + b.left + edit.columnWidth(0) - 10 + 2;
    EXPECT_EQ(window.shownAt(mark, top + rowOf(edit, T(".Warm")) * kAttributeRow + 8), kTickMarkColour);
    EXPECT_NE(window.shownAt(mark, top + rowOf(edit, T(".Dark")) * kAttributeRow + 8), kTickMarkColour);
    EXPECT_TRUE(window.saveScreenshot("browser_attribute_lists.png", kListsX, kListsY, 480, 220));
    (void)user;
}

} // namespace
