// The editor panels' module presets and snapshots reach the engine's preset
// and snapshot files through the hooks the panels call.
#include "app/module.h"

#include "engine/patchio/preset_files.h"
#include "engine/patchio/snapshot_files.h"

#include "sound/sound_info.h"

#include <set>

void installModulePresetFiles()
{
    setModulePresetLoader([](BEngine& engine, const BPath& path, int32_t address, int32_t group,
                             int32_t chainPosition, int32_t chainId, int32_t kind) {
        return loadPresetFile(engine, path, address, group, chainPosition, chainId, kind);
    });
    setModulePresetSaver([](BEngine& engine, const ModulePresetSave& save) {
        QV::SND::SoundInfo info;
        info.setModules(std::set<std::string>(save.moduleSet.begin(), save.moduleSet.end()));
        return savePresetFile(engine, save.target, save.address, save.group, save.chainPosition, save.chainId,
                              save.kind, save.sampleFolder, save.saveMode, save.absolutePaths, save.compress,
                              &info);
    });
    installSnapshotFiles();
}
