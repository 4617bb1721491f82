#pragma once
// The quick-load trees on disk: plain folder trees of shell links, read into
// trees and kept in step with them.
//
// Each quick-load tree has a folder below the quick-load base folder (the
// local application data, "Quorvane", "Zantrel 5", "QuickLoad"): "Multi",
// "Bank" and "Instr". A tree folder is a directory of its parent's directory
// under the folder's name; an entry is the link file named after the entry
// with ".lnk" appended ("Piano.zqi.lnk"), whose path is the target's full
// path and whose description the target's file name; a name with no room
// left for ".lnk" in a folder entry is cut for it (and numbered, "~2", when
// another entry's is cut alike). Nothing stores an order: children are read
// in listing order and views sort them.
//
// Reading lists a directory with its shortcuts resolved (FileFinder modes 2
// and 4): a link counts as its target, named after the target's file name
// (not the link's), a link to a folder as a sub-folder showing that
// folder; links that do not resolve (missing, damaged) are skipped and stay
// on disk, and so are hidden entries. A folder reached again through a link
// (a shortcut or a symbolic link) to a directory above it is not read again
// (it would never end), nor one deeper than kMaxReadDepth levels.
//
// QL::LinkFilePersistence follows a tree that was read and applies each of
// its changes to the disk at once: added entries get a link, added folders
// a directory; removals delete the entry's recorded link and a folder's
// directory when empty, and a directory still holding files of others goes
// to the user's trash (or stays); moves and renames of a folder move its
// directory once and re-base the paths recorded below it. An entry's link
// is replaced by writing the new one first: the old one goes only once the
// new one is there. Paths that cannot be formed (an item whose parent got
// none) raise one warning per program run.
//
// Threads: a persistence reacts on the thread that changes the tree (the
// load thread while the tree is read, the GUI thread afterwards); its maps
// are not locked.

#include "ui/quickload/quick_load_tree.h"

#include "varave/gp/file_type.h"

#include <atomic>
#include <functional>
#include <map>
#include <string>

namespace QL {

inline constexpr int32_t kMaxReadDepth = 99;
inline constexpr const char* kLinkWarningText = "Some links could not be created, the Quickload may be incomplete";

// The quick-load base folder (not created here); false when the local
// application data has no folder.
bool quickLoadBaseFolder(QV::GP::FileName& out);

// The trees' filters: folders always pass; a file passes when its type
// belongs to the group (is the type), or, without a type, when its
// extension is one of theirs (without regard to case).
bool acceptFileOfGroup(const QV::GP::FileName& file, QV::GP::FileTypeGroupHandle group);
bool acceptFileOfType(const QV::GP::FileName& file, QV::GP::FileTypeHandle type);

// Reads a directory and every directory below it into a folder of the tree:
// files (not hidden) as entries, folders with addFolder. With prune, a folder
// left without any entry below it is removed again.
void scanFolderRecursive(Tree& tree, const NodeRef& folder, const QV::GP::FileName& directory, bool prune);

// Reads a whole tree breadth first from its directory into its root, which
// becomes populated; each folder becomes populated when its directory was
// read. Stops before the next folder once abort is set. beforeRead, when
// set, is called with each directory before it is read.
void readTree(Tree& tree, const QV::GP::FileName& directory, const std::atomic<bool>* abort,
              const std::function<void(const QV::GP::FileName&)>& beforeRead = {});

class LinkFilePersistence : public TreeListener {
public:
    // Records the path of every item of a tree read from `directory`
    // (making the directory, one level, when missing), then follows the tree.
    // Nothing else touches the disk. With abort set the remaining items get
    // no path.
    LinkFilePersistence(const QV::GP::FileName& directory, Tree& tree, const std::atomic<bool>* abort);
    // Unregisters; deletes nothing on disk.
    ~LinkFilePersistence() override;

    // The recorded directory of a folder, the link file of an entry; null
    // when none is recorded.
    const QV::GP::FileName* folderPath(const NodeBase& folder) const;
    const QV::GP::FileName* linkPath(const Leaf& entry) const;

    void itemAdded(const NodeRef& parent, const ItemRef& item) override;
    void itemRemoving(const NodeRef& parent, const ItemRef& item) override;
    void itemMoved(const NodeRef& from, const NodeRef& to, const ItemRef& item) override;
    void itemRenamed(const NodeRef& parent, const ItemRef& item) override;
    void treeDestroyed(Tree& tree) override;

    // The warning is shown once per program run; tests start a run afresh.
    static void resetWarning() noexcept;

private:
    bool formFolderPath(const NodeRef& parent, const NodeBase& folder, QV::GP::FileName& out) const;
    // The link file of an entry under the parent (its name + ".lnk", the
    // name cut to fit a folder entry).
    bool formLinkPath(const NodeRef& parent, const Leaf& entry, QV::GP::FileName& out) const;
    // Writes the entry's link as `file`, then deletes the one recorded
    // before (when another); the record follows only a written link.
    void relink(const Ref<Leaf>& entry, const QV::GP::FileName& file);
    void moveDirectory(const NodeRef& folder, const QV::GP::FileName& to);
    void rebase(const NodeRef& folder, const std::string& oldPath, const std::string& newPath);
    static void warn();

    std::map<NodeRef, QV::GP::FileName, ByAddress> folders_;
    std::map<Ref<Leaf>, QV::GP::FileName, ByAddress> links_;
    NodeRef root_;
    Tree* tree_;
    QV::GP::FileName base_;
};

} // namespace QL
