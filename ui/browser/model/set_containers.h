#pragma once
// BRWS::SetContainers: the registry of the attribute containers of one
// database search, and the engine of the attribute-list cascade.
//
// The registry (SetContainersBase) builds the containers of a search kind
// from the content database's attribute definitions, numbers them and
// keeps them findable by id and by identity; it builds the fixed "Info" set
// and the containers of sets the user creates. Ids: 0 none, 50 the "Info"
// set, others from 52; a container rebuilt with an identity seen before
// gets the id it had (tree levels get new ids each time).
//
// The cascade (SetContainers) keeps the attribute lists of the search
// columns in cascade order and makes every list offer only the values that
// still occur among the items matching the restriction (the tab's type
// filter) and the ticks of the lists before it.
//
// Threads: the registry is made on the GUI thread and used there (lookups,
// cascade, user sets); loadSetContainers runs on the database's
// background-job thread. A recursive lock guards the maps, lists and sets;
// the load holds it across the builders, the cascade only inside its
// lookups. What a load does off the GUI thread never reaches a control
// there: the registry's change notice and the destruction of the
// containers it replaced (whose listeners are told null) are handed to the
// GUI thread through its closure queue, and containers a lookup handed out
// stay valid until then.

#include "ui/browser/model/attributes_containers.h"
#include "ui/browser/model/broadcast.h"
#include "ui/browser/model/shared_list.h"

#include "database/attribute_definitions.h"
#include "database/query.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace BRWS {

// The working record of one attribute list during a cascade evaluation.
// Kind 0 holds attribute texts, kind 1 property value ids, kind 2 texts of
// the property key named keyName.
struct CascadeTerm {
    SharedList<std::string> values;      // kind 0: what the list may show
    SharedList<int32_t> valueIds;        // kind 1
    std::string keyName;                 // kind 2
    SharedList<std::string> keyValues;   // kind 2
    SharedList<std::string> selectedValues;    // kind 0: ticked, in row order
    SharedList<int32_t> selectedIds;           // kind 1
    SharedList<std::string> selectedKeyValues; // kind 2
    std::set<int32_t> selectedPositions; // rows of the ticked values
    int32_t combineOperator = 2;         // 2 OR (always in the cascade), 1 AND
    int32_t anchor = 0;                  // row of the list's anchor value
    int32_t kind = 0;

    // Keeps of the selection what is still available, in the available
    // order, with its new positions; the anchor follows the value it stood
    // on when that stays, else goes to the first kept position (0 without).
    void pruneSelection();
    // The combine operator over one criterion per selected value; false
    // when nothing is selected.
    bool selectionCriterion(QV::DB::Query::Criterion& out) const;
    // Every list and position emptied.
    void clearAll();
};

// Evaluates the terms in order: each keeps of its available values those
// carried by some item matching the and-query of the base list and the
// selections of the terms before it, then cuts its own selection to them.
// When no item matches, that term and every later one is emptied.
void evaluateCascadeTerms(const std::vector<QV::DB::Query::Criterion>& base, std::vector<CascadeTerm>& terms);

// What the cascade reads of one attribute list and hands back to it; the
// attribute value list implements it. GUI thread.
class CascadeList {
public:
    struct TickedRow {
        int32_t position; // the row
        std::string caption;
    };
    virtual ~CascadeList() = default;

    // The list's place in the cascade (its column's slot id).
    virtual int32_t cascadeOrder() const = 0;
    // 0 rows of attribute texts, 1 rows of property value ids; lists of
    // other kinds never join.
    virtual int32_t rowKind() const = 0;
    // The list's own query term.
    virtual QV::DB::Query::Criterion queryTerm() const = 0;
    // What the rows showed at the last rebuild (kind 0 texts, kind 1 ids).
    virtual SharedList<std::string> shownValues() const = 0;
    virtual SharedList<int32_t> shownValueIds() const = 0;
    // The ticked rows, in row order.
    virtual std::vector<TickedRow> tickedRows() const = 0;
    // The property key of kind-1 rows (a name, or a path from "." on).
    virtual std::string propertyKey() const = 0;
    // Rows from the term's values (kind 0) or value ids (kind 1), ticks
    // kept by value, without announcing a change.
    virtual void refillFromCascade(const CascadeTerm& term) = 0;
};

class SetContainersBase : public Broadcast {
public:
    static constexpr int32_t kInfoContainerId = 50;

    SetContainersBase();
    ~SetContainersBase() override;

    virtual void buildInfoSet() {}
    virtual void setRestriction(QV::DB::Query::CriterionList restriction) = 0;
    virtual void refresh() = 0;
    // Every container in id order shows all its values again and tells its
    // listeners. GUI thread.
    virtual void resetShownValues();

    // --- lookups (under the lock) ----------------------------------------
    AttributesContainerBase* findContainer(int32_t id);
    bool hasContainer(int32_t id);
    // The id of the container with exactly this identity, or 0.
    int32_t findId(const AttributesContainerIdentifier& identity);
    // Group 0: containers of set definitions; 1: user sets.
    int32_t idSetSize(int32_t group);
    std::set<int32_t> idSet(int32_t group);
    std::set<int32_t> treeIds();

    // --- building and removing -------------------------------------------
    // Rebuilds the sets and trees of a search kind (under the lock
    // throughout), then sends the change notice. Background-job thread or
    // GUI thread.
    void loadSetContainers(const QV::DB::AttributeContext& kind);
    // Stores the editable-only flag and loads.
    void reloadSetContainers(const QV::DB::AttributeContext& kind, bool editableOnly);
    // From the loaded definitions; each removes what it builds first.
    void buildSetContainers();
    void buildTreeContainers();
    // The user sets among the loaded definitions, in group 1, so that a
    // user set made before this load (or before the program last ended) can
    // be shown and edited again. Runs after the other builders.
    void buildUserSetContainers();
    void removeSetContainers();
    void removeTreeContainers();
    // Nothing for an id without a container; a tree takes its levels.
    void removeContainer(int32_t id);
    // Takes the container, enters it under its id and records its identity
    // (also as remembered). Null is ignored.
    void registerContainer(std::unique_ptr<AttributesContainerBase> container);
    // The registered container under a new name, keeping its id: its
    // identity maps' entries go and come back under the new identity. False
    // when the container is not registered under its identity.
    bool renameContainer(AttributesContainerBase* container, const std::string& name);

    // The definitions of the last load, which the builders read.
    std::vector<QV::DB::AttributeSetDefinition>& setDefinitions() { return setDefinitions_; }
    std::vector<QV::DB::AttributeTreeDefinition>& treeDefinitions() { return treeDefinitions_; }
    bool editableOnly() const { return editableOnly_; }
    // The registry's lock, for a job that runs several steps as one.
    std::recursive_mutex& lock() { return lock_; }

protected:
    // A new id (the counter after incrementing it).
    int32_t newId();
    // The remembered id of the identity, else a new one, remembered.
    int32_t rememberedId(const AttributesContainerIdentifier& identity);
    // Adds the id to group 0 or 1.
    void addToGroup(int32_t group, int32_t id);
    // Destroys every container; the cascade owner calls it while it still
    // exists, so that lists told of their containers' end may leave it.
    void destroyContainers();
    // Broadcasts now on the GUI thread, else through its closure queue.
    void notifyChange();
    bool onOwnerThread() const { return std::this_thread::get_id() == ownerThread_; }

private:
    // Destroys now on the GUI thread; from another thread the container is
    // retired and destroyed by a closure on the GUI thread.
    void dispose(std::unique_ptr<AttributesContainerBase> container);
    void freeRetired();

    std::map<int32_t, AttributesContainerBase*> byId_; // every container, tree levels too
    std::map<int32_t, std::unique_ptr<AttributesContainerBase>> owned_; // all but tree levels
    std::map<AttributesContainerIdentifier, int32_t> idsByIdentity_;
    std::map<AttributesContainerIdentifier, int32_t> rememberedIds_;
    std::recursive_mutex lock_;
    std::vector<QV::DB::AttributeSetDefinition> setDefinitions_;
    std::vector<QV::DB::AttributeTreeDefinition> treeDefinitions_;
    int32_t idCounter_ = 51;
    std::set<int32_t> treeIds_;
    std::array<std::set<int32_t>, 2> setIds_;
    bool editableOnly_ = false;

    std::thread::id ownerThread_;
    std::vector<std::unique_ptr<AttributesContainerBase>> retired_;
    // Closures posted to the GUI thread act only while this lives.
    std::shared_ptr<SetContainersBase*> alive_;
};

class SetContainers : public SetContainersBase {
public:
    SetContainers() = default;
    ~SetContainers() override;

    // The "Info" set of "Vendor", "Author" and "Bank" (once).
    void buildInfoSet() override;
    // Nothing when it is the same list.
    void setRestriction(QV::DB::Query::CriterionList restriction) override;
    // Recomputes the cascade from its first list; nothing without lists.
    void refresh() override;

    // A property container of the "Info" set, appended to `out`.
    PropertyVariantContainer* addInfoProperty(const std::string& name, std::vector<PropertyVariantContainer*>& out);
    // A container for a new user set (kind ' set' only); none when the
    // database refuses the name.
    AttributeSetContainer* createUserSet(int32_t kind, const std::string& name);
    // The value into or out of the user set the container shows; on
    // success the container is reloaded. False without container and where
    // the database refuses.
    bool addUserValue(AttributesContainerBase* container, const std::string& value);
    bool removeUserValue(AttributesContainerBase* container, const std::string& value);
    // The container's values again from its user set; then its listeners
    // are told and the cascade is refreshed.
    void reloadUserSet(AttributesContainerBase* container);
    // The user set the container shows renamed in the database and the
    // container renamed with it (same id); then its listeners are told.
    // False without container, for one not registered, or when the
    // database refuses (the name is taken by a user set or a set of the
    // database, or the old name is no user set): nothing changes then.
    bool renameUserSet(AttributesContainerBase* container, const std::string& name);

    // --- the cascade (GUI thread) ------------------------------------------
    // Sorted in by cascade order (equal orders keep their insertion
    // order); lists of row kind above 1 are ignored.
    void addCascadeList(CascadeList* list);
    void removeCascadeList(CascadeList* list);
    void clearCascadeLists();
    bool hasCascadeLists();
    bool isInCascade(const CascadeList* list);
    // Recomputes every list after this one.
    void cascadeFrom(CascadeList* list);

    QV::DB::Query::CriterionList restriction();

private:
    bool changeUserValue(AttributesContainerBase* container, const std::string& value,
                         bool (*change)(const std::string& key, const std::string& value));
    std::vector<CascadeList*> cascadeLists();
    CascadeTerm makeTerm(CascadeList& list, bool withSelection);

    QV::DB::Query::CriterionList restriction_;
    std::vector<CascadeList*> cascade_;
};

} // namespace BRWS
