// The database tab's results over 100,000 items: a two-term query (an
// attribute and a search word) run through the query result with a "Name"
// sort, its result handed to the results list, then the first page of rows
// drawn and a scroll to the last page drawn. The list is drawn without a
// window, so the figures are the rows' cells read from the store and the
// rows painted, without the glyphs.
#include "bench_work_folder.h"

#include "ui/browser/browser_results_list.h"
#include "ui/browser/model/browser_db_query_result.h"

#include "database/database.h"
#include "database/sound_database.h"
#include "ui/window/picture.h"
#include "varave/gp/file_name.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace QV::DB;

constexpr int kItems = 100'000;
constexpr int32_t kWidth = 600;
constexpr int32_t kHeight = 400;

void buildStore()
{
    static const bool built = [] {
        openSoundDatabase("Zantrel", (bench::workFolder() / "zantreldb2_56").string(), false, false);
        Database& db = Database::instance();
        const int32_t name = db.keyForPath("Name");
        const int32_t size = db.keyForPath("Size");
        for (int i = 0; i < kItems; ++i) {
            const int32_t item = db.itemForFile(QV::GP::FileName("/library/folder " + std::to_string(i / 100)
                                                    + "/Sound " + std::to_string(i) + ".zqi"),
                nullptr);
            db.setItemValue(item, name, PropertyValue("Piano " + std::to_string((i * 7919) % kItems)));
            db.setItemValue(item, size, PropertyValue(int32_t(i % 5000)));
            db.addItemAttribute(item, i % 2 ? "Warm" : "Bright");
        }
        db.commit();
        return true;
    }();
    (void)built;
}

// The tab's part: every result goes to the list.
class Results : public BRWS::BrowserDBQueryResult {
public:
    void queryFinished(std::shared_ptr<Query::Vector::Worker> result) override
    {
        list.setWorker(std::move(result));
    }
    bool canQuery() override { return true; }
    BRWS::BrowserResultsList list;
};

struct Search {
    Search()
    {
        buildStore();
        attribute = Query::Criterion::node(Query::kAny, Query::Criterion::attributeCriteria({ "Warm" }));
        word = Query::Criterion::fullText("piano 1");
        results.terms().insert(&attribute);
        results.terms().insert(&word);
        auto byName = std::make_shared<std::vector<Query::SortKey>>();
        byName->push_back({ Database::instance().keyForPath("Name"), PropertyValue(std::string()), false });
        results.setSortOrder(byName);
        results.list.setRect({ 0, 0, kWidth, kHeight });
        results.list.toggleColumn(BRWS::kSizeColumn);
    }
    ~Search() { results.terms().clear(); }
    void run()
    {
        results.rebuildQuery(false);
        results.runQuery(false);
    }
    Query::Criterion attribute, word;
    Results results;
};

void BM_ResultsQuery(benchmark::State& state)
{
    Search search;
    for (auto _ : state)
        search.run();
    state.counters["rows"] = search.results.list.rowCount();
}
BENCHMARK(BM_ResultsQuery)->Unit(benchmark::kMillisecond);

void BM_ResultsFirstPageDraw(benchmark::State& state)
{
    Search search;
    search.run();
    QV::UIA::Picture picture;
    picture.allocate(kWidth, kHeight, false);
    for (auto _ : state) {
        search.results.list.draw(picture);
        benchmark::ClobberMemory();
    }
    state.counters["rows"] = search.results.list.rowCount();
    // The first row's name, to show the page read real cells.
    state.SetLabel(search.results.list.cellText(0, BRWS::kNameColumn));
}
BENCHMARK(BM_ResultsFirstPageDraw)->Unit(benchmark::kMicrosecond);

void BM_ResultsScrollToLastPage(benchmark::State& state)
{
    Search search;
    search.run();
    QV::UIA::Picture picture;
    picture.allocate(kWidth, kHeight, false);
    BRWS::BrowserResultsList& list = search.results.list;
    for (auto _ : state) {
        list.ensureRowVisible(list.rowCount() - 1);
        list.draw(picture);
        state.PauseTiming();
        list.ensureRowVisible(0);
        state.ResumeTiming();
    }
    state.counters["rows"] = list.rowCount();
}
BENCHMARK(BM_ResultsScrollToLastPage)->Unit(benchmark::kMicrosecond);

} // namespace
