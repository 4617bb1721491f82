#pragma once
// The numbers of the built-in variables the compile-time rules and the
// symbol table treat specially (symbol id - 643; the full list is in
// gen/builtin_symbols.txt).

#include <cstdint>

namespace ScriptBuiltIn {

enum BuiltInVariable : int32_t {
    kCC = 0,
    kCCTouched = 1,
    kEventNote = 2,
    kEventVelocity = 3,
    kCCNum = 4,
    kEventId = 5,
    kEventPar = 6,
    kGroupsAffected = 7,
    kSlotsAffected = 8,
    kGroupsSelected = 9,
    kNoteHeld = 10,
    kKeyDown = 11,
    kKeyDownOct = 12,
    kNoteDuration = 13,
    kSignalType = 25,
    kMidiChannel = 31,
    kMidiCommand = 32,
    kMidiByte1 = 33,
    kMidiByte2 = 34,
    kRpnAddress = 35,
    kRpnValue = 36,
    kSlotType = 37,
    kNumGroups = 38,
    kNumZones = 39,
    kPlayedVoicesInst = 44,
    kPolyAt = 47,
    kPolyAtNum = 48,
    kAsyncId = 49,
    kAsyncExitStatus = 50,
};

// The cells of the built-in arrays whose size never changes; -1 for the
// others (no array, or a size that changes while the script runs).
constexpr int32_t fixedArraySize(int32_t number) noexcept
{
    switch (number) {
    case kCC:
    case kCCTouched:
        return 130;
    case kEventPar:
        return 4;
    case kKeyDown:
    case kNoteDuration:
    case kPolyAt:
        return 128;
    case kKeyDownOct:
        return 12;
    case kSlotType:
        return 64;
    default:
        return -1;
    }
}

} // namespace ScriptBuiltIn
