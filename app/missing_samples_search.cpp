/*
 * Finds missing files in new places and writes each hit into the caller's set as the entry's new
 * path. A search starts in run, which picks a folder walk, the content database or the desktop
 * search, and every route ends in finishRun. A plain search resolves an entry at its first usable
 * hit, then tries the same move on the other entries. A duplicates search only collects candidate
 * folders per entry, and closeDuplicatesPass then settles the single ones and flags the rest as
 * ambiguous. New paths are written under the shared lock, while progress and the end of a run are
 * signalled through atomic flags.
 */
#include "app/missing_samples_search.h"

#include "database/database_service.h"
#include "database/sound_info_mapping.h"

#include "engine/files/desktop_search.h"
#include "engine/files/folder_scanner.h"
#include "engine/paths/path_file_operations.h"
#include "engine/settings/preferences.h"

#include "varave/gp/file_system.h"
#include "varave/gp/volumes.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <sys/stat.h>

namespace {

// Holds the lock for one scope, so every return path releases it. Copying is deleted because a
// copy's destructor would leave the lock a second time.
class SearchLockGuard {
public:
    explicit SearchLockGuard(QV::GP::CriticalSection& lock) noexcept : lock_(lock) { lock_.enter(); }
    ~SearchLockGuard() { lock_.leave(); }
    SearchLockGuard(const SearchLockGuard&) = delete;
    SearchLockGuard& operator=(const SearchLockGuard&) = delete;

private:
    QV::GP::CriticalSection& lock_;
};

class ContentDatabaseIndex final : public MissingSampleIndex {
public:
    bool ready() override { return QV::DB::isDatabaseReady(); }
    bool hasLocations() override { return !gPreferences.searchDBFoldersApplied.empty(); }
    // Containers and plain samples are looked up through separate database queries, so the caller
    // must decide which kind the name is before asking.
    std::vector<BPath> itemsNamed(const BPath& name, bool container) override
    {
        std::vector<BPath> found;
        if (container)
            QV::DB::findMonolithsByName(name, found);
        else
            QV::DB::findSamplesByName(name, found);
        return found;
    }
};

// Null until setDesktopFileSearch installs one. The pointer is borrowed: nothing here deletes it,
// so the installed object must outlive its users.
DesktopFileSearch* gDesktopFileSearch = nullptr;

BPath folderPathOf(const BPath& path)
{
    BPath folder = path.parent();
    folder.markAsFolder();
    return folder;
}

// Whether every element of `relative` is a folder, file or container file
// name: a part that climbs ("..") or starts over (a drive) would take a
// match joined to a found folder out of it.
bool staysInside(const BPath& relative)
{
    // An empty path passes as well, since there is no element to object to.
    return std::all_of(relative.elements().begin(), relative.elements().end(), [](const BPathElement& element) {
        return element.kind == BPathElement::kFolder || element.kind == BPathElement::kFile ||
               BPathElement::isContainer(element.kind);
    });
}

// An empty result means the name cannot be joined below the folder, for example because it
// contains a "..". Callers must treat that as not found.
BPath withLeaf(const BPath& folder, const std::string& name)
{
    BPath leaf;
    leaf.setText(name, BPath::kPosix);
    BPath path = folder;
    // Marks the copy as a folder before the join, so the caller's path stays unchanged and may
    // arrive unmarked.
    path.markAsFolder();
    if (!staysInside(leaf) || !path.append(leaf))
        return BPath();
    return path;
}

// The path with its file type replaced by `extension` (upper or lower case
// as given).
BPath withExtension(const BPath& path, const std::string& extension)
{
    // With no type to put in place the path stays as it is. Otherwise kick.wav with "AIF" becomes
    // kick.AIF.
    if (extension.empty())
        return path;
    BPath out = path.withoutExtension();
    out.addToLeafName(("." + extension).c_str(), true);
    return out;
}

std::string lowerCaseOf(std::string text)
{
    // Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 characters stay
    // intact.
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return text;
}

// The device and inode of a folder on disk; false when it cannot be read.
bool folderIdentity(const BPath& folder, std::pair<dev_t, ino_t>& id)
{
    std::string text;
    if (!QV::GP::diskPathOf(folder.toFileName(), text))
        return false;
    struct stat info {};
    // stat follows symbolic links, so a link gets the identity of the folder it points to. The
    // tree walk relies on this to recognise a folder it reaches twice under different names.
    if (::stat(text.c_str(), &info) != 0)
        return false;
    id = {info.st_dev, info.st_ino};
    return true;
}

std::vector<BPath> readyVolumeRoots()
{
    std::vector<BPath> roots;
    for (size_t i = 0; i < QV::GP::volumeCount(); ++i) {
        QV::GP::VolumeInfo volume;
        if (!QV::GP::volumeAt(i, volume) || volume.root.empty())
            continue;
        // Fixed and network volumes count as ready; others when the mount
        // point still answers.
        if (!(volume.kind & (QV::GP::kVolumeFixed | QV::GP::kVolumeNetwork)) && !QV::GP::mediaPresent(volume))
            continue;
        BPath root;
        root.setText(volume.root, BPath::kPosix);
        root.markAsFolder();
        roots.push_back(root);
    }
    return roots;
}

} // namespace

// Each entry keeps a pointer into the caller's set, so the set must outlive the entries and must
// not move or drop its elements meanwhile.
std::vector<MissingSampleEntry> missingEntriesOf(SER::UnresolvedFileSet& missing)
{
    std::vector<MissingSampleEntry> entries;
    for (auto& [path, file] : missing) {
        MissingSampleEntry entry;
        entry.file = &file;
        entry.name = path.leaf().toText(false, BPath::kNativeStyle);
        // A path of one element has no parent to show. Its folder text stays empty, which sorts it
        // to the front.
        if (path.elementCount() >= 2) {
            BPath folder = path.parent();
            folder.markAsFolder();
            entry.folder = folder.toText(false, BPath::kNativeStyle);
        }
        // A file that already carries a new path counts as resolved from the start, and the
        // searches pass over it.
        entry.resolved = !file.newPath.isEmpty();
        entries.push_back(std::move(entry));
    }
    // Sorts by folder text for the list. The stable sort keeps files of one folder in the order
    // the set gives them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const MissingSampleEntry& a, const MissingSampleEntry& b) { return a.folder < b.folder; });
    return entries;
}

// Expects the type in upper case and without the dot. "zqs" would not match, which is why callers
// pass extensionUpper().
bool isContainerFileType(const std::string& upperExtension)
{
    return upperExtension == "ZQS" || upperExtension == "ZQX" || upperExtension == "ZQR";
}

bool isPathIntoContainer(const BPath& stored)
{
    return stored.kind() == BPath::kInMonolith || stored.kind() == BPath::kInFileContainer;
}

// Builds a path into the container with the same kind as the stored one, so a relocated entry
// keeps the kind it was saved with. Returns false when the parts cannot be combined, and out must
// not be used then.
bool setPathIntoContainerLike(BPath& out, const BPath& stored, const BPath& container, const BPath& inner)
{
    return stored.kind() == BPath::kInFileContainer ? out.setContainerPathKind9(container, inner)
                                                    : out.setContainerPath(container, inner);
}

// One object for the whole program, made on the first call. The language guarantees that the
// creation is thread safe.
MissingSampleIndex& contentDatabaseIndex()
{
    static ContentDatabaseIndex index;
    return index;
}

void setDesktopFileSearch(DesktopFileSearch* search) noexcept { gDesktopFileSearch = search; }
DesktopFileSearch* desktopFileSearch() noexcept { return gDesktopFileSearch; }

namespace {

class SystemDesktopFileSearch final : public DesktopFileSearch {
public:
    bool available() override { return isDesktopSearchAvailable(); }
    std::vector<BPath> filesNamed(const std::string& name) override
    {
        std::vector<BPath> found;
        DesktopSearchQuery query;
        BPath path;
        path.setText(name, BPath::kNativeStyle);
        // A query that fails gives an empty list, so the caller sees it as no match and not as an
        // error.
        if (query.search(path) != 0)
            return found;
        for (int32_t i = 0; i < query.resultCount(); ++i) {
            BPath result = query.resultPath(i);
            if (!result.isEmpty())
                found.push_back(std::move(result));
        }
        return found;
    }
};

} // namespace

DesktopFileSearch& systemDesktopFileSearch()
{
    static SystemDesktopFileSearch search;
    return search;
}

// Takes the type in upper case without the dot and returns the other types in the order they are
// tried: "WAV" gives AIF, AIFF, QCW. An unknown type gives an empty list. The tables are static,
// so the returned reference stays valid.
const std::vector<std::string>& MissingSampleSearch::alternativesOf(const std::string& upperExtension)
{
    static const std::map<std::string, std::vector<std::string>> table{
        {"AIF", {"AIFF", "QCW", "WAV"}}, {"AIFF", {"AIF", "QCW", "WAV"}}, {"QCW", {"AIF", "AIFF", "WAV"}},
        {"WAV", {"AIF", "AIFF", "QCW"}}, {"PNG", {"TGA"}},                {"TGA", {"PNG"}},
    };
    static const std::vector<std::string> none;
    const auto it = table.find(upperExtension);
    return it == table.end() ? none : it->second;
}

// The callback runs with the lock held, so whatever it stores is guarded against a reader that
// takes the same lock. It should stay short, because that reader waits for it.
void MissingSampleSearch::status(const std::string& text)
{
    SearchLockGuard guard(lock_);
    if (onStatus)
        onStatus(text);
}

void MissingSampleSearch::changed()
{
    SearchLockGuard guard(lock_);
    listChanged.store(true);
}

namespace {

// The file a candidate names on disk: itself, else the one of its name in
// other letter case (stored names may come from machines whose names ignore
// case); empty when there is neither, or when the file found may not be read
// (it would load no better than the missing one).
BPath onDisk(const BPath& candidate)
{
    if (candidate.isEmpty())
        return candidate;
    if (candidate.exists())
        return candidate.isUnreadableOnDisk() ? BPath() : candidate;
    BPath other = findIgnoringCase(candidate);
    return !other.isEmpty() && other.exists() && !other.isUnreadableOnDisk() ? other : BPath();
}

} // namespace

// The stored name wins over any alternative type, even if both files are in the folder.
// Alternatives are tried only when the option is on, and the first one on disk is taken.
BPath MissingSampleSearch::findInFolder(const BPath& folder, const std::string& name) const
{
    const BPath candidate = withLeaf(folder, name);
    if (candidate.isEmpty())
        return BPath();
    if (BPath found = onDisk(candidate); !found.isEmpty())
        return found;
    if (!alternativeTypes.load())
        return BPath();
    // The alternative in the case the stored name writes its type in.
    const std::string stored = candidate.extension(false);
    // One capital letter is enough to select upper case: kick.wav is tried as kick.aif, but
    // kick.Wav as kick.AIF.
    const bool lower = std::none_of(stored.begin(), stored.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
    for (const std::string& other : alternativesOf(candidate.extensionUpper())) {
        if (BPath found = onDisk(withExtension(candidate, lower ? lowerCaseOf(other) : other)); !found.isEmpty())
            return found;
    }
    return BPath();
}

// For a path into a container the folder must hold the container itself, and the sample must exist
// at its old place inside it. A container of the right name without the sample is no match.
// Alternative types apply to plain files only.
BPath MissingSampleSearch::findStoredInFolder(const BPath& folder, const MissingSampleEntry& entry) const
{
    const BPath& stored = entry.file->path;
    if (!isPathIntoContainer(stored))
        return findInFolder(folder, entry.name);
    // A moved container keeps its samples: the container of the stored
    // name, then the sample at its place inside.
    const BPath container = onDisk(withLeaf(folder, stored.containerFile().leaf().toText(false, BPath::kPosix)));
    BPath inside;
    if (container.isEmpty() || !setPathIntoContainerLike(inside, stored, container, stored.innerPath()))
        return BPath();
    return inside.exists() ? inside : BPath();
}

// Returns the folder, not the file, because the user later chooses among folders. Only the stored
// name counts here, without alternative types. Empty means that this folder is no candidate.
BPath MissingSampleSearch::duplicateFolderIn(const BPath& folder, const MissingSampleEntry& entry) const
{
    const BPath& stored = entry.file->path;
    if (!isPathIntoContainer(stored))
        return onDisk(withLeaf(folder, entry.name)).isEmpty() ? BPath() : folder;
    // A moved container of the stored name here: the folder inside it that
    // holds the sample is the candidate, as a database search makes it.
    const BPath inner = stored.innerPath();
    const BPath container = onDisk(withLeaf(folder, stored.containerFile().leaf().toText(false, BPath::kPosix)));
    BPath inside;
    // A sample at the top of the container has an inner path of one element and so no inner
    // folder: for "s.wav" an empty path is passed, for "Kit/s.wav" it is "Kit".
    if (container.isEmpty() ||
        !setPathIntoContainerLike(inside, stored, container, inner.elementCount() > 1 ? inner.parent() : BPath()))
        return BPath();
    const BPath sample = withLeaf(inside, entry.name);
    return !sample.isEmpty() && sample.exists() ? inside : BPath();
}

// Sets the new path and the flag under one lock, so a reader holding the lock never sees an entry
// marked resolved without its path.
void MissingSampleSearch::resolve(MissingSampleEntry& entry, const BPath& found)
{
    SearchLockGuard guard(lock_);
    entry.file->newPath = found;
    entry.resolved = true;
}

void MissingSampleSearch::resolveRelated(const BPath& stored, const BPath& found)
{
    // Folder elements equal from the end, the file names left out.
    const int32_t storedFolders = stored.elementCount() - 1;
    const int32_t foundFolders = found.elementCount() - 1;
    int32_t same = 0;
    while (same < storedFolders && same < foundFolders &&
           stored.element(storedFolders - 1 - same) == found.element(foundFolders - 1 - same))
        ++same;
    // The shared folders plus the file name, three elements in the example above. Cutting them
    // from both paths leaves the two roots.
    const int32_t moved = same + 1;
    const BPath oldRoot = stored.prefix(stored.elementCount() - moved);
    const BPath newRoot = found.prefix(found.elementCount() - moved);
    // One path's folders all matched, so no differing root is left to replace. An empty old root
    // would also put no limit on which entries are taken as related.
    if (oldRoot.isEmpty() || newRoot.isEmpty())
        return;
    const std::string foundType = found.extension(false);
    for (MissingSampleEntry& entry : entries_) {
        if (entry.resolved || !entry.file->path.startsWith(oldRoot))
            continue;
        const BPath rest = entry.file->path.dropLeading(oldRoot.elementCount());
        BPath candidate = newRoot;
        if (!staysInside(rest) || !candidate.append(rest))
            continue;
        if (alternativeTypes.load())
            candidate = withExtension(candidate, foundType);
        // The move is only a guess for the other files, so each one must really be on disk before
        // it is resolved. Those that are not stay missing and get their own search.
        if (const BPath found = onDisk(candidate); !found.isEmpty())
            resolve(entry, found);
    }
}

// True for an empty list too, so a run with nothing to find counts as complete.
bool MissingSampleSearch::allResolved() const
{
    return std::all_of(entries_.begin(), entries_.end(),
                       [](const MissingSampleEntry& entry) { return entry.resolved; });
}

void MissingSampleSearch::run(int32_t mode, const BPath& first, const BPath& second, bool duplicates)
{
    switch (mode) {
    case kDatabase:
        databaseSearch(duplicates);
        break;
    case kFileSystem:
        fileSystemSearch(first, second, duplicates);
        break;
    // The empty second path is what limits the search to one root: fileSystemSearch takes a second
    // path that is not empty as a request for every volume.
    case kFolder:
        fileSystemSearch(first, BPath(), duplicates);
        break;
    case kDesktop:
        desktopSearch(duplicates);
        break;
    default:
        // An unknown mode must still finish the run, or the searching flag would stay set and the
        // dialog would keep waiting.
        finishRun();
        break;
    }
}

// Every run ends here, cancelled or not. A cancelled run may still report that all is found, if
// the last missing file was resolved before the stop.
void MissingSampleSearch::finishRun()
{
    searching.store(false);
    if (allResolved())
        allFound.store(true);
}

// With an index of 0 or more it looks for that one entry and returns its new path at the first
// hit. With a negative index it walks the whole tree, adds candidate folders to every entry and
// returns an empty path. An empty result therefore also stands for a cancelled walk or an
// unreadable root.
BPath MissingSampleSearch::searchTree(const BPath& root, int32_t index, bool oneDevice)
{
    // Folders below the root, depth first in the scanner's order, kept on an
    // explicit stack: a deep tree does not grow the worker's stack.
    std::pair<dev_t, ino_t> rootId{};
    if (!folderIdentity(root, rootId))
        return BPath();
    // Holds the device and inode of every folder accepted in this walk, the root included. Without
    // it, a link to a parent folder would keep the walk going round.
    std::set<std::pair<dev_t, ino_t>> seen{rootId};
    std::vector<std::vector<BPath>> pending{{root}};
    // Each level of the stack holds the siblings still to visit, and the last level is served
    // first. For a root with A and B, where A holds A1, the order is root, A, A1, B: the children
    // of A are pushed above the list that still holds B.
    while (!pending.empty()) {
        if (pending.back().empty()) {
            pending.pop_back();
            continue;
        }
        // Must be a copy, since the element is erased from its list on the next line.
        const BPath folder = pending.back().front();
        pending.back().erase(pending.back().begin());
        status(folder.toText(false, BPath::kNativeStyle));
        if (index >= 0) {
            const BPath found = findStoredInFolder(folder, entries_[size_t(index)]);
            if (!found.isEmpty())
                return found;
        } else {
            for (MissingSampleEntry& entry : entries_) {
                if (const BPath candidate = duplicateFolderIn(folder, entry); !candidate.isEmpty())
                    entry.candidates.push_back(candidate);
            }
        }
        std::vector<BPath> children;
        BFolderScanner scanner;
        if (scanner.first(folder, true, 0, false, false, false) == BFolderScanner::kStarted) {
            while (scanner.next() == BFolderScanner::kEntry) {
                if (!scanner.isFolder())
                    continue;
                BPath child = scanner.currentPath();
                child.markAsFolder();
                // A link back up the tree, or (for a whole volume) another
                // file system mounted inside it, is not entered.
                std::pair<dev_t, ino_t> id{};
                // The order of the tests matters: the identity is recorded last, so a folder that
                // is turned down for its device is not marked as seen.
                if (!folderIdentity(child, id) || (oneDevice && id.first != rootId.first) || !seen.insert(id).second)
                    continue;
                children.push_back(child);
            }
        }
        scanner.close();
        // Cancelling takes effect once per folder, after its entries are read and the scanner is
        // closed. A very large folder delays the stop by its own scan.
        if (cancel.load())
            return BPath();
        pending.push_back(std::move(children));
    }
    return BPath();
}

void MissingSampleSearch::fileSystemSearch(const BPath& first, const BPath& second, bool duplicates)
{
    // Clears what an earlier run left behind. Old attempted marks would make this run skip files,
    // and old candidates would mix with the new ones.
    for (MissingSampleEntry& entry : entries_) {
        entry.attempted = false;
        entry.candidates.clear();
    }
    // Only whether the second path is empty matters, its value is not used. When every volume is
    // searched, each walk also stays on its own device, because other mounted volumes are roots of
    // their own.
    const bool everyVolume = !second.isEmpty();
    const std::vector<BPath> roots = everyVolume ? (volumeRoots_ ? volumeRoots_() : readyVolumeRoots())
                                                 : std::vector<BPath>{first};
    // A plain search walks the roots once per file still missing. If the first of three files is
    // found and resolveRelated settles the second, only two rounds are needed. A duplicates search
    // makes a single round for all entries together.
    for (;;) {
        int32_t index = -1;
        if (!duplicates) {
            const auto next = std::find_if(entries_.begin(), entries_.end(), [](const MissingSampleEntry& entry) {
                return !entry.resolved && !entry.attempted;
            });
            if (next == entries_.end())
                break;
            // Marked before the walk, so a file that is not found is not picked again. This is
            // what makes the loop end.
            next->attempted = true;
            index = int32_t(next - entries_.begin());
        }
        BPath found;
        for (const BPath& root : roots) {
            found = searchTree(root, index, everyVolume);
            if (!found.isEmpty() || cancel.load())
                break;
        }
        if (duplicates) {
            // After a cancel the candidates are incomplete. A folder that is the only one so far
            // might not be the only one on disk, so nothing is resolved from them.
            if (!cancel.load())
                closeDuplicatesPass();
            break;
        }
        if (!found.isEmpty()) {
            MissingSampleEntry& entry = entries_[size_t(index)];
            resolve(entry, found);
            resolveRelated(entry.file->path, found);
            changed();
        }
        if (cancel.load())
            break;
    }
    finishRun();
}

// Settles the collected candidates: none leaves the entry missing, exactly one resolves it without
// asking, and several leave it for the user to choose.
void MissingSampleSearch::closeDuplicatesPass()
{
    bool ambiguous = false;
    for (MissingSampleEntry& entry : entries_) {
        if (entry.resolved)
            continue;
        if (entry.candidates.size() == 1) {
            const BPath found = withLeaf(entry.candidates.front(), entry.name);
            if (!found.isEmpty())
                resolve(entry, found);
        } else if (entry.candidates.size() > 1) {
            ambiguous = true;
        }
    }
    changed();
    // Set before duplicatesDone, so a thread that sees the pass as done can rely on the ambiguity
    // flag being final.
    if (ambiguous)
        ambiguity.store(true);
    duplicatesDone.store(true);
}

// The index supplies places by name, which are then checked on disk, because a database row may
// outlive its file.
void MissingSampleSearch::databaseSearch(bool duplicates)
{
    std::string previousName;
    std::vector<BPath> previousFolders;
    bool previousInContainer = false;
    for (MissingSampleEntry& entry : entries_) {
        if (cancel.load())
            break;
        if (entry.resolved)
            continue;
        const BPath stored = entry.file->path;
        const bool inContainer = isPathIntoContainer(stored);
        BPath lookedUp = stored;
        BPath inner;
        if (inContainer) {
            lookedUp = stored.containerFile();
            inner = stored.innerPath();
            if (lookedUp.isEmpty() || inner.isEmpty())
                break; // a container path that cannot be split ends the search
        }
        const BPath name = lookedUp.leaf();
        const std::string nameText = name.toText(false, BPath::kPosix);
        status("searching database(" + nameText + ")...");
        std::vector<BPath> folders;
        // Neighbouring entries of the same name share one query. Entries in containers always ask
        // again: their folders depend on the stored inner path, and those folders would not fit a
        // plain file that follows.
        if (nameText != previousName || inContainer || previousInContainer) {
            const bool container = inContainer || isContainerFileType(lookedUp.extensionUpper());
            std::vector<BPath> items = index_ ? index_->itemsNamed(name, container) : std::vector<BPath>();
            if (alternativeTypes.load() && index_) {
                const std::string type = name.extension(false);
                const bool lower = std::none_of(type.begin(), type.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
                for (const std::string& other : alternativesOf(name.extensionUpper())) {
                    const std::vector<BPath> more =
                        index_->itemsNamed(withExtension(name, lower ? lowerCaseOf(other) : other), container);
                    items.insert(items.end(), more.begin(), more.end());
                }
            }
            for (const BPath& item : items) {
                if (!inContainer) {
                    folders.push_back(folderPathOf(item));
                    continue;
                }
                // The folder inside the container file that the result names.
                BPath inside;
                const BPath innerFolder = inner.elementCount() > 1 ? inner.parent() : BPath();
                if (setPathIntoContainerLike(inside, stored, item, innerFolder))
                    folders.push_back(inside);
            }
            previousName = nameText;
            previousFolders = folders;
        } else {
            folders = previousFolders;
        }
        previousInContainer = inContainer;
        const std::string lookFor = inContainer ? inner.leaf().toText(false, BPath::kPosix) : entry.name;
        for (const BPath& folder : folders) {
            // The folders asked for under an alternative name hold the file
            // of that type only: a plain search takes it, as a folder search
            // does. A search for duplicates keeps to the stored name, which
            // is what the choice among its folders resolves with.
            const BPath candidate =
                inContainer || duplicates ? withLeaf(folder, lookFor) : findInFolder(folder, lookFor);
            if (candidate.isEmpty() || !candidate.exists())
                continue;
            // In a duplicates search takeResult returns false, so the loop goes on and collects
            // every folder. Otherwise the first accepted hit ends it.
            if (takeResult(entry, stored, candidate, folder, duplicates))
                break;
        }
    }
    finishResultSearch(duplicates);
}

void MissingSampleSearch::desktopSearch(bool duplicates)
{
    std::string previousName;
    std::vector<BPath> results;
    for (MissingSampleEntry& entry : entries_) {
        if (cancel.load())
            break;
        if (entry.resolved)
            continue;
        const BPath stored = entry.file->path;
        const bool inContainer = isPathIntoContainer(stored);
        const BPath lookedUp = inContainer ? stored.containerFile() : stored;
        const BPath inner = inContainer ? stored.innerPath() : BPath();
        const std::string name = lookedUp.leaf().toText(false, BPath::kPosix);
        status("searching desktop search (" + name + ")...");
        // Results are reused while the name stays the same, also between plain and container
        // entries, since the list holds the raw files and the inner path is applied per entry
        // below.
        if (name != previousName) {
            results = desktop_ ? desktop_->filesNamed(name) : std::vector<BPath>();
            previousName = name;
        }
        for (const BPath& result : results) {
            // Keeps only results that still exist and carry exactly this name, including letter
            // case, so a looser match by the desktop search is dropped.
            if (!result.exists() || result.leaf().toText(false, BPath::kPosix) != name)
                continue;
            BPath accepted = result;
            if (inContainer) {
                BPath inside;
                if (!setPathIntoContainerLike(inside, stored, result, inner) || !inside.exists())
                    continue;
                accepted = inside;
            }
            // For a container entry the folder recorded is the one inside the container, taken
            // from the full path of the sample.
            if (takeResult(entry, stored, accepted, folderPathOf(accepted), duplicates))
                break;
        }
    }
    finishResultSearch(duplicates);
}

// Returns true only when the entry is resolved and the caller should stop looking. False means go
// on, either because the copy cannot be read or because all folders are being collected.
bool MissingSampleSearch::takeResult(MissingSampleEntry& entry, const BPath& stored, const BPath& found,
                                     const BPath& folder, bool duplicates)
{
    // A copy whose access rights refuse it loads no sound: the search goes on.
    if (found.isUnreadableOnDisk())
        return false;
    if (duplicates) {
        // Several results can lie in one folder. Listing it twice would turn a clear single place
        // into an ambiguity.
        if (std::find(entry.candidates.begin(), entry.candidates.end(), folder) == entry.candidates.end())
            entry.candidates.push_back(folder);
        return false;
    }
    resolve(entry, found);
    resolveRelated(stored, found);
    changed();
    return true;
}

// Shared end of the database and desktop searches. Candidates must be settled before finishRun,
// which checks whether every entry is resolved.
void MissingSampleSearch::finishResultSearch(bool duplicates)
{
    if (duplicates && !cancel.load())
        closeDuplicatesPass();
    finishRun();
}
