/*
 * Maps tags to script controls by arithmetic over four separate banks of 1280 tags each. Decoding
 * searches the bank table and derives the slot from the tag, while the row helpers share bankRow,
 * which takes the slot from the caller.
 */
#include "engine/parameters/script_control_tags.h"

namespace {

struct TagBank {
    int32_t start;
    int32_t kind;
};

constexpr TagBank kBanks[] = {
    {kScriptKnobTagBase, kScriptControlKnob},
    {kScriptSliderTagBase, kScriptControlSlider},
    {kScriptSwitchTagBase, kScriptControlSwitch},
    {kScriptXYTagBase, kScriptControlXY},
};

int32_t bankRow(int32_t start, int32_t tag, int32_t column) noexcept
{
    if (tag < start || tag >= start + kScriptTagBankSize)
        return -1;
    // Row 0 instead of -1 keeps the tag recognised, so a reader can still give its own answer for
    // a column without tags.
    if (column < 0 || column >= kScriptSlotCount)
        return 0;
    return tag - start - kScriptControlsPerSlot * column;
}

} // namespace

bool decodeScriptControlTag(int32_t tag, int32_t& scriptSlot, int32_t& kind,
                            int32_t& controlNumber) noexcept
{
    scriptSlot = -1;
    kind = -1;
    controlNumber = -1;
    for (const TagBank& bank : kBanks) {
        if (tag < bank.start || tag >= bank.start + kScriptTagBankSize)
            continue;
        const int32_t offset = tag - bank.start;
        // Tag 2100 lies in the slider bank at offset 267, which gives slot 267 / 256 = 1 and
        // control 267 - 256 = 11.
        scriptSlot = offset / kScriptControlsPerSlot;
        kind = bank.kind;
        controlNumber = offset - kScriptControlsPerSlot * scriptSlot;
        return true;
    }
    return false;
}

int32_t scriptKnobTagRow(int32_t tag, int32_t column) noexcept
{
    return bankRow(kScriptKnobTagBase, tag, column);
}

int32_t scriptSliderTagRow(int32_t tag, int32_t column) noexcept
{
    return bankRow(kScriptSliderTagBase, tag, column);
}

int32_t scriptSwitchTagRow(int32_t tag, int32_t column) noexcept
{
    return bankRow(kScriptSwitchTagBase, tag, column);
}

int32_t scriptXYTagRow(int32_t tag, int32_t column) noexcept
{
    return bankRow(kScriptXYTagBase, tag, column);
}

bool isAcceptedNoteValue(int32_t value) noexcept
{
    if (value < 0 || value > 22)
        return false;
    switch (value) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 11:
    case 14:
        return false;
    default:
        return true;
    }
}
