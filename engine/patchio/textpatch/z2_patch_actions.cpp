// The element actions of the Z2 grammar: opening and closing the multi,
// bank, instrument, group and zone blocks, the block stack and the cancel
// question. What they create goes through the parser's engine access and
// rack (the staging of a load), so nothing here touches the playing rack.

#include "engine/patchio/textpatch/z2_patch_parser.h"

#include "engine/base/message_box.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/output_configuration.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "engine/patchio/records/tree_services.h"
#include "engine/patchio/textpatch/text_program_finish.h"
#include "engine/patchio/textpatch/z2_value_reader.h"
#include "engine/serialisation/engine_access.h"
#include "engine/serialisation/engine_services.h"

#include <cstdio>
#include <cstring>

namespace {

// Stores a text version in an object's version word: only when both parts
// were read and they are not both zero.
template <class Word>
void storeVersion(const char* text, Word& word)
{
    uint16_t version = 0;
    if (SER::parseTextVersion(text, version))
        word = Word(version);
}

bool isImport(int32_t loadKind) noexcept
{
    return loadKind >= BZ2PatchParser::kLoadGroups && loadKind <= BZ2PatchParser::kLoadSelectedGroups;
}

float fraction(uint64_t done, uint64_t total) noexcept
{
    // Files that give no totals (the import library writes 0) show 0.
    return total == 0 ? 0.0f : float(double(done) / double(total));
}

} // namespace

// --- The multi --------------------------------------------------------------------

void BZ2PatchParser::beginMulti(const char* name, const char* version)
{
    if (loadKind == kLoadPreset)
        aborted = true;
    if (aborted || scanOnly || !rack)
        return;
    // A multi read replaces the rack: the staging's rack starts empty and
    // becomes the engine's only when the read succeeds. Merged into free
    // slots, the file's own name and version are not taken.
    if (!merge) {
        rack->name = BString(name);
        storeVersion(version, rack->storedVersion);
    }
}

void BZ2PatchParser::endMulti()
{
    if (aborted || scanOnly || !rack)
        return;
    rack->syncOutputEffectObjects(false, true, false, -1, -1, true);
    rack->updateSlotMuteStates();
}

// --- A bank (rack slot) -------------------------------------------------------------

void BZ2PatchParser::beginContainer(const char* index, const char* name, const char* type, const char*)
{
    if (loadKind == kLoadPreset)
        aborted = true;
    if (aborted || scanOnly)
        return;
    multiProgramBank = std::strcmp(type, "multi_program") == 0;
    int64_t slot = -1;
    if (loadKind == kLoadMulti) {
        const int32_t stored = SER::parseTextInt(index);
        if (stored < 0) {
            // No slot has a negative number: the file is damaged.
            badIndex = true;
            aborted = true;
            return;
        }
        slot = int64_t(stored) + (merge ? firstFreeSlot : 0);
        if (slot >= BBank::kSlotCount) {
            rackFull = true;
            aborted = true;
            return;
        }
    } else if (targetAddress >= 0) {
        slot = targetAddress / BProgramContainer::kPrograms;
    }
    currentSlot = int32_t(slot);
    if (multiProgramBank && !isImport(loadKind) && rack) {
        if (BProgramContainer* container = rack->slot(currentSlot)) {
            container->setKind(BProgramContainer::kBank);
            container->name = BString(name);
        }
    }
}

void BZ2PatchParser::endContainer()
{
    currentSlot = -1;
    multiProgramBank = false;
}

// --- An instrument --------------------------------------------------------------------

void BZ2PatchParser::beginProgram(const char* index, const char* name, const char* version)
{
    if (loadKind == kLoadPreset)
        aborted = true;
    if (aborted || scanOnly)
        return;
    ++instrumentsLoaded;
    int32_t address = -1;
    if (loadKind == kLoadMulti || loadKind == kLoadBank) {
        const int32_t number = SER::parseTextInt(index);
        if (number < 0 || number >= BProgramContainer::kPrograms) {
            // Outside 0 .. 127 the number would address another slot.
            badIndex = true;
            aborted = true;
            return;
        }
        if (currentSlot >= 0)
            address = currentSlot * BProgramContainer::kPrograms + number;
    } else {
        address = targetAddress;
    }
    currentAddress = address;
    if (address < 0 || isImport(loadKind))
        return;
    BProgram* program = engine.createInstrument(address);
    if (!program) {
        // The object pool is exhausted: the load cannot be completed.
        aborted = true;
        currentAddress = -1;
        return;
    }
    program->name = BString(name);
    storeVersion(version, program->storedVersion);
}

void BZ2PatchParser::endProgram()
{
    const int32_t address = currentAddress;
    currentAddress = -1;
    if (aborted || scanOnly || !rack || address < 0)
        return;
    BProgram* program = rack->program(address);
    if (!program)
        return;
    finishTextProgram(*rack, *program, address, isImport(loadKind), targetGroup);
}

// --- A group ------------------------------------------------------------------------------

void BZ2PatchParser::beginGroup(const char*, const char* name, const char* version)
{
    if (loadKind == kLoadPreset)
        aborted = true;
    if (aborted || scanOnly || !rack)
        return;
    currentGroup = -1;
    BProgram* program = rack->program(currentAddress);
    if (!program)
        return;
    const int32_t index = isImport(loadKind) ? targetGroup : program->addGroup(-1, nullptr, false);
    BGroup* group = program->group(index);
    if (!group)
        return;
    currentGroup = index;
    if (loadKind == kLoadSelectedGroups)
        return;
    group->name = name;
    group->text = BString(name);
    // Held until the instrument ends, as for a chunk read.
    group->holdOutputRouting = true;
    storeVersion(version, group->storedVersion);
}

void BZ2PatchParser::endGroup() { currentGroup = -1; }

// --- A zone ---------------------------------------------------------------------------------

void BZ2PatchParser::beginZone(const char*, const char* groupIndex, const char* version)
{
    if (loadKind == kLoadPreset)
        aborted = true;
    if (aborted || scanOnly || !rack)
        return;
    currentZone = -1;
    const int32_t group = isImport(loadKind) ? targetGroup : SER::parseTextInt(groupIndex);
    if (group < 0) {
        aborted = true;
        return;
    }
    BProgram* program = rack->program(currentAddress);
    if (!program)
        return;
    const int32_t index = program->addZone(group, nullptr);
    if (BZone* zone = program->zone(index)) {
        currentZone = index;
        storeVersion(version, zone->storedVersion);
    }
}

void BZ2PatchParser::endZone()
{
    if (!aborted && !scanOnly && currentZone >= 0)
        finishZoneRead();
    currentZone = -1;
    if (!progress || aborted || scanOnly)
        return;
    float fractions[4] = {};
    const char* labels[4] = {};
    char text[300];
    const BProgram* program = rack ? rack->program(currentAddress) : nullptr;
    if (loadKind == kLoadMulti || loadKind == kLoadBank) {
        fractions[0] = fraction(uint64_t(instrumentsLoaded), uint64_t(instrumentsInFile));
        fractions[1] = fraction(sampleBytesLoaded, sampleBytesInFile);
        const BString* owner = nullptr;
        if (loadKind == kLoadMulti && rack)
            owner = &rack->name;
        else if (rack && rack->slot(currentSlot))
            owner = &rack->slot(currentSlot)->name;
        std::snprintf(text, sizeof text, "%s (Instrument %d / %d)",
                      owner && !owner->isNull() ? owner->text() : "", instrumentsLoaded, instrumentsInFile);
        labels[0] = text;
    } else {
        fractions[0] = fraction(sampleBytesLoaded, sampleBytesInFile);
        labels[0] = program && !program->name.isNull() ? program->name.text() : "";
    }
    progress->update(fractions, labels, -1);
    pollCancel();
}

void BZ2PatchParser::pollCancel()
{
    if (!progress || aborted || !progress->isCancelled(0))
        return;
    // Yes/No, question icon: Yes (2) confirms.
    if (BMessageBox().show(BString("Do you really want to cancel?"), 3, 2, 0) == 2) {
        cancelled = true;
        aborted = true;
    }
}

// --- Presets, outputs, blocks ------------------------------------------------------------------

void BZ2PatchParser::beginPreset(const char*)
{
    // A preset document read as anything but a preset builds nothing.
    if (loadKind != kLoadPreset)
        aborted = true;
}

void BZ2PatchParser::setOutputIndex(const char* index)
{
    const int32_t bus = SER::parseTextInt(index);
    // The rack has 128 output buses; any other number names none, and the
    // bus's objects are passed over.
    currentOutput = bus >= 0 && bus < BOutputConfiguration::kChannels ? bus : -1;
}

void BZ2PatchParser::pushBlock(int32_t code) { blocks.push_back(code); }

void BZ2PatchParser::popBlock()
{
    if (blocks.size() <= 1)
        return;
    const int32_t code = blocks.back();
    blocks.pop_back();
    // Leaving the output section: its strips' effect objects follow what
    // was read (a merged multi leaves the section alone).
    if (code == Z2Block::kOutputs && !aborted && !scanOnly && !merge && rack)
        rack->syncOutputEffectObjects(false, true, false, -1, -1, true);
}

// --- Imports into an existing instrument ----------------------------------------------

void BZ2PatchParser::noteImportTarget() noexcept
{
    const BProgram* program = rack && isImport(loadKind) ? rack->program(targetAddress) : nullptr;
    zonesBeforeImport_ = program ? program->zoneCount() : -1;
}

void BZ2PatchParser::undoImport() noexcept
{
    BProgram* program = rack && zonesBeforeImport_ >= 0 ? rack->program(targetAddress) : nullptr;
    if (!program)
        return;
    SER::TreeServices& services = SER::treeServices();
    for (int32_t z = program->zoneCount() - 1; z >= zonesBeforeImport_; --z)
        services.removeZone(*program, z);
}
