#pragma once
// Folder creation and scanning: the folders the library writes into are
// created before writing; a sample file of a known name is looked for below
// a folder; a folder becomes a list of paths (every file of given
// extensions below it, its sub-folders, its convertible files, or simply
// everything in it).
//
// Folders are listed in one fixed order (file_system.h) and a symbolic link
// is never descended into, so a link loop cannot make a scan run forever.
// Nothing here reports an error: a folder that cannot be created is simply
// absent afterwards, and one that cannot be read has no entries.
//
// Threads: stateless; the lists belong to the caller.

#include <cstdint>
#include <string>
#include <vector>

namespace morvex {

// Option bits of ScanFolder.
inline constexpr int32_t kScanFirstOnly = 1;       // end after the first file collected (no extension list), or
                                                   // when the list is non-empty after a sub-folder was scanned
inline constexpr int32_t kScanConvertibleOnly = 2; // without an extension list, only IsConvertibleFile files;
                                                   // with kScanFirstOnly, collect sub-folders instead of
                                                   // entering them, and no "stop" ends a folder's loop
inline constexpr int32_t kScanFoldersOnly = 8;     // collect every sub-folder (and still enter it); no files
inline constexpr int32_t kScanAllEntries = 16;     // every entry of the folder itself; enter and filter nothing

// Creates the folder unless a file or folder of that name exists; with
// `withParents`, first every missing folder above it.
void CreateFolder(const std::u16string& path, bool withParents);
// Creates the one folder unless something of that name exists.
void EnsureFolder(const std::u16string& path);

// The path of the first entry (file or folder) named exactly `name` below
// `folder`, depth-first in listing order (a folder's own sub-folders are
// searched where they come in its listing); empty when there is none.
std::u16string FindFileInTree(const std::u16string& folder, const std::u16string& name);

// Appends paths below `folder` to `results` as the option bits say; with
// none set, every file below the folder, depth-first. A non-empty
// `extensions` list (lower-case, with dots: ".wav") keeps only the files
// whose lower-cased extension equals an entry exactly. Each path is the
// folder with its separator and the entry's name. True when `results` is not
// empty at the end, whether or not this scan added to it.
bool ScanFolder(const std::u16string& folder, const std::vector<std::u16string>& extensions,
                std::vector<std::u16string>& results, int32_t options);

} // namespace morvex
