// The selection of the database tab over a scanned database: counts per
// attribute and key property, the incremental and the from-scratch path of
// setItems, pending edits and their one-step write (checked by python3 on
// the storage), and the selection manager's listeners.
#include "ui/browser/model/item_selection_manager.h"

#include "corpus_test.h"

#include <functional>

namespace {

using BRWS::ItemAttributesMap;
using BRWS::ItemSelectionManager;
using QV::DB::PropertyValue;
using QV::DB::TextList;
namespace q = browsertest::q;
using browsertest::T;

// Each test counts exactly three key properties. The names are set through a static of
// ItemAttributesMap that outlives the test, so SetUp keeps the former list and TearDown puts it
// back before the database fixture is taken down. The scanned items and their ids come from
// CorpusTest.
class ItemSelection : public browsertest::CorpusTest {
public:
    void SetUp() override
    {
        CorpusTest::SetUp();
        // Read before the next line replaces them; the other way round TearDown would restore the
        // test's own names.
        saved = ItemAttributesMap::keyPropertyNames();
        ItemAttributesMap::setKeyPropertyNames({"Vendor", "Author", "Bank"});
    }
    void TearDown() override
    {
        ItemAttributesMap::setKeyPropertyNames(saved);
        CorpusTest::TearDown();
    }
    std::vector<std::string> saved;
};

// Counts notices, and lets a test change the selection from inside one. The count goes up before
// the reaction runs, so a notice is counted even when the reaction alters the listener list.
class CountingListener : public ItemSelectionManager::Listener {
public:
    void selectionChanged(ItemSelectionManager& selection) override
    {
        ++calls;
        if (react)
            react(selection);
    }
    int calls = 0;
    std::function<void(ItemSelectionManager&)> react;
};

TEST_F(ItemSelection, CountsAttributesComponentsAndKeyPropertyValues)
{
    // Components count as attributes; an empty list, an empty text or a
    // key outside the key-property names counts nothing.
    db().setItemValue(item("Grand"), key("Components"), PropertyValue(TextList{"Reverb", "Delay"}));
    db().setItemValue(item("Rhodes"), key("Components"), PropertyValue(TextList{}));
    // Rhodes loses its author here, so of the two selected items only Grand's "Ada" is counted
    // below.
    db().setItemValue(item("Rhodes"), key("Author"), PropertyValue(std::string()));
    ItemAttributesMap map;
    map.setItems(items({"Grand", "Rhodes"}));
    EXPECT_EQ(map.itemCount(), 2);
    // Both items are "Warm" and of type "Keys", hence 2; "Bright" and "Organ" are Rhodes's alone
    // and "Piano" Grand's. "ZantrelInstrument" is not in the corpus table, yet both stored items
    // carry it.
    const ItemAttributesMap::AttributeCounts expected = {
        {T(".Bright"), 1}, {T(".Warm"), 2}, {T(":Keys"), 2}, {T(":Keys:Organ"), 1}, {T(":Keys:Piano"), 1},
        {"Delay", 1},   {"Reverb", 1}, {"ZantrelInstrument", 2}};
    EXPECT_EQ(map.attributeCounts(), expected);
    // The outer key is the property key's id, the inner one the id of the value's entry. Items
    // sharing a value share its entry, so the two Quorvane instruments make one entry with count
    // 2.
    const ItemAttributesMap::KeyPropertyCounts properties = {
        {key("Vendor"), {{entry("Vendor", "Quorvane"), 2}}},
        {key("Bank"), {{entry("Bank", "Classic"), 1}, {entry("Bank", "Vintage"), 1}}},
        {key("Author"), {{entry("Author", "Ada"), 1}}}};
    EXPECT_EQ(map.keyPropertyCounts(), properties);

    // The state is 1 when every selected item has the attribute (2 of 2), 2 when only some do (1
    // of 2), and 0 when none does.
    EXPECT_EQ(map.attributeState(T(".Warm")), 1);
    EXPECT_EQ(map.attributeState(T(".Bright")), 2);
    EXPECT_EQ(map.attributeState(T(".Dark")), 0);

    // Counting the last items out leaves both maps empty.
    map.removeItem(item("Rhodes"));
    map.removeItem(item("Choir")); // not selected: nothing
    map.removeItem(item("Grand"));
    EXPECT_EQ(map.itemCount(), 0);
    // A count that falls to zero must be erased with its key; a leftover zero would make these
    // maps non-empty.
    EXPECT_TRUE(map.attributeCounts().empty());
    EXPECT_TRUE(map.keyPropertyCounts().empty());
}

TEST_F(ItemSelection, SetItemsRecountsOnlyWhenFewerThanHalfStay)
{
    std::vector<int32_t> all;
    for (const browsertest::Sound& sound : browsertest::corpus())
        all.push_back(item(sound.name));
    ASSERT_EQ(all.size(), 10u);
    ItemAttributesMap map;
    map.setItems(all);
    // No corpus item carries ".Cold", so wherever it shows up in the counts it can only come from
    // this pending edit.
    map.setAttribute(T(".Cold"), true);
    ASSERT_TRUE(map.isDirty());

    // The store changes behind the map's back: only counting from scratch
    // sees it.
    const std::vector<int32_t> four = items({"Grand", "Rhodes", "Sub", "Fingers"});
    // Written straight to the database, not through the map, so the map gets no word of it.
    db().addItemAttribute(item("Grand"), "Fresh");
    map.setItems(four); // 4 x 2 < 10
    EXPECT_EQ(map.attributeCounts().at("Fresh"), 1) << "counted from scratch";
    EXPECT_EQ(map.attributeCounts().at(T(".Warm")), 3);
    EXPECT_FALSE(map.isDirty()) << "a new selection discards the edits";
    EXPECT_TRUE(map.attributeEdits().empty());

    db().addItemAttribute(item("Rhodes"), "Late");
    // Three of the four stay, and 6 is not below 4, so the map only counts Grand out. "Warm" drops
    // from 3 to 2, while Rhodes's new "Late" stays unseen although the store has it.
    map.setItems(items({"Rhodes", "Sub", "Fingers"})); // 3 x 2 >= 4: Grand alone goes
    EXPECT_EQ(map.attributeCounts().count("Late"), 0u) << "staying items are not counted again";
    EXPECT_EQ(map.attributeCounts().count("Fresh"), 0u) << "Grand was counted out";
    EXPECT_EQ(map.attributeCounts().at(T(".Warm")), 2);
    EXPECT_EQ(map.itemCount(), 3);

    // Repeats collapse. The same ids again discard the edits, and the
    // counts stop showing them: they come from the store again.
    map.setAttribute(T(".Cold"), true);
    map.setProperty(entry("Vendor", "Nimbus"), true);
    // The pending edit had put Nimbus on all three. Once it is discarded, the stored vendors
    // return: Quorvane for Rhodes and Sub, Nimbus for Fingers. Since this reads the store again,
    // "Late" appears at last.
    map.setItems(items({"Sub", "Rhodes", "Fingers", "Sub"}));
    EXPECT_EQ(map.itemCount(), 3);
    EXPECT_FALSE(map.isDirty());
    EXPECT_EQ(map.attributeCounts().count(T(".Cold")), 0u);
    EXPECT_EQ(map.keyPropertyCounts().at(key("Vendor")),
              (std::map<int32_t, int32_t>{{entry("Vendor", "Quorvane"), 2}, {entry("Vendor", "Nimbus"), 1}}));
    EXPECT_EQ(map.attributeCounts().at("Late"), 1);
    db().addItemAttribute(item("Sub"), "Later");
    map.recount();
    EXPECT_EQ(map.attributeCounts().at("Later"), 1) << "recount reads the store again";
}

TEST_F(ItemSelection, PendingEditsAreWrittenInOneStep)
{
    ItemAttributesMap map;
    map.setItems(items({"Grand", "Choir", "Sweep"}));
    EXPECT_EQ(map.attributeState(T(".Warm")), 2);
    // Only Grand is "Warm" at first, which is state 2. The edit shows in the state at once, before
    // anything is written.
    map.setAttribute(T(".Warm"), true);
    EXPECT_EQ(map.attributeState(T(".Warm")), 1);
    map.setAttribute(T(".Airy"), false);
    EXPECT_EQ(map.attributeState(T(".Airy")), 0);
    // Three vendors' worth: Quorvane once, Nimbus twice; putting Nimbus on
    // all leaves it alone, with the full count.
    ASSERT_EQ(map.keyPropertyCounts().at(key("Vendor")).size(), 2u);
    const int32_t nimbus = entry("Vendor", "Nimbus");
    map.setProperty(nimbus, true);
    EXPECT_EQ(map.keyPropertyCounts().at(key("Vendor")), (std::map<int32_t, int32_t>{{nimbus, 3}}));
    // "Modern" is Sweep's bank alone, but taking it off removes the whole key from the counts,
    // Grand's "Classic" and Choir's "Vintage" included.
    map.setProperty(entry("Bank", "Modern"), false);
    EXPECT_EQ(map.keyPropertyCounts().count(key("Bank")), 0u);
    EXPECT_TRUE(map.isDirty());

    // Nothing reached the store yet.
    db().commit();
    browsertest::Oracle before(storage());
    const std::size_t warmBefore = before.items(q::attr(T(".Warm")));
    ASSERT_TRUE(before.ask());
    EXPECT_EQ(before.answer(warmBefore), sortedItems({"Grand", "Rhodes", "Fingers", "Upright"}));

    map.applyChanges();
    map.applyChanges(); // twice is once
    EXPECT_TRUE(map.isDirty()) << "the tab re-saves the edited files afterwards";
    // Needed again, since the second oracle reads what the storage file holds, not what the
    // program still has open.
    db().commit();
    browsertest::Oracle after(storage());
    const std::size_t warm = after.items(q::attr(T(".Warm")));
    const std::size_t airy = after.items(q::attr(T(".Airy")));
    const std::size_t nimbusItems = after.items(q::entry(nimbus));
    const std::size_t modern = after.items(q::entry(entry("Bank", "Modern")));
    ASSERT_TRUE(after.ask());
    // Rhodes, Fingers and Upright were "Warm" from the start and not selected; Choir and Sweep
    // gain it through the edit, and Grand keeps it.
    EXPECT_EQ(after.answer(warm), sortedItems({"Grand", "Rhodes", "Choir", "Sweep", "Fingers", "Upright"}));
    EXPECT_EQ(after.answer(airy), sortedItems({"Glass", "Drone"}));
    EXPECT_EQ(after.answer(nimbusItems), sortedItems({"Grand", "Choir", "Sweep", "Fingers", "Upright", "Drone"}));
    // Four corpus items have the bank "Modern". Sweep, the only selected one, loses it and the
    // other three keep theirs.
    EXPECT_EQ(after.answer(modern), sortedItems({"Sub", "Glass", "Pluck"}));
}

TEST_F(ItemSelection, TextListEditsWriteSortedListsWithoutRepeats)
{
    const int32_t tags = key("Tags");
    db().setItemValue(item("Grand"), tags, PropertyValue(TextList{"c", "a"}));
    db().setItemValue(item("Rhodes"), tags, PropertyValue("plain text")); // not a list: left alone
    // Reads the stored value, not the map. A value that is no list comes back in angle brackets,
    // so a plain text "a" cannot pass for a list holding just "a".
    const auto listOf = [&](const std::string& name) {
        const PropertyValue value = db().entryValue(db().itemEntryForKey(item(name), tags));
        return value.kind() == PropertyValue::kTextList ? value.textList().texts()
                                                         : std::vector<std::string>{"<" + value.text() + ">"};
    };
    ItemAttributesMap map;
    map.setItems(items({"Grand", "Rhodes", "Choir"}));
    // The last argument 1 adds the text to each selected item's list and 0 takes it out. Grand's
    // stored "c", "a" with "b" and "a" added becomes "a", "b", "c": sorted, and "a" not doubled.
    map.setListValue("Tags", "b", 1);
    map.setListValue("Tags", "a", 1);
    EXPECT_TRUE(map.attributeCounts().count("b") == 0) << "list values change no counts";
    map.applyChanges();
    EXPECT_EQ(listOf("Grand"), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(listOf("Rhodes"), std::vector<std::string>{"<plain text>"});
    EXPECT_EQ(listOf("Choir"), (std::vector<std::string>{"a", "b"})) << "no value yet: the added ones";

    // Starts the second round without the additions of the first.
    map.discardChanges();
    map.setListValue("Tags", "a", 0);
    // No list holds "x", so taking it out must change nothing; only "a" disappears from Grand's
    // and Choir's lists.
    map.setListValue("Tags", "x", 0);
    map.applyChanges();
    EXPECT_EQ(listOf("Grand"), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(listOf("Choir"), std::vector<std::string>{"b"});
}

TEST_F(ItemSelection, TheManagerNotifiesOncePerChange)
{
    ItemSelectionManager selection;
    CountingListener listener;
    selection.addListener(&listener);
    EXPECT_EQ(listener.calls, 1) << "told at once on subscribing";

    selection.clear();
    EXPECT_EQ(listener.calls, 1) << "clearing nothing tells nobody";
    selection.setItems(items({"Grand"}));
    EXPECT_EQ(listener.calls, 2);
    selection.setItems(items({"Grand", "Rhodes", "Choir", "Sweep"}));
    EXPECT_EQ(listener.calls, 3) << "three items more, one notice";
    EXPECT_EQ(selection.itemCount(), 4);

    selection.setAttribute(T(".Cold"), true);
    EXPECT_EQ(listener.calls, 4);
    // The ids do not change, but the pending ".Cold" is dropped, so what listeners display may
    // differ.
    selection.setItems(items({"Grand", "Rhodes", "Choir", "Sweep"}));
    EXPECT_EQ(listener.calls, 5) << "the same ids still notify";
    EXPECT_FALSE(selection.isDirty());
    selection.applyChanges();
    EXPECT_EQ(listener.calls, 5) << "writing notifies nobody";

    selection.setAttribute(T(".Cold"), true);
    selection.clear();
    // One notice for the edit and one for the clearing, which also drops the edit.
    EXPECT_EQ(listener.calls, 7);
    EXPECT_FALSE(selection.isDirty());
    selection.removeListener(&listener);
    selection.selectOnly(item("Grand"));
    EXPECT_EQ(listener.calls, 7);
}

// A list destroyed by a selection change unsubscribes while the listeners
// are being told; another one may subscribe then.
TEST_F(ItemSelection, ListenersMayLeaveAndJoinWhileBeingTold)
{
    ItemSelectionManager selection;
    CountingListener listeners[3];
    CountingListener joiner;
    for (CountingListener& l : listeners)
        selection.addListener(&l);
    // Whichever of them is told first takes the other two out and brings
    // the joiner in.
    for (CountingListener& l : listeners) {
        l.react = [&](ItemSelectionManager& s) {
            for (CountingListener& other : listeners)
                if (&other != &l)
                    s.removeListener(&other);
            s.addListener(&joiner);
            for (CountingListener& other : listeners)
                other.react = nullptr;
        };
    }
    // Subscribing already called each listener once; starting from zero leaves only the calls of
    // the walk below.
    for (CountingListener& l : listeners)
        l.calls = 0;
    selection.selectOnly(item("Grand"));
    int told = 0;
    for (const CountingListener& l : listeners)
        told += l.calls;
    EXPECT_EQ(told, 1) << "the two taken out are not called";
    // The joiner's one call comes from addListener inside the walk. A walk that also visited
    // listeners added on the way would make it 2.
    EXPECT_EQ(joiner.calls, 1) << "told on subscribing, not again in the same walk";
    // The listener told first and the joiner remain.
    EXPECT_EQ(selection.listenerCount(), 2u);

    selection.addItem(item("Rhodes"));
    told = 0;
    for (const CountingListener& l : listeners)
        told += l.calls;
    // The listeners' own counts were not reset, so this is the remaining one's two calls, one for
    // each selection change.
    EXPECT_EQ(told, 2);
    EXPECT_EQ(joiner.calls, 2) << "the joiner is a member afterwards";
}

} // namespace
