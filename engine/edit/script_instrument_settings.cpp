// The scripts' queries and settings of an instrument's groups, zones and
// script slots: a group's colour and further values, its purge state, a
// zone's sample length, a script slot's user-interface width, the
// instrument's snapshot type and the host automation numbers of script
// controls. Indices come from scripts and are checked
// before they reach any table.

#include "engine/settings/preferences.h"
#include "engine/model/automation_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include <string>

namespace {

// The script colour codes of the sixteen group colours, by colour index.
constexpr int32_t kScriptGroupColourCodes[16] = {4, 8, 9, 2, 10, 3, 11, 12, 6, 13, 5, 14, 15, 16, 17, 18};
// A group whose colour word has this bit shows the preferred default colour.
constexpr int32_t kScriptGroupDefaultColourBit = 0x20;
constexpr int32_t kScriptMaxUiWidth = 1000;

BGroup* scriptSettingsGroup(BEngine& engine, int32_t address, int32_t group) noexcept
{
    BProgram* program = engine.rack().program(address);
    return program ? program->group(group) : nullptr;
}

void scriptCopyLibraryText(const BString& text, std::string& out)
{
    out = text.text() ? text.text() : "";
}

} // namespace

void BProgram::libraryNoticeText(std::string& out) const { scriptCopyLibraryText(strings[0], out); }
void BProgram::libraryDescription(std::string& out) const { scriptCopyLibraryText(strings[1], out); }
void BProgram::libraryImageOne(std::string& out) const { scriptCopyLibraryText(strings[2], out); }
void BProgram::libraryImageTwo(std::string& out) const { scriptCopyLibraryText(strings[3], out); }

void BGroup::setPurged() noexcept { groupPurged = true; }

void BGroup::setReloadPending() noexcept
{
    groupPurged = false;
    purgeLifted = 1;
}

int32_t BEngine::groupInfo(int32_t address, int32_t group, int32_t what) noexcept
{
    const BGroup* g = scriptSettingsGroup(*this, address, group);
    if (!g) {
        if (what == 0)
            return 20;
        return what == 3 ? 0 : -1;
    }
    switch (what) {
    case 0: {
        const int32_t word = g->zorazidCellColor;
        const int32_t index = (word & kScriptGroupDefaultColourBit) ? gPreferences.DefaultColor & 0xF : word & 0xF;
        return kScriptGroupColourCodes[index];
    }
    case 1: return g->further0[0];
    case 2: return g->further0[1];
    case 3: return g->zorazidLowKey;
    default: return -1;
    }
}

bool BEngine::groupPurgeFlag(int32_t address, int32_t group) noexcept
{
    const BGroup* g = scriptSettingsGroup(*this, address, group);
    return g && g->groupPurged;
}

bool BEngine::setGroupPurgeFromScript(int32_t address, int32_t group, int32_t mode) noexcept
{
    BGroup* g = scriptSettingsGroup(*this, address, group);
    if (!g)
        return false;
    if (mode == 0)
        g->setPurged();
    else
        g->setReloadPending();
    return true;
}

int32_t BEngine::zoneSampleLength(int32_t address, int32_t zoneId) noexcept
{
    const BProgram* program = rack().program(address);
    if (!program)
        return 0;
    for (int32_t z = 0; z < program->zoneCount(); ++z) {
        const BZone* zone = program->zone(z);
        if (!zone || zone->uniqueID != zoneId)
            continue;
        const BSample* sample = zone->sample;
        if (!sample || sample->playback.sampleRate <= 0)
            return 0;
        // 64 bits: frames × 1,000,000 passes 2^31 from about 36 minutes at 1 kHz.
        const int64_t micros = int64_t(sample->playback.frameCount) * 1'000'000 / sample->playback.sampleRate;
        return micros > INT32_MAX ? INT32_MAX : int32_t(micros);
    }
    return 0;
}

bool BEngine::setScriptUiWidth(int32_t address, int32_t slot, int32_t width) noexcept
{
    if (address < 0 || width > kScriptMaxUiWidth)
        return false;
    BProgram* program = rack().program(address);
    if (program && slot >= 0 && slot < BProgram::kScriptSlots)
        program->scriptUiWidths[slot] = width;
    return true;
}

void BEngine::setSnapshotType(int32_t address, int32_t type) noexcept
{
    if (type != 0 && type != 1)
        return;
    if (BProgram* program = rack().program(address))
        program->snapshotType = type;
}

bool BEngine::setControlAutomationId(int32_t address, int32_t slot, int32_t tag, int32_t id, int32_t axis)
{
    constexpr int32_t kScriptAutomationNumbers = 1024;
    BProgram* program = rack().program(address);
    if (!program || id < 0 || id >= kScriptAutomationNumbers)
        return false;
    const int32_t number = id + program->hostParameterShift;
    if (number < 0 || number >= kScriptAutomationNumbers)
        return false;
    // A script's own assignment is part of the instrument as loaded, not an
    // edit to be saved.
    const bool unsaved = program->unsavedChanges;
    addAutomationAssignment(address, -1, slot, axis, tag, BAutomationObject::kModeHostParameter, number);
    program->unsavedChanges = unsaved;

    for (int32_t i = program->automation.elementCount() - 1; i >= 0; --i) {
        BAutomationObject& a = *program->automation.element(i);
        if (a.adressMode == BAutomationObject::kModeHostParameter && a.adress == uint16_t(number) && a.parTag == tag
            && a.ownerGroup == -1 && a.chain == axis) {
            a.setByScript = 1;
            return true;
        }
    }
    return false;
}
