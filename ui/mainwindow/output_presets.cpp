/*
 * Builds the preset and batch menu of the output section and carries out what the user picks in
 * it: saving, loading and deleting presets, writing the defaults per target, resetting, and
 * re-routing instruments in bulk. buildOutputPresetMenu() fills the menu and a path list together,
 * and runOutputPresetPick() later reads the same pair, so neither may change in between. The two
 * batch jobs that create channels first let planBatch() count and ask, then work from its copy of
 * the old state. Loading and resetting refresh the channel editor and then reattach the
 * instruments.
 */
#include "ui/mainwindow/output_presets.h"

#include "app/file_dialog.h"
#include "app/form_manager.h"
#include "app/module.h"
#include "ui/mainwindow/output_dialogs.h"
#include "ui/mainwindow/output_channel_editor.h"

#include "engine/base/message_box.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/patchio/output_configuration_files.h"
#include "engine/paths/program_folders.h"

#include "ui/toolkit/frame.h"
#include "ui/toolkit/popup_menu.h"

#include "varave/gp/message_box.h"

#include <array>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;
namespace Answer = QV::GP::MessageBoxResult;

namespace {

constexpr int32_t kSlots = BBank::kSlotCount;
// The parameter through which mergeGroupOutputs() writes -1, the value hasGroupOutputs() takes for
// a group without an output of its own.
constexpr int32_t kGroupOutputTag = 367;

struct DefaultTarget {
    int32_t id;
    const char* text;
    const char* file;
};
// The targets the menu offers, in its order; the audio-unit file (1005) has
// no entry and "All Formats" leaves it out.
constexpr DefaultTarget kTargets[] = {
    {kStandaloneDefaultId, "Standalone", "outputs_sta.cfg"},
    {kVstDefaultId, "VST Plugin", "outputs_vst.cfg"},
    {kVst8DefaultId, "VST Plugin (8 out)", "outputs_vst_8.cfg"},
    {kVst16DefaultId, "VST Plugin (16 out)", "outputs_vst_16.cfg"},
    {kAaxDefaultId, "AAX Plugin", "outputs_rtas.cfg"},
};
// The order in which "All Formats" writes its files, and so also the order of the names in the
// message about failed ones. It differs from the order in the menu.
constexpr int32_t kAllFormatsOrder[] = {kVstDefaultId, kVst8DefaultId, kVst16DefaultId, kAaxDefaultId,
                                        kStandaloneDefaultId};

int32_t show(const char* text, int32_t icon, int32_t buttons, int32_t answer)
{
    return BMessageBox().show(BString(text), icon, buttons, answer);
}

// The instruments on strips that no longer exist go to channel 0; so do
// those whose strip became an aux return, which no instrument plays into.
// Every instrument then plays its strip's width, which the preset may have
// changed. The caller holds the engine lock.
void reattachInstruments(OutputChannelEditor& ops)
{
    outputConfigurationServices().rerouteInstruments(ops.engine());
}

std::string instrumentName(OutputChannelEditor& ops, int32_t slot)
{
    // An instrument goes by the first program of its slot, hence slot times programs per slot. A
    // slot without a program gives an empty name.
    const BProgram* program = ops.engine().rack().program(slot * BProgramContainer::kPrograms);
    return program ? std::string(program->name.text()) : std::string();
}

// What one strip was like before the batch: its width, its level and the rack slots that played
// into it. These are copies, since the strips themselves are deleted and renumbered while the
// batch runs.
struct ChannelPlan {
    int32_t count = 0;
    float level = 1.0f;
    std::array<bool, kSlots> slots{};
    int32_t flagged() const
    {
        int32_t n = 0;
        for (bool on : slots)
            n += on ? 1 : 0;
        return n;
    }
};
using BatchPlan = std::array<ChannelPlan, OutputChannelEditor::kStrips>;

bool hasGroupOutputs(const BEngine& engine)
{
    // Goes through the programs of all slots, not just the loaded one in front, and stops at the
    // first group with its own output. The null test in the loop condition skips empty addresses.
    for (int32_t address = 0; address < kSlots * BProgramContainer::kPrograms; ++address) {
        const BProgram* program = engine.rack().program(address);
        for (int32_t g = 0; program && g < program->groupCount(); ++g)
            if (const BGroup* group = program->group(g); group && group->outputTarget != -1)
                return true;
    }
    return false;
}

void mergeGroupOutputs(BEngine& engine)
{
    const int32_t none = -1;
    for (int32_t address = 0; address < kSlots * BProgramContainer::kPrograms; ++address) {
        const BProgram* program = engine.rack().program(address);
        // Written for each group, including those that already hold -1, so that afterwards
        // hasGroupOutputs() finds none.
        for (int32_t g = 0; program && g < program->groupCount(); ++g)
            SetEngineParameter(engine, address, BParTag(kGroupOutputTag), 1, &none, 0, g, 0, true, false, true);
    }
}

// Fills the plan of the instruments (all, or those on channel 0) and checks
// it before anything changes: a plan beyond the audio channels, or a "No"
// to merging group outputs, leaves the section as it was. Only then does
// the first-channel mode delete the ordinary channels no instrument uses.
bool planBatch(OutputChannelEditor& ops, bool firstChannelOnly, BatchPlan& plan)
{
    plan = {};
    std::array<bool, OutputChannelEditor::kStrips> usedByAny{};
    bool anyFlagged = false;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const int32_t c = ops.slotOutput(slot);
        if (c < 0 || c >= OutputChannelEditor::kStrips)
            continue;
        // Marked before the mode is looked at: in first-channel mode a strip used by an instrument
        // outside channel 0 must still count as used, or it would be deleted below.
        usedByAny[size_t(c)] = true;
        if (firstChannelOnly && c != 0)
            continue;
        // Instruments on an aux strip are not flagged, so the batch leaves their routing alone.
        if (ops.isOrdinary(c)) {
            plan[size_t(c)].count = ops.channelCount(c);
            plan[size_t(c)].level = ops.level(c);
            plan[size_t(c)].slots[size_t(slot)] = true;
            anyFlagged = true;
        }
    }
    // With no instrument on an ordinary channel 0 there is nothing to split, and then no strip is
    // deleted either.
    const bool deleteUnused = firstChannelOnly && anyFlagged;
    // Adds up the audio channels the section would have after the batch. A strip to be split
    // counts its width once per instrument, an aux its own width. When clearing, a stereo strip
    // with three instruments, an unused stereo strip and a stereo aux give 2 * 3 + 0 + 2 = 8.
    int32_t total = 0;
    for (int32_t s = 0; s < ops.usedStripCount(); ++s) {
        if (ops.auxIndex(s) >= 0)
            total += ops.channelCount(s);
        else if (!firstChannelOnly || s == 0)
            total += ops.channelCount(s) * plan[size_t(s)].flagged();
        else if (!deleteUnused || usedByAny[size_t(s)])
            total += ops.channelCount(s);
    }
    // A total equal to kAudioChannels is refused as well, not just a larger one.
    if (total >= OutputChannelEditor::kAudioChannels) {
        show(kTooManyChannelsText, Icon::error, Buttons::ok, Answer::ok);
        return false;
    }
    // The question comes after the channel count, so the user is not asked about a batch that
    // could not run anyway.
    if (hasGroupOutputs(ops.engine())) {
        if (show(kMergeGroupOutputsText, Icon::information, Buttons::yesNo, Answer::yes) != Answer::yes)
            return false;
        mergeGroupOutputs(ops.engine());
    }
    // Runs from the last strip down, so a deletion moves only strips already visited. Strip 0
    // stays. The plan needs no shift of its own, because in this mode strip 0 alone has flagged
    // slots.
    if (deleteUnused)
        for (int32_t s = OutputChannelEditor::kStrips - 1; s >= 1; --s)
            if (ops.isOrdinary(s) && !usedByAny[size_t(s)]) {
                ops.deleteOutputChannel(s);
                // Later strips moved down one: so did what used them.
                for (int32_t t = s; t + 1 < OutputChannelEditor::kStrips; ++t)
                    usedByAny[size_t(t)] = usedByAny[size_t(t + 1)];
            }
    return true;
}

void busy(const OutputPresetServices& services, bool on)
{
    if (services.setBusy)
        services.setBusy(on);
}

// The top-level item of `root` whose sub-menu tree holds `menu`.
const QV::QGL::PopupMenuItem* topLevelItemOf(QV::QGL::PopupMenu& root, QV::QGL::PopupMenu* menu)
{
    // Climbs until the parent is the root, so a pick in a nested folder leads to the entry it
    // hangs under. The root itself has no such entry and gives null.
    while (menu && menu->parentMenu() && menu->parentMenu() != &root)
        menu = menu->parentMenu();
    for (int32_t i = 0; menu && i < root.itemCount(); ++i)
        if (root.subMenu(i) == menu)
            return root.item(i);
    return nullptr;
}

} // namespace

BPath outputPresetFolder()
{
    BPath folder = defaultDataFolder();
    // An empty path means that there is no data folder; saving then returns false before any
    // dialog opens.
    if (folder.isEmpty() || !folder.append(BPath(kOutputPresetFolderName, true)))
        return BPath();
    if (!folder.isFolderOnDisk())
        folder.createFolders(false);
    return folder;
}

const char* outputDefaultFileName(int32_t id)
{
    // This target is missing from kTargets, so it is answered here; its file can still be written
    // by id.
    if (id == kAudioUnitDefaultId)
        return "outputs_au.cfg";
    for (const DefaultTarget& target : kTargets)
        if (target.id == id)
            return target.file;
    return nullptr;
}

bool writeOutputDefaults(OutputChannelEditor& ops, int32_t id)
{
    const auto writeOne = [&](int32_t one) {
        const char* name = outputDefaultFileName(one);
        BPath file = defaultDataFolder();
        if (!name || file.isEmpty())
            return false;
        // createFolders() returning 0 counts as success. A folder that cannot be made fails this
        // one target and lets the others go on.
        if (!file.isFolderOnDisk() && file.createFolders(false) != 0)
            return false;
        return file.append(BPath(name)) && writeOutputConfiguration(ops.engine(), file, true);
    };
    // An unknown id is turned away before anything is written. This also guarantees that the file
    // names joined into the message below are never null.
    if (id != kAllFormatsId && !outputDefaultFileName(id))
        return false;
    // Every target is tried; the user hears once of all that failed.
    std::vector<int32_t> ids{id};
    if (id == kAllFormatsId)
        ids.assign(std::begin(kAllFormatsOrder), std::end(kAllFormatsOrder));
    std::string failed;
    // Two failures read as "outputs_vst.cfg, outputs_sta.cfg".
    for (int32_t one : ids)
        if (!writeOne(one))
            failed += (failed.empty() ? "" : ", ") + std::string(outputDefaultFileName(one));
    if (!failed.empty())
        tellOutputFilesNotWritten(failed);
    return failed.empty();
}

bool isInsidePresetFolder(const BPath& path, const BPath& folder)
{
    namespace fs = std::filesystem;
    const fs::path inner(path.toText(false, BPath::kPosix));
    // The comparison works on the text of the paths, so it also serves for a file that is yet to
    // be written.
    const fs::path outer = fs::path(folder.toText(false, BPath::kPosix)).lexically_normal();
    // A relative path would depend on the current directory and is refused.
    if (inner.empty() || outer.empty() || !inner.is_absolute())
        return false;
    // A ".." anywhere could climb out past the common start: refused
    // outright rather than resolved.
    for (const fs::path& element : inner)
        if (element == "..")
            return false;
    // For the folder /data/P, the file /data/P/Live/a.cfg gives "Live/a.cfg" and passes. The
    // folder itself gives ".", and /data/P2/a.cfg gives "../P2/a.cfg"; both are refused. A plain
    // comparison of leading characters would have let the last one through. Paths with different
    // roots give an empty result.
    const fs::path relative = inner.lexically_normal().lexically_relative(outer);
    return !relative.empty() && relative != "." && *relative.begin() != "..";
}

void buildOutputPresetMenu(QV::QGL::PopupMenu& menu, std::vector<BPath>& paths)
{
    // Entries and paths are dropped together, since the ids of old entries would index the wrong
    // files in a new list.
    menu.clear(false);
    menu.removeAllItems();
    paths.clear();
    const BPath folder = outputPresetFolder();
    menu.addItem("Save output section preset as...   ", nullptr, kSaveOutputPresetId);
    auto targets = std::make_unique<QV::QGL::PopupMenu>();
    targets->addItem("All Formats", nullptr, kAllFormatsId);
    for (const DefaultTarget& target : kTargets)
        targets->addItem(target.text, nullptr, target.id);
    menu.setSubMenu(menu.addItem("Save current output section state as default for   ", nullptr, kSaveDefaultMenuId),
                    std::move(targets));
    auto deletes = std::make_unique<QV::QGL::PopupMenu>();
    // Entries for deleting and for loading go into the same paths list, so one lookup by id serves
    // both. What the pick does with the path depends on the sub-menu it came from.
    addPresetFolderItems(paths, folder, *deletes, "CFG");
    // Without presets the sub-menu is dropped and no delete entry appears.
    if (deletes->itemCount() > 0)
        menu.setSubMenu(menu.addItem(kDeletePresetText, nullptr, kDeletePresetMenuId), std::move(deletes));
    auto batch = std::make_unique<QV::QGL::PopupMenu>();
    batch->addItem("Clear output section and create one individual channel for each loaded instrument", nullptr,
                   kBatchClearId);
    batch->addItem("Rename output section channels according to assigned instruments ", nullptr, kBatchRenameId);
    batch->addItem("Split instruments routed to first output channel to individual outputs ", nullptr,
                   kBatchSplitId);
    menu.setSubMenu(menu.addItem("Batch functions   ", nullptr, kBatchMenuId), std::move(batch));
    menu.addItem("Reset Output Section (to Targets Default)   ", nullptr, kResetOutputsId);
    addPresetFolderItems(paths, folder, menu, "CFG");
}

bool runOutputPresetPick(OutputChannelEditor& ops, const OutputPresetServices& services, QV::QGL::PopupMenu& root,
                         const std::vector<BPath>& paths)
{
    // The pick may sit in a nested menu, so the menu that holds it is looked up first; an id has a
    // meaning only together with that menu.
    QV::QGL::PopupMenu* chosen = root.findSelectedMenu();
    if (!chosen)
        return false;
    const int64_t id = chosen->selectedId();
    // Ids outside the list give null, so an id that is no preset index never reads past the end of
    // paths.
    const auto preset = [&]() -> const BPath* {
        return id >= 0 && id < int64_t(paths.size()) ? &paths[size_t(id)] : nullptr;
    };
    if (chosen == &root) {
        if (id == kSaveOutputPresetId)
            return saveOutputPresetAs(ops, services);
        if (id == kResetOutputsId) {
            resetOutputSection(ops);
            return true;
        }
        // Presets listed directly in the root load from here; those in sub-folders have another
        // chosen menu and reach the load at the end.
        if (const BPath* path = preset(); path && id < 1000)
            return loadOutputPreset(ops, *path);
        return false;
    }
    const QV::QGL::PopupMenuItem* top = topLevelItemOf(root, chosen);
    if (!top)
        return false;
    if (top->id == kSaveDefaultMenuId)
        return writeOutputDefaults(ops, int32_t(id));
    if (top->id == kBatchMenuId) {
        if (id == kBatchClearId)
            return clearAndCreateChannelPerInstrument(ops, services);
        if (id == kBatchRenameId) {
            // The rename itself takes no lock, so it is taken here; the two other batch functions
            // hold their own when they call it.
            EngineLock lock(ops.engine(), -1);
            renameChannelsAfterInstruments(ops, 0);
            return true;
        }
        if (id == kBatchSplitId)
            return splitFirstChannelInstruments(ops, services);
        return false;
    }
    const BPath* path = preset();
    if (!path)
        return false;
    // Recognised by its caption, which buildOutputPresetMenu() takes from the same constant. Any
    // other sub-menu that gets this far is a folder of presets to load.
    if (top->text.find(kDeletePresetText) != std::string::npos)
        return deleteOutputPreset(*path);
    return loadOutputPreset(ops, *path);
}

bool loadOutputPreset(OutputChannelEditor& ops, const BPath& path)
{
    EngineLock lock(ops.engine(), -1);
    // A listed preset never names a file outside the preset folder.
    const bool loaded = isInsidePresetFolder(path, outputPresetFolder()) && loadOutputConfigurationFile(ops.engine(), path);
    // This and the reattaching run even when the load failed or was refused; only the return value
    // tells the difference.
    ops.refresh();
    reattachInstruments(ops);
    return loaded;
}

bool saveOutputPresetAs(OutputChannelEditor& ops, const OutputPresetServices& services)
{
    const BPath folder = outputPresetFolder();
    if (!services.saveDialog || folder.isEmpty())
        return false;
    // Repeats until the user picks a place inside the preset folder or cancels one of the two
    // dialogs.
    for (;;) {
        BPath chosen;
        if (!services.saveDialog(folder, kDefaultPresetName, chosen))
            return false;
        if (isInsidePresetFolder(chosen, folder)) {
            // The test ignores case, so "a.CFG" stays as it is. Another extension is kept and
            // added to: "a.txt" becomes "a.txt.cfg".
            if (chosen.extensionUpper() != "CFG")
                chosen.setText(chosen.toText(false, BPath::kNativeStyle) + ".cfg", BPath::kNativeStyle);
            if (writeOutputConfiguration(ops.engine(), chosen, true))
                return true;
            // A failed write ends the save with a message; the dialog does not come back for
            // another try.
            tellOutputFilesNotWritten(chosen.leaf().toText(false, BPath::kNativeStyle));
            return false;
        }
        const std::string text =
            "Please select a folder under\n" + folder.toText(false, BPath::kNativeStyle);
        if (BMessageBox().show(BString(text.c_str()), Icon::warning, Buttons::okCancel, Answer::ok) != Answer::ok)
            return false;
    }
}

bool deleteOutputPreset(const BPath& path)
{
    // A path outside the folder is never touched (nor asked about).
    if (!isInsidePresetFolder(path, outputPresetFolder()))
        return false;
    if (show(kDeletePresetQuestion, Icon::information, Buttons::yesNo, Answer::yes) != Answer::yes)
        return false;
    // A preset that went meanwhile is skipped.
    if (!path.exists())
        return false;
    // With the error code argument a file that cannot be removed gives false instead of an
    // exception.
    std::error_code error;
    return std::filesystem::remove(std::filesystem::path(path.toFileName().fullPath()), error);
}

void resetOutputSection(OutputChannelEditor& ops)
{
    EngineLock lock(ops.engine(), -1);
    // The configuration is replaced first, then the channel editor takes it over, and only then
    // are instruments moved off strips that are gone.
    resetOutputConfiguration(ops.engine(), false);
    ops.refresh();
    reattachInstruments(ops);
}

void renameChannelsAfterInstruments(OutputChannelEditor& ops, int32_t fromStrip)
{
    for (int32_t s = std::max(fromStrip, 0); s < ops.usedStripCount(); ++s) {
        if (!ops.isOrdinary(s))
            continue;
        // The first slot in rack order gives the name: with slots 2 and 5 on the same strip, slot
        // 2 wins. A strip without instruments keeps its name, and aux strips are passed over.
        for (int32_t slot = 0; slot < kSlots; ++slot)
            if (ops.slotOutput(slot) == s) {
                ops.setOutputName(s, instrumentName(ops, slot));
                break;
            }
    }
}

bool clearAndCreateChannelPerInstrument(OutputChannelEditor& ops, const OutputPresetServices& services)
{
    EngineLock lock(ops.engine(), -1);
    BatchPlan plan;
    // On false no channel has been created or deleted, so returning here leaves the section
    // intact.
    if (!planBatch(ops, false, plan))
        return false;
    const int32_t physical = ops.physicalOutputCount();
    // out is the physical output the next channel starts at. created counts the finished channels
    // and is at the same time the strip index the next one should get.
    int32_t out = 0;
    int32_t created = 0;
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        const int32_t c = ops.slotOutput(slot);
        // The slot's channel as the plan saw it: the creations below move
        // channels, so the plan is read by the slot.
        int32_t planned = -1;
        for (int32_t s = 0; s < OutputChannelEditor::kStrips && planned < 0; ++s)
            if (plan[size_t(s)].slots[size_t(slot)])
                planned = s;
        // Slots without an output, or whose strip was an aux at planning time, get no channel.
        if (c < 0 || planned < 0)
            continue;
        OutputCreationRequest request;
        request.outputs = 1;
        request.channelsPerOutput = plan[size_t(planned)].count;
        // Held at the number of physical outputs once they are used up. With 8 outputs and stereo
        // channels the starts are 0, 2, 4, 6 and then 8 for all that follow.
        request.firstPhysicalOutput = std::min(out, std::max(physical, 0));
        // Only the first creation clears the old section; later ones add to it. Otherwise each new
        // channel would wipe out the one before.
        request.deleteExisting = created == 0;
        request.ascending = true;
        busy(services, true);
        createOutputChannels(ops, request);
        busy(services, false);
        // If no ordinary strip stands at the expected index, the creation did not succeed. The
        // slot is skipped and created stays, so the next slot tries the same index.
        if (!ops.isOrdinary(created))
            continue;
        ops.setSlotOutput(slot, created);
        // The new channel takes over the level of the strip the instrument used to play into, read
        // from the plan because that strip is gone.
        ops.setOutputVolume(created, plan[size_t(planned)].level);
        out = std::min(out + request.channelsPerOutput, std::max(physical, 0));
        ++created;
    }
    renameChannelsAfterInstruments(ops, 0);
    return true;
}

bool splitFirstChannelInstruments(OutputChannelEditor& ops, const OutputPresetServices& services)
{
    EngineLock lock(ops.engine(), -1);
    BatchPlan plan;
    if (!planBatch(ops, true, plan))
        return false;
    const int32_t n = plan[0].flagged();
    // Read after planBatch(), which may have deleted strips, and before the creation, so it is the
    // index of the first new channel.
    const int32_t firstNew = ops.lastOrdinaryStrip() + 1;
    int32_t made = 0;
    // A single instrument already has channel 0 to itself, so nothing is created for it.
    if (n >= 2) {
        const int32_t width = ops.channelCount(0);
        // The new channels continue after the last physical output of channel 0: a stereo channel
        // on outputs 0 and 1 gives a start of 2. If its last audio channel is not connected, the
        // new ones are not connected either.
        const int32_t lastRoute = ops.route(ops.firstAudioChannel(0) + width - 1);
        OutputCreationRequest request;
        request.outputs = n - 1;
        request.channelsPerOutput = width;
        request.firstPhysicalOutput = lastRoute == OutputChannelEditor::kNotConnected
                                          ? OutputChannelEditor::kNotConnected
                                          : std::min(lastRoute + 1, ops.physicalOutputCount());
        request.ascending = true;
        const int32_t before = ops.usedStripCount();
        busy(services, true);
        createOutputChannels(ops, request);
        busy(services, false);
        // Counted from the strips that really appeared, which may be fewer than asked for; the
        // loop below hands out no more than these.
        made = ops.usedStripCount() - before;
    }
    int32_t next = 0;
    // With slots 0, 3 and 5 on channel 0, two channels are made: slot 3 gets the first, slot 5 the
    // second, and slot 0 stays. Without slot 0 the last flagged slot stays, because only n - 1
    // channels exist.
    for (int32_t slot = 1; slot < kSlots && next < made; ++slot) {
        if (!plan[0].slots[size_t(slot)] || ops.slotOutput(slot) != 0)
            continue;
        ops.setSlotOutput(slot, firstNew + next);
        // Each new channel starts at the level of channel 0, so the instrument is as loud as
        // before the split.
        ops.setOutputVolume(firstNew + next, plan[0].level);
        ++next;
    }
    // Channel 0, the new channels and the channels left beside them.
    renameChannelsAfterInstruments(ops, 0);
    return true;
}

OutputPresetServices outputPresetServices(ZantrelFormManager& manager)
{
    OutputPresetServices services;
    // Both functions hold a reference to the manager, so the services must not outlive it.
    services.saveDialog = [&manager](const BPath& folder, const std::string& name, BPath& chosen) {
        QV::QGL::Frame* frame = manager.hostingFrame();
        CustomFileDialog dialog(frame ? frame->window() : nullptr);
        dialog.setKind(6);
        // A preset of the section holds no samples: the sample save options
        // would do nothing, yet change the mode the next instrument save
        // starts with.
        dialog.setNoSaveOptions(true);
        dialog.setStartFolder(folder);
        // Cancelling, or closing the dialog without a file, returns false and leaves chosen as it
        // was.
        if (!dialog.run(BPath(name.c_str())) || dialog.selectedCount() < 1)
            return false;
        chosen = dialog.selectedPath(0);
        return true;
    };
    services.setBusy = [&manager](bool on) { manager.editContext().setBusy(on); };
    return services;
}
