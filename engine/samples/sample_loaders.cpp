// Loading a sample's data from its file: the data loaders by file kind
// (uncompressed PCM, compressed blocks, REX slices), the sample's load
// entry, and the engine's default file reader that BSample::loadData calls.
//
// A disk sample (preload size P != 0) keeps only its preload region in
// memory: whole 512-frame blocks that start 128 frames before the play start
// S (forwards) or end 128 frames after the reverse start (P < 0), so that a
// voice can start at once and a small negative start offset still finds
// data. The memory holds those blocks back to back, a short last block
// filled with zeros.

#include "engine/files/file.h"
#include "engine/model/sample.h"
#include "rex_library.h"
#include "sample_pool.h"
#include "sample_file_header.h"
#include "sample_readers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace {

constexpr int64_t kLoaderBlockFrames = BSample::kBlockFrames;
// The preload reaches this many frames before the play start.
constexpr int64_t kLead = 128;

int64_t roundDown(int64_t frames)
{
    return frames / kLoaderBlockFrames * kLoaderBlockFrames;
}
int64_t roundUp(int64_t frames)
{
    return (frames + kLoaderBlockFrames - 1) / kLoaderBlockFrames * kLoaderBlockFrames;
}

bool mayLoad(const BSample& sample)
{
    return (sample.flags & BSample::kHeaderRead) != 0 && (sample.flags & BSample::kAudioInMemory) == 0;
}

// The play start, kept inside the sample (a start beyond the end would give
// a negative length).
int64_t playStart(const BSample& sample, int64_t frames)
{
    return std::clamp<int64_t>(sample.playback.preloadStart, 0, frames);
}

// Bytes left in the stream after its position.
int64_t bytesLeft(BFileBase& stream)
{
    const uint32_t position = stream.tell();
    const uint32_t end = stream.size();
    return position == UINT32_MAX || end < position ? 0 : int64_t(end) - position;
}

// The block-offset table must rise block by block and end at the data size,
// or blocks would be read from outside the data.
bool tableIsSound(const int32_t* table, int32_t blocks, int32_t dataSize)
{
    if (!table || table[0] != 0 || table[blocks] != dataSize)
        return false;
    for (int32_t b = 0; b < blocks; ++b)
        if (table[b + 1] <= table[b])
            return false;
    return true;
}

// The largest number of whole blocks, at most `available`, that start at
// `first` (forwards) or end at `first` (backwards) and whose bytes stay
// below `budget`; at least one.
int32_t blocksWithin(const int32_t* table, int32_t first, int32_t available, int64_t budget, bool backward)
{
    int32_t n = 1;
    while (n < available) {
        const int64_t bytes = backward ? int64_t(table[first + 1]) - table[first - n]
                                       : int64_t(table[first + n + 1]) - table[first];
        if (bytes >= budget)
            break;
        ++n;
    }
    return n;
}

// The engine's file reader: the header readers by kind, then the loaders.
class FileSampleReader final : public BSampleFileReader {
public:
    int32_t readHeader(BSample& sample, int32_t kind, BFileBase& stream) override
    {
        return readSampleHeaderOfKind(kind, sample.playback, stream, nullptr);
    }

    int32_t readData(BSample& sample, int32_t kind, BFileBase& stream) override
    {
        switch (kind) {
        case BSample::kKindCompressed:
            return sample.loadCompressedData(stream);
        case BSample::kKindRex:
            return sample.renderRexData(stream);
        default:
            return sample.loadPcmData(stream);
        }
    }
};

} // namespace

BSampleFileReader& defaultSampleFileReader() noexcept
{
    static FileSampleReader reader;
    return reader;
}

int32_t BSample::loadDataBytes(BFileBase& stream, int64_t skip, int64_t count, int64_t memoryBytes)
{
    loadedBytes = 0;
    if (count <= 0 || memoryBytes <= 0 || memoryBytes > INT32_MAX || count > memoryBytes)
        return SampleFileHeader::kReadFailed;
    if (skip > INT32_MAX || (skip > 0 && stream.seek(int32_t(skip), true) != BFileBase::kOk))
        return SampleFileHeader::kReadFailed;
    const int64_t available = std::min(count, bytesLeft(stream));
    // Memory is never taken for more than the file can fill: a header that
    // claims more than the bytes present beyond the whole-count slack below
    // is refused before anything is allocated.
    if (available <= 0 || count - available > 4)
        return SampleFileHeader::kReadFailed;
    if (audio.alloc(uint32_t(memoryBytes), true) != kHeapOk)
        return kNoMemory;
    const int64_t read = stream.read(audio.data(), uint32_t(available));
    if (read <= 0) {
        audio.free();
        return SampleFileHeader::kReadFailed;
    }
    // The memory was zeroed: a short read's tail stays silence. Data one
    // byte short of 8-bit mono, or 4 bytes short of 16-bit, counts as whole
    // (the missing bytes are those zeros).
    const int32_t bits = sampleFormatBits(playback.formatCode);
    const int64_t missing = count - read;
    if ((missing == 1 && bits == 8 && playback.channelCount == 1) || (missing == 4 && bits == 16))
        loadedBytes = count;
    else
        loadedBytes = read;
    return 0;
}

int32_t BSample::loadPcmData(BFileBase& stream)
{
    if (!mayLoad(*this))
        return kLoadRefused;
    const int64_t bpf = bytesPerFrame();
    if (bpf <= 0)
        return SampleFileHeader::kUnsupported;
    int64_t frames = std::max<int64_t>(playback.frameCount, 0);
    if (frames == 0 || bytesLeft(stream) == 0)
        return SampleFileHeader::kReadFailed;

    const int64_t preload = playback.preloadSize;
    if (preload == 0) {
        // A file cut short loads what it holds (loadDataBytes' rule). A
        // header that claims far more than the file holds is taken at the
        // whole frames present, so the memory stays the size of the file.
        if (frames * bpf > bytesLeft(stream) + 4) {
            frames = bytesLeft(stream) / bpf;
            if (frames == 0)
                return SampleFileHeader::kReadFailed;
            // Voices may already read the count (startableFrameCount).
            std::atomic_ref<int32_t>(playback.frameCount).store(int32_t(frames), std::memory_order_relaxed);
        }
        playback.dataSize = int32_t(frames * bpf);
        preloadFirstBlock = 0;
        preloadBlockCount = blockCount();
        // Whole blocks, so that a reader of the last block stays inside.
        const int32_t status = loadDataBytes(stream, 0, frames * bpf, blockBytes(0, preloadBlockCount));
        if (status == 0 && loadedBytes < frames * bpf) {
            // Whole frames only; the memory keeps its size and zero tail.
            // Voices may already read the count (startableFrameCount).
            std::atomic_ref<int32_t>(playback.frameCount)
                .store(int32_t(loadedBytes / bpf), std::memory_order_relaxed);
            playback.dataSize = int32_t(playback.frameCount * bpf);
            preloadBlockCount = blockCount();
            if (playback.frameCount == 0) {
                audio.free();
                return SampleFileHeader::kReadFailed;
            }
        }
        return status;
    }
    // A disk sample streams the rest later: the frames are those the file
    // holds whole.
    frames = std::min(frames, bytesLeft(stream) / bpf);
    if (frames == 0)
        return SampleFileHeader::kReadFailed;
    // Voices may start on the sample while it loads and read the frame
    // count (startableFrameCount): only a cut changes it, atomically.
    if (frames != playback.frameCount)
        std::atomic_ref<int32_t>(playback.frameCount).store(int32_t(frames), std::memory_order_relaxed);
    playback.dataSize = int32_t(frames * bpf);
    const int64_t start = playStart(*this, frames);
    // A preload smaller than one frame still reaches one frame on.
    const int64_t span = (std::llabs(preload) + bpf - 1) / bpf;
    int64_t first = 0;
    int64_t end = 0;
    if (preload > 0) {
        first = roundDown(std::max<int64_t>(0, start - kLead));
        end = std::min(roundUp(start + span), frames);
    } else {
        const int64_t reverseStart = frames - start;
        first = roundDown(std::max<int64_t>(0, reverseStart - span));
        end = std::min(roundUp(reverseStart + kLead), frames);
    }
    preloadFirstBlock = int32_t(first / kLoaderBlockFrames);
    preloadBlockCount = int32_t((end - 1) / kLoaderBlockFrames - first / kLoaderBlockFrames + 1);
    return loadDataBytes(stream, first * bpf, (end - first) * bpf, blockBytes(preloadFirstBlock, preloadBlockCount));
}

int32_t BSample::loadCompressedData(BFileBase& stream)
{
    if (!mayLoad(*this))
        return kLoadRefused;
    const int32_t blocks = blockCount();
    const int32_t* table = blockOffsets();
    if (blocks <= 0 || !tableIsSound(table, blocks, playback.dataSize))
        return SampleFileHeader::kReadFailed;

    const int64_t preload = playback.preloadSize;
    int32_t first = 0;
    int32_t count = blocks;
    if (preload > 0) {
        const int64_t frames = playback.frameCount;
        first = int32_t(
            std::min<int64_t>(std::max<int64_t>(0, playStart(*this, frames) - kLead) / kLoaderBlockFrames, blocks - 1));
        count = blocksWithin(table, first, blocks - first, preload, false);
    } else if (preload < 0) {
        const int64_t frames = playback.frameCount;
        const int64_t past = roundUp(frames) - playStart(*this, frames) + kLead;
        const auto end = int32_t(std::clamp<int64_t>(roundUp(past) / kLoaderBlockFrames, 1, blocks));
        count = blocksWithin(table, end - 1, end, -preload, true);
        first = end - count;
    }
    preloadFirstBlock = first;
    preloadBlockCount = count;
    const int64_t bytes = int64_t(table[first + count]) - table[first];
    const int32_t status = loadDataBytes(stream, table[first], bytes, bytes);
    if (status == 0 && loadedBytes != bytes) {
        // Block-coded data must be whole: a cut block would not decode.
        audio.free();
        return SampleFileHeader::kReadFailed;
    }
    return status;
}

int32_t BSample::renderRexData(BFileBase& stream)
{
    if (!mayLoad(*this))
        return kLoadRefused;
    const RexLibrary& library = RexLibrary::instance();
    if (!library.isLoaded())
        return SampleFileHeader::kUnsupported;
    RexHandle handle;
    if (!handle.open(stream))
        return SampleFileHeader::kCannotOpen;
    RexInfo info;
    if (library.getInfo(handle.get(), sizeof info, &info) != RexLibrary::kSuccess
        || library.setOutputSampleRate(handle.get(), playback.sampleRate) != RexLibrary::kSuccess)
        return SampleFileHeader::kCannotOpen;
    const int32_t channels = playback.channelCount;
    if (info.channels != channels || channels < 1 || channels > SampleFileHeader::kMaxChannels)
        return SampleFileHeader::kCannotOpen;
    std::vector<int32_t> lengths;
    if (!handle.sliceLengths(info.sliceCount, lengths))
        return SampleFileHeader::kCannotOpen;
    const int32_t longest = lengths.empty() ? 0 : *std::max_element(lengths.begin(), lengths.end());

    const int64_t frames = std::max<int32_t>(playback.frameCount, 0);
    const int64_t bytes = frames * channels * int64_t(sizeof(float));
    if (bytes <= 0 || bytes > INT32_MAX || audio.alloc(uint32_t(bytes), true) != kHeapOk)
        return kNoMemory;
    // The library renders one buffer per channel, with room to spare.
    const size_t bufferFrames = size_t(longest) + 256;
    std::unique_ptr<float[]> buffer(new (std::nothrow) float[bufferFrames * size_t(channels)]);
    if (!buffer) {
        audio.free();
        return kNoMemory;
    }
    float* outputs[SampleFileHeader::kMaxChannels] = {};
    for (int32_t c = 0; c < channels; ++c)
        outputs[c] = buffer.get() + size_t(c) * bufferFrames;

    auto* out = static_cast<float*>(audio.data());
    int64_t written = 0;
    for (int32_t slice = 0; slice < int32_t(lengths.size()); ++slice) {
        const int32_t length = lengths[size_t(slice)];
        if (library.renderSlice(handle.get(), slice, length, outputs) != RexLibrary::kSuccess) {
            audio.free();
            return SampleFileHeader::kReadFailed;
        }
        // Never more than the header counted, whatever the library says now.
        const int64_t take = std::min<int64_t>(length, frames - written);
        for (int64_t i = 0; i < take; ++i)
            for (int32_t c = 0; c < channels; ++c)
                out[(written + i) * channels + c] = outputs[c][i];
        written += take;
    }
    preloadFirstBlock = 0;
    preloadBlockCount = blockCount();
    return 0;
}

int32_t BSample::load()
{
    if (audioInMemory())
        return kAlreadyLoaded;
    BFile stream;
    if (stream.open(path, false, false) != BFileBase::kOk || !stream.isOpen())
        return SampleFileHeader::kCannotOpen;
    // An item of a container opens at its first byte, where its header is.
    if (!headerParsed && stream.tell() <= uint32_t(INT32_MAX))
        playback.containerOffset = int32_t(stream.tell());
    return loadData(stream);
}

bool BSample::isDataReachable() const
{
    if (audioInMemory() && audio.data() != nullptr)
        return true;
    BFile stream;
    return stream.open(path, false, false) == BFileBase::kOk && stream.isOpen();
}

int32_t BSample::ensureAvailable()
{
    if (audioInMemory())
        return kAlreadyLoaded;
    BSamplePool& pool = samplePool();
    const BRWLock::ScopedLock reading(pool.lock, BRWLock::ScopedLock::kShared);
    const std::lock_guard section(pool.section);
    if (audioInMemory())
        return kAlreadyLoaded;
    const int32_t result = pool.services().loadAudioData(*this);
    if (audioInMemory())
        pool.noteChange();
    return result;
}
