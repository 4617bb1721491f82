#pragma once
// BRWS::BrowserDBQueryResult: the query model behind one database search.
// Contributors (every attribute list with ticks, the search-text field, the
// tab's type filter) each own one term, a criterion they put into the term
// set while they take part and take out before they go. The query result
// joins copies of all terms into one and-query, runs it against the content
// database with the results list's sort order, at once or on the
// database's background-job thread, and receives the result through
// queryFinished. It creates and owns what the search forms share: the set
// containers, the selection manager, the search-text holder and the slot
// ids.
//
// Holding: a caller that changes several terms in one go holds the query
// result (Hold); while held, rebuilds and runs are only recorded, and
// runPending afterwards does what was asked for, once.
//
// A background run works on its own copy of the query (so terms may change
// meanwhile) and shares the sort order by reference count; its result
// reaches queryFinished on the GUI thread through the closure queue, and
// only while this query result exists.
//
// The database tab derives from it and implements queryFinished and
// canQuery.
//
// Threads: the GUI thread only.

#include "ui/browser/model/broadcast.h"
#include "ui/browser/model/item_selection_manager.h"
#include "ui/browser/model/set_containers.h"

#include "database/attribute_definitions.h"
#include "database/bg_jobs.h"
#include "database/query.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace BRWS {

class BrowserDBQueryResult;

// A search column as the slot ids know it.
class BrowserSlot {
public:
    // What a column stores of itself: -1, its shown lists, its container's
    // id (0 without).
    struct Record {
        int32_t marker = -1;
        int32_t shownLists = 0;
        int32_t containerId = 0;
    };
    virtual ~BrowserSlot() = default;
    virtual void describe(Record& out) const = 0;
    virtual void apply(const Record& record) = 0;
};

// The slot ids of the search columns: the columns by slot id, and the
// counter new ids are drawn from (the first is 1). Adding or removing a
// slot tells the listeners.
class BrowserSlotIDs : public Broadcast {
public:
    int32_t nextId() { return ++counter_; }
    void addSlot(int32_t id, BrowserSlot* slot);
    // False, nothing told, for an id without a slot.
    bool removeSlot(int32_t id);
    BrowserSlot* slot(int32_t id) const;
    // Forgets every slot without telling the listeners (the columns are
    // being replaced at once).
    void clearSlots() { slots_.clear(); }
    const std::map<int32_t, BrowserSlot*>& slots() const { return slots_; }

private:
    std::map<int32_t, BrowserSlot*> slots_;
    int32_t counter_ = 0;
};

// The search field's term: its text and the criterion the tab makes of it.
struct SearchTextHolder {
    BrowserDBQueryResult* owner = nullptr;
    QV::DB::Query::Criterion subQuery;
    std::string text;
};

class BrowserDBQueryResult : public QV::DB::Query::Callback, public QV::DB::AsyncQueryOwner {
public:
    using Criterion = QV::DB::Query::Criterion;

    // Raises the hold count for one scope.
    class Hold {
    public:
        explicit Hold(BrowserDBQueryResult& result) : result_(result) { ++result_.holdCount_; }
        ~Hold() { --result_.holdCount_; }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        BrowserDBQueryResult& result_;
    };

    BrowserDBQueryResult();
    // Results still under way are never delivered.
    ~BrowserDBQueryResult() override;

    // The finished result of a run, on the GUI thread.
    void queryFinished(std::shared_ptr<QV::DB::Query::Vector::Worker> result) override = 0;
    // Builds the "Info" set, adds the search-text term and rebuilds (at
    // once).
    virtual void open();
    // Takes the search-text term out and rebuilds (at once).
    virtual void close();
    // Runs the query, from the terms as they are now, when the database is
    // open; always true.
    virtual bool refresh(bool inBackground);
    // False drops every run without a trace.
    virtual bool canQuery() = 0;
    // A subclass's extra criterion, and-ed to the terms; the base adds none
    // (false).
    virtual bool addConditions(Criterion& extra);

    // Joins copies of the terms (in the set's order) into the combined
    // query, then runs it; while held, only recorded.
    void rebuildQuery(bool inBackground);
    // Runs the combined query (and the extra conditions) with the sort
    // order; while held, only recorded.
    void runQuery(bool inBackground);
    // What was recorded while held: a rebuild and run, a run, or nothing (a
    // rebuild alone waits for the next rebuild).
    void runPending(bool inBackground);
    // Shares the order (no copy) and runs in the background.
    void setSortOrder(QV::DB::Query::SortKeys sortKeys);

    ItemSelectionManager& selectionManager() { return *selection_; }
    SetContainers& setContainers() { return *setContainers_; }
    SearchTextHolder& searchText() { return *searchText_; }
    BrowserSlotIDs& slotIds() { return *slotIds_; }
    // The terms; the contributors own them. Insert or erase, then rebuild.
    std::set<Criterion*>& terms() { return terms_; }
    const Criterion& combinedQuery() const { return combined_; }
    const QV::DB::Query::SortKeys& sortOrder() const { return sortKeys_; }
    // The search kind the set containers load for.
    QV::DB::AttributeContext& kindFilter() { return kindFilter_; }

    int32_t holdCount() const { return holdCount_; }
    bool queryPending() const { return queryPending_; }
    bool rebuildPending() const { return rebuildPending_; }

private:
    // Joins copies of the terms into the combined query.
    void combineTerms();

    std::set<Criterion*> terms_;
    Criterion combined_;
    QV::DB::Query::SortKeys sortKeys_;
    QV::DB::AttributeContext kindFilter_;
    std::unique_ptr<SetContainers> setContainers_;
    bool queryPending_ = false;
    bool rebuildPending_ = false;
    std::unique_ptr<ItemSelectionManager> selection_;
    std::unique_ptr<SearchTextHolder> searchText_;
    int32_t holdCount_ = 0;
    std::unique_ptr<BrowserSlotIDs> slotIds_;
};

} // namespace BRWS
