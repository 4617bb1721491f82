#pragma once
// The rack (BBank): the engine's one multi of 64 rack slots
// (BProgramContainer), each empty, one instrument, or a bank of up to 128
// programs, addressed as slot × 128 + program. This is the part the engine
// and its locks stand on: the slots with their lock and voice counts and
// their no-voices events, and the rack's current instrument. The programs
// and the rest of the multi come with the object model's instruments.
//
// Threads: slots are made and destroyed with the rack on the control thread.
// A slot's lock gate and voice count are shared with the audio thread (see
// engine_lock.h); its no-voices event is set by the audio thread.

#include "engine/model/engine_lock.h"
#include "varave/gp/critical_section.h"

#include <array>
#include <cstdint>
#include <memory>

class BEngine;

class BProgramContainer {
public:
    enum : int32_t { kEmpty = 0, kSingle = 1, kBank = 2 };

    // An empty slot; its no-voices event is created and set (no voices yet).
    BProgramContainer();
    BProgramContainer(const BProgramContainer&) = delete;
    BProgramContainer& operator=(const BProgramContainer&) = delete;

    int32_t kind() const noexcept { return kind_; }
    // The programs the slot lists; none while the slot is empty.
    int32_t programCount() const noexcept { return 0; }

    // The slot lock: levels and owner.
    BLockGate lock;
    // Voices playing in the slot (the voice start and free keep it).
    int32_t voiceCount = 0;
    // Set when the slot's voice count drops to 0.
    QV::GP::Event noVoicesEvent;

private:
    int32_t kind_ = kEmpty;
};

class BBank {
public:
    static constexpr int32_t kSlotCount = 64;

    explicit BBank(BEngine& engine);
    BBank(const BBank&) = delete;
    BBank& operator=(const BBank&) = delete;

    BEngine& engine() const noexcept { return engine_; }
    // Slot 0 .. 63; null for any other index.
    BProgramContainer* slot(int32_t index) const noexcept
    {
        return index >= 0 && index < kSlotCount ? slots_[size_t(index)].get() : nullptr;
    }
    // The address (slot × 128 + program) of the instrument being edited; -1
    // when none.
    int32_t currentInstrument() const noexcept { return currentInstrument_; }

private:
    BEngine& engine_;
    std::array<std::unique_ptr<BProgramContainer>, kSlotCount> slots_;
    int32_t currentInstrument_ = -1;
};
