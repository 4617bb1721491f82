/*
 * Shows disk folders, volumes and foreign sampler sources as a tree beside a file list, and keeps
 * both in step with the disk. initView empties the view and queues a job that collects the
 * top-level locations; finishFirstFill then builds the nodes on the GUI thread, and deeper levels
 * are read when a node is opened. Control events refill the list at once but leave messages and
 * jumps to another folder in members such as goneFolder_ and pending_, which the timer tick works
 * off in a fixed order. The shown folder is stored through location_, which points straight into
 * the current quick-jump slot of the preferences. Tree nodes carry their FileTreeItem as a plain
 * integer, so releaseNodes has to run before nodes are dropped.
 */
#include "ui/browser/browser_view_files.h"

#include "ui/browser/browser_file_kinds.h"
#include "ui/browser/browser_preview.h"
#include "ui/browser/instrument_navigator.h"

#include "app/cursor_kinds.h"
#include "app/form_manager.h"

#include "database/bg_jobs.h"
#include "engine/base/gui_calls.h"
#include "engine/files/file_type_detection.h"
#include "engine/files/folder_scanner.h"
#include "engine/import/foreign_path.h"
#include "engine/model/engine.h"
#include "engine/patchio/foreign_listing.h"
#include "engine/paths/path_file_operations.h"
#include "engine/paths/program_folders.h"
#include "engine/settings/preferences.h"

#include "ui/controls/button_menu.h"
#include "ui/controls/file_list.h"
#include "ui/controls/file_tree.h"
#include "ui/controls/menu_opening.h"
#include "ui/controls/timer_tick_relay.h"
#include "ui/window/timer_manager.h"
#include "ui/toolkit/popup_menu.h"
#include "ui/toolkit/switch_control.h"
#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/message_box.h"
#include "varave/gp/special_folders.h"
#include "varave/gp/volumes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>

namespace {

// The views whose background fill may still run, under one lock: the job
// skips a view that left the list, and a view leaves it before it goes.
std::mutex gOpenFileViewsMutex;
// Plain pointers, not owned. initView enters a view and leaveFileViews takes it out; reads and
// changes of the list need gOpenFileViewsMutex.
std::vector<const BrowserViewFileBase*> gOpenFileViews;

// The function-local static exists from the first call on, so an ejector can be set before any
// view is built. While none is set, eject() falls back to QV::GP::ejectMedium.
MediumEjector& mediumEjector()
{
    static MediumEjector ejector;
    return ejector;
}

// The caller must already hold gOpenFileViewsMutex. Locking here would deadlock, because
// std::mutex cannot be taken twice by the same thread.
bool isListedView(const BrowserViewFileBase* view)
{
    return std::find(gOpenFileViews.begin(), gOpenFileViews.end(), view) != gOpenFileViews.end();
}

// Waits while a fill job holds the lock, so after the return no job is still collecting for this
// view. Erasing a view that is not listed does nothing, which lets the derived and the base
// destructor both call it.
void leaveFileViews(const BrowserViewFileBase* view)
{
    std::lock_guard lock(gOpenFileViewsMutex);
    std::erase(gOpenFileViews, view);
}

// The source file on disk of a tree node that stands for another sampler's
// file (a SoundFont, an SFZ file) or an item inside one, when that file is
// gone; the empty path while it is there or for any other node.
BPath goneSourceFile(const BPath& path)
{
    // Only sources with an absolute path are checked on disk; a missing descriptor or any other
    // source text counts as not gone.
    const MorvexWrapperData* d = path.hasImplementation() ? path.implementation()->descriptor() : nullptr;
    if (!d || d->sourcePath.empty() || d->sourcePath[0] != '/')
        return BPath();
    std::error_code error;
    // A failed query, for example for lack of permission, counts as still there: only a definite
    // "does not exist" reports the file as gone.
    if (std::filesystem::exists(d->sourcePath, error) || error)
        return BPath();
    return BPath::fromFileName(QV::GP::FileName(d->sourcePath));
}

// The icons of a node type with and without sub-items.
std::pair<int32_t, int32_t> nodeIcons(int32_t type, bool subItems)
{
    // The pair is closed icon, then open icon. A node without sub-items cannot open and uses its
    // type for both: type 14 gives {14, 14} here, but {5, 4} with sub-items. A type that is not in
    // the switch gets -1 twice once it has sub-items.
    if (!subItems)
        return {type, type};
    switch (type) {
    case 12: return {1, 0};
    case 13: return {3, 2};
    case 14: return {5, 4};
    case 15: return {7, 6};
    case 16: return {9, 10};
    case 22: return {19, 20};
    case 28: return {25, 26};
    case 34: return {31, 32};
    default: return {-1, -1};
    }
}

int32_t driveNodeType(int32_t driveType)
{
    switch (driveType) {
    case DriveEntry::kRemovable: return 13;
    case DriveEntry::kCdRom: return 15;
    case DriveEntry::kNetwork: return 28;
    default: return 14;
    }
}

BPath folderPathOf(const QV::GP::FileName& name)
{
    // The folder mark matters later: folderOf() cuts a path that reads as a file back to its
    // parent.
    BPath path = BPath::fromFileName(name);
    path.markAsFolder();
    return path;
}

// The last element of a folder path, or the whole text for a root.
std::string folderDisplayName(const BPath& path)
{
    const int32_t n = path.elementCount();
    if (n > 1 && !path.element(n - 1).empty())
        return path.element(n - 1);
    return path.toText(false, BPath::kNativeStyle);
}

bool isSampleAdditionFolder(const std::string& name) { return name == kSampleAdditionFolderName; }

// A disk file that the import library sees as a foreign sampler file with
// sub-items; its details in `out`.
bool isForeignContainerFile(const BPath& path, MorvexWrapperData& out)
{
    // Files the program has a kind of its own for never reach the import library. A recognised
    // foreign file without sub-items also gives false, so it gets no node in the tree.
    if (browserkinds::fileKind(path) != browserkinds::kNone || isKnownFileType(path))
        return false;
    return path.isForeignSamplerFile(out) && out.container;
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 0 give 4294967296.
uint64_t joinTime(uint32_t high, uint32_t low) { return (uint64_t(high) << 32) | low; }

// Visits a node before its children, but not `from` itself; releaseNodes therefore handles its
// start node separately. The callback must not add or remove children, because the loop is walking
// that very vector.
template <class F> void forEachNode(QV::QGL::TreeNode& from, F&& f)
{
    for (auto& child : from.children) {
        f(*child);
        forEachNode(*child, f);
    }
}

} // namespace

uint64_t currentFileTime()
{
    using namespace std::chrono;
    // Counts in steps of 100 nanoseconds since 1970; the constant added below moves the start to
    // 1601, as Windows file times have it. One second after the start of 1970 gives
    // 116444736010000000. treeChangedOnDisk compares such values with the joined write times of
    // folders.
    const int64_t since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    return uint64_t(since1970 + 116444736000000000LL);
}

void setMediumEjector(MediumEjector ejector) { mediumEjector() = std::move(ejector); }

// --- BrowserViewFileBase ----------------------------------------------------------------------

BrowserViewFileBase::BrowserViewFileBase() = default;

BrowserViewFileBase::~BrowserViewFileBase() { leaveFileViews(this); }

// The pointer is only compared, never followed, so this may be asked about a view that has already
// been destroyed.
bool BrowserViewFileBase::isOpenView(const BrowserViewFileBase* view)
{
    std::lock_guard lock(gOpenFileViewsMutex);
    return isListedView(view);
}

// The node's data field holds the address of its FileTreeItem, put there by addTreeNode. It gives
// null for a null node, for the root, whose data is 0, and for nodes that releaseNodes has already
// been through, so callers test the result.
FileTreeItem* BrowserViewFileBase::item(const QV::QGL::TreeNode* node) noexcept
{
    return node ? reinterpret_cast<FileTreeItem*>(uintptr_t(node->data)) : nullptr;
}

int32_t BrowserViewFileBase::currentSlot() const noexcept
{
    // The stored index is clamped before it is used to address the slot array: -1 becomes 0, and
    // anything too large becomes the last slot.
    return std::clamp(gPreferences.idxLastBrowserPathFiles, 0, kQuickJumpSlots - 1);
}

bool BrowserViewFileBase::slotLocked(int32_t slot) const noexcept
{
    // One bit for each slot: a stored value of 5 (binary 101) locks slots 0 and 2. The range test
    // comes first so that the shift stays defined; a slot out of range counts as unlocked.
    return slot >= 0 && slot < kQuickJumpSlots && (gPreferences.lockStateLastBrowserPathFiles & (1 << slot)) != 0;
}

void BrowserViewFileBase::clearLocation()
{
    // A locked slot keeps its folder whatever the user does in the tree.
    if (location_ && !slotLocked(currentSlot()))
        location_->clear();
}

int32_t BrowserViewFileBase::folderFilter(const BPath& path) const
{
    if (path.isEmpty())
        return 2;
    const int32_t n = path.elementCount();
    return n > 0 && isSampleAdditionFolder(path.element(n - 1)) ? 2 : 0;
}

BPath BrowserViewFileBase::folderOf(const BPath& path)
{
    // A disk file gives its folder; folders and foreign items come back unchanged. A location that
    // names a file and one that names its folder thus lead findNode to the same node.
    if (path.isFile() && !path.hasImplementation())
        return path.parent();
    return path;
}

bool BrowserViewFileBase::showsForeignFormats() const
{
    return foreignFormats_ && gPreferences.showForeignFormatsInBrowser;
}

void BrowserViewFileBase::buildForm()
{
    // A second build would add the listeners to the tree and the list again.
    if (isOpen())
        return;
    BrowserViewFilesAndDB::buildForm();
    // The tab is a sub-form of the browser container, which passes no ticks
    // on: its own timer moves to a double-clicked folder, animates the busy
    // indicator, counts the type-ahead and the automatic refresh and
    // refreshes the navigator. A close drops the timers, so every build sets
    // it again.
    if (!Form::findControl(TimerTickRelay::kId))
        addControl(std::make_unique<TimerTickRelay>(
            [this](intptr_t tick) { handleEvent(QV::QGL::kTimerTickEvent, tick); }));
    if (QV::QGL::Control* relay = Form::findControl(TimerTickRelay::kId))
        addTimer(relay, 1, QV::UIA::kBaseTickMilliseconds);
    QV::QGL::Control* busy = Form::findControl(kBusyIndicator);
    // A control of another type under this id is left alone; the busy steps test the pointer and
    // then go without an indicator.
    busyIndicator_ = busy && busy->typeName() == "Label" ? busy : nullptr;
    if (busyIndicator_)
        busyIndicator_->setVisible(false);
    tree_ = dynamic_cast<FileTree*>(Form::findControl(kTree));
    if (tree_) {
        tree_->addListener(this);
        tree_->root().text = kRootText;
    }
    list_ = dynamic_cast<FileList*>(Form::findControl(kList));
    if (list_) {
        list_->addListener(this);
        list_->setColumnCount(5);
        struct Column {
            const char* title;
            int32_t width;
        };
        // The order here is the order on screen, which is not the numbering of the preferences:
        // Tempo is column 3 but keeps its width in widthFBColumn4, and Date is column 4 with
        // widthFBColumn3.
        const Column columns[5] = {{"", 20},
                                   {" Name", gPreferences.widthFBColumn1},
                                   {" Size", gPreferences.widthFBColumn2},
                                   {" Tempo", gPreferences.widthFBColumn4},
                                   {" Date", gPreferences.widthFBColumn3}};
        for (int32_t c = 0; c < 5; ++c) {
            // A stored width below 20, such as 0, is shown as 20, the same limit that is set for
            // dragging.
            list_->setHeaderText(c, columns[c].title, std::max(columns[c].width, 20));
            list_->setColumnMinWidth(c, 20);
        }
        list_->setShowsIcons(true);
        list_->setKeepsFirstRow(true);
        list_->setSelectionMode(QV::QGL::DETAIL::ListControlDefImpl::kSelectSeveral);
        list_->setRowsDraggable(true);
        // The widths are the user's: a drag on a header edge sets them,
        // and they are kept in the preferences.
        list_->setResizesColumns(true);
        // Several selected samples are dragged together onto the mapping
        // editor or the rack: a press on one of them must not select it
        // alone before the drag starts.
        list_->setKeepsSelectionOnPress(true);
        // Sizes sort by bytes, not by their texts ("900" after "19.53 kB");
        // rows without data tie.
        list_->setColumnComparator(2, [](uint64_t a, uint64_t b) {
            // The values compared are the rows' data pointers carried as integers, null for a row
            // without data.
            const auto* left = reinterpret_cast<const FileListRow*>(uintptr_t(a));
            const auto* right = reinterpret_cast<const FileListRow*>(uintptr_t(b));
            if (!left || !right || left->size == right->size)
                return FileList::kEqual;
            return left->size > right->size ? FileList::kFirstAfter : FileList::kFirstBefore;
        });
        // Dates sort by the rows' last-write times; rows without data tie.
        list_->setColumnComparator(4, [](uint64_t a, uint64_t b) {
            const auto* left = reinterpret_cast<const FileListRow*>(uintptr_t(a));
            const auto* right = reinterpret_cast<const FileListRow*>(uintptr_t(b));
            if (!left || !right)
                return FileList::kEqual;
            return left->writeTime >= right->writeTime ? FileList::kFirstAfter : FileList::kFirstBefore;
        });
    }
    computePaneArea();
    // Set last, when the controls are in place. The first fill tests it on the GUI thread before
    // it touches them, and close() clears it before anything else.
    built_ = true;
}

// Starts the view over for the current slot; switching quick-jumps and locking or unlocking one
// come through here as well.
void BrowserViewFileBase::initView()
{
    BrowserViewFilesAndDB::initView();
    // The payloads go before the nodes. The tree sees only an integer in each node, so clearing it
    // first would lose the only pointers to the FileTreeItems.
    releaseNodes(nullptr);
    if (tree_)
        tree_->clear();
    clearList();
    // The slot's folder replaces the list: the info bar keeps no file of
    // the old one.
    selectionChanged(-1, false);
    // A pointer into the preferences, not a copy: writing through location_ changes the stored
    // quick-jump at once.
    location_ = &gPreferences.lastBrowserPathFiles[std::size_t(currentSlot())];
    beginBusy();
    {
        std::lock_guard lock(gOpenFileViewsMutex);
        // Entered before the job is queued, since the job gives up on a view it does not find. The
        // test keeps a single entry when the view is started over.
        if (!isListedView(this))
            gOpenFileViews.push_back(this);
    }
    // The top level's questions run on the browser's job thread; the nodes
    // are made on the GUI thread, for a view that is still there.
    BrowserViewFileBase* self = this;
    // The job holds a bare pointer to the view. It collects under the lock, so a view being
    // destroyed waits in leaveFileViews until the collecting is done. The lock is released before
    // the GUI call, because that call takes the same mutex through isOpenView.
    auto job = [self] {
        std::vector<FileTreeLocation> found;
        {
            std::lock_guard lock(gOpenFileViewsMutex);
            if (!isListedView(self))
                return;
            // Foreign sources are left out here; finishFirstFill asks for them on the GUI thread.
            found = self->collectLocations(false);
        }
        QV::DB::SerialJobBGThread* thread = QV::DB::SerialJobBGThread::browserInstance();
        if ((thread && thread->isStopping()) || !self->built_)
            return;
        invokeInGuiThread([self, found = std::move(found)] {
            if (!isOpenView(self) || !self->built_)
                return;
            self->finishFirstFill(found);
        });
    };
    // Without a job thread the job runs right here, and the collecting then holds up the caller.
    if (QV::DB::SerialJobBGThread* thread = QV::DB::SerialJobBGThread::browserInstance())
        thread->push(std::move(job));
    else
        job();
}

// The order counts: the root is filled first because findNode walks existing nodes, then the
// stored folder is opened and selected, and the list is read last to match the selection. A stored
// folder that has no node leaves the selection empty, but the list is still refilled and the busy
// state still ends.
void BrowserViewFileBase::finishFirstFill(const std::vector<FileTreeLocation>& locations)
{
    std::vector<FileTreeLocation> all = locations;
    for (FileTreeLocation& source : collectForeignSources())
        all.push_back(std::move(source));
    fillRoot(all);
    if (tree_ && location_ && !location_->isEmpty())
        if (QV::QGL::TreeNode* node = findNode(folderOf(*location_), &tree_->root(), 1, true))
            tree_->selectNode(node, false);
    refillList(true);
    // The stored folder may have become one the user may not read: the list
    // shows only "..", and the first tick says why, once for this opening.
    reportUnreadable_ = !unreadable_.isEmpty();
    endBusy();
}

void BrowserViewFileBase::close()
{
    // Cleared before the waiting GUI calls are run: a first fill still in the queue then returns
    // at its built_ test, and none is left to arrive after the base class has closed the form.
    built_ = false;
    if (InvokeInGuiThread* queue = guiThreadQueue())
        queue->queue().runAll();
    BrowserViewFilesAndDB::close();
}

void BrowserViewFileBase::beginBusy()
{
    // Counts only once however often it is called, so that the form manager's activityCount goes
    // up by one and endBusy takes exactly that one back. While the count is above zero,
    // volumeChanged does not refresh.
    if (busy_)
        return;
    busy_ = true;
    if (tree_) {
        tree_->setVisible(false);
        tree_->setEnabled(false);
    }
    if (busyIndicator_)
        busyIndicator_->setVisible(true);
    arrangePanes();
    if (list_)
        list_->setEnabled(false);
    if (ZantrelFormManager* manager = formManager())
        ++manager->activityCount;
}

void BrowserViewFileBase::endBusy()
{
    // Without a matching beginBusy nothing happens, which keeps activityCount from being lowered
    // too often.
    if (!busy_)
        return;
    busy_ = false;
    if (tree_) {
        tree_->setVisible(true);
        tree_->setEnabled(true);
    }
    if (busyIndicator_)
        busyIndicator_->setVisible(false);
    if (list_)
        list_->setEnabled(true);
    if (ZantrelFormManager* manager = formManager())
        --manager->activityCount;
}

QV::QGL::TreeNode* BrowserViewFileBase::addTreeNode(QV::QGL::TreeNode* parent, const std::string& text,
                                                   const BPath& path, int32_t nodeType, uint32_t writeHigh,
                                                   uint32_t writeLow)
{
    if (!tree_)
        return nullptr;
    auto payload = std::make_unique<FileTreeItem>();
    payload->path = path;
    payload->writeHigh = writeHigh;
    payload->writeLow = writeLow;
    // Reading a disk folder here decides whether the node gets an expander; its children are made
    // only when it is opened. Adding a level therefore scans every folder on it once.
    const bool subItems = hasSubItems(path);
    const auto [closed, opened] = nodeIcons(nodeType, subItems);
    payload->closedIcon = closed;
    payload->openIcon = opened;
    // From here on the node's data field is the owner of the payload, and releaseNodes must delete
    // it.
    QV::QGL::TreeNode* node = tree_->addNode(parent, text, uint64_t(uintptr_t(payload.release())));
    node->expandable = subItems;
    return node;
}

// Finds the node for a path and marks it, opening disk folders on the way as needed. `quiet` is
// passed on to expandNode, where it suppresses the wait cursor. Null means that the path is empty
// or that no branch leads to it.
QV::QGL::TreeNode* BrowserViewFileBase::findNode(const BPath& path, QV::QGL::TreeNode* start, int32_t depth,
                                                bool quiet)
{
    if (!start || path.isEmpty())
        return nullptr;
    if (path.hasImplementation()) {
        // Foreign sources: the same item, searched through every branch.
        for (auto& child : start->children) {
            FileTreeItem* it = item(child.get());
            if (!it)
                continue;
            if (it->path.hasImplementation() && it->path == path) {
                it->marked = true;
                return child.get();
            }
            if (it->path.hasImplementation() && !hasSubItems(it->path))
                continue;
            // Foreign branches are not opened by the search: an item below one that has not been
            // read yet is not found.
            if (it->path.hasImplementation() && !it->filled)
                continue;
            if (QV::QGL::TreeNode* found = findNode(path, child.get(), 0, quiet))
                return found;
        }
        return nullptr;
    }
    // Ordinary paths: the child whose path holds the folder, the longest
    // such (volumes here are mounted at any depth, and the desktop lies
    // inside one of them), then one level deeper from it.
    const BPath folder = folderOf(path);
    QV::QGL::TreeNode* best = nullptr;
    int32_t bestLength = -1;
    for (auto& child : start->children) {
        FileTreeItem* it = item(child.get());
        if (!it || it->path.hasImplementation() || it->path.isEmpty())
            continue;
        BPath own = it->path;
        own.markAsFolder();
        // With "/" and "/home" both at the top level, a folder below /home starts with both paths;
        // /home has more elements and wins. Of two equally long matches the first stays.
        if (folder.startsWith(own) && own.elementCount() > bestLength) {
            best = child.get();
            bestLength = own.elementCount();
        }
    }
    if (!best)
        return nullptr;
    FileTreeItem* it = item(best);
    BPath own = it->path;
    own.markAsFolder();
    // The node's path is known to be a prefix of the folder, so an equal number of elements means
    // the same folder.
    if (own.elementCount() == folder.elementCount()) {
        it->marked = true;
        return best;
    }
    // Expanded before it is filled, because expandNode marks a disk folder as filled only when its
    // node is expanded.
    if (tree_)
        tree_->setExpanded(best, true);
    if (!it->filled)
        expandNode(best, quiet);
    return findNode(path, best, depth + 1, quiet);
}

QV::QGL::TreeNode* BrowserViewFileBase::firstMarkedNode(QV::QGL::TreeNode* from) const
{
    if (!from)
        return nullptr;
    // Depth first, a node before its children. goUp falls back on the mark when the tree has no
    // selected node.
    for (auto& child : from->children) {
        if (FileTreeItem* it = item(child.get()); it && it->marked)
            return child.get();
        if (QV::QGL::TreeNode* found = firstMarkedNode(child.get()))
            return found;
    }
    return nullptr;
}

void BrowserViewFileBase::dropGoneFolder()
{
    if (goneFolder_.isEmpty() || !tree_)
        return;
    BPath above = goneFolder_;
    // Cleared before the message is shown, so that a tick arriving while the box is open finds
    // nothing to report again.
    goneFolder_.clear();
    const bool file = above.isFile();
    QV::GP::showMessageBox(file ? "File not found. Please make sure that external drives are connected!"
                                : "Folder not found. Please make sure that external drives are connected!",
                           QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                           QV::GP::MessageBoxIcon::information, nullptr);
    refresh();
    // A gone file's own folder comes first, a gone folder's the one above.
    if (file) {
        above = above.parent();
        above.markAsFolder();
        if (above.exists()) {
            pending_ = above;
            return;
        }
    }
    // Climbs to the nearest folder that still exists: with /a/b/c and /a/b both gone but /a there,
    // pending_ becomes /a. applyPendingLocation follows in the same tick and shows it. With
    // nothing left above, pending_ stays as it is.
    while (above.elementCount() > 1 && above.dropTrailing(1)) {
        above.markAsFolder();
        if (above.exists()) {
            pending_ = above;
            break;
        }
    }
}

// Testing the flag also clears it, so one refill leads to at most one message. The flag is tested
// only after tabActive_, which is how a hidden tab keeps it.
void BrowserViewFileBase::reportUnreadableFolder()
{
    // A tab not shown keeps its word for when the user turns to it.
    if (!tabActive_ || !std::exchange(reportUnreadable_, false) || unreadable_.isEmpty())
        return;
    const int32_t n = unreadable_.elementCount();
    const std::string name = n > 0 ? unreadable_.element(n - 1) : unreadable_.toText(false, BPath::kNativeStyle);
    const std::string text = cannotBeReadText("folder", name, unreadableReason_);
    QV::GP::showMessageBox(text.c_str(), QV::GP::MessageBoxButtons::ok, QV::GP::MessageBoxResult::ok,
                           QV::GP::MessageBoxIcon::information, nullptr);
}

void BrowserViewFileBase::applyPendingLocation()
{
    // Taken back before the early return: the request to select the first row holds for one tick,
    // even when no folder is pending.
    const bool selectFirst = std::exchange(selectFirstWhenOpened_, false);
    if (pending_.isEmpty() || !tree_)
        return;
    const BPath target = pending_;
    pending_.clear();
    QV::QGL::TreeNode* previous = tree_->selectedNode();
    // findNode marks its hit, and firstMarkedNode takes the first mark it meets; old marks would
    // lead goUp to the wrong node.
    forEachNode(tree_->root(), [](QV::QGL::TreeNode& n) {
        if (FileTreeItem* it = item(&n))
            it->marked = false;
    });
    QV::QGL::TreeNode* node = findNode(target, &tree_->root(), 1, false);
    // The list read its folder just now, the tree when that folder was
    // first opened: a folder or instrument made since is in the one and
    // not yet in the other.
    if (!node && rereadNode(previous))
        node = findNode(target, &tree_->root(), 1, false);
    // The target has no node even after the reread: the previous node gets its mark back, and
    // selection, list and location stay as they were. rereadNode replaces only the children of
    // `previous`, so that pointer still holds.
    if (!node) {
        if (FileTreeItem* it = item(previous))
            it->marked = true;
        return;
    }
    tree_->selectNode(node, false);
    refillList(false);
    reportUnreadable_ = !unreadable_.isEmpty();
    setLocation(target);
    if (selectFirst && list_ && list_->rowCount() > 0 && list_->selectedRow() < 0)
        selectOnly(0);
}

// Reads a node's children anew while the node itself stays. False means nothing was reread, which
// includes a node never filled.
bool BrowserViewFileBase::rereadNode(QV::QGL::TreeNode* node)
{
    FileTreeItem* it = item(node);
    if (!tree_ || !it || !it->filled)
        return false;
    // Removed from the back, each child's payloads before the child itself.
    while (!node->children.empty()) {
        QV::QGL::TreeNode* child = node->children.back().get();
        releaseNodes(child);
        tree_->removeNode(child);
    }
    // expandNode returns at once for a filled node, so the flag has to be cleared before the call.
    it->filled = false;
    expandNode(node, false);
    return true;
}

void BrowserViewFileBase::goUp()
{
    if (!tree_)
        return;
    QV::QGL::TreeNode* selected = tree_->selectedNode();
    if (!selected)
        selected = firstMarkedNode(&tree_->root());
    QV::QGL::TreeNode* target = selected;
    // A top-level node has only the hidden root above it, so target stays equal to selected and
    // the mark is not moved.
    if (selected && selected->parent && selected->parent != &tree_->root()) {
        if (FileTreeItem* it = item(selected))
            it->marked = false;
        target = selected->parent;
        if (FileTreeItem* it = item(target))
            it->marked = true;
    }
    if (target)
        tree_->selectNode(target, false);
    tree_->invalidate();
    refillList(false);
    // At the top level the tree and the list stay where they are, and so
    // does the location.
    if (target == selected)
        return;
    // A locked slot keeps its stored folder although the tree and the list have moved up; a
    // location inside a foreign source is not shortened either.
    if (location_ && location_->kind() == BPath::kOrdinary && !slotLocked(currentSlot())) {
        // A folder path is its own parent(): the folder's last name goes.
        BPath up = folderOf(*location_);
        if (up.elementCount() > 1 && up.dropTrailing(1)) {
            up.markAsFolder();
            *location_ = up;
        }
    }
}

// Rebuilds the tree from disk and puts the user's state back: expanded and selected nodes,
// selected rows and scroll positions are recorded, everything is dropped and filled again, and the
// records are matched by path.
void BrowserViewFileBase::refresh()
{
    if (!tree_)
        return;
    ScopedCursor busy(kWaitCursor, this);
    ++refreshes_;
    const QV::QGL::PanePoint treeScroll = tree_->scrollOffset();
    const QV::QGL::PanePoint listScroll = list_ ? list_->scrollOffset() : QV::QGL::PanePoint{};
    // `top` numbers the top-level branch, starting at 1. The same folder can appear in two
    // branches, for instance under the desktop node and inside the volume that holds it; the
    // number keeps an expanded copy in one branch from opening the other.
    struct NodeState {
        BPath path;
        int32_t top;
        int32_t depth;
        bool selected;
        bool expanded;
    };
    std::vector<NodeState> states;
    int32_t topCount = 0;
    const QV::QGL::TreeNode* selectedNode = tree_->selectedNode();
    auto record = [&](auto&& self, QV::QGL::TreeNode& parent, int32_t depth) -> void {
        for (auto& child : parent.children) {
            if (depth == 0)
                ++topCount;
            if (FileTreeItem* it = item(child.get()))
                states.push_back({it->path, topCount, depth, child.get() == selectedNode, child->expanded});
            self(self, *child, depth + 1);
        }
    };
    record(record, tree_->root(), 0);
    const FileTreeItem* selectedItem = item(selectedNode);
    // Copied by value, because the item it comes from is deleted by releaseNodes further down.
    const BPath selectedPath = selectedItem ? selectedItem->path : BPath();
    std::vector<BPath> selectedRows;
    if (list_)
        for (int32_t r = 0; r < list_->rowCount(); ++r)
            if (list_->isRowSelected(r))
                if (const FileListRow* data = rowData(r))
                    selectedRows.push_back(data->file.path);

    releaseNodes(nullptr);
    tree_->clear();
    clearList();
    rebuildTree(false);

    QV::QGL::TreeNode* reselect = nullptr;
    topCount = 0;
    // Expanding a child fills it before the walk goes into it, so the new grandchildren are
    // matched against the records in turn and the tree opens level by level.
    auto apply = [&](auto&& self, QV::QGL::TreeNode& parent, int32_t depth) -> void {
        for (std::size_t i = 0; i < parent.children.size(); ++i) {
            QV::QGL::TreeNode* child = parent.children[i].get();
            if (depth == 0)
                ++topCount;
            FileTreeItem* it = item(child);
            if (!it)
                continue;
            const auto match = std::find_if(states.begin(), states.end(), [&](const NodeState& s) {
                return s.top == topCount && s.depth == depth && s.path == it->path;
            });
            if (match != states.end()) {
                if (match->selected)
                    reselect = child;
                if (match->expanded) {
                    tree_->setExpanded(child, true);
                    if (!it->filled)
                        expandNode(child, false);
                }
            }
            self(self, *child, depth + 1);
        }
    };
    apply(apply, tree_->root(), 0);
    // A shown folder removed or renamed outside has no node any more: the
    // nearest folder above it that is still there is shown instead, so that
    // the tree lights what the list lists and ".." still leads up.
    if (!reselect && selectedPath.kind() == BPath::kOrdinary && selectedPath.elementCount() > 1
        && !selectedPath.exists()) {
        BPath above = selectedPath;
        while (!reselect && above.elementCount() > 1 && above.dropTrailing(1)) {
            above.markAsFolder();
            // The folder must both exist and have a node; otherwise the climb goes on. The
            // location is changed only when such a node is found.
            if (above.exists() && (reselect = findNode(above, &tree_->root(), 1, true)))
                setLocation(above);
        }
    }
    if (reselect)
        tree_->selectNode(reselect, false);
    refillList(true);
    if (list_) {
        std::size_t kept = 0;
        for (int32_t r = 0; r < list_->rowCount(); ++r)
            if (const FileListRow* data = rowData(r))
                if (std::find(selectedRows.begin(), selectedRows.end(), data->file.path) != selectedRows.end()) {
                    list_->selectRow(r, false);
                    ++kept;
                }
        // A selected file gone (deleted, or removed outside) may be the one
        // the info bar and the preview describe: they take a file still
        // selected, or nothing when every one is gone.
        if (kept < selectedRows.size())
            selectionChanged(list_->selectedRow(), false);
        list_->scrollTo(listScroll);
    }
    // The scroll positions come last, when the nodes and rows they refer to exist again.
    tree_->scrollTo(treeScroll);
}

std::string BrowserViewFileBase::quickJumpText(int32_t slot)
{
    char head[64];
    // Slots count from 0 but are shown from 1: slot 0 without a folder reads "Quick-jump 1
    // [empty]". Only the short head goes through the fixed buffer; the path is appended as a
    // string and cannot be cut off.
    const BPath& path = gPreferences.lastBrowserPathFiles[std::size_t(std::clamp(slot, 0, kQuickJumpSlots - 1))];
    if (path.isEmpty()) {
        std::snprintf(head, sizeof head, "Quick-jump %d   [empty]  ", slot + 1);
        return head;
    }
    std::snprintf(head, sizeof head, "Quick-jump %d   [", slot + 1);
    // The folder as the rest of the program shows paths: the form the disk reads.
    return head + folderOf(path).toText(false, BPath::kNativeStyle) + "]";
}

void BrowserViewFileBase::selectQuickJump(int32_t slot)
{
    if (slot < 0 || slot >= kQuickJumpSlots)
        return;
    // The index is set before initView, which works out location_ from it again.
    gPreferences.idxLastBrowserPathFiles = slot;
    location_ = &gPreferences.lastBrowserPathFiles[std::size_t(slot)];
    initView();
}

bool BrowserViewFileBase::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::QGL::kTimerTickEvent) {
        ++ticks_;
        // The order lets one tick finish the work: dropGoneFolder may set pending_,
        // applyPendingLocation shows that folder and notes whether it can be read, and
        // reportUnreadableFolder then tells the user.
        dropGoneFolder();
        applyPendingLocation();
        reportUnreadableFolder();
        if (gPreferences.useKBForMIDI && isSelected())
            if (EditContext* context = editContext())
                context->deselectAll();
    } else if (code == QV::UIA::kKeyDownEvent && data) {
        const auto& key = *reinterpret_cast<const QV::UIA::KeyEventData*>(data);
        // The key value is split into the key code and the remaining bits, which are handed over
        // separately.
        if (handleKey(key.key & QV::UIA::KeyCode::KeyMask, key.key & ~QV::UIA::KeyCode::KeyMask))
            return true;
    } else if (code == QV::UIA::kKeyUpEvent && keyRefill_) {
        // While keyRefill_ is set, the refill of the list waits for the key to be released. The
        // event still goes on to the base class.
        keyRefill_ = false;
        refillList(false);
        reportUnreadable_ = !unreadable_.isEmpty();
    }
    return BrowserViewFilesAndDB::handleEvent(code, data);
}

bool BrowserViewFileBase::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    if (controlId == kTree && tree_) {
        if (code == QV::QGL::kValueChangedEvent) {
            auto* node = reinterpret_cast<QV::QGL::TreeNode*>(data);
            FileTreeItem* it = item(node);
            // A SoundFont or SFZ file deleted outside is told as a folder
            // is: its node would show an empty list and no word of why.
            BPath goneFile = it ? goneSourceFile(it->path) : BPath();
            // A path of one element is not tested for existence. A folder that has gone is only
            // noted here and does not become the stored location; the next tick shows the message
            // and looks for a folder above it.
            if (it && it->path.kind() == BPath::kOrdinary && it->path.elementCount() > 1 && !it->path.exists())
                goneFolder_ = it->path;
            else if (!goneFile.isEmpty())
                goneFolder_ = std::move(goneFile);
            else if (it)
                setLocation(it->path);
            else
                clearLocation();
            // The list is about to change, so a file still waiting for the preview is dropped.
            if (previewHost())
                if (BrowserPreviewSubForm* pane = previewHost()->preview())
                    pane->setPendingFile(nullptr);
            refillList(false);
            reportUnreadable_ = !unreadable_.isEmpty();
            return true;
        }
        if (code == QV::QGL::kTreePressedEvent) {
            if (!gPreferences.useKBForMIDI)
                takeKeys(tree_);
            return true;
        }
        if (code == QV::QGL::kTreeNodeOpeningEvent) {
            auto* node = reinterpret_cast<QV::QGL::TreeNode*>(data);
            tree_->setExpanded(node, true);
            expandNode(node, false);
            return true;
        }
        return false;
    }
    if (controlId == kList && list_)
        return onListEvent(code, data);
    return BrowserViewFilesAndDB::onControlEvent(controlId, code, data);
}

// --- BrowserViewFiles ----------------------------------------------------------------------------

QV::QGL::Form* BrowserViewFiles::create() { return new (std::nothrow) BrowserViewFiles; }

BrowserViewFiles::BrowserViewFiles()
{
    // Turns foreign sources on for this view; the user's preference must also be on for them to
    // show.
    foreignFormats_ = true;
    // Registered from construction to destruction, not only while the form is open. That is why
    // volumeChanged tests built_.
    QV::GP::addVolumeListenerForAll(this);
}

BrowserViewFiles::~BrowserViewFiles()
{
    // Out of the open views first: a background fill must not reach the
    // parts of this view that go now.
    leaveFileViews(this);
    QV::GP::removeVolumeListener(this);
    // Has to happen in this destructor: once the base destructor runs, a virtual call no longer
    // reaches this class. Payloads go first, then the nodes.
    releaseNodes(nullptr);
    if (tree_)
        tree_->clear();
    clearList();
}

void BrowserViewFiles::buildForm()
{
    // Tested before the base build, which returns silently when the form is already open; the
    // listeners below would then be added twice.
    if (isOpen())
        return;
    BrowserViewFileBase::buildForm();
    // Each of these controls may be absent from the form. Its field is then null, and the code
    // that uses it tests for that.
    for (auto [id, field] : {std::pair{kRefresh, &refreshButton_}, std::pair{kEject, &eject_},
                             std::pair{kImport, &import_}, std::pair{kNavigatorToggle, &toggle_}}) {
        *field = Form::findControl(id);
        if (*field)
            (*field)->addListener(this);
    }
    viewMenu_ = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kViewMenu));
    if (viewMenu_)
        viewMenu_->addListener(this);
    contextMenu_ = dynamic_cast<ButtonMenuControlWrapper*>(Form::findControl(kContextMenu));
    if (contextMenu_) {
        contextMenu_->addListener(this);
        contextMenu_->setVisible(false);
        QV::QGL::PopupMenu& menu = contextMenu_->model();
        menu.removeAllItems();
        menu.addItem("Delete file(s) physically", nullptr, 0);
        menu.addItem("Open containing folder", nullptr, 1);
    }
    auto* toggle = dynamic_cast<QV::QGL::SwitchControl*>(toggle_);
    if (toggle) {
        toggle->setValue(gPreferences.browserViewFiles_InfoVisible ? 1 : 0);
        setTrailingControl(toggle);
    }
    if (import_) {
        row1_[0] = import_;
        row1Count_ = 1;
    }
    recordHeaderRows();
    // Listed from left to right, the order in which setSize places them.
    headerButtons_ = {viewMenu_, refreshButton_, eject_, import_, toggle_};
    for (std::size_t i = 0; i < kHeaderButtons; ++i)
        if (headerButtons_[i])
            headerRects_[i] = headerButtons_[i]->rect();
    // Together with headerRects_ this is the fixed starting point for setSize, which computes from
    // these values and not from the current ones, so repeated resizing adds up no rounding.
    headerBuildWidth_ = width();
}

void BrowserViewFiles::setSize(int32_t newWidth, int32_t newHeight)
{
    BrowserViewFileBase::setSize(newWidth, newHeight);
    // Nothing to do before the form is built, or when the base class did not take the requested
    // width.
    if (headerBuildWidth_ <= 0 || width() != newWidth)
        return;
    // From the build width up, the rows follow their own rule (the import
    // button takes what is added); the buttons at the left keep their place.
    const bool narrow = newWidth < headerBuildWidth_;
    int32_t count = 0, first = 0, last = 0, total = 0;
    for (std::size_t i = 0; i < kHeaderButtons; ++i) {
        if (!headerButtons_[i])
            continue;
        if (!narrow && headerButtons_[i] != import_ && headerButtons_[i] != toggle_)
            headerButtons_[i]->setRect(headerRects_[i]);
        // first is the left edge of the first button present and last the right edge of the last
        // one, so missing buttons leave no hole in the sums.
        first = count++ == 0 ? headerRects_[i].left : first;
        last = headerRects_[i].right;
        total += headerRects_[i].width();
    }
    if (!narrow || total <= 0)
        return;
    // Narrower, they would run past the view's right edge, out of reach:
    // each keeps its share of the row, between the margins it had.
    constexpr int32_t kGap = 2;
    // Keeps the margin at the right: built 300 wide with the last button ending at 290, a width of
    // 200 gives 190. With first at 10, five buttons and 250 pixels of button width in total, the
    // scale below is (190 - 10 - 8) / 250 = 0.688, and a button of 50 becomes 34. The lower bound
    // of `count` keeps the scale above zero in a very narrow view.
    const int32_t right = newWidth - (headerBuildWidth_ - last);
    const float scale = float(std::max(right - first - kGap * (count - 1), count)) / float(total);
    int32_t x = first;
    for (std::size_t i = 0, placed = 0; i < kHeaderButtons; ++i) {
        if (!headerButtons_[i])
            continue;
        QV::GP::Rect r = headerRects_[i];
        const int32_t share = std::max(1, int32_t(float(r.width()) * scale + 0.5f));
        r.left = x;
        // The last button ends exactly at the right margin and takes up what rounding left over;
        // it stays at least one pixel wide.
        r.right = ++placed == std::size_t(count) ? std::max(right, x + 1) : x + share;
        headerButtons_[i]->setRect(r);
        x = r.right + kGap;
    }
}

void BrowserViewFiles::setLocation(const BPath& path)
{
    // Items inside foreign sources are not stored, so the slot keeps the last disk folder that was
    // chosen.
    if (!location_ || slotLocked(currentSlot()) || path.hasImplementation())
        return;
    *location_ = path;
}

void BrowserViewFiles::onNodeRemoved(QV::QGL::TreeNode* node)
{
    const FileTreeItem* it = item(node);
    if (!it || !location_ || it->path.hasImplementation() || location_->hasImplementation())
        return;
    BPath own = it->path;
    own.markAsFolder();
    // Removing /a/b clears a location of /a/b/c or of a file directly in /a/b, but not /a/b
    // itself. clearLocation leaves a locked slot alone.
    if (location_->startsWith(own) && !(own == folderOf(*location_) && !location_->isFile()))
        clearLocation();
}

// Deletes the payloads of a node and of everything below it, or of the whole tree for null; the
// nodes themselves stay for the caller to remove. Setting data to 0 makes item() return null and a
// second release do nothing.
void BrowserViewFiles::releaseNodes(QV::QGL::TreeNode* node)
{
    if (!tree_)
        return;
    QV::QGL::TreeNode& from = node ? *node : tree_->root();
    auto release = [](QV::QGL::TreeNode& n) {
        delete item(&n);
        n.data = 0;
    };
    if (node)
        release(*node);
    forEachNode(from, release);
    // Lets expandNode fill the top level again.
    if (!node)
        rootFilled_ = false;
}

std::vector<FileTreeLocation> BrowserViewFiles::collectForeignSources() const
{
    std::vector<FileTreeLocation> out;
    BEngine* e = engine();
    if (!foreignFormats_ || !gPreferences.showForeignFormatsInBrowser || !e)
        return out;
    // Asked twice: once without a buffer for the number of entries, then with a buffer of that
    // size. The second answer is capped at the first, so a list that grew in between does not lead
    // past the end of the vector.
    const int32_t count = listForeignSubFolders(*e, BPath(), nullptr, 0);
    if (count <= 0)
        return out;
    std::vector<ForeignListEntry> entries(static_cast<std::size_t>(count));
    const int32_t listed = std::min(listForeignSubFolders(*e, BPath(), entries.data(), count), count);
    for (int32_t i = 0; i < listed; ++i)
        if (entries[std::size_t(i)].path.hasImplementation())
            out.push_back({entries[std::size_t(i)].name, entries[std::size_t(i)].path, 15});
    return out;
}

// Can run on the browser's job thread, so it returns plain records and touches neither the tree
// nor any control. The order of the result is the order on screen: desktop, personal folder,
// drives, then foreign sources if asked for.
std::vector<FileTreeLocation> BrowserViewFiles::collectLocations(bool withForeign) const
{
    std::vector<FileTreeLocation> out;
    QV::GP::FileName name;
    if (QV::GP::getDesktopFolder(name)) {
        const BPath path = folderPathOf(name);
        if (path.isFolderOnDisk())
            out.push_back({folderDisplayName(path), path, 16});
    }
    QV::GP::FileName documents;
    if (QV::GP::getShellFolder(QV::GP::kFolderPersonal, documents)) {
        const BPath path = folderPathOf(documents);
        if (path.isFolderOnDisk())
            out.push_back({folderDisplayName(path), path, 16});
    }
    std::vector<DriveEntry> drives;
    listDrives(drives);
    for (const DriveEntry& drive : drives) {
        // Network drives and removable or CD drives each have their own preference; drives of
        // other types are listed regardless.
        if (drive.type == DriveEntry::kNetwork && !gPreferences.showNetworkDrivesInBrowser)
            continue;
        if ((drive.type == DriveEntry::kRemovable || drive.type == DriveEntry::kCdRom)
            && !gPreferences.showRemovableDrivesInBrowser)
            continue;
        FileTreeLocation location{drive.label, drive.path, driveNodeType(drive.type)};
        drive.path.getFileTime(location.writeHigh, location.writeLow, 2);
        out.push_back(std::move(location));
    }
    if (withForeign)
        for (FileTreeLocation& source : collectForeignSources())
            out.push_back(std::move(source));
    return out;
}

void BrowserViewFiles::fillRoot(const std::vector<FileTreeLocation>& locations)
{
    // Appends without clearing, so the caller must have emptied the tree. rootFilled_ then keeps
    // expandNode from adding the same locations again.
    if (!tree_)
        return;
    for (const FileTreeLocation& l : locations)
        addTreeNode(nullptr, l.name, l.path, l.nodeType, l.writeHigh, l.writeLow);
    rootFilled_ = true;
}

void BrowserViewFiles::rebuildTree(bool quiet)
{
    if (!tree_)
        return;
    (void)quiet;
    tree_->root().data = 0;
    tree_->root().text = kRootText;
    fillRoot(collectLocations());
}

// Decides whether a node gets an expander, and stops at the first entry that expandNode would turn
// into a child. Both skip names with a leading dot and the sample addition folder; a test changed
// in one place has to be changed in the other.
bool BrowserViewFiles::hasSubItems(const BPath& path) const
{
    if (path.hasImplementation()) {
        const MorvexWrapperData* details = path.implementation() ? path.implementation()->descriptor() : nullptr;
        return details && details->container;
    }
    const int kind = path.kind();
    if (kind == BPath::kInMonolith || kind == BPath::kInFileContainer)
        if (path.endsWithContainer())
            return true;
    if (kind != BPath::kOrdinary && kind != BPath::kInMonolith && kind != BPath::kInFileContainer)
        return false;
    BFolderScanner scanner;
    // A folder that cannot be scanned, because it is gone or may not be read, counts as having no
    // sub-items.
    if (scanner.first(folderOf(path), false, 0, false, false, false) != BFolderScanner::kStarted)
        return false;
    while (scanner.next() == BFolderScanner::kEntry) {
        const std::string entry = scanner.currentName();
        if (entry.empty() || entry[0] == '.')
            continue;
        if (scanner.isFolder()) {
            if (!isSampleAdditionFolder(entry))
                return true;
            continue;
        }
        MorvexWrapperData details;
        if (showsForeignFormats() && isForeignContainerFile(scanner.currentPath(), details))
            return true;
    }
    return false;
}

// True for the root, for a node already filled and for a foreign source that was read; for a disk
// folder, true only when children were added. An empty folder thus gives false although it was
// scanned.
bool BrowserViewFiles::expandNode(QV::QGL::TreeNode* node, bool quiet)
{
    if (!tree_)
        return false;
    if (!node || node == &tree_->root()) {
        if (!rootFilled_)
            fillRoot(collectLocations());
        return true;
    }
    FileTreeItem* it = item(node);
    if (!it)
        return false;
    if (it->filled)
        return true;
    std::unique_ptr<ScopedCursor> cursor;
    if (!quiet)
        cursor = std::make_unique<ScopedCursor>(kWaitCursor, this);
    BPath path = it->path;
    MorvexWrapperData details;
    // A disk file that the import library can open is read as a foreign source from here on. Only
    // the local copy of the path changes, not the one in the node.
    if (!path.hasImplementation() && path.kind() == BPath::kOrdinary && path.isFile()
        && showsForeignFormats() && isForeignContainerFile(path, details))
        path.setForeignPath(details);
    bool added = false;
    if (path.hasImplementation()) {
        if (!hasSubItems(path))
            return false;
        BEngine* e = engine();
        if (!e)
            return false;
        const int32_t count = listForeignSubFolders(*e, path, nullptr, 0);
        std::vector<ForeignListEntry> entries(static_cast<std::size_t>(std::max(count, 0)));
        const int32_t listed = count > 0 ? std::min(listForeignSubFolders(*e, path, entries.data(), count), count) : 0;
        entries.resize(std::size_t(std::max(listed, 0)));
        // Plain string order, so upper case comes before lower case: "Zebra" before "apple".
        std::sort(entries.begin(), entries.end(),
                  [](const ForeignListEntry& a, const ForeignListEntry& b) { return std::string(a.name) < b.name; });
        for (ForeignListEntry& entry : entries) {
            // A foreign item stays an item of its source: only paths the
            // import library resolves become nodes.
            if (!entry.path.hasImplementation())
                continue;
            const MorvexWrapperData* d = entry.path.implementation()->descriptor();
            // An entry known to hold nothing stays out of the tree; one without a descriptor is
            // still added, with type 34.
            if (d && !d->container)
                continue;
            const int32_t type = d && browserkinds::kindOfSourceType(int32_t(d->typeCode)) == 57 ? 16 : 34;
            addTreeNode(node, entry.name, entry.path, type);
            added = true;
        }
        // A source that holds no folder of its own (an SFZ file lists only
        // its samples) loses its expander: a "+" that opens onto nothing
        // promises what is not there. Its items stay in the list.
        if (!added)
            node->expandable = false;
        it->filled = true;
        return true;
    }
    BFolderScanner scanner;
    if (scanner.first(folderOf(path), false, 0, false, false, false) != BFolderScanner::kStarted) {
        // Gone since its expander was drawn: an open "-" over nothing.
        node->expandable = false;
        return false;
    }
    struct Child {
        std::string name;
        BPath path;
        int32_t type;
    };
    std::vector<Child> children;
    while (scanner.next() == BFolderScanner::kEntry) {
        const std::string entry = scanner.currentName();
        if (entry.empty() || entry[0] == '.' || isSampleAdditionFolder(entry))
            continue;
        if (scanner.isFolder()) {
            BPath child = scanner.currentPath();
            child.markAsFolder();
            children.push_back({entry, child, 16});
            continue;
        }
        MorvexWrapperData foreign;
        if (showsForeignFormats() && isForeignContainerFile(scanner.currentPath(), foreign)) {
            BPath child;
            child.setForeignPath(foreign);
            children.push_back({entry, child, browserkinds::kindOfSourceType(int32_t(foreign.typeCode)) == 57 ? 16 : 34});
        }
    }
    std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) { return a.name < b.name; });
    for (const Child& child : children) {
        uint32_t high = 0;
        uint32_t low = 0;
        // Foreign sources keep a write time of 0; treeChangedOnDisk looks only at ordinary paths.
        if (!child.path.hasImplementation())
            child.path.getFileTime(high, low, 2);
        addTreeNode(node, child.name, child.path, child.type, high, low);
        added = true;
    }
    // Its folders removed outside since its expander was drawn.
    if (!added)
        node->expandable = false;
    // Callers expand the node before they call this, as findNode, refresh and the opening event
    // do. The flag is what keeps a later call from adding the same children a second time.
    if (node->expanded)
        it->filled = true;
    return added;
}

void BrowserViewFiles::beginBusy()
{
    BrowserViewFileBase::beginBusy();
    // The header and the separators are locked along with the tree, so that no refresh, eject or
    // import is started from them during the first fill.
    for (QV::QGL::Control* c : {eject_, refreshButton_, import_, toggle_, static_cast<QV::QGL::Control*>(viewMenu_),
                                static_cast<QV::QGL::Control*>(contextMenu_), upperSeparator()})
        if (c)
            c->setEnabled(false);
    if (isNavigatorVisible())
        if (QV::QGL::Control* lower = lowerSeparator())
            lower->setEnabled(false);
}

void BrowserViewFiles::endBusy()
{
    BrowserViewFileBase::endBusy();
    for (QV::QGL::Control* c : {eject_, refreshButton_, import_, toggle_, static_cast<QV::QGL::Control*>(viewMenu_),
                                static_cast<QV::QGL::Control*>(contextMenu_), upperSeparator(), lowerSeparator()})
        if (c)
            c->setEnabled(true);
}

void BrowserViewFiles::volumeChanged(int32_t event, const QV::GP::VolumeInfo& volume)
{
    (void)event;
    (void)volume;
    const ZantrelFormManager* manager = formManager();
    // Volume events can arrive before the form is built. While activityCount is above zero, as
    // during the first fill, the event is passed over so that the tree is not rebuilt in the
    // middle of it.
    if (!built_ || (manager && manager->activityCount > 0))
        return;
    refresh();
}

// Built anew each time, since ticks and quick-jump texts follow the preferences. The ids are what
// chooseViewMenuItem reads: 0 to 2 for the flags in this order, 1000 plus the slot, and 1010 for
// the lock, which leaves room for ten slots.
void BrowserViewFiles::fillViewMenu(QV::QGL::PopupMenu& menu) const
{
    menu.removeAllItems();
    const std::pair<const char*, bool> flags[] = {{"show network drives", gPreferences.showNetworkDrivesInBrowser},
                                                  {"show removable drives", gPreferences.showRemovableDrivesInBrowser},
                                                  {"show foreign formats", gPreferences.showForeignFormatsInBrowser}};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t index = menu.addItem(flags[i].first, nullptr, i);
        menu.setItemState(index, flags[i].second ? 1 : 0);
    }
    menu.addSeparator();
    for (int32_t slot = 0; slot < kQuickJumpSlots; ++slot) {
        const int32_t index = menu.addItemString(quickJumpText(slot), nullptr, 1000 + slot);
        menu.setItemState(index, slot == currentSlot() ? 1 : 0);
    }
    menu.addSeparator();
    const int32_t lock = menu.addItem("lock current quickjump", nullptr, 1010);
    menu.setItemState(lock, slotLocked(currentSlot()) ? 1 : 0);
}

void BrowserViewFiles::chooseViewMenuItem(int32_t id)
{
    if (id >= 0 && id <= 2) {
        bool* flags[] = {&gPreferences.showNetworkDrivesInBrowser, &gPreferences.showRemovableDrivesInBrowser,
                         &gPreferences.showForeignFormatsInBrowser};
        *flags[id] = !*flags[id];
        if (viewMenu_)
            fillViewMenu(viewMenu_->model());
        refresh();
        return;
    }
    if (id >= 1000 && id < 1000 + kQuickJumpSlots) {
        selectQuickJump(id - 1000);
    } else if (id == 1010) {
        // Flips only the current slot's bit: with slot 0 current, 4 becomes 5, and the next choice
        // makes it 4 again.
        gPreferences.lockStateLastBrowserPathFiles ^= 1 << currentSlot();
        initView();
    } else {
        return;
    }
    if (viewMenu_)
        fillViewMenu(viewMenu_->model());
}

bool BrowserViewFiles::treeChangedOnDisk() const
{
    if (!tree_)
        return false;
    // Goes down only into expanded nodes, so the cost follows what the user has open. A path of
    // one element is not tested itself, though its expanded children are. A write time that cannot
    // be read does not count as a change.
    auto changed = [&](auto&& self, const QV::QGL::TreeNode& parent) -> bool {
        for (const auto& child : parent.children) {
            const FileTreeItem* it = item(child.get());
            if (it && it->path.kind() == BPath::kOrdinary && it->path.elementCount() > 1) {
                if (!it->path.exists())
                    return true;
                uint32_t high = 0;
                uint32_t low = 0;
                if (it->path.getFileTime(high, low, 2) && joinTime(high, low) > lastScan_)
                    return true;
            }
            if (child->expanded && self(self, *child))
                return true;
        }
        return false;
    };
    return changed(changed, tree_->root());
}

void BrowserViewFiles::countAutoRefresh()
{
    // Ticks and mouse button events both arrive here; the disk is looked at only on each
    // kCountsPerStep-th call.
    if (++autoCount_ < kCountsPerStep)
        return;
    autoCount_ = 0;
    sequence_ = (sequence_ + 1) % 100;
    if (!gPreferences.autoRefreshBrowserX || !treeChangedOnDisk())
        return;
    // sequence_ runs from 0 to 99 and wraps, hence the added 100: from 95 to 3 gives (3 - 95 +
    // 100) % 100 = 8 steps. Fewer than 10 steps count as a quick refresh, and once
    // kQuickRefreshLimit of them are reached the preference is switched off, so a folder that
    // keeps changing does not refresh the view forever.
    const int32_t passed = (sequence_ - lastAutoSequence_ + 100) % 100;
    if (passed < 10)
        ++quickRefreshes_;
    lastAutoSequence_ = sequence_;
    if (quickRefreshes_ >= kQuickRefreshLimit)
        gPreferences.autoRefreshBrowserX = false;
    // Taken before the refresh, so that a change made while the tree is being read is still newer
    // than the scan and is noticed next time.
    lastScan_ = currentFileTime();
    refresh();
}

bool BrowserViewFiles::handleEvent(int32_t code, intptr_t data)
{
    if (code == QV::UIA::kMouseButtonEvent && data && isShown()) {
        const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
        // The right button over the list is the context menu's; elsewhere
        // (the navigator, the preview) it goes on to the controls.
        const bool overList = list_ && mouse.x >= list_->rect().left && mouse.x < list_->rect().right
            && mouse.y >= list_->rect().top && mouse.y < list_->rect().bottom;
        if (mouse.button == QV::UIA::MouseButton::Right && overList) {
            if (mouse.action == QV::UIA::kMousePress)
                return true;
            if (mouse.action == QV::UIA::kMouseRelease) {
                // Both are needed: a selection made up only of rows without data uses up the
                // release but opens no menu, while with no selection at all the event goes on to
                // the base class.
                bool anyData = false;
                bool anySelected = false;
                for (int32_t r = 0; r < list_->rowCount(); ++r)
                    if (list_->isRowSelected(r)) {
                        anySelected = true;
                        anyData = anyData || rowData(r) != nullptr;
                    }
                if (anySelected) {
                    // At the pointer, in the tab's window.
                    if (anyData && contextMenu_)
                        openMenuAt(contextMenu_->menuForPopup(), *this, mouse.x, mouse.y);
                    return true;
                }
            }
        }
    }
    if (code == QV::QGL::kTimerTickEvent || code == QV::UIA::kMouseButtonEvent) {
        if (InstrumentNavigatorSFCtrl* host = dynamic_cast<InstrumentNavigatorSFCtrl*>(navigatorHost()))
            if (InstrumentNavigator* nav = host->navigator(); nav && nav->closeRequested()) {
                // Stored in the preferences before the panes are arranged, so the navigator stays
                // closed when the view is built again.
                gPreferences.browserViewFiles_InfoVisible = false;
                arrangePanes();
            }
        countAutoRefresh();
    }
    return BrowserViewFileBase::handleEvent(code, data);
}

bool BrowserViewFiles::onControlEvent(int32_t controlId, int32_t code, intptr_t data)
{
    switch (controlId) {
    case kViewMenu:
        if (!viewMenu_)
            break;
        if (code == 100101) {
            // Refilled on this event so that ticks and folder names are current. Returning false
            // leaves the event unclaimed.
            fillViewMenu(viewMenu_->model());
            return false;
        }
        if (code == QV::QGL::kValueChangedEvent) {
            chooseViewMenuItem(int32_t(viewMenu_->model().selectedId()));
            return true;
        }
        break;
    case kContextMenu:
        if (code == QV::QGL::kValueChangedEvent && contextMenu_ && engine()) {
            const int64_t id = contextMenu_->model().selectedId();
            if (id == 0)
                deleteSelected();
            else if (id == 1)
                openContainingFolders();
            return true;
        }
        break;
    case kRefresh:
        if (code == QV::QGL::kValueChangedEvent) {
            refresh();
            return true;
        }
        break;
    case kEject:
        if (code == QV::QGL::kValueChangedEvent) {
            // Refreshed only after a successful eject; otherwise the tree is left as it is.
            if (eject())
                refresh();
            return true;
        }
        break;
    case kImport:
        if (code == QV::QGL::kValueChangedEvent) {
            batchConvert();
            return true;
        }
        break;
    case kNavigatorToggle:
        if (code == QV::QGL::kValueChangedEvent) {
            toggleFilesNavigator();
            return true;
        }
        break;
    default:
        break;
    }
    return BrowserViewFileBase::onControlEvent(controlId, code, data);
}

// Finds the device behind the selected node and hands it to the ejector. The result says whether
// the medium was ejected; when no device can be found it is false without a message.
bool BrowserViewFiles::eject()
{
    QV::QGL::TreeNode* node = tree_ ? tree_->selectedNode() : nullptr;
    const FileTreeItem* it = item(node);
    if (!it || it->path.isEmpty()) {
        QV::GP::showMessageBox("Please select the disc you want to eject in the browser", 0, 0, 4, nullptr);
        return false;
    }
    ScopedCursor busy(kWaitCursor, this);
    std::string device;
    if (it->path.hasImplementation()) {
        const MorvexWrapperData* d = it->path.implementation()->descriptor();
        // Only a source read straight from a device can be ejected. One that lies in an ordinary
        // file leaves the device empty and ends below with false.
        if (d && !d->sourcePath.empty() && d->sourcePath.rfind("/dev/", 0) == 0)
            device = d->sourcePath;
    } else {
        // Only a volume's root: a top-level volume node.
        QV::GP::VolumeInfo volume;
        const std::string root = it->path.toText(false, BPath::kNativeStyle);
        // The volume is looked up without its trailing slash: "/media/cd/" becomes "/media/cd",
        // while "/" alone stays.
        std::string trimmed = root.size() > 1 && root.back() == '/' ? root.substr(0, root.size() - 1) : root;
        // Desktop and personal folder are top-level nodes too, so the volume lookup has to succeed
        // as well; a folder deeper in the tree is refused even if a volume is mounted there.
        if (node->parent != &tree_->root() || !QV::GP::findVolume(trimmed, volume)) {
            QV::GP::showMessageBox("Please select the disc you want to eject in the browser", 0, 0, 4, nullptr);
            return false;
        }
        device = QV::GP::volumeDevice(trimmed);
    }
    if (device.empty())
        return false;
    const MediumEjector& ejector = mediumEjector();
    return ejector ? ejector(device) : QV::GP::ejectMedium(device);
}
