#pragma once
// The folders the engine keeps its own files in, derived from the system's
// special folders, and the temporary and sample-addition places built on
// paths.
//
// Every folder function answers a new path that names a folder (its last
// element is a folder element), or the empty path when the system does not
// report the special folder below it; callers take an empty path as "not
// available". The four cached folders are looked up once and kept for the
// process; a failed lookup keeps nothing, so the next call tries again.
//
// Threads: any thread (the caches are filled under a lock).

#include "engine/text/bstring.h"
#include "engine/paths/path.h"

#include <cstdint>
#include <string>
#include <vector>

// The program's folder below each special folder: the product name with its
// major version.
inline constexpr const char* kProductFolderName = "Zantrel 5";
// The folder beside an instrument that keeps the samples added to it.
inline constexpr const char* kSampleAdditionFolderName = "__QV_SMPL_ADD__";

// --- Cached folders -------------------------------------------------------------
// Local application data + "Quorvane" + the product folder: defaults, undo
// buffers, temporary conversions.
BPath localAppDataFolder();
// Common program files + "Quorvane" + the product folder: the factory
// content. Factory roots of stored paths stand for this folder
// (setFactoryFolderHook takes this function at start-up).
BPath commonProgramFilesFolder();
// Common program files + "Quorvane" + "Helper".
BPath helperFolder();
// The user's documents + "Quorvane" + the product folder.
BPath documentsFolder();

// --- Built on them ---------------------------------------------------------------
// localAppDataFolder + "default".
BPath defaultDataFolder();
// commonProgramFilesFolder + "presets": the factory presets.
BPath presetsFolder();
// documentsFolder + "presets": the user's presets.
BPath userPresetsFolder();

// The user's documents + "Quorvane" (no product folder). Cached.
BPath makerDocumentsFolder();

// The root of the volume that holds the system: the one-element root path.
BPath systemDriveRoot();
// The external wave editor's program: the preference "waveEditorAppPath"
// read in the Windows style; the empty path when it is not set.
BPath waveEditorPath();
// The file "Undo_tmp.zqi" in localAppDataFolder. (Each undo store keeps its
// own snapshot file in its own folder: BUndoStore::snapshotFile.)
BPath undoTempFile();

// --- Drives --------------------------------------------------------------------
// One row of the drive list shown to the user.
struct DriveEntry {
    static constexpr int32_t kFixed = 1;
    static constexpr int32_t kRemovable = 2;
    static constexpr int32_t kCdRom = 3;
    static constexpr int32_t kNetwork = 4;

    BPath path;        // the volume's root folder
    std::string label; // UTF-8, shown to the user
    int32_t type = 0;  // one of the codes above
    BString extra;     // left null by the listing
};
// Appends one entry per volume of the platform's volume list: fixed and
// network volumes always, removable and CD volumes only while a medium is
// present. The label is the mount point (this system keeps no drive
// letters or volume names in the list). Volumes of other kinds are left out.
void listDrives(std::vector<DriveEntry>& out);

// --- Places built on paths --------------------------------------------------------
// Where a sample added to the file at `path` is kept, as a file with the
// extension `extension` (without dot):
//   D:\Inst\a.zqi, "wav"              -> D:\Inst\__QV_SMPL_ADD__\a.wav
//   D:\Lib\big.zqx<<<>>>Inst\a.zqi    -> D:\Lib\__QV_SMPL_ADD__\big.zqx\Inst\a.wav
// (inside a container file the container's name becomes a folder). The empty
// path when `path` names no file, is not an ordinary or in-container path,
// or the extension cannot be set.
BPath sampleAdditionPath(const BPath& path, const std::string& extension);

// A fresh temporary folder path (BPath::setToNewTempFolder), the default of
// setNewTempFolderHook.
BPath newTempFolderPath();

// Creates `folder` for the caller alone (mode 0700) and fails when anything
// already exists at that path, links included. Whoever creates a folder named
// by setToNewTempFolder does it through this: in the shared system temporary
// folder (the fallback) such names can be guessed by other users.
bool createTempFolderExclusively(const BPath& folder);
