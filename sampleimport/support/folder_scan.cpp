/*
 * Makes folders, finds one name in a tree, and flattens a tree into a list of paths. A scan is a
 * recursion between two functions: ScanFolder lists one folder and hands its entries in turn to
 * scanEntry, which collects an entry, skips it or calls ScanFolder for a sub-folder. All levels
 * append to the caller's one list, and whether that list is empty is what a first-only scan goes
 * by after a sub-folder.
 */
#include "sampleimport/support/folder_scan.h"

#include "sampleimport/support/file_system.h"
#include "sampleimport/support/file_types.h"
#include "sampleimport/support/path_helpers.h"

#include <algorithm>

#include <sys/stat.h>

namespace morvex {

namespace {

enum class Step { goOn, stop };

// The result of mkdir is dropped, so a parent that already exists does not interrupt CreateFolder.
void makeFolder(const std::string& native) { ::mkdir(native.c_str(), 0777); }

Step scanEntry(const FolderEntry& entry, const std::u16string& path, const std::vector<std::u16string>& extensions,
               std::vector<std::u16string>& results, int32_t options)
{
    const bool firstOnly = (options & kScanFirstOnly) != 0;
    const bool convertibleOnly = (options & kScanConvertibleOnly) != 0;
    if (options & kScanAllEntries) {
        results.push_back(path);
        return Step::goOn;
    }
    if (entry.isFolder) {
        if (convertibleOnly && firstOnly) {
            results.push_back(path);
            return Step::stop;
        }
        if (options & kScanFoldersOnly)
            results.push_back(path);
        // The answer speaks of the shared list, not of this sub-folder: if the list already holds
        // a path, a first-only scan stops here even when the sub-folder added nothing.
        if (!entry.isLink && ScanFolder(path, extensions, results, options) && firstOnly)
            return Step::stop;
        return Step::goOn;
    }
    if (options & kScanFoldersOnly)
        return Step::goOn;
    if (extensions.empty()) {
        if (convertibleOnly && !IsConvertibleFile(path))
            return Step::goOn;
        results.push_back(path);
        return firstOnly ? Step::stop : Step::goOn;
    }
    const std::u16string extension = GetExtension(path, true);
    if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
        results.push_back(path);
    return Step::goOn;
}

} // namespace

void CreateFolder(const std::u16string& path, bool withParents)
{
    std::string native;
    if (!ToNativePath(path, native) || ExistsExactly(native))
        return;
    if (withParents) {
        // Starting at 1 skips a leading slash, which would give an empty name. "/a/b/c" makes "/a"
        // and "/a/b" here and the full path below.
        for (std::size_t at = native.find('/', 1); at != std::string::npos; at = native.find('/', at + 1))
            makeFolder(native.substr(0, at));
    }
    makeFolder(native);
}

void EnsureFolder(const std::u16string& path) { CreateFolder(path, false); }

std::u16string FindFileInTree(const std::u16string& folder, const std::u16string& name)
{
    const std::u16string base = AddPathSeparator(folder);
    for (const FolderEntry& entry : ListFolder(folder)) {
        const std::u16string path = base + entry.name;
        if (entry.name == name)
            return path;
        if (entry.isFolder && !entry.isLink) {
            std::u16string found = FindFileInTree(path, name);
            if (!found.empty())
                return found;
        }
    }
    return {};
}

bool ScanFolder(const std::u16string& folder, const std::vector<std::u16string>& extensions,
                std::vector<std::u16string>& results, int32_t options)
{
    const std::u16string base = AddPathSeparator(folder);
    for (const FolderEntry& entry : ListFolder(folder)) {
        // A stop ends just this folder's loop; the level above goes by the non-empty list.
        if (scanEntry(entry, base + entry.name, extensions, results, options) == Step::stop &&
            (options & kScanConvertibleOnly) == 0)
            break;
    }
    return !results.empty();
}

} // namespace morvex
