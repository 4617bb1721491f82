#pragma once
// The quick-load popups of the main window: three drawn popup menus (0
// multis, 1 banks, 2 instruments; control ids 110002, 110001, 110000) that
// show the quick-load trees for loading, each kept in step with its tree by
// a QLPopupListener. Popup 0 shows a combined tree: the multis' top level
// and, as one sub-menu "Quickload Instruments", the instruments tree.
//
// A popup shows "loading..." until its tree is loaded (popup 0 until the
// instruments tree, the last one read, is); then it lists the tree in
// display order: folders as sub-menus, then entries, each group by name
// without regard to case, at every level. Later additions go to the end of
// their sub-menu; a removal, a move or a rename sorts the sub-menus it
// touches afresh. An entry's menu entry carries its QL::Leaf, which
// chosenItem hands back; a sub-menu or the placeholder carries none. Menu
// entries that hold an item go before the item leaves its tree; the sorted
// entries after a removal come back when the popup is next asked for, so
// that a folder removed with all it holds costs one refill, not one per
// item inside it.
//
// The form manager owns one QuickLoadViews (through installQuickLoadHooks,
// quick_load_hooks.h): made and initialised on its first tick, after the
// quick-load data started; at teardown its load-complete listeners go
// first, then the closures still queued for the GUI thread run, then the
// views go.
//
// Threads: GUI thread.

#include "ui/quickload/quick_load_tree.h"

#include "ui/controls/drawn_popup_menu.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace QV::QGL {
class ControlListener;
class Form;
} // namespace QV::QGL
class ZantrelFormManager;

// Fills a popup from a tree and follows the tree's changes.
class QLPopupListener : public QL::TreeListener {
public:
    QLPopupListener(EasyPopupMenuControl& popup, QL::Tree& tree);
    ~QLPopupListener() override;

    // Registers with the tree (once) and fills the whole popup afresh: every
    // entry below the top level goes, the tree's items come in display
    // order.
    void fill();
    // The menu path of a folder's sub-menu (the root's is the top level);
    // null for a folder the popup does not show.
    const QV::QGL::MenuPath* pathOf(const QL::NodeBase& folder) const;
    // Adds again, sorted, the entries of the sub-menus that removals
    // emptied. Every reader of the popup calls it first
    // (QuickLoadViews::popup does).
    void bringUpToDate();
    // How many sub-menus were filled afresh since construction, for tests
    // and diagnostics.
    int32_t refills() const noexcept { return refills_; }

    void itemAdded(const QL::NodeRef& parent, const QL::ItemRef& item) override;
    void itemRemoving(const QL::NodeRef& parent, const QL::ItemRef& item) override;
    void childrenChanged(const QL::NodeRef& parent) override;
    void itemMoved(const QL::NodeRef& from, const QL::NodeRef& to, const QL::ItemRef& item) override;
    void itemRenamed(const QL::NodeRef& parent, const QL::ItemRef& item) override;
    void treeDestroyed(QL::Tree& tree) override;

private:
    // Appends the item to its parent's sub-menu (a folder records its path).
    void add(const QL::NodeRef& parent, const QL::ItemRef& item);
    // Empties the folder's sub-menu and adds its items again, sorted.
    void refill(const QL::NodeRef& folder);

    std::map<QL::NodeRef, QV::QGL::MenuPath, QL::ByAddress> paths_;
    // Folders whose sub-menu a removal emptied, to be filled again.
    std::set<QL::NodeRef, QL::ByAddress> emptied_;
    int32_t refills_ = 0;
    EasyPopupMenuControl* popup_;
    QL::Tree* tree_;
    bool registered_ = false;
};

class QuickLoadViews {
public:
    static constexpr int32_t kPopupCount = 3;
    static constexpr std::array<int32_t, kPopupCount> kPopupIds{110002, 110001, 110000};
    static constexpr const char* kLoadingText = "loading...";

    // Fills its popup listener when its tree is loaded, then runs its
    // completion action, if any.
    class FillPopupAtLoadComplete : public QL::TreeListener {
    public:
        FillPopupAtLoadComplete(QLPopupListener& listener, QL::Tree& tree);
        ~FillPopupAtLoadComplete() override;
        void setCompletionAction(std::function<void()> action) { action_ = std::move(action); }
        void treeLoaded(QL::Tree& tree) override;
        void treeDestroyed(QL::Tree& tree) override;

    private:
        QLPopupListener* listener_;
        QL::Tree* tree_;
        std::function<void()> action_;
    };

    explicit QuickLoadViews(ZantrelFormManager* owner);
    ~QuickLoadViews();
    QuickLoadViews(const QuickLoadViews&) = delete;
    QuickLoadViews& operator=(const QuickLoadViews&) = delete;

    // Makes the three popups and fills each once its tree is loaded; tells
    // the owner's quick-load panel to take the trees again.
    void init();
    // Popup 0's combined tree and its listener; drops the load-complete
    // listeners.
    void buildCombinedTree();
    // The popup brought up to date with its tree; null for an index that
    // has no popup.
    EasyPopupMenuControl* popup(int32_t index) const;
    QL::CombinedTree* combinedTree() const noexcept { return combined_.get(); }
    // The listener that fills a popup; null while there is none.
    const QLPopupListener* popupListener(int32_t index) const noexcept
    {
        return index >= 0 && index < kPopupCount ? popupListeners_[std::size_t(index)].get() : nullptr;
    }
    // The one control listener of a popup: the previous one goes, the new
    // one (unless null) is added.
    void setSelectionListener(int32_t index, QV::QGL::ControlListener* listener);
    // Opens the popup at a screen point over the owner's form; false when
    // the popup does not exist or cannot open. The popup stays attached to
    // that form until it is shown over another or the views go, so the form
    // must outlive the views (the main window's panels do).
    bool showPopup(int32_t index, QV::QGL::MenuPoint position, QV::QGL::Form& owner);
    // The entry of a selection event's menu path; null for a sub-menu, the
    // placeholder, a path that is no entry and an index without a popup.
    QL::Leaf* chosenItem(int32_t index, const QV::QGL::MenuPath& chosen) const;
    void dropLoadCompleteListeners();

private:
    std::array<std::unique_ptr<EasyPopupMenuControl>, kPopupCount> popups_;
    std::array<std::unique_ptr<FillPopupAtLoadComplete>, kPopupCount> loadComplete_;
    std::array<std::unique_ptr<QLPopupListener>, kPopupCount> popupListeners_;
    std::unique_ptr<QL::CombinedTree> combined_;
    std::array<QV::QGL::ControlListener*, kPopupCount> selectionListeners_{};
    ZantrelFormManager* owner_;
};
