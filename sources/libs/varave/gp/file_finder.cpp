/*
 * Walks a folder tree step by step with a stack of levels, where the top level is the folder being
 * listed and carries its sorted entries and a cursor. The first next() call opens the start
 * folder; later calls resume at the top cursor, push a level for a subfolder and pop a level that
 * is used up. The filter decides what is reported, not what is entered, so the contents of a
 * rejected folder are still searched. A finder makes one pass: once the stack is empty, next()
 * keeps returning false.
 */
#include "varave/gp/file_finder.h"

#include "varave/gp/file_system.h"
#include "varave/gp/shortcuts.h"

#include <algorithm>
#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace QV::GP {

// The struct is complete only in this file, so the destructor, which destroys the vector of
// levels, has to be defined here too.
struct FileFinder::Level {
    struct Entry {
        std::string name;
        bool folder = false;
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::string folderText; // root + folder, ending with the separator
    std::vector<Entry> entries;
    std::size_t next = 0;
    // The folder's own identity, which next() compares with a subfolder's before entering it. Both
    // stay 0 when stat fails.
    dev_t device = 0;
    ino_t inode = 0;
};

namespace {

bool isHidden(const char* name)
{
    return name[0] == '.';
}

// ".lnk" as the first four characters of the extension, any case.
bool isShortcutName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    // The dot and three more characters must be present. "a.ln" is too short, "a.lnkx" passes, and
    // "a.lnk.txt" fails because the last dot counts.
    if (dot == std::string::npos || name.size() - dot < 4)
        return false;
    static const char kLnk[] = ".lnk";
    for (std::size_t i = 0; i < 4; ++i) {
        char c = name[dot + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != kLnk[i])
            return false;
    }
    return true;
}

bool folderTextDiskPath(const std::string& folderText, std::string& out)
{
    FileName folder;
    folder.setFolder(folderText, true);
    if (!diskPathOf(folder, out))
        return false;
    // openLevel adds one slash before each entry name, so the trailing one goes. "/" alone stays,
    // as it would become empty.
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return true;
}

} // namespace

// A file name as the start searches the folder that holds it: "/a/b.wav" starts at "/a/". An empty
// root and folder give a search that ends at once.
FileFinder::FileFinder(FileTypeHandle type, const FileName& folder, uint32_t mode)
    : mode_(mode), groupFilter_(false), type_(type), startFolder_(folder.folder(true))
{
}

FileFinder::FileFinder(FileTypeGroupHandle group, const FileName& folder, uint32_t mode)
    : mode_(mode), groupFilter_(true), group_(group), startFolder_(folder.folder(true))
{
}

FileFinder::~FileFinder() = default;

bool FileFinder::matchesEverything() const
{
    if (groupFilter_)
        return group_.isNull() || group_ == getFileTypeGroup(kFileTypeGroupAll);
    return type_.isNull() || type_ == getFileType(kFileTypeUnknown);
}

bool FileFinder::foldersOnly() const
{
    return !groupFilter_ && !type_.isNull() && type_ == getFileType(kFileTypeDirectory);
}

bool FileFinder::typeMatches(FileTypeHandle type) const
{
    // An untyped entry never matches here, so callers ask matchesEverything() first.
    if (type.isNull())
        return false;
    return groupFilter_ ? FileTypeGroup::contains(type, group_) : type == type_;
}

// Reads the folder's entries, sorted by their name bytes. A folder that
// cannot be read gives an empty level.
bool FileFinder::openLevel(const std::string& folderText)
{
    Level level;
    level.folderText = folderText;
    std::string disk;
    if (folderTextDiskPath(folderText, disk)) {
        struct stat own {};
        if (::stat(disk.c_str(), &own) == 0) {
            level.device = own.st_dev;
            level.inode = own.st_ino;
        }
        // The folder is read to its end and closed at once, so no directory handle stays open
        // between next() calls, however deep the walk goes.
        if (DIR* dir = ::opendir(disk.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                if (isHidden(entry->d_name))
                    continue;
                Level::Entry e;
                e.name = entry->d_name;
                const std::string full = (disk == "/" ? disk : disk + "/") + e.name;
                struct stat st {};
                // Links are followed: a link to a folder lists as a folder.
                if (::stat(full.c_str(), &st) != 0)
                    continue;
                e.folder = S_ISDIR(st.st_mode);
                e.device = st.st_dev;
                e.inode = st.st_ino;
                level.entries.push_back(std::move(e));
            }
            ::closedir(dir);
        }
    }
    std::sort(level.entries.begin(), level.entries.end(),
              [](const Level::Entry& a, const Level::Entry& b) { return a.name < b.name; });
    levels_.push_back(std::move(level));
    return true;
}

bool FileFinder::next(FileName& out, int32_t* depth)
{
    // setFolder below keeps a base name already in out, so a file name left from the previous call
    // would be joined to the folder.
    out.clear();
    if (!started_) {
        started_ = true;
        if (!startFolder_.empty())
            openLevel(startFolder_);
    }
    const bool posix = !startFolder_.empty() && FileName(startFolder_).isPosix();
    const char separator = posix ? '/' : '\\';
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (level.next >= level.entries.size()) {
            levels_.pop_back();
            continue;
        }
        // A copy, because openLevel pushes onto levels_ and may move its elements, which leaves
        // level dangling.
        const Level::Entry entry = level.entries[level.next++];
        const int32_t entryDepth = static_cast<int32_t>(levels_.size()) - 1;
        if ((mode_ & kResolveShortcuts) && !entry.folder && isShortcutName(entry.name)) {
            // The target stands in for the shortcut, which is never reported
            // itself; a target folder is reported but not entered.
            FileName target;
            if (!resolveShortcut(level.folderText + entry.name, target, (mode_ & kNoUserInterface) != 0))
                continue;
            if (target.kind() == FileName::kFolder) {
                if (!matchesEverything() && !foldersOnly())
                    continue;
            } else {
                if (foldersOnly())
                    continue;
                // The filter judges the type of the target, not that of the shortcut.
                target.detectFileType();
                if (!matchesEverything() && !typeMatches(target.fileType()))
                    continue;
            }
            out = std::move(target);
            if (depth)
                *depth = entryDepth;
            return true;
        }
        if (entry.folder) {
            const std::string folderText = level.folderText + entry.name + separator;
            // With a limit of 99, a folder at depth 98 is entered and its entries get depth 99; a
            // folder at depth 99 is not entered.
            bool descend = (mode_ & kDescend) != 0 && entryDepth < kMaxDepth;
            if (descend) {
                // A folder already on the way down (a link back up) is not
                // entered again.
                for (const Level& open : levels_) {
                    // Only the open chain is compared, so a folder reached through two separate
                    // branches is listed under both.
                    if (open.device == entry.device && open.inode == entry.inode)
                        descend = false;
                }
            }
            // Pushing the level before the folder itself is returned makes the next call start
            // inside it, which gives the pre-order.
            if (descend)
                openLevel(folderText);
            if (matchesEverything() || foldersOnly()) {
                out.setFolder(folderText, true);
                if (depth)
                    *depth = entryDepth;
                return true;
            }
            continue;
        }
        if (foldersOnly())
            continue;
        FileName file;
        file.setFolder(level.folderText, true);
        // This also drops the directory type that setFolder stored, so a file with an unknown
        // extension ends up without a type.
        file.setFileName(entry.name, true);
        file.detectFileType();
        if (matchesEverything() || typeMatches(file.fileType())) {
            out = std::move(file);
            if (depth)
                *depth = entryDepth;
            return true;
        }
    }
    return false;
}

} // namespace QV::GP
