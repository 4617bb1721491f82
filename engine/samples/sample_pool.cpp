/*
 * Holds the pool's samples in two structures: a multiset ordered by path hash and then path text,
 * and an intrusive doubly linked load list whose links live in the samples. Flags in each sample
 * say which of the two it is in, so inserting or removing twice does no harm. The methods here
 * that change either structure rely on the caller for the lock, except refreshLoadOrder, which
 * takes it itself. Services fall back to a default object that loads nothing.
 */
#include "sample_pool.h"

#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"

#include <algorithm>
#include <vector>

// Any answer other than 0 counts as a failure to acquireSample when the audio is not in memory.
int32_t BSampleServices::loadAudioData(BSample&) { return kNoLoader; }
void BSampleServices::loadMissingParts(BSample&) {}
void BSampleServices::stopStreaming(BSample&) {}
void BSampleServices::computePreloadRegion(PlaybackState&, int32_t, int32_t, int32_t) {}
bool BSampleServices::readDisplayFrames(const BSample&, int32_t, int32_t, int32_t, int32_t, float*) { return false; }
BPath BSampleServices::resolveGridFile(const BPath&, int32_t&) { return BPath(); }
bool BSampleServices::readFileLoops(const BSample&, BLoop*) { return false; }
int32_t BSampleServices::acquireSample(BZone&, const BPath&, const BSampleLoadOptions&) { return -1; }
void BSampleServices::dropUnusedSample(BSamplePoolItem&) {}
void BSampleServices::forEachSample(const std::function<void(const BSample&)>&) {}

BSamplePool& BSamplePool::instance() noexcept
{
    static BSamplePool pool;
    return pool;
}

namespace {
// Made with the program, not on first use: the first use may come on the
// audio thread, where registering the object's destructor for exit would
// allocate.
BSampleServices gNoSampleServices;
} // namespace

BSampleServices& BSamplePool::services() noexcept
{
    // Read on each call, so callers always get a usable object and need no null check.
    BSampleServices* installed = services_.load(std::memory_order_acquire);
    return installed ? *installed : gNoSampleServices;
}

// ---------------------------------------------------------------------------
// The ordered set and the load list

bool BSamplePool::SetOrder::operator()(const BSamplePoolItem* a, const BSamplePoolItem* b) const
{
    const auto ha = static_cast<uint32_t>(a->path.hash());
    const auto hb = static_cast<uint32_t>(b->path.hash());
    if (ha != hb)
        return ha < hb;
    // Equal hashes are rare: only then is the text compared.
    return a->path.toText(false, 0) < b->path.toText(false, 0);
}

BSamplePool::PathKey BSamplePool::keyOf(const BPath& path)
{
    // The hash cast and the toText arguments must stay the same as in SetOrder, or a look-up by
    // key would miss items that are in the set.
    return PathKey{static_cast<uint32_t>(path.hash()), path.toText(false, 0)};
}

bool BSamplePool::SetOrder::operator()(const BSamplePoolItem* a, const PathKey& b) const
{
    const auto ha = static_cast<uint32_t>(a->path.hash());
    return ha != b.hash ? ha < b.hash : a->path.toText(false, 0) < b.text;
}

bool BSamplePool::SetOrder::operator()(const PathKey& a, const BSamplePoolItem* b) const
{
    const auto hb = static_cast<uint32_t>(b->path.hash());
    return a.hash != hb ? a.hash < hb : a.text < b->path.toText(false, 0);
}

void BSamplePool::insert(BSamplePoolItem& sample)
{
    // The multiset would accept the same pointer twice, while remove erases just one.
    if (sample.inPoolSet)
        return;
    set_.insert(&sample);
    sample.inPoolSet = true;
    ++count_;
}

void BSamplePool::remove(BSamplePoolItem& sample) noexcept
{
    removeFromLoadList(sample);
    if (!sample.inPoolSet)
        return;
    // Several items can share one path with different preloads, so the range is searched for this
    // very pointer. The search goes by path, so an item's path must not change while it is in the
    // set.
    auto [first, last] = set_.equal_range(&sample);
    for (auto it = first; it != last; ++it)
        if (*it == &sample) {
            set_.erase(it);
            break;
        }
    sample.inPoolSet = false;
    --count_;
}

void BSamplePool::addToLoadList(BSamplePoolItem& sample) noexcept
{
    // Unlinking first turns a repeated add into a move to the front and keeps the count right.
    removeFromLoadList(sample);
    sample.loadPrev = nullptr;
    sample.loadNext = loadHead_;
    if (loadHead_)
        loadHead_->loadPrev = &sample;
    else
        loadTail_ = &sample;
    loadHead_ = &sample;
    sample.inLoadList = true;
    ++loadCount_;
}

void BSamplePool::removeFromLoadList(BSamplePoolItem& sample) noexcept
{
    // The flag is needed because null links are ambiguous: a sample outside the list has them, but
    // so does the only one in it. Without this test, removing an outsider would clear both head
    // and tail.
    if (!sample.inLoadList)
        return;
    (sample.loadPrev ? sample.loadPrev->loadNext : loadHead_) = sample.loadNext;
    (sample.loadNext ? sample.loadNext->loadPrev : loadTail_) = sample.loadPrev;
    sample.loadPrev = sample.loadNext = nullptr;
    sample.inLoadList = false;
    --loadCount_;
}

void BSamplePool::refreshLoadOrder(const BProgram& instrument)
{
    BRWLock::ScopedLock hold(lock, BRWLock::ScopedLock::kExclusive);
    const int32_t zones = instrument.zoneCount();
    for (int32_t z = 0; z < zones; ++z) {
        const BZone* zone = instrument.zone(z);
        BSamplePoolItem* sample = zone ? zone->sample : nullptr;
        if (!sample || sample->zoneCount() == 0)
            continue;
        // The first zone sets the value whatever its time, so times of 0 or below also work. The
        // zones visited are all those listed on the sample, not just this instrument's.
        bool first = true;
        int64_t latest = 0;
        sample->forEachZone([&](const BZone& user) {
            if (first || user.lastPlayed > latest)
                latest = user.lastPlayed;
            first = false;
        });
        // A sample that several zones share is computed again for each, with the same result.
        // Samples this instrument does not use keep their earlier time and are still sorted.
        sample->lastUseTime = latest;
    }
    sortLoadList();
}

void BSamplePool::sortLoadList()
{
    if (loadCount_ < 2)
        return;
    std::vector<BSamplePoolItem*> order;
    order.reserve(size_t(loadCount_));
    for (BSamplePoolItem* s = loadHead_; s; s = s->loadNext)
        order.push_back(s);
    // Times 10, 30, 10 become 30, 10, 10, with the two tens in their former order.
    std::stable_sort(order.begin(), order.end(),
                     [](const BSamplePoolItem* a, const BSamplePoolItem* b) { return a->lastUseTime > b->lastUseTime; });
    loadHead_ = order.front();
    loadTail_ = order.back();
    // Both links of every item are rewritten, so nothing of the old chain remains; the ends get
    // null.
    for (size_t n = 0; n < order.size(); ++n) {
        order[n]->loadPrev = n > 0 ? order[n - 1] : nullptr;
        order[n]->loadNext = n + 1 < order.size() ? order[n + 1] : nullptr;
    }
}

void BSamplePool::releaseAll() noexcept
{
    // Each removal moves the head on to the next sample, which ends the loop.
    while (loadHead_)
        removeFromLoadList(*loadHead_);
    auto it = set_.begin();
    while (it != set_.end()) {
        BSamplePoolItem* sample = *it;
        // Erased before the sample is destroyed, so the set never holds a pointer to a freed item
        // whose path its ordering would read.
        it = set_.erase(it);
        --count_;
        sample->inPoolSet = false;
        BSamplePoolItem::destroy(sample);
    }
    noteChange();
}
