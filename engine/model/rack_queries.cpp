/*
 * Finds the program a container currently plays, uses it to list the slots that respond to a MIDI
 * channel, and normalises the rack order tables.
 */
#include "bank.h"

#include "engine/model/program.h"
#include "engine/patchio/records/rack_tables.h"

BProgram* BProgramContainer::currentProgram() const noexcept
{
    if (kind() == kBank)
        return program(curProgramChangeNum);
    if (kind() == kEmpty || programList.empty())
        return nullptr;
    return program(programList.front());
}

int32_t BBank::slotsOnMidiChannel(int32_t channel, int32_t* slots, int32_t capacity) const noexcept
{
    if (slots == nullptr || channel < 0 || channel > 63)
        return 0;
    int32_t count = 0;
    // Stops once the array is full, so a result equal to capacity may be incomplete.
    for (int32_t s = 0; s < kSlotCount && count < capacity; ++s) {
        const BProgramContainer* container = slot(s);
        if (container == nullptr || container->kind() == BProgramContainer::kEmpty)
            continue;
        const int32_t setting = midiChannel[s];
        const BProgram* current = container->currentProgram();
        const bool groupsListen = current != nullptr && ((current->groupMidiChannels >> channel) & 1u) != 0;
        // Settings count from 1, channels from 0: channel 4 matches setting 5. Zero or below
        // matches every channel, and a group's bit admits the slot whatever its setting.
        if (setting < 0 || setting == 0 || setting == channel + 1 || groupsListen)
            slots[count++] = s;
    }
    return count;
}

void BBank::normalizeRackOrder() noexcept
{
    SER::normaliseSlotOrderPages(reorderIdx, reorderPos);
}
