// The files tab's list: its rows from the folders selected in the tree, the
// loading of a row into the rack, the drag payload, the delete and open
// actions, the keys, and the batch conversion of foreign items.
#include "ui/browser/browser_view_files.h"

#include "ui/browser/browser_file_kinds.h"
#include "ui/browser/browser_preview.h"

#include "app/batch_dialogs.h"
#include "app/cursor_kinds.h"
#include "app/form_manager.h"
#include "app/import_library_dialogs.h"
#include "app/main_panels.h"
#include "app/shell_helpers.h"

#include "database/patch_inspection.h"
#include "engine/files/file_type_detection.h"
#include "engine/files/folder_scanner.h"
#include "engine/import/foreign_path.h"
#include "engine/import/sample_import_session.h"
#include "engine/model/engine.h"
#include "engine/patchio/foreign_listing.h"
#include "engine/paths/path_file_operations.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/sample_file_checks.h"
#include "engine/samples/sample_file_header.h"
#include "engine/samples/slice_markers.h"
#include "engine/services/engine_gui.h"
#include "engine/settings/preferences.h"
#include "engine/text/bstring.h"

#include "ui/controls/file_list.h"
#include "ui/controls/file_tree.h"
#include "ui/toolkit/frame.h"
#include "ui/window/drag_drop.h"
#include "ui/window/key_codes.h"
#include "platform/window/drag_drop.h"

#include "varave/gp/file_system.h"
#include "varave/gp/message_box.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>

namespace {

constexpr int32_t kFilesNameColumn = 1;
constexpr int32_t kFilesSizeColumn = 2;
constexpr int32_t kFilesTempoColumn = 3;
constexpr int32_t kFilesDateColumn = 4;

// The tempo cell of a loop file, read from its header: empty when none.
std::string loopTempoText(const BPath& path)
{
    SliceInfo info;
    readSampleMarkers(path, info);
    if (!info.tempoValid && info.originalTempo <= 0.0)
        return {};
    const double tempo = info.tempo > 0.0 ? info.tempo : info.originalTempo;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", tempo);
    return text;
}

// The kinds a double click loads into a slot.
bool loadsIntoSlot(int32_t kind)
{
    return (kind >= 2 && kind <= 8) || (kind >= 11 && kind <= 14) || (kind >= 17 && kind <= 45) || kind == 54;
}

// The kinds the delete may remove.
bool mayDelete(int32_t kind)
{
    return (kind >= 2 && kind <= 8) || kind == 17 || kind == 18 || kind == 43 || kind == 44 || kind == 45
        || kind == 54;
}

bool isForeignContainerRow(const BPath& path)
{
    if (!path.hasImplementation())
        return false;
    const MorvexWrapperData* d = path.implementation()->descriptor();
    return d && d->container;
}

QV::UIA::WindowBase* filesHostWindow(const QV::QGL::Form& form)
{
    QV::QGL::Frame* frame = form.container() ? form.container()->hostingFrame() : nullptr;
    return frame ? frame->window() : nullptr;
}

std::string lowerText(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

} // namespace

const FileListRow* BrowserViewFileBase::rowData(int32_t row) const
{
    return list_ ? static_cast<const FileListRow*>(list_->rowDataPointer(row)) : nullptr;
}

void BrowserViewFileBase::clearList()
{
    if (list_)
        list_->clearRows();
    rows_.clear();
    payload_.clearPaths();
    unreadable_.clear();
    unreadableReason_.clear();
    if (previewHost())
        if (BrowserPreviewSubForm* pane = previewHost()->preview())
            pane->setPendingFile(nullptr);
}

void BrowserViewFileBase::refillList(bool quiet)
{
    if (!list_)
        return;
    std::unique_ptr<ScopedCursor> cursor;
    if (!quiet)
        cursor = std::make_unique<ScopedCursor>(kWaitCursor, this);
    // A selected file is what the info bar describes.
    bool described = false;
    for (int32_t r = 0; r < list_->rowCount() && !described; ++r)
        described = list_->isRowSelected(r) && rowData(r);
    clearList();
    const int32_t up = list_->addRow(0);
    list_->setCellText(up, kFilesNameColumn, "..");
    list_->setRowIconIndex(up, browserkinds::kUpRowIcon);
    if (tree_)
        if (const FileTreeItem* it = item(tree_->selectedNode()))
            listLocation(it->path);
    int32_t selected = -1;
    if (location_ && !location_->isEmpty()) {
        if (location_->isFile() && !location_->hasImplementation()) {
            selected = rowOfPath(*location_);
            if (selected > 0) {
                list_->selectRow(selected, false);
                selectionChanged(selected, false);
            }
        } else if (!location_->exists() && location_->kind() != BPath::kOrdinary
                   && location_->kind() != BPath::kInMonolith && location_->kind() != BPath::kInFileContainer) {
            // A folder path is its own parent: each step drops its last name.
            BPath up = *location_;
            while (up.elementCount() > 1 && !up.exists())
                if (!up.dropTrailing(1))
                    break;
            QV::QGL::TreeNode* node = tree_ && up.exists() ? findNode(up, &tree_->root(), 1, true) : nullptr;
            if (node) {
                setLocation(up);
                tree_->selectNode(node, false);
            } else {
                clearLocation();
            }
        }
    }
    // The list shows another folder, or the file is gone: the bar no
    // longer names it.
    if (described && list_->selectedRow() < 0)
        selectionChanged(-1, false);
    list_->ensureRowVisible(std::max(selected, 0));
}

void BrowserViewFileBase::listLocation(const BPath& path)
{
    const int kind = path.kind();
    if (kind == BPath::kOrdinary || kind == BPath::kInMonolith || kind == BPath::kInFileContainer)
        listFolder(path);
    else if (path.hasImplementation() && showsForeignFormats())
        listForeignSource(path);
}

void BrowserViewFileBase::listFolder(const BPath& location)
{
    const BPath folder = folderOf(location);
    BFolderScanner scanner;
    if (scanner.first(folder, false, 0, false, false, false) != BFolderScanner::kStarted) {
        // A folder on disk that cannot be opened lists nothing; its reason
        // is kept for the user, who would otherwise take it for empty.
        if (folder.kind() == BPath::kOrdinary) {
            unreadableReason_ = folderUnlistableReason(folder.toText(false, BPath::kNativeStyle));
            if (!unreadableReason_.empty())
                unreadable_ = folder;
        }
        return;
    }
    std::vector<ScanRow> folders;
    std::vector<ScanRow> files;
    while (scanner.next() == BFolderScanner::kEntry) {
        const BPath& path = scanner.currentPath();
        const std::string name = scanner.currentName();
        if (path.isEmpty() || name.empty() || name[0] == '.')
            continue;
        uint32_t high = 0;
        uint32_t low = 0;
        scanner.currentWriteTime(high, low);
        const uint64_t time = (uint64_t(high) << 32) | low;
        if (scanner.isFolder()) {
            if (folderFilter(path) == 2)
                continue;
            BPath child = path;
            child.markAsFolder();
            folders.push_back({child, name, browserkinds::kFolder, 0, time, scanner.currentDateText()});
            continue;
        }
        const int32_t kind = browserkinds::fileKind(path);
        if (kind == browserkinds::kHiddenText || !fileFilter(path))
            continue;
        if (kind != browserkinds::kNone) {
            files.push_back({path, name, kind, scanner.currentSize(), time, scanner.currentDateText()});
            continue;
        }
        MorvexWrapperData details;
        if (!showsForeignFormats() || isKnownFileType(path) || !path.isForeignSamplerFile(details))
            continue;
        BPath foreign;
        foreign.setForeignPath(details);
        if (!foreign.hasImplementation())
            continue;
        ScanRow row{foreign, name, browserkinds::kindOfSourceType(int32_t(details.typeCode)), 0, 0, {}};
        (details.container ? folders : files).push_back(std::move(row));
    }
    const bool tempoForFiles = files.size() < kTempoRowLimit;
    auto addGroup = [&](const std::vector<ScanRow>& group, bool tempo) {
        for (const ScanRow& row : group)
            addRow(row, tempo);
    };
    if (gPreferences.showFilesBeforeFoldersInBrowser) {
        addGroup(files, tempoForFiles);
        addGroup(folders, true);
    } else {
        addGroup(folders, true);
        addGroup(files, tempoForFiles);
    }
}

void BrowserViewFileBase::listForeignSource(const BPath& path)
{
    BEngine* e = engine();
    if (!e)
        return;
    const int32_t count = listForeignFolderContents(*e, path, nullptr, 0);
    if (count <= 0)
        return;
    std::vector<ForeignListEntry> entries(static_cast<std::size_t>(count));
    const int32_t listed = std::min(listForeignFolderContents(*e, path, entries.data(), count), count);
    entries.resize(std::size_t(std::max(listed, 0)));
    // Containers first, then the other items. The names come from another
    // machine's media: they are shown, never made into disk paths.
    for (const bool containers : {true, false})
        for (const ForeignListEntry& entry : entries) {
            if (!entry.path.hasImplementation())
                continue;
            const MorvexWrapperData* d = entry.path.implementation()->descriptor();
            const bool container = d && d->container;
            if (container != containers)
                continue;
            ScanRow row;
            row.path = entry.path;
            if (containers) {
                row.name = entry.name;
                row.kind = browserkinds::kindOfSourceType(d ? int32_t(d->typeCode) : 0);
            } else {
                const int32_t n = entry.path.elementCount();
                row.name = n > 0 ? entry.path.element(n - 1) : std::string(entry.name);
                if (row.name.empty())
                    row.name = entry.name;
                row.kind = browserkinds::kForeignItem;
            }
            addRow(row, true);
        }
}

void BrowserViewFileBase::addRow(const ScanRow& scan, bool tempoAllowed)
{
    auto data = std::make_unique<FileListRow>();
    data->file.path = scan.path;
    data->file.fileKind = uint16_t(scan.kind);
    data->writeTime = scan.writeTime;
    data->size = scan.size;
    const int32_t row = list_->addRow(uint64_t(uintptr_t(data.get())));
    list_->setRowIconIndex(row, browserkinds::rowIcon(scan.kind));
    list_->setCellText(row, kFilesNameColumn, scan.name);
    list_->setCellText(row, kFilesSizeColumn, scan.size > 0 ? formatByteCount(scan.size, false) : std::string());
    list_->setCellText(row, kFilesDateColumn, scan.date.empty() ? std::string("-") : scan.date);
    if (browserkinds::isLoopKind(scan.kind) && tempoAllowed)
        list_->setCellText(row, kFilesTempoColumn, loopTempoText(scan.path));
    rows_.push_back(std::move(data));
}

void BrowserViewFileBase::showTempo(int32_t row)
{
    const FileListRow* data = rowData(row);
    if (!data || !browserkinds::isLoopKind(data->file.fileKind) || !list_->cellText(row, kFilesTempoColumn).empty())
        return;
    list_->setCellText(row, kFilesTempoColumn, loopTempoText(data->file.path));
}

int32_t BrowserViewFileBase::rowOfPath(const BPath& path) const
{
    if (!list_)
        return -1;
    for (int32_t r = 0; r < list_->rowCount(); ++r)
        if (const FileListRow* data = rowData(r); data && data->file.path == path)
            return r;
    return -1;
}

void BrowserViewFileBase::takeKeys(QV::QGL::Control* pane)
{
    if (!pane)
        return;
    if (!isSelected())
        setSelected(true);
    focused_ = pane;
    QV::QGL::focusThroughForms(*pane);
}

void BrowserViewFileBase::selectOnly(int32_t row)
{
    if (!list_ || row < 0 || row >= list_->rowCount())
        return;
    list_->clearSelection(false);
    list_->selectRow(row, true);
    list_->ensureRowVisible(row);
}

bool BrowserViewFileBase::onListEvent(int32_t code, intptr_t data)
{
    switch (code) {
    case QV::QGL::kCellPressedEvent: {
        if (!data)
            return true;
        const auto& event = *reinterpret_cast<const QV::QGL::ListCellEvent*>(data);
        const bool leftRelease = event.mouse.button == QV::UIA::MouseButton::Left
            && event.mouse.action == QV::UIA::kMouseRelease;
        if (!leftRelease && !gPreferences.useKBForMIDI)
            takeKeys(list_);
        if (event.row >= 0 && event.row < list_->rowCount()) {
            showTempo(event.row);
            if (event.mouse.button == QV::UIA::MouseButton::Left && event.mouse.action == QV::UIA::kMouseDoubleClick)
                openRow(event.row);
        }
        return true;
    }
    case QV::QGL::kListDragStartEvent:
        if (prepareDrag())
            QV::UIA::startInternalDrag(&payload_, platform::window::DROPEFFECT_COPY, filesHostWindow(*this));
        return true;
    case QV::QGL::kRowSelectedEvent: {
        const int32_t row = int32_t(data);
        if (row <= 0)
            return true;
        if (const FileListRow* d = rowData(row); d && d->file.path.isFile() && !d->file.path.hasImplementation())
            setLocation(d->file.path);
        selectionChanged(row, true);
        return true;
    }
    case QV::QGL::kRowDeselectedEvent:
        if (list_->selectedRow() < 0)
            selectionChanged(-1, false);
        return true;
    case QV::QGL::kColumnWidthEvent:
        if (built_) {
            gPreferences.widthFBColumn1 = std::max(list_->columnWidth(1), 20);
            gPreferences.widthFBColumn2 = std::max(list_->columnWidth(2), 20);
            gPreferences.widthFBColumn4 = std::max(list_->columnWidth(3), 20);
            gPreferences.widthFBColumn3 = std::max(list_->columnWidth(4), 20);
        }
        return true;
    default:
        return false;
    }
}

void BrowserViewFileBase::selectionChanged(int32_t row, bool autoPreview)
{
    const FileListRow* data = row >= 0 ? rowData(row) : nullptr;
    showFileInformation(data ? &data->file.path : nullptr, data ? data->file.fileKind : 0, autoPreview);
}

void BrowserViewFileBase::openRow(int32_t row)
{
    if (!list_ || row < 0 || row >= list_->rowCount())
        return;
    const FileListRow* data = rowData(row);
    if (!data) {
        goUp();
        return;
    }
    const BPath path = data->file.path;
    const int32_t kind = data->file.fileKind;
    const bool foreignContainer = isForeignContainerRow(path);
    const bool loadable = (kind >= 2 && kind <= 8) || (kind >= 11 && kind <= 14) || (kind >= 17 && kind <= 45)
        || kind == 48 || kind == 51 || kind == 54;
    if (loadable && !foreignContainer) {
        if (!gPreferences.doubleClickOnSampleCreatesInstrument)
            return;
        const QV::QGL::PanePoint scroll = list_->scrollOffset();
        if (kind == browserkinds::kSnapshot)
            loadSnapshot(path);
        else if (kind == browserkinds::kMulti)
            loadMulti(path);
        else if (loadsIntoSlot(kind))
            loadFilesIntoSlot({path}, -1);
        // A file deleted or moved since the folder was listed: once the load
        // has said it is not found, the rows show the folder as it is now.
        if (list_ && !path.hasImplementation() && !path.exists())
            refillList(true);
        if (list_)
            list_->scrollTo(scroll);
        return;
    }
    if (kind == browserkinds::kFolder || foreignContainer) {
        if (foreignContainer && tree_)
            if (QV::QGL::TreeNode* node = tree_->selectedNode()) {
                FileTreeItem* it = item(node);
                if (it && !it->filled)
                    expandNode(node, false);
                tree_->setExpanded(node, true);
                if (it)
                    it->filled = true;
            }
        pending_ = path;
        if (tree_)
            if (const FileTreeItem* it = item(tree_->selectedNode()))
                setLocation(it->path);
        refillList(false);
    }
}

bool BrowserViewFileBase::prepareDrag()
{
    std::vector<const BrowserDragPath*> paths;
    if (list_)
        for (int32_t r = 0; r < list_->rowCount(); ++r)
            if (list_->isRowSelected(r))
                if (const FileListRow* data = rowData(r))
                    paths.push_back(&data->file);
    payload_.setKind(BrowserListDropData::kFromFiles);
    payload_.setPaths(std::move(paths));
    return !payload_.paths().empty();
}

void BrowserViewFileBase::deleteSelected()
{
    if (!list_)
        return;
    std::vector<const FileListRow*> selected;
    for (int32_t r = 0; r < list_->rowCount(); ++r)
        if (list_->isRowSelected(r))
            if (const FileListRow* data = rowData(r))
                selected.push_back(data);
    if (selected.empty())
        return;
    using namespace QV::GP;
    if (showMessageBox("Really delete all selected files?", MessageBoxButtons::okCancel, MessageBoxResult::ok,
                       MessageBoxIcon::information, nullptr)
        != MessageBoxResult::ok)
        return;
    bool refused = false;
    std::vector<FileName> untrashable;
    for (const FileListRow* data : selected) {
        const BPath& path = data->file.path;
        const int kind = path.kind();
        if (path.hasImplementation() || kind == BPath::kInMonolith || kind == BPath::kInFileContainer
            || kind != BPath::kOrdinary || !mayDelete(data->file.fileKind)) {
            refused = true;
            continue;
        }
        const FileName name = path.toFileName();
        if (!moveToRecycleBin(name, false, nullptr))
            untrashable.push_back(name);
    }
    if (refused)
        showMessageBox("You can only delete QV-Zantrel family files and samples!", MessageBoxButtons::ok,
                       MessageBoxResult::ok, MessageBoxIcon::information, nullptr);
    // Files the trash cannot take (another file system) are deleted
    // outright only when the user agrees, once for all of them.
    bool kept = false;
    if (!untrashable.empty()
        && showMessageBox("The trash cannot take some of the selected files.\nDelete them permanently?",
                          MessageBoxButtons::yesNo, MessageBoxResult::no, MessageBoxIcon::question, nullptr)
               == MessageBoxResult::yes)
        for (const FileName& name : untrashable)
            if (!deleteFile(name) && exists(name))
                kept = true;
    // The user agreed to delete them: one that is still there is said so,
    // not left to be found in the refreshed list.
    if (kept)
        showMessageBox("Some of the selected files could not be deleted.", MessageBoxButtons::ok,
                       MessageBoxResult::ok, MessageBoxIcon::error, nullptr);
    refresh();
}

void BrowserViewFileBase::openContainingFolders()
{
    if (!list_)
        return;
    std::set<std::string> opened;
    for (int32_t r = 0; r < list_->rowCount(); ++r) {
        if (!list_->isRowSelected(r))
            continue;
        const FileListRow* data = rowData(r);
        if (!data || data->file.path.hasImplementation() || data->file.path.kind() != BPath::kOrdinary)
            continue;
        BPath folder = data->file.path.parent();
        folder.markAsFolder();
        const std::string text = folder.toText(false, BPath::kNativeStyle);
        if (text.empty() || !opened.insert(text).second)
            continue;
        openWithShell(folder.toFileName());
    }
}

bool BrowserViewFileBase::handleKey(int32_t key, int32_t modifiers)
{
    using QV::UIA::KeyCode;
    if (ticks_ - lastKeyTick_ > kTypeAheadTicks)
        typeAhead_.clear();
    lastKeyTick_ = ticks_;
    const bool control = (modifiers & KeyCode::ModCtrl) != 0;
    const bool shift = (modifiers & KeyCode::ModShift) != 0;
    if (control && key >= KeyCode::F1 && key < KeyCode::F1 + kQuickJumpSlots) {
        selectQuickJump(key - KeyCode::F1);
        return true;
    }
    if (control || shift || !list_ || !tree_)
        return false;
    QV::QGL::Control* focus = focusControl();
    if (focus == list_)
        focused_ = list_;
    else if (focus == tree_)
        focused_ = tree_;
    else if (!focused_)
        return false;
    if (!isSelected())
        setSelected(true);
    const bool inList = focused_ == list_;
    const int32_t rows = list_->rowCount();
    int32_t only = -1;
    int32_t count = 0;
    for (int32_t r = 0; r < rows; ++r)
        if (list_->isRowSelected(r)) {
            only = r;
            ++count;
        }
    switch (key) {
    case KeyCode::Tab:
        takeKeys(inList ? static_cast<QV::QGL::Control*>(tree_) : list_);
        if (focused_ == list_ && count == 0)
            selectOnly(0);
        return true;
    case KeyCode::Enter:
    case KeyCode::Right:
        if (inList) {
            if (count == 1) {
                openRow(only);
                // Letters typed next name a row of the folder opened.
                typeAhead_.clear();
                selectFirstWhenOpened_ = !pending_.isEmpty();
            }
            if (list_->selectedRow() < 0)
                selectOnly(0);
        } else if (QV::QGL::TreeNode* node = tree_->selectedNode()) {
            if (!node->expanded)
                expandNode(node, false);
            tree_->setExpanded(node, !node->expanded);
        }
        return true;
    case KeyCode::Home:
    case KeyCode::End:
        if (inList) {
            selectOnly(key == KeyCode::Home ? std::min(1, rows - 1) : rows - 1);
            // Row 1 made visible from below would hide the ".." row above it.
            const QV::QGL::PanePoint at = list_->scrollOffset();
            list_->scrollTo({at.x, key == KeyCode::Home ? 0 : -list_->contentExtent().y});
        } else if (tree_->visibleRowCount() > 0) {
            tree_->selectNode(tree_->nodeAtRow(key == KeyCode::Home ? 0 : tree_->visibleRowCount() - 1));
        }
        return true;
    case KeyCode::PgUp:
    case KeyCode::PgDn: {
        QV::QGL::ScrollablePaneControl* pane = inList ? static_cast<QV::QGL::ScrollablePaneControl*>(list_)
                                                      : static_cast<QV::QGL::ScrollablePaneControl*>(tree_);
        const int32_t page = inList ? list_->clientRect().height() - list_->rowHeight()
                                    : tree_->clientRect().height();
        pane->scrollBy(0, key == KeyCode::PgUp ? page : -page);
        if (inList) {
            const int32_t top = list_->rowAt(-list_->scrollOffset().y + list_->headerHeight());
            if (top >= 0)
                selectOnly(top);
        }
        return true;
    }
    case KeyCode::Up:
    case KeyCode::Down:
        if (!inList) {
            const int32_t at = tree_->rowOf(tree_->selectedNode());
            const int32_t next = key == KeyCode::Up ? at - 1 : at + 1;
            if (QV::QGL::TreeNode* node = tree_->nodeAtRow(at < 0 ? 0 : next)) {
                tree_->selectNode(node, false);
                if (const FileTreeItem* it = item(node))
                    setLocation(it->path);
                keyRefill_ = true;
            }
        } else if (count == 0) {
            selectOnly(0);
        } else if (count == 1) {
            const int32_t next = key == KeyCode::Up ? only - 1 : only + 1;
            if (next >= 0 && next < rows)
                selectOnly(next);
        }
        return true;
    case KeyCode::Left:
        if (!inList) {
            if (QV::QGL::TreeNode* node = tree_->selectedNode(); node && node->expanded)
                tree_->setExpanded(node, false);
        } else {
            goUp();
            typeAhead_.clear();
            if (list_->selectedRow() < 0)
                selectOnly(0);
        }
        return true;
    default:
        break;
    }
    if (inList && ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z'))) {
        typeAhead_ += char(std::tolower(key));
        for (int32_t r = 0; r < rows; ++r)
            if (lowerText(list_->cellText(r, kFilesNameColumn)).rfind(typeAhead_, 0) == 0) {
                selectOnly(r);
                break;
            }
        return true;
    }
    return false;
}

// --- The batch conversion -------------------------------------------------------------------------

namespace {

// The library's type codes of a converted instrument and a converted multi.
constexpr uint32_t kConvertedInstrument = 271;
constexpr uint32_t kConvertedMulti = 272;
// A file-system folder: the library converts each instrument file in it but
// reports none of the files it wrote.
constexpr uint32_t kFolderItem = 254;

// One request serves every item: the progress window, which the task
// stores when it starts, and the details of the item converted now; what
// came of the items.
struct ConversionRequest {
    QGLProgressDialogFrontend* progress = nullptr;
    MorvexWrapperData details;
    std::vector<MorvexWrapperData> items;
    SampleImportFlags flags;
    int32_t written = 0;             // converted files the library reported
    std::vector<std::string> failed; // the names of the items that gave none
    bool cancelled = false;
    // The library was asked to stop the item converted now. It asks the
    // user first; without the program's dialogs it answers Yes itself and
    // reports no more, and a further report means it went on.
    bool cancelAsked = false;
    // The item's reports so far. The library clears every cancel after the
    // first, which only makes its slots: a press waits for the next one.
    int32_t reports = 0;
    // The bar rows and cancel buttons the window shows now; -1 before the
    // first report, so that the first one lays the window out.
    int32_t shownBars = -1;
    int32_t shownButtons = -1;
    // The lines of the window's items list: the sources the library named.
    int32_t listed = 0;
};

int conversionTitle(const ImportPrepareInfo& info, void* user)
{
    auto& request = *static_cast<ConversionRequest*>(user);
    if (request.progress) {
        request.progress->setTitle(info.title);
        // The sources join the items list as they start, and turn done as
        // they end, so that the user sees which of the batch are through.
        request.progress->addLines(info.names);
        request.listed += int32_t(info.names.size());
    }
    return 1;
}

int conversionProgress(ImportProgressEntry* entries, int count, int, void* user)
{
    auto& request = *static_cast<ConversionRequest*>(user);
    // Another report after a cancel: the user answered No.
    request.cancelAsked = false;
    const bool slotsMade = request.reports++ == 0;
    if (!request.progress || !entries || count <= 0)
        return 1;
    const int32_t n = std::min(count, QGLProgressDialogFrontend::kBars);
    // The window starts with every row hidden: it shows a bar for each line
    // the library reports and a cancel button for each line still running.
    int32_t active = 0;
    for (int32_t i = 0; i < n; ++i)
        active += entries[i].active ? 1 : 0;
    if (n != request.shownBars || active != request.shownButtons) {
        request.shownBars = n;
        request.shownButtons = active;
        request.progress->setBarCount(n, active);
    }
    float values[QGLProgressDialogFrontend::kBars] = {};
    const char* labels[QGLProgressDialogFrontend::kBars] = {};
    for (int32_t i = 0; i < n; ++i) {
        values[i] = entries[i].percent;
        labels[i] = entries[i].text.c_str();
    }
    request.progress->setBars(values, labels, n);
    for (int32_t i = 0; i < n; ++i) {
        entries[i].cancel = !slotsMade && request.progress->takeButtonRequest(i);
        request.cancelAsked = request.cancelAsked || entries[i].cancel;
    }
    return 1;
}

// An item's name as a message shows it: the last element of its path.
std::string shownName(std::string path)
{
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
        path.pop_back();
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos || slash + 1 == path.size() ? path : path.substr(slash + 1);
}

// Every result is accepted; the converted files are counted.
int acceptEveryResult(const MorvexWrapperData* items, int count, void* user)
{
    auto& request = *static_cast<ConversionRequest*>(user);
    for (int i = 0; items && i < count; ++i)
        if (items[i].typeCode == kConvertedInstrument || items[i].typeCode == kConvertedMulti)
            ++request.written;
    return 1;
}

void runConversions(QGLProgressDialogFrontend& progress, void* context)
{
    auto& request = *static_cast<ConversionRequest*>(context);
    request.progress = &progress;
    // The library asks its cancel question on this thread.
    CancelAnswerWatch answers;
    for (const MorvexWrapperData& item : request.items) {
        // A cancel ends the batch, not only the item it came in.
        if (request.cancelled)
            break;
        request.details = item;
        request.reports = 0;
        const int32_t before = request.written;
        answers.clear();
        RunSampleImport(request.details, request.flags, conversionTitle, conversionProgress, acceptEveryResult,
                        &request);
        // A cancel the user confirmed ends the batch; one refused does not,
        // also when the item ended without reporting again after the answer.
        request.cancelled = answers.asked() ? answers.confirmed() : request.cancelAsked;
        request.cancelAsked = false;
        if (!request.cancelled) {
            // The item has ended: its lines are done, and its bars offer no
            // Cancel until the next item reports (which lays them out again).
            progress.setProgress(nullptr, nullptr, 0, request.listed);
            if (request.shownBars > 0)
                progress.setBarCount(request.shownBars, 0);
            request.shownButtons = 0;
        }
        // A folder walk reports no results, even when every file in it
        // converted: only items that report their files count as failed.
        if (request.written == before && item.typeCode != kFolderItem)
            request.failed.push_back(shownName(item.displayName.empty() ? item.sourcePath : item.displayName));
    }
    request.progress = nullptr;
}

} // namespace

void BrowserViewFiles::batchConvert()
{
    using namespace QV::GP;
    QV::QGL::TreeNode* node = tree_ ? tree_->selectedNode() : nullptr;
    if (!item(node)) {
        showMessageBox("Please select the item(s) you want to convert in the browser!", MessageBoxButtons::ok,
                       MessageBoxResult::ok, MessageBoxIcon::information, nullptr);
        return;
    }
    std::vector<BPath> items;
    if (list_)
        for (int32_t r = 0; r < list_->rowCount(); ++r)
            if (list_->isRowSelected(r))
                if (const FileListRow* data = rowData(r))
                    items.push_back(data->file.path);
    if (items.empty())
        items.push_back(item(node)->path);
    std::vector<MorvexWrapperData> valid;
    for (const BPath& path : items) {
        MorvexWrapperData details;
        if (path.isForeignSamplerFile(details))
            valid.push_back(details);
    }
    if (valid.empty()) {
        showMessageBox("The selected object(s) could not be be converted!", MessageBoxButtons::ok,
                       MessageBoxResult::ok, MessageBoxIcon::none, nullptr);
        return;
    }
    if (valid.size() < items.size()
        && showMessageBox("Some of the selected object(s) could not be be converted!\nConvert the valid ones anyway?",
                          MessageBoxButtons::yesNo, MessageBoxResult::yes, MessageBoxIcon::question, nullptr)
               != MessageBoxResult::yes)
        return;
    ZantrelFormManager* manager = formManager();
    if (!manager)
        return;
    BatchImportDialog dialog(manager->resourceManager());
    QV::QGL::Frame* frame = manager->hostingFrame();
    if (!dialog.runModal(frame ? frame->window() : nullptr, "Batch Import", true)
        || dialog.result() != BatchFoldersDialog::kConvert)
        return;
    if (gPreferences.mxDestProgramPath.isEmpty() || gPreferences.mxDestSamplePath.isEmpty()) {
        showMessageBox("You have to specify folders for both patch and samples!", MessageBoxButtons::ok,
                       MessageBoxResult::ok, MessageBoxIcon::none, nullptr);
        return;
    }
    ConversionRequest request;
    request.flags.batch = true;
    for (MorvexWrapperData details : valid) {
        details.translate = 1;
        // The library writes where these texts point: they are in the form
        // the file system takes, as every other request names its folders.
        details.destProgramPath = gPreferences.mxDestProgramPath.toText(false, BPath::kNativeStyle);
        details.destSamplePath = gPreferences.mxDestSamplePath.toText(false, BPath::kNativeStyle);
        request.items.push_back(std::move(details));
    }
    BEngine* e = engine();
    if (e && e->engineDialogs()) {
        e->engineDialogs()->runWithProgress(&runConversions, &request, "Progress");
    } else {
        QGLProgressDialogFrontend silent;
        runConversions(silent, &request);
    }
    // A damaged or unreadable source converts to nothing: the user is told
    // which, unless the conversion was cancelled.
    if (request.failed.empty() || request.cancelled)
        return;
    std::string text = request.failed.size() == request.items.size()
        ? "The selected object(s) could not be be converted!"
        : "Some of the selected object(s) could not be be converted!";
    for (const std::string& name : request.failed)
        text += "\n" + name;
    showMessageBox(text.c_str(), MessageBoxButtons::ok, MessageBoxResult::ok, MessageBoxIcon::none, nullptr);
}
