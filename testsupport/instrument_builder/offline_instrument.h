#pragma once
// The engine as a program drives it without a device: the start-up
// services a program installs before it loads or saves anything, and an
// instrument (BInstrument) on a host stand-in that renders block by block
// into its own output buffers, in synchronous (offline) render mode.
//
// Threads: everything here runs on the calling thread; process() is the
// audio thread's call and allocates nothing.

#include <cstdint>
#include <memory>

class BInstrument;
class BEngineRenderServices;

namespace QV::AB {
class InterfaceBase;
}

namespace zt {

// What the program's start-up installs for loading and saving: the sample
// pool's services, the file types, the sound container's item factory,
// the XML layer and sound converter, the monolith readers, the sound
// item's header reader, the file-container access and the content-library
// lookup with the application's own library (id 0). Each call installs
// them again, so a test finds them even after an earlier test took some
// down; the engine's tables are built once per process. The global pools
// are the caller's (createGlobalPools) and are not needed for it.
void startProgramServices();

// An instrument on a host stand-in with one stereo output block of up to
// `maxFrames` frames, at `rate` Hz, with the engine's render side installed
// and synchronous render mode asked for. The rack keeps a new multi's
// output layout, so rack slot 0 plays into the block's two channels. Make it after the global pools;
// destroy it before them.
class OfflineInstrument {
public:
    explicit OfflineInstrument(uint32_t rate = 48000, uint32_t maxFrames = 512);
    ~OfflineInstrument();
    OfflineInstrument(const OfflineInstrument&) = delete;
    OfflineInstrument& operator=(const OfflineInstrument&) = delete;

    BInstrument& instrument() noexcept { return *instrument_; }
    QV::AB::InterfaceBase& host() noexcept;
    uint32_t rate() const noexcept { return rate_; }
    uint32_t maxFrames() const noexcept { return maxFrames_; }

    // A MIDI message for the next process call, `frame` frames into it
    // (below the frames it renders). Control thread, between blocks.
    void queueMidi(uint32_t frame, uint8_t status, uint8_t data1, uint8_t data2);
    // Renders `frames` frames (1 .. maxFrames) into the output block, which
    // is cleared first; the queued MIDI is consumed. Audio thread's call:
    // no allocation.
    void process(uint32_t frames) noexcept;
    // Channel 0 (left) or 1 (right) of the last block.
    const float* output(uint32_t channel) const noexcept;

private:
    class Host;
    uint32_t rate_;
    uint32_t maxFrames_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<BEngineRenderServices> render_;
    std::unique_ptr<BInstrument> instrument_;
};

} // namespace zt
