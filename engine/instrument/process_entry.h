#pragma once
// The processing entry: how one host block reaches the engine. The host's
// process call feeds the block's MIDI and host-parameter events to the
// engine (positions in 1/1024 frames), raises the script listeners' events,
// and cuts the block into sub-blocks of at most 1,024 frames, each with its
// own transport positions, which the block render then renders straight into
// the host's output buffers.
//
// The render side (MIDI input, the per-sub-block event dispatch and the
// block render itself) reaches the entry through BEngineBlockServices, so
// that the entry can be driven headless.
//
// Threads: audio thread only. Nothing here allocates, locks or waits.

#include "varave/abcore/transport.h"

#include <cstdint>

class BEngine;

// The render side of one host block, in the order the entry calls it.
class BEngineBlockServices {
public:
    // The most channels a host block hands the render.
    static constexpr int32_t kMaxChannels = 128;

    virtual ~BEngineBlockServices() = default;
    // One MIDI channel message of the block at `position` (1/1024 frames
    // from the block start). The input drops it while the engine is locked
    // or the port is above 3.
    virtual void midiInput(BEngine& engine, uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                           int32_t position) noexcept = 0;
    // Turns controller, pressure and pitch-bend values set outside the MIDI
    // input since the last block into engine events.
    virtual void flushPendingControllers(BEngine& engine) noexcept = 0;
    // Prepares a sub-block of `frames` frames; engine.currentClockInfo holds
    // its transport positions and engine.framesRendered its offset into the
    // host buffers.
    virtual void beginSubBlock(BEngine& engine, int32_t frames) noexcept = 0;
    // Dispatches the engine events that fall into the sub-block.
    virtual void dispatchEngineEvents(BEngine& engine) noexcept = 0;
    // Renders the sub-block into `buffers` (kMaxChannels pointers, null for
    // channels the host does not supply) at engine.framesRendered, adding to
    // what the buffers hold. With `lockStack` the thread's stack is kept in
    // memory first.
    virtual void renderEngineBlock(BEngine& engine, float* const* buffers, int32_t frames,
                                   bool lockStack) noexcept = 0;
    // After the last sub-block: the release of what the render deferred.
    virtual void endBlock(BEngine& engine) noexcept = 0;
};

// Host blocks longer than this are rendered in sub-blocks.
inline constexpr int32_t kMaxSubBlockFrames = 1024;

// The length of each sub-block of a host block of `frames` frames: the block
// is cut into (frames + 1023) / 1024 parts of equal length, the last one
// shorter. `frames` itself for blocks of 1,024 frames or fewer.
int32_t subBlockLength(int32_t frames) noexcept;

// The transport positions of a sub-block of `frames` frames that starts where
// `previous` ends (start = previous.end), at `beatsPerFrame` (0: no tempo,
// and the sub-block then starts and ends where the previous one ended). The
// end lies at the previous end's position in beats + frames × beatsPerFrame;
// its tick is the fraction × 240,000 rounded half to even, carried into or
// borrowed from the beat so that it lands in 0 .. 239,999. Frames per beat
// are frames over the beats between start and end, 0 when the end does not
// lie after the start.
QV::AB::ClockInfo nextSubBlockClock(const QV::AB::ClockInfo& previous, uint32_t frames, double beatsPerFrame) noexcept;
