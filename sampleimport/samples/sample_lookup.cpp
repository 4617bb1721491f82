/*
 * Searches the sub-folders of a folder for a file by its bare name: the name check runs first, one
 * folder scan then supplies the candidates, and a refused name ends in the same reported, empty
 * answer as a fruitless search.
 */
#include "sampleimport/samples/sample_lookup.h"

#include "sampleimport/support/assert_failed.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"

#include <vector>

namespace morvex {

bool IsPlainFileName(const std::u16string& fileName)
{
    if (fileName.empty() || fileName == u"." || fileName == u"..")
        return false;
    // The colon is refused as well, so a drive-prefixed name such as C:kick.wav fails.
    return fileName.find_first_of(u"/\\:") == std::u16string::npos;
}

std::u16string GetKSFCopyFile(const std::u16string& fileName, const std::u16string& folder)
{
    if (IsPlainFileName(fileName)) {
        std::vector<std::u16string> folders;
        ScanFolder(folder, {}, folders, kScanFoldersOnly);
        for (const std::u16string& candidateFolder : folders) {
            const std::u16string candidate = AddPathSeparator(candidateFolder) + fileName;
            if (FileExists(candidate))
                return candidate;
        }
    }
    AssertFailed("MachFive", "GetKSFCopyFile", 268);
    return std::u16string();
}

} // namespace morvex
