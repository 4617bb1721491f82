#pragma once
// The quick-load folders form: a column browser over one quick-load tree.
// Each column (QLFolderListControl, ql_folder_list.h) shows the children of
// one folder; selecting a folder opens it in the column to its right,
// selecting a link closes the columns right of it, and loading hands the
// links' files to the owner's load handler. The columns sit side by side in
// a horizontally scrolling form that glides (ScrollAnimation, 500 ms) to
// keep the active columns in view.
//
// Its owners are the main window's quick-load panel and a script's file
// selector; both embed it through a QLFoldersSubFormControl, install the
// handlers and settings after the build and before attaching a tree with
// setTree. Registered as "QLFoldersForm"; its form resource (kFormResource)
// holds the template column (control 1: its left edge is the gap between
// columns, its width the default column width), the filler right of the
// last column (2), the background shown until a tree is attached (3), the
// busy indicator (4) and the loading overlay (5) shown while the rightmost
// folder is still being read. Controls 2 to 5 of another type count as
// absent; without control 1 of class "QLFolderListControl" the form builds
// nothing.
//
// Columns have the control ids 1000 + their index and are made on demand;
// emptied columns keep their place (hidden) until a deselection finds them
// beyond the visible right edge, which removes them.
//
// The remembered selection path (the current rows from the left up to the
// first column without one) is taken after every load the form starts and
// after selectPath; detaching saves it into the user's registry as the
// string value "quickloadsel" + the tree's kind under the program's key:
// "1 <columns> <row> <row> ... " (each number followed by a blank).
//
// A right-button release on a column opens the context menu (control 200):
// "Load", "Load into slot" (a sub-menu of the named rack slots, ids 300 +
// slot), "Delete from Quick Load", "Rename folder", "Add new folder" and,
// while the tree is loading, "Loading...". Renames begin later, from the GUI
// thread's closure queue; a posted rename finds its column and row again by
// folder and item and does nothing when either has gone.
//
// Dragging selected rows carries the links' files in a BrowserListDropData
// (kind 2) that other views read; drops onto a column copy or move items of
// this tree (Control copies), or add links for files from other views and
// from outside the program (a dropped folder keeps only the sub-folders
// that hold acceptable files). Dragging over a folder row for three ticks
// opens it. A locked tree takes no drop and opens nothing, but its links
// still drag out.
//
// Threads: GUI thread. The tree's notifications come on the thread that
// changes it; the form learns that a folder was read only by polling its
// populated flag on the tick.

#include "ui/quickload/browser_list_drop_data.h"
#include "ui/quickload/quick_load_tree.h"

#include "app/browser_list_style.h"
#include "ui/controls/busy_indicator.h"
#include "ui/controls/drawn_popup_menu.h"
#include "ui/toolkit/scrollable_pane.h"
#include "ui/toolkit/sub_form_control.h"
#include "ui/window/picture.h"
#include "varave/gp/async_events.h"

#include "varave/gp/file_name.h"
#include "varave/gp/stream.h"

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV::QGL {
class LabelControl;
}
class TimerTickRelay;

namespace QL {

class QLFolderListControl;

// A name dropped onto a folder of the tree, taken as a file name only: a
// folder name (kind folder) adds a folder named after its last path part,
// which is answered so that the caller reads the dropped folder into it; a
// file adds a link named after its file name with its extension (refused,
// as the tree refuses, for a name the folder has or a file its filter does
// not take). Null when no folder was added.
NodeRef addDroppedName(Tree& tree, const NodeRef& target, const QV::GP::FileName& file);

class QLFoldersForm : public QV::QGL::ScrollableForm, public TreeListener, public QV::QGL::ControlListener {
public:
    static constexpr const char* kClassName = "QLFoldersForm";
    static constexpr int32_t kFormResource = 40;
    // Controls of the form resource.
    static constexpr int32_t kTemplateId = 1;
    static constexpr int32_t kFillerId = 2;
    static constexpr int32_t kBackgroundId = 3;
    static constexpr int32_t kBusyId = 4;
    static constexpr int32_t kLoadingId = 5;
    static constexpr int32_t kFirstColumnId = 1000;
    static constexpr int32_t kMenuId = 200;
    // Menu entries.
    static constexpr int32_t kDeleteCommand = 201;
    static constexpr int32_t kLoadCommand = 202;
    static constexpr int32_t kRenameCommand = 203;
    static constexpr int32_t kAddFolderCommand = 204;
    static constexpr int32_t kLoadingEntry = 205;
    static constexpr int32_t kFirstSlotCommand = 300;
    static constexpr int32_t kSlotCount = 64;
    static constexpr const char* kNewFolderName = "new folder";
    static constexpr uint32_t kListColour = 0xFF2F2F2Fu;
    // Ticks a drag rests over a row before the row opens.
    static constexpr int32_t kHoverTicks = 3;
    static constexpr int32_t kTickMilliseconds = 40;

    using LoadHandler = std::function<void(const QV::GP::FileNameColl& files, int32_t slot)>;
    using SlotNameProvider = std::function<bool(int32_t slot, std::string& name)>;
    using ColumnCreatedHandler = std::function<void(QLFolderListControl& column)>;

    static QV::QGL::Form* create();

    QLFoldersForm();
    ~QLFoldersForm() override;

    // --- Owners ----------------------------------------------------------------------------------
    // Attaches to the tree (null detaches). A tree attached before saves its
    // selection path first; every column goes; a new tree hides the
    // background and opens its root in column 0.
    void setTree(Tree* tree);
    Tree* tree() const noexcept { return tree_; }
    // Opens the columns along item names split at "/" and "\" (empty names
    // dropped); true when there was a name and every one was found. What
    // was opened before a missing name stays open.
    bool selectPath(const std::string& path);
    // Selects and loads the next (backward: the previous) link of the
    // rightmost column with a current row, wrapping around, folders
    // skipped; the column's index goes to the load handler as the slot.
    void loadAdjacent(bool backward);
    // The filler's background: a plain ARGB colour.
    void setFillerColour(uint32_t argb);

    // Set by the owner before a tree is attached; a handler left empty
    // makes its command do nothing.
    LoadHandler loadHandler;
    SlotNameProvider slotNameProvider;
    ColumnCreatedHandler columnCreatedHandler;
    // Columns as wide as their widest name, though never narrower than the
    // template nor so wide that the view could not show the next column
    // beside them.
    bool autoColumnWidth = false;
    bool contextMenuEnabled = true;

    // --- What the form shows ----------------------------------------------------------------------
    int32_t columnCount() const noexcept { return int32_t(columns_.size()); }
    QLFolderListControl* column(int32_t index) const noexcept;
    // 1 + the index of the rightmost column showing a folder; 0 for none.
    int32_t usedColumns() const noexcept { return usedColumns_; }
    int32_t columnGap() const noexcept { return columnGap_; }
    int32_t defaultColumnWidth() const noexcept { return defaultColumnWidth_; }
    // The width of columns added from now on (their owner's choice).
    void setDefaultColumnWidth(int32_t width) noexcept { defaultColumnWidth_ = width; }
    // The width the columns take (at least the visible width).
    int32_t contentWidth() const noexcept { return contentWidth_; }
    const std::vector<int32_t>& selectionPath() const noexcept { return selectionPath_; }
    QV::QGL::LabelControl* backgroundLabel() const noexcept { return background_; }
    QV::QGL::LabelControl* fillerLabel() const noexcept { return filler_; }
    // The hint an empty tree of the kind shows: each names what its drops
    // take (multis, banks or instruments).
    static const char* emptyHint(int32_t kind) noexcept;
    QV::QGL::LabelControl* busyLabel() const noexcept { return busy_; }
    QV::QGL::LabelControl* loadingLabel() const noexcept { return loading_; }
    EasyPopupMenuControl& contextMenu() noexcept { return menu_; }
    const ScrollAnimation& scrollAnimation() const noexcept { return glide_; }
    // The drag hover cell and the ticks left before it opens (-1 when none).
    int32_t hoverColumn() const noexcept { return hoverColumn_; }
    int32_t hoverRow() const noexcept { return hoverRow_; }
    int32_t hoverCountdown() const noexcept { return hoverCountdown_; }
    // The payload of the form's drags and its caption (valid while one runs).
    const BrowserListDropData& dragData() const noexcept { return dragData_; }
    const std::string& dragLabel() const noexcept { return dragLabel_; }
    // The visible edges in content coordinates.
    int32_t visibleLeft() const noexcept;
    int32_t visibleRight() const noexcept;

    // --- Form ------------------------------------------------------------------------------------
    // Timer ticks, right-button releases, keys and the end of its own drags;
    // the rest as any scrollable form.
    bool handleEvent(int32_t code, intptr_t data) override;
    void setSize(int32_t width, int32_t height) override;
    void open() override;
    QV::QGL::PanePoint contentExtent() const override;
    // Every column and label takes the available height.
    void layout() override;

    // --- Listeners -------------------------------------------------------------------------------
    void itemAdded(const NodeRef& parent, const ItemRef& item) override;
    void itemRemoving(const NodeRef& parent, const ItemRef& item) override;
    void itemMoving(const NodeRef& from, const NodeRef& to, const ItemRef& item) override;
    void itemMoved(const NodeRef& from, const NodeRef& to, const ItemRef& item) override;
    void itemRenamed(const NodeRef& parent, const ItemRef& item) override;
    void treeDestroyed(Tree& tree) override;
    // The columns' notices and the menu's picks.
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

protected:
    // Places the columns, the overlay, the busy indicator and the filler.
    virtual void contentLayout(int32_t width, int32_t height);

private:
    // Hears the end of the form's own drags (1304) for the form.
    class DragOrigin : public QV::UIA::EventTarget {
    public:
        explicit DragOrigin(QLFoldersForm& form) : form_(form) {}
        bool handleEvent(int32_t code, intptr_t data) override;

    private:
        QLFoldersForm& form_;
    };

    // Columns.
    QLFolderListControl* addColumn(const NodeRef& folder);
    void showFolder(int32_t index, const NodeRef& folder);
    void removeColumnsFrom(int32_t index);
    void updateContentWidth();
    int32_t usedWidthOf(const QLFolderListControl& column) const;
    // With autoColumnWidth: the width its names need, up to what leaves
    // room in the view for a column of the template's width beside it.
    int32_t namesWidthOf(const QLFolderListControl& column) const;
    int32_t columnIndexOf(int32_t controlId) const noexcept;
    // The first column showing the folder, -1 for none.
    int32_t columnOf(const NodeBase& folder) const noexcept;
    void openItem(int32_t column, int32_t row);
    void closeColumnsAfter(int32_t column);
    void glideTo(int32_t first, int32_t last);
    void stepGlide();
    void tick();
    // An empty tree that the user may fill tells how in the filler: a
    // blank panel gives no hint of the context menu or of drops.
    void showEmptyHint();
    // Whether a point of the controls lies on that hint: a right click or a
    // drop there is one on the first column, the empty folder it speaks of.
    bool onEmptyHint(int32_t x, int32_t y) const;
    bool handleKey(int32_t key);
    void rememberSelectionPath();
    void saveSelectionPath() const;
    void redrawColumnOf(const NodeBase& folder);
    void clearColumnOf(const NodeBase& folder);

    // Loading.
    void loadLinks(const ItemList& items, int32_t slot);

    // Menu (ql_folders_menu.cpp).
    bool openMenu(int32_t x, int32_t y);
    void buildMenu();
    void runCommand(int32_t id);
    void addNewFolder();
    void postBeginEditing(int32_t column, const ItemRef& item);

    // Drag and drop (ql_folders_drag.cpp).
    void beginDrag(int32_t column, int32_t row);
    void makeDragImage();
    uint32_t dropEffect(const NodeRef& target, const QV::UIA::DragDropData& drag) const;
    NodeRef dropTargetFolder(int32_t column, int32_t row) const;
    bool dragOver(int32_t column, int32_t row, QV::UIA::DragDropData& drag);
    bool drop(int32_t column, int32_t row, QV::UIA::DragDropData& drag);
    void addDroppedFile(const NodeRef& target, const QV::GP::FileName& file);
    void openHoveredRow();
    void dragFinished(int32_t effect);
    void restoreSelection();

    // Columns and geometry.
    std::vector<QLFolderListControl*> columns_;
    std::vector<int32_t> selectionPath_;
    int32_t usedColumns_ = 0;
    Tree* tree_ = nullptr;
    QLFolderListControl* template_ = nullptr;
    QV::GP::MemoryStream templateResource_;
    int32_t columnGap_ = 1;
    int32_t defaultColumnWidth_ = 150;
    int32_t contentWidth_ = 0;
    QV::QGL::LabelControl* background_ = nullptr;
    QV::QGL::LabelControl* filler_ = nullptr;
    QV::QGL::LabelControl* busy_ = nullptr;
    QV::QGL::LabelControl* loading_ = nullptr;
    TimerTickRelay* relay_ = nullptr;
    ScrollAnimation glide_;
    BusyIndicator busyIndicator_;
    bool built_ = false;
    // Calls posted to the GUI queue hold it weakly: they do nothing once the
    // form has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Menu and drag state: the clicked (or dragged-from) folder, the clicked
    // (or dragged) item and the selected items of that column.
    NodeRef menuFolder_;
    ItemRef clickedItem_;
    ItemList selectedItems_;
    int32_t menuColumn_ = -1;
    int32_t menuRow_ = -1;
    EasyPopupMenuControl menu_;

    std::list<BrowserDragPath> dragPaths_;
    BrowserListDropData dragData_{BrowserListDropData::kFromQuickLoad};
    std::string dragLabel_;
    std::unique_ptr<QV::UIA::Picture> dragImage_;
    std::map<NodeRef, ItemRef, ByAddress> selectionBeforeDrag_;
    std::map<NodeRef, ItemRef, ByAddress> selectionAfterDrag_;
    bool dropped_ = false;
    DragOrigin dragOrigin_{*this};
    int32_t hoverColumn_ = -1;
    int32_t hoverRow_ = -1;
    int32_t hoverCountdown_ = -1;
};

} // namespace QL

// The sub-form control that embeds a quick-load folders form and keeps a
// typed pointer to it. Registered as "QLFoldersSubFormControl".
class QLFoldersSubFormControl : public QV::QGL::SubFormControl {
public:
    static constexpr const char* kClassName = "QLFoldersSubFormControl";
    static QV::QGL::Control* create();

    // Null before the form was made, after it went, and when the class
    // named is no folders form.
    QL::QLFoldersForm* foldersForm() const noexcept;
    std::unique_ptr<QV::QGL::Form> createForm() override;
};
