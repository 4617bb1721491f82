// The module readers the format-B builder hands its objects to: unless a
// test installs others, the format's own readers of b_module_keys.h.

#include "engine/patchio/textpatch/b_module_readers.h"

#include "engine/model/group.h"
#include "engine/patchio/textpatch/b_effect_keys.h"
#include "engine/patchio/textpatch/b_module_keys.h"
#include "engine/patchio/textpatch/b_patch_parser.h"
#include "engine/patchio/textpatch/b_patch_scanner.h"

#include <atomic>

namespace {

// Passes the objects on to the format's own reader functions. It holds no data, so one instance
// serves as the default for the whole process.
class PatchModuleReaders final : public BFormatBModuleReaders {
public:
    void readGroupEffect(BGroup& group, int32_t kind, const TextPatchAttributeList& list, uint16_t version,
                         float sampleRate) override
    {
        // Only the source mode needs the sample rate. The other kinds go in with slot -1, which
        // leaves the choice of slot to the reader.
        if (kind == BPatchKind::kSourceMode)
            SER::readPatchSourceMode(group.sourceMode, list, version, sampleRate);
        else
            SER::readPatchGroupEffect(group, list, kind, version, -1);
    }
    void readEffect(const BFormatBEffectTarget& target, int32_t kind, const TextPatchAttributeList& list,
                    uint16_t version) override
    {
        // The chain says which pointer must be set; an effect whose pointer is null is dropped.
        switch (target.chain) {
        case BFormatBEffectTarget::kGroupInsert:
            if (target.group)
                SER::readPatchGroupEffect(*target.group, list, kind, version, target.slot);
            return;
        case BFormatBEffectTarget::kInstrumentChain:
            if (target.program)
                SER::readPatchProgramEffect(*target.program, list, kind, version, target.slot, target.sendToInsert);
            return;
        case BFormatBEffectTarget::kOutputStrip:
            // Strips are numbered from kFirstOutputAddress, so that address plus 3 gives strip 3.
            // This reader gets the version of the surrounding instrument, not the object's own.
            if (target.rack)
                SER::readPatchOutputEffect(*target.rack, list, kind, target.instrumentVersion,
                                           target.address - BFormatBParser::kFirstOutputAddress, target.slot);
            return;
        default: return;
        }
    }
    void readStartCriterion(BParStartCriteria& criterion, const TextPatchAttributeList& list,
                            uint16_t version) override
    {
        SER::readPatchStartCriterion(criterion, list, version);
    }
    void readInternalModulator(BGroup& group, int32_t slot, const char* typeWord, const char* classWord,
                               uint16_t partVersion, uint16_t modulatorVersion,
                               const TextPatchAttributeList& list) override
    {
        // The reader takes the class word before the type word and the modulator version before
        // the part version, the reverse of this method. Both pairs share a type, so a mix-up would
        // still compile.
        SER::readPatchInternalMod(group, list, slot, classWord, typeWord, modulatorVersion, partVersion);
    }
    // The preset slot goes unused, because the builder has already put it into `slot` for a
    // preset.
    void readExternalModulator(BGroup& group, int32_t slot, const TextPatchAttributeList& list, int32_t,
                               uint16_t version) override
    {
        SER::readPatchExternalMod(group, list, slot, version);
    }
    void readStepTable(BGroup& group, int32_t slotNumber, const TextPatchAttributeList& list,
                       uint16_t version) override
    {
        SER::readPatchModTable(group, list, slotNumber, version);
    }
    void readVoiceGroup(BVoiceLimit& voiceGroup, const TextPatchAttributeList& list, uint16_t version) override
    {
        SER::readPatchVoiceGroup(voiceGroup, list, version);
    }
    void readAutomation(BAutomationObject& entry, int32_t group, int32_t address, const TextPatchAttributeList& list,
                        uint16_t version) override
    {
        SER::readPatchAutomation(entry, list, version, group, address);
    }
};

PatchModuleReaders gPatchModuleReaders;
// Null means that nothing is installed and gPatchModuleReaders answers.
std::atomic<BFormatBModuleReaders*> gInstalledModuleReaders{nullptr};

} // namespace

BFormatBModuleReaders& formatBModuleReaders() noexcept
{
    // Loaded once, so the test and the result use the same pointer. The acquire pairs with the
    // release in the setter: whoever sees the pointer also sees the finished object behind it.
    BFormatBModuleReaders* readers = gInstalledModuleReaders.load(std::memory_order_acquire);
    return readers ? *readers : gPatchModuleReaders;
}

// The pointer is not owned: the readers must outlive their installation. Null brings the default
// back.
void setFormatBModuleReaders(BFormatBModuleReaders* readers) noexcept
{
    gInstalledModuleReaders.store(readers, std::memory_order_release);
}
