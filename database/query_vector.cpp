/*
 * Puts a query's matching items into sort order and answers lookups from position to item and
 * back. Sorted orders are cached in the database for each sort key, so a new result sorts only the
 * items not seen before and merges them in. Texts are compared through ranks, whole numbers
 * derived from a sorted list of all upper-case texts. Construction uses this shared state and
 * needs the database critical section; afterwards a worker reads only its own vectors.
 * forgetSortedItem takes an item out of the cached orders so that the next result places it
 * afresh.
 */
#include "database/query_vector.h"

#include "database/content_tables.h"
#include "database/sound_database.h"
#include "database/store_internals.h"

#include <algorithm>

namespace QV::DB {

namespace {

// Extends the ranked list by the string rows added since the last refresh,
// then rebuilds the rank of every row.
void refreshRanks(SoundDatabase& db)
{
    auto& ranked = db.rankedTexts();
    auto& ranks = db.ranks();
    // The size of the rank table tells which rows are already ranked. With 3 ranks and 5 string
    // rows, rows 3 and 4 are read.
    const int32_t known = static_cast<int32_t>(ranks.size());
    const int32_t rows = db.tables().count(T::Strings);
    if (rows > known) {
        std::vector<std::pair<std::string, int32_t>> added;
        SqlQuery q = db.tables().storage().query("SELECT _row, UpperCase FROM \"PropertyStrings_B\" WHERE _row >= ? ORDER BY _row");
        q.bind(1, known);
        while (q.step())
            added.emplace_back(q.bytes(1), static_cast<int32_t>(q.integer(0)));
        std::sort(added.begin(), added.end());
        // Kept as an offset, not an iterator, because the insert may move the vector's storage.
        // Both halves are sorted at this point, as inplace_merge requires.
        const auto middle = static_cast<std::ptrdiff_t>(ranked.size());
        ranked.insert(ranked.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
        std::inplace_merge(ranked.begin(), ranked.begin() + middle, ranked.end());
    }
    int32_t largest = -1;
    for (const auto& [text, row] : ranked)
        largest = std::max(largest, row);
    // A new text can shift the rank of every text after it, so all ranks are rebuilt. A ranked
    // list of (A, 2), (B, 0), (C, 1) gives ranks 1, 2, 0 for rows 0, 1, 2. Older texts keep their
    // relative order, so cached sort orders remain valid.
    ranks.assign(static_cast<std::size_t>(largest + 1), 0);
    for (std::size_t i = 0; i < ranked.size(); ++i)
        ranks[static_cast<std::size_t>(ranked[i].second)] = static_cast<int32_t>(i);
}

int32_t rankOf(SoundDatabase& db, int32_t entry)
{
    const EntryRow row = db.tables().entry(entry);
    if (row.type != kTypeText || row.value < 0 || static_cast<std::size_t>(row.value) >= db.ranks().size())
        return 0;
    return db.ranks()[static_cast<std::size_t>(row.value)];
}

} // namespace

// The memo is behind a shared pointer because the standard algorithms copy their comparator; all
// copies then share the looked-up facts.
ItemComparator::ItemComparator(SoundDatabase& db, const Query::SortKey& key, bool refresh)
    : db_(&db), key_(key), memo_(std::make_shared<std::unordered_map<int32_t, Facts>>())
{
    if (refresh)
        refreshRanks(db);
}

const ItemComparator::Facts& ItemComparator::facts(int32_t entry) const
{
    const auto found = memo_->find(entry);
    if (found != memo_->end())
        return found->second;
    Facts facts;
    if (entry >= 0) {
        facts.value = Store::entryValue(*db_, entry);
        // With a no-value of integer 0, a stored integer 0 counts as having no value, but a stored
        // text does not.
        facts.hasValue = !(facts.value.kind() == key_.noValue.kind() && facts.value == key_.noValue);
        if (facts.value.kind() == PropertyValue::kText)
            facts.rank = rankOf(*db_, entry);
    }
    return memo_->emplace(entry, std::move(facts)).first->second;
}

// Items without a value come before those with one. Ties fall back to the item index, so two
// different items with equal values still have a fixed order.
bool ItemComparator::operator()(int32_t a, int32_t b) const
{
    const bool fallback = a < b;
    if (key_.key < 0)
        return fallback;
    // Both references stay valid even if the second lookup adds to the memo, since an
    // unordered_map does not move its elements when it grows.
    const Facts& factsA = facts(Store::entryForKey(*db_, a, key_.key));
    const Facts& factsB = facts(Store::entryForKey(*db_, b, key_.key));
    if (!factsA.hasValue || !factsB.hasValue) {
        if (!factsA.hasValue && !factsB.hasValue)
            return fallback;
        return !factsA.hasValue;
    }
    if (factsA.value.kind() == PropertyValue::kText) {
        // A text against a value of another kind ranks that value as 0.
        const int32_t rankB = factsB.value.kind() == PropertyValue::kText ? factsB.rank : 0;
        return factsA.rank == rankB ? fallback : factsA.rank < rankB;
    }
    if (factsA.value == factsB.value)
        return fallback;
    return factsA.value < factsB.value;
}

VectorWorker::VectorWorker(SoundDatabase& db, const ItemSet& result, const Query::SortKeys& sortKeys)
{
    const std::vector<int32_t> members = result.members();
    if (!sortKeys || sortKeys->empty()) {
        items_ = members;
    } else {
        // Only the first sort key is used. Its direction is applied in at and indexOf, so one
        // cached ascending order serves both directions.
        const Query::SortKey& first = sortKeys->front();
        descending_ = first.descending;
        Query::SortKey used = first;
        std::vector<int32_t> order;
        ItemSet covered(db.tables().count(T::Items));
        if (SortOrder* cached = db.sortCache().find(first.key)) {
            // Keyed by key index alone: the cached no-value value wins.
            used = cached->sortKey;
            order = cached->order;
            covered = cached->covered;
        }
        const ItemComparator less(db, used, true);
        // If the cache covers {1, 2, 3} and the result is {2, 3, 5}, only 5 is sorted and merged.
        // The cache then covers {1, 2, 3, 5}, and the filter below leaves 2, 3 and 5.
        std::vector<int32_t> added = result.minus(covered).members();
        newlySorted_ = static_cast<int32_t>(added.size());
        if (!added.empty()) {
            std::stable_sort(added.begin(), added.end(), less);
            std::vector<int32_t> merged;
            merged.reserve(order.size() + added.size());
            // Needs both ranges sorted by the same comparator, which is why the cached sort key
            // replaces the requested one above.
            std::merge(order.begin(), order.end(), added.begin(), added.end(), std::back_inserter(merged), less);
            order = std::move(merged);
            covered = covered | result;
            db.sortCache().put(first.key, SortOrder{used, order, covered});
        }
        items_.reserve(members.size());
        for (const int32_t item : order)
            if (result.contains(item))
                items_.push_back(item);
    }
    positions_.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i)
        positions_.emplace_back(items_[i], static_cast<int32_t>(i));
    // Sorted by item so that indexOf can use a binary search.
    std::stable_sort(positions_.begin(), positions_.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
}

int32_t VectorWorker::at(int32_t position) const
{
    const int32_t count = size();
    if (position < 0 || position >= count)
        return -1;
    // Descending results are read from the end: with 5 items, position 0 gives stored index 4.
    // indexOf mirrors in the same way, so the two stay inverse.
    return items_[static_cast<std::size_t>(descending_ ? count - 1 - position : position)];
}

int32_t VectorWorker::indexOf(int32_t item) const
{
    const auto it = std::lower_bound(positions_.begin(), positions_.end(), item,
                                     [](const auto& pair, int32_t wanted) { return pair.first < wanted; });
    if (it == positions_.end() || it->first != item)
        return -1;
    return descending_ ? size() - 1 - it->second : it->second;
}

void forgetSortedItem(SoundDatabase& db, int32_t item)
{
    const int32_t count = db.tables().count(T::Items);
    for (auto& [key, entry] : db.sortCache().entries()) {
        // The item table may have grown since this order was cached, so the set is brought to the
        // current count before the item is looked up.
        entry.covered.grow(count);
        if (!entry.covered.contains(item))
            continue;
        auto& order = entry.order;
        // Found by position under the order's comparator when the item's
        // stored values are still those it was placed by; otherwise by scan.
        const ItemComparator less(db, entry.sortKey, false);
        auto it = std::lower_bound(order.begin(), order.end(), item, less);
        if (it == order.end() || *it != item)
            it = std::find(order.begin(), order.end(), item);
        if (it != order.end())
            order.erase(it);
        // Must go together with the removal from the order. An item still covered but not in the
        // order would be missing from later results, and one in the order but not covered would be
        // merged in twice.
        entry.covered.erase(item);
    }
}

} // namespace QV::DB
