/*
 * Builds and changes trees of shared items and tells listeners what changes. An operation first
 * checks its arguments, then alters the child lists through appendChild and removeChild, with
 * events sent before, after or on both sides of that step; notify calls the listeners under the
 * lock. The free functions walk, search, copy and sort, and copyItem adds through the tree so that
 * its additions are told as well. A combined tree listens to its sources, mirrors the primary
 * root's top level in its own root and passes events on with that root swapped in.
 */
#include "ui/quickload/quick_load_tree.h"

#include "app/browser_names.h"
#include "engine/text/utf8_compare.h"
#include "platform/text/utf_text.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <new>

namespace QL {

namespace {

const ItemList& emptyList()
{
    // Shared by all unpopulated folders, so children() can hand out a pointer to it, and null
    // still means an entry.
    static const ItemList empty;
    return empty;
}

// The display order's key of one item.
struct SortKey {
    ItemRef item;
    bool validName;
};

bool displayBefore(const SortKey& a, const SortKey& b)
{
    if (a.item->sortRank() != b.item->sortRank())
        return a.item->sortRank() < b.item->sortRank();
    // Two valid names go to compareUtf8, two invalid ones to a byte comparison, and a mixed pair
    // is settled here, so compareUtf8 never gets an invalid name.
    if (a.validName != b.validName)
        return a.validName;
    if (!a.validName)
        return a.item->name() < b.item->name();
    return compareUtf8(a.item->name(), b.item->name(), false) < 0;
}

} // namespace

const ItemList* Node::children() const noexcept { return populated_ ? NodeBase::children() : &emptyList(); }

NodeBase* asFolder(const ItemRef& item) noexcept
{
    return item && !item->isLeaf() ? static_cast<NodeBase*>(item.get()) : nullptr;
}

// --- Listener defaults ---------------------------------------------------------------------

void TreeListener::itemAdded(const NodeRef&, const ItemRef&) {}
void TreeListener::itemRemoving(const NodeRef&, const ItemRef&) {}
void TreeListener::childrenChanged(const NodeRef&) {}
void TreeListener::itemMoving(const NodeRef&, const NodeRef&, const ItemRef&) {}
void TreeListener::itemMoved(const NodeRef&, const NodeRef&, const ItemRef&) {}
void TreeListener::itemRenamed(const NodeRef&, const ItemRef&) {}
void TreeListener::treeLoaded(Tree&) {}
void TreeListener::treeDestroyed(Tree&) {}

// --- Listener support ----------------------------------------------------------------------

TreeListenerSupport::TreeListenerSupport()
{
    if (!lock_.create())
        throw std::bad_alloc();
}

TreeListenerSupport::~TreeListenerSupport() { lock_.destroy(); }

void TreeListenerSupport::addListener(TreeListener* listener)
{
    QV::GP::ScopedCriticalSection hold(lock_);
    listeners_.push_back(listener);
}

void TreeListenerSupport::removeListener(TreeListener* listener)
{
    QV::GP::ScopedCriticalSection hold(lock_);
    // The lock is re-entrant, so a walk seen here belongs to the calling thread itself. Erasing
    // would shift the later listeners under the walk's index: with A, B, C and B removing A, C
    // would move to index 1 and be skipped.
    if (walks_ > 0) {
        for (TreeListener*& held : listeners_)
            if (held == listener) {
                held = nullptr;
                holes_ = true;
            }
        return;
    }
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
}

std::vector<TreeListener*> TreeListenerSupport::listeners() const
{
    QV::GP::ScopedCriticalSection hold(lock_);
    std::vector<TreeListener*> out;
    for (TreeListener* held : listeners_)
        if (held)
            out.push_back(held);
    return out;
}

void TreeListenerSupport::notify(const std::function<void(TreeListener&)>& event)
{
    QV::GP::ScopedCriticalSection hold(lock_);
    ++walks_;
    // A guard object, so that the count also drops when a callback throws. It is destroyed before
    // the lock is released, and a nested walk leaves the nulls in place for the outer one to step
    // over.
    struct EndOfWalk {
        TreeListenerSupport& support;
        ~EndOfWalk()
        {
            if (--support.walks_ == 0 && support.holes_) {
                auto& list = support.listeners_;
                list.erase(std::remove(list.begin(), list.end(), nullptr), list.end());
                support.holes_ = false;
            }
        }
    } end{*this};
    // Those added during the walk hear the next event.
    const std::size_t count = listeners_.size();
    for (std::size_t i = 0; i < count; ++i)
        if (TreeListener* listener = listeners_[i])
            event(*listener);
}

// --- Tree ---------------------------------------------------------------------------------

bool isUsableName(const std::string& name) noexcept
{
    return !name.empty() && name.size() <= kMaxNameBytes && name != "." && name != ".." &&
           name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

Tree::Tree(int32_t kind)
    : root_(makeFolder(browsernames::kQuickLoadRootNames[std::size_t(std::clamp(kind, 0, 3))])), kind_(kind)
{
}

Tree::~Tree()
{
    // Told while the root still exists: a combined tree compares it to find out whether its
    // primary source is going.
    notify([this](TreeListener& l) { l.treeDestroyed(*this); });
    filter_ = nullptr;
    root_ = nullptr;
}

bool Tree::accepts(const QV::GP::FileName& file) const { return !filter_ || filter_(file); }

void Tree::appendChild(NodeBase& folder, const ItemRef& item) { folder.list_.push_back(item); }

void Tree::removeChild(NodeBase& folder, const Item& item)
{
    ItemList& list = folder.list_;
    // Matches the object, not the name, so an equally named item stays.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const ItemRef& held) { return held.get() == &item; }),
               list.end());
}

ItemRef Tree::addItem(const NodeRef& parent, const ItemRef& item)
{
    if (!parent || !item || !isUsableName(item->name()))
        return nullptr;
    notify([&](TreeListener& l) { l.itemAdded(parent, item); });
    appendChild(*parent, item);
    return item;
}

LeafRef Tree::addLeaf(const NodeRef& parent, const std::string& name, const QV::GP::FileName& file)
{
    if (!parent || !isUsableName(name) || hasChildNamed(*parent, name) || !accepts(file))
        return nullptr;
    LeafRef leaf = makeLeaf(name, file);
    addItem(parent, leaf);
    return leaf;
}

NodeRef Tree::addFolder(const NodeRef& parent, const std::string& name)
{
    if (!parent || !isUsableName(name) || hasChildNamed(*parent, name))
        return nullptr;
    NodeRef folder = makeFolder(name);
    addItem(parent, folder);
    // Nothing is to be read for a new folder; unmarked, children() would go on hiding what is
    // added to it.
    folder->markPopulated();
    return folder;
}

namespace {

// What moveItem and copyItem refuse.
bool refusedTarget(const NodeRef& to, const ItemRef& item)
{
    if (!to || !item)
        return true;
    // With B inside A, moving A into B is refused because B is found below A; A into A needs the
    // separate test, as a folder is not among its own items.
    if (NodeBase* folder = asFolder(item))
        if (to.get() == folder || containsItem(NodeRef(folder), *to))
            return true;
    return hasChildNamed(*to, item->name());
}

} // namespace

bool Tree::moveItem(const NodeRef& from, const NodeRef& to, const ItemRef& item)
{
    if (!from || refusedTarget(to, item))
        return false;
    notify([&](TreeListener& l) { l.itemMoving(from, to, item); });
    const ItemRef keep = item;
    removeChild(*from, *item);
    appendChild(*to, keep);
    notify([&](TreeListener& l) { l.itemMoved(from, to, keep); });
    return true;
}

bool Tree::renameItem(const NodeRef& parent, const ItemRef& item, const std::string& newName)
{
    // A typed name with a leading dot would hide its directory or link from
    // the folder listing, and the item with all it holds would be gone at
    // the next start.
    if (!parent || !item || !isUsableName(newName) || newName.front() == '.' || hasChildNamed(*parent, newName))
        return false;
    setName(*item, newName);
    notify([&](TreeListener& l) { l.itemRenamed(parent, item); });
    return true;
}

void Tree::removeItem(const NodeRef& parent, const ItemRef& item)
{
    if (!parent || !item)
        return;
    const ItemRef keep = item; // the caller's reference may be the list's own
    if (NodeBase* folder = asFolder(keep)) {
        const NodeRef self(folder);
        // A copy, since each removal erases from the list being walked. For F in P holding entries
        // x and y the events run: x removing, F changed, y removing, F changed, F removing, P
        // changed.
        const ItemList children = folder->list();
        for (const ItemRef& child : children)
            removeItem(self, child);
    }
    notify([&](TreeListener& l) { l.itemRemoving(parent, keep); });
    removeChild(*parent, *keep);
    notify([&](TreeListener& l) { l.childrenChanged(parent); });
}

void Tree::setLoaded(bool loaded)
{
    // Stored first, so a listener that asks isLoaded() from treeLoaded gets true.
    loaded_.store(loaded);
    if (loaded)
        notify([this](TreeListener& l) { l.treeLoaded(*this); });
}

// --- Items and traversals --------------------------------------------------------------------

LeafRef makeLeaf(const std::string& name, const QV::GP::FileName& file) { return LeafRef(new Leaf(name, file)); }

NodeRef makeFolder(const std::string& name) { return NodeRef(new Node(name)); }

ItemRef cloneItem(const ItemRef& item)
{
    if (!item)
        return nullptr;
    if (item->isLeaf())
        return makeLeaf(item->name(), static_cast<const Leaf&>(*item).target());
    return makeFolder(item->name());
}

bool copyItem(Tree& tree, const NodeRef& to, const ItemRef& item)
{
    if (refusedTarget(to, item))
        return false;
    const ItemRef copy = cloneItem(item);
    // The folder joins its parent before its children are copied, so listeners hear of a parent
    // before anything in it.
    if (!tree.addItem(to, copy))
        return false;
    if (NodeBase* folder = asFolder(copy)) {
        const NodeRef copied(folder);
        if (const ItemList* children = item->children()) {
            // Taken from children(), so an unpopulated folder is copied as an empty one. A child
            // the recursion refuses is left out without ending the copy.
            const ItemList shown = *children;
            for (const ItemRef& child : shown)
                copyItem(tree, copied, child);
        }
        folder->markPopulated();
    }
    return true;
}

bool hasChildNamed(const NodeBase& folder, const std::string& name)
{
    // Looks at the folder's own list, so names in an unpopulated folder count as taken.
    return std::any_of(folder.list().begin(), folder.list().end(),
                       [&](const ItemRef& child) { return child->name() == name; });
}

bool findItem(const ItemPredicate& predicate, const NodeRef& folder)
{
    if (!folder)
        return false;
    // The live list is walked here, so the predicate must not add or remove children; visitItems
    // works on copies for visitors that do.
    for (const ItemRef& child : folder->list()) {
        if (predicate(folder, child))
            return true;
        if (NodeBase* sub = asFolder(child); sub && findItem(predicate, NodeRef(sub)))
            return true;
    }
    return false;
}

bool containsItem(const NodeRef& folder, const Item& item)
{
    return findItem([&](const NodeRef&, const ItemRef& candidate) { return candidate.get() == &item; }, folder);
}

namespace {

void visitList(const ItemVisitor& visit, const NodeRef& folder, const ItemList& children, bool preOrder,
               bool sorted, const std::atomic<bool>* abort)
{
    for (const ItemRef& child : children) {
        if (abort && abort->load())
            return;
        if (preOrder)
            visit(folder, child);
        if (NodeBase* sub = asFolder(child)) {
            const NodeRef subRef(sub);
            // The sub-list is copied only after a pre-order visit: if the visitor removed the
            // folder through removeItem, it is empty by now and nothing below is visited. subRef
            // keeps the folder itself alive meanwhile.
            visitList(visit, subRef, sorted ? sortedChildren(*sub) : ItemList(sub->list()), preOrder, sorted, abort);
        }
        if (!preOrder)
            visit(folder, child);
    }
}

} // namespace

void visitItems(const ItemVisitor& visit, const NodeRef& folder, bool preOrder, const std::atomic<bool>* abort)
{
    if (folder)
        visitList(visit, folder, ItemList(folder->list()), preOrder, false, abort);
}

void visitItemsSorted(const ItemVisitor& visit, const NodeRef& folder, bool preOrder)
{
    if (folder)
        visitList(visit, folder, sortedChildren(*folder), preOrder, true, nullptr);
}

ItemList sortedChildren(const NodeBase& folder)
{
    ItemList out = folder.list();
    sortInDisplayOrder(out);
    return out;
}

void sortInDisplayOrder(ItemList& items)
{
    std::vector<SortKey> keys;
    keys.reserve(items.size());
    for (ItemRef& item : items) {
        const bool valid = QV::GP::isValidUTF8(item->name());
        // The name is checked before the move, which leaves a null reference in items until the
        // last loop fills it again.
        keys.push_back({std::move(item), valid});
    }
    std::stable_sort(keys.begin(), keys.end(), displayBefore);
    for (std::size_t i = 0; i < keys.size(); ++i)
        items[i] = std::move(keys[i].item);
}

// --- Combined tree --------------------------------------------------------------------------

CombinedTree::CombinedTree() : Tree(0) {}

CombinedTree::~CombinedTree()
{
    // A source destroyed earlier took itself off the list through treeDestroyed, so the pointers
    // left are to living trees.
    for (Tree* source : sources_)
        source->removeListener(this);
    sources_.clear();
    primaryRoot_ = nullptr;
}

void CombinedTree::setPrimarySource(Tree& tree)
{
    sources_.push_back(&tree);
    tree.addListener(this);
    primaryRoot_ = tree.root();
    if (const ItemList* shown = primaryRoot_->children()) {
        const ItemList items = *shown;
        for (const ItemRef& item : items) {
            appendChild(*root(), item);
            notify([&](TreeListener& l) { l.itemAdded(root(), item); });
        }
    }
}

void CombinedTree::addSource(Tree& tree)
{
    sources_.push_back(&tree);
    tree.addListener(this);
    const NodeRef& sourceRoot = tree.root();
    if (hasChildNamed(*root(), sourceRoot->name()))
        return;
    // The source's own root object is appended, not a clone, so later changes below it show
    // without mirroring.
    appendChild(*root(), sourceRoot);
    notify([&](TreeListener& l) { l.itemAdded(root(), sourceRoot); });
}

NodeRef CombinedTree::mapped(const NodeRef& folder) const
{
    return primaryRoot_ && folder == primaryRoot_ ? root() : folder;
}

void CombinedTree::itemAdded(const NodeRef& parent, const ItemRef& item)
{
    // Only the primary's top level has a second list to keep in step; deeper folders are the same
    // objects in both trees.
    if (primaryRoot_ && parent == primaryRoot_)
        appendChild(*root(), item);
    const NodeRef own = mapped(parent);
    notify([&](TreeListener& l) { l.itemAdded(own, item); });
}

void CombinedTree::itemRemoving(const NodeRef& parent, const ItemRef& item)
{
    const NodeRef own = mapped(parent);
    // Told before the own list drops the item, as TreeListener promises; the source drops it from
    // its list afterwards and then sends childrenChanged.
    notify([&](TreeListener& l) { l.itemRemoving(own, item); });
    if (primaryRoot_ && parent == primaryRoot_)
        removeChild(*root(), *item);
}

void CombinedTree::childrenChanged(const NodeRef& parent)
{
    const NodeRef own = mapped(parent);
    notify([&](TreeListener& l) { l.childrenChanged(own); });
}

// Both ends of a move are named as the combined tree shows them: a move out
// of or into the primary root is one out of or into the own root.
void CombinedTree::itemMoving(const NodeRef& from, const NodeRef& to, const ItemRef& item)
{
    // A move from the primary root into a folder F is told as own root to F. The item leaves the
    // own list after this event and, for a move into the primary root, joins it before itemMoved
    // is told.
    const NodeRef ownFrom = mapped(from);
    const NodeRef ownTo = mapped(to);
    notify([&](TreeListener& l) { l.itemMoving(ownFrom, ownTo, item); });
    if (primaryRoot_ && from == primaryRoot_)
        removeChild(*root(), *item);
}

void CombinedTree::itemMoved(const NodeRef& from, const NodeRef& to, const ItemRef& item)
{
    if (primaryRoot_ && to == primaryRoot_)
        appendChild(*root(), item);
    const NodeRef ownFrom = mapped(from);
    const NodeRef ownTo = mapped(to);
    notify([&](TreeListener& l) { l.itemMoved(ownFrom, ownTo, item); });
}

void CombinedTree::itemRenamed(const NodeRef& parent, const ItemRef& item)
{
    const NodeRef own = mapped(parent);
    notify([&](TreeListener& l) { l.itemRenamed(own, item); });
}

// A source's loading is not passed on, and the combined tree's own loaded flag stays as it was.
void CombinedTree::treeLoaded(Tree&) {}

void CombinedTree::treeDestroyed(Tree& tree)
{
    if (primaryRoot_ && primaryRoot_ == tree.root())
        primaryRoot_ = nullptr;
    // Erases every registration of the tree; items already shown stay, held by the references in
    // the own root.
    sources_.erase(std::remove(sources_.begin(), sources_.end(), &tree), sources_.end());
}

} // namespace QL
