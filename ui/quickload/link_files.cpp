/*
 * Reads directories into trees of folders and entries, and keeps a tree's directory of ".lnk"
 * files in step with later changes. The reading goes either depth first by recursion or level by
 * level through a queue, and both carry a trail of real directories to stop loops.
 * LinkFilePersistence then listens to the tree and repeats additions, removals, moves and renames
 * on disk. Its two maps record the directory of each known folder and the link of each known
 * entry; new paths are formed from the parent's record, so a parent must be recorded before what
 * it holds.
 */
#include "ui/quickload/link_files.h"

#include "app/browser_names.h"
#include "engine/base/message_box.h"
#include "engine/paths/program_folders.h"
#include "engine/text/utf8_compare.h"

#include "varave/gp/file_finder.h"
#include "varave/gp/file_system.h"
#include "varave/gp/message_box.h"
#include "varave/gp/special_folders.h"
#include "varave/gp/text_encoding.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string_view>

namespace QL {

namespace {

// One flag for the process, shared by all LinkFilePersistence objects. warn() sets it with
// exchange(), so even with several threads failing at once only one posts the message, until
// resetWarning() clears it.
std::atomic<bool> gWarningShown{false};

constexpr std::string_view kLinkExtension = ".lnk";

// An entry whose link name was cut keeps the link it was read from when that
// lies where its link goes: names cut alike were numbered in the order they
// were added, which the listing need not repeat.
QV::GP::FileName readLinkOfCutName(const Leaf& entry, const QV::GP::FileName& formed)
{
    const QV::GP::FileName* read = entry.target().nestedName();
    // Two long names may be cut to the same text, with links "x.lnk" and "x~2.lnk". If the second
    // is listed first, the formed path would be "x.lnk", which is the other entry's link; the path
    // it was read from settles it.
    if (!read || entry.name().size() + kLinkExtension.size() <= kMaxNameBytes ||
        read->folder(true) != formed.folder(true))
        return formed;
    return *read;
}

constexpr uint32_t kListingMode = QV::GP::FileFinder::kResolveShortcuts | QV::GP::FileFinder::kNoUserInterface;

// The last component of a folder's path: its own name.
std::string folderNameOf(const QV::GP::FileName& folder)
{
    return QV::GP::PathIterator::begin(folder, true).component();
}

bool sameExtension(const std::string& a, const std::string& b)
{
    try {
        return compareUtf8(a, b, false) == 0;
    } catch (const std::out_of_range&) {
        return a == b; // not UTF-8: only the very same bytes match
    }
}

bool extensionAmong(const QV::GP::FileName& file, const std::vector<QV::GP::FileTypeHandle>& types)
{
    const std::string extension = file.extensionWithoutDot();
    for (const QV::GP::FileTypeHandle& type : types)
        for (const std::string& candidate : type.extensions())
            if (sameExtension(candidate, extension))
                return true;
    return false;
}

// Where a folder really is. A symbolic link to a folder above it names the
// same directory by another path each time round ("a/up/a/up/..."), so the
// folders read on the way down are told apart by their real locations; the
// path itself serves when it cannot be resolved.
std::string realFolder(const QV::GP::FileName& directory)
{
    std::string path = directory.folder(true);
    std::error_code error;
    // The overload with an error code reports a path that cannot be resolved through `error`, so
    // one unreadable folder does not end the scan with an exception.
    const std::filesystem::path real = std::filesystem::canonical(path, error);
    return error ? path : real.string();
}

// Whether a folder found at this point may be read: not a directory already
// read on the way down to it, and not too deep.
bool mayRead(const QV::GP::FileName& directory, const std::vector<std::string>& trail)
{
    // The trail starts with the first directory, so its size is the depth of the folder being
    // judged: 1 directly below the start, and kMaxReadDepth for the deepest still read. The depth
    // is tested first, which spares resolving the path of a folder that is too deep.
    return int32_t(trail.size()) <= kMaxReadDepth &&
           std::find(trail.begin(), trail.end(), realFolder(directory)) == trail.end();
}

// The trail is pushed on entry and popped on exit, so it holds just the directories from the start
// down to this one. A directory reached through two separate branches is therefore read in both;
// only one that leads back to its own ancestor is refused.
void scanRecursive(Tree& tree, const NodeRef& folder, const QV::GP::FileName& directory, bool prune,
                   std::vector<std::string>& trail)
{
    if (directory.isNone())
        return;
    trail.push_back(realFolder(directory));
    QV::GP::FileFinder finder(QV::GP::getFileType(QV::GP::kFileTypeUnknown), directory, kListingMode);
    QV::GP::FileName entry;
    while (finder.next(entry)) {
        if (entry.kind() != QV::GP::FileName::kFolder) {
            const std::string name = entry.composePathString(true);
            // Files whose names begin with a dot are left out here, whereas scanFolderLevel hands
            // them to addLeaf.
            if (!name.empty() && name[0] != '.')
                tree.addLeaf(folder, name, entry);
            continue;
        }
        if (!mayRead(entry, trail))
            continue;
        const NodeRef child = tree.addFolder(folder, folderNameOf(entry));
        if (!child)
            continue;
        scanRecursive(tree, child, entry, prune, trail);
        // This has to follow the recursion, when the child's contents are complete. The folder the
        // scan was started on is not pruned itself, even if it ends up empty.
        if (prune && !findItem([](const NodeRef&, const ItemRef& item) { return item->isLeaf(); }, child))
            tree.removeItem(folder, child);
    }
    trail.pop_back();
}

} // namespace

// `out` is written only on success; after a false return it still holds what the caller put in.
bool quickLoadBaseFolder(QV::GP::FileName& out)
{
    QV::GP::FileName base;
    if (!QV::GP::getLocalAppDataFolder(base, true, kProductFolderName))
        return false;
    // The name is appended without a separator, so folder(true) must end in one. formFolderPath
    // relies on the same.
    base.setFolder(base.folder(true) + browsernames::kQuickLoadFolderName, true);
    out = base;
    return true;
}

bool acceptFileOfGroup(const QV::GP::FileName& file, QV::GP::FileTypeGroupHandle group)
{
    if (file.kind() == QV::GP::FileName::kFolder)
        return true;
    // A recognised file type decides alone: a file of a type outside the group is refused even if
    // its extension would match. Extensions count only for files without a type, and a null group
    // accepts none of those.
    if (!file.fileType().isNull())
        return QV::GP::FileTypeGroup::contains(file.fileType(), group);
    return !group.isNull() && extensionAmong(file, group.members());
}

bool acceptFileOfType(const QV::GP::FileName& file, QV::GP::FileTypeHandle type)
{
    if (file.kind() == QV::GP::FileName::kFolder)
        return true;
    if (!file.fileType().isNull())
        return file.fileType() == type;
    return !type.isNull() && extensionAmong(file, {type});
}

// Reads a single directory and queues its sub-folders instead of descending. Each queued folder
// carries its own copy of the trail, because its ancestors are no longer on any call stack when
// its turn comes.
void Tree::scanFolderLevel(const NodeRef& folder, const QV::GP::FileName& directory,
                           std::deque<FolderToRead>& queue, const std::vector<std::string>& above)
{
    if (!folder || directory.isNone())
        return;
    std::vector<std::string> trail = above;
    trail.push_back(realFolder(directory));
    QV::GP::FileFinder finder(QV::GP::getFileType(QV::GP::kFileTypeUnknown), directory, kListingMode);
    QV::GP::FileName entry;
    while (finder.next(entry)) {
        if (entry.kind() != QV::GP::FileName::kFolder) {
            addLeaf(folder, entry.composePathString(true), entry);
            continue;
        }
        const std::string name = folderNameOf(entry);
        // A sub-folder whose name is already present is neither added nor queued, so reading a
        // level again does not go down into the folders found before.
        if (hasChildNamed(*folder, name) || !mayRead(entry, trail))
            continue;
        const NodeRef child = makeFolder(name);
        if (addItem(folder, child))
            queue.push_back({child, entry, trail});
    }
    // Set even when the directory held nothing, so an empty folder also counts as read; the early
    // return above leaves the mark unset.
    folder->markPopulated();
}

void scanFolderRecursive(Tree& tree, const NodeRef& folder, const QV::GP::FileName& directory, bool prune)
{
    std::vector<std::string> trail;
    scanRecursive(tree, folder, directory, prune, trail);
}

// Reads breadth first: with folders A and B at the top and A1 inside A, the order is top, A, B,
// A1. The abort flag is looked at between directories, so the first one is read in any case and a
// listing under way is completed.
void readTree(Tree& tree, const QV::GP::FileName& directory, const std::atomic<bool>* abort,
              const std::function<void(const QV::GP::FileName&)>& beforeRead)
{
    std::deque<Tree::FolderToRead> queue;
    if (beforeRead)
        beforeRead(directory);
    tree.scanFolderLevel(tree.root(), directory, queue);
    while (!queue.empty() && !(abort && abort->load())) {
        // Taken out by value, since pop_front destroys the queue's element while its folder and
        // trail are still needed below.
        const Tree::FolderToRead next = std::move(queue.front());
        queue.pop_front();
        if (beforeRead)
            beforeRead(next.directory);
        tree.scanFolderLevel(next.folder, next.directory, queue, next.above);
    }
}

// --- LinkFilePersistence -----------------------------------------------------------------

LinkFilePersistence::LinkFilePersistence(const QV::GP::FileName& directory, Tree& tree,
                                         const std::atomic<bool>* abort)
    : root_(tree.root()), tree_(&tree), base_(directory)
{
    if (!QV::GP::folderExists(base_))
        QV::GP::createFolder(base_, false);
    // The root is recorded before the visit because the paths of its children are formed from it.
    // The visit likewise needs each folder before its contents, or the parent lookup fails and the
    // warning is shown.
    folders_[root_] = base_;
    // Only the maps are filled here. The tree should already mirror the directory, since no link
    // or sub-directory is written for items present at this point.
    visitItems(
        [this](const NodeRef& parent, const ItemRef& item) {
            QV::GP::FileName path;
            if (item->isLeaf()) {
                const Ref<Leaf> entry(static_cast<Leaf*>(item.get()));
                if (formLinkPath(parent, *entry, path))
                    links_[entry] = readLinkOfCutName(*entry, path);
                else
                    warn();
            } else if (NodeBase* folder = asFolder(item)) {
                if (formFolderPath(parent, *folder, path))
                    folders_[NodeRef(folder)] = path;
                else
                    warn();
            }
        },
        root_, true, abort);
    tree.addListener(this);
}

LinkFilePersistence::~LinkFilePersistence()
{
    if (tree_)
        tree_->removeListener(this);
}

const QV::GP::FileName* LinkFilePersistence::folderPath(const NodeBase& folder) const
{
    // The const_cast serves only to build the lookup key. The pointer returned leads into the map,
    // so it must not be kept past the folder's removal.
    const auto it = folders_.find(NodeRef(const_cast<NodeBase*>(&folder)));
    return it == folders_.end() ? nullptr : &it->second;
}

const QV::GP::FileName* LinkFilePersistence::linkPath(const Leaf& entry) const
{
    const auto it = links_.find(Ref<Leaf>(const_cast<Leaf*>(&entry)));
    return it == links_.end() ? nullptr : &it->second;
}

// Works from the parent's record and the folder's present name without touching the disk or the
// maps. After a move or rename the map therefore still holds the old path while this gives the new
// one.
bool LinkFilePersistence::formFolderPath(const NodeRef& parent, const NodeBase& folder,
                                         QV::GP::FileName& out) const
{
    const auto it = folders_.find(parent);
    if (it == folders_.end())
        return false;
    out = QV::GP::FileName();
    out.setFolder(it->second.folder(true) + folder.name(), true);
    return !out.getFolder().empty();
}

bool LinkFilePersistence::formLinkPath(const NodeRef& parent, const Leaf& entry, QV::GP::FileName& out) const
{
    const auto it = folders_.find(parent);
    if (it == folders_.end() || entry.name().empty())
        return false;
    out = QV::GP::FileName();
    out.setFolder(it->second.folder(true), true);
    if (out.getFolder().empty())
        return false;
    const std::string& name = entry.name();
    if (name.size() + kLinkExtension.size() <= kMaxNameBytes) {
        out.setFileName(name + std::string(kLinkExtension), true);
        return true;
    }
    // A name that leaves no room for ".lnk" in a folder entry is cut for it:
    // reading names an entry after its target, not after its link. Names
    // cut alike get a number, so that no entry's link replaces another's.
    const QV::GP::FileName folder = out;
    // The mark takes its bytes from the name, so the whole stays within the limit. If the limit
    // were 255, the first try would keep up to 251 bytes of the name, "~2" up to 249 and "~10" up
    // to 248.
    for (int32_t number = 1;; ++number) {
        const std::string mark = number == 1 ? std::string() : "~" + std::to_string(number);
        out = folder;
        out.setFileName(QV::GP::cutUTF8(name, kMaxNameBytes - kLinkExtension.size() - mark.size()) + mark +
                            std::string(kLinkExtension),
                        true);
        // The entry's own record does not count as taken, so forming its path again can give the
        // link it already has.
        const bool taken = std::any_of(links_.begin(), links_.end(), [&](const auto& recorded) {
            return recorded.first.get() != &entry && recorded.second == out;
        });
        if (!taken)
            return true;
    }
}

void LinkFilePersistence::warn()
{
    if (!gWarningShown.exchange(true))
        BMessageBox().post(kLinkWarningText, QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::ok, 0);
}

void LinkFilePersistence::resetWarning() noexcept { gWarningShown.store(false); }

void LinkFilePersistence::itemAdded(const NodeRef& parent, const ItemRef& item)
{
    QV::GP::FileName path;
    if (item->isLeaf()) {
        const Ref<Leaf> entry(static_cast<Leaf*>(item.get()));
        if (!formLinkPath(parent, *entry, path)) {
            warn();
            return;
        }
        QV::GP::FileName::createShortcut(entry->target(), path);
        links_[entry] = path;
    } else if (NodeBase* folder = asFolder(item)) {
        if (!formFolderPath(parent, *folder, path)) {
            warn();
            return;
        }
        QV::GP::createFolder(path, false);
        // Recorded at once, because items added below this folder next look up their parent here.
        folders_[NodeRef(folder)] = path;
    }
}

void LinkFilePersistence::itemRemoving(const NodeRef&, const ItemRef& item)
{
    if (item->isLeaf()) {
        // The path comes from the map rather than from the name: a numbered link could not be told
        // reliably by forming it again.
        const auto it = links_.find(Ref<Leaf>(static_cast<Leaf*>(item.get())));
        if (it == links_.end())
            return;
        QV::GP::deleteFile(it->second);
        links_.erase(it);
        return;
    }
    const auto it = folders_.find(NodeRef(asFolder(item)));
    if (it == folders_.end())
        return;
    // Its links and sub-directories went with its children. What is left
    // belongs to others: the directory then goes to the trash, or stays.
    if (!QV::GP::removeFolder(it->second))
        QV::GP::moveToRecycleBin(it->second, false, nullptr);
    folders_.erase(it);
}

// The new shortcut is written before the old one is deleted. If writing fails, the old link and
// its record both stay.
void LinkFilePersistence::relink(const Ref<Leaf>& entry, const QV::GP::FileName& file)
{
    const auto it = links_.find(entry);
    if (it == links_.end() || !QV::GP::FileName::createShortcut(entry->target(), file))
        return;
    // Two names that differ only beyond the cut can give the same path. The shortcut was then
    // rewritten in place, and deleting the old path would remove the new link.
    if (!(it->second == file))
        QV::GP::deleteFile(it->second);
    it->second = file;
}

// Moving the directory carries its contents along on disk, but the records below it still name the
// old place until rebase() corrects them. A failed move changes no record.
void LinkFilePersistence::moveDirectory(const NodeRef& folder, const QV::GP::FileName& to)
{
    const auto it = folders_.find(folder);
    if (it == folders_.end() || !QV::GP::moveFolder(it->second, to))
        return;
    // Must be read before the record is overwritten, as rebase() needs it to recognise the old
    // paths.
    const std::string oldPath = it->second.folder(true);
    it->second = to;
    rebase(folder, oldPath, to.folder(true));
}

// Swaps the leading part of the recorded paths: with "/q/A/" moved to "/q/B/", "/q/A/x/y.lnk"
// becomes "/q/B/x/y.lnk". The rest is kept as it stands, including numbers given to cut names,
// because the files kept their names. Records that do not lie below the old path are left alone.
void LinkFilePersistence::rebase(const NodeRef& folder, const std::string& oldPath, const std::string& newPath)
{
    const auto moved = [&](const std::string& path, std::string& out) {
        if (path.size() <= oldPath.size() || path.compare(0, oldPath.size(), oldPath) != 0)
            return false;
        out = newPath + path.substr(oldPath.size());
        return true;
    };
    visitItems(
        [&](const NodeRef&, const ItemRef& item) {
            std::string path;
            if (item->isLeaf()) {
                const auto it = links_.find(Ref<Leaf>(static_cast<Leaf*>(item.get())));
                if (it != links_.end() && moved(it->second.fullPath(), path))
                    it->second.setPath(path);
            } else {
                const auto it = folders_.find(NodeRef(asFolder(item)));
                if (it != folders_.end() && moved(it->second.folder(true), path)) {
                    it->second = QV::GP::FileName();
                    it->second.setFolder(path, true);
                }
            }
        },
        folder, true);
}

// The former parent is not needed, since the maps still hold the old path.
void LinkFilePersistence::itemMoved(const NodeRef&, const NodeRef& to, const ItemRef& item)
{
    QV::GP::FileName path;
    if (item->isLeaf()) {
        const Ref<Leaf> entry(static_cast<Leaf*>(item.get()));
        if (formLinkPath(to, *entry, path))
            relink(entry, path);
    } else if (NodeBase* folder = asFolder(item)) {
        if (formFolderPath(to, *folder, path))
            moveDirectory(NodeRef(folder), path);
    }
}

void LinkFilePersistence::itemRenamed(const NodeRef& parent, const ItemRef& item)
{
    QV::GP::FileName path;
    if (item->isLeaf()) {
        const Ref<Leaf> entry(static_cast<Leaf*>(item.get()));
        // An entry that never got a link has nothing to rename, so it is passed over before a path
        // is formed and without a warning.
        if (!links_.count(entry))
            return;
        if (!formLinkPath(parent, *entry, path))
            warn();
        else
            relink(entry, path);
    } else if (NodeBase* folder = asFolder(item)) {
        const NodeRef self(folder);
        if (!folders_.count(self))
            return;
        if (!formFolderPath(parent, *folder, path))
            warn();
        else
            moveDirectory(self, path);
    }
}

void LinkFilePersistence::treeDestroyed(Tree& tree)
{
    // Clearing the pointer keeps the destructor from calling removeListener on a tree that no
    // longer exists. The links on disk stay.
    if (tree_ == &tree)
        tree_ = nullptr;
}

} // namespace QL
