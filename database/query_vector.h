#pragma once
// QV::DB::VectorWorker: the store's sorted query result, and the sort-order
// cache and collation ranks behind it. Built inside the database critical
// section; once built it is read-only and may be read from any thread.

#include "database/item_set.h"
#include "database/query.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QV::DB {

class SoundDatabase;

// Is item a before item b, by one sort key? Items without a value come
// first; texts compare by collation rank; ties and key -1 by item index.
// With refreshRanks the collation ranks take in the string rows added since
// the last refresh first. Copies share what they have read of the entries;
// a comparator lives no longer than the critical section it was made in.
class ItemComparator {
public:
    ItemComparator(SoundDatabase& db, const Query::SortKey& key, bool refreshRanks);
    bool operator()(int32_t a, int32_t b) const;
    const Query::SortKey& sortKey() const { return key_; }

private:
    struct Facts {
        bool hasValue = false;
        int32_t rank = 0;
        PropertyValue value;
    };
    const Facts& facts(int32_t entry) const;

    SoundDatabase* db_;
    Query::SortKey key_;
    std::shared_ptr<std::unordered_map<int32_t, Facts>> memo_;
};

class VectorWorker : public Query::Vector::Worker {
public:
    // The members of `result` in the order of the first sort key (ascending
    // item order without one). Under the database critical section.
    VectorWorker(SoundDatabase& db, const ItemSet& result, const Query::SortKeys& sortKeys);

    int32_t at(int32_t position) const override;
    int32_t size() const override { return static_cast<int32_t>(items_.size()); }
    int32_t indexOf(int32_t item) const override;

    // How many items this build had to sort (those the cached order did not
    // cover yet).
    int32_t newlySorted() const { return newlySorted_; }

private:
    bool descending_ = false;
    std::vector<int32_t> items_;                         // ascending sort order
    std::vector<std::pair<int32_t, int32_t>> positions_; // (item, position) by item
    int32_t newlySorted_ = 0;
};

// Drops one item from every cached sort order (after growing each covered
// set to the current item count), so the next sort places it anew.
void forgetSortedItem(SoundDatabase& db, int32_t item);

} // namespace QV::DB
