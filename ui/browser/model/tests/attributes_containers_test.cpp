// The attribute containers: identities as map keys, the sort orders of
// their values, list counts, and a tree's second level following the first
// level's choice (checked by python3 on the scanned database).
#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/second_level_values.h"
#include "ui/browser/model/set_containers.h"

#include "corpus_test.h"

#include <map>

namespace {

using namespace BRWS;
using browsertest::T;
using browsertest::texts;
using browsertest::ids;
namespace q = browsertest::q;

// The rows step through the key's parts in order of weight: the text decides first, then the kind,
// then the two flags from left to right. The first row carries flags 1, 1 and still sorts before
// the row with 0, 0, because its kind is lower.
TEST(AttributesContainerIdentity, OrdersByNameThenKindThenFlags)
{
    using Id = AttributesContainerIdentifier;
    // Each row sorts before the next.
    const std::vector<Id> ascending = {
        {"Bank", kSetContainerKind, 1, 1},
        {"Bank", kPropertyContainerKind, 0, 0},
        {"Bank", kPropertyContainerKind, 0, 1},
        {"Bank", kPropertyContainerKind, 1, 0},
        {"Banks", static_cast<int32_t>(0x80000000u), 0, 0}, // the kind as a signed number
        {"Banks", kSetContainerKind, 0, 0},
        {"banks", kSetContainerKind, 0, 0},
        {"\xC3\xA9t\xC3\xA9", kSetContainerKind, 0, 0}, // bytes, not characters
    };
    // Neighbours are compared both ways, so a tie or a reversed pair fails as well. Writing i + 1
    // < size() rather than i < size() - 1 keeps the unsigned arithmetic from wrapping on an empty
    // list.
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        EXPECT_TRUE(ascending[i] < ascending[i + 1]) << i;
        EXPECT_FALSE(ascending[i + 1] < ascending[i]) << i;
        EXPECT_FALSE(ascending[i] == ascending[i + 1]) << i;
    }
    // Only the info flag apart: two keys.
    std::map<Id, int32_t> keys{{ascending[1], 1}, {ascending[2], 2}};
    // A map merges keys when neither is less than the other, so an order that ignored the last
    // flag would leave one entry here.
    EXPECT_EQ(keys.size(), 2u);
    EXPECT_TRUE(Id("Bank", kPropertyContainerKind, 0, 1) == ascending[2]);
}

TEST(AttributesContainerValues, SortedShownValuesAndDeliveredOrder)
{
    struct Case {
        std::vector<std::string> delivered;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        // Upper-case forms tie for Beta and beta; the texts then put Beta first.
        {{"beta", "alpha", "Beta"}, {"alpha", "Beta", "beta"}},
        // Upper-cased "é" is "É" (C3 89), after every ASCII letter.
        {{"\xC3\xA9" "clair", "Zebra", "apple"}, {"apple", "Zebra", "\xC3\xA9" "clair"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        // The fifth argument turns sorting on; the unsorted container below passes false and shows
        // its values as delivered. Both are built anew for each row, so no values carry over.
        AttributeSetContainer sorted(52, "Timbre", kSetContainerKind, 0, true, 0);
        sorted.setValuesFromList(c.delivered);
        EXPECT_EQ(texts(sorted.shownValues()), c.shown);
        EXPECT_EQ(texts(sorted.allValues()), c.delivered);
        EXPECT_EQ(sorted.size(), static_cast<int32_t>(c.delivered.size()));
        // Sorting leaves the delivered list alone, which is what lets this call bring it back: the
        // first row goes from alpha, Beta, beta to beta, alpha, Beta.
        sorted.showAllValues();
        EXPECT_EQ(texts(sorted.shownValues()), c.delivered) << "in delivery order again";
        AttributeSetContainer unsorted(53, "Timbre", kSetContainerKind, 0, false, 0);
        unsorted.setValuesFromList(c.delivered);
        EXPECT_EQ(texts(unsorted.shownValues()), c.delivered);
    }

    PropertyVariantContainer property(54, "Bank", true, 0);
    property.setValues({{9}, {2}, {5}});
    EXPECT_EQ(ids(property.shownValues()), (std::vector<int32_t>{2, 5, 9}));
    EXPECT_EQ(ids(property.allValues()), (std::vector<int32_t>{9, 2, 5}));
    // The set replaces 9, 2, 5 outright. Its own order is ascending, so 7, 3 comes out as 3, 7
    // even in the delivered list.
    property.setValueSet({7, 3});
    EXPECT_EQ(ids(property.allValues()), (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(ids(property.shownValues()), (std::vector<int32_t>{3, 7}));
    EXPECT_EQ(property.listCount(), 1);
    EXPECT_EQ(property.kind, kPropertyContainerKind);
    // No definition was set and nothing was loaded here, so there is no key yet; the test below
    // gets a real one after both steps.
    EXPECT_EQ(property.keyId(), -1);
}

class AttributesContainers : public browsertest::CorpusTest {};

TEST_F(AttributesContainers, AFreshDefinitionAndAPropertyContainersValues)
{
    AttributeSetContainer set(52, "Timbre", kSetContainerKind, 0, false, 0);
    ASSERT_NE(set.definition(), nullptr);
    EXPECT_EQ(*set.definition(), QV::DB::AttributeSetDefinition());
    EXPECT_EQ(set.definition()->selection, QV::DB::kSelectSingle);
    EXPECT_TRUE(set.definition()->allowEdit);
    EXPECT_EQ(set.treeDefinition(), nullptr);

    // The "Bank" values by a plain key and by a category path: the store's
    // value ids of the key, as python3 finds them on the items.
    std::vector<int32_t> stored;
    for (const std::string bank : {"Classic", "Vintage", "Modern"})
        stored.push_back(entry("Bank", bank));
    // The ids are gathered in the order of the names, while a sorting property container shows
    // them in ascending order.
    std::sort(stored.begin(), stored.end());
    for (const std::string property : {"Bank", ".Bank"}) {
        PropertyVariantContainer banks(53, "Bank", true, 0);
        QV::DB::AttributeSetDefinition definition;
        definition.property = property;
        definition.source = QV::DB::kSourceProperty;
        banks.setDefinition(definition);
        // The definition has to be in place first, since it names the property whose values are
        // loaded.
        banks.loadValues();
        EXPECT_EQ(banks.keyId(), key("Bank")) << property;
        browsertest::Oracle oracle(storage());
        // This queues a request and returns its index; the answer can be read after ask() has run.
        const std::size_t used = oracle.entries(q::all({}), ids(banks.allValues()));
        ASSERT_TRUE(oracle.ask());
        EXPECT_EQ(oracle.answer(used).size(), banks.allValues().size()) << "every value is on some item";
        EXPECT_EQ(ids(banks.shownValues()), stored) << property;
    }
}

TEST_F(AttributesContainers, SecondLevelValuesCoOccurWithTheChosenFirstLevelValues)
{
    QV::DB::AttributeTreeDefinition tree;
    tree.name = "Category";
    tree.first = "Type";
    tree.second = "SubType";
    tree.values = std::make_shared<std::vector<std::string>>(browsertest::typeValues());

    // The flag matters when chosen is empty: true then gives no second-level values, false gives
    // those of all first-level values.
    struct Case {
        std::vector<std::string> chosen;
        bool emptyWithoutChoice;
    };
    const std::vector<Case> cases = {
        {{T(":Keys")}, true},
        {{T(":Pads"), T(":Bass")}, false},
        {{T(":Drums")}, false}, // on no item
        {{}, false},            // every first-level value
        {{}, true},             // nothing
    };
    browsertest::Oracle oracle(storage());
    std::vector<std::size_t> requests;
    for (const Case& c : cases) {
        // An empty choice asks about every first-level value, also for the last row, whose answer
        // goes unused. Queuing it anyway keeps requests[i] in step with cases[i].
        const std::vector<std::string>& firsts = c.chosen.empty() ? *tree.values : c.chosen;
        requests.push_back(oracle.attributes(q::anyAttr(firsts), browsertest::subTypeValues()));
    }
    ASSERT_TRUE(oracle.ask());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const std::vector<std::string> expected = c.chosen.empty() && c.emptyWithoutChoice
            ? std::vector<std::string>()
            : browsertest::Oracle::pick(browsertest::subTypeValues(), oracle.answer(requests[i]));
        EXPECT_EQ(secondLevelValues(tree, c.chosen, c.emptyWithoutChoice), expected) << i;
    }
    EXPECT_EQ(secondLevelValues(tree, {T(":Keys")}, false),
              (std::vector<std::string>{T(":Keys:Piano"), T(":Keys:Organ")}))
        << "the fixture's own answer, to show python3 is asked the right thing";

    // The tree's levels: the first holds the first-level values, the second
    // follows its choice and tells its listeners.
    AttributesTreesContainer container(60, "Category");
    container.setTreeDefinition(tree);
    container.buildLevels(61, 62);
    EXPECT_EQ(container.size(), 2);
    EXPECT_EQ(container.listCount(), 2);
    EXPECT_EQ(container.levelCount(), 2);
    // Stops the test here if a level is missing, because both are indexed next.
    ASSERT_EQ(container.allValues().size(), 2u);
    AttributesTreeSubAttributesContainer* first = container.allValues()[0];
    AttributesTreeSubAttributesContainer* second = container.allValues()[1];
    EXPECT_EQ(first->kind, kTreeLevelContainerKind);
    EXPECT_EQ(first->depth(), 0);
    EXPECT_EQ(second->depth(), 1);
    EXPECT_EQ(second->parentTree(), &container);
    EXPECT_FALSE(second->definition()->allowEdit);
    EXPECT_EQ(texts(first->shownValues()), browsertest::typeValues());
    // Before any choice the second level acts as if every first-level value were chosen.
    EXPECT_EQ(texts(second->shownValues()), secondLevelValues(tree, {}, false));

    struct Counter : Broadcast::Listener {
        // A broadcaster that goes away calls its listeners with null, which is not counted as a
        // change.
        void changed(Broadcast* b) override { calls += b ? 1 : 0; }
        int calls = 0;
    } heard;
    // With false the listener is not told on joining, so the single call counted below comes from
    // updateSecondLevel.
    second->broadcaster().addListener(&heard, false);
    first->updateSecondLevel({T(":Leads")}, true);
    EXPECT_EQ(texts(second->shownValues()), std::vector<std::string>{T(":Leads:Synth")});
    EXPECT_EQ(heard.calls, 1);
    // heard is declared after container and so is destroyed before it. Left subscribed, it would
    // be called with null after its own end when the broadcaster goes.
    second->broadcaster().removeListener(&heard);
}

} // namespace
