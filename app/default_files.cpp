/*
 * Builds the user's folders from the factory folder without overwriting what is there.
 * installDefaultFiles checks its three paths, recreates the folder trees, then hands each default
 * file to copyFileIfMissing, and last fills the search folders in gPreferences. File system calls
 * report through an error_code, so a step that fails is passed over and the next one still runs.
 */
#include "app/default_files.h"

#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"

#include "database/content_libraries.h"

#include <filesystem>
#include <fstream>
#include <random>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string nativeOfPath(const BPath& path)
{
    return path.toText(false, BPath::kNativeStyle);
}

// The folder tree of `from` (folders only) recreated below `to`.
void copyFolderTree(const fs::path& from, const fs::path& to)
{
    std::error_code error;
    // A failed create_directories does not end the walk, because increment() resets error before
    // the condition tests it; an unreadable `from` gives no iterations.
    for (fs::recursive_directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error))
            fs::create_directories(to / fs::relative(it->path(), from, error), error);
    }
}

} // namespace

DefaultFileFolders programDefaultFileFolders()
{
    return {commonProgramFilesFolder(), documentsFolder(), localAppDataFolder()};
}

bool copyFileIfMissing(const std::string& source, const std::string& target)
{
    std::error_code error;
    // symlink_status looks at the link itself, so even a dangling link under the target name
    // counts as present and is kept.
    if (fs::exists(fs::symlink_status(target, error)) || !fs::is_regular_file(source, error))
        return false;
    static std::mt19937_64 random{std::random_device{}()};
    // The temporary shares the target's folder because a hard link cannot cross file systems.
    const fs::path temporary = fs::path(target).parent_path() /
                               ("." + fs::path(target).filename().string() + "." + std::to_string(random()) + ".tmp");
    {
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
        out.flush();
        // Streaming the buffer leaves the state of `in` untouched; what this test catches is a
        // source that could not be opened.
        if (!in.good() && !in.eof())
            out.setstate(std::ios::failbit);
        if (!out) {
            out.close();
            fs::remove(temporary, error);
            return false;
        }
    }
    // link() never replaces: a file that appeared meanwhile stays.
    const bool placed = ::link(temporary.c_str(), target.c_str()) == 0;
    // After a successful link both names share one file, so removing this one leaves the target
    // intact.
    fs::remove(temporary, error);
    return placed;
}

void installDefaultFiles(const DefaultFileFolders& folders)
{
    if (folders.factory.isEmpty() || folders.documents.isEmpty() || folders.localAppData.isEmpty())
        return;
    std::error_code error;
    const fs::path factory = nativeOfPath(folders.factory);
    const fs::path documents = nativeOfPath(folders.documents);
    const fs::path local = nativeOfPath(folders.localAppData);
    if (!fs::is_directory(factory, error))
        return;
    fs::create_directories(local, error);
    fs::create_directories(documents, error);
    fs::create_directories(local / "logging", error);
    for (const char* name : {"presets", "scripts", "pictures"}) {
        // One test covers a whole tree: once documents/presets exists, a subfolder the user
        // deleted from it is not recreated.
        if (fs::is_directory(factory / name, error) && !fs::exists(documents / name, error)) {
            fs::create_directories(documents / name, error);
            copyFolderTree(factory / name, documents / name);
        }
    }
    fs::create_directories(documents / "ir_samples", error);
    if (fs::is_directory(factory / "default", error)) {
        fs::create_directories(local / "default", error);
        for (const char* name : kDefaultFileNames)
            copyFileIfMissing((factory / "default" / name).string(), (local / "default" / name).string());
    }
    if (!gPreferences.searchScopeInitializedX) {
        gPreferences.searchDBFolders.clear();
        if (const auto library = QV::DB::contentLibraries().find(QV::DB::kFactoryLibraryId, 0)) {
            const std::string folder = library->folder.fullPath();
            if (!folder.empty() && fs::is_directory(folder, error)) {
                BPath path;
                path.setText(folder, BPath::kNativeStyle);
                gPreferences.searchDBFolders.push_back(path);
            }
        }
        gPreferences.searchDBFoldersApplied = gPreferences.searchDBFolders;
        // Set even when no library folder was found, so later calls leave an empty list alone too.
        gPreferences.searchScopeInitializedX = true;
    }
}
