#pragma once
// Audio blocks: the float samples of one channel group for one processing
// call, one separate buffer per channel (never interleaved), full scale ±1.0.
//
// A block either owns its buffers (allocate, ensureSize, read) or uses a
// caller's channel-pointer array (attach). The channel pointers of an owning
// block live inside the block, so building and re-using a block allocates
// nothing but the sample buffers, and a block that only has to keep its size
// never allocates.
//
// Threads: no locks. A block is used by one thread at a time: the audio
// thread while it processes, or the thread that loads or saves it. The
// functions marked noexcept may run on the audio thread; allocate,
// ensureSize (when it must grow), read and write may not.

#include <array>
#include <cstdint>

namespace QV::GP {
class Stream;
}

namespace QV::AB {

// Channel configuration codes of a channel group: 1 mono, 2 stereo, 3 to 9
// the multichannel layouts of 3 to 8 channels (codes 3 and 4 both have three
// channels), 255 for a count no layout has.
//
// The code for a channel count: 0..8 channels give 0, 1, 2, 3, 5, 6, 7, 8, 9;
// any other count gives 255.
int32_t channelConfigForCount(uint32_t channels) noexcept;
// The channel count of a code: 0..8 give 0, 1, 2, 3, 3, 4, 5, 6, 7; 9 and
// every other code (negative ones included) give 8. Not the inverse of
// channelConfigForCount.
uint32_t channelCountForConfig(int32_t config) noexcept;

// The cached level of one channel. The cached peak may be used only while
// peakValid is set and busy is 0; a writer raises busy before it touches the
// samples, lowers it afterwards and clears peakValid.
struct ChannelState {
    float peak = 0.0f; // largest absolute sample value of the valid frames
    bool peakValid = false;
    int32_t busy = 0; // writers currently changing the channel
};

class ConstAudioBlock {
public:
    // Blocks hold at most this many channels; larger counts are refused.
    static constexpr uint32_t kMaxChannels = 512;
    static constexpr uint32_t kMaskWords = kMaxChannels / 64;

    // An empty block: no channels, no data, nothing owned, every count 0.
    ConstAudioBlock() noexcept;
    // Frees the buffers the block owns.
    virtual ~ConstAudioBlock();
    ConstAudioBlock(const ConstAudioBlock&) = delete;
    ConstAudioBlock& operator=(const ConstAudioBlock&) = delete;

    // Gives the block its own buffers of `frames` samples per channel
    // (contents undefined), or null channel pointers when frames is 0; with
    // 0 channels the block has no data but keeps frames and capacity. Owned
    // buffers are released first. frameOffset becomes 0, every channel
    // state is reset; silentMask, allSilent and channelConfig are kept.
    // More than kMaxChannels is an internal error in debug builds and does
    // nothing otherwise. Throws std::bad_alloc when a buffer cannot be had;
    // the block is then empty and owns nothing.
    void allocate(uint32_t channels, uint32_t frames);

    // Frees the owned buffers (at their allocation start, whatever
    // frameOffset is) and empties the block: channels null, channelCount,
    // capacity, frames and frameOffset 0. A block that owns nothing only
    // gets emptied; a caller's buffers are never freed.
    void release() noexcept;

    // Grows the block when it has fewer channels or less capacity than asked
    // for (by allocate, so the old samples are lost, and channelConfig
    // follows a changed channel count), then sets frames. Asking for less
    // never shrinks the block. Counts above kMaxChannels as in allocate.
    void ensureSize(uint32_t channels, uint32_t frames);

    // Makes the block use the caller's channel-pointer array (`channels`
    // pointers, each to `frames` samples) without owning it; owned buffers
    // are released first. The silent mask and allSilent are cleared unless
    // keepSilence is set; channelConfig and frameOffset become 0, frames and
    // capacity both `frames`, and the first `channels` channel states are
    // reset. The array must outlive the block's use of it; moveStart moves
    // the pointers inside it. The const form is for data the block is only
    // read from. Counts above kMaxChannels as in allocate.
    void attach(uint32_t channels, uint32_t frames, float* const* channelArray, bool keepSilence) noexcept;
    void attach(
        uint32_t channels, uint32_t frames, const float* const* channelArray, bool keepSilence) noexcept;

    // Copies `frames` samples of every channel below this block's
    // channelCount that the source does not mark silent, from the source at
    // srcOffset to this block at dstOffset, and takes over the source's
    // silent mask. A source without data only marks this block allSilent.
    // With both offsets 0 and the source's whole length, a usable source peak
    // is carried over. frames becomes at least dstOffset + frames. The caller
    // provides at least the source's channels and enough capacity.
    void copyFrom(
        const ConstAudioBlock& source, uint32_t dstOffset, uint32_t srcOffset, uint32_t frames) noexcept;

    // The stored record, every value in the stream's byte order: u32 version
    // 1, u32 frames, u32 channels, then each channel's frames as f32, channel
    // 0 first. A channel without a buffer is written as silence.
    void write(QV::GP::Stream& stream) const;

    // Reads a record written by write. A version other than 1 reads nothing
    // more and keeps the samples and the size. A record is taken whole or not
    // at all: more than kMaxChannels channels, or fewer sample bytes than the
    // counts promise, leave the block unchanged and put the stream's storage
    // into its error state. Memory grows only as sample bytes arrive, so a
    // damaged count never allocates more than the data holds. Every channel
    // state is reset in all cases.
    void read(QV::GP::Stream& stream);

    // The largest absolute value of `count` samples (0 for none), whatever
    // the alignment of `samples`. NaN samples are ignored.
    static float computePeak(const float* samples, uint32_t count) noexcept;

    // The peak of one channel's valid frames: the cached one while it is
    // usable, else computed and cached. 0 for a channel the block lacks.
    float channelPeak(uint32_t channel) noexcept;

    // Limits samples offset .. offset + frames - 1 of every channel whose
    // silent bit is clear to -limit .. +limit. Over the block's whole length
    // a usable cached peak stays valid as min(peak, limit); otherwise the
    // cache is cleared.
    void clip(uint32_t offset, uint32_t frames, float limit) noexcept;

    // Zeroes the valid frames of every channel below channelCount whose
    // silent bit is set and that has a buffer, with its peak 0 and valid.
    // Channels that carry signal are left alone.
    void silenceMaskedChannels() noexcept;

    // True when the block carries samples: allSilent clear and channels set.
    bool hasData() const noexcept { return !allSilent && channels != nullptr; }

    bool isChannelSilent(uint32_t channel) const noexcept
    {
        return channel < kMaxChannels && (silentMask[channel / 64] >> (channel % 64) & 1) != 0;
    }
    // Channels at kMaxChannels and above are ignored.
    void setChannelSilent(uint32_t channel, bool silent) noexcept;
    void clearSilentMask() noexcept { silentMask.fill(0); }

    // Clears every cached peak of the first `count` channels (peak 0, not
    // valid, not busy).
    void resetChannelStates(uint32_t count = kMaxChannels) noexcept;

    // The channel-pointer storage of a block that allocated its buffers.
    float* const* inlineChannels() const noexcept { return inlineChannels_.data(); }

    uint32_t channelCount = 0;
    std::array<ChannelState, kMaxChannels> channelState {};
    // The channel pointers in use: the inline storage after allocate, the
    // caller's array after attach; null means the block has no data.
    float** channels = nullptr;
    // Bit i set: channel i carries no signal and every reader skips it.
    std::array<uint64_t, kMaskWords> silentMask {};
    int32_t channelConfig = 0;
    bool ownsBuffers = false;
    bool allSilent = false; // the whole block is silent or absent
    uint32_t capacity = 0; // frames usable from the current channel starts
    uint32_t frames = 0; // valid frames in each channel
    uint32_t frameOffset = 0; // samples the channel pointers were moved past their allocations

private:
    // Refuses a channel count above kMaxChannels; false when refused.
    static bool channelCountAllowed(uint32_t channels) noexcept;
    void attachArray(uint32_t channels, uint32_t frames, float** channelArray, bool keepSilence) noexcept;

    std::array<float*, kMaxChannels> inlineChannels_ {};
};

// Every block the system creates is an AudioBlock; it adds nothing.
class AudioBlock : public ConstAudioBlock {
public:
    using ConstAudioBlock::ConstAudioBlock;
};

} // namespace QV::AB
