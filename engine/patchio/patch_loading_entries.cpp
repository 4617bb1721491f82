// The entries around LoadPatchFile: the GUI's loads and the default multi.

#include "engine/patchio/patch_loading.h"

#include "engine/files/file_utilities.h"
#include "engine/settings/preferences.h"
#include "engine/paths/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/patch_load_steps.h"
#include "engine/patchio/records/tree_services.h"

#include <algorithm>
#include <string>

namespace {

constexpr const char* kDefaultMultiName = "zantrel_def.zqm";
// The name an existing default multi is renamed to before it is rewritten.
constexpr const char* kSetAsideSuffix = ".old";
// An unreadable default multi is kept under this suffix before a fresh one
// is written, so that a damaged file is not lost unseen.
constexpr const char* kUnreadableSuffix = ".bad";

PatchLoadHooks hooksNow() { return PatchLoadSteps::currentHooks(); }

// Clears the status text at the end of a GUI load, on every way out.
class StatusTextClear {
public:
    explicit StatusTextClear(BEngine& engine) : engine_(engine) {}
    ~StatusTextClear() { engine_.setStatusMessage(""); }
    StatusTextClear(const StatusTextClear&) = delete;
    StatusTextClear& operator=(const StatusTextClear&) = delete;

private:
    BEngine& engine_;
};

// Renames an existing default multi aside (its name and `suffix`, or a
// numbered free name beside it). False when it stays where it is.
bool setAside(const BPath& path, const char* suffix)
{
    std::string text = path.toText(false, BPath::kNativeStyle) + suffix;
    BPath aside;
    aside.setText(text, BPath::kNativeStyle);
    if (aside.exists())
        aside = BPath::uniqueFileName(aside);
    return !aside.isEmpty() && aside.moveFrom(path) == 0;
}

} // namespace

int LoadPatchFileInteractive(BEngine& engine, int address, bool merge, BPath path, bool silent)
{
    const EngineGuiNotifyGuard busy(engine, true);
    const StatusTextClear status(engine);
    const int result = LoadPatchFile(engine, address, -1, path, silent, false, true, false, merge, nullptr);
    if (result != PatchLoadResult::kLoaded)
        return result;
    if (gPreferences.addFilesToDB && path.kind() != BPath::kImplementation)
        path.scheduleDatabaseUpdate(false);
    addRecentFile(path);
    const PatchLoadHooks hooks = hooksNow();
    if (hooks.markInstrumentRefresh)
        hooks.markInstrumentRefresh(engine, address);
    return result;
}

int LoadPatchFileIntoGroup(BEngine& engine, int address, int groupIndex, const BPath& path, bool silent,
                           bool clearGroupFirst)
{
    const EngineGuiNotifyGuard busy(engine, true);
    if (clearGroupFirst && groupIndex >= 0) {
        const EngineLock lock(engine, address / BProgramContainer::kPrograms);
        if (BProgram* program = engine.rack().program(address)) {
            for (int32_t z = program->zoneCount() - 1; z >= 0; --z)
                if (program->zone(z)->groupIndex == groupIndex)
                    SER::treeServices().removeZone(*program, z);
        }
    }
    return LoadPatchFile(engine, address, groupIndex, path, silent, false, true, false, false, nullptr);
}

BPath defaultMultiPath()
{
    BPath path = defaultDataFolder();
    if (path.isEmpty())
        return path;
    path.append(BPath(kDefaultMultiName));
    return path;
}

bool loadDefaultMulti(BEngine& engine, bool headersOnly)
{
    const BPath path = defaultMultiPath();
    if (path.kind() != BPath::kOrdinary || !path.exists())
        return false;
    return LoadPatchFile(engine, -1, -1, path, true, headersOnly, false, false, false, nullptr)
        == PatchLoadResult::kLoaded;
}

void loadDefaultMultiAtStart(BEngine& engine)
{
    if (engine.sampleRate < 1.0f)
        engine.setSampleRate(44100.0);
    const BPath path = defaultMultiPath();
    if (path.kind() != BPath::kOrdinary)
        return;
    const bool present = path.exists();
    bool unreadable = false;
    if (present) {
        const bool oldest = isGeneration1Patch(path);
        const int result = LoadPatchFile(engine, -1, -1, path, true, false, false, false, false, nullptr);
        if (result == PatchLoadResult::kLoaded)
            engine.defaultMultiLoaded = true;
        // A file from a newer program, or one whose load was cancelled or
        // failed for a passing reason, stays as it is.
        unreadable = result == PatchLoadResult::kCorrupt;
        const bool rewrite = (result == PatchLoadResult::kLoaded && oldest) || unreadable;
        if (!rewrite)
            return;
    }
    const PatchLoadHooks hooks = hooksNow();
    if (!hooks.saveDefaultMulti)
        return;
    if (present && !setAside(path, unreadable ? kUnreadableSuffix : kSetAsideSuffix))
        return;
    hooks.saveDefaultMulti(engine, false);
}
