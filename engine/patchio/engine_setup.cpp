#include "engine/patchio/engine_setup.h"

#include "engine/base/preferences.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/parameters/snapshot_identity.h"
#include "engine/voices/background_loader.h"

#include <string>

namespace {

constexpr uint32_t kLastLibraryId = 20479;
constexpr const char* kIconNames[] = {"Info/InstIcon.tga", "Info/InstIcon.png"};

BPath pathFromText(const std::string& text)
{
    BPath path;
    path.setText(text, BPath::kPosix);
    return path;
}

// The programs of `slot` that a finishLoad for `address` concerns.
template <class F>
void forEachProgramConcerned(BProgramContainer& slot, int32_t address, bool isBank, F&& f)
{
    if (address < 0 || isBank) {
        for (int32_t p = 0; p < BProgramContainer::kPrograms; ++p)
            if (BProgram* program = slot.program(p))
                f(*program);
        return;
    }
    if (BProgram* program = slot.program(address % BProgramContainer::kPrograms))
        f(*program);
}

// Hands the samples of the program that are not in memory to the
// background loader.
void queueMissingSamples(BProgram& program)
{
    BBackgroundLoader& loader = BBackgroundLoader::instance();
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        BZone* zone = program.zone(z);
        if (zone && zone->sample && !zone->sample->audioInMemory())
            loader.queueSampleLoad(*zone->sample, false);
    }
}

} // namespace

BPath findInstrumentIcon(const BProgram& program)
{
    if (program.libraryID < 1 || program.libraryID > kLastLibraryId)
        return BPath();
    const BPath folder = instrumentLibraryFolder(program);
    if (folder.isEmpty())
        return BPath();
    const std::string root = folder.toText(false, BPath::kPosix);
    const std::string base = root.empty() || root.back() == '/' ? root : root + "/";
    const BPath container = pathFromText(base + "_info.zqx");
    for (const char* name : kIconNames) {
        BPath inside;
        if (inside.setContainerPath(container, pathFromText(name)) && inside.exists())
            return inside;
    }
    for (const char* name : kIconNames) {
        BPath file = pathFromText(base + name);
        if (file.exists())
            return file;
    }
    return BPath();
}

int32_t BEngine::finishLoad(int32_t address, bool isBank, int32_t, bool resetScripts)
{
    updateTempoSyncMark();
    // One sizing for the whole rack; a ring or pool that cannot be had
    // keeps its old size and memory together.
    resizeVoiceStructures();

    const int32_t first = address < 0 ? 0 : address / BProgramContainer::kPrograms;
    const int32_t last = address < 0 ? BBank::kSlotCount - 1 : first;
    for (int32_t s = first; s <= last && s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack().slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty)
            continue;
        forEachProgramConcerned(*slot, address, isBank, [&](BProgram& program) {
            if (!isBank)
                program.iconPath = findInstrumentIcon(program);
            if (gPreferences.loadSamplesInBackground)
                queueMissingSamples(program);
        });
    }

    if (address < 0) {
        refreshInstruments(-1, false, resetScripts);
    } else {
        refreshInstruments(address / BProgramContainer::kPrograms, true, resetScripts);
    }
    for (int32_t s = first; s <= last && s < BBank::kSlotCount; ++s) {
        BProgramContainer* slot = rack().slot(s);
        if (!slot || slot->kind() == BProgramContainer::kEmpty)
            continue;
        rebuildAutomationMaps(s);
        forEachProgramConcerned(*slot, -1, true,
                                [&](BProgram& program) { program.publishModulatorIndex(&jobQueue()); });
    }

    if (!loadFinishedEvent.isCreated())
        loadFinishedEvent.create();
    loadFinishedEvent.set();
    return 0;
}
