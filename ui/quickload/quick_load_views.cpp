/*
 * Keeps three popup menus showing the contents of quick-load trees. A popup starts with a
 * placeholder entry; its first fill empties the menu and registers a listener, which then turns
 * tree events into menu changes. Additions are applied at once, while removals only empty
 * sub-menus and note them for a later refill, so readers go through QuickLoadViews::popup, which
 * does that refill first. Popup 0 comes last, because its combined tree is built once the
 * instruments tree is loaded. Listeners hold plain pointers to popups and trees, which fixes the
 * order of teardown.
 */
#include "ui/quickload/quick_load_views.h"

#include "ui/quickload/quick_load_data.h"

#include "app/form_manager.h"
#include "app/main_panels.h"

#include "ui/toolkit/form.h"

#include <algorithm>

namespace {

using QV::QGL::MenuPath;

} // namespace

// --- QLPopupListener ------------------------------------------------------------------------

QLPopupListener::QLPopupListener(EasyPopupMenuControl& popup, QL::Tree& tree) : popup_(&popup), tree_(&tree) {}

QLPopupListener::~QLPopupListener()
{
    if (registered_ && tree_)
        tree_->removeListener(this);
}

void QLPopupListener::fill()
{
    if (!tree_)
        return;
    // Registration happens once even if fill runs again, as it does when a tree already loaded in
    // init later reports treeLoaded.
    if (!registered_) {
        tree_->addListener(this);
        registered_ = true;
    }
    paths_.clear();
    emptied_.clear();
    // The empty path stands for the top level. The root must be recorded before the visit, since
    // add ignores an item whose parent has no path.
    paths_[tree_->root()] = {};
    popup_->clearSubMenu({});
    QL::visitItemsSorted([this](const QL::NodeRef& parent, const QL::ItemRef& item) { add(parent, item); },
                         tree_->root(), true);
}

const MenuPath* QLPopupListener::pathOf(const QL::NodeBase& folder) const
{
    // The const_cast only serves to form a key; the lookup compares addresses, so two folders of
    // the same name stay apart.
    const auto it = paths_.find(QL::NodeRef(const_cast<QL::NodeBase*>(&folder)));
    return it == paths_.end() ? nullptr : &it->second;
}

void QLPopupListener::add(const QL::NodeRef& parent, const QL::ItemRef& item)
{
    // Events about folders the popup does not show (a source the combined
    // tree follows but keeps out) change nothing.
    const MenuPath* at = pathOf(*parent);
    if (!at)
        return;
    if (item->isLeaf()) {
        // The menu keeps a bare Leaf pointer, which chosenItem casts back to the same type. It
        // does not keep the item alive, hence the clearing in itemRemoving.
        popup_->addEntry(*at, item->name(), "", static_cast<const QL::Leaf*>(item.get()));
        return;
    }
    MenuPath added = popup_->addSubMenu(*at, item->name());
    // An empty result means no sub-menu was made. Recording it would make the folder look like the
    // root and put its items at the top level; without a path they are skipped.
    if (!added.empty())
        paths_[QL::NodeRef(QL::asFolder(item))] = std::move(added);
}

// The folder's own path stays valid, as only the entries below it go. Sub-folders get their new
// paths recorded by add during the visit.
void QLPopupListener::refill(const QL::NodeRef& folder)
{
    const MenuPath* at = pathOf(*folder);
    if (!at)
        return;
    ++refills_;
    popup_->clearSubMenu(*at);
    QL::visitItemsSorted([this](const QL::NodeRef& parent, const QL::ItemRef& item) { add(parent, item); }, folder,
                         true);
}

void QLPopupListener::bringUpToDate()
{
    if (emptied_.empty())
        return;
    // The set is taken over as a whole so that the loop works on a fixed list; the clear after it
    // is needed because a moved-from set has no guaranteed content.
    const std::set<QL::NodeRef, QL::ByAddress> emptied = std::move(emptied_);
    emptied_.clear();
    // A folder inside another emptied one comes back with it: the paths
    // recorded below an emptied sub-menu point at entries no longer there.
    for (const QL::NodeRef& folder : emptied) {
        // With Keys and Keys/Soft both emptied, only Keys is refilled: that brings Soft back with
        // its items and a new path, so refills_ grows by one, not two. An outer folder the popup
        // does not show cannot bring the inner one back and does not count.
        const bool inside = std::any_of(emptied.begin(), emptied.end(), [&](const QL::NodeRef& other) {
            return other != folder && pathOf(*other) && QL::containsItem(other, *folder);
        });
        if (!inside)
            refill(folder);
    }
}

void QLPopupListener::itemAdded(const QL::NodeRef& parent, const QL::ItemRef& item)
{
    // Pending refills come first, because the parent's recorded path may point into a sub-menu
    // that a removal emptied.
    bringUpToDate();
    add(parent, item);
}

// Empties the parent's whole sub-menu but does not refill it; childrenChanged notes the parent for
// that. Calling bringUpToDate here would bring back the refill per item.
void QLPopupListener::itemRemoving(const QL::NodeRef& parent, const QL::ItemRef& item)
{
    // The entries holding the item go before the tree lets go of it.
    if (const MenuPath* at = pathOf(*parent))
        popup_->clearSubMenu(*at);
    if (QL::NodeBase* folder = QL::asFolder(item)) {
        const QL::NodeRef self(folder);
        // Forgets every folder below the removed one, so that no path or pending refill outlives
        // it.
        QL::visitItems(
            [this](const QL::NodeRef&, const QL::ItemRef& below) {
                if (QL::NodeBase* sub = QL::asFolder(below)) {
                    paths_.erase(QL::NodeRef(sub));
                    emptied_.erase(QL::NodeRef(sub));
                }
            },
            self, true);
        paths_.erase(self);
        emptied_.erase(self);
    }
}

// A folder removed with all it holds empties its parent once per item
// inside it; filling the parent again each time would add the items left
// over and over.
void QLPopupListener::childrenChanged(const QL::NodeRef& parent)
{
    if (pathOf(*parent))
        emptied_.insert(parent);
}

void QLPopupListener::itemMoved(const QL::NodeRef& from, const QL::NodeRef& to, const QL::ItemRef&)
{
    bringUpToDate();
    // When the target contains the source, refilling the target covers both: a move from Keys to
    // the root costs one refill.
    if (!QL::containsItem(to, *from))
        refill(from);
    refill(to);
}

void QLPopupListener::itemRenamed(const QL::NodeRef& parent, const QL::ItemRef&)
{
    bringUpToDate();
    refill(parent);
}

void QLPopupListener::treeDestroyed(QL::Tree& tree)
{
    if (tree_ == &tree) {
        // Without a tree the destructor skips removeListener and fill returns at once; the pending
        // folders are dropped, as there is nothing left to refill them from.
        tree_ = nullptr;
        registered_ = false;
        emptied_.clear();
    }
}

// --- FillPopupAtLoadComplete -----------------------------------------------------------------

QuickLoadViews::FillPopupAtLoadComplete::FillPopupAtLoadComplete(QLPopupListener& listener, QL::Tree& tree)
    : listener_(&listener), tree_(&tree)
{
}

QuickLoadViews::FillPopupAtLoadComplete::~FillPopupAtLoadComplete()
{
    if (tree_)
        tree_->removeListener(this);
    action_ = nullptr;
}

void QuickLoadViews::FillPopupAtLoadComplete::treeLoaded(QL::Tree&)
{
    listener_->fill();
    if (action_) {
        // The action may delete this listener: it runs from a copy, and
        // nothing of the listener is touched after it.
        const std::function<void()> action = action_;
        action();
    }
}

void QuickLoadViews::FillPopupAtLoadComplete::treeDestroyed(QL::Tree& tree)
{
    if (tree_ == &tree)
        tree_ = nullptr;
}

// --- QuickLoadViews -------------------------------------------------------------------------

QuickLoadViews::QuickLoadViews(ZantrelFormManager* owner) : owner_(owner) {}

QuickLoadViews::~QuickLoadViews()
{
    // These go first because they point at the popup listeners. Those in turn go before their
    // popups, and the combined tree goes last, since listener 0 still unregisters from it.
    dropLoadCompleteListeners();
    for (int32_t i = 0; i < kPopupCount; ++i) {
        popupListeners_[std::size_t(i)].reset();
        if (EasyPopupMenuControl* p = popups_[std::size_t(i)].get()) {
            if (QV::QGL::ControlListener* listener = selectionListeners_[std::size_t(i)])
                p->removeListener(listener);
            p->close();
            if (p->isAttached())
                p->detach();
        }
        popups_[std::size_t(i)].reset();
    }
    combined_.reset();
}

void QuickLoadViews::init()
{
    for (int32_t i = 0; i < kPopupCount; ++i) {
        auto popup = std::make_unique<EasyPopupMenuControl>();
        popup->addEntry({}, kLoadingText, "", nullptr);
        popup->setId(kPopupIds[std::size_t(i)]);
        // Popup 0 has no listener yet; buildCombinedTree gives it one. A popup whose tree is
        // missing keeps its placeholder.
        if (i > 0) {
            if (QL::Tree* tree = QL::QuickLoadData::tree(i)) {
                auto& listener = popupListeners_[std::size_t(i)];
                listener = std::make_unique<QLPopupListener>(*popup, *tree);
                auto& complete = loadComplete_[std::size_t(i)];
                complete = std::make_unique<FillPopupAtLoadComplete>(*listener, *tree);
                tree->addListener(complete.get());
                if (tree->isLoaded())
                    listener->fill();
            }
        }
        // Moving the unique_ptr leaves the control where it is, so the listener's pointer to it
        // stays good.
        popups_[std::size_t(i)] = std::move(popup);
    }
    if (owner_)
        if (RackContainerPanel* rack = owner_->rack())
            rack->refreshQuickLoadPanel();
    QL::Tree* instruments = QL::QuickLoadData::tree(2);
    if (instruments && instruments->isLoaded())
        buildCombinedTree();
    else if (loadComplete_[2])
        loadComplete_[2]->setCompletionAction([this] { buildCombinedTree(); });
}

void QuickLoadViews::buildCombinedTree()
{
    // Builds at most once, and only after init has made popup 0.
    if (combined_ || !popups_[0])
        return;
    combined_ = std::make_unique<QL::CombinedTree>();
    if (QL::Tree* multis = QL::QuickLoadData::tree(0))
        combined_->setPrimarySource(*multis);
    if (QL::Tree* instruments = QL::QuickLoadData::tree(2))
        combined_->addSource(*instruments);
    popupListeners_[0] = std::make_unique<QLPopupListener>(*popups_[0], *combined_);
    popupListeners_[0]->fill();
    // May run inside load-complete listener 2's own treeLoaded, which
    // touches nothing of itself afterwards.
    dropLoadCompleteListeners();
}

EasyPopupMenuControl* QuickLoadViews::popup(int32_t index) const
{
    if (index < 0 || index >= kPopupCount)
        return nullptr;
    if (QLPopupListener* listener = popupListeners_[std::size_t(index)].get())
        listener->bringUpToDate();
    return popups_[std::size_t(index)].get();
}

void QuickLoadViews::setSelectionListener(int32_t index, QV::QGL::ControlListener* listener)
{
    EasyPopupMenuControl* p = popup(index);
    // A bad index yields a null popup, so the test stops before the array is read.
    if (!p || selectionListeners_[std::size_t(index)] == listener)
        return;
    if (QV::QGL::ControlListener* previous = selectionListeners_[std::size_t(index)])
        p->removeListener(previous);
    selectionListeners_[std::size_t(index)] = listener;
    if (listener)
        p->addListener(listener);
}

bool QuickLoadViews::showPopup(int32_t index, QV::QGL::MenuPoint position, QV::QGL::Form& owner)
{
    EasyPopupMenuControl* p = popup(index);
    if (!p)
        return false;
    // A popup is attached to one form at a time, so it leaves the old form before joining another;
    // showing it again over the same form skips both steps.
    if (p->form() != &owner) {
        if (p->isAttached())
            p->detach();
        p->attach(owner);
    }
    return p->popupAt(position, owner.pictureManager());
}

QL::Leaf* QuickLoadViews::chosenItem(int32_t index, const MenuPath& chosen) const
{
    const EasyPopupMenuControl* p = popup(index);
    return p ? static_cast<QL::Leaf*>(p->userDataAt(chosen)) : nullptr;
}

void QuickLoadViews::dropLoadCompleteListeners()
{
    for (std::unique_ptr<FillPopupAtLoadComplete>& listener : loadComplete_)
        listener.reset();
}
