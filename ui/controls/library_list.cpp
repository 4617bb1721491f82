/*
 * Lists one folder of a content library as rows and turns double clicks into folder moves or file
 * notices. A mode's folder is kept in a stored form, fullPath turns it into a path on disk, and
 * refill reads that folder and rebuilds the rows. setLibraryFolder comes first, because the root,
 * filter and setting it stores are what convert between stored and full paths. After setMode or
 * setFolderOfMode the rows show the old folder until refill runs. Rows hold only a text and an
 * icon, so activate and selectedPaths scan the folder again and match entries by name.
 */
#include "ui/controls/library_list.h"

#include "ui/controls/list_icons.h"

#include "app/browser_list_style.h"

#include "engine/files/file_kinds.h"
#include "engine/files/folder_scanner.h"

#include "ui/window/key_codes.h"
#include "ui/window/window_events.h"

#include "varave/gp/file_finder.h"
#include "varave/gp/file_name.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Read when a list attaches, so a change reaches only lists attached afterwards.
int32_t gDefaultRowHeight = 16;
constexpr std::size_t kInstrumentsPrefix = 11; // "Instruments"

bool isFolderOnDisk(const BPath& path)
{
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    std::error_code error;
    const QV::GP::FileName name = path.toFileName();
    return !name.fullPath().empty() && fs::is_directory(name.fullPath(), error);
}

// A folder's last-write time, which moves when an entry is added, removed
// or renamed; a folder that cannot be read has a value of its own.
int64_t folderStamp(const BPath& path)
{
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path.toFileName().fullPath(), error);
    // The minimum value compares equal to itself, so a folder that stays unreadable does not count
    // as changed, while one that becomes readable again does.
    return error ? std::numeric_limits<int64_t>::min() : int64_t(time.time_since_epoch().count());
}

// How deep the content check looks below a listed folder.
constexpr int32_t kMaxContentDepth = 32;

// Whether a folder holds a library-instrument file, at any depth. Folders
// are walked through links, except links back to the folder listed or to a
// folder above it (a loop), hidden folders are not entered, and a folder
// that goes meanwhile holds nothing.
bool holdsLibraryFile(const fs::path& folder, const fs::path& listed)
{
    std::error_code error;
    const fs::path home = fs::weakly_canonical(listed, error);
    fs::recursive_directory_iterator walk(folder, fs::directory_options::follow_directory_symlink |
                                                       fs::directory_options::skip_permission_denied,
                                          error);
    // The increment resets the error code, so a failed check on one entry does not end the walk;
    // only a failure to open the folder or to step on does.
    for (const fs::recursive_directory_iterator end; !error && walk != end; walk.increment(error)) {
        const fs::directory_entry& entry = *walk;
        const std::string name = entry.path().filename().string();
        const bool hidden = !name.empty() && name[0] == '.';
        if (entry.is_directory(error)) {
            const fs::path target = fs::weakly_canonical(entry.path(), error);
            // A target whose elements all match the start of home is the listed folder or one
            // above it. With /lib/a/b listed, a link to /lib/a matches to its end and is not
            // entered; a link to /lib/c stops at c and is.
            const auto [end, at] = std::mismatch(target.begin(), target.end(), home.begin(), home.end());
            const bool leadsBackUp = end == target.end();
            // Entries directly in the folder have depth 0, so a folder at depth 32 is seen but not
            // entered.
            if (hidden || leadsBackUp || walk.depth() >= kMaxContentDepth)
                walk.disable_recursion_pending();
            continue;
        }
        if (hidden)
            continue;
        QV::GP::FileName file(entry.path().string());
        // The group test below reads the file's type, so it has to be detected first.
        file.detectFileType();
        if (QV::GP::FileTypeGroup::contains(file.fileType(), gLibraryInstrumentGroup))
            return true;
    }
    return false;
}

// The last element's text.
std::string lastName(const BPath& path)
{
    // The path needs at least one element; an empty one would ask for element -1.
    return path.element(path.elementCount() - 1);
}

} // namespace

QV::QGL::Control* LibraryList::create()
{
    return new (std::nothrow) LibraryList;
}

int32_t LibraryList::defaultRowHeight() noexcept
{
    return gDefaultRowHeight;
}

void LibraryList::setDefaultRowHeight(int32_t pixels) noexcept
{
    gDefaultRowHeight = pixels;
}

LibraryList::LibraryList()
{
    setColumnCount(1);
    setHeaderHidden(true);
    // A right press selects the row under the mouse as a left one does.
    setSelectButtons(QV::UIA::MouseButton::Left | QV::UIA::MouseButton::Right);
}

BPath LibraryList::storedForm(const BPath& full) const
{
    // The inverse is rebaseOnLibrary in fullPath, which has to be given the same filter and
    // setting.
    BPath out;
    full.relativeToLibrary(out, uint16_t(contentFilter_), setting_);
    return out;
}

int32_t LibraryList::setLibraryFolder(const BPath& folder, int32_t contentFilter, int32_t setting)
{
    // Stored before the checks because storedForm uses the filter and setting during the scan
    // below. They and the root therefore keep their new values even when -1 is returned.
    contentFilter_ = contentFilter;
    setting_ = setting;
    root_ = folder;
    if (folder.isEmpty())
        return -1;
    BFolderScanner scanner;
    if (scanner.first(root_, true, 0, false, false, false) != BFolderScanner::kStarted)
        return -1;
    struct Candidate {
        BPath path;
        std::string name;
    };
    std::vector<Candidate> candidates;
    while (scanner.next() == BFolderScanner::kEntry) {
        const std::string name = scanner.currentName();
        if (name.compare(0, kInstrumentsPrefix, "Instruments") == 0 && name.size() >= kInstrumentsPrefix)
            candidates.push_back({storedForm(scanner.currentPath()), name});
        else if (name == "Multis")
            folders_[kMultisMode] = storedForm(scanner.currentPath());
    }
    // With both "Instruments" and "Instruments Old" present there are two candidates, so the
    // folder of mode 0 stays as it was.
    if (candidates.size() == 1 && candidates[0].name == "Instruments")
        folders_[kInstrumentsMode] = candidates[0].path;
    return 0;
}

void LibraryList::setMode(int32_t mode)
{
    if (mode >= kInstrumentsMode && mode <= kBrowseMode && mode != mode_)
        mode_ = mode;
}

const BPath& LibraryList::folderOfMode(int32_t mode) const
{
    // A mode out of range gets the empty spare path, so callers have a valid reference to read.
    return mode >= kInstrumentsMode && mode <= kBrowseMode ? folders_[std::size_t(mode)] : spare_;
}

bool LibraryList::setFolderOfMode(int32_t mode, const BPath& full)
{
    if (mode < kInstrumentsMode || mode > kBrowseMode || root_.isEmpty() || !full.startsWith(root_))
        return false;
    // Browsing drops the root's elements: with a root of two elements, a full path of four keeps
    // its last two. A full path equal to the root leaves none, which means the library folder
    // itself.
    folders_[std::size_t(mode)] = mode == kBrowseMode ? full.dropLeading(root_.elementCount()) : storedForm(full);
    return true;
}

BPath LibraryList::fullPath(int32_t mode) const
{
    const int32_t m = mode < 0 ? mode_ : mode;
    const BPath& folder = folderOfMode(m);
    if (m == kBrowseMode) {
        if (folder.isAbsolute())
            return folder;
        BPath joined = root_;
        joined.append(folder);
        return joined;
    }
    return folder.rebaseOnLibrary(uint16_t(contentFilter_), setting_);
}

bool LibraryList::hasParentRow() const
{
    const BPath& folder = folderOfMode(mode_);
    // In browse mode no elements means the library folder, the top. In the other modes a stored
    // path of two elements or fewer counts as the top, so going up stops there.
    return mode_ == kBrowseMode ? folder.elementCount() > 0 : folder.elementCount() > 2;
}

int32_t LibraryList::refill()
{
    clearRows();
    parentRow_ = false;
    const BPath full = fullPath();
    // Taken before the entries are read, so a change made during the listing leaves an older stamp
    // and the next refillIfChanged sees it.
    listedStamp_ = folderStamp(full);
    if (hasParentRow()) {
        const int32_t row = addRow();
        setCellText(row, 0, lastName(full) + "\\..");
        setCellIcon(row, 0, kParentIcon);
        parentRow_ = true;
    }
    // Browse mode accepts an empty stored folder because that is the library folder; in the other
    // modes empty means no folder was found.
    const bool valid = mode_ == kBrowseMode || !folderOfMode(mode_).isEmpty();
    // A folder that vanished (or was never there) lists nothing.
    if (valid && isFolderOnDisk(full)) {
        const QV::GP::FileName folder = full.toFileName();
        std::vector<std::string> folders;
        QV::GP::FileFinder subFolders(QV::GP::getFileType(QV::GP::kFileTypeDirectory), folder, 0);
        for (QV::GP::FileName found; subFolders.next(found);)
            if (!contentFilter_ || holdsLibraryFile(found.fullPath(), folder.fullPath()))
                folders.push_back(lastName(BPath::fromFileName(found)));
        struct File {
            std::string name;
            int32_t icon;
        };
        std::vector<File> files;
        QV::GP::FileFinder libraryFiles(gLibraryInstrumentGroup, folder, 0);
        for (QV::GP::FileName found; libraryFiles.next(found);) {
            const std::string name = found.composePathString(true);
            if (name.empty() || name[0] == '.')
                continue;
            const QV::GP::FileTypeHandle type = found.fileType();
            // A library file that is neither instrument, bank nor multi gets no row.
            if (type == gZqiFileType || QV::GP::FileTypeGroup::contains(type, gBankGroup))
                files.push_back({name, kInstrumentIcon});
            else if (QV::GP::FileTypeGroup::contains(type, gMultiGroup))
                files.push_back({name, kMultiIcon});
        }
        for (const std::string& name : folders) {
            const int32_t row = addRow();
            setCellText(row, 0, name);
            setCellIcon(row, 0, kFolderIcon);
        }
        for (const File& file : files) {
            const int32_t row = addRow();
            setCellText(row, 0, file.name);
            setCellIcon(row, 0, file.icon);
        }
    }
    scrollTo({0, 0});
    refreshListData();
    invalidate();
    // The parent row counts too, so a vanished folder below the top still gives 0.
    return rowCount() > 0 ? 0 : -1;
}

bool LibraryList::refillIfChanged()
{
    if (folderStamp(fullPath()) == listedStamp_)
        return false;
    // The texts are saved first because refill clears the rows and row numbers may shift. A
    // renamed entry no longer matches and loses its selection.
    std::vector<std::string> selected;
    for (int32_t row : selectedRows())
        selected.push_back(cellText(row, 0));
    refill();
    for (int32_t row = 0; row < rowCount(); ++row)
        if (std::find(selected.begin(), selected.end(), cellText(row, 0)) != selected.end()) {
            selectRow(row, false);
            markRowSelected(row, true);
        }
    return true;
}

bool LibraryList::selectedPaths(std::vector<BPath>& out) const
{
    out.clear();
    const std::vector<int32_t> rows = selectedRows();
    if (rows.empty())
        return false;
    BFolderScanner scanner;
    if (scanner.first(fullPath(), false, 0, false, false, false) != BFolderScanner::kStarted)
        return false;
    while (scanner.next() == BFolderScanner::kEntry) {
        const std::string name = scanner.currentName();
        // The parent row is skipped because it names no entry of this folder. Paths come out in
        // scan order, not in row order.
        for (int32_t row : rows)
            if (!(parentRow_ && row == 0) && cellText(row, 0) == name) {
                out.push_back(scanner.currentPath());
                break;
            }
    }
    return !out.empty();
}

void LibraryList::markRowSelected(int32_t row, bool selected)
{
    if (row < 0 || row >= rowCount() || rowHeight() == 0)
        return;
    const int32_t icon = cellIcon(row, 0);
    // Instrument and multi icons have no selected look and stay as they are.
    if (icon == kFolderIcon || icon == kSelectedFolderIcon)
        setCellIcon(row, 0, selected ? kSelectedFolderIcon : kFolderIcon);
    else if (icon == kSelectedParentIcon || icon == kParentIcon)
        setCellIcon(row, 0, selected ? kSelectedParentIcon : kParentIcon);
    invalidate();
}

void LibraryList::tell(int32_t code, LibraryListNotice notice)
{
    // Listeners get the address of this local copy, so they must copy what they want to keep after
    // the call.
    notifyListeners(code, reinterpret_cast<intptr_t>(&notice));
}

void LibraryList::folderChanged(const QV::UIA::MouseButtonEventData& mouse)
{
    refill();
    LibraryListNotice changed;
    changed.event = reinterpret_cast<intptr_t>(&mouse);
    changed.path = fullPath();
    changed.mode = mode_;
    tell(kPathChangedEvent, changed);
    LibraryListNotice done;
    done.event = reinterpret_cast<intptr_t>(&mouse);
    tell(kFolderChangedEvent, done);
}

void LibraryList::activate(const QV::UIA::MouseButtonEventData& mouse)
{
    const QV::QGL::PanePoint at = toContent(mouse.x, mouse.y);
    // A press outside the rows gives -1 and is ignored.
    const int32_t row = isRowsViewAt(at.y) ? rowAt(at.y) : -1;
    if (row < 0)
        return;
    if (row == 0 && parentRow_) {
        currentFolder().dropTrailing(1);
        folderChanged(mouse);
        return;
    }
    const std::string text = cellText(row, 0);
    if (text.empty())
        return;
    LibraryListNotice file;
    file.event = reinterpret_cast<intptr_t>(&mouse);
    file.row = row;
    file.column = 0;
    file.modifiers = mouse.modifiers;
    BFolderScanner scanner;
    if (scanner.first(fullPath(), false, 0, false, false, false) == BFolderScanner::kStarted)
        while (scanner.next() == BFolderScanner::kEntry) {
            if (scanner.currentName() != text)
                continue;
            if (scanner.isFolder()) {
                const BPath entry = scanner.currentPath();
                currentFolder() = mode_ == kBrowseMode ? entry.dropLeading(root_.elementCount()) : storedForm(entry);
                // Closed before folderChanged, which reads the new folder and calls listeners.
                scanner.close();
                folderChanged(mouse);
                return;
            }
            file.path = scanner.currentPath();
            tell(kFileActivatedEvent, file);
            return;
        }
    // The row's entry (or the whole folder) was moved, renamed or deleted
    // since the rows were listed. The rows are listed again as the folder
    // is now, and a file row is still handed on with the path it had, so
    // that its owner says the file is not found instead of nothing at all.
    const int32_t icon = cellIcon(row, 0);
    refill();
    LibraryListNotice done;
    done.event = reinterpret_cast<intptr_t>(&mouse);
    // Only this notice is sent, without kPathChangedEvent, because the current folder is still the
    // same.
    tell(kFolderChangedEvent, done);
    if (icon == kInstrumentIcon || icon == kMultiIcon) {
        file.path = fullPath();
        file.path.markAsFolder();
        if (file.path.append(BPath(text.c_str())))
            tell(kFileActivatedEvent, file);
    }
}

bool LibraryList::handleEvent(int32_t code, intptr_t data)
{
    // The base class goes first, so its own mouse handling, selection included, is done before
    // listeners get a notice.
    const bool handled = ListControl::handleEvent(code, data);
    if (code != QV::UIA::kMouseButtonEvent || !data)
        return handled;
    const auto& mouse = *reinterpret_cast<const QV::UIA::MouseButtonEventData*>(data);
    if (mouse.button == QV::UIA::MouseButton::Left && mouse.action == QV::UIA::kMouseDoubleClick) {
        activate(mouse);
        return true;
    }
    if (mouse.button == QV::UIA::MouseButton::Right && mouse.action == QV::UIA::kMouseRelease) {
        LibraryListNotice context;
        context.event = data;
        tell(kContextEvent, context);
        return true;
    }
    return handled;
}

void LibraryList::attach(QV::QGL::Form& form)
{
    setRowHeight(gDefaultRowHeight);
    ListControl::attach(form);
    styleListControl(*this, kListColour);
}

void LibraryList::paneRedraw()
{
    // updateScrollRange can ask for a redraw, which would come back here and recurse without this
    // flag.
    if (redrawing_)
        return;
    redrawing_ = true;
    updateScrollRange();
    ListControl::paneRedraw();
    redrawing_ = false;
}

void LibraryList::paintItem(QV::UIA::Picture& picture, int32_t row, int32_t column, const QV::GP::Rect& rect)
{
    // paintRowIcon runs first, and the base class paints the item in the rectangle it returns.
    ListControl::paintItem(picture, row, column, paintRowIcon(*this, picture, rect, cellIcon(row, column), 0));
}
