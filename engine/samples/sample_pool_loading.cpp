// The sample pool's loading side: one pool item per file and preload,
// shared by every zone that asks for it; the loaders' hold on the pool; and
// a zone's release of its sample.
#include "engine/files/file.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "sample_file_header.h"
#include "sample_pool.h"

#include <algorithm>
#include <vector>

namespace {

// A record whose format code is set describes the file: its header need not
// be read.
bool headerKnown(const PlaybackState& record) noexcept { return record.formatCode >= 0; }

// A bound record (one that belongs to a zone) whose region was not computed
// must be planned from a candidate item before it can be compared; a
// standalone record carries its preload numbers itself.
bool preloadValid(const PlaybackState& record) noexcept { return record.regionComputed || !record.isBound(); }

bool preloadMatches(const PlaybackState& item, const PlaybackState& request) noexcept
{
    if (item.preloadSize != request.preloadSize)
        return false;
    return item.preloadSize == 0 || item.preloadStart == request.preloadStart;
}

void copyLoops(const BLoop* from, BLoop* to)
{
    for (int32_t i = 0; i < kLoopsPerZone; ++i) {
        BLoop& t = to[i];
        const BLoop& f = from[i];
        t.loopStart = f.loopStart;
        t.loopLength = f.loopLength;
        t.workingStart = f.workingStart;
        t.workingLength = f.workingLength;
        t.loopCount = f.loopCount;
        t.alternatingLoop = f.alternatingLoop;
        t.mode = f.mode;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// BSamplePoolItem::load

int32_t BSamplePoolItem::load(BFileBase* stream, bool headersOnly, PlaybackState& record, BLoop* loopInfo)
{
    const int32_t kind = fileKind;
    const bool readHeader = !headerKnown(record) || loopInfo != nullptr;
    if (readHeader) {
        if (kind < kKindWav || kind > kKindSnd)
            return BSamplePool::kUnsupportedFormat;
        if (!stream)
            return BSamplePool::kMissing;
        if (const int32_t code = readSampleHeaderOfKind(kind, playback, *stream, loopInfo); code != 0)
            return code;
        if (loopInfo) {
            if (!fileLoops)
                fileLoops = std::make_unique<BLoop[]>(size_t(kLoopsPerZone));
            copyLoops(loopInfo, fileLoops.get());
            fileLoopsRead = true;
        }
    }
    if (kind < kKindWav || kind > kKindSnd)
        return BSamplePool::kUnsupportedFormat;
    // A request whose preload was never planned is planned from the header.
    if (!preloadValid(record)) {
        const PlaybackState& header = readHeader ? playback : record;
        samplePool().services().computePreloadRegion(record, sampleFormatBits(header.formatCode),
                                                     header.channelCount, header.frameCount);
    }
    // REX and ".snd" data is rendered or converted whole: it cannot stream.
    if ((kind == kKindRex || kind == kKindSnd) && record.preloadSize != 0)
        return BSamplePool::kNotAllowed;

    if (!readHeader) {
        const int32_t code = playback.describe(record.formatCode, record.sampleRate, record.channelCount,
                                               record.frameCount, record.audioDataOffset, record.containerOffset,
                                               record.rootKey, record.factor, record.flag, record.dataSize);
        if (code != PlaybackState::kOk)
            return BSamplePool::kNoMemory;
        playback.blockDataOffset = record.blockDataOffset;
    }
    playback.preloadSize = record.preloadSize;
    playback.preloadStart = record.preloadStart;
    playback.regionComputed = true;
    // A compressed header taken from the record has no block table: the data
    // load reads the file's header again for it.
    headerParsed = readHeader || !isBlockCodedFormat(playback.formatCode);

    if (headersOnly)
        return BSamplePool::kLoaded;
    if (!stream)
        return BSamplePool::kMissing;
    // loadData rebuilds the block table: a streamed sample's block pointers
    // lead into its preload bytes, each block at its offset less the first
    // preloaded block's (the compressed formats' offsets come from the
    // file's table).
    const int32_t code = loadData(*stream);
    return code == kOk ? BSamplePool::kLoaded : code;
}

// ---------------------------------------------------------------------------
// BSamplePool

int32_t BSamplePool::loadPoolItem(BSamplePoolItem& item, bool headersOnly, PlaybackState& record, bool recordPassed,
                                  BLoop* loopInfo)
{
    int32_t code = kLoaded;
    if (headersOnly && recordPassed && headerKnown(record) && !loopInfo) {
        code = item.load(nullptr, headersOnly, record, loopInfo);
    } else {
        BFile file;
        if (file.open(item.path, false, false) != BFileBase::kOk || !file.isOpen()) {
            code = kMissing;
        } else {
            fileOpens_.fetch_add(1, std::memory_order_relaxed);
            std::lock_guard loading(section);
            code = item.load(&file, headersOnly, record, loopInfo);
        }
    }
    // Whatever a reader attached to the request goes back after it.
    record.setDataBlock(nullptr);
    return code;
}

bool BSamplePool::acquireSample(BZone& zone, const BPath& path, PlaybackState* record, bool headersOnly,
                                BLoop* loopInfo, int32_t& error, void*)
{
    PlaybackState defaults(0, 0);
    PlaybackState& request = record ? *record : defaults;
    const PathKey key = keyOf(path);

    BRWLock::ScopedLock held(lock, BRWLock::ScopedLock::kExclusive);
    auto [first, last] = set_.equal_range(key);
    for (auto it = first; it != last; ++it) {
        BSamplePoolItem& item = **it;
        if (!preloadValid(request))
            services().computePreloadRegion(request, sampleFormatBits(item.playback.formatCode),
                                            item.playback.channelCount, item.playback.frameCount);
        if (!preloadMatches(item.playback, request))
            continue;
        // The pool keeps an item whose zones all went (for undo) or are
        // purged, its data released: a zone that is to play it now needs
        // the data, or it stays silent until a note asks for it.
        if (!headersOnly && !item.audioInMemory() && !zone.purgedShared.load(std::memory_order_acquire)) {
            std::lock_guard loading(section);
            if (const int32_t code = services().loadAudioData(item); code != 0 && !item.audioInMemory()) {
                error = code;
                return false;
            }
            noteChange();
        }
        acquisitions_.fetch_add(1, std::memory_order_relaxed);
        error = kLoaded;
        zone.attachSampleLocked(item);
        if (loopInfo && item.fileLoopsRead)
            copyLoops(item.fileLoops.get(), loopInfo);
        else if (loopInfo)
            item.readFileLoops(loopInfo);
        return true;
    }

    BSamplePoolItem* item = BSamplePoolItem::create(path);
    if (!item) {
        error = kNoMemory;
        return false;
    }
    // The item's format follows its file's extension (a grid file's is the
    // one of the file it refers to, set when it was resolved).
    if (item->fileKind == BSampleEnums::kPooledFileKind)
        item->fileKind = sampleFileKind(item->path);
    const int32_t code = loadPoolItem(*item, headersOnly, request, record != nullptr, loopInfo);
    if (code != kLoaded) {
        BSamplePoolItem::destroy(item);
        error = code;
        return false;
    }
    loadedBytes_.fetch_add(int64_t(item->audio.size()), std::memory_order_relaxed);
    noteChange();
    acquisitions_.fetch_add(1, std::memory_order_relaxed);
    insert(*item);
    zone.attachSampleLocked(*item);
    error = kLoaded;
    return true;
}

bool BSamplePool::dropIfUnused(BSamplePoolItem& sample) noexcept
{
    if (holdCount_ != 0 || sample.zoneCount() != 0 || sample.userCount.load(std::memory_order_acquire) != 0)
        return false;
    remove(sample);
    noteChange();
    // Unloading stops the sample's streaming and gives its memory back.
    BSamplePoolItem::destroy(&sample);
    return true;
}

void BSamplePool::hold(bool holdIt)
{
    BRWLock::ScopedLock held(lock, BRWLock::ScopedLock::kExclusive);
    const bool endsLastHold = holdCount_ == 1 && !holdIt;
    holdCount_ += holdIt ? 1 : -1;
    if (!endsLastHold)
        return;
    std::vector<BSamplePoolItem*> unused;
    for (BSamplePoolItem* sample : set_)
        if (sample->zoneCount() == 0 && sample->userCount.load(std::memory_order_acquire) <= 0)
            unused.push_back(sample);
    for (BSamplePoolItem* sample : unused) {
        remove(*sample);
        BSamplePoolItem::destroy(sample);
    }
    if (!unused.empty())
        noteChange();
}

void holdSamplePool(bool hold) { samplePool().hold(hold); }

// ---------------------------------------------------------------------------
// BZone

void BZone::releaseSample(BSamplePoolItem& item) noexcept
{
    item.removeZone(sampleLink);
    sampleLink.next = sampleLink.prev = nullptr;
    samplePool().dropIfUnused(item);
}

void BZone::attachSampleLocked(BSamplePoolItem& item) noexcept
{
    if (sample == &item && isLinked())
        return;
    BSamplePoolItem* previous = isLinked() ? sample : nullptr;
    sample = &item;
    if (previous)
        releaseSample(*previous);
    item.appendZone(sampleLink);
    samplePool().noteChange();
}
