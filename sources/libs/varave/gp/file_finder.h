#pragma once
// FileFinder: lists the entries of a folder, optionally of its whole subtree,
// as FileName records filtered by a file type or a group of file types.
//
// Filters: the type "Unknown" (type 0) or the group "All" (group 0) match
// everything, files and folders; the type "Directory" (type 1) selects
// folders only; any other type or group selects files of that type or of a
// member type of the group.
//
// Mode bits: kDescend lists subfolders too, in pre-order (a folder, then its
// contents, then its later siblings). kResolveShortcuts reports, for each
// shortcut file (".lnk" as the first four characters of its extension, any
// case), the target instead (resolveShortcut, shortcuts.h), filtered like
// any entry and carrying the shortcut as its nested name; a shortcut that
// does not resolve is skipped, and a target folder is never entered.
// kNoUserInterface asks the resolver to ask no one (it never does).
//
// Within a folder, entries come in the order of their UTF-8 name bytes. "."
// and "..", and hidden entries (names beginning with "."), are never
// reported and hidden folders are never entered. A folder that cannot be
// listed yields nothing. Symbolic links are followed, but a folder already on
// the path from the start folder (same device and inode) is reported and not
// entered again, and folders deeper than kMaxDepth levels below the start
// are reported but not entered.
//
// Not thread-safe; one finder per thread.

#include "varave/gp/file_name.h"
#include "varave/gp/file_type.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV::GP {

class FileFinder {
public:
    static constexpr uint32_t kDescend = 1;
    static constexpr uint32_t kResolveShortcuts = 2;
    static constexpr uint32_t kNoUserInterface = 4;
    // Levels below the start folder that are entered.
    static constexpr int32_t kMaxDepth = 99;

    FileFinder(FileTypeHandle type, const FileName& folder, uint32_t mode);
    FileFinder(FileTypeGroupHandle group, const FileName& folder, uint32_t mode);
    ~FileFinder();
    FileFinder(const FileFinder&) = delete;
    FileFinder& operator=(const FileFinder&) = delete;

    // The next matching entry into out (a folder as an absolute folder name,
    // ending with its separator); false, out cleared, when the search is
    // exhausted. depth, when given, receives the level of the entry (0: in
    // the start folder).
    bool next(FileName& out, int32_t* depth = nullptr);

private:
    struct Level;

    bool matchesEverything() const;
    bool foldersOnly() const;
    bool typeMatches(FileTypeHandle type) const;
    bool openLevel(const std::string& folderText);

    uint32_t mode_;
    bool groupFilter_;
    FileTypeHandle type_;
    FileTypeGroupHandle group_;
    std::string startFolder_;
    bool started_ = false;
    std::vector<Level> levels_;
};

} // namespace QV::GP
