#pragma once
// BSample: one sample file known to the engine, with its audio data in
// memory (or streamed from disk), its derived data (analysis blocks and
// seven slice tables) and the playback state that describes its format.
// BSamplePoolItem is its pooled form, on the second global pool: the object
// zones point to. One loaded sample is shared by every zone that plays the
// same file; its audio stays in memory while some zone of its list is not
// purged (updateLoadState).
//
// Flags: 0x1000 the audio data is in memory; 0x80000 set when it was
// released; 0x2000 .. 0x40000 derived parts present; bit 2 the "saved" mark
// the instrument save uses.
//
// Stored (plain record, chunk 42, version 16): bool isVolatile, then the
// sample file as a reference into file table 1.
//
// Threads: the zone list changes only under samplePool().lock held
// exclusively and is read under it held shared or under the global sample
// critical section; loading and releasing audio data happen under that
// section. The audio thread reads the audio data of samples whose voices it
// plays (the voice layer keeps the user count), never the lists.

#include "engine/base/heap_mem.h"
#include "engine/base/file.h"
#include "engine/base/path.h"
#include "engine/model/playback_state.h"
#include "engine/model/slice_table.h"
#include "engine/serialisation/serializable.h"
#include "varave/gp/atomic_stack.h"

#include <atomic>
#include <cstdint>
#include <memory>

class BZone;

// The flags and codes of samples.
struct BSampleEnums {
    static constexpr uint32_t kSavedMark = 0x4;
    static constexpr uint32_t kAudioInMemory = 0x1000;
    static constexpr uint32_t kDerivedPartsMask = 0x7E000; // 0x2000 .. 0x40000
    static constexpr uint32_t kAudioReleased = 0x80000;
    // File kind of the samples the loader's pool creates.
    static constexpr int32_t kPooledFileKind = 6;
    // Results of createAudio.
    static constexpr int32_t kOk = 0;
    static constexpr int32_t kNoMemory = 4;
    static constexpr int32_t kUnsupportedWidth = 6;
    // Slice tables: [1] the tone and time machines, [2 + g] time_machine2 for
    // analysis grain size g (0 .. 4).
    static constexpr int32_t kSliceTables = 7;
    static constexpr int32_t kToneTimeTable = 1;
    static constexpr int32_t kTimeMachine2Table = 2;
};

// The read cache of a sample (sample editing): a record with its own buffer.
struct BSampleReadCache {
    BHeapMem buffer;
    int32_t firstFrame = -1;
};

// A node of a sample's circular, doubly linked list of users (the zones that
// play it). A zone's node is null, null while it is not linked.
struct BSampleLink {
    BSampleLink* next = nullptr;
    BSampleLink* prev = nullptr;
    BZone* zone = nullptr; // the owner; null for a list head
};

class BSample : public SER::BSerializable, public BSampleEnums {
public:
    static constexpr int64_t kUnknownFileTime = 0x7FFFFFFFFFFFFFFE;

    // A sample of the file at `path` with the file kind. A grid file (kind 6,
    // extension "ZGR") is resolved first to the file it refers to, whose
    // kind is then taken.
    BSample(const BPath& path, int32_t fileKind);
    // Clears the display-sample pointer when it names this sample, releases
    // the audio data, deletes the read cache and gives every derived block
    // back (under the global sample critical section).
    ~BSample() override;
    BSample(const BSample&) = delete;
    BSample& operator=(const BSample&) = delete;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Replaces the audio by `frames` frames of silence: 8, 16, 24 or 32 bits
    // (format codes 21, 2, 3, 0), the rate truncated to an integer, root key
    // 60, factor 1.0; sets 0x1000 and answers 0. Another width answers 6 and
    // a size that cannot be had (or beyond int32) 4; the sample then holds no
    // audio. Control thread, not while voices play the sample.
    int32_t createAudio(int32_t channels, int32_t bits, double sampleRate, int32_t frames);
    // Copies `count` frames of `source` from `start` (through the display
    // reader, 0 where a read fails) into new audio of the source's width,
    // rate and channels. Nothing for a streamed sample or a block-coded
    // format (5 .. 19). Answers createAudio's result, or -1 when refused.
    int32_t copyFrom(const BSample& source, int32_t start, int32_t count);
    // Frees the audio memory and the two first derived blocks, clears 0x1000
    // and sets 0x80000. Answers 0. Under the global sample critical section.
    int32_t releaseAudio() noexcept;

    bool audioInMemory() const noexcept { return (flags & kAudioInMemory) != 0; }
    // The sample streams from disk (its playback state has a preload size).
    bool isStreamed() const noexcept { return playback.preloadSize != 0; }

    BHeapMemAligned audio;
    void* derivedA = nullptr; // second global pool
    int64_t fileTime = kUnknownFileTime;
    int32_t reserved0 = 0;
    void* derivedB = nullptr; // second global pool
    int64_t reserved1 = 0;
    uint32_t flags = 0;
    bool isVolatile = false;
    BPath path;
    BPath pbnPath; // the "file_pbn" path
    std::unique_ptr<BSampleReadCache> readCache;
    BFile file;
    SliceTable sliceTables[kSliceTables];
    void* derivedMore[4] = {}; // second global pool, given back on destruction
    PlaybackState playback;
    int32_t fileKind = 0;
    std::atomic<int32_t> userCount{0}; // voices playing it (voice layer)
};

class BSamplePoolItem final : public BSample, public QV::GP::Atomic::StackItemImpl<BSamplePoolItem> {
public:
    // A sample of construction kind 6 with an empty zone list.
    explicit BSamplePoolItem(const BPath& path);
    // Unlinks every zone still listed (both link pointers and the zone's
    // sample pointer cleared), empties the list, then the sample part.
    ~BSamplePoolItem() override;

    // An item on the second global pool; null when the pool has no room.
    static BSamplePoolItem* create(const BPath& path);
    // Destroys an item made by create and gives its block back; null: nothing.
    static void destroy(BSamplePoolItem* item) noexcept;

    // Number of zones in the list.
    uint64_t zoneCount() const noexcept { return zoneCount_; }
    // Calls f(zone) for each listed zone, in list order. Under the lock.
    template <class F>
    void forEachZone(F&& f) const
    {
        for (const BSampleLink* l = zones_.next; l != &zones_; l = l->next)
            f(*l->zone);
    }
    template <class F>
    void forEachZone(F&& f)
    {
        for (BSampleLink* l = zones_.next; l != &zones_; l = l->next)
            f(*l->zone);
    }

    // Needed when at least one listed zone has its shared purged flag clear:
    // loads the audio (or the missing derived parts) when needed, releases
    // it when not (stopping its streaming first); a change of state sets the
    // samples-changed flag and counts a change. Answers the loader's result
    // when it loaded, else 0. Under the global sample critical section; the
    // caller holds the pool lock (any mode) or knows the list cannot change.
    int32_t updateLoadState();
    // The same with the pool lock taken shared around it.
    int32_t updateLoadStateLocked();

    std::atomic<int32_t> loadRequests{0}; // background loader's requests
    // When the background loader last took it off its stack (seconds of the
    // calendar clock).
    int64_t requestTime = 0;

    // The pool's bookkeeping (BSamplePool, under its lock held exclusively):
    // the set hook (set while the item is in the pool's ordered set), the
    // load-list node and the last-use time the load list is ordered by (the
    // latest lastPlayed of the zones using it).
    bool inPoolSet = false;
    bool inLoadList = false;
    BSamplePoolItem* loadPrev = nullptr;
    BSamplePoolItem* loadNext = nullptr;
    int64_t lastUseTime = 0;

private:
    friend class BZone;
    // Appends/removes a zone's node; the caller holds the lock exclusively.
    void appendZone(BSampleLink& link) noexcept;
    void removeZone(BSampleLink& link) noexcept;

    uint64_t zoneCount_ = 0;
    BSampleLink zones_;
};
