#pragma once
// The process-wide sample state shared by every engine: the sample pool's
// reader/writer lock (every sample's list of zones changes only under it held
// exclusively), the global sample critical section (loading and releasing
// audio data), the change counter and samples-changed flag the editor polls,
// the sample the display reader shows, and the services through which the
// object model reaches the sample loader, the disk streaming and the display
// reader of the voice layer.
//
// The loader's pool of loaded samples (look-up by path, hold counts,
// deferred unloading) extends this class.
//
// Threads: any thread; the lock and the critical section are not taken on
// the audio thread (the try-shared mode of the lock excepted).

#include "engine/paths/path.h"
#include "engine/base/rw_lock.h"
#include "varave/gp/atomic_stack.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <string>

class BLoop;
class BProgram;
class PlaybackState;
class BSample;
class BSamplePoolItem;
class BZone;
class PlaybackState;

// How a sample is to be loaded when it is attached to a zone: the defaults
// (index -1, note 60, gain 1.0) and the preload size and start the zone's
// previous sample had. A buffer of the second global pool may come along;
// whoever resets the record gives it back.
struct BSampleLoadOptions {
    int32_t index = -1;
    int32_t note = 60;
    float gain = 1.0f;
    bool formatSet = false;
    int32_t preloadSize = 0;
    int32_t preloadStart = 0;
    void* buffer = nullptr;
};

// What the object model needs of the sample loader, the disk streaming and
// the sample display reader. Installed once at start-up; the default answers
// that nothing can be loaded or read. Lock order: the pool lock before the
// global sample critical section; the operations called under that section
// (loading, stopping streams) must not take the pool lock.
class BSampleServices {
public:
    // loadAudioData's answer when no loader is installed.
    static constexpr int32_t kNoLoader = -1;

    virtual ~BSampleServices() = default;
    // Loads the sample's audio data from its file: 0 on success (the sample's
    // flag 0x1000 is then set), 6 when the data is in memory already, else
    // the loader's code. Under the global sample critical section.
    virtual int32_t loadAudioData(BSample& sample);
    // Loads each derived part whose flag (0x2000 upwards) is set but whose
    // data is absent.
    virtual void loadMissingParts(BSample& sample);
    // Stops the disk streaming of a sample whose audio data is released.
    virtual void stopStreaming(BSample& sample);
    // Sets the preload start and size of a bound playback state from its
    // zone's settings and the engine's preload size.
    virtual void computePreloadRegion(PlaybackState& state, int32_t bitsPerSample, int32_t channels,
                                      int32_t frames);
    // Reads frames [first, end) of channels [firstChannel, endChannel) of the
    // sample as floats, frame by frame (channels of a frame together); false
    // when they cannot be read.
    virtual bool readDisplayFrames(const BSample& sample, int32_t first, int32_t end, int32_t firstChannel,
                                   int32_t endChannel, float* out);
    // The file a grid file ("ZGR") refers to, with the file kind of that
    // file; an empty path when it cannot be resolved.
    virtual BPath resolveGridFile(const BPath& gridFile, int32_t& kind);
    // Fills the nine loop records from the loops stored in the sample's file;
    // false when the file or its loops cannot be read.
    virtual bool readFileLoops(const BSample& sample, BLoop* loops);
    // Attaches the sample file at `path` to the zone, reusing a loaded sample
    // of the same file or loading it: 0, else the loader's code. The default
    // loads nothing (-1).
    virtual int32_t acquireSample(BZone& zone, const BPath& path, const BSampleLoadOptions& options);
    // A sample that has just lost a zone: the pool takes it out and unloads
    // it when no zone uses it, nothing holds it and unloading is not
    // deferred. Under the pool lock held exclusively. Nothing by default.
    virtual void dropUnusedSample(BSamplePoolItem& sample);
    // Calls `visit` once for every sample of the pool's global set. Called
    // with the pool lock held shared; `visit` neither locks nor keeps the
    // reference. Visits nothing by default.
    virtual void forEachSample(const std::function<void(const BSample&)>& visit);
};

// The stack through which voice starts hand samples to the background
// loader: linked through the item's own stack link, so the sample's first
// word (its vtable) is never touched.
using SampleLoadStack = QV::GP::AtomicStack<BSamplePoolItem, QV::GP::StackItemLink<BSamplePoolItem>>;

class BSamplePool {
public:
    // The process-wide instance.
    static BSamplePool& instance() noexcept;

    BSamplePool() = default;
    BSamplePool(const BSamplePool&) = delete;
    BSamplePool& operator=(const BSamplePool&) = delete;

    // The installed services (null: the default ones). Set at start-up,
    // before samples exist, and by tests.
    void setServices(BSampleServices* services) noexcept { services_.store(services); }
    BSampleServices& services() noexcept;

    // Counts one change of the samples (attach, load, release) and marks the
    // cached memory total stale.
    void noteChange() noexcept
    {
        changeCounter.fetch_add(1, std::memory_order_acq_rel);
        samplesChanged.store(true, std::memory_order_release);
    }

    // --- The pool's samples (control threads) ---------------------------------
    // Links `sample` (not yet in the pool) into the ordered set after the
    // samples with its key (path hash, then path) and counts it. Under the
    // lock held exclusively.
    void insert(BSamplePoolItem& sample);
    // Takes `sample` out of the set and the load list (nothing for one not
    // in them). Under the lock held exclusively.
    void remove(BSamplePoolItem& sample) noexcept;
    // The samples in the set, in set order.
    int32_t count() const noexcept { return count_; }
    template <class F>
    void forEachInSet(F&& f) const
    {
        for (BSamplePoolItem* sample : set_)
            f(*sample);
    }
    // Links `sample` at the front of the load list (moving it there when it
    // is in it already). Under the lock held exclusively.
    void addToLoadList(BSamplePoolItem& sample) noexcept;
    void removeFromLoadList(BSamplePoolItem& sample) noexcept;
    BSamplePoolItem* loadListHead() const noexcept { return loadHead_; }
    int32_t loadListCount() const noexcept { return loadCount_; }
    // Takes the lock exclusively, gives every sample used by a zone of
    // `instrument` the latest lastPlayed of the zones using it as its
    // last-use time, and sorts the load list by last-use time, latest first
    // (equal times keep their order).
    void refreshLoadOrder(const BProgram& instrument);
    // Sorts the load list by last-use time, latest first (equal times keep
    // their order). Under the lock held exclusively; allocates (control
    // threads only).
    void sortLoadList();
    // Empties the load list and frees every sample of the set (zones still
    // listed are unlinked by the sample's destructor). Once, at the last
    // engine's teardown, after the loader and streaming threads stopped.
    void releaseAll() noexcept;

    // --- Sharing loaded files (engine/samples/sample_pool_loading.cpp) -------
    // Error codes of a sample request.
    static constexpr int32_t kLoaded = 0;
    static constexpr int32_t kMissing = 1;
    static constexpr int32_t kCorrupt = 2;
    static constexpr int32_t kUnsupportedFeature = 3;
    static constexpr int32_t kNoMemory = 4;
    static constexpr int32_t kUnsupportedFormat = 5;
    static constexpr int32_t kNotAllowed = 6;
    static constexpr int32_t kWrongChannels = 7;
    static constexpr int32_t kNotInContainer = 8;

    // Gives the zone the pool's item of the file at `path`: an item of the
    // same path with the request's preload (equal sizes, and equal starts
    // unless both sizes are 0) is shared; otherwise a new item is made,
    // opened, its header read and, unless headersOnly, its data loaded.
    // `record` is the request's header record (null: a default one, held in
    // memory, header unknown): a bound record whose region is not computed
    // is first planned from each candidate item; a record whose format code
    // is set (0 or more) is taken as the file's header. `loopInfo` (null:
    // not wanted; else kLoopsPerZone loops) receives the file's loops. The
    // record's data block is given back after the request. True: the zone
    // holds the item (a sample it held before is released, see
    // BZone::releaseSample). False: `error` says why (the codes above) and
    // the pool holds nothing of a failed item. `extra` is the caller's
    // marker that the zone's previous sample is to be kept; the pool passes
    // it on unused. Takes the lock exclusively for the whole lookup and load:
    // two threads asking for one file load it once. Control threads.
    bool acquireSample(BZone& zone, const BPath& path, PlaybackState* record, bool headersOnly, BLoop* loopInfo,
                       int32_t& error, void* extra);
    // Adds (hold) or takes away one hold. Ending the last hold takes every
    // sample that no zone uses and no voice plays out of the pool and
    // unloads it. Takes the lock exclusively. Control threads.
    void hold(bool hold);
    // Takes `sample` out of the pool and unloads it when no zone lists it,
    // no voice plays it and no hold is active; answers whether it went.
    // Under the lock held exclusively.
    bool dropIfUnused(BSamplePoolItem& sample) noexcept;
    int32_t holdCount() const noexcept { return holdCount_; }
    // Bytes of sample data the pool's items brought when they were added.
    int64_t loadedBytes() const noexcept { return loadedBytes_.load(std::memory_order_relaxed); }
    // Requests that ended with the zone holding an item (shared or new).
    int64_t acquisitions() const noexcept { return acquisitions_.load(std::memory_order_relaxed); }
    // How often a request opened a sample file (diagnostics).
    int64_t fileOpens() const noexcept { return fileOpens_.load(std::memory_order_relaxed); }

    // Guards every sample's zone list (exclusive to change it).
    BRWLock lock;
    // The global sample critical section.
    std::recursive_mutex section;
    std::atomic<uint32_t> changeCounter{0};
    std::atomic<bool> samplesChanged{false};
    // The memory of the samples whose audio is in memory, as
    // BEngine::totalSampleMemory last counted it (bytes). Beside the flag
    // because both are process-wide: every engine shares one count.
    std::atomic<int64_t> residentSampleBytes{0};
    // The sample the display reader shows; cleared when that sample dies.
    std::atomic<const BSample*> displaySample{nullptr};

private:
    // A path as the set orders it: its 32-bit hash, then its text.
    struct PathKey {
        uint32_t hash = 0;
        std::string text;
    };
    static PathKey keyOf(const BPath& path);
    struct SetOrder {
        using is_transparent = void;
        bool operator()(const BSamplePoolItem* a, const BSamplePoolItem* b) const;
        bool operator()(const BSamplePoolItem* a, const PathKey& b) const;
        bool operator()(const PathKey& a, const BSamplePoolItem* b) const;
    };
    // The loader's part of acquireSample: opens the item's file (unless only
    // a known header is wanted) and loads it. Under the lock.
    int32_t loadPoolItem(BSamplePoolItem& item, bool headersOnly, PlaybackState& record, bool recordPassed,
                         BLoop* loopInfo);

    std::atomic<BSampleServices*> services_{nullptr};
    // std::multiset puts a new element after its equals.
    std::multiset<BSamplePoolItem*, SetOrder> set_;
    int32_t count_ = 0;
    int32_t holdCount_ = 0;
    std::atomic<int64_t> loadedBytes_{0};
    std::atomic<int64_t> acquisitions_{0};
    std::atomic<int64_t> fileOpens_{0};
    BSamplePoolItem* loadHead_ = nullptr;
    BSamplePoolItem* loadTail_ = nullptr;
    int32_t loadCount_ = 0;
};

inline BSamplePool& samplePool() noexcept { return BSamplePool::instance(); }

// The loaders' hold on the pool (BSamplePool::hold on the process-wide
// pool): while any hold is active, samples that lose their last zone stay
// loaded, so that the next instrument can take them over.
void holdSamplePool(bool hold);
