/*
 * Settles what both converters need before a bank is read: its name, an options record, the output
 * folder and a place for the bank's copy.
 */
#include "sampleimport/formats/emu_convert/emu_convert_frame.h"

#include "sampleimport/support/file_names.h"
#include "sampleimport/support/folder_scan.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/support/registry_settings.h"
#include "sampleimport/support/text_edit.h"
#include "sampleimport/support/text_helpers.h"

namespace morvex::emu_convert {

std::u16string RequestName(const CSamplerObject* request, const std::u16string& source)
{
    std::u16string name;
    if (request != nullptr && request->name != nullptr)
        name = WCharToStr(request->name);
    if (name.empty())
        name = StripExtension(GetFileNamePart(source));
    return name;
}

const CImportOptions& OptionsOrDefault(const CImportOptions* options)
{
    // Static, so the returned reference stays valid after the call when no options were given.
    static const CImportOptions none {};
    return options != nullptr ? *options : none;
}

std::u16string ItemFolder(const std::u16string& folder, const std::u16string& name, const CImportOptions& options)
{
    if (options.folderPerInstrument > 0)
        return AddPathSeparator(folder) + SanitizeFileName(name);
    return folder;
}

std::u16string TemporaryFolder(const CImportOptions& options)
{
    const std::u16string folder = GetTargetInstallDir(options);
    // The folder is created from its path without the separator; callers append a file name
    // straight to the returned string, so the separator goes back on below.
    CreateFolder(RemovePathSeparator(folder), true);
    return AddPathSeparator(folder);
}

} // namespace morvex::emu_convert
