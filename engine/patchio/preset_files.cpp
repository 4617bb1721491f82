/*
 * Loads and saves the preset files of single modules such as effects, effect chains and scripts.
 * Loading takes the engine lock, then sends binary classes to a reader that copies the whole
 * target first and undoes a failed read, and other classes to a text parser that works target by
 * target and gives back the effect slots it saved. On success both paths mark the instrument
 * changed, which also restarts its scripts. Saving builds a repository in memory under the shared
 * repository lock and replaces the target file only once the bytes are complete.
 */
#include "preset_files.h"

#include "engine/base/message_box.h"
#include "engine/files/patch_header.h"
#include "engine/paths/program_folders.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/patchio/bin_patch_data.h"
#include "engine/patchio/instrument_restore.h"
#include "engine/patchio/module_presets.h"
#include "engine/patchio/patch_data_writers.h"
#include "engine/patchio/patch_services.h"
#include "engine/patchio/sound_items.h"
#include "engine/patchio/textpatch/b_patch_parser.h"
#include "engine/patchio/textpatch/z2_patch_parser.h"
#include "engine/samples/replacing_file.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/serialisation/chunk_ids.h"
#include "engine/serialisation/file_table.h"

#include "sound/qvsound/chunk_items.h"
#include "varave/gp/message_box.h"

#include <array>
#include <exception>
#include <mutex>
#include <optional>
#include <vector>

namespace {

namespace Icon = QV::GP::MessageBoxIcon;
namespace Buttons = QV::GP::MessageBoxButtons;

// File classes as SER::patchFileClass answers them. 3 and 4 take the binary path; other values go
// to the text path, where 1 selects BFormatBParser and the rest BZ2PatchParser.
constexpr int32_t kTextFormatB = 1;
constexpr int32_t kBinaryPacked = 3;
constexpr int32_t kContainer = 4;
// Both text parsers' answer for a patch that is no preset (an instrument,
// say): it is put back quietly, as a binary file of another kind is.
constexpr int32_t kTextPresetOfAnotherKind = BZ2PatchParser::kWrongKind;
// loadTextPreset compares the result of either parser with this one constant, so the two values
// must stay equal.
static_assert(BFormatBParser::kWrongKind == kTextPresetOfAnotherKind);

void showError(const char* text) { BMessageBox().show(BString(text), Icon::error, Buttons::ok, 0); }

bool isBusChain(int32_t subIndex) { return subIndex >= kFirstBusChain && subIndex <= kLastBusChain; }

// The blocks of one slot table as they were, to be put back whole.
template <class T, size_t N>
struct SlotTableBackup {
    BParameterArraySer<T, N>* table = nullptr;
    // An empty optional records that the slot held no block, which restore() must tell apart from
    // a block with default values.
    std::array<std::optional<T>, N> blocks;

    explicit SlotTableBackup(BParameterArraySer<T, N>& t) : table(&t)
    {
        for (size_t i = 0; i < N; ++i)
            if (const T* block = t.slot(int(i)))
                blocks[i].emplace(*block);
    }
    void restore()
    {
        // A slot that was empty is released, so a block the preset added goes away. A slot that
        // was filled is reset first, since the load may have removed or replaced its block, and
        // then takes the saved copy.
        for (size_t i = 0; i < N; ++i) {
            if (!blocks[i]) {
                table->releaseSlot(int(i));
            } else if (T* block = table->resetSlot(int(i))) {
                *block = *blocks[i];
            }
        }
    }
};

// What a binary preset may change: every effect slot and modulator of the
// instrument (its groups, its own chain, its buses and sends) or the output
// strips' effects. A preset that fails part way is undone from here.
class PresetTargetBackup {
public:
    // Must be built before the preset is read into the module. An address at or above
    // kFirstOutputStripAddress copies the effects of all output strips; a lower one copies the
    // instrument's tables, and if no instrument is there the backup stays empty and restore() does
    // nothing.
    PresetTargetBackup(BEngine& engine, int32_t address) : engine_(engine)
    {
        if (address >= kFirstOutputStripAddress) {
            strips_.reserve(BOutputConfiguration::kStrips);
            for (const auto& strip : engine.rack().outputs.strips) {
                std::array<BParFX, BOutputConfiguration::OutputPartition::kEffects> copy;
                for (int32_t e = 0; e < BOutputConfiguration::OutputPartition::kEffects; ++e)
                    copy[size_t(e)] = strip.effects[e];
                strips_.push_back(copy);
            }
            return;
        }
        program_ = engine.rack().program(address);
        if (!program_)
            return;
        for (int32_t g = 0; g < program_->groupCount(); ++g) {
            BGroup* group = program_->group(g);
            if (!group)
                continue;
            groups_.push_back(group);
            groupEffects_.emplace_back(group->insertEffects);
            internals_.emplace_back(group->internalModulators);
            externals_.emplace_back(group->externalModulators);
        }
        chains_.emplace_back(program_->insertBus.effectBlocks);
        for (BInsertBus& bus : program_->buses)
            chains_.emplace_back(bus.effectBlocks);
        chains_.emplace_back(program_->sendBlocks);
    }

    // Puts every block back and rebuilds the objects (under the lock the
    // load holds).
    void restore()
    {
        if (!strips_.empty()) {
            for (size_t s = 0; s < strips_.size(); ++s)
                for (int32_t e = 0; e < BOutputConfiguration::OutputPartition::kEffects; ++e)
                    engine_.rack().outputs.strips[s].effects[e] = strips_[s][size_t(e)];
            engine_.rack().syncOutputEffectObjects(true, true, false, -1, -1, true);
            return;
        }
        if (!program_)
            return;
        for (auto& table : groupEffects_)
            table.restore();
        for (auto& table : internals_)
            table.restore();
        for (auto& table : externals_)
            table.restore();
        for (auto& table : chains_)
            table.restore();
        // The objects are synchronised only after all tables are back, so that they follow the old
        // blocks and not a mix of old and new.
        for (BGroup* group : groups_)
            group->syncModulatorObjects(true, false, false, true);
        program_->syncInsertEffectObjects(false, true, false, -1, true);
        for (BInsertBus& bus : program_->buses)
            bus.syncEffectObjects(false, true, false, -1, true);
        program_->syncFxSlotObjects(false, true, false, -1);
    }

private:
    BEngine& engine_;
    BProgram* program_ = nullptr;
    std::vector<BGroup*> groups_;
    std::vector<SlotTableBackup<BParFX, 8>> groupEffects_;
    std::vector<SlotTableBackup<BParInternalMod, 16>> internals_;
    std::vector<SlotTableBackup<BParExternalMod, 32>> externals_;
    std::vector<SlotTableBackup<BParFX, 8>> chains_;
    std::vector<std::array<BParFX, BOutputConfiguration::OutputPartition::kEffects>> strips_;
};

// Sets the engine's loading flag for the load and clears it on every way
// out.
class PresetLoadingMark {
public:
    explicit PresetLoadingMark(BEngine& engine) : engine_(engine) { engine_.patchLoading.store(true); }
    ~PresetLoadingMark() { engine_.patchLoading.store(previous_); }
    PresetLoadingMark(const PresetLoadingMark&) = delete;
    PresetLoadingMark& operator=(const PresetLoadingMark&) = delete;

private:
    BEngine& engine_;
    // Initialised before the constructor body stores true, so it holds the flag's earlier value. A
    // mark made while another is active therefore leaves the flag set when it ends.
    bool previous_ = engine_.patchLoading.load();
};

void restartScripts(BEngine& engine, int32_t address)
{
    if (address >= 0 && address < kFirstOutputStripAddress && engine.rack().program(address))
        engine.refreshScriptSlots(address, false);
}

void markChanged(BEngine& engine, int32_t address)
{
    if (address < 0 || address >= kFirstOutputStripAddress)
        return;
    engine.setInstrumentChanged(address, true, true, true);
    restartScripts(engine, address);
}

// Reads the preset through the object that createPreset makes for the kind and target, while the
// caller holds the engine lock. Returns 0 on success and -1 otherwise. A damaged or refused file
// shows a message; a valid patch of another kind, or a target for which createPreset gives
// nothing, ends without one.
int32_t loadBinaryPreset(BEngine& engine, const BPath& path, int32_t fileClass, int32_t address, int32_t group,
                         int32_t index, int32_t subIndex, int32_t kind)
{
    std::unique_ptr<SER::BinPatchData> data = SER::makeBinPatchData(fileClass, &engine, path);
    if (!data || !data->isValid()) {
        restartScripts(engine, address);
        // A preset file that is damaged (cut short, say) was still chosen
        // as one: say so rather than leave the choice without an answer.
        showError(kPresetUnreadableText);
        return -1;
    }
    if (data->header().u16(PatchHeaderField::kPatchKind) != PatchKind::kModulePreset)
        return -1;
    std::unique_ptr<Preset> preset = createPreset(&engine, kind, address, group, index, subIndex, false, false);
    if (!preset)
        return -1;
    // The data is already in memory; what the preset changes is kept so
    // that a refusal or a damaged body anywhere leaves the module as it was.
    PresetTargetBackup backup(engine, address);
    try {
        QV::GP::Stream& stream = data->stream();
        const std::unique_ptr<SER::ReadContext> context = SER::makePatchReadContext(&engine, path, data->header());
        SER::readFileTableChunk(*context, stream);
        // An address counts 128 instruments to a rack slot: address 300 gives slot 2, because 300
        // / 128 is 2 with 44 left over.
        context->currentSlot = address / 128;
        context->currentAddress = address;
        SER::readChunkHeader(*context, stream, SER::ChunkId::ModulePreset);
        SER::readObject(stream, *preset, *context);
    } catch (const SER::BWrongValue&) {
        // This handler stands before the general one so that a refusal gets its own message. In
        // both, the backup is restored before the box is shown, so the module is whole again by
        // then.
        backup.restore();
        showError(kPresetNotAllowedText);
        return -1;
    } catch (const std::exception&) {
        backup.restore();
        showError(kPresetUnreadableText);
        return -1;
    }
    markChanged(engine, address);
    return 0;
}

// The effect blocks a text preset may overwrite at one target.
BParameterArraySer<BParFX, 8>* textInsertChain(BProgram& program, int32_t group, int32_t subIndex)
{
    if (group >= 0) {
        BGroup* g = program.group(group);
        return g ? &g->insertEffects : nullptr;
    }
    if (isBusChain(subIndex))
        return &program.buses[subIndex - kFirstBusChain].effectBlocks;
    return &program.insertBus.effectBlocks;
}

// Loads a text preset into each target in turn. The affected effect slots are saved, chains are
// cleared, the parser works on the live engine, and a failure puts the saved blocks back.
// Messages, script restarts and refreshes wait until all targets are done, so several groups give
// one box at most.
int32_t loadTextPreset(BEngine& engine, const BPath& path, int32_t fileClass, int32_t address, int32_t group,
                       int32_t index, int32_t subIndex, int32_t kind)
{
    const bool formatB = fileClass == kTextFormatB;
    const bool insertKind = kind == PresetKind::kInsertEffect || kind == PresetKind::kInsertChain;
    // The format B parser is given no bus index in its loadPreset call, so an insert preset aimed
    // at a bus is turned away here, before anything is saved or cleared.
    if (formatB && insertKind && group == -1 && address < kFirstOutputStripAddress && isBusChain(subIndex)) {
        showError(kOldPresetOnBusText);
        return -1;
    }
    const int32_t bus = isBusChain(subIndex) ? subIndex - kFirstBusChain : -1;
    BProgram* program = address >= 0 && address < kFirstOutputStripAddress ? engine.rack().program(address) : nullptr;

    std::vector<int32_t> targets;
    // A group target means the groups selected for editing; the number passed in only switches
    // this on. With group 5 passed and groups 2 and 7 selected, the targets are 2 and 7. With none
    // selected the list is empty, the loop does not run and the result stays -1 without a message.
    if (group >= 0 && program) {
        for (int32_t g = 0; g < program->groupCount(); ++g)
            if (const BGroup* candidate = program->group(g); candidate && candidate->selectedForEdit)
                targets.push_back(g);
    } else {
        targets.push_back(-1);
    }

    int32_t result = -1;
    bool refused = false;
    bool unreadable = false;
    bool surround = false;
    for (const int32_t target : targets) {
        // A single effect is kept in element 0 whatever its slot number; a chain uses the element
        // of each slot. Saving slot 5 alone fills scratch[0] and saved[0]; saving a chain with an
        // effect in slot 5 fills scratch[5] and saved[5].
        std::array<BParFX, 8> scratch;
        std::array<bool, 8> saved{};
        for (BParFX& block : scratch)
            block.setDefaults();
        // The slots the preset may overwrite, by slot.
        BParFX* slots[8] = {};
        BParameterArraySer<BParFX, 8>* chain = program ? textInsertChain(*program, target, subIndex) : nullptr;
        if (kind == PresetKind::kInsertEffect && index >= 0 && index < 8) {
            if (program && chain)
                slots[0] = chain->slot(index);
            else if (address >= kFirstOutputStripAddress && index < BOutputConfiguration::OutputPartition::kEffects
                     && address - kFirstOutputStripAddress < BOutputConfiguration::kStrips)
                slots[0] = &engine.rack().outputs.strips[address - kFirstOutputStripAddress].effects[index];
        } else if (kind == PresetKind::kSendEffect && target < 0 && program) {
            slots[0] = program->sendBlocks.slot(index);
        }
        if (slots[0] && slots[0]->type != BParFX::kNone) {
            scratch[0] = *slots[0];
            saved[0] = true;
        }
        if ((kind == PresetKind::kInsertChain && chain) || (kind == PresetKind::kSendChain && target < 0 && program)) {
            BParameterArraySer<BParFX, 8>& table = kind == PresetKind::kInsertChain ? *chain : program->sendBlocks;
            for (int32_t j = 0; j < 8; ++j)
                if (BParFX* block = table.slot(j); block && block->type != BParFX::kNone) {
                    scratch[size_t(j)] = *block;
                    saved[size_t(j)] = true;
                    // Clearing the occupied slots keeps old effects from surviving where a shorter
                    // preset fills nothing in. A single effect is copied but not cleared.
                    block->setDefaults();
                }
        }

        bool notAllowed = false;
        if (formatB) {
            BFormatBParser parser(engine);
            result = parser.loadPreset(path, address, target, index, target == -1 && kind == PresetKind::kInsertEffect);
        } else {
            BZ2PatchParser parser(engine);
            BZ2PatchParser::PresetTarget where;
            where.address = address;
            where.group = target;
            where.slot = index;
            where.kind = kind;
            where.bus = bus;
            result = parser.loadPreset(path, where);
            notAllowed = parser.notAllowedHere;
        }

        if (chain && (kind == PresetKind::kInsertChain || kind == PresetKind::kInsertEffect)) {
            for (int32_t j = 0; j < 8; ++j) {
                if (kind == PresetKind::kInsertEffect && j != index)
                    continue;
                if (const BParFX* block = chain->slot(j); block && block->type == BParFX::kSurroundPanner)
                    surround = true;
            }
        }
        // A text that did not fit, or did not read to its end (a file cut
        // short or empty), gives the slots back: a chain was cleared before
        // the parser ran.
        if (notAllowed || result != 0) {
            if (kind == PresetKind::kInsertEffect || kind == PresetKind::kSendEffect) {
                BParFX* slot = kind == PresetKind::kSendEffect ? (program ? program->sendBlocks.slot(index) : nullptr)
                                                               : (chain ? chain->slot(index) : slots[0]);
                if (slot && saved[0])
                    *slot = scratch[0];
            } else if (kind == PresetKind::kInsertChain || kind == PresetKind::kSendChain) {
                BParameterArraySer<BParFX, 8>* table =
                    kind == PresetKind::kInsertChain ? chain : (program ? &program->sendBlocks : nullptr);
                for (int32_t j = 0; table && j < 8; ++j) {
                    // A slot that held no effect before goes back to defaults, so nothing of a
                    // partly read chain remains there; a saved one is reset and gets its old
                    // block. With effects in slots 0 and 3 before, those two return and the other
                    // six are set to defaults.
                    if (!saved[size_t(j)]) {
                        if (BParFX* block = table->slot(j))
                            block->setDefaults();
                        continue;
                    }
                    if (BParFX* block = table->resetSlot(j))
                        *block = scratch[size_t(j)];
                }
            }
            // A preset of another kind sets neither flag, so its slots are given back without a
            // message.
            if (notAllowed)
                refused = true;
            else if (result != kTextPresetOfAnotherKind)
                unreadable = true;
        }
    }

    // A script with a password digest has its source editor closed before the scripts are
    // refreshed. This step does not depend on the parser's result.
    if (program && kind == PresetKind::kScript && index >= 0 && index < BProgram::kScriptSlots) {
        if (!program->scriptSlots[index].passwordDigest.empty())
            program->scriptSlots[index].sourceEditorOpen = false;
        engine.refreshScriptSlots(address, false);
    } else if (kind == PresetKind::kMultiScript && index >= 0 && index < BBank::kScriptSlots) {
        if (!engine.rack().multiScriptSlots[index].passwordDigest.empty())
            engine.rack().multiScriptSlots[index].sourceEditorOpen = false;
        engine.restartMultiScripts(index);
    }
    if (refused)
        showError("this preset is not allowed here!");
    else if (unreadable)
        showError(kPresetUnreadableText);
    if (surround)
        engine.refreshChannelDependentEffects(address, group);
    if (address >= 0 && address < kFirstOutputStripAddress && result == 0)
        markChanged(engine, address);
    return result;
}

} // namespace

// Marks the engine as loading, takes the lock and picks the reader by file class. The guards are
// released in reverse order, so the loading mark is taken back only after the lock is free. An
// empty or missing path returns -1 before any of them is taken.
int32_t loadPresetFile(BEngine& engine, const BPath& path, int32_t address, int32_t group, int32_t index,
                       int32_t subIndex, int32_t kind)
{
    if (path.isEmpty() || !path.exists())
        return -1;
    const PresetLoadingMark loading(engine);
    // The instrument's rack slot; the whole engine for an output strip and
    // for the multi's scripts, which every instrument hears.
    const bool oneSlot = address >= 0 && address < kFirstOutputStripAddress && kind != PresetKind::kMultiScript;
    const EngineLock lock(engine, oneSlot ? address / 128 : -1);
    const EngineGuiNotifyGuard notify(engine, true);
    const int32_t fileClass = SER::patchFileClass(path);
    if (fileClass == kBinaryPacked || fileClass == kContainer)
        return loadBinaryPreset(engine, path, fileClass, address, group, index, subIndex, kind);
    return loadTextPreset(engine, path, fileClass, address, group, index, subIndex, kind);
}

// Builds the preset in memory first and touches the target file last. A return of 0 covers a
// finished save, nothing to save, and failures already shown in a box; -1 means the repository or
// the serialised preset could not be made, and no box was shown here.
int32_t savePresetFile(BEngine& engine, const BPath& path, int32_t address, int32_t group, int32_t index,
                       int32_t subIndex, int32_t kind, const BPath& sampleFolder, int32_t samplesMode,
                       bool absolutePaths, bool compress, const QV::SND::SoundInfo* soundInfo)
{
    std::lock_guard<std::recursive_mutex> repositoryHeld(SER::repositoryLock());
    std::unique_ptr<Preset> preset =
        createPreset(&engine, kind, address, group, index, subIndex, samplesMode != 0, compress);
    if (!preset || !preset->canSave())
        return 0;
    // A preset the user marked read-only is not replaced (the new file would
    // be renamed over it whatever its mode); it stays as it is.
    if (isReadOnlyFile(path)) {
        BMessageBox().show(BString(kPresetNotSavedText), Icon::information, Buttons::ok, 0);
        return 0;
    }
    preset->sampleFolder = sampleFolder;

    BQVSRepository repository;
    QV::SOUND::Item* parent = repository.root();
    if (parent)
        parent = parent->addChild(QV::SOUND::kTypeAppSpecific, QV::SOUND::kTagQVSD);
    auto* item = parent ? dynamic_cast<BQVSoundPreset*>(parent->addChild(kTypeSoundPreset, kTagQVZ4)) : nullptr;
    if (!item || !item->soundHeader() || !item->presetChunk())
        return -1;
    BPatchHeader header;
    header.init();
    // loadBinaryPreset checks this field and quietly turns away a file of any other kind, so the
    // two must agree.
    header.setU16(PatchHeaderField::kPatchKind, PatchKind::kModulePreset);

    // A non-zero samplesMode decides alone: 1 gives 1, any other gives 0. Only with samplesMode 0
    // does absolutePaths count, giving 0 when true and 1 when false.
    const int32_t pathMode = samplesMode == 1 ? 1 : (samplesMode != 0 ? 0 : (absolutePaths ? 0 : 1));
    BPath folder = path.parent();
    folder.markAsFolder();
    SER::WriteContext context(&engine, folder, 0, 0, pathMode);
    context.supportFolder = commonProgramFilesFolder();
    QV::SOUND::PresetChunk& chunk = *item->presetChunk();
    try {
        QV::GP::Stream& stream = chunk.openWriteStream(false);
        SER::writeObjectChunk(stream, *preset, context);
        SER::writeFileTableChunk(context, stream);
    } catch (const std::exception&) {
        return -1;
    }

    // The file is written beside the target and renamed over it, so a
    // preset that was there stays whole when the save fails; only a file
    // this save put in place goes.
    const bool existed = path.exists();
    // Shared exit for the failures below. It relies on existed having been read before the output
    // is opened, since afterwards a file at the path could be this save's own.
    const auto failed = [&] {
        if (!existed && path.exists())
            path.deleteFile();
        BMessageBox().show(BString(kPresetNotSavedText), Icon::information, Buttons::ok, 0);
        return 0;
    };
    // The stream must be ended before the item is finished; the || keeps that order and skips the
    // second step when the first fails.
    if (!chunk.endWriteStream() || !SER::finishPatchItemWithLibraryInfo(&engine, *item, header, soundInfo))
        return failed();
    // Written beside the target and renamed over it: the file is complete or
    // not there at all.
    QV::GP::MemoryStream buffer;
    if (!buffer.memoryStorage().open(QV::GP::kModeReadWrite, 4096, 2.0f) || !repository.write(buffer).isOk())
        return failed();
    BReplacingFile output;
    // The position left by the repository's write is taken as the number of bytes to copy, so
    // nothing may move it before this line.
    const auto size = uint32_t(buffer.memoryStorage().position());
    if (!output.open(path) || !output.write(buffer.memoryStorage().data(), size) || !output.commit(true))
        return failed();
    path.scheduleDatabaseUpdate(false);
    return 0;
}
