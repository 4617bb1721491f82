#pragma once
// The output section's preset and batch menu: its presets (".cfg" files in
// "Output Section Presets" in the default-data folder), the default file of
// each host flavour, loading, saving, deleting and resetting the output
// configuration, and the three batch functions that rebuild the output
// channels from the loaded instruments.
//
// The menu is rebuilt on every refresh of the panel (buildOutputPresetMenu);
// a pick is carried out by runOutputPresetPick. The preset path list the
// panel keeps holds the listed presets; an entry's id is its index there.
//
// Preset paths, typed or listed, never leave the preset folder: a chosen
// path outside it is refused, and a name with a separator or ".." never
// reaches the disk.
//
// Threads: GUI thread. Loading, resetting and the batch functions hold the
// whole-engine lock.

#include "engine/paths/path.h"

#include <cstdint>
#include <functional>
#include <vector>

class OutputChannelEditor;
class ZantrelFormManager;

namespace QV::QGL {
class PopupMenu;
}

// The menu's ids.
enum OutputPresetMenuId : int32_t {
    kSaveOutputPresetId = 1001,
    kSaveDefaultMenuId = 1002,
    kAllFormatsId = 1003,
    kStandaloneDefaultId = 1004,
    kAudioUnitDefaultId = 1005,
    kVstDefaultId = 1006,
    kVst8DefaultId = 1007,
    kVst16DefaultId = 1008,
    kAaxDefaultId = 1009,
    kDeletePresetMenuId = 1010,
    kBatchMenuId = 1011,
    kBatchClearId = 1012,
    kBatchRenameId = 1013,
    kBatchSplitId = 1014,
    kResetOutputsId = 1015,
};

inline constexpr const char* kOutputPresetFolderName = "Output Section Presets";
inline constexpr const char* kDeletePresetText = "Delete Output Section Setting   ";
inline constexpr const char* kDefaultPresetName = "new output section preset";
inline constexpr const char* kTooManyChannelsText =
    "This operation would create more channels than supported and is therefore not performable!";
inline constexpr const char* kMergeGroupOutputsText =
    "The rack contains instruments which use multiple output channels. Do you want to merge these individual "
    "group outputs onto the instrument's default channel and proceed ?";
inline constexpr const char* kDeletePresetQuestion =
    "The selected preset will be deleted permanently. Do you wish to proceed?";

// "Output Section Presets" in the default-data folder, made when missing
// (empty when there is no default-data folder).
BPath outputPresetFolder();
// The default file a target id writes ("outputs_sta.cfg" for 1004 ...);
// null for other ids.
const char* outputDefaultFileName(int32_t id);
// Writes the current configuration as the target's default file in the
// default-data folder; "All Formats" (1003) writes 1006, 1007, 1008, 1009
// and 1004 in that order. False when a file could not be written, which
// the user is told (one message naming every file not written).
bool writeOutputDefaults(OutputChannelEditor& ops, int32_t id);

// Whether `path` lies inside `folder` or one of its sub-folders (compared
// by their elements; a path with a ".." element never does).
bool isInsidePresetFolder(const BPath& path, const BPath& folder);

// Fills `menu` (cleared first) and `paths` (the preset path list, cleared
// first) as the output section's preset and batch menu.
void buildOutputPresetMenu(QV::QGL::PopupMenu& menu, std::vector<BPath>& paths);

// What a pick needs besides the engine: the save dialog (start folder and
// proposed name; true with the chosen path on OK) and the form manager's
// busy bracket. Empty members: the save is cancelled, no bracket.
struct OutputPresetServices {
    std::function<bool(const BPath& folder, const std::string& name, BPath& chosen)> saveDialog;
    std::function<void(bool busy)> setBusy;
};

// Carries out the pick of the menu `root` (the built menu, its chosen
// item selected): loads, saves, deletes, writes defaults, resets or runs a
// batch function. False when nothing was picked.
bool runOutputPresetPick(OutputChannelEditor& ops, const OutputPresetServices& services, QV::QGL::PopupMenu& root,
                         const std::vector<BPath>& paths);

// The single actions of the menu.
bool loadOutputPreset(OutputChannelEditor& ops, const BPath& path);
bool saveOutputPresetAs(OutputChannelEditor& ops, const OutputPresetServices& services);
bool deleteOutputPreset(const BPath& path);
void resetOutputSection(OutputChannelEditor& ops);
// The batch functions; false when their plan was refused (nothing changed).
bool clearAndCreateChannelPerInstrument(OutputChannelEditor& ops, const OutputPresetServices& services);
void renameChannelsAfterInstruments(OutputChannelEditor& ops, int32_t fromStrip);
bool splitFirstChannelInstruments(OutputChannelEditor& ops, const OutputPresetServices& services);

// The services the program gives a pick: its file dialog over the main
// window and the edit context's busy bracket.
OutputPresetServices outputPresetServices(ZantrelFormManager& manager);
