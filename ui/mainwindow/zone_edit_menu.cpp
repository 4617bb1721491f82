#include "ui/mainwindow/zone_edit_menu.h"

#include "ui/mainwindow/edit_menu_support.h"

#include "ui/controls/mapping_edit_ops.h"

#include "app/module.h"

#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/services/slot_setters.h"

#include "ui/toolkit/popup_menu.h"

#include "varave/gp/message_box.h"

#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

using QV::QGL::MenuPath;

namespace {

constexpr int32_t kMaxAddress = 8191;
// Splitting this many zones into clone groups asks first.
constexpr int32_t kSplitQuestionZones = 20;

constexpr EditMenuEntry kZoneEntries[] = {
    {kZoneCut, "Cut zone(s)   "},
    {kZoneCopy, "Copy zone(s)   "},
    {kZoneDuplicate, "Duplicate zone(s)   "},
    {kZonePaste, "Paste zone(s)   "},
    {kZoneDelete, "Delete zone(s)   "},
    kEditMenuSeparator,
    {kZoneExchangeSample, "Exchange sample   "},
    kEditMenuSeparator,
    {kZoneSelectAll, "Select all zones   "},
    {kZoneDeselectAll, "Deselect all zones   "},
    kEditMenuSeparator,
    {kZoneMoveToNewEmptyGroup, "Move zone(s) to new empty group   "},
    {kZoneMoveToNewCloneGroup, "Move zone(s) to new clone group   "},
    {kZoneMoveToExistingGroup, "Move to existing group   ", true},
    {kZoneSplitEmpty, "Move each zone to its own group (empty)   "},
    {kZoneSplitClone, "Move each zone to its own group (clone)   "},
    kEditMenuSeparator,
    {kZoneBatchTools, "Batch tools   ", true},
};

constexpr EditMenuEntry kBatchToolEntries[] = {
    {kZoneAutoFadeKey, "Auto-apply x-fades (key)   "},
    {kZoneAutoFadeVelocity, "Auto-apply x-fades (velocity)   "},
    {kZoneRemoveFadeKey, "Remove x-fades (key)   "},
    {kZoneRemoveFadeVelocity, "Remove x-fades (velocity)   "},
    kEditMenuSeparator,
    {kZoneRootToLow, "Move root key(s) to lower border   "},
    {kZoneRootToCentre, "Move root key(s) to center   "},
    {kZoneRootToHigh, "Move root key(s) to upper border   "},
};

std::vector<int32_t> selectedZones(const BProgram& program)
{
    std::vector<int32_t> zones;
    for (int32_t z = 0; z < program.zoneCount(); ++z)
        if (const BZone* zone = program.zone(z); zone && zone->editorState.selected)
            zones.push_back(z);
    return zones;
}

// The copy takes only the selected zones that play a sample: without one it
// would put a copy of no zone on the clipboard in place of the one there.
bool hasCopyableSelection(const BProgram& program)
{
    for (int32_t z : selectedZones(program))
        if (const BZone* zone = program.zone(z); zone && zone->sample)
            return true;
    return false;
}

void reselect(BProgram& program, const std::vector<int32_t>& zones, int32_t current)
{
    for (int32_t z : zones)
        if (BZone* zone = program.zone(z))
            zone->editorState.selected = true;
    program.editor.masterZoneIdx = current;
}

// True when the paste gave the instrument its first group: the panels that
// show the edited group (the edit header's name) learn of it by a notice.
bool paste(BEngine& engine, MappingEditOps& ops, int32_t instrument, int32_t currentGroup)
{
    bool madeGroup = false;
    const BProgram* before = engine.rack().program(instrument);
    const int32_t noted = before ? before->zoneCount() : 0;
    // A new instrument starts without a group: the pasted zones get one, as
    // samples dropped on its map do, instead of the paste failing. It holds
    // zones, so it takes the name of a loaded instrument's first group, not
    // the "empty group" of a group added empty.
    if (before && before->groupCount() == 0) {
        if (const int32_t made = ops.addGroup(engine, instrument, -1); made >= 0) {
            ops.setGroupName(engine, instrument, made, BGroup::kDefaultName);
            currentGroup = made;
            engine.setActiveGroup(instrument, made);
            madeGroup = true;
        }
    }
    const int32_t result = ops.pasteZones(engine, instrument, currentGroup);
    if (result >= 1 && result <= 6)
        showEditMenuMessage("Pasting failed", QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok);
    ops.instrumentChanged(engine, instrument, kChangeZonesPasted, 0, 0);
    if (BProgram* program = engine.rack().program(instrument))
        for (int32_t z = noted; z < program->zoneCount(); ++z)
            if (BZone* zone = program->zone(z); zone && zone->sample)
                zone->editorState.selected = true;
    return madeGroup;
}

// A group plays samples of one channel count: zones whose samples have
// another stay where they were, and the user is told so once the engine
// lock is let go.
void tellRefusedMoves(int32_t refused)
{
    if (refused <= 0)
        return;
    const std::string text = refused == 1 ? std::string("1 zone was not moved")
                                          : std::to_string(refused) + " zones were not moved";
    showEditMenuMessage(text + ": the group plays samples with another number of channels.",
                        QV::GP::MessageBoxIcon::warning, QV::GP::MessageBoxButtons::ok);
}

// Values 8 and 9.
void moveToNewGroup(BEngine& engine, MappingEditOps& ops, BProgram& program, int32_t instrument, bool clone)
{
    ops.lockEngine(engine);
    const std::vector<int32_t> zones = selectedZones(program);
    const int32_t current = program.editor.masterZoneIdx;
    int32_t target = -1;
    if (clone) {
        // The clone is of the current zone's group; zones a band selected
        // have none current, and the first of them stands for it.
        const BZone* zone = program.zone(current);
        if (!zone && !zones.empty())
            zone = program.zone(zones.front());
        if (zone) {
            const int32_t templateGroup = zone->groupIndex;
            target = ops.addGroup(engine, instrument, templateGroup);
            if (target >= 0) {
                const BGroup* source = program.group(templateGroup);
                ops.setGroupName(engine, instrument, target, (source ? source->name : std::string()) + " (Clone)");
            }
            reselect(program, zones, current);
        }
    } else if (!zones.empty()) {
        target = ops.addGroup(engine, instrument, -1);
        if (target >= 0)
            ops.setGroupName(engine, instrument, target, "New Group");
    }
    int32_t refused = 0;
    if (target >= 0)
        for (int32_t z : zones)
            if (ops.moveZoneToGroup(engine, instrument, z, target) < 0)
                ++refused;
    // No zone to clone the group of: no group was made, so there is no edit
    // to save and no step to undo.
    if (target >= 0)
        ops.instrumentChanged(engine, instrument, kChangeZonesMoved, 0, 0);
    ops.releaseEngine(engine);
    ops.refreshInstrument(engine, instrument);
    tellRefusedMoves(refused);
}

// Value 10.
void moveToExistingGroup(BEngine& engine, MappingEditOps& ops, BProgram& program, int32_t instrument, int32_t target)
{
    ops.lockEngine(engine);
    const bool filter = program.storedEditor.mapOwnGroupsOnly;
    int32_t movedZones = 0, refused = 0;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone* zone = program.zone(z);
        if (!zone)
            continue;
        if (target >= 0 && zone->editorState.selected && zone->groupIndex != target) {
            if (ops.moveZoneToGroup(engine, instrument, z, target) < 0)
                ++refused;
            else
                ++movedZones;
        }
        if (filter && z == program.editor.masterZoneIdx) {
            const BZone* moved = program.zone(z);
            const BGroup* group = moved ? program.group(moved->groupIndex) : nullptr;
            if (!group || !group->selectedForEdit || moved->groupIndex == program.editor.activeGroupIdx)
                program.editor.masterZoneIdx = -1;
        }
    }
    // Only zones that moved are an edit: one the group refused is no step to undo.
    if (movedZones > 0)
        ops.instrumentChanged(engine, instrument, kChangeZonesMoved, 0, 0);
    ops.releaseEngine(engine);
    ops.refreshInstrument(engine, instrument);
    tellRefusedMoves(refused);
}

// Values 11 and 12: false when the user called it off.
bool splitIntoGroups(BEngine& engine, MappingEditOps& ops, BProgram& program, int32_t instrument, bool clone)
{
    ops.lockEngine(engine);
    const std::vector<int32_t> zones = selectedZones(program);
    const int32_t current = program.editor.masterZoneIdx;
    if (clone && int32_t(zones.size()) >= kSplitQuestionZones &&
        showEditMenuMessage("This process might take some time. Please do not force quit the application.",
                            QV::GP::MessageBoxIcon::warning,
                            QV::GP::MessageBoxButtons::okCancel) == QV::GP::MessageBoxResult::cancel) {
        ops.releaseEngine(engine);
        return false;
    }
    std::vector<int32_t> counters(std::size_t(std::max(program.groupCount(), 0)), 0);
    bool split = false;
    for (int32_t z : zones) {
        const BZone* zone = program.zone(z);
        const int32_t old = zone ? zone->groupIndex : -1;
        const BGroup* group = program.group(old);
        if (!group || group->zoneCount <= 1)
            continue;
        const std::string base = group->name.empty() ? std::string("Group") : group->name;
        const int32_t added = ops.addGroup(engine, instrument, clone ? old : -1);
        if (added < 0)
            continue;
        if (std::size_t(old) >= counters.size())
            counters.resize(std::size_t(old) + 1, 0);
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, " #%i", ++counters[std::size_t(old)]);
        ops.setGroupName(engine, instrument, added, base + suffix);
        ops.moveZoneToGroup(engine, instrument, z, added);
        split = true;
    }
    reselect(program, zones, current);
    // Zones each alone in their group already stay where they are: no edit.
    if (split)
        ops.instrumentChanged(engine, instrument, kChangeZonesMoved, 0, 0);
    ops.releaseEngine(engine);
    ops.refreshInstrument(engine, instrument);
    return true;
}

} // namespace

void buildZoneEditMenu(QV::QGL::PopupMenuControlBase& menu, const MenuPath& path)
{
    addMenuEntries(menu, path, kZoneEntries);
    fillZoneBatchToolsMenu(menu);
}

void fillZoneBatchToolsMenu(QV::QGL::PopupMenuControlBase& menu)
{
    MenuPath tools;
    if (!menu.findEntryPath(kZoneBatchTools, tools))
        return;
    menu.clearSubMenu(tools);
    addMenuEntries(menu, tools, kBatchToolEntries);
}

void fillMoveToGroupMenu(QV::QGL::PopupMenuControlBase& menu, BEngine* engine, int32_t instrument)
{
    if (!engine || instrument < 0 || instrument > kMaxAddress)
        return;
    const BProgram* program = engine->rack().program(instrument);
    MenuPath groups;
    if (!program || !menu.findEntryPath(kZoneMoveToExistingGroup, groups))
        return;
    menu.clearSubMenu(groups);
    for (int32_t g = 0; g < program->groupCount(); ++g) {
        const BGroup* group = program->group(g);
        if (!group)
            continue;
        char count[32];
        if (group->zoneCount == 1)
            std::snprintf(count, sizeof count, " (1 zone)   ");
        else
            std::snprintf(count, sizeof count, " (%d zones)   ", int(group->zoneCount));
        addMenuItem(menu, groups, group->name + count, kZoneGroupEntryBase + g);
    }
}

void fillZoneEditPopup(QV::QGL::PopupMenu& popup)
{
    auto add = [](QV::QGL::PopupMenu& to, std::span<const EditMenuEntry> entries) {
        for (const EditMenuEntry& entry : entries) {
            if (entry.value < 0) {
                to.addSeparator();
                continue;
            }
            const int32_t index = to.addItem(entry.text, nullptr, entry.value);
            if (entry.subMenu)
                to.setSubMenu(index, std::make_unique<QV::QGL::PopupMenu>());
        }
    };
    add(popup, kZoneEntries);
    for (int32_t i = 0; i < popup.itemCount(); ++i)
        if (popup.item(i)->id == kZoneBatchTools)
            if (QV::QGL::PopupMenu* tools = popup.subMenu(i))
                add(*tools, kBatchToolEntries);
}

void fillMoveToGroupPopup(QV::QGL::PopupMenu& popup, BEngine* engine, int32_t instrument)
{
    if (!engine || instrument < 0 || instrument > kMaxAddress)
        return;
    const BProgram* program = engine->rack().program(instrument);
    QV::QGL::PopupMenu* groups = nullptr;
    for (int32_t i = 0; i < popup.itemCount() && !groups; ++i)
        if (popup.item(i)->id == kZoneMoveToExistingGroup)
            groups = popup.subMenu(i);
    if (!program || !groups)
        return;
    groups->removeAllItems();
    for (int32_t g = 0; g < program->groupCount(); ++g) {
        const BGroup* group = program->group(g);
        if (!group)
            continue;
        char count[32];
        if (group->zoneCount == 1)
            std::snprintf(count, sizeof count, " (1 zone)   ");
        else
            std::snprintf(count, sizeof count, " (%d zones)   ", int(group->zoneCount));
        groups->addItemString(group->name + count, nullptr, kZoneGroupEntryBase + g);
    }
}

void runZonePopupAction(const QV::QGL::PopupMenu& holder, Module* panel, int32_t instrument, int32_t currentGroup)
{
    if (!panel || holder.selectedIndex() < 0)
        return;
    const int64_t value = holder.selectedId();
    if (value >= kZoneGroupEntryBase)
        runZoneEditValue(kZoneMoveToExistingGroup, int32_t(value - kZoneGroupEntryBase), *panel, instrument,
                         currentGroup);
    else
        runZoneEditValue(int32_t(value), -1, *panel, instrument, currentGroup);
}

void runZoneEditAction(QV::QGL::PopupMenuControlBase& menu, const MenuPath& picked, Module* panel,
                       int32_t instrument, int32_t currentGroup)
{
    if (!panel || !panel->engine() || picked.empty())
        return;
    // A pick inside the existing-groups sub-menu counts as its value.
    for (std::size_t depth = 1; depth < picked.size(); ++depth) {
        const MenuPath prefix(picked.begin(), picked.begin() + std::ptrdiff_t(depth));
        if (menu.entryValueAtPath(prefix) == kZoneMoveToExistingGroup) {
            runZoneEditValue(kZoneMoveToExistingGroup, menu.entryValueAtPath(picked) - kZoneGroupEntryBase, *panel,
                             instrument, currentGroup);
            return;
        }
    }
    const int32_t value = menu.entryValueAtPath(picked);
    // A pick of the sub-menu entry itself moves no zone.
    runZoneEditValue(value, -1, *panel, instrument, currentGroup);
}

void runZoneEditValue(int32_t value, int32_t target, Module& panel, int32_t instrument, int32_t currentGroup)
{
    BEngine* engine = panel.engine();
    MappingEditOps* ops = installedMappingEditOps();
    BProgram* program = engine ? engine->rack().program(instrument) : nullptr;
    if (!engine || !ops || !program || value < 0 || value > kZoneRootToHigh || value == kZoneBatchTools)
        return;
    // The commands on the selected zones do nothing without one, as a
    // delete: no edit to save and no step in the undo list. A clone group
    // is still made from the current zone alone.
    const bool onSelection = value == kZoneCut || value == kZoneDelete || value == kZoneMoveToNewEmptyGroup ||
                             value == kZoneMoveToExistingGroup || value == kZoneSplitEmpty ||
                             value == kZoneSplitClone || value >= kZoneAutoFadeKey;
    if (onSelection && selectedZones(*program).empty())
        return;
    // Copy and Duplicate with no zone to copy leave the clipboard as it is:
    // the zones copied before still paste, and nothing is left to undo.
    if ((value == kZoneCopy || value == kZoneDuplicate) && !hasCopyableSelection(*program))
        return;
    bool notice = true;
    switch (value) {
    case kZoneCut:
        ops->copySelectedZones(*engine, instrument);
        ops->deleteSelectedZones(*engine, instrument);
        ops->instrumentChanged(*engine, instrument, kChangeZonesRemoved, 0, 0);
        break;
    case kZoneCopy:
        ops->copySelectedZones(*engine, instrument);
        panel.refresh();
        notice = false;
        break;
    case kZonePaste: notice = paste(*engine, *ops, instrument, currentGroup); break;
    case kZoneDelete:
        ops->deleteSelectedZones(*engine, instrument);
        ops->instrumentChanged(*engine, instrument, kChangeZonesRemoved, 0, 0);
        break;
    case kZoneDuplicate:
        ops->copySelectedZones(*engine, instrument);
        panel.refresh();
        notice = paste(*engine, *ops, instrument, currentGroup);
        break;
    case kZoneExchangeSample:
        // The zone playing another file is an edit: marked, so that the
        // instrument asks to be saved and undo steps back over it.
        notice = ops->exchangeZoneSample(*engine, instrument);
        if (notice)
            ops->instrumentChanged(*engine, instrument, kChangeMappingValues, 0, 0);
        break;
    case kZoneSelectAll: ops->selectAllZones(*engine, instrument); break;
    case kZoneDeselectAll: ops->deselectAllZones(*engine, instrument); break;
    case kZoneMoveToNewEmptyGroup:
    case kZoneMoveToNewCloneGroup:
        moveToNewGroup(*engine, *ops, *program, instrument, value == kZoneMoveToNewCloneGroup);
        break;
    case kZoneMoveToExistingGroup: moveToExistingGroup(*engine, *ops, *program, instrument, target); break;
    case kZoneSplitEmpty:
    case kZoneSplitClone: notice = splitIntoGroups(*engine, *ops, *program, instrument, value == kZoneSplitClone); break;
    case kZoneAutoFadeKey:
    case kZoneAutoFadeVelocity:
        for (int32_t z : selectedZones(*program))
            ops->autoCrossfadeZone(*engine, instrument, z, value == kZoneAutoFadeVelocity ? 1 : 0);
        ops->instrumentChanged(*engine, instrument, kChangeMappingValues, 0, 0);
        break;
    case kZoneRemoveFadeKey:
    case kZoneRemoveFadeVelocity:
        for (int32_t z : selectedZones(*program))
            ops->removeZoneFades(*engine, instrument, z, value == kZoneRemoveFadeVelocity ? 1 : 0);
        ops->instrumentChanged(*engine, instrument, kChangeMappingValues, 0, 0);
        break;
    default: // 18 .. 20: root keys
        for (int32_t z : selectedZones(*program)) {
            const BZone* zone = program->zone(z);
            const int32_t low = zone->lowKey, high = zone->highKey;
            const int32_t root = value == kZoneRootToLow ? low : value == kZoneRootToHigh ? high : low + (high - low) / 2;
            ops->setZoneMapValue(*engine, instrument, z, kMapRootKey, root);
        }
        ops->instrumentChanged(*engine, instrument, kChangeMappingValues, 0, 0);
        break;
    }
    if (notice)
        queueInstrumentNotice(panel, instrument);
}
