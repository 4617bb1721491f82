// BSample's data on the block grid: loading it, and the block access the
// readers use (sample.h).

#include "engine/memory/pool_mem.h"
#include "engine/model/process_state.h"
#include "engine/model/sample.h"
#include "engine/streaming/stream_region.h"
#include "sample_file_cache.h"
#include "sample_readers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>

namespace {

// Both hooks are borrowed pointers: nothing here deletes them, so an installed object must outlive
// its use. With no reader set, sampleFileReader() falls back to the default one; with no analysis
// set, the analysis steps are skipped.
std::atomic<BSampleFileReader*> gReader{nullptr};
std::atomic<BSampleAnalysis*> gAnalysis{nullptr};

// Points the block pointers of blocks [first, first + count) at `data`, the
// bytes of those blocks back to back, or clears them.
void pointBlocks(BSample& sample, int32_t first, int32_t count, const uint8_t* data) noexcept
{
    if (!sample.blockPointers)
        return;
    // `data` begins at block `first`, not at the start of the sample, so offsets are taken
    // relative to that block. If blocks 2 and 3 start at bytes 250 and 400, pointing from block 2
    // gives block 3 the address data + 150.
    const int32_t base = sample.blockByteOffset(first);
    for (int32_t b = std::max(first, 0); b < first + count && b < sample.blockPointerCount; ++b)
        sample.blockPointers[b].store(data ? data + (sample.blockByteOffset(b) - base) : nullptr,
                                      std::memory_order_release);
}

} // namespace

void setSampleFileReader(BSampleFileReader* reader) noexcept { gReader.store(reader, std::memory_order_release); }
BSampleFileReader* sampleFileReader() noexcept
{
    BSampleFileReader* reader = gReader.load(std::memory_order_acquire);
    return reader ? reader : &defaultSampleFileReader();
}
void setSampleAnalysis(BSampleAnalysis* analysis) noexcept { gAnalysis.store(analysis, std::memory_order_release); }
BSampleAnalysis* sampleAnalysis() noexcept { return gAnalysis.load(std::memory_order_acquire); }

// Block-coded data comes in whole blocks, so its frame count is rounded up to a multiple of
// kBlockFrames; other data keeps its exact count. The rounding sum is made in 64 bits because it
// could pass INT32_MAX.
int32_t BSample::blockAlignedFrameCount() const noexcept
{
    const int32_t frames = playback.frameCount;
    if (playback.flag != 0 && isBlockCodedFormat(playback.formatCode) && frames > 0)
        return int32_t((int64_t(frames) + kBlockFrames - 1) / kBlockFrames * kBlockFrames);
    return frames;
}

// A partly filled last block counts as a block; an empty sample has none.
int32_t BSample::blockCount() const noexcept
{
    const int64_t frames = blockAlignedFrameCount();
    return frames > 0 ? int32_t((frames + kBlockFrames - 1) / kBlockFrames) : 0;
}

int32_t BSample::bytesPerFrame() const noexcept
{
    // A 24-bit stereo format gives 24 / 8 * 2 = 6 bytes.
    return sampleFormatBits(playback.formatCode) / 8 * playback.channelCount;
}

// The index is clamped to 0..blockCount(). The upper end is a valid argument and means the end of
// the last block, so an offset table needs one entry more than there are blocks.
int32_t BSample::blockByteOffset(int32_t index) const noexcept
{
    const int32_t blocks = blockCount();
    if (index < 0)
        index = 0;
    if (index > blocks)
        index = blocks;
    if (const int32_t* table = blockOffsets(); table)
        return table[index];
    return int32_t(int64_t(bytesPerFrame()) * kBlockFrames * index);
}

// A count that runs past the end is cut: of 10 blocks, first 8 with count 5 measures blocks 8 and
// 9. Without an offset table the last block is measured at full size even if the frames end inside
// it; blockFileBytes gives the shorter figure.
int32_t BSample::blockBytes(int32_t first, int32_t count) const noexcept
{
    const int32_t blocks = blockCount();
    if (first < 0 || first >= blocks || count <= 0)
        return 0;
    if (count > blocks - first)
        count = blocks - first;
    if (const int32_t* table = blockOffsets(); table)
        return table[first + count] - table[first];
    return int32_t(int64_t(bytesPerFrame()) * kBlockFrames * count);
}

// The bytes that belong to real frames, for reading from the file. If the last block holds a
// single 4-byte frame, the answer is 4 and not a full block. Sizes from an offset table are
// already exact and pass through unchanged.
int32_t BSample::blockFileBytes(int32_t first, int32_t count) const noexcept
{
    const int32_t bytes = blockBytes(first, count);
    if (bytes <= 0 || blockOffsets())
        return bytes;
    const int64_t dataEnd = int64_t(bytesPerFrame()) * playback.frameCount;
    const int64_t left = dataEnd - blockByteOffset(first);
    return left <= 0 ? 0 : int32_t(left < bytes ? left : bytes);
}

void BSample::pointPreloadBlocks() noexcept
{
    if (!isStreamed())
        return;
    // The memory object holds the preload blocks back to back; one that is
    // too small for them (a short read) points nothing.
    const int32_t bytes = blockBytes(preloadFirstBlock, preloadBlockCount);
    const auto* memory = static_cast<const uint8_t*>(audio.data());
    const bool whole = memory && bytes > 0 && uint32_t(bytes) <= audio.size();
    pointBlocks(*this, preloadFirstBlock, preloadBlockCount, whole ? memory : nullptr);
}

// Null `data` clears the region's pointers, after which playback access gets null for those
// blocks.
void BSample::pointRegionBlocks(const StreamRegion& region, const uint8_t* data) noexcept
{
    pointBlocks(*this, region.firstBlock, region.blockCount, data);
}

// Playback access uses memory only. Edit access goes through the file cache when the sample is
// streamed or not loaded, and reports a missing sample when that fails. Everything else is
// answered from the memory object, which for a streamed sample covers just the preload blocks.
const uint8_t* BSample::blockData(int32_t index, int32_t mode) const noexcept
{
    if (index < 0 || index >= blockCount())
        return nullptr;
    const bool loaded = audioInMemory();
    const auto* memory = static_cast<const uint8_t*>(audio.data());
    if (mode == kPlaybackAccess) {
        // A render thread never waits on a file: what is not in memory is
        // silence.
        if (!loaded)
            return nullptr;
        // The acquire load pairs with the release store in pointBlocks, so the bytes written
        // before a pointer was published are visible through it.
        if (isStreamed())
            return blockPointers ? blockPointers[index].load(std::memory_order_acquire) : nullptr;
    } else if (mode == kEditAccess && (!loaded || isStreamed())) {
        const int32_t offset = blockByteOffset(index);
        // The last block may be shorter in the file than in memory, so the read is given both the
        // bytes to fetch and the full block size.
        const int32_t bytes = blockFileBytes(index, 1);
        const int32_t whole = blockBytes(index, 1);
        const uint64_t position = dataFilePosition() + uint64_t(uint32_t(offset));
        const uint8_t* data =
            bytes > 0 && offset >= 0 ? readCachedSampleFile(path, position, uint32_t(bytes), uint32_t(whole)) : nullptr;
        if (!data)
            raiseSampleMissing();
        return data;
    }
    if (isStreamed()) {
        // The memory object of a disk sample holds its preload blocks only.
        if (index < preloadFirstBlock || index >= preloadFirstBlock + preloadBlockCount)
            return nullptr;
    }
    // A streamed sample's memory starts at its first preload block, so that block's offset is
    // subtracted: with the preload at block 3, block 3 lies at offset 0.
    const int32_t offset = blockByteOffset(index) - (isStreamed() ? blockByteOffset(preloadFirstBlock) : 0);
    if (!memory || offset < 0 || uint32_t(offset) >= audio.size()) {
        if (mode == kEditAccess)
            raiseSampleMissing();
        return nullptr;
    }
    return memory + offset;
}

uint64_t BSample::dataFilePosition() const noexcept
{
    // Going through uint32_t keeps an offset with its top bit set from being sign-extended into a
    // huge 64-bit position.
    const uint64_t start = uint32_t(playback.audioDataOffset);
    return isBlockCodedFormat(playback.formatCode) ? start + uint32_t(playback.blockDataOffset) : start;
}

int32_t BSample::loadData(BFileBase& stream)
{
    BSampleFileReader* reader = sampleFileReader();
    const int32_t kind = fileKind;
    if (kind < kKindWav || kind > kKindSnd)
        return kUnknownKind;
    // Data in memory stays: voices may be playing it.
    if (audioInMemory())
        return kLoadRefused;
    const bool compressed = isBlockCodedFormat(playback.formatCode);
    // A block-coded sample without its offset table reads the header again even if it was parsed
    // before, because blockByteOffset would otherwise fall back to fixed-size blocks.
    if (!headerParsed || (compressed && !blockOffsets())) {
        if (stream.seek(playback.containerOffset, false) != BFileBase::kOk)
            return BFileBase::kSeekRefused;
        if (const int32_t status = reader->readHeader(*this, kind, stream); status != 0)
            return status;
        headerParsed = true;
    }
    // The loaders read only behind a parsed header, however it was parsed.
    flags |= kHeaderRead;
    // Worked out only now, since reading the header may have changed the offsets it is built from.
    // seek takes an int32_t, hence the upper limit.
    const uint64_t position = dataFilePosition();
    if (position > uint64_t(INT32_MAX) || stream.seek(int32_t(position), false) != BFileBase::kOk)
        return BFileBase::kSeekRefused;

    // Whatever the last load left goes first: the tables describe the data
    // read now.
    freeStreamTables();
    audio.free();
    // The reader plans the preload region (a disk sample) as it reads.
    preloadFirstBlock = 0;
    // With a zero count, pointPreloadBlocks points nothing if the reader plans no preload.
    preloadBlockCount = 0;
    if (const int32_t status = reader->readData(*this, kind, stream); status != 0) {
        audio.free();
        return status;
    }
    if (isStreamed()) {
        // The reader may have cut the frames to what the file holds.
        const int32_t blocks = blockCount();
        blockPointers = blocks > 0 ? BPoolMem::allocateArray<std::atomic<const uint8_t*>>(secondGlobalPool(),
                                                                                         uint64_t(blocks))
                                   : nullptr;
        if (blocks > 0 && !blockPointers) {
            audio.free();
            return kNoMemory;
        }
        // pointBlocks stops at blockPointerCount, so the count must be set before the preload
        // blocks are pointed.
        blockPointerCount = blocks;
        pointPreloadBlocks();
        if (!buildRegionTable(std::abs(playback.preloadSize))) {
            freeStreamTables();
            audio.free();
            return kNoMemory;
        }
    }
    flags |= kDataRead;
    loadMissingParts();
    // Set after the tables, the preload pointers and the analysis parts are in place; the failing
    // returns above never reach it.
    flags |= kAudioInMemory;
    return kOk;
}

void BSample::loadMissingParts()
{
    BSampleAnalysis* analysis = sampleAnalysis();
    if (!analysis)
        return;
    // Part n is requested by the flag kTransientPart << n; it is computed only if requested and
    // not already present.
    for (int32_t part = 0; part < kAnalysisParts; ++part)
        if ((flags & (kTransientPart << part)) != 0 && !analysis->present(*this, part))
            analysis->compute(*this, part);
}

// `kind` runs from 0 to 4 and is one behind the part number: kind 0 computes part 1 and sets
// kFirstGrainPart, kind 4 computes part 5 and sets kFirstGrainPart << 4. Unlike loadMissingParts,
// it computes even a part that is present.
bool BSample::computeAnalysisPart(int32_t kind)
{
    BSampleAnalysis* analysis = sampleAnalysis();
    if (!audioInMemory() || kind < 0 || kind > 4 || !analysis)
        return false;
    analysis->compute(*this, kind + 1);
    flags |= kFirstGrainPart << kind;
    return true;
}

// Finds the index of the region holding a frame. The caller keeps cachedSegment between calls, so
// neighbouring frames usually skip the search. Without a table, or when no region covers the
// block, both the result and the cache become -1.
int32_t BSample::segmentOfFrame(int32_t frame, int32_t& cachedSegment) const noexcept
{
    const int32_t length = playback.frameCount;
    if (!regions || regionCount <= 0 || length <= 0) {
        cachedSegment = -1;
        return -1;
    }
    // Frames outside the sample count as its first or last frame, so a negative frame looks up
    // block 0.
    const int32_t block = std::clamp(frame, 0, length - 1) / kBlockFrames;
    auto covers = [&](int32_t i) {
        const StreamRegion& r = regions[i];
        return block >= r.firstBlock && block < r.firstBlock + r.blockCount;
    };
    if (cachedSegment >= 0 && cachedSegment < regionCount && covers(cachedSegment))
        return cachedSegment;
    // The table is sorted by first block.
    int32_t low = 0;
    int32_t high = regionCount - 1;
    cachedSegment = -1;
    // With regions of four blocks starting at 0, 4 and 8, block 9 first meets region 1, which ends
    // at block 7, so low moves to 2 and region 2 matches.
    while (low <= high) {
        const int32_t mid = (low + high) / 2;
        if (block < regions[mid].firstBlock)
            high = mid - 1;
        else if (!covers(mid))
            low = mid + 1;
        else {
            cachedSegment = mid;
            break;
        }
    }
    return cachedSegment;
}

// The file to open on disk: the container for a sample stored inside one, otherwise the sample's
// own path. A container path that cannot be split gives an empty path.
BPath BSample::containerFilePath() const
{
    const int kind = path.kind();
    if (kind != BPath::kInMonolith && kind != BPath::kInFileContainer)
        return path;
    BPath container;
    BPath inner;
    if (!path.splitContainerPath(container, inner))
        return BPath();
    return container;
}
