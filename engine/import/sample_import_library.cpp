/*
 * Loads a shared library at run time, publishes its entry point for import sessions and lets it go
 * again. A single Binding holds the module, the paths and the dialogs; the public functions that
 * use it take its lock, while the entry point is an atomic that is read without it. A load opens
 * the module, finds the entry, empties the conversions folder, installs the dialogs and only then
 * publishes the entry. The path query at the end filters by extension and then runs a session
 * through that entry to fetch the first item.
 */
#include "engine/import/sample_import_library.h"

#include "engine/files/file_utilities.h"
#include "engine/import/foreign_path.h"
#include "engine/paths/program_folders.h"
#include "engine/import/sample_import_session.h"

#include "platform/module/module.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>

using super_private_interface_to_sample_import_lib::GetSamplerObjectFunction;
using super_private_interface_to_sample_import_lib::kGetSamplerObjectName;
using super_private_interface_to_sample_import_lib::kSetSessionDialogsName;
using super_private_interface_to_sample_import_lib::CSessionDialogs;
using super_private_interface_to_sample_import_lib::SetSessionDialogsFunction;

namespace {

constexpr const char* kLibraryFileName = "morvex64.so";
constexpr const char* kConversionsFolderName = "Temporary Conversions";
constexpr uint32_t kFolderTypeCode = 254;
// The library's file version: the note it carries for it, of which at most
// 63 characters are kept.
constexpr const char* kVersionNoteOwner = "Morvex";
constexpr uint32_t kVersionNoteType = 1;
constexpr std::size_t kVersionLength = 63;

// Compared byte by byte, so a shorter text sorts before its extensions: "P" stands before "PCG". A
// new entry must go in at its sorted place, and the array size must grow with it.
constexpr std::array<std::string_view, 65> kForeignExtensions = {
    "50K", "50S", "AFI", "AFM", "AFP", "AFS", "AK1", "AK3", "AKM", "AKP", "ART", "BNK", "DR8",
    "E3",  "E3X", "E4B", "EFA", "EFE", "EOS", "ESI", "EXS", "FXP", "GIG", "GOG", "INS", "K25",
    "K26", "KMP", "KRZ", "KSC", "KSF", "M5M", "M5P", "MAP", "OUT", "P",   "PCG", "PGM", "PRG",
    "ROL", "S",   "S3P", "SD2", "SF2", "SFZ", "SOU", "SP",  "STS", "SVD", "SXT", "TQK1", "TXT",
    "UDS", "UTY", "VS3", "VSB", "W2A", "W2V", "W2W", "W7A", "W7V", "W7W", "X0A", "X0V", "X0W",
};
static_assert(std::is_sorted(kForeignExtensions.begin(), kForeignExtensions.end()),
              "the foreign extensions are searched by binary search");

// Everything the lock protects. setDialogs points into the loaded module, so it must be null again
// by the time the module is closed.
struct Binding {
    std::mutex lock;
    platform::module::Module module;
    std::string libraryPath; // empty: the default beside the program
    bool included = true;
    BPath conversionsFolder; // empty until first computed
    std::string version;     // empty while no library is loaded
    const CSessionDialogs* dialogs = nullptr;
    SetSessionDialogsFunction setDialogs = nullptr; // the loaded library's, when it has one
};

// Built on first use, which C++ makes thread-safe, so it is ready even for a caller that runs
// during static initialisation.
Binding& binding()
{
    static Binding state;
    return state;
}

// Published last by a load and cleared first by an unload, so a reader that
// sees it sees a library ready for sessions.
std::atomic<GetSamplerObjectFunction> gEntryPoint{nullptr};

// Follows the link to the running executable: for /opt/app/bin/prog the result is
// /opt/app/bin/morvex64.so. The error code overload reports failure without throwing.
std::string defaultLibraryPath()
{
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    // Without the program's own folder there is nowhere safe to look: a bare
    // name would be searched in the system's library folders.
    if (error || program.empty())
        return std::string();
    return (program.parent_path() / kLibraryFileName).string();
}

// The caller holds the lock. std::mutex is not recursive, so code already under it must call this
// and not temporaryConversionsFolder. Only a success is cached; while the folder is unknown, each
// call tries again.
BPath conversionsFolderLocked(Binding& state)
{
    if (state.conversionsFolder.isEmpty()) {
        BPath folder = localAppDataFolder();
        if (!folder.isEmpty() && folder.append(BPath(kConversionsFolderName, true)))
            state.conversionsFolder = std::move(folder);
    }
    return state.conversionsFolder;
}

// The caller holds the lock. It also serves a load that found no entry, and with nothing loaded it
// still empties an existing conversions folder.
void unloadLocked(Binding& state)
{
    gEntryPoint = nullptr;
    // The library must not call into the program's dialogs once it is gone
    // or loaded again by someone else.
    if (state.setDialogs && state.dialogs)
        state.setDialogs(nullptr);
    // The function lives in the module, so keeping the pointer beyond close would leave it
    // dangling.
    state.setDialogs = nullptr;
    const BPath folder = conversionsFolderLocked(state);
    if (!folder.isEmpty() && folder.exists())
        deleteFolderContents(folder, true);
    state.module.close();
    state.version.clear();
}

} // namespace

void LoadSampleImportLibrary()
{
    Binding& state = binding();
    std::lock_guard guard(state.lock);
    state.conversionsFolder.clear();
    // Also returns when a library is already bound, so a repeated load never empties the folder
    // under it.
    if (!state.included || state.module.isOpen() || gEntryPoint.load() != nullptr)
        return;
    const std::string path = state.libraryPath.empty() ? defaultLibraryPath() : state.libraryPath;
    if (path.empty() || !state.module.open(path))
        return;
    // substr from position 0 accepts an empty text, so a library without the note simply leaves
    // the version empty.
    state.version = state.module.noteText(kVersionNoteOwner, kVersionNoteType).substr(0, kVersionLength);
    const auto entry = reinterpret_cast<GetSamplerObjectFunction>(state.module.symbol(kGetSamplerObjectName));
    // The module is already open and its version stored; unloadLocked undoes both, and a later
    // load can start afresh.
    if (entry == nullptr) {
        unloadLocked(state);
        return;
    }
    // Done before the entry is published, so no session started through it can lose files to this
    // clearing.
    const BPath folder = conversionsFolderLocked(state);
    if (!folder.isEmpty()) {
        if (!folder.exists())
            folder.createFolders(false);
        deleteFolderContents(folder, true);
    }
    // This export is optional: without it the pointer stays null and the load still succeeds.
    state.setDialogs = reinterpret_cast<SetSessionDialogsFunction>(state.module.symbol(kSetSessionDialogsName));
    if (state.setDialogs && state.dialogs)
        state.setDialogs(state.dialogs);
    gEntryPoint = entry;
}

void setSampleImportDialogs(const CSessionDialogs* dialogs)
{
    Binding& state = binding();
    std::lock_guard guard(state.lock);
    state.dialogs = dialogs;
    if (state.setDialogs)
        state.setDialogs(dialogs);
}

void UnloadSampleImportLibrary()
{
    Binding& state = binding();
    std::lock_guard guard(state.lock);
    unloadLocked(state);
}

// Takes no lock, so asking for the entry never waits for a load or unload in progress.
GetSamplerObjectFunction sampleImportEntryPoint() { return gEntryPoint.load(); }

std::string sampleImportLibraryVersion()
{
    Binding& state = binding();
    std::lock_guard guard(state.lock);
    return state.version;
}

// Only records the path. A library that is already open stays in use until it is unloaded and
// loaded again.
void setSampleImportLibraryPath(const std::string& nativePath)
{
    Binding& state = binding();
    std::lock_guard guard(state.lock);
    state.libraryPath = nativePath;
}

void setSampleImportLibraryIncluded(bool included)
{
    Binding& state = binding();
    std::lock_guard guard(state.lock);
    state.included = included;
}

// Names the file the next load would open, which need not be the one open now; empty when the
// program's own folder cannot be found.
std::string sampleImportLibraryPath()
{
    Binding& state = binding();
    std::lock_guard guard(state.lock);
    return state.libraryPath.empty() ? defaultLibraryPath() : state.libraryPath;
}

BPath temporaryConversionsFolder()
{
    Binding& state = binding();
    std::lock_guard guard(state.lock);
    return conversionsFolderLocked(state);
}

// The comparison is exact: "SF2" is found, "sf2" and ".SF2" are not.
bool isForeignSamplerExtension(std::string_view upperExtension)
{
    return std::binary_search(kForeignExtensions.begin(), kForeignExtensions.end(), upperExtension);
}

namespace {

// What the foreign-file query keeps of the library's answer.
struct ForeignFileQuery {
    MorvexWrapperData* out = nullptr;
    bool found = false;
};

// RunSampleImport answers 0 for a null prepare or progress callback, so the query passes these two
// to answer 1 instead.
int answerOne(const ImportPrepareInfo&, void*) { return 1; }
int answerOne(ImportProgressEntry*, int, int, void*) { return 1; }

// Resets found on each call, so the last answer counts. An item with type code 0 is copied out but
// does not count as found.
int takeFirstItem(const MorvexWrapperData* items, int count, void* user)
{
    ForeignFileQuery& query = *static_cast<ForeignFileQuery*>(user);
    query.found = false;
    if (items != nullptr && count > 0) {
        *query.out = items[0];
        query.found = items[0].typeCode != 0;
    }
    return 1;
}

} // namespace

// Tries three cases in order: a path with its own implementation answers from its descriptor,
// anything that is not a file is described as a folder, and a file is put to the library. After
// false, out may still have been overwritten by an item of type 0.
bool BPath::isForeignSamplerFile(MorvexWrapperData& out) const
{
    if (impl_) {
        const MorvexWrapperData* own = impl_->descriptor();
        if (own == nullptr)
            return false;
        out = *own;
        return true;
    }
    // The texts below are opened by the library, so they are native paths.
    if (!isFile()) {
        out = MorvexWrapperData();
        toString(out.sourcePath, kNativeStyle);
        out.typeCode = kFolderTypeCode;
        return true;
    }
    // A file without an extension is not turned away here; only the library can tell what it is.
    const std::string extension = extensionUpper();
    if (!extension.empty() && !isForeignSamplerExtension(extension))
        return false;
    MorvexWrapperData request;
    toString(request.sourcePath, kNativeStyle);
    ForeignFileQuery query;
    query.out = &out;
    // The typed variables pick the matching overload of answerOne.
    const ImportPrepareFunction prepare = answerOne;
    const ImportProgressFunction progress = answerOne;
    // A true result only means the library was called, so found is needed as well.
    const bool ran = RunSampleImport(request, SampleImportFlags(), prepare, progress, takeFirstItem, &query);
    return ran && query.found;
}
