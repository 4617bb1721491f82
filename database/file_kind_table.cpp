/*
 * Binds each indexed file kind to the folders it is searched in and registers the result as
 * file-type proxies. The program hands its types and groups to setProgramFileKinds, which stores
 * them under a lock; BuildFileKindTable later copies them out, empties the registry and fills it
 * afresh. The search-folder kinds share two functions that look at the applied search folders
 * whenever a proxy asks, while the presets kind gets folder functions of its own.
 */
#include "database/file_kind_table.h"

#include "database/file_type_proxies.h"

#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"

#include <memory>
#include <mutex>

namespace QV::DB {

namespace {

// A program folder as a folder name; false when the system names none.
bool folderName(const BPath& folder, GP::FileName& out)
{
    if (folder.isEmpty())
        return false;
    out = folder.toFileName();
    return true;
}

bool noFolder(GP::FileName&)
{
    return false;
}

// The search folders as last applied, read at each call.
uint32_t searchFolderCount()
{
    return static_cast<uint32_t>(gPreferences.searchDBFoldersApplied.size());
}

bool searchFolderAt(uint32_t index, GP::FileName& out)
{
    const std::vector<PreferencePath>& folders = gPreferences.searchDBFoldersApplied;
    // Count and folder are fetched by separate calls, so an index taken from an earlier count may
    // lie past the end of a list that has since become shorter.
    if (index >= folders.size())
        return false;
    return folderName(folders[index], out);
}

std::mutex& kindsLock()
{
    static std::mutex lock;
    return lock;
}

ProgramFileKinds& programKinds()
{
    static ProgramFileKinds kinds;
    return kinds;
}

// The given type, else the program's type of the extension; null while no
// type lists it (type 0 would stand for every file).
GP::FileTypeHandle programType(GP::FileTypeHandle given, const char* extension)
{
    if (!given.isNull())
        return given;
    const GP::FileTypeHandle type = GP::findFileTypeByExtension(extension);
    return type == GP::getFileType(GP::kFileTypeUnknown) ? GP::FileTypeHandle() : type;
}

template <class T>
void addSearchFolderKind(const char* name, GP::FileTypeGroupHandle group, GP::FileTypeHandle type = {})
{
    // With noFolder in the factory place, folder index 0 yields nothing for these kinds; their
    // files come from index 1 onward.
    auto proxy = std::make_unique<FileTypeProxyWithFunctions<T>>(group, name, noFolder, searchFolderCount,
                                                                 searchFolderAt);
    proxy->setFileType(type);
    registerFileTypeProxy(std::move(proxy));
}

} // namespace

void setProgramFileKinds(const ProgramFileKinds& kinds)
{
    std::lock_guard hold(kindsLock());
    programKinds() = kinds;
}

void BuildFileKindTable()
{
    ProgramFileKinds kinds;
    {
        std::lock_guard hold(kindsLock());
        kinds = programKinds();
    }
    // The old proxies must go first: lookups by type answer with the first match, so leftovers
    // would win over the new ones.
    destroyFileTypeProxies();
    addSearchFolderKind<ZQIFileTypeProxy>("Instrument", {}, programType(kinds.instrument, "zqi"));
    addSearchFolderKind<ZQMFileTypeProxy>("Multi", kinds.multi);
    addSearchFolderKind<ZQBFileTypeProxy>("Bank", kinds.bank);
    {
        // Presets do have a factory folder at index 0, and just one user folder at index 1, hence
        // the fixed count of 1.
        auto presets = std::make_unique<FileTypeProxyWithFunctions<ZQPFileTypeProxy>>(
            GP::FileTypeGroupHandle(), "Presets", [](GP::FileName& out) { return folderName(presetsFolder(), out); },
            [] { return 1u; }, [](uint32_t, GP::FileName& out) { return folderName(userPresetsFolder(), out); });
        presets->setFileType(programType(kinds.preset, "zqp"));
        registerFileTypeProxy(std::move(presets));
    }
    addSearchFolderKind<ZQGFileTypeProxy>("Groups", {}, programType(kinds.group, "zqg"));
    addSearchFolderKind<MonolithFileTypeProxy>("Monolith", kinds.monolith);
    if (gPreferences.dbSearchSamples) {
        addSearchFolderKind<AudioFileTypeProxy>("Sample", GP::getFileTypeGroup(GP::kFileTypeGroupAudio));
        addSearchFolderKind<RexFileTypeProxy>("Recycle", kinds.recycle);
    }
}

} // namespace QV::DB
