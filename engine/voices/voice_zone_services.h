#pragma once
// What binding a voice to its zone (BEngine::bindVoiceToZone) asks of the
// sample loader and the voice render: the load-on-demand mark, loading a
// sample that is not in memory, the interpolation tables, the zone fades
// that follow the render's fade curve, the zone's modulation items and the
// envelope reset. The defaults stand for a rack whose samples are all in
// memory: nothing is pending or missing, no tables or items; a sample that
// is not in memory goes to the "BGLoading" thread, or in direct load mode
// (offline rendering) is loaded at once. The zone fades are the zone's own.
//
// Threads: audio thread (the note-on handling of the block render), or a
// control thread while the engine lock holds the audio thread. No call may
// allocate or wait, but for the direct load mode's loading, which only
// offline rendering asks for.

#include <cstdint>

struct BVoice;
class BGroup;
class BProgram;
class BSamplePoolItem;
class BVoiceModItem;
class BZone;

class BVoiceZoneServices {
public:
    virtual ~BVoiceZoneServices() = default;
    // The zone's load-on-demand mark: when it is set, false refuses the
    // voice (the group loads no samples on demand, or loading on demand is
    // off); otherwise the mark is cleared (a sample already in memory,
    // `resident`, counted) and true goes on.
    virtual bool admitPendingZone(BZone& /*zone*/, const BGroup& /*group*/, bool /*resident*/) noexcept
    {
        return true;
    }
    // Direct load mode: loads the sample's missing parts now. By default the
    // sample's audio when it is not in memory, or its missing derived parts,
    // on the calling thread as the background loader would load them
    // (BSamplePoolItem::updateLoadStateLocked): offline rendering plays every
    // note it is given, so it cannot leave a sample to the "BGLoading"
    // thread.
    virtual void loadMissingParts(BSamplePoolItem& sample) noexcept;
    // The sample's first load request: it goes onto the background loader's
    // stack (by default the "BGLoading" thread's).
    virtual void pushBackgroundLoad(BSamplePoolItem& sample) noexcept;
    // Sets the "BGLoading" thread's wake-up event.
    virtual void wakeBackgroundLoader() noexcept;
    // Whether preload data the voice would play is still missing.
    virtual bool missingPreloadData(const BSamplePoolItem& /*sample*/) noexcept { return false; }
    // Whether the instrument lets voices of partly loaded samples start.
    virtual bool partlyLoadedMayStart(const BProgram& /*program*/) noexcept { return true; }
    // The quality preference that direct load mode uses instead of the
    // group's (3: the group's own).
    virtual int32_t directLoadQuality() noexcept { return 3; }
    // Chooses the voice's interpolation tables: table pair 1 or 2, 0 none.
    virtual void selectInterpolationTables(BVoice& /*voice*/, int32_t /*pair*/) noexcept {}
    // The zone's modulation items (not owned; null and 0: none).
    virtual void modulationItems(const BZone& /*zone*/, BVoiceModItem* const*& items, uint8_t& count) noexcept
    {
        items = nullptr;
        count = 0;
    }
    // The gain of the zone's key-high, velocity-low and velocity-high fades
    // for the voice's key and velocity. By default each is the low-key
    // fade's straight line mirrored onto its edge: (high - key + 1) / (L + 1)
    // while the key lies less than L below the high key, and likewise for
    // the velocity against its two bounds; the three multiply.
    virtual float zoneFadeGain(const BZone& zone, const BVoice& voice) noexcept;
    // Resets the voice's envelopes for its start.
    virtual void resetEnvelopes(BVoice& /*voice*/) noexcept {}
};
