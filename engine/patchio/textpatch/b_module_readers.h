#pragma once
// The readers of the format-B objects that the loader's builder places but
// does not read itself: effects, source modes, start criteria, modulators,
// step tables, voice groups and automation assignments. The builder finds
// the target (chain, slot, list entry) and hands it here; the installed
// readers fill it. Unless a test installs others, the format's own readers
// (b_module_keys.h) do.
//
// Threads: the loading thread, inside the parse.

#include "engine/serialisation/engine_helpers.h"

#include <cstdint>

class BAutomationObject;
class BBank;
class BGroup;
class BProgram;
struct BParStartCriteria;
struct BVoiceLimit;

// Where an effect object goes.
struct BFormatBEffectTarget {
    enum : int32_t {
        kGroupInsert = 0,      // the group's insert chain
        kInstrumentChain = 1,  // the instrument's insert or send chain (by kind)
        kOutputStrip = 2       // an output channel strip's chain
    };
    int32_t chain = kInstrumentChain;
    // The instrument address, or 8192 + strip for an output strip.
    int32_t address = -1;
    BProgram* program = nullptr;
    BGroup* group = nullptr;
    // The slot a module preset names; -1: the reader chooses.
    int32_t slot = -1;
    // The rack (for an output strip's chain).
    BBank* rack = nullptr;
    // A preset load's request to put send effects into the insert chain.
    bool sendToInsert = false;
    // The version of the instrument around the object.
    uint16_t instrumentVersion = 0;
};

class BFormatBModuleReaders {
public:
    virtual ~BFormatBModuleReaders() = default;
    // Group objects of kinds 1 (send levels), 4, 5 and 7 (source mode);
    // `sampleRate` is the engine's (0 before it starts).
    virtual void readGroupEffect(BGroup& group, int32_t kind, const TextPatchAttributeList& list,
                                 uint16_t version, float sampleRate) = 0;
    virtual void readEffect(const BFormatBEffectTarget& target, int32_t kind, const TextPatchAttributeList& list,
                            uint16_t version) = 0;
    virtual void readStartCriterion(BParStartCriteria& criterion, const TextPatchAttributeList& list,
                                    uint16_t version) = 0;
    // Slot 0 .. 15 of the group; the words and versions as the header gave
    // them.
    virtual void readInternalModulator(BGroup& group, int32_t slot, const char* typeWord, const char* classWord,
                                       uint16_t partVersion, uint16_t modulatorVersion,
                                       const TextPatchAttributeList& list) = 0;
    // Slot 0 .. 31 of the group.
    virtual void readExternalModulator(BGroup& group, int32_t slot, const TextPatchAttributeList& list,
                                       int32_t presetSlot, uint16_t version) = 0;
    // Slot number: below 16 an internal modulator, 16 .. 47 external
    // modulator number - 16.
    virtual void readStepTable(BGroup& group, int32_t slotNumber, const TextPatchAttributeList& list,
                               uint16_t version) = 0;
    virtual void readVoiceGroup(BVoiceLimit& voiceGroup, const TextPatchAttributeList& list, uint16_t version) = 0;
    // The new last entry of an automation list; `group` -1 at instrument
    // level.
    virtual void readAutomation(BAutomationObject& entry, int32_t group, int32_t address,
                                const TextPatchAttributeList& list, uint16_t version) = 0;
};

// The installed readers; never null (the format's own readers when none
// is installed). Installed once at start-up or by a test.
BFormatBModuleReaders& formatBModuleReaders() noexcept;
void setFormatBModuleReaders(BFormatBModuleReaders* readers) noexcept;
