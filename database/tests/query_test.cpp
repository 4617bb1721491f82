// Criterion queries over item sets, their caches, and the narrowing of the
// browser's attribute columns.

#include "db_test_support.h"

#include "database/content_tables.h"
#include "database/query_vector.h"
#include "varave/gp/file_name.h"

#include <random>
#include <sstream>
#include <atomic>
#include <thread>

namespace {

using QV::DB::ItemSet;
using QV::DB::PropertyValue;
using QV::DB::Query;
using QV::DB::TextList;
using Criterion = QV::DB::Query::Criterion;

class DatabaseQueries : public dbtest::StoreTest {
public:
    void SetUp() override
    {
        StoreTest::SetUp();
        open();
        name = db().keyForPath("Name");
        components = db().keyForPath("Components");
    }
    int32_t item(const std::string& path) { return db().itemForFile(QV::GP::FileName(path), nullptr); }
    std::vector<int32_t> run(const Criterion& root)
    {
        const auto result = db().queryResult(Query(root, nullptr));
        std::vector<int32_t> items;
        for (int32_t i = 0; i < result->size(); ++i)
            items.push_back(result->at(i));
        return items;
    }
    QV::DB::SoundDatabase& store() { return *QV::DB::currentSoundDatabase(); }

    int32_t name = -1, components = -1;
};

TEST_F(DatabaseQueries, CriterionTypes)
{
    const int32_t a = item("/q/a.zqi"), b = item("/q/b.zqi"), c = item("/q/c.zqi"), d = item("/q/d.zqi");
    db().addItemAttribute(a, "Warm");
    db().addItemAttribute(b, "Warm");
    db().addItemAttribute(b, "Bright");
    db().addItemAttribute(c, "Bright");
    db().setItemValue(d, name, "Grand Piano");
    int32_t removed = item("/q/removed.zqi");
    db().addItemAttribute(removed, "Warm");
    db().removeItem(removed);

    const Criterion warm = Criterion::attributeCriterion("Warm");
    const Criterion bright = Criterion::attributeCriterion("Bright");
    const Criterion none;
    struct Case {
        const char* name;
        Criterion criterion;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {"no condition: every live item in order", none, {a, b, c, d}},
        {"attribute", warm, {a, b}},
        {"unknown attribute: nothing, not the input", Criterion::attributeCriterion("Cold"), {}},
        {"attribute text is exact", Criterion::attributeCriterion("warm"), {}},
        {"any child lists an item of both once", Criterion::node(Query::kAny, warm, bright), {a, b, c}},
        {"all children", Criterion::both(warm, bright), {b}},
        {"not", Criterion::node(Query::kNot, std::make_shared<std::vector<Criterion>>(std::vector<Criterion>{warm})), {c, d}},
        {"not without child", Criterion::node(Query::kNot, nullptr), {a, b, c, d}},
        {"any without child", Criterion::node(Query::kAny, nullptr), {a, b, c, d}},
        {"entry", Criterion::entryCriterion(name, PropertyValue("Grand Piano")), {d}},
        {"explicit items", Criterion::itemsCriterion({c, a, 999, -1}), {a, c}},
        {"text inside a key", [&] {
             Criterion k;
             k.type = Query::kKeyText;
             k.key = name;
             k.searchText = "and pi";
             return k;
         }(), {d}},
        {"unknown type", [] {
             Criterion k;
             k.type = 42;
             return k;
         }(), {a, b, c, d}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(run(t.criterion), t.expected);
    }
}

TEST_F(DatabaseQueries, FullTextSearch)
{
    const int32_t tagged = item("/t/tagged.zqi");
    const int32_t named = item("/t/named.zqi");
    const int32_t other = item("/t/other.zqi");
    db().addItemAttribute(tagged, "Grand PIANO");
    db().setItemValue(named, name, "Upright Piano");
    db().setItemValue(other, name, "Organ");
    EXPECT_EQ(run(Criterion::fullText("piano")), (std::vector<int32_t>{tagged, named}));
    // Paths are texts too.
    EXPECT_EQ(run(Criterion::fullText("/T/OTHER")), std::vector<int32_t>{other});
    EXPECT_EQ(run(Criterion::fullText("")).size(), 3u);

    // Only the first 1,023 bytes of a search text count; a cut never splits
    // a character.
    const int32_t longName = item("/t/long.zqi");
    db().setItemValue(longName, name, std::string(1022, 'x') + "\xC3\xA9" + "tail");
    EXPECT_EQ(run(Criterion::fullText(std::string(1022, 'x') + "\xC3\xA9" + "nomatch")), std::vector<int32_t>{longName});
    EXPECT_EQ(run(Criterion::fullText(std::string(1021, 'x') + "yz")), std::vector<int32_t>{});
}

TEST_F(DatabaseQueries, TextCacheLimitFollowsTheLastQuery)
{
    const int32_t i = item("/c/piano.zqi");
    db().addItemAttribute(i, "Piano");
    const auto cache = [&] {
        QV::GP::ScopedCriticalSection hold(QV::DB::databaseLock());
        return std::make_pair(store().textCache().size(), store().textCache().limit());
    };
    EXPECT_EQ(cache(), std::make_pair(std::size_t{0}, std::size_t{30}));
    run(Criterion::attributeCriterion("Piano"));
    EXPECT_EQ(cache(), std::make_pair(std::size_t{0}, std::size_t{0}));
    run(Criterion::fullText("pia"));
    EXPECT_EQ(cache(), std::make_pair(std::size_t{0}, std::size_t{1})) << "stored under limit 0, dropped at once";
    run(Criterion::fullText("pia"));
    EXPECT_EQ(cache(), std::make_pair(std::size_t{1}, std::size_t{1}));
    EXPECT_EQ(run(Criterion::fullText("pia")), std::vector<int32_t>{i});
    // Any reference change empties it.
    db().addItemAttribute(i, "Keys");
    EXPECT_EQ(cache().first, 0u);
}

TEST_F(DatabaseQueries, CriterionCacheByNumber)
{
    const int32_t a = item("/n/a.zqi"), b = item("/n/b.zqi");
    db().addItemAttribute(a, "Warm");
    Criterion warm = Criterion::attributeCriterion("Warm");
    warm.cacheNumber = 7;
    ItemSet onlyB(db().itemCount());
    onlyB.insert(b);
    int32_t counter = 0;
    EXPECT_TRUE(db().evaluate(warm, onlyB, counter).empty()) << "cached over all items, then narrowed";
    {
        QV::GP::ScopedCriticalSection hold(QV::DB::databaseLock());
        ASSERT_NE(store().criteriaCache().find(7), nullptr);
        EXPECT_EQ(store().criteriaCache().find(7)->members(), std::vector<int32_t>{a});
    }
    db().addItemAttribute(b, "Warm");
    EXPECT_EQ(db().evaluate(warm, onlyB, counter).members(), std::vector<int32_t>{b});
}

TEST_F(DatabaseQueries, ValueMatchModes)
{
    const auto listItem = [&](const std::string& path, std::vector<std::string> texts) {
        const int32_t i = item(path);
        db().setItemValue(i, components, PropertyValue(TextList(std::move(texts))));
        return i;
    };
    const int32_t justA = listItem("/v/a.zqi", {"a"});
    const int32_t ab = listItem("/v/ab.zqi", {"a", "b"});
    const int32_t ac = listItem("/v/ac.zqi", {"a", "c"});
    const int32_t abc = listItem("/v/abc.zqi", {"a", "b", "c"});
    const int32_t empty = listItem("/v/empty.zqi", {});
    const int32_t text = item("/v/text.zqi");
    db().setItemValue(text, components, "b");
    item("/v/nothing.zqi");

    const auto values = [&](int32_t mode, std::vector<std::string> texts) {
        Criterion c;
        c.type = Query::kValues;
        c.key = components;
        c.mode = mode;
        c.values = std::make_shared<std::vector<std::string>>(std::move(texts));
        return run(c);
    };
    EXPECT_EQ(values(Query::kAnyValue, {"b", "c"}), (std::vector<int32_t>{ab, ac, abc, text}));
    EXPECT_EQ(values(Query::kAllValues, {"a", "b"}), (std::vector<int32_t>{ab, abc}));
    EXPECT_EQ(values(Query::kOnlyValues, {"a", "b"}), (std::vector<int32_t>{justA, ab, text}));
    EXPECT_EQ(values(Query::kEmptyList, {}), std::vector<int32_t>{empty});
    EXPECT_EQ(values(Query::kEmptyList, {"a"}), std::vector<int32_t>{});
    EXPECT_EQ(values(Query::kAnyValue, {"never"}), std::vector<int32_t>{});
    EXPECT_EQ(values(5, {"a"}), std::vector<int32_t>{});
    EXPECT_EQ(run(Criterion::node(Query::kAny, Criterion::valueCriteria(components, {"c", "b"}))),
              (std::vector<int32_t>{ab, ac, abc, text}));
}

TEST_F(DatabaseQueries, ItemSetWordsAndOperatorsAgreeWithPythonSets)
{
    const ItemSet none(33);
    EXPECT_EQ(none.lastWordMask(), 1u);
    EXPECT_EQ((~none).words(), (std::vector<uint32_t>{0xFFFFFFFFu, 1u}));
    EXPECT_EQ((~none).size(), 33);
    EXPECT_EQ(ItemSet(64).lastWordMask(), 0xFFFFFFFFu);

    // Sets of different counts: the shorter reads as clear past its end.
    std::mt19937 random(7);
    std::ostringstream script;
    std::ostringstream ours;
    script << "import json\nfor a, b, n in json.loads(sys.argv[1]):\n"
              "    a, b = set(a), set(b)\n"
              "    print(sorted(a & b), sorted(a | b), sorted(set(range(n)) - a), sorted(a - b))\n";
    std::string cases = "[";
    for (int round = 0; round < 20; ++round) {
        const int32_t countA = 1 + static_cast<int32_t>(random() % 100);
        const int32_t countB = 1 + static_cast<int32_t>(random() % 100);
        ItemSet a(countA), b(countB);
        for (int32_t i = 0; i < countA; ++i)
            if (random() % 3 == 0)
                a.insert(i);
        for (int32_t i = 0; i < countB; ++i)
            if (random() % 2 == 0)
                b.insert(i);
        const auto list = [](const std::vector<int32_t>& items) {
            std::string text = "[";
            for (std::size_t i = 0; i < items.size(); ++i)
                text += (i ? ", " : "") + std::to_string(items[i]);
            return text + "]";
        };
        cases += std::string(round ? "," : "") + "[" + list(a.members()) + "," + list(b.members()) + ","
            + std::to_string(countA) + "]";
        ours << list((a & b).members()) << " " << list((a | b).members()) << " " << list((~a).members()) << " "
             << list(a.minus(b).members()) << "\n";
    }
    cases += "]";
    EXPECT_EQ(dbtest::python(script.str(), {cases}), ours.str());
}

TEST_F(DatabaseQueries, ScopeNarrowing)
{
    const int32_t a = item("/s/a.zqi"), b = item("/s/b.zqi"), c = item("/s/c.zqi");
    db().addItemAttribute(a, "Warm");
    db().addItemAttribute(a, "Soft");
    db().addItemAttribute(b, "Warm");
    db().addItemAttribute(b, "Dark");
    db().addItemAttribute(c, "Bright");
    db().setItemValue(a, name, "Alpha");
    db().setItemValue(c, name, "Gamma");

    QV::DB::ItemScope scope;
    EXPECT_EQ(scope.items().members(), (std::vector<int32_t>{a, b, c}));
    std::vector<std::string> attributes{"Soft", "Dark", "Bright", "Unknown"};
    EXPECT_TRUE(scope.narrowAttributes(Criterion::attributeCriterion("Warm"), attributes));
    EXPECT_EQ(attributes, (std::vector<std::string>{"Soft", "Dark"}));
    std::vector<std::string> names{"Alpha", "Gamma"};
    EXPECT_TRUE(scope.narrowValues(Criterion(), name, names));
    EXPECT_EQ(names, std::vector<std::string>{"Alpha"});
    std::vector<int32_t> entries{db().itemEntryForKey(a, name), db().itemEntryForKey(c, name)};
    EXPECT_TRUE(scope.narrowEntries(Criterion(), entries));
    EXPECT_EQ(entries, std::vector<int32_t>{db().itemEntryForKey(a, name)});
    // Nothing left: false, and the list is left alone.
    std::vector<std::string> kept{"Soft"};
    EXPECT_FALSE(scope.narrowAttributes(Criterion::attributeCriterion("Bright"), kept));
    EXPECT_EQ(kept, std::vector<std::string>{"Soft"});
}

TEST_F(DatabaseQueries, RunQueryDeliversToTheCallback)
{
    item("/r/a.zqi");
    struct Receiver : Query::Callback {
        void queryFinished(std::shared_ptr<Query::Vector::Worker> result) override
        {
            // Delivered outside the critical section: another thread can
            // take it now.
            bool entered = false;
            std::thread other([&] {
                entered = QV::DB::databaseLock().tryEnter();
                if (entered)
                    QV::DB::databaseLock().leave();
            });
            other.join();
            EXPECT_TRUE(entered);
            size = result->size();
        }
        int32_t size = -1;
    } receiver;
    db().runQuery(Query(Criterion(), nullptr), receiver);
    EXPECT_EQ(receiver.size, 1);
}

} // namespace

namespace {

// A closed store answers the threads that were waiting for it.
TEST(DatabaseThreads, OperationsDuringCloseAnswerEmpty)
{
    zt::TempDir dir;
    QV::DB::openSoundDatabase("Zantrel", (dir / QV::DB::kDataStorageFileName).string(), false, false);
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 2; ++w) {
        workers.emplace_back([&, w] {
            QV::DB::Database& db = QV::DB::Database::instance();
            for (int i = 0; !stop; ++i) {
                const int32_t item =
                    db.itemForFile(QV::GP::FileName("/t/" + std::to_string(w) + "/" + std::to_string(i % 50)), nullptr);
                db.addItemAttribute(item, "Busy");
                db.queryResult(Query(Criterion::attributeCriterion("Busy"), nullptr));
                ++answered;
            }
        });
    }
    while (answered < 20)
        std::this_thread::yield();
    QV::DB::closeSoundDatabase();
    const int atClose = answered;
    while (answered < atClose + 20)
        std::this_thread::yield();
    EXPECT_EQ(QV::DB::Database::instance().itemCount(), 0);
    stop = true;
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace
