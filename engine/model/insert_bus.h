#pragma once
// BInsertBus: one bus of an instrument (16, index 0 .. 15, which groups send
// their voices to) or the instrument's own insert chain (index -1): a named
// strip with volume and pan, an output, eight insert effect positions, a
// latency-compensation ring and one processing buffer per processing thread.
// Embedded in its program; bound to it during the program's construction.
// Chunk 69, version 17 (the payload belongs to the instrument files).
//
// Threads: control thread. The members the audio thread reads (channel
// count, idle, output, buffers, effect objects) change only under the
// engine or slot lock or inside synchronous engine jobs.

#include "engine/text/bstring.h"
#include "engine/memory/heap_mem.h"
#include "engine/model/effect_positions.h"
#include "engine/model/engine_obj.h"
#include "engine/render/chain_run.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/serialisation/serializable.h"

#include <atomic>
#include <cstdint>

class BFXMeterChain;
class BProgram;

// Frames every processing buffer is sized for: the largest render block.
inline constexpr int32_t kProcessBufferFrames = 1024;

// Gives `buffers` the global object pool and `threads` buffers (1 .. 16) of
// `channels` channels and `frames` frames each. An array that already holds
// buffers only has them resized. False when the pool refused.
bool prepareThreadBuffers(BHeapArray<BMultiChannelProcessBuffer>& buffers, int32_t threads, int32_t frames,
                          int32_t channels);
// Zeroes every buffer of the array that has channels and frames. Under the
// engine or slot lock.
void clearThreadBuffers(const BHeapArray<BMultiChannelProcessBuffer>& buffers) noexcept;
// Gives the objects of one effect position `channels` channels. With
// `bindAlways`, or when the primary is send-capable or has a side chain, the
// object that renders (the secondary, else the primary) first gets a bus
// buffer of 1,024 frames × `channels` for each of `threads` processing
// threads, its inputs and outputs on bus buffer 0. Nothing for a position
// without a primary. Control thread, while the audio thread cannot reach
// the position's buffers (engine locked, or the program not running).
void setPositionChannelCount(BSoundObjSlot& primary, BSoundObjSlot& secondary, int32_t threads, int32_t channels,
                             bool bindAlways);

class BInsertBus final : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr int32_t kEffectPositions = 8;
    static constexpr int32_t kMaxChannels = 16;

    // An unbound bus: no program, index -1, empty buffers.
    BInsertBus();
    // The effect objects of both rows, then the eight parameter blocks (back
    // to their pool), the processing buffers, the delay ring, the name.
    ~BInsertBus() override;

    uint16_t chunkId() const override;
    uint16_t version() const override;

    // The stored record (engine/patchio/records/bus_record.cpp): versions 1, 16 and
    // 17; the effect chain is a bare record in version 1, a chunk after.
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void readBasics(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void readChildren(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeBasics(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void writeChildren(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Binds the bus to its program with its index (-1: the insert chain):
    // one processing buffer per processing thread (`threads`, 1 .. 16) with
    // 1,024 frames, the runtime fields cleared, then reset.
    void bind(BProgram* program, int32_t busIndex, int32_t threads);
    // Output -1, name "Bus %i" with index + 1, volume 1.0 (0.5 for the
    // insert chain), pan 0.0; the current values follow.
    void reset();
    // The chain's new channel count: every processing buffer (its storage
    // kept when channels × frames stay), each position whose primary is live
    // (setPositionChannelCount, bus buffers for send-capable and side-chain
    // effects), then the latency ring (updateLatencyDelay). Control thread,
    // engine locked or the program not running.
    void setChannelCount(int32_t channels);
    // Sizes the latency-compensation ring for the bus's place in the
    // program: the insert chain waits for the send latency; a bus into the
    // insert chain for the largest bus latency minus its own; a bus into an
    // output strip for that plus the send and the insert-chain latency.
    // When those three program latencies add up to 0 the ring needs nothing.
    // The ring gets delayBufferFrames(latency) frames of the bus's channels
    // and read position 0, between two engine jobs that set and clear
    // `delayResizing` (directly without an engine). Nothing happens when the
    // ring already has that size. Control thread; not for a bus without
    // program.
    void updateLatencyDelay();
    // Gives each live effect of the chain that compensates latency the frames
    // it must wait: the largest bus latency of the program (less the bus's
    // own for buses 0 .. 15) plus the latency of the effects before it. The
    // rendering object (the secondary when there is one) takes the value
    // through an engine job (directly without an engine). Control thread;
    // not for a bus without program.
    void compensateLatency();
    // Delays the bus's mixed output of this block (element 0 of `buffers`,
    // `n` frames, 1 .. 1,024) by the ring's length less 1,024 frames: the
    // block goes into the ring that far ahead of the read position and the
    // frames at the read position come back out in its place. Nothing
    // happens when the output holds no frames this block, when the ring has
    // no channels or length, or while it is suspended (being resized); the
    // ring then keeps its tail for the next block with frames. Render thread
    // of the bus; no allocation, no lock.
    void delayForLatency(int32_t n) noexcept;

    // Makes the eight effect positions match their blocks: objects whose
    // class no longer matches are retired and destroyed, missing ones built
    // (a primary and, for most types, the secondary the audio thread
    // renders), the blocks applied to the primaries, the objects made live
    // and the bus latency (sum over live, unbypassed primaries) stored; then
    // the instrument's latency compensation follows.
    // - `direct`: the audio thread cannot reach the bus (loading,
    //   construction): no jobs at all;
    // - `audioHeld`: the caller holds the engine or slot lock: activation is
    //   direct;
    // - `useLock`: take the bus's spin counter (honoured without `direct`
    //   and `audioHeld`); with it, an edit of one live position costs no job:
    //   the position waits in the pending list for the audio thread;
    // - `position`: -1 all eight, else that one; `allPositions` forces all
    //   eight and a full application with resets.
    // A pending reorder makes the call a reorder only. Control thread.
    void syncEffectObjects(bool direct, bool audioHeld, bool useLock, int32_t position, bool allPositions);
    // The audio thread's hand-over at the start of the bus's processing: one
    // try of the spin counter; when owned, the secondary of each pending
    // position whose two objects are live takes its primary's parameters and
    // the list empties; when taken, nothing happens this block. Answers
    // whether some secondary took parameters. No allocation, no wait.
    bool handOverPendingParameters() noexcept;
    // Gives every live object (both rows) the rate, keeping its state, then
    // synchronises all positions directly (nothing else can reach objects
    // that are rebuilt then). Control thread.
    void updateSampleRate();

    BProgram* program = nullptr;
    int32_t channelCount = 0;
    float volume = 0.0f;
    float pan = 0.0f;
    // Set by the block render when the first processing buffer holds no frames.
    bool idle = true;
    int32_t reserved0 = 0;
    int32_t index = -1;
    int32_t reserved1 = 0;
    BString name;
    float currentVolume = 0.0f;
    float currentPan = 0.0f;
    // Frames of latency of the effect chain.
    int32_t latency = 0;
    // -1: into the instrument's insert chain; 0 .. 127: that output strip.
    int32_t output = 0;
    // Voices playing into the bus, and set once one did (the engine's voice
    // start and free; audio thread).
    int32_t voiceCount = 0;
    uint8_t inUse = 0;
    BMultiChannelDelayBuffer delayBuffer;
    bool delayResizing = false;
    BHeapArray<BMultiChannelProcessBuffer> buffers;
    bool reservedFlag = false;
    // The insert chain: parameter blocks and their runtime objects.
    BEffectSlotArray effectBlocks;
    BEffectObjectRows<kEffectPositions> effects;
    bool chainFlag = false;
    std::atomic<int32_t> chainState{0};
    int32_t values[2] = {0, 0};

    // The synchronisation's state: positions whose objects exist (counted at
    // creation, uncounted at retirement); a reorder the next call performs
    // (position i takes the objects of position reorder[i]); whether the
    // secondaries have taken their primaries' parameters once; the spin
    // counter of the synchronising threads and the audio thread's hand-over;
    // the positions waiting for that hand-over (-1: free entry).
    int32_t liveCount = 0;
    bool reorderPending = false;
    int16_t reorder[kEffectPositions] = {0, 1, 2, 3, 4, 5, 6, 7};
    bool initialised = false;
    std::atomic<int32_t> spinCounter{0};
    int8_t pending[kEffectPositions] = {-1, -1, -1, -1, -1, -1, -1, -1};

    // --- The chain's block (insert_bus_chain.cpp) ------------------------------
    // Render thread of the owning rack slot; no allocation, no lock, no wait.
    //
    // Adds every other render thread's input that holds frames into element
    // 0 of `buffers` and empties it.
    void mergeThreadInputs() noexcept;
    // A bus chain's block: the merge, the pending parameter hand-over (a
    // copy marks the chain active), then process.
    void runBlock(const BChainRun& run, int32_t frames, const BFXMeterChain* taps) noexcept;
    // Runs the eight positions in place in element 0 for `frames` frames
    // (1 .. 1,024). A chain that is not active costs one test: every used
    // parameter block shows load -1 and the answer is false. Otherwise the
    // bound width is the larger of the first Surround Panner's input count
    // (held to 16) and the chain's channels, within what element 0 holds;
    // missing frames are zeroed; the active flag then means "something still
    // sounds" (an effect's pending output or signal) and, when set, element 0
    // holds the block's frames. `taps` is the program's tap list for the
    // chain. True when the chain ran.
    bool process(const BChainRun& run, int32_t frames, const BFXMeterChain* taps) noexcept;
    // The bus output stage on element 0: volume (1/180 per frame), pan for a
    // two-channel chain, then, for a bus chain (index 0 .. 15), its meters in
    // the program's bus meters. The reset flag (`idle`) first puts the
    // current volume and pan at the targets.
    void applyOutputStage(const BChainRun& run, int32_t frames) noexcept;
    // The chain's active flag and voice count: the bus's own, or for the
    // insert chain the program's instrument-bus pair, which the voice start
    // and free keep.
    uint8_t& activeFlag() noexcept;
    int32_t chainVoiceCount() const noexcept;

    // The object rendering effect position `position` (see BEffectObjectRows).
    BEffectBase* effectObject(int32_t position) const noexcept { return effects.effectObject(position); }
    // The channel count the chain hands on: the output count of the first
    // surround panner (class 0x40600) among the objects rendering its eight
    // positions, else channelCount.
    int32_t routedChannelCount() const noexcept;
};
