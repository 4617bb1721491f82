// Sorted result vectors: order, direction, positions both ways, the cached
// sort orders and the collation ranks.

#include "db_test_support.h"

#include "database/query_vector.h"
#include "varave/gp/file_name.h"

namespace {

using QV::DB::PropertyValue;
using QV::DB::Query;
using Criterion = QV::DB::Query::Criterion;

// Gives each test an open store plus helpers that create items, run a sorted query and unpack the
// result into a plain vector. Expected orders can then be written as lists of the item numbers
// that item() returned.
class QueryVectors : public dbtest::StoreTest {
public:
    void SetUp() override
    {
        StoreTest::SetUp();
        open();
        // Looked up only once the store is open, since a closed store answers -1 for any path.
        name = db().keyForPath("Name");
    }
    // Passing nullptr as itemName leaves the Name property unset, which is how the tests get an
    // item without a value to sort by.
    int32_t item(const std::string& path, const char* itemName)
    {
        const int32_t i = db().itemForFile(QV::GP::FileName(path), nullptr);
        if (itemName)
            db().setItemValue(i, name, itemName);
        return i;
    }
    std::shared_ptr<Query::Vector::Worker> sorted(int32_t key, bool descending, const Criterion& root = Criterion())
    {
        auto keys = std::make_shared<std::vector<Query::SortKey>>();
        keys->push_back(Query::SortKey{key, PropertyValue(), descending});
        return db().queryResult(Query(root, keys));
    }
    static std::vector<int32_t> items(const Query::Vector::Worker& v)
    {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < v.size(); ++i)
            out.push_back(v.at(i));
        return out;
    }
    // Returns -1 when the result is null or is not a VectorWorker. A query answered by another
    // kind of worker therefore cannot pass for one that sorted 0 items.
    static int32_t newlySorted(const std::shared_ptr<Query::Vector::Worker>& v)
    {
        const auto* worker = dynamic_cast<const QV::DB::VectorWorker*>(v.get());
        return worker ? worker->newlySorted() : -1;
    }

    int32_t name = -1;
};

TEST_F(QueryVectors, OrderDirectionAndPositions)
{
    const int32_t beta = item("/v/1.zqi", "beta");
    const int32_t alpha = item("/v/2.zqi", "Alpha");
    const int32_t unnamed = item("/v/3.zqi", nullptr);
    const int32_t alpha2 = item("/v/4.zqi", "Alpha");
    const int32_t upper = item("/v/5.zqi", "BETA");
    const int32_t gamma = item("/v/6.zqi", "gamma");

    // Unnamed first; equal names by item; case variants of one upper-case
    // text by string row (beta's row is older than BETA's).
    const std::vector<int32_t> ascending{unnamed, alpha, alpha2, beta, upper, gamma};
    const auto up = sorted(name, false);
    EXPECT_EQ(items(*up), ascending);
    const auto down = sorted(name, true);
    // Descending is the exact mirror of ascending, ties included: alpha2 comes before alpha here,
    // although both are named "Alpha".
    EXPECT_EQ(items(*down), std::vector<int32_t>(ascending.rbegin(), ascending.rend()));
    // indexOf() must invert at() in both directions, so a descending result has to mirror the
    // position it finds in an ascending order.
    for (const auto& v : {up, down})
        for (int32_t i = 0; i < v->size(); ++i)
            EXPECT_EQ(v->indexOf(v->at(i)), i);
    EXPECT_EQ(down->at(0), gamma);
    EXPECT_EQ(up->indexOf(999), -1);
    EXPECT_EQ(up->at(-1), -1);
    EXPECT_EQ(up->at(up->size()), -1);

    // Without a sort key: ascending item order, only the matches.
    const auto plain = db().queryResult(Query(Criterion::itemsCriterion({gamma, beta}), nullptr));
    // The criterion names gamma first, yet beta leads because it was created earlier and has the
    // lower item number.
    EXPECT_EQ(items(*plain), (std::vector<int32_t>{beta, gamma}));
    EXPECT_EQ(plain->indexOf(gamma), 1);
    EXPECT_EQ(plain->indexOf(alpha), -1);

    const Query::Vector::EmptyWorker empty;
    EXPECT_EQ(empty.size(), 0);
    EXPECT_EQ(empty.at(0), -1);
    EXPECT_EQ(empty.indexOf(0), -1);
}

TEST_F(QueryVectors, NumbersAndNoValueValue)
{
    const int32_t size = db().addKey("Size");
    const int32_t big = item("/n/big.zqi", nullptr), small = item("/n/small.zqi", nullptr),
                  zero = item("/n/zero.zqi", nullptr), negative = item("/n/neg.zqi", nullptr);
    db().setItemValue(big, size, 1000);
    db().setItemValue(small, size, 9);
    db().setItemValue(zero, size, 0);
    db().setItemValue(negative, size, -5);
    auto keys = std::make_shared<std::vector<Query::SortKey>>();
    // The key's second field is 0, and the item holding 0 comes out ahead of the one holding -5. A
    // value equal to that field is placed first instead of by its number; the rest follow as -5,
    // 9, 1000.
    keys->push_back(Query::SortKey{size, PropertyValue(0), false});
    EXPECT_EQ(items(*db().queryResult(Query(Criterion(), keys))), (std::vector<int32_t>{zero, negative, small, big}));
}

TEST_F(QueryVectors, CachedOrderSortsOnlyWhatIsNew)
{
    // The names run from "name 9" down to "name 5", so sorted order is the reverse of creation
    // order and an unsorted result would show.
    for (int i = 0; i < 5; ++i)
        item("/c/" + std::to_string(i) + ".zqi", ("name " + std::to_string(9 - i)).c_str());
    const auto first = sorted(name, false);
    EXPECT_EQ(newlySorted(first), 5);
    EXPECT_EQ(newlySorted(sorted(name, false)), 0);

    const int32_t a = item("/c/a.zqi", "name 0");
    item("/c/b.zqi", "zzz");
    item("/c/c.zqi", nullptr);
    const auto second = sorted(name, true);
    // Only the three new items count, although this query is descending and the earlier ones were
    // ascending: both directions share one cached order.
    EXPECT_EQ(newlySorted(second), 3);
    // Descending, the eight items end with "name 5", "name 0" and the unnamed one, which puts a at
    // index 6, the last but one.
    EXPECT_EQ(second->at(second->size() - 2), a);

    // A renamed item is placed anew.
    const int32_t renamed = first->at(0);
    // The item was "name 5". Its new text sorts after "zzz", so it must move to the very end of
    // the ascending order.
    db().setItemValue(renamed, name, "zzzz");
    const auto third = sorted(name, false);
    EXPECT_EQ(newlySorted(third), 1);
    EXPECT_EQ(third->at(third->size() - 1), renamed);
    // A subset of the cached order needs no sorting either.
    const auto subset = sorted(name, false, Criterion::itemsCriterion({a, renamed}));
    EXPECT_EQ(newlySorted(subset), 0);
    EXPECT_EQ(items(*subset), (std::vector<int32_t>{a, renamed}));
}

} // namespace
