/*
 * Gives bytes held in memory to loaders that take a path, by way of a short-lived file.
 * withStateFile creates the folder and the file, runs the load passed to it and removes both once
 * that load has returned. The two public functions differ in the leaf name, the load they run and
 * the meaning of their results.
 */
#include "engine/patchio/host_state_loading.h"

#include "engine/paths/path.h"
#include "engine/paths/program_folders.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/snapshot_files.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <system_error>

namespace {

// Writes the bytes to `leaf` in a fresh private temporary folder, runs
// `use` on that file and removes the folder again. -1 when the file could
// not be written.
int32_t withStateFile(const uint8_t* data, size_t size, const char* leaf,
                      const std::function<int32_t(const BPath&)>& use)
{
    if (!data || size == 0)
        return -1;
    BPath folder = newTempFolderPath();
    if (folder.isEmpty())
        return -1;
    // The folder the temporary folders go in may not exist yet.
    const std::filesystem::path folderOnDisk(folder.toText(false, BPath::kNativeStyle));
    std::error_code ignored;
    // A failure is ignored here, since createTempFolderExclusively decides whether to go on.
    std::filesystem::create_directories(folderOnDisk.parent_path().parent_path(), ignored);
    if (!createTempFolderExclusively(folder))
        return -1;
    // Declared only after the folder was created, so the earlier returns remove nothing. From here
    // every way out removes it, an exception from `use` included.
    struct Remove {
        const std::filesystem::path& at;
        ~Remove()
        {
            std::error_code ignored;
            std::filesystem::remove_all(at, ignored);
        }
    } remove{folderOnDisk};
    const std::filesystem::path file = folderOnDisk / leaf;
    {
        // The enclosing block ends the stream's life, which flushes and closes the file before
        // `use` opens it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        if (!out.good())
            return -1;
    }
    BPath path;
    path.setText(file.string(), BPath::kNativeStyle);
    return use(path);
}

} // namespace

int32_t loadHostStateBytes(BEngine& engine, const uint8_t* data, size_t size)
{
    const int32_t result = withStateFile(data, size, "host state.zqm", [&engine](const BPath& path) {
        return LoadPatchFile(engine, -1, -1, path, true, false, false, false, false, nullptr);
    });
    // The -1 of withStateFile and every load result other than kLoaded become 0.
    return result == PatchLoadResult::kLoaded ? 1 : 0;
}

int32_t applyHostSnapshotBytes(BEngine& engine, const uint8_t* data, size_t size)
{
    const int32_t result = withStateFile(data, size, "host snapshot.zqsn",
                                         [&engine](const BPath& path) { return loadSnapshotFile(engine, path, 0); });
    return result == 0 ? 0 : -1;
}
