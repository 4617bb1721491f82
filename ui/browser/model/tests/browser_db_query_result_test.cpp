// The query result of a database search over a scanned database: the
// and-query of its terms, holding and the pending run, runs at once and in
// the background with the sort order, results dropped for a destroyed
// query result, and search texts that reach the store as values only
// (python3 on the storage gives every expected answer).
#include "ui/browser/model/browser_db_query_result.h"

#include "corpus_test.h"

#include "database/bg_jobs.h"
#include "database/tests/job_test_support.h"

#include <memory>

namespace {

using namespace BRWS;
using browsertest::T;
using Criterion = QV::DB::Query::Criterion;
namespace q = browsertest::q;

using TestResult = browsertest::RecordingQueryResult;

class QueryResult : public browsertest::CorpusTest {
public:
    void SetUp() override
    {
        CorpusTest::SetUp();
        QV::DB::setDatabaseEnabled(true);
    }
    void TearDown() override
    {
        result.reset();
        QV::DB::setDatabaseEnabled(false);
        CorpusTest::TearDown();
    }
    // The items python3 finds for each query, in order.
    std::vector<std::vector<int32_t>> expected(const std::vector<std::string>& queries)
    {
        browsertest::Oracle oracle(storage());
        for (const std::string& query : queries)
            oracle.items(query);
        std::vector<std::vector<int32_t>> out;
        if (!oracle.ask())
            return out;
        for (std::size_t i = 0; i < queries.size(); ++i)
            out.push_back(oracle.answer(i));
        return out;
    }
    Criterion timbres(const std::vector<std::string>& values)
    {
        return Criterion::node(QV::DB::Query::kAny, Criterion::attributeCriteria(values));
    }

    std::vector<std::vector<int32_t>> log;
    std::unique_ptr<TestResult> result = std::make_unique<TestResult>(log);
};

TEST_F(QueryResult, WithoutTermsTheAndQueryOfNothingFindsEverything)
{
    ASSERT_TRUE(result->terms().empty());
    EXPECT_EQ(result->combinedQuery().type, QV::DB::Query::kAll);
    result->rebuildQuery(false);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log, expected({q::all({})}));
    EXPECT_EQ(log[0].size(), 10u);
    ASSERT_TRUE(result->combinedQuery().children);
    EXPECT_TRUE(result->combinedQuery().children->empty());
}

TEST_F(QueryResult, HoldingRecordsRunsAndRebuildsForRunPending)
{
    Criterion warm = timbres({T(".Warm")});
    {
        BrowserDBQueryResult::Hold hold(*result);
        result->runQuery(false);
        result->runQuery(false);
        result->runQuery(false);
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(result->queryPending());
    }
    result->runPending(false);
    EXPECT_EQ(log.size(), 1u) << "three requests, one run";
    EXPECT_FALSE(result->queryPending());
    result->runPending(false);
    EXPECT_EQ(log.size(), 1u);

    // A term joins while held: the rebuild and the run wait, then happen.
    log.clear();
    {
        BrowserDBQueryResult::Hold hold(*result);
        result->terms().insert(&warm);
        result->rebuildQuery(false);
        result->runQuery(false);
        EXPECT_TRUE(result->rebuildPending());
    }
    result->runPending(false);
    EXPECT_FALSE(result->rebuildPending());
    EXPECT_EQ(log, expected({q::anyAttr({T(".Warm")})}));

    // A rebuild alone while held waits for the next rebuild.
    log.clear();
    Criterion dark = timbres({T(".Dark")});
    {
        BrowserDBQueryResult::Hold hold(*result);
        result->terms().insert(&dark);
        result->rebuildQuery(false);
    }
    result->runPending(false);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(result->rebuildPending());
    EXPECT_EQ(result->combinedQuery().children->size(), 1u) << "not rebuilt";
    result->rebuildQuery(false);
    EXPECT_FALSE(result->rebuildPending());
    EXPECT_EQ(log, expected({q::all({q::anyAttr({T(".Warm")}), q::anyAttr({T(".Dark")})})}));

    // A query result that cannot query records nothing.
    log.clear();
    result->querying = false;
    {
        BrowserDBQueryResult::Hold hold(*result);
        result->runQuery(false);
    }
    EXPECT_FALSE(result->queryPending());
    result->refresh(false);
    EXPECT_TRUE(log.empty());
    result->terms().clear();
}

TEST_F(QueryResult, RefreshRunsOnlyWhileTheDatabaseIsOpen)
{
    QV::DB::setDatabaseEnabled(false);
    EXPECT_TRUE(result->refresh(false));
    EXPECT_TRUE(log.empty());
    QV::DB::setDatabaseEnabled(true);
    EXPECT_TRUE(result->refresh(false));
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(QueryResult, TicksAndSearchTextJoinIntoOneQuery)
{
    result->open();
    EXPECT_TRUE(result->setContainers().hasContainer(SetContainersBase::kInfoContainerId));
    EXPECT_EQ(result->terms().count(&result->searchText().subQuery), 1u);
    EXPECT_EQ(result->searchText().owner, result.get());
    EXPECT_EQ(log.size(), 1u) << "opening rebuilds and runs at once";

    Criterion ticks = timbres({T(".Warm"), T(".Airy")});
    result->terms().insert(&ticks);
    result->searchText().text = "pad";
    result->searchText().subQuery = Criterion::fullText("pad");
    log.clear();
    result->rebuildQuery(false);
    const auto answers = expected({q::all({q::anyAttr({T(".Warm"), T(".Airy")}), q::text("pad")})});
    EXPECT_EQ(log, answers);
    // The type ":Pads" holds the word too.
    EXPECT_EQ(log.at(0), sortedItems({"Choir", "Glass", "Drone"})) << "the fixture's own answer";

    result->terms().erase(&ticks);
    result->close();
    EXPECT_TRUE(result->terms().empty());
}

// Search words reach the store as criterion values only: quotes, "%" and
// "_" match themselves.
TEST_F(QueryResult, SearchWordsMatchOnlyTheirOwnText)
{
    result->open();
    struct Case {
        std::string text;
        std::string holder;
    };
    const Case cases[] = {
        {"a' OR '1'='1", "Choir"},
        {"%", "Grand"},
        {"_", "Sweep"},
        {"'", "Choir"},
    };
    for (const Case& c : cases) {
        result->searchText().subQuery = Criterion::fullText(c.text);
        log.clear();
        result->rebuildQuery(false);
        const auto answers = expected({q::text(c.text)});
        EXPECT_EQ(log, answers) << c.text;
        EXPECT_EQ(log.at(0), std::vector<int32_t>{item(c.holder)}) << c.text;
    }
    result->close();
}

TEST_F(QueryResult, BackgroundRunsDeliverOnTheGuiThreadInTheSortOrder)
{
    dbtest::GuiLoop gui;
    QV::DB::SerialJobBGThread* thread = QV::DB::createDatabaseJobThread();
    ASSERT_NE(thread, nullptr);

    auto byName = std::make_shared<std::vector<QV::DB::Query::SortKey>>();
    byName->push_back({key("Name"), QV::DB::PropertyValue(), true});
    Criterion bright = timbres({T(".Bright"), T(".Dark")});
    result->terms().insert(&bright);
    result->rebuildQuery(false);
    log.clear();
    result->setSortOrder(byName);
    EXPECT_EQ(result->sortOrder().get(), byName.get()) << "shared, not copied";
    // The term may change while the run is under way.
    bright = timbres({T(".Airy")});
    EXPECT_TRUE(log.empty()) << "nothing before the GUI thread runs the delivery";
    ASSERT_TRUE(gui.runUntil([&] { return !log.empty(); }));

    browsertest::Oracle oracle(storage());
    const std::size_t sorted = oracle.sortedItems(q::anyAttr({T(".Bright"), T(".Dark")}), "Name", true);
    ASSERT_TRUE(oracle.ask());
    EXPECT_EQ(log.at(0), oracle.answer(sorted));
    EXPECT_EQ(log.at(0).front(), item("Sweep")) << "names descending";

    // A query result destroyed with a run under way never hears of it.
    std::vector<std::vector<int32_t>> lateLog;
    auto late = std::make_unique<TestResult>(lateLog);
    late->runQuery(true);
    late->runQuery(true);
    EXPECT_EQ(late->pendingQueries.size(), 2u);
    late.reset();
    gui.drain(*thread);
    ASSERT_TRUE(gui.runUntil([] { return QV::DB::pendingAsyncQueryCount() == 0; }));
    EXPECT_TRUE(lateLog.empty());

    result->terms().clear();
    result.reset();
    QV::DB::destroyDatabaseJobThread();
}

} // namespace
