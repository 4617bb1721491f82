#pragma once
// The browser's files tab (form resource 51, "BrowserViewFiles"): a folder
// tree (control 9) under an invisible root "<workspace>" that lists the
// desktop, the documents folder, the volumes and the import library's
// foreign sources, and below it the file list (control 2) of the folders
// selected in the tree. The tab's location is one of ten quick-jump slots
// kept in the preferences ("lastBrowserPathFiles_%03d", each lockable).
//
// BrowserViewFileBase holds the tree, the list and their operations;
// BrowserViewFiles adds the locations (desktop, documents, drives by
// preference, foreign sources), the header buttons (refresh, eject, view
// menu, batch import, navigator toggle), the list's context menu, the
// automatic refresh and the reaction to volume changes.
//
// The first activation fills the tree's top level on the browser's
// background-job thread: the desktop, documents and volume questions are
// asked there; the nodes are made on the GUI thread by a closure that
// checks the view still exists and is built, and which asks the import
// library for its sources (the library takes one call at a time, and the
// GUI thread calls it while listing folders). While it runs the tab is busy
// (tree, list and buttons disabled, the form manager's activity count
// raised, so that volume changes do not refresh it).
//
// Threads: GUI thread, except the background fill's job.

#include "ui/browser/browser_files_frame.h"

#include "ui/quickload/browser_list_drop_data.h"

#include "engine/paths/path.h"
#include "varave/gp/volumes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ButtonMenuControlWrapper;
class FileList;
class FileTree;
namespace QV::QGL {
class PopupMenu;
struct TreeNode;
} // namespace QV::QGL

// The payload of one tree node (the root has none): its path and the
// last-write time of that path (0 for anything but an ordinary disk path).
struct FileTreeItem {
    BPath path;
    uint32_t writeHigh = 0;
    uint32_t writeLow = 0;
    bool filled = false;
    bool marked = false;
    int32_t closedIcon = -1;
    int32_t openIcon = -1;
};

// The data of one list row (the ".." row has none). The drag record comes
// first: a drag hands out pointers to it.
struct FileListRow {
    BrowserDragPath file;
    uint64_t writeTime = 0;
    // Bytes, 0 for folders and foreign items: the size column sorts by it.
    uint64_t size = 0;
};

// One top-level location of the tree, as the background fill finds it.
struct FileTreeLocation {
    std::string name;
    BPath path;
    int32_t nodeType = 16;
    uint32_t writeHigh = 0;
    uint32_t writeLow = 0;
};

class BrowserViewFileBase : public BrowserViewFilesAndDB {
public:
    static constexpr int32_t kRefresh = 18;
    static constexpr int32_t kEject = 11;
    static constexpr int32_t kViewMenu = 3;
    static constexpr int32_t kImport = 12;
    static constexpr int32_t kContextMenu = 10;
    static constexpr int32_t kTypeAheadTicks = 20;
    static constexpr const char* kRootText = "<workspace>";
    static constexpr int32_t kQuickJumpSlots = 10;
    // File rows fill their tempo cells at once below this many rows.
    static constexpr std::size_t kTempoRowLimit = 11;

    BrowserViewFileBase();
    ~BrowserViewFileBase() override;

    void buildForm() override;
    void initView() override;
    void close() override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;
    void computePaneArea() override { computeFilesPaneArea(); }
    void arrangePanes() override { arrangeFilesPanes(); }
    void onUpperSeparatorMoved(int32_t offset) override { dragFilesUpperSeparator(offset); }
    void onLowerSeparatorMoved(int32_t offset) override { dragFilesLowerSeparator(offset); }

    // --- The tab's operations -------------------------------------------------------------
    virtual void clearLocation();
    virtual void setLocation(const BPath& path) { (void)path; }
    // 2 hides the folder, 0 shows it.
    virtual int32_t folderFilter(const BPath& path) const;
    virtual bool fileFilter(const BPath& path) const
    {
        (void)path;
        return true;
    }
    virtual void onNodeRemoved(QV::QGL::TreeNode* node) { (void)node; }
    // The top level of the tree, anew.
    virtual void rebuildTree(bool quiet) = 0;
    virtual BPath mapPath(const BPath& path) const = 0;
    virtual bool hasSubItems(const BPath& path) const = 0;
    // Frees the payloads of the node (null: the root) and its descendants.
    virtual void releaseNodes(QV::QGL::TreeNode* node) = 0;
    virtual bool expandNode(QV::QGL::TreeNode* node, bool quiet) = 0;
    virtual void beginBusy();
    virtual void endBusy();
    // The top-level locations, asked without touching any control (the
    // background fill calls it on its thread, without the foreign sources:
    // the import library takes one call at a time, and the GUI thread
    // calls it too), and the nodes made of them.
    virtual std::vector<FileTreeLocation> collectLocations(bool withForeign = true) const
    {
        (void)withForeign;
        return {};
    }
    // The import library's sources, on the GUI thread.
    virtual std::vector<FileTreeLocation> collectForeignSources() const { return {}; }
    virtual void fillRoot(const std::vector<FileTreeLocation>& locations) { (void)locations; }

    // The node of a path, expanding nodes on the way; null when none.
    QV::QGL::TreeNode* findNode(const BPath& path, QV::QGL::TreeNode* start, int32_t depth, bool quiet);
    // Lists a filled node's children again from what is there now; false
    // when the node was not filled.
    bool rereadNode(QV::QGL::TreeNode* node);
    // The list anew from the tree's selection (file_list side).
    void refillList(bool quiet);
    void clearList();
    // The ".." row and the Left key.
    void goUp();
    // Records the tree and list state, fills the tree anew and restores it.
    void refresh() override;
    // Makes quick-jump slot i current and fills the tab from it.
    void selectQuickJump(int32_t slot);
    // Runs the pending location (the timer tick does).
    void applyPendingLocation();
    // A tree folder (or another sampler's file) picked after it was deleted
    // on disk: says so, reads the tree again and goes to the nearest folder
    // above that is still there (the timer tick does, as the picked node
    // goes with the tree).
    void dropGoneFolder();
    // A folder the user picked, or the stored one the tab opens with, that is
    // there but cannot be listed (no right to read it): says why in a box,
    // where the list showed only "..". The timer tick does, after the pick's
    // own events, once the tab is the one shown; a refresh of the same
    // folder asks nothing.
    void reportUnreadableFolder();
    // The browser's container shows this tab (true) or another one.
    void setTabActive(bool active) override { tabActive_ = active; }
    // The folder the last listing could not read, empty when it could.
    const BPath& unreadableFolder() const noexcept { return unreadable_; }

    // --- List actions ---------------------------------------------------------------------
    // Double click, Enter, Right.
    void openRow(int32_t row);
    // The selected row changed (-1: none).
    void selectionChanged(int32_t row, bool autoPreview);
    // Fills the drag payload with the selected rows; false when empty.
    bool prepareDrag();
    // The context menu's "Delete file(s) physically".
    void deleteSelected();
    // The context menu's "Open containing folder".
    void openContainingFolders();
    // Shows the tempo of a loop row when its cell is still empty.
    void showTempo(int32_t row);

    // --- State ---------------------------------------------------------------------------
    FileTree* tree() const noexcept { return tree_; }
    FileList* list() const noexcept { return list_; }
    bool isBuilt() const noexcept { return built_; }
    bool isBusy() const noexcept { return busy_; }
    // The current location (null before the first activation).
    BPath* location() const noexcept { return location_; }
    int32_t currentSlot() const noexcept;
    bool slotLocked(int32_t slot) const noexcept;
    const BPath& pendingLocation() const noexcept { return pending_; }
    void setPendingLocation(const BPath& path) { pending_ = path; }
    BrowserListDropData& dragPayload() noexcept { return payload_; }
    // The row's data, null for the ".." row.
    const FileListRow* rowData(int32_t row) const;
    static FileTreeItem* item(const QV::QGL::TreeNode* node) noexcept;
    // How many times the tab was refreshed (a refresh's count).
    int32_t refreshCount() const noexcept { return refreshes_; }

    // The text of a view-menu entry for slot i.
    static std::string quickJumpText(int32_t slot);

    // Whether the view is in the list of open file views (the background
    // job's test).
    static bool isOpenView(const BrowserViewFileBase* view);

protected:
    // A node under the parent (null: the root) with its icons set by type.
    QV::QGL::TreeNode* addTreeNode(QV::QGL::TreeNode* parent, const std::string& text, const BPath& path,
                                   int32_t nodeType, uint32_t writeHigh = 0, uint32_t writeLow = 0);
    // Lists one location into the list (folder or foreign source).
    void listLocation(const BPath& path);
    void listFolder(const BPath& folder);
    void listForeignSource(const BPath& path);
    // The first tree node marked selected, depth first.
    QV::QGL::TreeNode* firstMarkedNode(QV::QGL::TreeNode* from) const;
    // The location's folder: its parent when it names a file.
    static BPath folderOf(const BPath& path);
    bool showsForeignFormats() const;
    // The shown list row of a path, -1.
    int32_t rowOfPath(const BPath& path) const;
    void selectOnly(int32_t row);
    // The pane (the list or the tree) becomes the one the keys go to: the
    // panel is selected and the pane holds the keyboard focus through the
    // forms around the tab.
    void takeKeys(QV::QGL::Control* pane);
    bool handleKey(int32_t key, int32_t modifiers);
    bool onListEvent(int32_t code, intptr_t data);
    // The GUI side of the first fill.
    void finishFirstFill(const std::vector<FileTreeLocation>& locations);

    bool foreignFormats_ = false;
    bool keyRefill_ = false;
    // A folder opened by a key: its first row is selected once it shows,
    // so the next keys move from there.
    bool selectFirstWhenOpened_ = false;
    BPath* location_ = nullptr;
    BPath pending_;
    BPath goneFolder_;
    BPath unreadable_;
    std::string unreadableReason_;
    bool reportUnreadable_ = false;
    bool tabActive_ = true;
    BrowserListDropData payload_{BrowserListDropData::kFromFiles};
    FileList* list_ = nullptr;
    FileTree* tree_ = nullptr;
    QV::QGL::Control* focused_ = nullptr;
    QV::QGL::Control* busyIndicator_ = nullptr;
    std::string typeAhead_;
    int32_t ticks_ = 0;
    int32_t lastKeyTick_ = 0;
    // Read by the background fill's job too.
    std::atomic<bool> built_{false};
    bool busy_ = false;
    int32_t refreshes_ = 0;
    std::vector<std::unique_ptr<FileListRow>> rows_;

private:
    struct ScanRow {
        BPath path;
        std::string name;
        int32_t kind = 0;
        uint64_t size = 0;
        uint64_t writeTime = 0;
        std::string date;
    };
    void addRow(const ScanRow& row, bool tempoAllowed);
};

class BrowserViewFiles : public BrowserViewFileBase, public QV::GP::VolumeManagerListener {
public:
    static const char* className() noexcept { return "BrowserViewFiles"; }
    static QV::QGL::Form* create();
    // Counted events between two steps of the refresh sequence.
    static constexpr int32_t kCountsPerStep = 4;
    static constexpr int32_t kQuickRefreshLimit = 11;

    BrowserViewFiles();
    ~BrowserViewFiles() override;

    void buildForm() override;
    // Narrower than its build width (the browser gives up width on a small
    // screen), the header's buttons share the width there is.
    void setSize(int32_t width, int32_t height) override;
    bool handleEvent(int32_t code, intptr_t data) override;
    bool onControlEvent(int32_t controlId, int32_t code, intptr_t data) override;

    void setLocation(const BPath& path) override;
    void onNodeRemoved(QV::QGL::TreeNode* node) override;
    void rebuildTree(bool quiet) override;
    BPath mapPath(const BPath& path) const override { return path; }
    bool hasSubItems(const BPath& path) const override;
    void releaseNodes(QV::QGL::TreeNode* node) override;
    bool expandNode(QV::QGL::TreeNode* node, bool quiet) override;
    void beginBusy() override;
    void endBusy() override;

    void volumeChanged(int32_t event, const QV::GP::VolumeInfo& volume) override;

    // The top-level locations: desktop, documents, the volumes the
    // preferences admit and, with an engine, the foreign sources.
    std::vector<FileTreeLocation> collectLocations(bool withForeign = true) const override;
    std::vector<FileTreeLocation> collectForeignSources() const override;
    void fillRoot(const std::vector<FileTreeLocation>& locations) override;

    // The view menu, built anew; and a chosen item.
    void fillViewMenu(QV::QGL::PopupMenu& menu) const;
    void chooseViewMenuItem(int32_t id);
    // One counted event of the automatic refresh.
    void countAutoRefresh();
    // True when a shown folder went away or changed since the last scan.
    bool treeChangedOnDisk() const;
    // The eject button: true when the medium was ejected.
    bool eject();
    // The import button.
    void batchConvert();

private:
    // The header's buttons from left to right (view menu, refresh, eject,
    // import, navigator toggle) and their build rectangles.
    static constexpr std::size_t kHeaderButtons = 5;
    std::array<QV::QGL::Control*, kHeaderButtons> headerButtons_{};
    std::array<QV::GP::Rect, kHeaderButtons> headerRects_{};
    int32_t headerBuildWidth_ = 0;
    QV::QGL::Control* eject_ = nullptr;
    QV::QGL::Control* refreshButton_ = nullptr;
    QV::QGL::Control* toggle_ = nullptr;
    QV::QGL::Control* import_ = nullptr;
    ButtonMenuControlWrapper* viewMenu_ = nullptr;
    ButtonMenuControlWrapper* contextMenu_ = nullptr;
    bool rootFilled_ = false;
    uint64_t lastScan_ = 0;
    int32_t autoCount_ = 0;
    int32_t sequence_ = 0;
    int32_t lastAutoSequence_ = 0;
    int32_t quickRefreshes_ = 0;
};

// The current time as a file time (100 ns steps since 1601).
uint64_t currentFileTime();

// How the tab ejects a medium, given the volume's block device: true when
// the eject request succeeded. The default is QV::GP::ejectMedium; tests
// replace it (an empty function restores it).
using MediumEjector = std::function<bool(const std::string& device)>;
void setMediumEjector(MediumEjector ejector);
