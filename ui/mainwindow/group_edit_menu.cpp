/*
 * Builds the menu of group commands from one table and runs the picked command on the groups of
 * one instrument. Both menu forms hand their pick to runGroupEditValue, which fetches the
 * installed MappingEditOps and the program and switches on the entry's value. Helpers that change
 * groups report to instrumentChanged, and the cases that end in a break then queue a notice for
 * the panel. The last exported and the last imported path are kept in function statics, so the
 * file dialogs open in the folder used before, whatever the instrument.
 */
#include "ui/mainwindow/group_edit_menu.h"

#include "ui/mainwindow/edit_menu_support.h"
#include "ui/mainwindow/zone_edit_menu.h"

#include "ui/controls/mapping_edit_ops.h"

#include "app/cursor_kinds.h"
#include "app/engine_dialogs.h"
#include "app/file_dialog.h"
#include "app/module.h"

#include "engine/paths/path.h"
#include "engine/settings/preferences.h"
#include "engine/model/engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_saving.h"

#include "ui/toolkit/popup_menu.h"
#include "varave/gp/message_box.h"

#include <string>
#include <utility>

namespace {

constexpr int32_t kGroupFileSaveDialog = 7;
constexpr int32_t kGroupFileLoadDialog = 23;
constexpr int32_t kSaveModePatchOnly = 0;
constexpr int32_t kSaveModeWithSamples = 1;

// The rows appear in this order, but actions go by value, so a row can move without touching
// runGroupEditValue. A value below zero becomes a separator in fillGroupEditPopup, so a command
// needs 0 or more.
constexpr EditMenuEntry kEntries[] = {
    {kGroupSetEditFlag, "Set Edit flag for selected group(s)"},
    kEditMenuSeparator,
    {kGroupDelete, "Delete selected group(s)"},
    {kGroupPurgeEmpty, "Purge empty groups"},
    kEditMenuSeparator,
    {kGroupCopy, "Copy selected group(s)"},
    {kGroupCut, "Cut selected group(s)"},
    {kGroupDuplicate, "Duplicate group(s)"},
    {kGroupPasteWithSamples, "Paste group(s) with samples   "},
    {kGroupPasteWithoutSamples, "Paste group(s) w/o samples   "},
    kEditMenuSeparator,
    {kGroupExport, "Export edited group"},
    {kGroupImport, "Import group"},
};

// The group files of this run of the program.
BPath& lastExportedGroupFile()
{
    // Built on the first call and returned by reference: exportCurrentGroup stores a new path by
    // assigning to the call.
    static BPath path;
    return path;
}

// Set by importGroupFile before it loads, so the folder is remembered even when the file turns out
// not to load.
BPath& lastImportedGroupFile()
{
    static BPath path;
    return path;
}

QV::UIA::WindowBase* dialogParent(BEngine& engine)
{
    // Gives null for an engine without dialogs or with dialogs of another type; the file dialog is
    // then made with a null parent.
    auto* dialogs = dynamic_cast<ZantrelEngineDialogs*>(engine.engineDialogs());
    return dialogs ? dialogs->parentWindow() : nullptr;
}

std::string leafName(const BPath& path)
{
    // A path without elements would ask for index -1, so it gives an empty string.
    const int32_t count = path.elementCount();
    return count > 0 ? path.element(count - 1) : std::string();
}

// A copy takes the selected groups and the current one: an instrument with
// neither (one without groups) would put no group on the clipboard in place
// of the ones copied before.
bool hasCopyableGroup(const BProgram& program)
{
    // With three groups, none selected and activeGroupIdx 1, this is true at g = 1; with
    // activeGroupIdx -1 it runs through and gives false.
    for (int32_t g = 0; g < program.groupCount(); ++g)
        if (const BGroup* group = program.group(g);
            group && (group->selectedInGroupEditor || g == program.editor.activeGroupIdx))
            return true;
    return false;
}

void pasteGroups(BEngine& engine, MappingEditOps& ops, int32_t instrument, bool withSamples)
{
    const int32_t result = ops.pasteGroups(engine, instrument, withSamples);
    // Results 1 to 6 are the ones that bring up the message; 0 and values outside that range pass
    // without one.
    if (result >= 1 && result <= 6)
        showEditMenuMessage("Pasting failed", QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok);
    ops.instrumentChanged(engine, instrument, kChangeGroupsPasted, 0, 0);
}

void deleteGroups(BEngine& engine, MappingEditOps& ops, int32_t instrument)
{
    // Looks the program up anew on each call, so that no program pointer is held across the
    // deletion. A missing program counts as no groups and no zones.
    const auto counts = [&] {
        const BProgram* program = engine.rack().program(instrument);
        return program ? std::pair(program->groupCount(), program->zoneCount()) : std::pair(0, 0);
    };
    // Whether anything was deleted is told by the counts: 4 groups with 20 zones before and 3 with
    // 15 after is a change, equal pairs are none.
    const auto before = counts();
    ops.deleteSelectedGroups(engine, instrument);
    // Called off at the question (or the last group kept): no edit to
    // save and no step for the undo list.
    if (counts() != before)
        ops.instrumentChanged(engine, instrument, kChangeGroupsRemoved, 0, 0);
}

void exportCurrentGroup(Module& panel, BEngine& engine, MappingEditOps& ops, int32_t instrument)
{
    // A missing program gives group -1 and no current group, which ends the export before a dialog
    // opens.
    const BProgram* program = engine.rack().program(instrument);
    const int32_t group = program ? program->editor.activeGroupIdx : -1;
    const BGroup* current = program ? program->group(group) : nullptr;
    if (!current)
        return;
    const bool volatileSamples = ops.hasFlaggedSamples(engine, instrument, group);
    CustomFileDialog dialog(dialogParent(engine));
    dialog.setKind(kGroupFileSaveDialog);
    if (!lastExportedGroupFile().isEmpty())
        dialog.setStartFolder(lastExportedGroupFile().parent());
    dialog.setCompressSamples(ops.groupUsesCompressedSamples(engine, instrument, group));
    // Volatile samples rule out a patch without its samples: the choice is disabled, and a mode
    // already standing on it is moved. The preference below decides just about the notice, not
    // about this restriction.
    if (volatileSamples) {
        dialog.disablePatchOnly(true);
        if (dialog.saveMode() == kSaveModePatchOnly)
            dialog.setSaveMode(kSaveModeWithSamples);
        if (gPreferences.saveDlgMode == 0)
            showEditMenuMessage("You must save your patch with samples because\nit contains volatile samples from "
                                "an import or destructive edit.",
                                QV::GP::MessageBoxIcon::information, QV::GP::MessageBoxButtons::ok);
    }
    const std::string suggested = groupExportFileName(current->name);
    if (!dialog.run(BPath(suggested.c_str())) || dialog.selectedCount() < 1)
        return;
    const BPath chosen = dialog.selectedPath(0);
    // Remembered before saving, so the next export starts in this folder even if the save fails.
    lastExportedGroupFile() = chosen;
    int32_t result = 0;
    {
        // The block ends the wait cursor before an error message can come up.
        ScopedCursor wait(kWaitCursor, &panel);
        result = ops.saveGroup(engine, instrument, group, chosen,
                               dialog.sampleSubFolderIsEmpty() ? BPath() : dialog.sampleSubFolder(), dialog.saveMode(),
                               dialog.absolutePath(), dialog.compressSamples());
    }
    // kFailedReported gets no message here, so that the user isn't told twice; other negative
    // results do.
    if (result < 0 && result != PatchSaveResult::kFailedReported)
        showEditMenuMessage("could not save group!", QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok);
}

void importWithDialog(Module& panel, BEngine& engine, int32_t instrument)
{
    CustomFileDialog dialog(dialogParent(engine));
    dialog.setKind(kGroupFileLoadDialog);
    // Tests for an existing file, so a path whose file is gone since no longer sets the start
    // folder.
    if (lastImportedGroupFile().isFile())
        dialog.setStartFolder(lastImportedGroupFile().parent());
    if (!dialog.run(BPath()) || dialog.selectedCount() < 1)
        return;
    const BPath picked = dialog.selectedPath(0);
    if (!picked.isEmpty())
        importGroupFile(picked, &panel, &engine, instrument);
}

} // namespace

std::string groupExportFileName(const std::string& groupName)
{
    std::string name;
    // Each replacement keeps the length ("/" to "_", ".." to "__"), so the four extra characters
    // for ".zqg" are enough.
    name.reserve(groupName.size() + 4);
    for (std::size_t i = 0; i < groupName.size(); ++i) {
        const char c = groupName[i];
        if (c == '/' || c == '\\') {
            name += '_';
        } else if (c == '.' && i + 1 < groupName.size() && groupName[i + 1] == '.') {
            name += "__";
            // Steps over the second dot of the pair. "a/b" becomes "a_b", and "a...b" becomes
            // "a__.b", since the third dot has no dot after it.
            ++i;
        } else {
            name += c;
        }
    }
    BPath file((name + ".zqg").c_str());
    file.makeValidNames(false);
    // Takes the last element, so that no folder part can come along into the suggested name.
    return leafName(file);
}

void buildGroupEditMenu(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& path)
{
    addMenuEntries(menu, path, kEntries);
}

void fillGroupEditPopup(QV::QGL::PopupMenu& popup)
{
    for (const EditMenuEntry& entry : kEntries) {
        // The value goes in as the item's id, which runGroupPanelAction reads back with
        // selectedId().
        if (entry.value < 0)
            popup.addSeparator();
        else
            popup.addItem(entry.text, nullptr, entry.value);
    }
}

void runGroupEditAction(QV::QGL::PopupMenuControlBase& menu, const QV::QGL::MenuPath& picked, Module* panel,
                        BEngine* engine, int32_t instrument)
{
    if (!panel || !engine || instrument < 0 || picked.empty())
        return;
    runGroupEditValue(menu.entryValueAtPath(picked), *panel, *engine, instrument);
}

void runGroupPanelAction(const QV::QGL::PopupMenu& menu, Module* panel, BEngine* engine, int32_t instrument)
{
    if (!panel || !engine || instrument < 0 || menu.selectedIndex() < 0)
        return;
    runGroupEditValue(int32_t(menu.selectedId()), *panel, *engine, instrument);
}

void runGroupEditValue(int32_t value, Module& panel, BEngine& engine, int32_t instrument)
{
    MappingEditOps* ops = installedMappingEditOps();
    BProgram* program = engine.rack().program(instrument);
    if (!ops || !program)
        return;
    // With no group to copy, Copy, Cut and Duplicate keep the groups copied
    // before: they still paste, and nothing shows "Pasting failed".
    if ((value == kGroupCopy || value == kGroupCut || value == kGroupDuplicate) && !hasCopyableGroup(*program))
        return;
    // A break leads to the notice at the end, a return skips it: copying leaves the instrument
    // alone, and importGroupFile queues its own notice.
    switch (value) {
    case kGroupDelete: deleteGroups(engine, *ops, instrument); break;
    case kGroupPurgeEmpty: {
        // With no empty group to purge nothing changed: nothing to save and
        // no step in the undo list.
        const int32_t before = program->groupCount();
        ops->purgeEmptyGroups(engine, instrument);
        if (const BProgram* after = engine.rack().program(instrument); after && after->groupCount() != before)
            ops->instrumentChanged(engine, instrument, kChangeGroupsRemoved, 0, 0);
        break;
    }
    // Writes the flag of each group, so it's also cleared: with groups 0 to 3, group 2 selected
    // and group 0 current, 0 and 2 get the flag and 1 and 3 lose it.
    case kGroupSetEditFlag:
        // The current group is part of the selection, as for a copy, and
        // always takes part in edits.
        for (int32_t g = 0; g < program->groupCount(); ++g)
            if (BGroup* group = program->group(g))
                group->selectedForEdit = group->selectedInGroupEditor || g == program->editor.activeGroupIdx;
        break;
    case kGroupCopy: ops->copySelectedGroups(engine, instrument); return;
    case kGroupCut:
        // The copy has to come first, while the groups still exist. If the deletion is called off,
        // the copied groups stay on the clipboard.
        ops->copySelectedGroups(engine, instrument);
        deleteGroups(engine, *ops, instrument);
        break;
    case kGroupPasteWithSamples:
    case kGroupPasteWithoutSamples: pasteGroups(engine, *ops, instrument, value == kGroupPasteWithSamples); break;
    case kGroupDuplicate:
        // Goes through the clipboard, so the duplicated groups replace what was copied before.
        ops->copySelectedGroups(engine, instrument);
        pasteGroups(engine, *ops, instrument, true);
        break;
    case kGroupExport: exportCurrentGroup(panel, engine, *ops, instrument); return;
    case kGroupImport: importWithDialog(panel, engine, instrument); return;
    default: return;
    }
    queueInstrumentNotice(panel, instrument);
}

void importGroupFile(const BPath& path, Module* panel, BEngine* engine, int32_t instrument)
{
    MappingEditOps* ops = installedMappingEditOps();
    if (!engine || !ops)
        return;
    // The loader fills a group that exists already, so one is added first. A negative index means
    // none was made, and the import ends without a message.
    const int32_t group = ops->addGroup(*engine, instrument, -1);
    if (group < 0)
        return;
    lastImportedGroupFile() = path;
    const int32_t result = ops->loadGroupFile(*engine, instrument, group, path);
    if (result == 0 || result == 1) {
        if (BProgram* program = engine->rack().program(instrument)) {
            // The new group joins the edit selection when the other groups all have the flag. One
            // group without it turns this off; as the sole group, the new one gets the flag.
            bool all = true;
            for (int32_t g = 0; g < program->groupCount(); ++g)
                if (const BGroup* other = program->group(g); other && g != group && !other->selectedForEdit)
                    all = false;
            if (BGroup* added = program->group(group))
                added->selectedForEdit = all;
        }
        // The new group is an edit: saved on the question at closing, and
        // a step of the undo list.
        ops->instrumentChanged(*engine, instrument, kChangeGroupsAdded, 0, 0);
    } else {
        // The group made for the file goes again: a failed import leaves
        // the instrument as it was.
        ops->removeEmptyGroup(*engine, instrument, group);
        // Negative results and 2 to 6 are reported here; a result above 6 removes the group
        // without a message.
        if (result <= 6) {
            const std::string text = "\"" + leafName(path) +
                                     "\" could not be loaded.\n\nThe file format is not supported or corrupt.";
            showEditMenuMessage(text, QV::GP::MessageBoxIcon::error, QV::GP::MessageBoxButtons::ok);
        }
    }
    if (panel)
        queueInstrumentNotice(*panel, instrument);
}
