#pragma once
// PlaybackState: where a sample's data lies and how much of it stays in
// memory: one per BSample, one per zone being read, and temporary ones in the
// loaders. A bound record belongs to an instrument's program, sample and
// zone (any of them may be null) and computes its preload region from the
// zone's settings; a standalone record carries its preload numbers itself.
//
// Sample format codes and their bits per sample: 32 for 0, 4, 7 and 8; 8 for
// 1 and 21; 16 for 2 and 5; 24 for 3 and 6; 0 for any other code (unknown).
// Codes 5 to 19 are block-coded (512-frame blocks with a block table).
//
// Threads: the data block is taken out with an atomic exchange, so a reset
// racing another reset gives the block back once. Everything else belongs to
// the thread that owns the record.

#include <atomic>
#include <cstdint>

class BProgram;
class BSample;
class BZone;

// Bits per sample of a format code (see above).
int32_t sampleFormatBits(int32_t formatCode) noexcept;
// Codes 5 .. 19: data in coded 512-frame blocks with a block table.
inline bool isBlockCodedFormat(int32_t formatCode) noexcept { return formatCode >= 5 && formatCode <= 19; }

class PlaybackState {
public:
    // Result of describe: 0, or 4 when the data size does not fit in 32 bits.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kNoMemory = 4;

    // Bound to its owners (not owned; null allowed), preload 0, then reset.
    PlaybackState(BProgram* program, BSample* sample, BZone* zone) noexcept;
    // Standalone with the preload size and start, no owners, then reset.
    PlaybackState(int32_t preloadSize, int32_t preloadStart) noexcept;
    // Bound, then describe(...).
    PlaybackState(BProgram* program, BSample* sample, BZone* zone, int32_t formatCode, int32_t sampleRate,
                  int32_t channelCount, int32_t frameCount, int32_t audioDataOffset, int32_t containerOffset,
                  int32_t rootKey, float factor, uint8_t flag, int32_t dataSize) noexcept;
    // The reset (gives the data block back).
    ~PlaybackState();
    PlaybackState(const PlaybackState&) = delete;
    PlaybackState& operator=(const PlaybackState&) = delete;

    // Stores the description. A negative data size is replaced by bits / 8 x
    // channels x frames (computed in 64 bits; a result beyond int32 leaves the
    // data size 0 and the region not computed, and answers 4). Then marks the
    // region computed and, for a bound record, computes the preload region
    // through the sample services. The reserved word becomes 0.
    int32_t describe(int32_t formatCode, int32_t sampleRate, int32_t channelCount, int32_t frameCount,
                     int32_t audioDataOffset, int32_t containerOffset, int32_t rootKey, float factor, uint8_t flag,
                     int32_t dataSize) noexcept;
    // Region not computed, format -1, rate, channels, frames and the two
    // offsets 0, root key 60, factor 1.0, flag 0, data size and block-data
    // offset 0; the data block
    // is taken out atomically and, when there was one, given back to the
    // second global pool. The preload numbers and the owners stay.
    void reset() noexcept;
    // Computes the preload region of a bound record (the sample services'
    // preload computation); nothing for a standalone one.
    void computePreloadRegion() noexcept;

    bool isBound() const noexcept { return standalone == 0; }
    // Hands the record a block of the second global pool (it owns it then);
    // a block it held is given back.
    void setDataBlock(void* block) noexcept;
    void* dataBlock() const noexcept { return dataBlock_.load(std::memory_order_acquire); }
    // Hands the record a block only when it holds none (compare-and-swap):
    // true when it took the block; false when another thread's block got
    // there first, and the caller keeps (and frees) its own.
    bool publishDataBlock(void* block) noexcept
    {
        void* expected = nullptr;
        return dataBlock_.compare_exchange_strong(expected, block, std::memory_order_acq_rel,
                                                  std::memory_order_acquire);
    }

    // What a voice reads of its sample's record every block comes first, in
    // 24 bytes, so that BSample can keep it on one cache line with its state
    // word and region table (sample.h).
    int32_t formatCode = -1;
    int32_t sampleRate = 0;
    int32_t channelCount = 0;
    int32_t frameCount = 0;
    int32_t preloadSize = 0;   // bytes kept in memory; negative for a reversed zone
    float factor = 1.0f;
    uint8_t standalone = 0;
    int32_t preloadStart = 0;  // first preloaded frame
    bool regionComputed = false;
    int32_t audioDataOffset = 0;  // where the audio data begins in its file
    int32_t containerOffset = 0;  // where the file begins in its container
    int32_t rootKey = 60;
    // Whether the file states the root key (a WAV "smpl" or an AIFF "INST"
    // chunk): without one the 60 above is only the readers' default.
    uint8_t rootKeyStored = 0;
    uint8_t flag = 0;
    int32_t dataSize = 0;         // bytes of audio data
    int32_t reserved = 0;
    // Compressed files: where the block data begins, counted from the file
    // start (containerOffset); the data block then holds the block-offset
    // table, whose entries count from there.
    int32_t blockDataOffset = 0;
    BProgram* program = nullptr;
    BSample* sample = nullptr;
    BZone* zone = nullptr;

private:
    std::atomic<void*> dataBlock_{nullptr};
};
