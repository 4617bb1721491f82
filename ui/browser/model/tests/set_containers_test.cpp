// The set containers over a scanned database with the corpus's
// definitions: ids and remembered ids, what a load builds and skips, the
// "Info" set, user sets, the cascade between attribute lists (checked by
// python3 on the storage), and a load on the database's background-job
// thread while the GUI thread reads the registry.
#include "ui/browser/model/set_containers.h"

#include "corpus_test.h"

#include "database/bg_jobs.h"
#include "database/tests/job_test_support.h"

#include <atomic>
#include <thread>

namespace {

using namespace BRWS;
using browsertest::T;
using browsertest::texts;
using browsertest::ids;
using Criterion = QV::DB::Query::Criterion;
namespace q = browsertest::q;

// The context of every load in these tests. Loads with the same context are what let the tests
// compare ids from one load to the next.
const QV::DB::AttributeContext kSound{"Sound", {}, {}};

// An attribute list as the cascade sees it: rows of texts (kind 0) or of
// property value ids (kind 1), ticks kept by value, and the query term of
// its ticks (an OR, as a list builds it).
class FakeList : public CascadeList {
public:
    FakeList(int32_t order, int32_t kind) : order_(order), kind_(kind) {}

    // Sets both the full values, which the cascade reads through shownValues, and the visible
    // rows, which refillFromCascade later narrows.
    void showTexts(std::vector<std::string> values)
    {
        // Must come before the next line, which moves values away.
        shown_ = SharedList<std::string>(values);
        rows = std::move(values);
    }
    // As showTexts, for rows that are value ids. The key names the property they belong to, and
    // queryTerm needs it to build its criteria.
    void showIds(std::vector<int32_t> values, std::string key)
    {
        shownIds_ = SharedList<int32_t>(values);
        rowIds = std::move(values);
        key_ = std::move(key);
    }

    int32_t cascadeOrder() const override { return order_; }
    int32_t rowKind() const override { return kind_; }
    // One criterion for each ticked row, joined by OR: with .Warm and .Bright ticked, an item with
    // either matches. A list without ticks gives a default Criterion and not an OR without parts.
    Criterion queryTerm() const override
    {
        auto parts = std::make_shared<std::vector<Criterion>>();
        for (const TickedRow& row : tickedRows())
            parts->push_back(kind_ == 0 ? Criterion::attributeCriterion(row.caption)
                                        : Criterion::entryCriterion(QV::DB::Database::instance().keyForPath(key_),
                                                                    QV::DB::PropertyValue(row.caption)));
        return parts->empty() ? Criterion() : Criterion::node(QV::DB::Query::kAny, parts);
    }
    SharedList<std::string> shownValues() const override { return shown_; }
    SharedList<int32_t> shownValueIds() const override { return shownIds_; }
    // Walks the current rows, not the ticks, so a tick whose value is no longer a row is left out
    // and the positions are indexes into what is visible now. Ids are compared by caption, because
    // ticks holds captions for both kinds.
    std::vector<TickedRow> tickedRows() const override
    {
        std::vector<TickedRow> out;
        if (kind_ == 0) {
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (ticks.count(rows[i]))
                    out.push_back({static_cast<int32_t>(i), rows[i]});
        } else {
            for (std::size_t i = 0; i < rowIds.size(); ++i)
                if (ticks.count(caption(rowIds[i])))
                    out.push_back({static_cast<int32_t>(i), caption(rowIds[i])});
        }
        return out;
    }
    std::string propertyKey() const override { return key_; }
    // Replaces the rows first and then asks tickedRows which ticks still have a row; the others
    // are dropped. With rows :Keys, :Pads, :Leads and ticks :Keys and :Bass, only :Keys stays.
    // shown_ and shownIds_ are left alone, so the next cascade starts from the full values again.
    void refillFromCascade(const CascadeTerm& term) override
    {
        last = term;
        ++refills;
        rows = term.values.values();
        rowIds = term.valueIds.values();
        // A set of its own, since tickedRows reads ticks while the loop runs.
        std::set<std::string> kept;
        for (const TickedRow& row : tickedRows())
            kept.insert(row.caption);
        ticks = kept;
    }

    // The text of a value id, looked up in the database singleton, so an id list needs the scanned
    // database.
    static std::string caption(int32_t id) { return QV::DB::Database::instance().entryValue(id).text(); }

    // What the list offers at the moment: rows for kind 0, rowIds for kind 1. The tests compare
    // these with the answers from python3.
    std::vector<std::string> rows;
    std::vector<int32_t> rowIds;
    // Written directly by the tests, in place of a user ticking rows.
    std::set<std::string> ticks; // by caption
    // The term of the latest refill, kept whole so that a test can check the selection it carried
    // as well as its values.
    CascadeTerm last;
    int refills = 0;

private:
    int32_t order_;
    int32_t kind_;
    // The full values, against which each cascade is worked out. A refill never writes them.
    SharedList<std::string> shown_;
    SharedList<int32_t> shownIds_;
    std::string key_;
};

// Records on which thread each notice arrived. A notice with a broadcaster is a change; one with
// null means that the broadcaster itself is going away. The lock lets changeCount be called while
// notices may still arrive.
class Notices : public Broadcast::Listener {
public:
    void changed(Broadcast* from) override
    {
        std::lock_guard<std::mutex> hold(mutex);
        (from ? changes : goings).push_back(std::this_thread::get_id());
    }
    std::size_t changeCount()
    {
        std::lock_guard<std::mutex> hold(mutex);
        return changes.size();
    }
    std::mutex mutex;
    std::vector<std::thread::id> changes;
    std::vector<std::thread::id> goings;
};

class SetContainersTest : public browsertest::CorpusTest {
public:
    // Gives 0 when no container has exactly this identity. The user and info flags are part of it,
    // so a user set is not found unless user is 1.
    int32_t idOf(const std::string& name, int32_t kind, uint8_t user = 0, uint8_t info = 0)
    {
        return containers.findId(AttributesContainerIdentifier(name, kind, user, info));
    }
    // Looks among containers with both flags 0 and gives null when the one found is of another
    // class than C.
    template <class C>
    C* find(const std::string& name, int32_t kind)
    {
        return dynamic_cast<C*>(containers.findContainer(idOf(name, kind)));
    }
    // The value ids in the order the container shows them. It needs a load first, because the
    // pointer from find is used without a check.
    std::vector<int32_t> bankIds()
    {
        std::vector<int32_t> out;
        for (const QV::DB::Property& value : find<PropertyVariantContainer>("Bank", kPropertyContainerKind)->shownValues())
            out.push_back(value.entry);
        return out;
    }

    // GoogleTest makes a new fixture for each test, so every test starts with an empty registry
    // and its own run of ids.
    SetContainers containers;
};

TEST_F(SetContainersTest, ALoadBuildsTheKindsSetsAndTreesWithRememberedIds)
{
    Notices notices;
    containers.addListener(&notices, false);
    containers.loadSetContainers(kSound);
    EXPECT_EQ(notices.changeCount(), 1u) << "one notice, on this thread";

    // Definitions in key order, ids from 52 on, the tree's levels after the
    // tree; the user set "Mood" last, as a user set in group 1.
    EXPECT_EQ(idOf("Bank", kPropertyContainerKind), 52);
    EXPECT_EQ(idOf("SubType", kSetContainerKind), 53);
    EXPECT_EQ(idOf("Timbre", kSetContainerKind), 54);
    EXPECT_EQ(idOf("Type", kSetContainerKind), 55);
    EXPECT_EQ(idOf("Category", kTreeContainerKind), 56);
    EXPECT_EQ(idOf("Mood", kSetContainerKind), 0);
    EXPECT_EQ(idOf("Mood", kSetContainerKind, 1), 59);
    // Bank, SubType, Timbre and Type. The tree is not counted here but in treeIds, and its two
    // levels, 57 and 58, are in neither.
    EXPECT_EQ(containers.idSetSize(0), 4);
    EXPECT_EQ(containers.idSet(1), std::set<int32_t>{59});
    EXPECT_EQ(containers.treeIds(), std::set<int32_t>{56});

    EXPECT_EQ(texts(find<AttributeSetContainer>("Timbre", kSetContainerKind)->shownValues()),
              browsertest::timbreValues());
    auto* tree = find<AttributesTreesContainer>("Category", kTreeContainerKind);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->allValues().size(), 2u);
    EXPECT_EQ(tree->allValues()[0]->id(), 57);
    EXPECT_EQ(tree->allValues()[1]->id(), 58);
    EXPECT_EQ(containers.findContainer(57), tree->allValues()[0]);
    EXPECT_EQ(texts(tree->allValues()[0]->shownValues()), browsertest::typeValues());
    EXPECT_EQ(texts(tree->allValues()[1]->shownValues()), secondLevelValues(*tree->treeDefinition(), {}, false));
    EXPECT_EQ(tree->listCount(), 2);
    auto* banks = find<PropertyVariantContainer>("Bank", kPropertyContainerKind);
    ASSERT_NE(banks, nullptr);
    EXPECT_EQ(banks->keyId(), key("Bank"));
    EXPECT_EQ(banks->listCount(), 1);
    std::vector<int32_t> stored{entry("Bank", "Classic"), entry("Bank", "Vintage"), entry("Bank", "Modern")};
    // Sorted, because the container shows its values in ascending id order, whatever order the
    // scan stored the banks in.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(bankIds(), stored);

    // The "Info" set: id 50, three property containers in one list each;
    // "Bank" now has two containers that differ in the info flag alone.
    containers.buildInfoSet();
    containers.buildInfoSet(); // once
    auto* info = dynamic_cast<InfoSetContainer*>(containers.findContainer(SetContainersBase::kInfoContainerId));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, "Info");
    EXPECT_EQ(info->kind, kInfoContainerKind);
    EXPECT_EQ(info->listCount(), 3);
    ASSERT_EQ(info->allValues().size(), 3u);
    EXPECT_EQ(info->allValues()[0]->name, "Vendor");
    EXPECT_EQ(info->allValues()[2]->id(), idOf("Bank", kPropertyContainerKind, 0, 1));
    // Both containers are named Bank and have the same kind, so a lookup that ignored the info
    // flag would give one id for both.
    EXPECT_NE(idOf("Bank", kPropertyContainerKind, 0, 1), idOf("Bank", kPropertyContainerKind));
    EXPECT_TRUE(info->allValues()[1]->shownValues().empty()) << "the tab loads them when editing starts";
    EXPECT_FALSE(info->allValues()[1]->definition()->allowEdit);

    // Again: sets, trees and user sets keep their ids, tree levels get new
    // ones, the "Info" set stays.
    containers.reloadSetContainers(kSound, false);
    EXPECT_EQ(idOf("Timbre", kSetContainerKind), 54);
    EXPECT_EQ(idOf("Category", kTreeContainerKind), 56);
    EXPECT_EQ(idOf("Mood", kSetContainerKind, 1), 59);
    tree = find<AttributesTreesContainer>("Category", kTreeContainerKind);
    // The ids up to 59 went to the first load and the next three to the property containers of the
    // "Info" set, so the first new level gets 63. A second "Info" set from the repeated call would
    // have pushed it further.
    EXPECT_EQ(tree->allValues()[0]->id(), 63);
    EXPECT_FALSE(containers.hasContainer(57));
    EXPECT_TRUE(containers.hasContainer(SetContainersBase::kInfoContainerId));
    EXPECT_EQ(notices.changeCount(), 2u);

    // Removing the tree takes its levels with it, which the check on 63 below shows.
    containers.removeContainer(56);
    containers.removeContainer(999); // none: nothing
    EXPECT_FALSE(containers.hasContainer(63));
    EXPECT_EQ(idOf("Category", kTreeContainerKind), 0);
    // notices is a local and ends before the fixture's containers does, so it has to be taken off
    // the listeners here.
    containers.removeListener(&notices);
}

// Puts five definitions straight into the registry and builds from them without a load, so the
// corpus's own definitions play no part. Two containers result, Extra and Derived.
TEST_F(SetContainersTest, DefinitionsThatMakeNoContainerOrASecondOne)
{
    QV::DB::AttributeSetDefinition extra;
    extra.name = extra.key = "Extra";
    // Has the key of extra and differs in name only, which makes it possible to tell below which
    // of the two was built.
    QV::DB::AttributeSetDefinition again = extra;
    again.name = "Extra again";
    QV::DB::AttributeSetDefinition user = extra;
    user.key = "Mine";
    user.user = true;
    QV::DB::AttributeSetDefinition members = extra;
    members.key = "Parts";
    members.source = QV::DB::kSourceComponents;
    QV::DB::AttributeSetDefinition derived = extra;
    // Only the key changes; the name is still Extra. The lookup of Derived below therefore works
    // by key.
    derived.key = "Derived";
    derived.source = QV::DB::kSourceProperty;
    derived.derived = true;
    containers.setDefinitions() = {extra, again, user, members, derived};
    containers.buildSetContainers();
    EXPECT_EQ(containers.idSetSize(0), 2);
    auto* built = find<AttributeSetContainer>("Extra", kSetContainerKind);
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->definition()->name, "Extra") << "the first definition of the key";
    EXPECT_EQ(idOf("Mine", kSetContainerKind), 0);
    EXPECT_EQ(idOf("Mine", kSetContainerKind, 1), 0);
    EXPECT_EQ(idOf("Parts", kSetContainerKind), 0);
    EXPECT_NE(find<AttributeSetContainer>("Derived", kSetContainerKind), nullptr)
        << "derived from a set: that set's values";
}

TEST_F(SetContainersTest, UserSetsAndTheirValues)
{
    Notices registry;
    containers.addListener(&registry, false);
    EXPECT_EQ(containers.createUserSet(kPropertyContainerKind, "Texture"), nullptr);
    // Refused although this test has not run a load yet, so it is the definitions that count here
    // and not the containers built.
    EXPECT_EQ(containers.createUserSet(kSetContainerKind, "Timbre"), nullptr) << "a set of that key exists";
    EXPECT_EQ(containers.createUserSet(kSetContainerKind, "Mood"), nullptr) << "already a user set";
    AttributeSetContainer* texture = containers.createUserSet(kSetContainerKind, "Texture");
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(registry.changeCount(), 1u);
    EXPECT_EQ(texture->user, 1);
    EXPECT_EQ(texture->name, "Texture");
    // Mood is a user set too but has no container yet, as no load has run.
    EXPECT_EQ(containers.idSet(1), std::set<int32_t>{texture->id()});
    EXPECT_EQ(idOf("Texture", kSetContainerKind, 1), texture->id());
    EXPECT_TRUE(texture->shownValues().empty());

    Notices heard;
    texture->broadcaster().addListener(&heard, false);
    EXPECT_TRUE(containers.addUserValue(texture, "Rough"));
    EXPECT_TRUE(containers.addUserValue(texture, "Grainy"));
    EXPECT_FALSE(containers.addUserValue(texture, "Rough")) << "held already";
    EXPECT_FALSE(containers.addUserValue(texture, ""));
    EXPECT_FALSE(containers.addUserValue(nullptr, "Smooth"));
    EXPECT_EQ(texts(texture->shownValues()), (std::vector<std::string>{"Rough", "Grainy"}));
    // Two values were added and three calls refused, so a refused call sends no notice.
    EXPECT_EQ(heard.changeCount(), 2u);
    EXPECT_NE(zt::readTextFile(user() / QV::DB::kUserDefinitionsFile).find("Grainy"), std::string::npos)
        << "the user's definitions are saved";
    EXPECT_TRUE(containers.removeUserValue(texture, "Rough"));
    EXPECT_FALSE(containers.removeUserValue(texture, "Rough"));
    EXPECT_EQ(texts(texture->shownValues()), std::vector<std::string>{"Grainy"});

    // A load rebuilds both groups (the listeners of the old container hear
    // it go): the user set comes back under its id with the values kept,
    // as after a restart. A set of the definitions is no user set.
    const int32_t textureId = texture->id();
    containers.loadSetContainers(kSound);
    EXPECT_EQ(heard.goings.size(), 1u);
    EXPECT_EQ(idOf("Texture", kSetContainerKind, 1), textureId);
    EXPECT_TRUE(containers.idSet(1).count(textureId));
    auto* again = dynamic_cast<AttributeSetContainer*>(containers.findContainer(textureId));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->user, 1);
    EXPECT_EQ(texts(again->shownValues()), std::vector<std::string>{"Grainy"});
    EXPECT_TRUE(containers.addUserValue(again, "Smooth")) << "a user set to edit again";
    // Timbre comes from the definitions with user 0, and only a user set accepts values.
    EXPECT_FALSE(containers.addUserValue(containers.findContainer(idOf("Timbre", kSetContainerKind)), "Icy"));
    containers.removeListener(&registry);
}

TEST_F(SetContainersTest, ResettingShowsEveryContainersValuesAgain)
{
    containers.loadSetContainers(kSound);
    auto* timbre = find<AttributeSetContainer>("Timbre", kSetContainerKind);
    // Replaces all the values the container holds and not only those it shows, which is why the
    // reset below brings back this one value and not the five of the corpus.
    timbre->setValuesFromList({T(".Warm")});
    Notices heard;
    timbre->broadcaster().addListener(&heard, false);
    containers.resetShownValues();
    EXPECT_EQ(texts(timbre->shownValues()), std::vector<std::string>{T(".Warm")}) << "all values are what it holds";
    EXPECT_EQ(heard.changeCount(), 1u);
    timbre->broadcaster().removeListener(&heard);
}

// The lists A (timbres), B (types) and C (banks, by value id) in the
// cascade, under a restriction to one vendor's sounds.
class Cascade : public SetContainersTest {
public:
    void SetUp() override
    {
        // The base fixture comes first: the load and the lookups below need its database.
        SetContainersTest::SetUp();
        containers.loadSetContainers(kSound);
        quorvane = entry("Vendor", "Quorvane");
        restriction = std::make_shared<std::vector<Criterion>>(
            std::vector<Criterion>{Criterion::entryCriterion(key("Vendor"), QV::DB::PropertyValue("Quorvane"))});
        containers.setRestriction(restriction);
        a.showTexts(browsertest::timbreValues());
        b.showTexts(browsertest::typeValues());
        // Needs the load above, since bankIds reads the Bank container.
        c.showIds(bankIds(), "Bank");
        // Added out of order: the cascade sorts them by order.
        containers.addCascadeList(&c);
        containers.addCascadeList(&a);
        containers.addCascadeList(&b);
        containers.addCascadeList(&other); // row kind 2: never joins
    }
    // The restriction and the given queries, for python3.
    std::string restricted(std::vector<std::string> parts)
    {
        parts.insert(parts.begin(), q::entry(quorvane));
        return q::all(parts);
    }

    // The value id of the vendor, for the queries to python3. The registry gets the same vendor by
    // its text.
    int32_t quorvane = -1;
    QV::DB::Query::CriterionList restriction;
    FakeList a{1, 0};
    FakeList b{2, 0};
    FakeList c{3, 1};
    // Its order, 0, would put it before all the others if it were let into the cascade.
    FakeList other{0, 2};
};

TEST_F(Cascade, EachListOffersWhatTheListsBeforeItStillAllow)
{
    EXPECT_FALSE(containers.isInCascade(&other));
    a.ticks = {T(".Warm"), T(".Bright")};
    b.ticks = {T(":Keys"), T(":Bass")};
    // Works on the lists after a, in order: b is refilled first, and the ticks it has left then
    // help to narrow c.
    containers.cascadeFrom(&a);
    EXPECT_EQ(a.refills, 0) << "only the lists after it";
    ASSERT_EQ(b.refills, 1);
    ASSERT_EQ(c.refills, 1);

    browsertest::Oracle oracle(storage());
    const std::string aTicks = q::anyAttr({T(".Warm"), T(".Bright")});
    const std::size_t forB = oracle.attributes(restricted({aTicks}), browsertest::typeValues());
    const std::size_t forC
        = oracle.entries(restricted({aTicks, q::anyAttr({T(":Keys")})}), c.shownValueIds().values());
    // Runs the questions put above in one go; forB and forC pick out their answers afterwards.
    ASSERT_TRUE(oracle.ask());
    const std::vector<std::string> offeredB = browsertest::Oracle::pick(browsertest::typeValues(), oracle.answer(forB));
    EXPECT_EQ(b.rows, offeredB);
    EXPECT_EQ(offeredB, (std::vector<std::string>{T(":Keys"), T(":Pads"), T(":Leads")})) << "the fixture's own answer";
    // ":Bass" is not offered: its tick goes, and only ":Keys" narrows C.
    EXPECT_EQ(b.last.selectedValues.values(), std::vector<std::string>{T(":Keys")});
    // :Keys is the first of the three offered values, hence position 0.
    EXPECT_EQ(b.last.selectedPositions, std::set<int32_t>{0});
    EXPECT_EQ(b.ticks, std::set<std::string>{T(":Keys")});
    // Picked from the full ids and not from rowIds, which the cascade has already narrowed.
    EXPECT_EQ(c.rowIds, browsertest::Oracle::pick(c.shownValueIds().values(), oracle.answer(forC)));
    EXPECT_EQ(c.rowIds.size(), 2u) << "Classic and Vintage, not Modern";
    EXPECT_FALSE(b.last.values.sharesWith(b.shownValues())) << "the list's own values stay as they were";
    EXPECT_EQ(b.shownValues().values(), browsertest::typeValues());

    // A later list's tick narrows only what follows it.
    c.ticks = {"Classic"};
    containers.cascadeFrom(&b);
    // Still the one refill from the first cascade: starting at b leaves b itself alone.
    EXPECT_EQ(b.refills, 1);
    EXPECT_EQ(c.refills, 2);
    containers.cascadeFrom(&c);
    EXPECT_EQ(c.refills, 2) << "no list after the last";
}

TEST_F(Cascade, NoMatchingItemEmptiesThatListAndEveryOneAfterIt)
{
    // No sound of this vendor has .Cold. The ticks on b and c are there to show that a selection
    // is emptied together with the values.
    a.ticks = {T(".Cold")};
    b.ticks = {T(":Keys")};
    c.ticks = {"Classic"};
    containers.cascadeFrom(&a);
    for (const FakeList* list : {&b, &c}) {
        EXPECT_TRUE(list->last.values.empty());
        EXPECT_TRUE(list->last.valueIds.empty());
        EXPECT_TRUE(list->last.selectedValues.empty());
        EXPECT_TRUE(list->last.selectedIds.empty());
        EXPECT_TRUE(list->last.selectedPositions.empty());
    }
    EXPECT_TRUE(b.rows.empty());
    EXPECT_TRUE(c.rowIds.empty());
}

TEST_F(Cascade, RefreshStartsFromTheFirstListWithNothingTicked)
{
    a.ticks = {T(".Bright")};
    containers.refresh();
    // Unlike cascadeFrom(&a), refresh refills a as well.
    ASSERT_EQ(a.refills, 1);
    // The first list gets no selection from the cascade. Its tick survives below because FakeList
    // matches ticks to the new rows itself, and it still narrows b.
    EXPECT_TRUE(a.last.selectedValues.empty());
    browsertest::Oracle oracle(storage());
    const std::size_t forA = oracle.attributes(restricted({}), browsertest::timbreValues());
    const std::size_t forB = oracle.attributes(restricted({q::anyAttr({T(".Bright")})}), browsertest::typeValues());
    ASSERT_TRUE(oracle.ask());
    EXPECT_EQ(a.rows, browsertest::Oracle::pick(browsertest::timbreValues(), oracle.answer(forA)));
    EXPECT_EQ(a.ticks, std::set<std::string>{T(".Bright")}) << "kept by value";
    EXPECT_EQ(b.rows, browsertest::Oracle::pick(browsertest::typeValues(), oracle.answer(forB)));

    // Without lists, nothing.
    for (FakeList* list : {&a, &b, &c})
        containers.removeCascadeList(list);
    EXPECT_FALSE(containers.hasCascadeLists());
    containers.refresh();
    EXPECT_EQ(a.refills, 1);
    EXPECT_EQ(b.refills, 1);
}

// The selection cut to what is still available: kept values at their new
// positions, the anchor following its value or the first kept one.
TEST(CascadeTermPruning, KeepsAvailableValuesAndMovesTheAnchor)
{
    // The i-th selected value belongs to the i-th smallest position: b, d with {1, 3} means b at 1
    // and d at 3. The anchor is a position too.
    struct Case {
        const char* what;
        std::vector<std::string> selected;
        std::set<int32_t> positions;
        int32_t anchor;
        std::vector<std::string> kept;
        std::set<int32_t> keptPositions;
        int32_t keptAnchor;
    };
    // In the first case b is gone and d moves from 3 to 2, taking the anchor along. In the second
    // the anchor was on b, so it goes to c, the first value kept, now at 1. With nothing kept it
    // is 0.
    const std::vector<std::string> available = {"a", "c", "d"};
    const Case cases[] = {
        {"the anchor's value stays", {"b", "d"}, {1, 3}, 3, {"d"}, {2}, 2},
        {"the anchor's value goes", {"b", "c", "d"}, {1, 2, 3}, 1, {"c", "d"}, {1, 2}, 1},
        {"nothing stays", {"b", "e"}, {1, 4}, 4, {}, {}, 0},
        {"an anchor on no tick", {"a", "d"}, {0, 3}, 2, {"a", "d"}, {0, 2}, 0},
    };
    for (const Case& c : cases) {
        CascadeTerm term;
        term.values = SharedList<std::string>(available);
        term.selectedValues = SharedList<std::string>(c.selected);
        // Shares the list with the term, so pruning has to make a copy before it writes.
        const SharedList<std::string> before = term.selectedValues;
        term.selectedPositions = c.positions;
        term.anchor = c.anchor;
        term.pruneSelection();
        EXPECT_EQ(term.selectedValues.values(), c.kept) << c.what;
        EXPECT_EQ(term.selectedPositions, c.keptPositions) << c.what;
        EXPECT_EQ(term.anchor, c.keptAnchor) << c.what;
        EXPECT_EQ(before.values(), c.selected) << c.what << ": a list another holder sees is not written";
    }
}

TEST_F(SetContainersTest, ALoadOnTheJobThreadReachesTheGuiThreadOnly)
{
    dbtest::GuiLoop gui;
    QV::DB::SerialJobBGThread* thread = QV::DB::createDatabaseJobThread();
    ASSERT_NE(thread, nullptr);
    // A first load on this thread gives Timbre its id and a container to listen to. The registry's
    // listener is added after it, so this load is not counted.
    containers.loadSetContainers(kSound);
    const int32_t timbreId = idOf("Timbre", kSetContainerKind);
    Notices registry;
    Notices oldTimbre;
    containers.addListener(&registry, false);
    containers.findContainer(timbreId)->broadcaster().addListener(&oldTimbre, false);

    constexpr int kLoads = 5;
    // Atomic, because the job thread counts it up while this thread reads it.
    std::atomic<int> loads{0};
    for (int i = 0; i < kLoads; ++i)
        ASSERT_TRUE(QV::DB::queueBackgroundJob([&] {
            containers.loadSetContainers(kSound);
            // Counted after the load has returned, so 5 means that every load is finished and not
            // merely started.
            ++loads;
        }));
    // The GUI thread reads the registry meanwhile.
    int reads = 0;
    // The condition is tried again and again while the loop runs, so its 50 reads fall at many
    // different moments of the loads.
    ASSERT_TRUE(gui.runUntil([&] {
        for (int i = 0; i < 50; ++i, ++reads) {
            // A null result is accepted, but a container that is found must have all five values.
            if (AttributesContainerBase* found = containers.findContainer(timbreId)) {
                EXPECT_EQ(found->size(), 5);
            }
            EXPECT_EQ(containers.findId(AttributesContainerIdentifier("Timbre", kSetContainerKind, 0, 0)), timbreId);
            // An upper limit only: a smaller count passes while the loads run, and the exact 4 is
            // checked after they are done.
            EXPECT_LE(containers.idSetSize(0), 4);
            containers.hasContainer(56);
        }
        // Waits for the notices as well as the loads, since they reach this thread later than the
        // load that caused them.
        return loads == kLoads && registry.changeCount() == kLoads;
    }));
    gui.drain(*thread);
    // The thread is ended before the recorded notices are read below without the lock.
    QV::DB::destroyDatabaseJobThread();
    QV::UIA::pumpAsyncEvents();

    const std::thread::id here = std::this_thread::get_id();
    EXPECT_EQ(registry.changes, std::vector<std::thread::id>(kLoads, here));
    // One notice only: the first of the five loads replaced the container listened to, and the
    // later ones replaced containers this listener was never added to.
    EXPECT_EQ(oldTimbre.goings, std::vector<std::thread::id>{here}) << "the replaced container went on this thread";
    EXPECT_EQ(idOf("Timbre", kSetContainerKind), timbreId);
    EXPECT_EQ(containers.idSetSize(0), 4);
    EXPECT_GT(reads, 0);
    containers.removeListener(&registry);
}

} // namespace
