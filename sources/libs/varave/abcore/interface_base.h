#pragma once
// InterfaceBase: the host half of the audio bridge, which a concrete host
// (the standalone program's audio and MIDI interface) derives from. This
// header declares what the instrument side needs of it: the host's channel
// counts and its parameter-edit notifications.
//
// Threads: the channel counts are fixed at construction. The edit
// notifications come from the instrument on whichever thread changed the
// parameter (the GUI thread, or the audio thread for automation).

#include <cstdint>

namespace QV::AB {

class InterfaceBase {
public:
    InterfaceBase(uint32_t inputChannels, uint32_t outputChannels) noexcept
        : outputChannels(outputChannels)
        , inputChannels(inputChannels)
    {
    }
    virtual ~InterfaceBase();
    InterfaceBase(const InterfaceBase&) = delete;
    InterfaceBase& operator=(const InterfaceBase&) = delete;

    // A host-automatable parameter starts to change, changes to a normalised
    // value (0..1), and stops changing. `context` is the instrument's own.
    virtual void beginParameterEdit(int index, int context) = 0;
    virtual void parameterChanged(int index, float value, int context) = 0;
    virtual void endParameterEdit(int index, int context) = 0;

    uint32_t outputChannels;
    uint32_t inputChannels;
};

} // namespace QV::AB
