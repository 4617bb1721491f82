/*
 * Builds attribute containers from the database's definitions, registers them under ids, and
 * recomputes what the search columns' lists offer. A load collects the definitions and then runs
 * the set, tree and user set builders in that order under one recursive lock; remembered
 * identities give rebuilt containers their old ids. A container removed on another thread waits in
 * a retired list until a closure posted to the GUI thread destroys it. The cascade copies its
 * lists into terms, narrows each term by the restriction and by the ticks before it, and hands the
 * results back to the lists.
 */
#include "ui/browser/model/set_containers.h"

#include "database/database.h"

#include "engine/base/gui_calls.h"

#include <algorithm>

namespace BRWS {

namespace {

using QV::DB::Database;
using QV::DB::Query;
using Criterion = QV::DB::Query::Criterion;
using Lock = std::lock_guard<std::recursive_mutex>;

constexpr const char* kInfoSetName = "Info";
// User sets are looked up in this context whatever search kind the registry has loaded.
constexpr const char* kUserSetKind = "Sound";

std::vector<std::string> setValues(const std::string& key)
{
    Database& db = Database::instance();
    const int32_t set = db.findSet(key);
    // A negative index means the database has no set of that key; the container is then built with
    // no values.
    return set >= 0 ? db.setMembers(set) : std::vector<std::string>();
}

// The user set of that key, kind 0, among the "Sound" definitions.
bool findUserSetDefinition(const std::string& key, QV::DB::AttributeSetDefinition& out)
{
    std::vector<QV::DB::AttributeSetDefinition> definitions;
    // Collected anew instead of searched in setDefinitions_, because a set created or renamed
    // since the last load is not in there under its present name.
    QV::DB::collectSetsForContext(QV::DB::AttributeContext{kUserSetKind, {}, {}}, false, definitions);
    for (const QV::DB::AttributeSetDefinition& definition : definitions) {
        if (definition.key == key && definition.user && definition.source == QV::DB::kSourceOwnValues) {
            out = definition;
            return true;
        }
    }
    return false;
}

// The selection of one kind cut to what is available (see pruneSelection).
template <class T>
void pruneList(const std::vector<T>& available, SharedList<T>& selection, std::set<int32_t>& positions,
               int32_t& anchor)
{
    // The set iterates in ascending order and the selection is in row order, so oldPositions[i] is
    // the row of selected[i]. Example: available {A, C, D}, selection {B, D} on rows {1, 3},
    // anchor 3. B is dropped, D is found at 2, and both the position and the anchor become 2. With
    // the anchor on row 1 it would lose its value B and go to 2 as the first kept row.
    const std::vector<int32_t> oldPositions(positions.begin(), positions.end());
    std::vector<T> kept;
    std::set<int32_t> newPositions;
    bool anchorFollowed = false;
    std::size_t from = 0;
    const std::vector<T>& selected = selection.values();
    for (std::size_t i = 0; i < selected.size(); ++i) {
        // The search resumes at the last hit instead of at the start, which works only because
        // both lists are in the same order. A value that is not found leaves the starting point
        // where it was.
        const auto found = std::find(available.begin() + static_cast<std::ptrdiff_t>(from), available.end(),
                                     selected[i]);
        if (found == available.end())
            continue;
        from = static_cast<std::size_t>(found - available.begin());
        const int32_t position = static_cast<int32_t>(from);
        kept.push_back(selected[i]);
        newPositions.insert(position);
        // The flag stops a second move: once the anchor holds a new position, comparing it with a
        // later old position would mix two numberings. The size check covers a selection with more
        // values than positions, since a set drops repeated rows.
        if (!anchorFollowed && i < oldPositions.size() && oldPositions[i] == anchor) {
            anchor = position;
            anchorFollowed = true;
        }
    }
    if (!anchorFollowed)
        anchor = newPositions.empty() ? 0 : *newPositions.begin();
    positions = std::move(newPositions);
    // Only values of the selection go into kept, so equal sizes mean that nothing was dropped and
    // the list can stay. The assignment comes last because selected was read from the list it
    // replaces.
    if (kept.size() != selected.size())
        selection = SharedList<T>(std::move(kept));
}

} // namespace

// ------------------------------------------------------------------ the term

void CascadeTerm::pruneSelection()
{
    // The three kinds differ only in the pair of lists they compare; positions and anchor are
    // shared fields. A term of another kind keeps its selection as it is.
    switch (kind) {
    case 0:
        pruneList(values.values(), selectedValues, selectedPositions, anchor);
        break;
    case 1:
        pruneList(valueIds.values(), selectedIds, selectedPositions, anchor);
        break;
    case 2:
        pruneList(keyValues.values(), selectedKeyValues, selectedPositions, anchor);
        break;
    default:
        break;
    }
}

bool CascadeTerm::selectionCriterion(Criterion& out) const
{
    Query::CriterionList parts;
    switch (kind) {
    case 0:
        parts = Criterion::attributeCriteria(selectedValues.values());
        break;
    case 1:
        parts = Criterion::entryCriteria(selectedIds.values());
        break;
    case 2:
        // Kind 2 stores its key as a path, which is resolved to the database's key at each call.
        parts = Criterion::valueCriteria(Database::instance().keyForPath(keyName), selectedKeyValues.values());
        break;
    default:
        return false;
    }
    // On false, out is left untouched, so a caller that reuses a criterion has to reset it first.
    if (!parts || parts->empty())
        return false;
    // Only 1 asks for items carrying all selected values; any other operator value is treated as
    // or.
    out = Criterion::node(combineOperator == 1 ? Query::kAll : Query::kAny, parts);
    return true;
}

// Used when no item can match any more. The kind, key name, combine operator and anchor stay, so
// the term can still be handed to its list, which then shows no rows.
void CascadeTerm::clearAll()
{
    values = {};
    valueIds = {};
    keyValues = {};
    selectedValues = {};
    selectedIds = {};
    selectedKeyValues = {};
    selectedPositions.clear();
}

void evaluateCascadeTerms(const std::vector<Criterion>& base, std::vector<CascadeTerm>& terms)
{
    // The scope holds the items matching everything so far, so each step
    // narrows it by what was added since the last one.
    QV::DB::ItemScope scope;
    // The whole base list becomes one and-node, so the first term is narrowed by all of it at
    // once. With base {X}, ticks A in the first term and B in the second, the steps add X, then A,
    // then B, and the third term sees items matching all three.
    Criterion added = Criterion::node(Query::kAll, std::make_shared<std::vector<Criterion>>(base));
    bool matching = true;
    for (CascadeTerm& term : terms) {
        // Once false, matching stays false: the remaining terms skip the database and are emptied
        // below.
        if (matching) {
            switch (term.kind) {
            case 0:
                matching = scope.narrowAttributes(added, term.values.edit());
                break;
            case 1:
                matching = scope.narrowEntries(added, term.valueIds.edit());
                break;
            case 2:
                matching = scope.narrowValues(added, Database::instance().keyForPath(term.keyName),
                                              term.keyValues.edit());
                break;
            default:
                matching = false;
                break;
            }
        }
        if (!matching) {
            term.clearAll();
            continue;
        }
        // Pruning has to come before the criterion is built, otherwise a tick on a value that has
        // just vanished would still narrow the later terms.
        term.pruneSelection();
        // Reset because selectionCriterion leaves its argument alone when nothing is selected, and
        // the previous term's criterion would be added a second time. Its return value is not
        // needed here for the same reason.
        added = Criterion();
        term.selectionCriterion(added);
    }
}

// ------------------------------------------------------------------ registry

SetContainersBase::SetContainersBase()
    : ownerThread_(std::this_thread::get_id()), alive_(std::make_shared<SetContainersBase*>(this))
{
}

SetContainersBase::~SetContainersBase()
{
    // Dropped before the containers go, so a change notice or disposal still queued for the GUI
    // thread finds the weak pointer expired and does not use the registry.
    alive_.reset();
    destroyContainers();
}

void SetContainersBase::destroyContainers()
{
    std::map<int32_t, std::unique_ptr<AttributesContainerBase>> owned;
    std::vector<std::unique_ptr<AttributesContainerBase>> retired;
    {
        // Everything is moved into locals and the maps are emptied before the first container
        // dies, so a listener that looks up an id during the destruction gets null and not a
        // container that is half gone. The remembered ids are kept.
        Lock hold(lock_);
        owned.swap(owned_);
        retired.swap(retired_);
        byId_.clear();
        idsByIdentity_.clear();
        treeIds_.clear();
        setIds_[0].clear();
        setIds_[1].clear();
    }
    // Outside the lock: their listeners are told now and may call back.
    owned.clear();
    retired.clear();
}

void SetContainersBase::resetShownValues()
{
    // The pointers are copied out so that the listeners are called after this function has
    // released the lock and not in the middle of iterating byId_.
    std::vector<AttributesContainerBase*> containers;
    {
        Lock hold(lock_);
        for (const auto& [id, container] : byId_)
            containers.push_back(container);
    }
    for (AttributesContainerBase* container : containers) {
        container->showAllValues();
        container->broadcaster().broadcast();
    }
}

AttributesContainerBase* SetContainersBase::findContainer(int32_t id)
{
    Lock hold(lock_);
    const auto found = byId_.find(id);
    return found == byId_.end() ? nullptr : found->second;
}

bool SetContainersBase::hasContainer(int32_t id)
{
    return findContainer(id) != nullptr;
}

int32_t SetContainersBase::findId(const AttributesContainerIdentifier& identity)
{
    Lock hold(lock_);
    const auto found = idsByIdentity_.find(identity);
    // 0 can stand for no container because the ids in use start at 50.
    return found == idsByIdentity_.end() ? 0 : found->second;
}

int32_t SetContainersBase::idSetSize(int32_t group)
{
    Lock hold(lock_);
    // Any group other than 0 and 1 counts as empty; without the test the number would index past
    // the two-element array.
    return group == 0 || group == 1 ? static_cast<int32_t>(setIds_[static_cast<std::size_t>(group)].size()) : 0;
}

std::set<int32_t> SetContainersBase::idSet(int32_t group)
{
    Lock hold(lock_);
    return group == 0 || group == 1 ? setIds_[static_cast<std::size_t>(group)] : std::set<int32_t>();
}

std::set<int32_t> SetContainersBase::treeIds()
{
    Lock hold(lock_);
    return treeIds_;
}

void SetContainersBase::loadSetContainers(const QV::DB::AttributeContext& kind)
{
    // Held across all builders, so lookups from the GUI thread wait and see either the old
    // containers or the complete new ones. The builders and lookups called below lock again, which
    // the recursive mutex permits.
    Lock hold(lock_);
    setDefinitions_.clear();
    treeDefinitions_.clear();
    QV::DB::collectSetsForContext(kind, editableOnly_, setDefinitions_);
    QV::DB::buildAttributeTrees(kind, editableOnly_, treeDefinitions_);
    // This step removes the containers of both groups, user sets included, so
    // buildUserSetContainers has to follow it to bring the user sets back.
    buildSetContainers();
    buildTreeContainers();
    buildUserSetContainers();
    notifyChange();
}

void SetContainersBase::reloadSetContainers(const QV::DB::AttributeContext& kind, bool editableOnly)
{
    Lock hold(lock_);
    editableOnly_ = editableOnly;
    loadSetContainers(kind);
}

void SetContainersBase::buildSetContainers()
{
    Lock hold(lock_);
    removeSetContainers();
    std::set<std::string> built;
    for (const QV::DB::AttributeSetDefinition& definition : setDefinitions_) {
        // User sets are built on their own, into group 1.
        if (definition.user)
            continue;
        // Only a property source that is not derived reads its values from the property. A derived
        // property source is built like a set with own values, from the members stored under its
        // key; definitions with any other source are skipped.
        const bool property = definition.source == QV::DB::kSourceProperty && !definition.derived;
        if (!property && definition.source != QV::DB::kSourceOwnValues
            && definition.source != QV::DB::kSourceProperty)
            continue;
        // A later definition of a key already built is passed over.
        if (!built.insert(definition.key).second)
            continue;
        const AttributesContainerIdentifier identity(definition.key,
                                                     property ? kPropertyContainerKind : kSetContainerKind, 0, 0);
        // Removal takes an identity out of idsByIdentity_ but not out of rememberedIds_, which is
        // how a set rebuilt by a later load finds the id it had.
        const int32_t id = rememberedId(identity);
        std::unique_ptr<AttributesContainerBase> made;
        if (property) {
            auto container = std::make_unique<PropertyVariantContainer>(id, definition.key, definition.sort, 0);
            container->setDefinition(definition);
            container->loadValues();
            made = std::move(container);
        } else {
            auto container
                = std::make_unique<AttributeSetContainer>(id, definition.key, kSetContainerKind, 0, definition.sort, 0);
            container->setDefinition(definition);
            container->setValuesFromList(setValues(definition.key));
            made = std::move(container);
        }
        registerContainer(std::move(made));
        setIds_[0].insert(id);
    }
}

void SetContainersBase::buildUserSetContainers()
{
    Lock hold(lock_);
    for (const QV::DB::AttributeSetDefinition& definition : setDefinitions_) {
        if (!definition.user || definition.source != QV::DB::kSourceOwnValues)
            continue;
        const AttributesContainerIdentifier identity(definition.key, kSetContainerKind, 1, 0);
        // Passes over a second definition of the same key and a user set that is still registered;
        // building it again would replace the container under the same id.
        if (findId(identity) != 0)
            continue;
        const int32_t id = rememberedId(identity);
        auto container = std::make_unique<AttributeSetContainer>(id, definition.key, kSetContainerKind, 1, false, 0);
        container->setDefinition(definition);
        container->setValuesFromList(setValues(definition.key));
        registerContainer(std::move(container));
        setIds_[1].insert(id);
    }
}

void SetContainersBase::buildTreeContainers()
{
    Lock hold(lock_);
    removeTreeContainers();
    for (const QV::DB::AttributeTreeDefinition& definition : treeDefinitions_) {
        const AttributesContainerIdentifier identity(definition.name, kTreeContainerKind, 0, 0);
        // The old trees are gone by now, so a hit comes from an earlier definition of the same
        // name in this list. That tree keeps its first definition, and its second level is updated
        // with no first-level value chosen.
        if (const int32_t existing = findId(identity)) {
            if (auto* tree = dynamic_cast<AttributesTreesContainer*>(findContainer(existing)))
                tree->updateSecondLevel({}, false);
            treeIds_.insert(existing);
            continue;
        }
        const int32_t id = rememberedId(identity);
        auto tree = std::make_unique<AttributesTreesContainer>(id, definition.name);
        tree->setTreeDefinition(definition);
        // Drawn in two statements because the order in which function arguments are evaluated is
        // not fixed; this way the first level has the lower id.
        const int32_t first = newId();
        const int32_t second = newId();
        tree->buildLevels(first, second);
        // The levels are entered in byId_ only, since owned_ holds just the tree. This happens
        // before the tree is moved away, and removeContainer takes the entries out again along
        // with the tree.
        for (AttributesTreeSubAttributesContainer* level : tree->allValues())
            byId_[level->id()] = level;
        registerContainer(std::move(tree));
        treeIds_.insert(id);
    }
}

void SetContainersBase::removeSetContainers()
{
    Lock hold(lock_);
    for (std::set<int32_t>& group : setIds_) {
        // The ids are taken out before any container is removed, because listeners told of a
        // removal may ask for the group. A moved-from set has no guaranteed content, hence the
        // explicit clear.
        const std::set<int32_t> ids = std::move(group);
        group.clear();
        for (const int32_t id : ids)
            removeContainer(id);
    }
}

void SetContainersBase::removeTreeContainers()
{
    Lock hold(lock_);
    const std::set<int32_t> ids = std::move(treeIds_);
    treeIds_.clear();
    for (const int32_t id : ids)
        removeContainer(id);
}

void SetContainersBase::removeContainer(int32_t id)
{
    std::unique_ptr<AttributesContainerBase> container;
    {
        Lock hold(lock_);
        // The search goes through owned_ and not byId_, so the id of a tree level is ignored like
        // an unknown one: a level goes only with its tree.
        const auto found = owned_.find(id);
        if (found == owned_.end())
            return;
        container = std::move(found->second);
        owned_.erase(found);
        if (auto* tree = dynamic_cast<AttributesTreesContainer*>(container.get()))
            for (AttributesTreeSubAttributesContainer* level : tree->allValues())
                byId_.erase(level->id());
        const auto identity = idsByIdentity_.find(container->identity());
        // The identity may have passed to a newer container. If it was registered with id 60 and
        // then with 75, removing 60 must leave the entry that leads to 75.
        if (identity != idsByIdentity_.end() && identity->second == id)
            idsByIdentity_.erase(identity);
        byId_.erase(id);
    }
    // Runs after all map entries are gone, so listeners that hear of the container's end can no
    // longer look it up.
    dispose(std::move(container));
}

void SetContainersBase::registerContainer(std::unique_ptr<AttributesContainerBase> container)
{
    if (!container)
        return;
    Lock hold(lock_);
    const int32_t id = container->id();
    const AttributesContainerIdentifier identity = container->identity();
    // An id taken twice: the newer container replaces the older.
    if (owned_.count(id))
        removeContainer(id);
    byId_[id] = container.get();
    idsByIdentity_[identity] = id;
    rememberedIds_[identity] = id;
    owned_[id] = std::move(container);
}

bool SetContainersBase::renameContainer(AttributesContainerBase* container, const std::string& name)
{
    Lock hold(lock_);
    if (!container)
        return false;
    // The identity is built from the current name, so the old one has to be saved before the name
    // changes or its map entries could not be found again.
    const AttributesContainerIdentifier old = container->identity();
    const auto found = idsByIdentity_.find(old);
    if (found == idsByIdentity_.end() || found->second != container->id())
        return false;
    idsByIdentity_.erase(found);
    rememberedIds_.erase(old);
    container->name = name;
    // The definition's name and key follow the container's name, because user sets are found by
    // comparing the definition key with that name.
    if (auto* set = dynamic_cast<DefaultAttributeSetContainer*>(container)) {
        QV::DB::AttributeSetDefinition definition = *set->definition();
        definition.name = definition.key = name;
        set->setDefinition(definition);
    }
    idsByIdentity_[container->identity()] = container->id();
    // A later load looks up the new identity here and gives the set the same id. The old name was
    // forgotten above, so a new set of that name gets an id of its own.
    rememberedIds_[container->identity()] = container->id();
    return true;
}

int32_t SetContainersBase::newId()
{
    Lock hold(lock_);
    return ++idCounter_;
}

int32_t SetContainersBase::rememberedId(const AttributesContainerIdentifier& identity)
{
    Lock hold(lock_);
    const auto found = rememberedIds_.find(identity);
    if (found != rememberedIds_.end())
        return found->second;
    // The counter is raised before use and starts at 51, so the first id is 52 and
    // kInfoContainerId is not handed out.
    const int32_t id = newId();
    rememberedIds_[identity] = id;
    return id;
}

void SetContainersBase::addToGroup(int32_t group, int32_t id)
{
    Lock hold(lock_);
    if (group == 0 || group == 1)
        setIds_[static_cast<std::size_t>(group)].insert(id);
}

void SetContainersBase::notifyChange()
{
    if (onOwnerThread()) {
        broadcast();
        return;
    }
    // The closure holds a weak pointer and not this, since the registry may be destroyed before
    // the GUI thread gets to run it.
    std::weak_ptr<SetContainersBase*> alive = alive_;
    invokeInGuiThread([alive] {
        if (const std::shared_ptr<SetContainersBase*> registry = alive.lock())
            (*registry)->broadcast();
    });
}

void SetContainersBase::dispose(std::unique_ptr<AttributesContainerBase> container)
{
    if (!container)
        return;
    if (onOwnerThread()) {
        container.reset();
        return;
    }
    {
        Lock hold(lock_);
        // Kept alive here so that pointers handed out by earlier lookups stay usable on the GUI
        // thread until the closure runs. Each retired container posts a closure; the first to run
        // frees all that are waiting, and a later one may find the list empty.
        retired_.push_back(std::move(container));
    }
    std::weak_ptr<SetContainersBase*> alive = alive_;
    invokeInGuiThread([alive] {
        if (const std::shared_ptr<SetContainersBase*> registry = alive.lock())
            (*registry)->freeRetired();
    });
}

void SetContainersBase::freeRetired()
{
    std::vector<std::unique_ptr<AttributesContainerBase>> retired;
    {
        Lock hold(lock_);
        // Swapped out under the lock and destroyed after it is released, so a listener that
        // retires or looks up containers does not touch the list being emptied.
        retired.swap(retired_);
    }
    retired.clear();
}

// ------------------------------------------------------------------- search

SetContainers::~SetContainers()
{
    {
        Lock hold(lock());
        cascade_.clear();
        restriction_.reset();
    }
    // The base destructor calls this again when cascade_ no longer exists, and by then there is no
    // container left whose listeners could reach for it.
    destroyContainers();
}

void SetContainers::buildInfoSet()
{
    Lock hold(lock());
    if (hasContainer(kInfoContainerId))
        return;
    std::vector<PropertyVariantContainer*> properties;
    // Neither these containers nor the info set are entered in setIds_, so removeSetContainers
    // passes over them and they outlast every load.
    for (const char* name : {"Vendor", "Author", "Bank"})
        addInfoProperty(name, properties);
    auto info = std::make_unique<InfoSetContainer>(kInfoContainerId, kInfoSetName, kInfoContainerKind, 0, false, 0);
    info->setValues(properties);
    registerContainer(std::move(info));
}

PropertyVariantContainer* SetContainers::addInfoProperty(const std::string& name,
                                                         std::vector<PropertyVariantContainer*>& out)
{
    Lock hold(lock());
    auto container = std::make_unique<PropertyVariantContainer>(newId(), name, true, 1);
    // Filled in by hand instead of being taken from the loaded definitions, so the info properties
    // can be built before any load. Name, key and property are all the given name.
    QV::DB::AttributeSetDefinition definition;
    definition.name = definition.key = definition.property = name;
    definition.selection = QV::DB::kSelectSingle;
    definition.query = QV::DB::kQueryOr;
    definition.derived = false;
    definition.allowEdit = false;
    definition.sort = true;
    definition.source = QV::DB::kSourceProperty;
    definition.user = false;
    container->setDefinition(definition);
    PropertyVariantContainer* made = container.get();
    // The caller gets a plain pointer; the registry takes ownership below, so the pointer is valid
    // only as long as the container stays registered.
    out.push_back(made);
    registerContainer(std::move(container));
    return made;
}

void SetContainers::setRestriction(Query::CriterionList restriction)
{
    Lock hold(lock());
    // Compares the shared pointers and not the criteria, so another list with equal content still
    // replaces the old one. The cascade is not recomputed here; that takes a call to refresh.
    if (restriction == restriction_)
        return;
    restriction_ = std::move(restriction);
}

Query::CriterionList SetContainers::restriction()
{
    Lock hold(lock());
    return restriction_;
}

AttributeSetContainer* SetContainers::createUserSet(int32_t kind, const std::string& name)
{
    Lock hold(lock());
    if (kind != kSetContainerKind)
        return nullptr;
    if (!QV::DB::createUserSet(name))
        return nullptr;
    QV::DB::AttributeSetDefinition definition;
    // Read back from the database after creation, so the container works with the stored
    // definition and not with one assembled from the name.
    if (!findUserSetDefinition(name, definition))
        return nullptr;
    auto container = std::make_unique<AttributeSetContainer>(newId(), definition.key, kSetContainerKind, 1, false, 0);
    container->setDefinition(definition);
    container->setValuesFromList(setValues(definition.key));
    AttributeSetContainer* made = container.get();
    const int32_t id = made->id();
    registerContainer(std::move(container));
    // Membership in group 1 is what lets the next load remove this container and rebuild it;
    // registerContainer has remembered its id, so the rebuilt one gets it again.
    addToGroup(1, id);
    notifyChange();
    return made;
}

bool SetContainers::addUserValue(AttributesContainerBase* container, const std::string& value)
{
    return changeUserValue(container, value, QV::DB::addUserSetValue);
}

bool SetContainers::removeUserValue(AttributesContainerBase* container, const std::string& value)
{
    return changeUserValue(container, value, QV::DB::removeUserSetValue);
}

bool SetContainers::changeUserValue(AttributesContainerBase* container, const std::string& value,
                                    bool (*change)(const std::string& key, const std::string& value))
{
    Lock hold(lock());
    // The container's name serves as the key of the user set. When the database refuses the
    // change, nothing is reloaded and no listener is told.
    if (!container || !change(container->name, value))
        return false;
    reloadUserSet(container);
    return true;
}

void SetContainers::reloadUserSet(AttributesContainerBase* container)
{
    {
        Lock hold(lock());
        auto* set = dynamic_cast<AttributeSetContainer*>(container);
        QV::DB::AttributeSetDefinition definition;
        // A container of another type, or one whose name is no user set, keeps its values and
        // sends no notice, but the cascade is still refreshed below.
        if (set && findUserSetDefinition(set->name, definition)) {
            set->setValuesFromList(setValues(definition.key));
            set->broadcaster().broadcast();
        }
    }
    refresh();
}

bool SetContainers::renameUserSet(AttributesContainerBase* container, const std::string& name)
{
    {
        Lock hold(lock());
        // The same test as in renameContainer, made here first so that an unregistered container
        // is turned away before the database has been changed.
        if (!container || findId(container->identity()) != container->id())
            return false;
        if (!QV::DB::renameUserSet(container->name, name))
            return false;
        if (!renameContainer(container, name))
            return false;
    }
    container->broadcaster().broadcast();
    return true;
}

// ------------------------------------------------------------------ cascade

void SetContainers::addCascadeList(CascadeList* list)
{
    if (!list || list->rowKind() > 1)
        return;
    Lock hold(lock());
    const int32_t order = list->cascadeOrder();
    // Finds the first list with a strictly greater order and inserts before it. With orders 1, 3,
    // 3, 5 a new 3 goes between the second 3 and the 5.
    const auto at = std::find_if(cascade_.begin(), cascade_.end(),
                                 [&](const CascadeList* other) { return other->cascadeOrder() > order; });
    cascade_.insert(at, list);
}

void SetContainers::removeCascadeList(CascadeList* list)
{
    Lock hold(lock());
    std::erase(cascade_, list);
}

void SetContainers::clearCascadeLists()
{
    Lock hold(lock());
    cascade_.clear();
}

bool SetContainers::hasCascadeLists()
{
    Lock hold(lock());
    return !cascade_.empty();
}

bool SetContainers::isInCascade(const CascadeList* list)
{
    Lock hold(lock());
    return std::find(cascade_.begin(), cascade_.end(), list) != cascade_.end();
}

std::vector<CascadeList*> SetContainers::cascadeLists()
{
    Lock hold(lock());
    // A copy, so that a cascade run works on a fixed sequence without holding the lock, even when
    // a list joins or leaves meanwhile.
    return cascade_;
}

CascadeTerm SetContainers::makeTerm(CascadeList& list, bool withSelection)
{
    CascadeTerm term;
    term.kind = list.rowKind();
    const std::vector<CascadeList::TickedRow> ticked = withSelection ? list.tickedRows()
                                                                     : std::vector<CascadeList::TickedRow>();
    if (term.kind == 0) {
        term.values = list.shownValues();
        std::vector<std::string> selected;
        for (const CascadeList::TickedRow& row : ticked) {
            selected.push_back(row.caption);
            // Values and positions are gathered from the same rows in row order, which is the
            // pairing that pruning relies on to move the anchor.
            term.selectedPositions.insert(row.position);
        }
        term.selectedValues = SharedList<std::string>(std::move(selected));
    } else if (term.kind == 1) {
        term.valueIds = list.shownValueIds();
        Database& db = Database::instance();
        // The key is only needed to turn ticked captions into value ids, so without ticks the
        // database is not asked and the -1 is never used.
        const int32_t key = ticked.empty() ? -1 : db.keyForPath(list.propertyKey());
        std::vector<int32_t> selected;
        for (const CascadeList::TickedRow& row : ticked) {
            selected.push_back(db.findValueEntry(key, QV::DB::PropertyValue(row.caption)));
            term.selectedPositions.insert(row.position);
        }
        term.selectedIds = SharedList<int32_t>(std::move(selected));
    }
    return term;
}

void SetContainers::cascadeFrom(CascadeList* list)
{
    const std::vector<CascadeList*> lists = cascadeLists();
    const auto at = std::find(lists.begin(), lists.end(), list);
    if (at == lists.end())
        return;
    std::vector<Criterion> base;
    if (const Query::CriterionList restricted = restriction())
        base = *restricted;
    // The lists up to and including the given one count as they stand. For lists 1 to 4 and a
    // start at 2, the base is the restriction plus the terms of 1 and 2, and only 3 and 4 are
    // evaluated. The restriction was copied, so adding to it does not alter the shared list.
    for (auto it = lists.begin(); it != at + 1; ++it)
        base.push_back((*it)->queryTerm());
    std::vector<CascadeTerm> terms;
    for (auto it = at + 1; it != lists.end(); ++it)
        terms.push_back(makeTerm(**it, true));
    if (terms.empty())
        return;
    evaluateCascadeTerms(base, terms);
    // terms[i] belongs to the list i + 1 places after the start. Lists are refilled only after all
    // terms are evaluated, and a refill announces no change, so it does not set off another
    // cascade.
    for (std::size_t i = 0; i < terms.size(); ++i)
        (*(at + 1 + static_cast<std::ptrdiff_t>(i)))->refillFromCascade(terms[i]);
}

void SetContainers::refresh()
{
    const std::vector<CascadeList*> lists = cascadeLists();
    if (lists.empty())
        return;
    std::vector<Criterion> base;
    if (const Query::CriterionList restricted = restriction())
        base = *restricted;
    // The first list has no list before it, so only the restriction narrows it. Its ticks are left
    // out because no later term in this evaluation would use them.
    std::vector<CascadeTerm> first{makeTerm(*lists.front(), false)};
    evaluateCascadeTerms(base, first);
    lists.front()->refillFromCascade(first.front());
    // Has to follow the refill: the first list's query term goes into the base of this step, and
    // before the refill it could still contain ticks that the restriction has just ruled out.
    cascadeFrom(lists.front());
}

} // namespace BRWS
