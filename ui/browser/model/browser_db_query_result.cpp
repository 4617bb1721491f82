#include "ui/browser/model/browser_db_query_result.h"

#include "database/database.h"

namespace BRWS {

namespace {

using Criterion = QV::DB::Query::Criterion;

// A copy that shares no list with the original, for a run on another
// thread while the contributors go on changing their terms.
Criterion detachedCopy(const Criterion& criterion)
{
    Criterion copy = criterion;
    if (criterion.children) {
        auto children = std::make_shared<std::vector<Criterion>>();
        children->reserve(criterion.children->size());
        for (const Criterion& child : *criterion.children)
            children->push_back(detachedCopy(child));
        copy.children = std::move(children);
    }
    if (criterion.values)
        copy.values = std::make_shared<std::vector<std::string>>(*criterion.values);
    if (criterion.items)
        copy.items = std::make_shared<std::vector<int32_t>>(*criterion.items);
    return copy;
}

} // namespace

void BrowserSlotIDs::addSlot(int32_t id, BrowserSlot* slot)
{
    slots_[id] = slot;
    broadcast();
}

bool BrowserSlotIDs::removeSlot(int32_t id)
{
    if (slots_.erase(id) == 0)
        return false;
    broadcast();
    return true;
}

BrowserSlot* BrowserSlotIDs::slot(int32_t id) const
{
    const auto found = slots_.find(id);
    return found == slots_.end() ? nullptr : found->second;
}

BrowserDBQueryResult::BrowserDBQueryResult()
    : combined_(Criterion::node(QV::DB::Query::kAll, std::make_shared<std::vector<Criterion>>()))
    , sortKeys_(std::make_shared<std::vector<QV::DB::Query::SortKey>>())
{
    selection_ = std::make_unique<ItemSelectionManager>();
    slotIds_ = std::make_unique<BrowserSlotIDs>();
    searchText_ = std::make_unique<SearchTextHolder>();
    searchText_->owner = this;
    setContainers_ = std::make_unique<SetContainers>();
}

BrowserDBQueryResult::~BrowserDBQueryResult()
{
    setContainers_.reset();
    selection_.reset();
    searchText_.reset();
    slotIds_.reset();
    QV::DB::abandonAsyncQueries(*this);
}

void BrowserDBQueryResult::open()
{
    setContainers_->buildInfoSet();
    terms_.insert(&searchText_->subQuery);
    rebuildQuery(false);
}

void BrowserDBQueryResult::close()
{
    terms_.erase(&searchText_->subQuery);
    rebuildQuery(false);
}

bool BrowserDBQueryResult::refresh(bool inBackground)
{
    if (!QV::DB::isDatabaseEnabled())
        return true;
    // A list may have changed its term without a word: a refill that drops
    // the tick of a value no longer offered does so. The run asks for the
    // terms as they are now, not as the last rebuild took them.
    if (holdCount_ > 0)
        rebuildPending_ = true;
    else
        combineTerms();
    runQuery(inBackground);
    return true;
}

bool BrowserDBQueryResult::addConditions(Criterion&)
{
    return false;
}

void BrowserDBQueryResult::rebuildQuery(bool inBackground)
{
    if (holdCount_ > 0) {
        rebuildPending_ = true;
        return;
    }
    combineTerms();
    runQuery(inBackground);
}

void BrowserDBQueryResult::combineTerms()
{
    rebuildPending_ = false;
    auto copies = std::make_shared<std::vector<Criterion>>();
    copies->reserve(terms_.size());
    for (const Criterion* term : terms_)
        copies->push_back(*term);
    combined_ = Criterion::node(QV::DB::Query::kAll, std::move(copies));
}

void BrowserDBQueryResult::runQuery(bool inBackground)
{
    if (!canQuery())
        return;
    if (holdCount_ >= 1) {
        queryPending_ = true;
        return;
    }
    queryPending_ = false;
    Criterion extra;
    addConditions(extra);
    const Criterion run = Criterion::both(combined_, extra);
    if (inBackground) {
        QV::DB::runAsyncQuery(this, QV::DB::Query(detachedCopy(run), sortKeys_), *this);
        return;
    }
    // Runs still under way in the background asked an older question: their
    // answers, arriving after this one, would replace the current results.
    QV::DB::abandonAsyncQueries(*this);
    QV::DB::Database::instance().runQuery(QV::DB::Query(run, sortKeys_), *this);
}

void BrowserDBQueryResult::runPending(bool inBackground)
{
    if (!queryPending_)
        return;
    if (rebuildPending_)
        rebuildQuery(inBackground);
    else
        runQuery(inBackground);
}

void BrowserDBQueryResult::setSortOrder(QV::DB::Query::SortKeys sortKeys)
{
    sortKeys_ = std::move(sortKeys);
    runQuery(true);
}

} // namespace BRWS
