#pragma once
// The release of a voice's modulator copies, shared by the note-off and the
// fast release of the voice layer.
//
// Threads: the thread rendering the voice (audio thread); allocates nothing
// and takes no lock.

#include <cstdint>

class BContMod;
struct BVoice;

// Where the release of a voice's copy of a shared envelope goes: such an
// envelope runs as one instance for its group, so its release belongs to
// the voice that carries the running instance, not to the copy.
class BModulatorReleaseRoute {
public:
    virtual ~BModulatorReleaseRoute() = default;
    // Hands the release of `copy` (an envelope copy whose prototype runs
    // shared; its prototype is copy.link) `offsetTicks` into the block
    // elsewhere. False when nothing took it: the copy then releases itself.
    virtual bool forwardRelease(BVoice& voice, BContMod& copy, int32_t offsetTicks) noexcept = 0;
};

// For every modulator copy of `voice`, in order: each target's program takes
// the target's flags into its state bits 0 .. 5 (keeping tail and has-run)
// and runs its release handler with $intensity = the target's intensity;
// then the modulator's release(offsetTicks), or for a shared envelope the
// route's forwardRelease when a route is given and takes it. Answers whether
// an envelope or zone envelope that is not bypassed and has a volume target
// (2) keeps the voice alive: the voice then ends when it reports hasEnded.
bool releaseVoiceModulators(BVoice& voice, int32_t offsetTicks,
                            BModulatorReleaseRoute* route = nullptr) noexcept;
