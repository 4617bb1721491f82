/*
 * Reads and writes presets for a single module of a loaded instrument or rack: an effect, a whole
 * effect chain, a modulator, its shaping, a source mode, a script or a snapshot. createPreset
 * picks the class for a kind, and the class finds its target from the address, group, index and
 * sub-index it was given. The target is looked up anew in each step, so Preset::read can aim one
 * object at several groups or buses by changing a number between passes. A reading pass runs
 * prepareTarget, readBody and applyTarget in that order: check and clear, fill the blocks, then
 * bring the running objects in line. A target that doesn't exist or doesn't suit the preset is
 * refused with BWrongValue.
 */
#include "module_presets.h"

#include "engine/base/message_box.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_interfaces.h"
#include "engine/model/group.h"
#include "engine/model/object_operations.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/snapshot.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/patchio/save_files.h"
#include "engine/samples/instrument_sample_writer.h"
#include "engine/serialisation/blocks/mod_target.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/serialisation/chunk_ids.h"

#include "varave/gp/message_box.h"

namespace {

using FxChain = BParameterArraySer<BParFX, 8>;

constexpr int32_t kStripEffectSlots = 4;
// Must equal the slot count in FxChain, as the loops below walk a chain with it.
constexpr int32_t kChainSlots = 8;

// A missing block and a block of type kNone both count as an empty slot.
bool occupied(const BParFX* block) noexcept { return block && block->type != BParFX::kNone; }

// Both ends belong to the range; subtracting kFirstBusChain from such a sub-index gives the
// position in the instrument's buses.
bool isBusSubIndex(int32_t subIndex) noexcept { return subIndex >= kFirstBusChain && subIndex <= kLastBusChain; }

// A modulator block counts when it has a type and one of its targets (below
// the count) drives a destination.
bool hasDrivingTarget(const BParModBase& block) noexcept
{
    // The count is held to 0..16 before it bounds the loop: a count of 40 looks at 16 targets, a
    // count of -1 at none.
    const int32_t count = block.targetCount < 0 ? 0 : (block.targetCount > 16 ? 16 : block.targetCount);
    for (int32_t t = 0; t < count; ++t)
        if (block.targets[t].destination != 0)
            return true;
    return false;
}

// An internal modulator without a type never qualifies, even if its targets still hold
// destinations.
bool internalQualifies(const BParInternalMod* block) noexcept
{
    return block && block->type != 0 && hasDrivingTarget(*block);
}

// Source type 2 qualifies with whatever source it names, type 1 needs a source other than 0, and
// other source types don't qualify at all.
bool externalQualifies(const BParExternalMod* block) noexcept
{
    return block && hasDrivingTarget(*block)
        && (block->sourceType == 2 || (block->sourceType == 1 && block->source != 0));
}

// The placements that all effects of the chain have in common. It starts from everything and each
// occupied slot takes bits away, so an empty or missing chain may go anywhere. With types 5 and 6
// in the chain only kGroup is left; one effect whose own mask is 0 makes the whole chain's mask 0.
uint8_t chainMask(const FxChain* chain) noexcept
{
    uint8_t mask = Placement::kAnywhere;
    if (!chain)
        return mask;
    for (int32_t i = 0; i < kChainSlots; ++i)
        if (const BParFX* block = chain->slot(i); occupied(block))
            mask &= effectPlacementMask(block->type);
    return mask;
}

// The slot given as except is passed over, which lets a panner replace the panner in its own slot;
// -1 matches no slot, so the whole chain is searched.
bool chainHasSurroundPanner(const FxChain* chain, int32_t except = -1) noexcept
{
    if (!chain)
        return false;
    for (int32_t i = 0; i < kChainSlots; ++i)
        if (i != except)
            if (const BParFX* block = chain->slot(i); block && block->type == BParFX::kSurroundPanner)
                return true;
    return false;
}

// Marked noreturn, so code after a null check that ends here can use the pointer.
[[noreturn]] void refuse() { throw SER::BWrongValue(); }

// The impulse-response reference of a convolution effect, when it has one.
void addImpulseReference(BParFX* block, std::vector<SER::CollectedImpulseEntry>& out)
{
    // The entry keeps the address of the block's irc part, because collectIrSamples writes the new
    // path back through it. The block must therefore stay where it is until the preset object is
    // gone.
    if (block && block->type == BParFX::kConvolution && !block->irc.irPath.isEmpty())
        out.push_back({block->irc.irPath, block->irc.irPathFlag, &block->irc});
}

void collectChain(PresetImpl& preset, FxChain* chain, SER::WriteContext& context)
{
    // A missing chain gives an empty list, and collectIrSamples returns early on that.
    std::vector<SER::CollectedImpulseEntry> references;
    for (int32_t i = 0; chain && i < kChainSlots; ++i)
        addImpulseReference(chain->slot(i), references);
    preset.collectIrSamples(references, context);
}

void collectBlock(PresetImpl& preset, BParFX* block, SER::WriteContext& context)
{
    std::vector<SER::CollectedImpulseEntry> references;
    addImpulseReference(block, references);
    preset.collectIrSamples(references, context);
}

void showApplyFirst(const char* text)
{
    BMessageBox().show(BString(text), QV::GP::MessageBoxIcon::information, QV::GP::MessageBoxButtons::ok, 0);
}

// --- Effect slots and chains ------------------------------------------------

// Brings the objects of an insert target in line with its blocks (under the
// engine lock, so published at once).
void syncInsertTarget(PresetImpl& preset)
{
    BEngine* engine = preset.engine();
    if (!engine)
        return;
    // The group comes first, as in insertChain: with a group number set, the sub-index plays no
    // part in choosing the chain.
    if (BGroup* group = preset.groupObject()) {
        group->syncModulatorObjects(true, false, false, true);
        return;
    }
    if (preset.isOutputStripTarget()) {
        engine->rack().syncOutputEffectObjects(true, true, false, -1, -1, true);
        return;
    }
    BProgram* program = preset.program();
    if (!program)
        return;
    if (preset.subIndex() == kOwnInsertChain)
        program->syncInsertEffectObjects(false, true, false, -1, true);
    else if (isBusSubIndex(preset.subIndex()))
        program->buses[preset.subIndex() - kFirstBusChain].syncEffectObjects(false, true, false, -1, true);
}

void resyncSurround(PresetImpl& preset)
{
    // Output strips are left out, since the refresh is addressed by instrument and group.
    if (preset.engine() && preset.hasSurroundPanner() && !preset.isOutputStripTarget())
        preset.engine()->refreshChannelDependentEffects(preset.address(), preset.group());
}

// One effect slot, in a group's chain, the instrument's own chain, a bus chain or an output strip.
// The first three are reached through insertChain, the strip through stripEffects, and that split
// runs through block, prepareTarget and the syncing.
class InsertFXPreset final : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;

    BParFX* block() const noexcept
    {
        if (isOutputStripTarget()) {
            // The strip's effects are a bare array of four, so the index is checked here before
            // the address is formed.
            BParFX* effects = stripEffects();
            return effects && index_ >= 0 && index_ < kStripEffectSlots ? &effects[index_] : nullptr;
        }
        FxChain* chain = insertChain();
        return chain ? chain->slot(index_) : nullptr;
    }

    bool hasSurroundPanner() const override
    {
        const BParFX* b = block();
        return b && b->type == BParFX::kSurroundPanner;
    }
    uint8_t allowedPlacements() const override
    {
        const BParFX* b = block();
        return b ? effectPlacementMask(b->type) : 0;
    }
    int32_t repeatMode() const override { return kRepeatGroups | kRepeatBuses | 4; }
    bool canSave() override { return occupied(block()); }

    void prepareTarget(bool surround, uint8_t placements) override
    {
        // A strip slot is checked but not reset: the preset must allow strips, and the strip must
        // be in range and have channels.
        if (isOutputStripTarget()) {
            if (!(placements & Placement::kOutputStrip) || !stripSelectionValid())
                refuse();
            return;
        }
        // The instrument's own chain and its buses both ask for kInstrument; there is no separate
        // placement for a bus.
        const uint8_t needed = group_ >= 0 ? Placement::kGroup : Placement::kInstrument;
        FxChain* chain = insertChain();
        if (!(placements & needed) || !chain || index_ < 0 || index_ >= kChainSlots)
            refuse();
        // A chain takes no second surround panner. This and the checks above come before
        // resetSlot, so a refusal for any of these reasons leaves the slot's present effect as it
        // was.
        if (surround && chainHasSurroundPanner(chain, index_))
            refuse();
        if (!chain->resetSlot(index_))
            refuse();
    }

    SER::BSerializable* target() override { return block(); }
    void collectForWrite(SER::WriteContext& context) override { collectBlock(*this, block(), context); }

    void applyTarget(SER::ReadContext&) override
    {
        syncInsertTarget(*this);
        resyncSurround(*this);
    }
};

// One slot of the instrument's send effects. There is a single send chain per instrument, so the
// group and sub-index aren't used to find the block.
class SendFXPreset final : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;

    BParFX* block() const noexcept
    {
        BProgram* p = program();
        return p ? p->sendBlocks.slot(index_) : nullptr;
    }
    bool hasSurroundPanner() const override { return false; }
    uint8_t allowedPlacements() const override
    {
        const BParFX* b = block();
        return b ? effectPlacementMask(b->type) : 0;
    }
    int32_t repeatMode() const override { return kRepeatBuses; }
    bool canSave() override { return occupied(block()); }
    void prepareTarget(bool, uint8_t placements) override
    {
        BProgram* p = program();
        // The order of the conditions matters: resetSlot clears the slot, so it stands last and is
        // reached only when the placement and the instrument have passed.
        if (!(placements & Placement::kSend) || !p || !p->sendBlocks.resetSlot(index_))
            refuse();
    }
    SER::BSerializable* target() override { return block(); }
    void collectForWrite(SER::WriteContext& context) override { collectBlock(*this, block(), context); }
    void applyTarget(SER::ReadContext&) override
    {
        if (BProgram* p = program())
            p->syncFxSlotObjects(false, true, false, -1);
    }
};

// The whole insert chain of a group, an instrument or a bus, read and written as one object.
// Output strips are refused, as they hold an array of effects and not a chain.
class InsertFXChainPreset final : public PresetImpl {
public:
    using PresetImpl::PresetImpl;

    bool hasSurroundPanner() const override { return chainHasSurroundPanner(insertChain()); }
    uint8_t allowedPlacements() const override { return chainMask(insertChain()); }
    int32_t repeatMode() const override { return kRepeatGroups | kRepeatBuses; }
    // An empty chain can be saved as well; a chain that doesn't exist is refused later, in
    // writeBody.
    bool canSave() override { return true; }
    // The surround flag isn't looked at: the preset addresses the complete chain, so there is no
    // neighbouring slot to clash with. Nothing is reset here either; the chain's own reading takes
    // care of its slots.
    void prepareTarget(bool, uint8_t placements) override
    {
        if (isOutputStripTarget())
            refuse();
        const uint8_t needed = group_ >= 0 ? Placement::kGroup : Placement::kInstrument;
        if (!(placements & needed) || !insertChain())
            refuse();
    }
    void readBody(QV::GP::Stream& stream, SER::ReadContext& context) override
    {
        FxChain* chain = insertChain();
        if (!chain)
            refuse();
        SER::readObject(stream, *chain, context);
    }
    void writeBody(QV::GP::Stream& stream, SER::WriteContext& context) override
    {
        FxChain* chain = insertChain();
        if (!chain)
            refuse();
        SER::writeObject(stream, *chain, context);
    }
    void collectForWrite(SER::WriteContext& context) override { collectChain(*this, insertChain(), context); }
    void applyTarget(SER::ReadContext&) override
    {
        resyncSurround(*this);
        if (!isOutputStripTarget())
            syncInsertTarget(*this);
    }
};

// The counterpart of the insert chain preset for the instrument's send effects.
class SendFXChainPreset final : public PresetImpl {
public:
    using PresetImpl::PresetImpl;

    FxChain* chain() const noexcept
    {
        BProgram* p = program();
        return p ? &p->sendBlocks : nullptr;
    }
    bool hasSurroundPanner() const override { return false; }
    uint8_t allowedPlacements() const override { return chainMask(chain()); }
    int32_t repeatMode() const override { return kRepeatBuses; }
    bool canSave() override { return true; }
    // Nothing to prepare; without an instrument readBody refuses.
    void prepareTarget(bool, uint8_t) override {}
    void readBody(QV::GP::Stream& stream, SER::ReadContext& context) override
    {
        if (!chain())
            refuse();
        SER::readObject(stream, *chain(), context);
    }
    void writeBody(QV::GP::Stream& stream, SER::WriteContext& context) override
    {
        if (!chain())
            refuse();
        SER::writeObject(stream, *chain(), context);
    }
    void collectForWrite(SER::WriteContext& context) override { collectChain(*this, chain(), context); }
    void applyTarget(SER::ReadContext&) override
    {
        if (BProgram* p = program())
            p->syncFxSlotObjects(false, true, false, -1);
    }
};

// --- Modulators -------------------------------------------------------------

class IntModPreset final : public PresetImpl {
public:
    // saved_ starts without targets and is copied back only after prepareTarget has filled it and
    // set targetsSaved_.
    IntModPreset(BEngine* engine, int32_t address, int32_t group, int32_t index, int32_t subIndex, bool collect,
                 bool compress)
        : PresetImpl(engine, address, group, index, subIndex, collect, compress)
    {
        saved_.name = "<none>";
        saved_.resetTargets();
    }

    BParInternalMod* block() const noexcept
    {
        BGroup* g = groupObject();
        return g ? g->internalModulators.slot(index_) : nullptr;
    }
    bool hasSurroundPanner() const override { return false; }
    uint8_t allowedPlacements() const override { return 0; }
    int32_t repeatMode() const override { return kRepeatGroups; }
    bool canSave() override { return internalQualifies(block()); }
    void prepareTarget(bool, uint8_t) override
    {
        BGroup* g = groupObject();
        if (!g)
            refuse();
        // Cleared on every pass, because one preset object serves all selected groups in turn.
        // Otherwise a group whose slot was empty would be given the targets kept from the group
        // before it.
        targetsSaved_ = false;
        if (BParInternalMod* current = block(); internalQualifies(current)) {
            // The copy has to be taken before resetSlot below, which clears the block it comes
            // from.
            saved_ = *current;
            targetsSaved_ = true;
        }
        if (!g->internalModulators.resetSlot(index_))
            refuse();
    }
    void readBody(QV::GP::Stream& stream, SER::ReadContext& context) override
    {
        BParInternalMod* b = block();
        if (!b)
            refuse();
        SER::readObject(stream, *b, context);
    }
    void writeBody(QV::GP::Stream& stream, SER::WriteContext& context) override
    {
        BParInternalMod* b = block();
        if (!b)
            refuse();
        SER::writeObject(stream, *b, context);
    }
    void applyTarget(SER::ReadContext&) override
    {
        BParInternalMod* b = block();
        // A modulator preset keeps the targets the slot drove.
        if (b && targetsSaved_) {
            // All target records go back, not just those below the count, each with its name, and
            // the count follows. If the slot drove two targets and the preset brought five, the
            // slot ends with its own two, while type and settings come from the preset. Records
            // carry the shaping too, so that also stays the slot's own.
            for (int32_t t = 0; t < BParModBase::kMaxTargets; ++t) {
                b->targets[t] = saved_.targets[t];
                b->targetNames[t] = saved_.targetNames[t];
            }
            b->targetCount = saved_.targetCount;
        }
        if (BGroup* g = groupObject())
            g->syncModulatorObjects(true, false, false, true);
    }

private:
    BParInternalMod saved_;
    bool targetsSaved_ = false;
};

// The table or curve of one modulator target. The index names the modulator and the sub-index the
// target inside it.
class TablePreset final : public PresetImpl {
public:
    using PresetImpl::PresetImpl;

    // The modulator whose target record holds the shaping, when it
    // qualifies; its target record `sub-index`.
    BModTarget* record() const noexcept
    {
        BGroup* g = groupObject();
        // The sub-index goes straight into the targets array below, so it is checked here for both
        // kinds of modulator.
        if (!g || subIndex_ < 0 || subIndex_ >= BParModBase::kMaxTargets)
            return nullptr;
        // Internal and external modulators share one index range: 0 to 15 are the internal slots,
        // 16 and up the external ones. Index 18, for example, is external slot 2.
        if (index_ >= 0 && index_ < 16) {
            BParInternalMod* b = g->internalModulators.slot(index_);
            return internalQualifies(b) ? &b->targets[subIndex_] : nullptr;
        }
        BParExternalMod* b = g->externalModulators.slot(index_ - 16);
        return externalQualifies(b) ? &b->targets[subIndex_] : nullptr;
    }
    bool hasSurroundPanner() const override { return false; }
    uint8_t allowedPlacements() const override { return 0; }
    int32_t repeatMode() const override { return kRepeatGroups; }
    bool canSave() override
    {
        const BModTarget* r = record();
        // A target with neither a table nor a curve has no shaping worth a preset.
        return r && (r->table || r->curve);
    }
    void prepareTarget(bool, uint8_t) override {}
    void readBody(QV::GP::Stream& stream, SER::ReadContext&) override
    {
        if (BModTarget* r = record()) {
            readModShaping(*r, stream, false);
            return;
        }
        // Nothing qualifies: the shaping is read and dropped, so that what
        // follows is read from its place.
        BModTarget scratch;
        readModShaping(scratch, stream, false);
    }
    void writeBody(QV::GP::Stream& stream, SER::WriteContext&) override
    {
        const BModTarget* r = record();
        if (!r)
            refuse();
        writeModShaping(*r, stream);
    }
    void applyTarget(SER::ReadContext&) override
    {
        if (BGroup* g = groupObject())
            g->syncModulatorObjects(true, false, false, true);
    }
};

// --- Source mode, scripts, snapshot ---------------------------------------------

class SrcModePreset final : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;

    bool hasSurroundPanner() const override { return false; }
    uint8_t allowedPlacements() const override { return 0; }
    int32_t repeatMode() const override { return kRepeatGroups; }
    bool canSave() override { return true; }
    void prepareTarget(bool, uint8_t) override
    {
        BGroup* g = groupObject();
        if (!g)
            refuse();
        // Noted before the read overwrites the type, and again for each group, since selected
        // groups may be in different modes.
        previousMode_ = g->sourceMode.type;
    }
    SER::BSerializable* target() override
    {
        BGroup* g = groupObject();
        return g ? &g->sourceMode : nullptr;
    }
    void applyTarget(SER::ReadContext&) override
    {
        BGroup* g = groupObject();
        BProgram* p = program();
        if (!g || !p || !engine_)
            return;
        const int32_t mode = g->sourceMode.type;
        BParameterWriteServices& services = parameterWriteServices(*engine_);
        // These modes need analysis data for the group's samples, which is prepared only when it
        // isn't there yet.
        if ((mode == BParSrcMode::kToneMachine || mode == BParSrcMode::kTimeMachine
             || mode == BParSrcMode::kTimeMachine2)
            && !services.analysisReady(*p, group_, mode))
            services.prepareAnalysis(*p, group_, mode);
        // The modes differ, so exactly one of them is streaming here. Going from the tone machine
        // to the time machine reloads nothing, while going from streaming to either does. The
        // stretch resources further down are updated even if the mode stays kTimeMachine3, because
        // the preset may bring another quality.
        if (mode != previousMode_ && (mode == BParSrcMode::kStreaming || previousMode_ == BParSrcMode::kStreaming))
            services.reloadInstrumentSamples(*engine_, address_, group_, false);
        // As a mode chosen in the source menu: the time machine pro's voices
        // come from the instrument's stretch pool, sized by its groups' modes
        // and quality, and the beat machine plays the zones' slice grid.
        if (mode == BParSrcMode::kTimeMachine3 || previousMode_ == BParSrcMode::kTimeMachine3)
            p->updateTimeStretchResources();
        if (mode == BParSrcMode::kSliceMachine)
            services.applyBeatMachineGrid(*engine_, address_, group_);
        g->syncModulatorObjects(true, false, false, true);
    }

private:
    // The mode before the read: a change to or from streaming reloads the
    // instrument's samples.
    int32_t previousMode_ = 0;
};

// An edited slot whose text is empty doesn't count, so clearing a script doesn't block saving.
bool slotHasUnappliedEdits(const BParScript& slot)
{
    return slot.sourceText.text() && *slot.sourceText.text() && slot.touchedButNotApplied;
}

// One script slot of an instrument. The block holds the text and stored values, the processor at
// the same index in scriptProcessors runs them, and the steps here keep the two together.
class ScriptPreset final : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;

    BParScript* slot() const noexcept
    {
        BProgram* p = program();
        return p && index_ >= 0 && index_ < BProgram::kScriptSlots ? &p->scriptSlots[index_] : nullptr;
    }
    bool hasSurroundPanner() const override { return false; }
    uint8_t allowedPlacements() const override { return 0; }
    int32_t repeatMode() const override { return kRepeatBuses; }
    bool canSave() override
    {
        // Without a slot there is nothing to apply first, so no message is shown; writeBody then
        // refuses the missing target.
        BParScript* s = slot();
        if (!program() || !s)
            return true;
        if (slotHasUnappliedEdits(*s)) {
            showApplyFirst("Could not save preset - please apply first");
            return false;
        }
        return true;
    }
    void prepareTarget(bool, uint8_t) override
    {
        if (!slot())
            refuse();
        // The voices end before the slot's processor is released, so that none is still playing
        // through the script being taken away.
        if (engine_)
            if (BVoiceControl* voices = engine_->voiceControl())
                voices->killAllVoices(address_ / 128);
        // The slot's script gives way to the preset's, which starts from its
        // initialisation with the values read with it.
        releaseScriptSlot(program()->scriptProcessors, index_);
        slot()->initPending() = true;
    }
    SER::BSerializable* target() override { return slot(); }
    void collectForWrite(SER::WriteContext&) override
    {
        BProgram* p = program();
        BParScript* s = slot();
        // Copies the running script's present values into the block, so the preset stores what is
        // set now and not what was last loaded. A slot without text or without a processor has
        // nothing to capture.
        if (p && s && s->sourceText.text() && *s->sourceText.text() && p->scriptProcessors[index_])
            SER::treeServices().captureScriptValues(*s, *p->scriptProcessors[index_]);
    }
    void applyTarget(SER::ReadContext&) override
    {
        BParScript* s = slot();
        BProgram* p = program();
        if (!s || !p || !engine_)
            return;
        // A script that brings a password digest gets its source editor closed, whatever state was
        // read with it.
        if (!s->passwordDigest.empty())
            s->sourceEditorOpen = false;
        // Recompiles the instrument's scripts, binds their parameters and
        // rebuilds the slot's automation map.
        engine_->refreshScriptSlots(address_, false);
        p->publishModulatorIndex(nullptr);
    }
};

// One script slot of the rack. The address and group aren't used to find it, and it works without
// any instrument loaded.
class MultiScriptPreset final : public BSerializablePreset {
public:
    using BSerializablePreset::BSerializablePreset;

    BParScript* slot() const noexcept
    {
        return engine_ && index_ >= 0 && index_ < BBank::kScriptSlots ? &engine_->rack().multiScriptSlots[index_]
                                                                       : nullptr;
    }
    bool hasSurroundPanner() const override { return false; }
    uint8_t allowedPlacements() const override { return 0; }
    int32_t repeatMode() const override { return 4; }
    bool canSave() override
    {
        BParScript* s = slot();
        if (s && slotHasUnappliedEdits(*s)) {
            showApplyFirst("could not save preset - please apply first");
            return false;
        }
        return true;
    }
    void prepareTarget(bool, uint8_t) override
    {
        if (!slot())
            refuse();
        // slot returns null without an engine, so engine_ can be used here once the check above
        // has passed. The voices are killed with -1 in place of one instrument's number, as the
        // script belongs to the rack.
        if (BVoiceControl* voices = engine_->voiceControl())
            voices->killAllVoices(-1);
    }
    SER::BSerializable* target() override { return slot(); }
    void collectForWrite(SER::WriteContext&) override
    {
        BParScript* s = slot();
        if (s && s->sourceText.text() && *s->sourceText.text() && engine_->rack().multiScripts[index_])
            SER::treeServices().captureScriptValues(*s, *engine_->rack().multiScripts[index_]);
    }
    void applyTarget(SER::ReadContext&) override
    {
        BParScript* s = slot();
        if (!s)
            return;
        if (!s->passwordDigest.empty())
            s->sourceEditorOpen = false;
        engine_->restartMultiScripts(index_);
    }
};

class SnapshotPreset final : public BSerializablePreset {
public:
    SnapshotPreset(BEngine* engine, int32_t address, int32_t group, int32_t index, int32_t subIndex, bool collect,
                   bool compress)
        : BSerializablePreset(engine, address, group, index, subIndex, collect, compress)
    {
        // A negative address means no instrument, and program would return null. The preset then
        // owns a snapshot of its own, so it can still be read and written; that snapshot goes away
        // with the preset, and pointers from target must not outlive it.
        if (address < 0)
            own_ = std::make_unique<BSnapshot>(nullptr);
    }
    bool hasSurroundPanner() const override { return false; }
    uint8_t allowedPlacements() const override { return 0; }
    int32_t repeatMode() const override { return kRepeatBuses; }
    bool canSave() override { return true; }
    void prepareTarget(bool, uint8_t) override {}
    SER::BSerializable* target() override
    {
        if (own_)
            return own_.get();
        BProgram* p = program();
        return p ? &p->snapshot : nullptr;
    }
    // Reading just fills the snapshot block; no running object is synced from here.
    void applyTarget(SER::ReadContext&) override {}

private:
    std::unique_ptr<BSnapshot> own_;
};

} // namespace

// Where an effect type may be placed, as a set of Placement bits. The mask goes into the preset's
// header on saving and is tested against the target on loading. A type not listed gets 0 and is
// refused by the single effect presets, so a new effect type needs an entry here.
uint8_t effectPlacementMask(int32_t effectType) noexcept
{
    switch (effectType) {
    case 2: case 3: case 4: case 7: case 8: case 9: case 10: case 11: case 13: case 14: case 15: case 16: case 17:
    case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 25:
        return Placement::kGroup | Placement::kInstrument | Placement::kOutputStrip;
    case 5:
        return Placement::kGroup;
    case 6: case 12:
        return Placement::kGroup | Placement::kInstrument;
    case 28: case 29: case 30: case 31: case 32: case 33:
        return Placement::kInstrument | Placement::kSend | Placement::kOutputStrip;
    // As the group above, but not on output strips.
    case 34:
        return Placement::kInstrument | Placement::kSend;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------
// Preset

uint16_t Preset::chunkId() const { return SER::ChunkId::ModulePreset; }

// Goes together with the check at the start of read, which accepts no other version.
uint16_t Preset::version() const { return 1; }

// Reads the two header values and then runs the pass for one target or for several. The body is
// stored once, so with several targets the same bytes are read again for each.
void Preset::read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context)
{
    if (storedVersion != 1)
        throw SER::BUnknownVersion();
    const uint8_t surround = uint8_t(stream.readInt8());
    const uint8_t placements = uint8_t(stream.readInt8());
    // Checked before any target is prepared, so a header cut short changes nothing.
    if (SER::streamFailed(stream))
        throw SER::BStreamBadRead();
    const int32_t body = SER::tellPosition(stream);
    // The order is fixed: prepareTarget may still refuse and clears the slot, readBody fills the
    // fresh block, and applyTarget needs the filled block to sync from.
    const auto once = [&] {
        prepareTarget(surround != 0, placements);
        readBody(stream, context);
        applyTarget(context);
    };
    const auto fromBody = [&] {
        // Each pass starts at the first byte after the header, since the pass before it left the
        // stream at the end of the body.
        if (body >= 0)
            SER::seekPosition(stream, body, 0);
        once();
    };
    const int32_t mode = repeatMode();
    BProgram* program = targetProgram();
    // With a group target the preset goes to the groups selected for editing, and the addressed
    // group gets it only if it is selected too. With groups 1 and 3 selected out of four, the body
    // is read twice. The target group isn't set back, so afterwards the object addresses the last
    // group read.
    if ((mode & kRepeatGroups) && targetGroup() >= 0) {
        if (!program)
            throw SER::BWrongValue();
        const int32_t groups = program->groupCount();
        for (int32_t g = 0; g < groups; ++g) {
            const BGroup* group = program->group(g);
            if (!group || !group->selectedForEdit)
                continue;
            setTargetGroup(g);
            fromBody();
        }
        return;
    }
    // Reached only when the group case above didn't apply. Editing all buses counts only if the
    // addressed chain is itself a bus chain; the instrument's own chain is read once.
    if ((mode & kRepeatBuses) && isBusSubIndex(targetSubIndex()) && program && program->editAllBuses) {
        for (int32_t s = kFirstBusChain; s <= kLastBusChain; ++s) {
            setTargetSubIndex(s);
            fromBody();
        }
        return;
    }
    // No seek is needed here, as the stream already stands at the body.
    once();
}

// The two header values must stay in the order read takes them. collectForWrite isn't called from
// here, so captured script values and collected impulse paths reach the body only if it ran
// before.
void Preset::write(QV::GP::Stream& stream, SER::WriteContext& context)
{
    stream.writeBool(hasSurroundPanner());
    stream.writeInt8(int8_t(allowedPlacements()));
    writeBody(stream, context);
}

// ---------------------------------------------------------------------------
// PresetImpl

PresetImpl::PresetImpl(BEngine* engine, int32_t address, int32_t group, int32_t index, int32_t subIndex,
                       bool collect, bool compress) noexcept
    : engine_(engine), address_(address), group_(group), index_(index), subIndex_(subIndex), collect_(collect),
      compress_(compress)
{
}

// Takes back the redirected save paths, so that they hold only as long as this object lives and
// later saves don't pick them up. The blocks are held by bare pointer and must still exist at this
// point.
PresetImpl::~PresetImpl()
{
    for (BParFXIRC* block : redirected_)
        block->irSavePath.clear();
}

// Copies the impulse responses that the effects refer to into a folder beside the preset, and
// points each block's save path at its copy for the coming write.
void PresetImpl::collectIrSamples(std::vector<SER::CollectedImpulseEntry>& references, SER::WriteContext& context)
{
    if (!collect_ || !engine_)
        return;
    // Done before the test for an empty list, so that references which are all skipped don't cause
    // a folder to be made.
    SER::dropSkippedSampleEntries(references);
    // An explicit sample folder wins; otherwise the path of the file being written is taken.
    BPath target = sampleFolder.isEmpty() ? context.filePath : sampleFolder;
    if (references.empty() || target.isEmpty())
        return;
    target.markAsFolder();
    BPath folder = target;
    if (!folder.append(BPath(InstrumentSampleWrite::kImpulseFolder, true)))
        return;
    folder.markAsFolder();
    // A failed creation is accepted if the folder is there anyway, as it is when it already
    // existed.
    if (folder.createFolders(false) != 0 && !folder.isFolderOnDisk())
        return;
    BSampleTable samples;
    BImpulseSampleList impulses;
    // One entry is made per reference in the same order, because the loop after the writing pairs
    // impulses[i] with references[i].
    for (const SER::CollectedImpulseEntry& reference : references) {
        BImpulseSampleEntry entry;
        entry.samplePath = reference.path;
        impulses.push_back(std::move(entry));
    }
    const BWallpaperList wallpapers;
    writeInstrumentSamples(*engine_, target, false, samples, impulses, wallpapers, nullptr, compress_, false);
    for (size_t i = 0; i < references.size(); ++i) {
        // Without a stored path the file wasn't placed, and the block keeps its original
        // reference.
        if (impulses[i].storedPath.isEmpty() || !references[i].block)
            continue;
        references[i].block->irSavePath = impulses[i].storedPath;
        redirected_.push_back(references[i].block);
    }
}

// Instruments and output strips share one range of addresses: from kFirstOutputStripAddress on, an
// address is a strip and has no instrument.
BProgram* PresetImpl::program() const noexcept
{
    if (!engine_ || address_ < 0 || address_ >= kFirstOutputStripAddress)
        return nullptr;
    return engine_->rack().program(address_);
}

BGroup* PresetImpl::groupObject() const noexcept
{
    BProgram* p = program();
    return p && group_ >= 0 ? p->group(group_) : nullptr;
}

// Besides the ranges, the strip must have at least one channel; a strip without channels takes no
// effects.
bool PresetImpl::stripSelectionValid() const noexcept
{
    const int32_t channel = stripChannel();
    return engine_ && channel >= 0 && channel < BOutputConfiguration::kStrips && index_ >= 0
        && index_ < kStripEffectSlots && engine_->rack().outputs.strips[channel].numChannels > 0;
}

// The group number decides first, then the sub-index picks the instrument's own chain or a bus.
// Other sub-indices give null, and so does a strip address, because it has no instrument.
FxChain* PresetImpl::insertChain() const noexcept
{
    if (group_ >= 0) {
        BGroup* g = groupObject();
        return g ? &g->insertEffects : nullptr;
    }
    BProgram* p = program();
    if (!p)
        return nullptr;
    if (subIndex_ == kOwnInsertChain)
        return &p->insertBus.effectBlocks;
    if (isBusSubIndex(subIndex_))
        return &p->buses[subIndex_ - kFirstBusChain].effectBlocks;
    return nullptr;
}

// Points at the first of the strip's effects; the caller adds its own checked index.
BParFX* PresetImpl::stripEffects() const noexcept
{
    if (!isOutputStripTarget() || !stripSelectionValid())
        return nullptr;
    return engine_->rack().outputs.strips[stripChannel()].effects;
}

// ---------------------------------------------------------------------------
// BSerializablePreset

void BSerializablePreset::readBody(QV::GP::Stream& stream, SER::ReadContext& context)
{
    // Asked for here and not kept from prepareTarget, since resetting a slot may have changed its
    // block.
    SER::BSerializable* object = target();
    if (!object)
        throw SER::BWrongValue();
    SER::readObject(stream, *object, context);
}

void BSerializablePreset::writeBody(QV::GP::Stream& stream, SER::WriteContext& context)
{
    SER::BSerializable* object = target();
    if (!object)
        throw SER::BWrongValue();
    SER::writeObject(stream, *object, context);
}

// The caller owns the result and has to expect null for an unknown kind. The engine is held by
// bare pointer and must outlive the preset.
std::unique_ptr<Preset> createPreset(BEngine* engine, int32_t kind, int32_t address, int32_t group, int32_t index,
                                     int32_t subIndex, bool collect, bool compress)
{
    // Every preset class is built from the same seven arguments, so a new class needs that
    // constructor, inherited or its own, and a case below.
    const auto make = [&]<class T>() -> std::unique_ptr<Preset> {
        return std::make_unique<T>(engine, address, group, index, subIndex, collect, compress);
    };
    switch (kind) {
    case PresetKind::kInsertEffect: return make.operator()<InsertFXPreset>();
    case PresetKind::kSendEffect: return make.operator()<SendFXPreset>();
    case PresetKind::kModulator: return make.operator()<IntModPreset>();
    case PresetKind::kShaping: return make.operator()<TablePreset>();
    case PresetKind::kSourceMode: return make.operator()<SrcModePreset>();
    case PresetKind::kInsertChain: return make.operator()<InsertFXChainPreset>();
    case PresetKind::kSendChain: return make.operator()<SendFXChainPreset>();
    case PresetKind::kScript: return make.operator()<ScriptPreset>();
    case PresetKind::kMultiScript: return make.operator()<MultiScriptPreset>();
    case PresetKind::kSnapshot: return make.operator()<SnapshotPreset>();
    default: return nullptr;
    }
}
