#pragma once
// The quick-load tree: the model behind the quick-load panel, the main
// window's three quick-load popups and a script's file selector. Folders
// (QL::Node) hold folders and entries (QL::Leaf); an entry names one file to
// load. Items are shared by intrusive, atomic reference counts (QL::Ref):
// trees, combined trees and views hold the same objects.
//
// A tree's kind says what it holds and names its root folder: 0 multis
// (also the combined tree's kind), 1 banks, 2 instruments, 3 a script's
// file selector (browsernames::kQuickLoadRootNames).
//
// Every change goes through the tree's operations, each of which refuses
// (without any change or event) what would break the tree: a name a folder
// already has (names compare exactly, case counts), a folder moved into
// itself or below itself, and a name that is no single path part (empty,
// ".", "..", or holding "/" or a NUL): the names become folder and link
// names on disk. Every change is told to the tree's listeners
// (QL::TreeListener), in registration order, with the tree's re-entrant lock
// held for the whole walk; a listener may change trees from its callback and
// may unregister itself or others (also by being destroyed) during a walk:
// one removed before its turn is not called, the others still are. A
// listener added during a walk hears the next event.
//
// Folders made for reading from disk start unpopulated: `children` shows
// them empty until they were read (markPopulated). The traversals here read
// the folder's own list and see its children either way.
//
// Display order (visitItemsSorted): folders before entries, each by name
// without regard to case (compareUtf8, upper-cased code points); a name that
// is no valid UTF-8 sorts after the valid ones, by its bytes.
//
// QL::CombinedTree shows several trees as one: the top level of its primary
// source and, as one sub-folder each, the roots of its further sources. It
// forwards its sources' events to its own listeners, naming its own root
// where a source names the primary root (either end of a move included).
// A source whose root's name the top level has already is followed but not
// shown: its events still come, about folders the combined tree does not
// show.
//
// Threads: the lock guards the listener list and the notification walks
// only. A tree is changed on one thread at a time: the quick-load trees on
// the load thread while not loaded, on the GUI thread afterwards. Listeners
// run on the changing thread. Lock order: a source tree's lock before its
// combined tree's. References may be taken and dropped on any thread.

#include "varave/gp/critical_section.h"
#include "varave/gp/file_name.h"

#include <atomic>
#include <deque>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace QL {

// A shared reference to an item; null when empty.
template <class T> class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    explicit Ref(T* item) noexcept : item_(item)
    {
        if (item_)
            item_->addRef();
    }
    Ref(const Ref& other) noexcept : Ref(other.item_) {}
    Ref(Ref&& other) noexcept : item_(std::exchange(other.item_, nullptr)) {}
    template <class U> Ref(const Ref<U>& other) noexcept : Ref(static_cast<T*>(other.get())) {}
    ~Ref()
    {
        if (item_)
            item_->release();
    }
    Ref& operator=(Ref other) noexcept
    {
        std::swap(item_, other.item_);
        return *this;
    }
    T* get() const noexcept { return item_; }
    T* operator->() const noexcept { return item_; }
    T& operator*() const noexcept { return *item_; }
    explicit operator bool() const noexcept { return item_ != nullptr; }
    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.item_ == b.item_; }

private:
    T* item_ = nullptr;
};

// Orders references by the address of their item (the maps of folders and
// entries views keep).
struct ByAddress {
    template <class T> bool operator()(const Ref<T>& a, const Ref<T>& b) const noexcept
    {
        return std::less<T*>()(a.get(), b.get());
    }
};

class Item;
class NodeBase;
class Node;
class Leaf;
class Tree;
using ItemRef = Ref<Item>;
using NodeRef = Ref<NodeBase>;
using LeafRef = Ref<Leaf>;
using ItemList = std::vector<ItemRef>;

// Ranks of the display order.
inline constexpr int32_t kFolderRank = 1;
inline constexpr int32_t kLeafRank = 2;

class Item {
public:
    explicit Item(std::string name) : name_(std::move(name)) {}
    virtual ~Item() = default;
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;

    virtual bool isLeaf() const noexcept = 0;
    // The child list a view shows; null for an entry.
    virtual const ItemList* children() const noexcept = 0;
    virtual int32_t sortRank() const noexcept = 0;

    const std::string& name() const noexcept { return name_; }

    void addRef() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }
    // Deletes the item when this was the last reference.
    void release() noexcept
    {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    int32_t referenceCount() const noexcept { return count_.load(std::memory_order_relaxed); }

private:
    friend class Tree;
    std::atomic<int32_t> count_{0};
    std::string name_;
};

// An entry: the file it stands for.
class Leaf : public Item {
public:
    Leaf(std::string name, QV::GP::FileName target) : Item(std::move(name)), target_(std::move(target)) {}
    bool isLeaf() const noexcept override { return true; }
    const ItemList* children() const noexcept override { return nullptr; }
    int32_t sortRank() const noexcept override { return kLeafRank; }
    const QV::GP::FileName& target() const noexcept { return target_; }

private:
    QV::GP::FileName target_;
};

// A folder: its child list in insertion order.
class NodeBase : public Item {
public:
    using Item::Item;
    bool isLeaf() const noexcept override { return false; }
    const ItemList* children() const noexcept override { return &list_; }
    int32_t sortRank() const noexcept override { return kFolderRank; }
    virtual void markPopulated() noexcept {}
    virtual bool isPopulated() const noexcept = 0;
    // The folder's own list, whatever `children` shows.
    const ItemList& list() const noexcept { return list_; }

private:
    friend class Tree;
    ItemList list_;
};

// The folder every tree makes: its children show once it is populated.
class Node : public NodeBase {
public:
    using NodeBase::NodeBase;
    const ItemList* children() const noexcept override;
    void markPopulated() noexcept override { populated_ = true; }
    bool isPopulated() const noexcept override { return populated_; }

private:
    bool populated_ = false;
};

// The folder of an item that is not a leaf, null otherwise.
NodeBase* asFolder(const ItemRef& item) noexcept;

class TreeListener {
public:
    virtual ~TreeListener() = default;
    // Before the item joins the parent's list.
    virtual void itemAdded(const NodeRef& parent, const ItemRef& item);
    // While the item is still in the parent's list.
    virtual void itemRemoving(const NodeRef& parent, const ItemRef& item);
    // After an item left the parent's list.
    virtual void childrenChanged(const NodeRef& parent);
    virtual void itemMoving(const NodeRef& from, const NodeRef& to, const ItemRef& item);
    virtual void itemMoved(const NodeRef& from, const NodeRef& to, const ItemRef& item);
    // After the item has its new name.
    virtual void itemRenamed(const NodeRef& parent, const ItemRef& item);
    virtual void treeLoaded(Tree& tree);
    // First of all in the tree's destructor.
    virtual void treeDestroyed(Tree& tree);
};

// The lock and the listener list of a tree.
class TreeListenerSupport {
public:
    TreeListenerSupport();
    ~TreeListenerSupport();
    TreeListenerSupport(const TreeListenerSupport&) = delete;
    TreeListenerSupport& operator=(const TreeListenerSupport&) = delete;

    // A listener registered twice is called twice.
    void addListener(TreeListener* listener);
    // Removes every registration of the listener.
    void removeListener(TreeListener* listener);
    // The registrations, in order (a copy, taken under the lock).
    std::vector<TreeListener*> listeners() const;

protected:
    // Calls `event` on every listener, in order, under the lock.
    void notify(const std::function<void(TreeListener&)>& event);

private:
    mutable QV::GP::CriticalSection lock_;
    // Removed registrations are nulled while a walk runs and dropped when
    // the outermost walk ends.
    std::vector<TreeListener*> listeners_;
    int32_t walks_ = 0;
    bool holes_ = false;
};

// Names become directory and file names on disk, which hold at most this
// many bytes.
constexpr std::size_t kMaxNameBytes = 255;

// A name a tree refuses: empty, ".", "..", holding "/" or a NUL, or longer
// than kMaxNameBytes.
bool isUsableName(const std::string& name) noexcept;

class Tree : public TreeListenerSupport {
public:
    using Filter = std::function<bool(const QV::GP::FileName&)>;

    // kind 0 to 3; its root folder is named after it and not populated.
    explicit Tree(int32_t kind);
    ~Tree();

    const NodeRef& root() const noexcept { return root_; }
    int32_t kind() const noexcept { return kind_; }
    bool isLoaded() const noexcept { return loaded_.load(); }
    bool isLocked() const noexcept { return locked_; }
    void setLocked(bool locked) noexcept { locked_ = locked; }
    void setFilter(Filter filter) { filter_ = std::move(filter); }
    // True when there is no filter or it takes the file.
    bool accepts(const QV::GP::FileName& file) const;

    // Tells itemAdded, then appends the item; the item, or null for an
    // unusable name.
    ItemRef addItem(const NodeRef& parent, const ItemRef& item);
    // Null when the parent has a child of that name, the name is unusable or
    // the filter refuses the file.
    Ref<Leaf> addLeaf(const NodeRef& parent, const std::string& name, const QV::GP::FileName& file);
    // A new populated folder; null when the name exists or is unusable.
    NodeRef addFolder(const NodeRef& parent, const std::string& name);
    // False for a folder moved into itself or below itself, and for a name
    // `to` already has (so also for a move into the folder it is in).
    bool moveItem(const NodeRef& from, const NodeRef& to, const ItemRef& item);
    // False when the parent has a child of that name (the item's own name
    // too), the name is unusable or it begins with "." (a hidden name,
    // which the next reading would not find).
    bool renameItem(const NodeRef& parent, const ItemRef& item, const std::string& newName);
    // A folder is emptied first, bottom-up, each removal told as its own.
    void removeItem(const NodeRef& parent, const ItemRef& item);
    // Loaded with true tells treeLoaded; false tells nothing.
    void setLoaded(bool loaded);
    // For the reader of a tree not yet loaded: the flag without an event.
    void resetLoaded() noexcept { loaded_.store(false); }

    // Reads one directory into a folder of this tree; the sub-folders found
    // are queued for the caller to read next (link_files.h).
    struct FolderToRead;
    void scanFolderLevel(const NodeRef& folder, const QV::GP::FileName& directory, std::deque<FolderToRead>& queue,
                         const std::vector<std::string>& above = {});

protected:
    static void appendChild(NodeBase& folder, const ItemRef& item);
    static void removeChild(NodeBase& folder, const Item& item);
    static void setName(Item& item, std::string name) { item.name_ = std::move(name); }

private:
    NodeRef root_;
    Filter filter_;
    int32_t kind_;
    std::atomic<bool> loaded_{false};
    bool locked_ = false;
};

// A folder still to be read, with the directories of the folders above it
// (a folder reached again through a link to one of them is not read twice).
struct Tree::FolderToRead {
    NodeRef folder;
    QV::GP::FileName directory;
    std::vector<std::string> above;
};

// --- Items and traversals ----------------------------------------------------------------

LeafRef makeLeaf(const std::string& name, const QV::GP::FileName& file);
NodeRef makeFolder(const std::string& name);
// A leaf with the same name and target; for a folder an empty folder of the
// same name.
ItemRef cloneItem(const ItemRef& item);
// Copies the item and, for a folder, its shown children into `to`, each
// addition told; refused as moveItem refuses.
bool copyItem(Tree& tree, const NodeRef& to, const ItemRef& item);

using ItemPredicate = std::function<bool(const NodeRef& parent, const ItemRef& item)>;
using ItemVisitor = std::function<void(const NodeRef& parent, const ItemRef& item)>;

bool hasChildNamed(const NodeBase& folder, const std::string& name);
// Depth first, in list order, parents before children.
bool findItem(const ItemPredicate& predicate, const NodeRef& folder);
// That very item object somewhere below the folder.
bool containsItem(const NodeRef& folder, const Item& item);
// Every item below the folder, in list order, each parent before (preOrder)
// or after its children. The children are taken before the visitor runs:
// it may remove the item it is given. With the abort flag set the walk
// stops before the next item.
void visitItems(const ItemVisitor& visit, const NodeRef& folder, bool preOrder,
                const std::atomic<bool>* abort = nullptr);
// The same in display order.
void visitItemsSorted(const ItemVisitor& visit, const NodeRef& folder, bool preOrder);
// The folder's children in display order.
ItemList sortedChildren(const NodeBase& folder);
// Puts the items in display order (items that compare equal keep theirs).
void sortInDisplayOrder(ItemList& items);

// --- Combined tree --------------------------------------------------------------------------

class CombinedTree : public TreeListener, public Tree {
public:
    CombinedTree();
    ~CombinedTree() override;

    // Follows the tree and shows its root's shown children as its own top
    // level.
    void setPrimarySource(Tree& tree);
    // Follows the tree and shows its root as one top-level folder, unless a
    // top-level item has that name already.
    void addSource(Tree& tree);
    const std::vector<Tree*>& sources() const noexcept { return sources_; }
    const NodeRef& primaryRoot() const noexcept { return primaryRoot_; }

    void itemAdded(const NodeRef& parent, const ItemRef& item) override;
    void itemRemoving(const NodeRef& parent, const ItemRef& item) override;
    void childrenChanged(const NodeRef& parent) override;
    void itemMoving(const NodeRef& from, const NodeRef& to, const ItemRef& item) override;
    void itemMoved(const NodeRef& from, const NodeRef& to, const ItemRef& item) override;
    void itemRenamed(const NodeRef& parent, const ItemRef& item) override;
    void treeLoaded(Tree& tree) override;
    void treeDestroyed(Tree& tree) override;

private:
    // The own root in place of the primary root.
    NodeRef mapped(const NodeRef& folder) const;

    std::vector<Tree*> sources_;
    NodeRef primaryRoot_;
};

} // namespace QL
