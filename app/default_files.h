#pragma once
// First-run installation of the user's folders and default files: runs on
// every start and touches nothing that exists. A default file is copied to
// a temporary name beside its target and linked into place only when the
// target is still missing, so a file that appears meanwhile is never
// replaced and no half-copied file is ever seen under the real name.
//
// Threads: GUI thread, at start-up.

#include "engine/paths/path.h"

#include <array>
#include <string>

// The nine files of the factory "default" folder.
inline constexpr std::array<const char*, 9> kDefaultFileNames{
    "zantrel_def.zqi",  "zantrel_def.zqm",   "zorazid_def.zqm",    "outputs_rtas.cfg",  "outputs_sta.cfg",
    "outputs_vst.cfg", "outputs_vst_8.cfg", "outputs_vst_16.cfg", "vesk-template.vsd"};

struct DefaultFileFolders {
    BPath factory;      // the common program files' product folder
    BPath documents;    // the user's documents product folder
    BPath localAppData; // the user's local application-data product folder
};

// The program's three folders.
DefaultFileFolders programDefaultFileFolders();

// The installation into `folders`; nothing when one of them is empty or the
// factory folder does not exist. The search folders are set to the factory
// library's folder once (preference "searchScopeInitializedX").
void installDefaultFiles(const DefaultFileFolders& folders);

// Copies `source` to `target` when the target does not exist: through a
// temporary file in the target's folder, linked to the target name without
// replacing anything. True when the target now holds the copy.
bool copyFileIfMissing(const std::string& source, const std::string& target);
