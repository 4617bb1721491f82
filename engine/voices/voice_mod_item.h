#pragma once
// BVoiceModItem: one modulation item of a voice, an entry of its zone's
// list. An item drives one modulator of the voice's group and can be handed
// a value for a voice: the engine forwards a released envelope's delay to
// the first voice of its group whose item drives it
// (BEngine::forwardToVoiceModulator). The modulation layer implements the
// items.
//
// Threads: audio thread, or a control thread while the engine lock holds the
// audio thread. Neither call may allocate or wait.

#include <cstdint>

struct BVoice;
class BSoundObj;

class BVoiceModItem {
public:
    virtual ~BVoiceModItem() = default;
    // Whether the item drives `target` (a modulator of the voice's group).
    virtual bool drives(const BSoundObj* target) const noexcept = 0;
    // Takes `value` for `voice`, whose item number `index` this is.
    virtual void receive(BVoice& voice, int32_t index, int32_t value) noexcept = 0;
};
