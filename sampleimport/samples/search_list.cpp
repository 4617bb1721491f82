#include "sampleimport/samples/search_list.h"

#include "sampleimport/support/collection.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/session_log.h"
#include "sampleimport/support/settings_file.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/text_lists.h"
#include "sampleimport/writer/sample_paths.h"

#include <cstdint>
#include <vector>

namespace morvex {

namespace {

// The registry holds at most this many search folders.
constexpr int32_t kSearchRegistrySlots = 100;

struct SearchListState {
    StringVector list;
    bool done = false;
};

SearchListState& searchListState()
{
    static SearchListState state;
    return state;
}

// Every folder below `folder`, each time it is asked (no duplicate test),
// links listed but not entered.
void appendSearchSubfolders(StringVector& list, const std::u16string& folder)
{
    ScanFolder(folder, {}, list, kScanFoldersOnly);
}

// A host or registry folder: decoded from the stored form, resolved against
// the instrument's folder and added unless listed already.
std::u16string addConfiguredSearchFolder(StringVector& list, const std::u16string& text,
                                         const std::u16string& baseFolder)
{
    const std::u16string folder = ResolveRelativePath(baseFolder, DecodeSamplePath(text));
    FindOrAddString(list, folder);
    return folder;
}

std::u16string searchRegistryValueName(int32_t index)
{
    const std::u16string digits = u"0000" + IntToStr(index);
    return u"searchDBFolderCustom_" + digits.substr(digits.size() - 4);
}

} // namespace

StringVector& SampleSearchList()
{
    return searchListState().list;
}

void CheckSearchDB(const super_private_interface_to_sample_import_lib::CImportOptions* options,
                   const std::u16string& baseFolder, StringVector& searchList)
{
    SearchListState& state = searchListState();
    if (state.done)
        return;
    state.done = true;
    WriteLog(u"In checking SearchDB");

    const int32_t hostCount = options != nullptr ? options->searchFolderCount : 0;
    if (hostCount == 0) {
        for (int32_t index = 0; index < kSearchRegistrySlots; ++index) {
            const std::u16string text = ReadRegistryString(kTargetApplication, kTargetSection,
                                                           searchRegistryValueName(index), u"", kRegistryText);
            if (text.empty())
                break;
            const std::u16string folder = addConfiguredSearchFolder(searchList, text, baseFolder);
            WriteLog(u"Checking " + folder);
            appendSearchSubfolders(searchList, folder);
        }
    } else if (hostCount > 0 && options->searchFolders != nullptr) {
        for (int32_t index = 0; index < hostCount; ++index) {
            // A missing entry names no folder; it would otherwise resolve to
            // the instrument's own folder.
            const std::u16string text = WCharToStr(options->searchFolders[index]);
            if (text.empty())
                continue;
            appendSearchSubfolders(searchList, addConfiguredSearchFolder(searchList, text, baseFolder));
        }
    }
    WriteLog(u"Out of checking SearchDB");

    const std::u16string custom = ReadIniValue(u"CustomSearchPaths");
    if (custom == kNotThere)
        return;
    std::vector<std::u16string> pieces;
    SplitStr(custom, u";", pieces);
    for (const std::u16string& piece : pieces) {
        // SplitStr trims each piece of the codes 1 to 32 already.
        if (piece.empty() || !FileExists(piece))
            continue;
        FindOrAddString(searchList, piece);
        appendSearchSubfolders(searchList, piece);
    }
}

void ResetSearchListForTests()
{
    searchListState() = SearchListState();
}

} // namespace morvex
