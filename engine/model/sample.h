#pragma once
// BSample: one sample file known to the engine, with its audio data in
// memory (or streamed from disk), its derived data (analysis blocks and
// seven slice tables) and the playback state that describes its format.
// BSamplePoolItem is its pooled form, on the second global pool: the object
// zones point to. One loaded sample is shared by every zone that plays the
// same file; its audio stays in memory while some zone of its list is not
// purged (updateLoadState).
//
// Flags: 0x1000 the audio data is in memory; 0x80000 set once the data was
// read from the file (and kept when it is released again); 0x2000 .. 0x40000
// derived parts wanted (0x2000 the transient part, 0x4000 << k the grain and
// pitch part of kind k, 0 .. 4); bit 2 the "saved" mark the instrument save
// uses; 0x100000 the reload mark: a streamed sample whose resident region
// must be read again (BEngine::markSamplesForReload sets it, the sample
// made by the reload starts without it).
//
// Sample data lies on a grid of 512-frame blocks (block b = frames 512 b ..
// 512 b + 511). A sample kept in memory holds all of them in `audio`. A
// sample played from disk (its playback state's preload size is not 0; the
// size in bytes, negative for a reversed zone) holds only its preload region
// there; one block pointer per block points at the block's bytes while its
// stream region is in memory, and is null otherwise. Compressed formats
// (codes 5 .. 19) keep a table of the byte offset of every block within the
// data (the playback state's data block: blocks + 1 int32 entries, the last
// one the data size).
//
// Stored (plain record, chunk 42, version 16): bool isVolatile, then the
// sample file as a reference into file table 1.
//
// Threads: the zone list changes only under samplePool().lock held
// exclusively and is read under it held shared or under the global sample
// critical section; loading and releasing audio data happen under that
// section. The audio thread reads the audio data of samples whose voices it
// plays (the voice layer keeps the user count), never the lists.
//
// The audio data (the memory object, the block pointers and region table,
// the preload blocks) is published by 0x1000: the load sets it last, with
// everything else in place, and render threads test it (audioInMemory)
// before they read any of it and leave the data alone while it is clear.
// The release clears it first and frees the data only once every render
// pass that may have seen it set has ended (render_passes.h). The header's
// description (format, rate, channels, frame count) is written before the
// sample reaches a zone; a load changes it only when the file says
// otherwise (a file cut short lowers the frame count, read by voices that
// start meanwhile through startableFrameCount).

#include "engine/files/file.h"
#include "engine/memory/heap_mem.h"
#include "engine/paths/path.h"
#include "engine/samples/playback_state.h"
#include "engine/samples/slice_table.h"
#include "engine/serialisation/serializable.h"
#include "varave/gp/atomic_stack.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class BLoop;
class BZone;
struct StreamRegion;
class BFileBase;
class BDcOffsetFilter;
struct SampleFrameCacheRecord;

// The flags and codes of samples.
struct BSampleEnums {
    static constexpr uint32_t kSavedMark = 0x4;
    static constexpr uint32_t kAudioInMemory = 0x1000;
    static constexpr uint32_t kDerivedPartsMask = 0x7E000; // 0x2000 .. 0x40000
    static constexpr uint32_t kAudioReleased = 0x80000;
    static constexpr uint32_t kDataRead = 0x80000;
    static constexpr uint32_t kReloadMark = 0x100000;
    static constexpr uint32_t kTransientPart = 0x2000;
    static constexpr uint32_t kFirstGrainPart = 0x4000; // << kind (0 .. 4)
    static constexpr int32_t kAnalysisParts = 6;         // transient, kinds 0 .. 4
    // Frames per block, and the file kinds by extension.
    static constexpr int32_t kBlockFrames = 512;
    static constexpr int32_t kKindWav = 0;
    static constexpr int32_t kKindAiff = 1;
    static constexpr int32_t kKindCompressed = 2;
    static constexpr int32_t kKindRex = 3;
    static constexpr int32_t kKindSnd = 4;
    // loadData's answer for a kind without a reader.
    static constexpr int32_t kUnknownKind = 5;
    // The access modes of blockData.
    static constexpr int32_t kPlaybackAccess = 0;
    static constexpr int32_t kMemoryAccess = 1;
    static constexpr int32_t kEditAccess = 2;
    // A voice's claim table holds region indices in 16 signed bits.
    static constexpr int32_t kMaxRegions = 32767;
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

// The read cache of a sample (sample editing): a record with its own buffer,
// bound to the sample it reads (BSample::auxReader makes it).
struct BSampleReadCache {
    static constexpr uint32_t kInitialCapacity = 128; // bytes of a new record's buffer
    const BSample* sample = nullptr;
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

// The waveform overview of a sample: per point of 128 frames and per channel
// the smallest and largest value as int16, stored point by point with the
// channels interleaved (minimum, maximum).
struct BSampleOverview {
    int32_t framesPerPoint = 128;
    int32_t bits = 16;
    int32_t channels = 0;
    int32_t points = 0;
    int32_t sampleRate = 0;
    std::vector<int16_t> minMax;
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
    // Cuts frames [start, start + count) out of audio held in memory: the
    // frames after the range move up and the audio is made anew, keeping
    // the format code, channels, rate and byte order (the bytes are copied
    // unchanged). Nothing, answering false, for a streamed sample, a
    // block-coded format (5 .. 19), audio not in memory or a range that
    // does not lie in the sample. False too when memory for the new audio
    // ran out: the sample then holds no audio (as createAudio leaves it).
    // Control thread, on a sample no voice plays (an edit's working copy).
    // (engine/edit/sample_frame_removal.cpp)
    bool removeFrames(int32_t start, int32_t count);
    // Frees the audio memory and the two first derived blocks, clears 0x1000
    // and sets 0x80000. Answers 0. Under the global sample critical section.
    int32_t releaseAudio() noexcept;
    // Clears 0x1000 and, when it was set, waits until no render pass that
    // may have seen it set is under way: afterwards render threads leave the
    // audio data alone (the first step of releaseAudio). Under the global
    // sample critical section; not on a render thread inside its pass.
    void hideAudio() noexcept;

    // Fills the loop records (kLoopsPerZone of them) from the loops stored in
    // the sample's own file, read with the reader of its file kind (a path
    // inside a container is opened through the container). False when the
    // file or its header cannot be read. Control threads.
    bool readFileLoops(BLoop* loops) const;

    // --- Sample data in blocks (the voice layer) ------------------------------
    // Reads the sample's data from `stream`, an open file of the sample (any
    // position): parses the header by kind when it was not parsed yet (or a
    // compressed sample has no block table), reads the data (a disk sample:
    // its preload region only), points the preload blocks, builds the region
    // table, loads the missing analysis parts and sets 0x80000 and 0x1000.
    // 0, kUnknownKind for a kind without a reader, 4 when memory ran out,
    // else the failing reader's status (the sample then stays not loaded).
    int32_t loadData(BFileBase& stream);
    // The bytes of block `index`, or null. kPlaybackAccess (render threads):
    // a disk sample's block pointer, a memory sample's data, null for a
    // sample not loaded (silence; never the file). kMemoryAccess: the block
    // in the memory object (a disk sample: its preload blocks only).
    // kEditAccess (control threads): the memory object, else the block read
    // from the file into the program-wide file cache, valid until the next
    // file read of any sample; hold lockSampleFileCache() across its use when
    // other threads may read too. A read that fails or comes short raises the
    // sample-missing flag and answers null.
    const uint8_t* blockData(int32_t index, int32_t mode) const noexcept;
    // Byte offset of block `index` within the data.
    int32_t blockByteOffset(int32_t index) const noexcept;
    // Blocks on the grid: ceil(blockAlignedFrameCount() / 512).
    int32_t blockCount() const noexcept;
    // The frame count; a compressed format with the playback flag set
    // rounds it up to a multiple of 512.
    int32_t blockAlignedFrameCount() const noexcept;
    // Bytes per frame of the format (0 for a format without a bit depth).
    int32_t bytesPerFrame() const noexcept;
    // The blocks of one region of `regionBytes` that starts (forward) or
    // ends (backward) at `block`, clipped at the sample's ends; at least one.
    int32_t regionBlockCount(int32_t regionBytes, int32_t block, bool backward) const noexcept;
    // Byte size of `count` blocks from `first`, clipped at the last block.
    int32_t blockBytes(int32_t first, int32_t count) const noexcept;
    // The root mean square of the values of every channel (up to 16) over
    // `count` frames from `firstFrame`, read through the cached frame reader;
    // frames that cannot be read (also outside the sample) count as 0.0. 0
    // for no frames. Control threads.
    double rms(int32_t firstFrame, int32_t count) const;
    // The sample's read cache, made on first use: no frame cached, a zeroed
    // buffer of kInitialCapacity bytes, bound to this sample. Null, nothing
    // kept, when memory ran out. Control threads (as the cache's reads).
    BSampleReadCache* auxReader() noexcept;
    // Byte size of those blocks as far as the file holds them (the last PCM
    // block may be short).
    int32_t blockFileBytes(int32_t first, int32_t count) const noexcept;
    // The block offset table of a compressed format (blocks + 1 entries), or
    // null.
    const int32_t* blockOffsets() const noexcept
    {
        return isBlockCodedFormat(playback.formatCode) ? static_cast<const int32_t*>(playback.dataBlock()) : nullptr;
    }
    // A disk sample: points the preload region's block pointers into the
    // memory object.
    void pointPreloadBlocks() noexcept;
    // The "Disk" thread's side: points the block pointers of `region` at
    // `data`, the region's bytes (blockBytes of its blocks, from the byte
    // offset of its first block), or clears them (null).
    void pointRegionBlocks(const StreamRegion& region, const uint8_t* data) noexcept;
    // Builds the region table: the preload region (resident) and regions of
    // `regionBytes` (at least one block each) forward to the end and back to
    // block 0, sorted by first block, every block in exactly one region.
    // Regions grow when more than kMaxRegions would be needed. False when
    // memory ran out (no table then).
    bool buildRegionTable(int32_t regionBytes);
    // Gives back every claim of the regions and carries out the sample's
    // stream requests on the calling thread (stopSampleStreamRequests):
    // afterwards no region holds data, and no request of the sample waits in
    // the request queue or runs on the "Disk" thread, until a claim queues
    // one again. Not on a render thread.
    void stopStreaming() noexcept;
    // Gives the region table and the block pointer table back, stopping the
    // streaming first. The render threads must not reach the tables any
    // more (the data is not published, and no render pass that saw it is
    // under way).
    void freeStreamTables() noexcept;
    // Computes every analysis part whose flag bit is set and that is not
    // present.
    void loadMissingParts();
    // A loaded sample: computes the grain and pitch part of `kind` (0 .. 4)
    // and sets its flag bit. False when not loaded or the kind is out of
    // range.
    bool computeAnalysisPart(int32_t kind);

    // --- Loading from the sample file (engine/samples/sample_loaders.cpp) ------
    // Set with headerParsed once the file's header has been read.
    static constexpr uint32_t kHeaderRead = 0x200;
    // Set on the editable copies BZone::makeEditableSampleCopy makes.
    static constexpr uint32_t kEditableCopy = 0x400;
    static constexpr int32_t kAlreadyLoaded = 6;
    static constexpr int32_t kLoadRefused = 10;
    // Opens the sample's file (a container item through its container) and
    // loads its data with loadData: 0, kAlreadyLoaded when the data is in
    // memory already, 1 when the file cannot be opened, else loadData's code.
    // Control threads, under the global sample critical section.
    int32_t load();
    // Whether the sample's audio can be had: its data when it is in memory,
    // else whether its file (a container item through its container) opens
    // for reading; the file is closed again. Control threads.
    bool isDataReachable() const;
    // Loads the data now, through the sample pool's services, when it is
    // not in memory (instead of waiting for the background loader), under
    // the pool lock held shared and the global sample critical section; a
    // load counts as a change of the pool's samples. 0 when it loaded,
    // kAlreadyLoaded when the data was in memory, else the loader's code.
    // Control threads; not under the pool lock or the sample file cache's
    // lock (both come after the pool lock).
    int32_t ensureAvailable();
    // The data loaders by file kind, on a stream at the data's start. Each
    // reads all the data, or for a disk sample its preload region (512-frame
    // blocks from 128 frames before the play start, or after it in reverse),
    // and sets preloadFirstBlock and preloadBlockCount. kLoadRefused unless
    // the header was read (kHeaderRead) and the data is not in memory.
    // Uncompressed PCM (WAV, AIFF, ".snd"); a file shorter than its header
    // says loads the frames present.
    int32_t loadPcmData(BFileBase& stream);
    // Compressed blocks through the block-offset table (checked first).
    int32_t loadCompressedData(BFileBase& stream);
    // REX slices rendered to 32-bit floats through the REX library: 3 without
    // the library, 1 refused, 4 no memory, 2 a slice did not render.
    int32_t renderRexData(BFileBase& stream);
    // Reads the analysis cache beside the file (extension "qdx") into the two
    // analysis tables (derivedA, derivedB): 0, or kLoadRefused when it is
    // missing, does not match or comes short (the tables stay as they were).
    int32_t readAnalysisCache();
    // Reads `count` bytes of sample data into new zeroed memory of
    // `memoryBytes` (at least count), `skip` bytes after the stream's
    // position. The loaded-bytes count is the bytes read, except that a read
    // exactly 1 byte short of 8-bit mono data, or 4 bytes short of 16-bit
    // data, is completed with zeros (the tail of any short read stays zero).
    // 0; 2 when the stream cannot reach the data's start or nothing could be
    // read; 4 when memory ran out.
    int32_t loadDataBytes(BFileBase& stream, int64_t skip, int64_t count, int64_t memoryBytes);
    // The part bits (0x2000 .. 0x40000) of the parts that hold data or
    // that the flag word asks for.
    uint32_t presentPartFlags() const;
    // Sets in the flag word those part bits that `parts` has.
    void addPartFlags(uint32_t parts) noexcept { flags |= parts & kDerivedPartsMask; }
    // Whether a part the flag word asks for holds no data.
    bool missesParts() const;

    // --- Frame reads on a caller-owned cache (sample_frame_cache.h) ------------
    // The value of `channel` at `frame` (mirrored when the record is
    // reversed); ok false, 0 answered, outside the sample or when the block
    // cannot be read. With the record's zero-reads flag set: 0, ok true.
    float cachedValue(SampleFrameCacheRecord& record, int32_t frame, int32_t channel, bool& ok) const;
    // Third-order Lagrange interpolation between frame and frame + 1 at
    // `fraction`, from frames frame - 1 .. frame + 2 (outside the sample:
    // 0); a failed read answers 0 with ok false.
    float interpolatedValue(SampleFrameCacheRecord& record, int32_t frame, double fraction, int32_t channel,
                            bool& ok) const;
    // The stream region (segment) holding `frame`'s block (the frame held
    // inside the sample), trying `cachedSegment` first and storing the result
    // there: its index, or -1 when none covers it.
    int32_t segmentOfFrame(int32_t frame, int32_t& cachedSegment) const noexcept;
    // The path of the file that holds the sample: the container's own path
    // for a sample inside a container (empty when it cannot be split), else
    // the sample's path.
    BPath containerFilePath() const;
    // Opens the file that holds the sample's audio on `file` for reading:
    // kOpenOk (0); kOpenFailed (1) when the file, or for a sample inside a
    // container the container, cannot be opened; kOpenNotInContainer (9)
    // when the container opened but does not hold the sample (the
    // container is opened on its own first, then the sample is looked for
    // in it by its path). Shows no message. Loading threads
    // (engine/samples/sample_file_open.cpp).
    static constexpr int32_t kOpenOk = 0;
    static constexpr int32_t kOpenFailed = 1;
    static constexpr int32_t kOpenNotInContainer = 9;
    int32_t openFile(BFile& file) const;

    // --- Analysis (engine/edit/sample_analysis.cpp) -----------------------------
    // The grain marks of the tone and time machines into the slice table
    // kToneTimeTable: a mark every time the cross-correlation of a 5 ms
    // snippet with the following 30 ms window peaks, from 0 to the length;
    // each entry's flags word holds the float RMS of channel 0 up to the next
    // mark (0 for the last). False, the table empty, without audio.
    bool analyseGrainMarks();
    // The pitch marks of time machine 2 analysis type `type` (0 .. 4) into
    // the slice table kTimeMachine2Table + type, found by the pitch-mark
    // detector (engine/edit/pitch_marks.h) in channel 0: type 0 analyses in
    // blocks of the detector's period estimate (at least 512 frames), type 3
    // of 1,024, type 4 of 2,048, the others of 512, fed four blocks at a time
    // (at most 4,096 frames). Each mark inside the sample becomes {position,
    // position as a float, its value in the flags word as a float}, after a
    // leading {0, 0, 0} when no mark lies at frame 0. False, the table empty,
    // for another type or without audio.
    bool analysePitchMarks(int32_t type);

    // Where the data (for a compressed file: its block data) begins in the
    // sample's file, as every header reader records it: the data offset,
    // which counts from the start of the stream the header was read from,
    // plus a compressed file's block-data offset from its header. Block b
    // lies there + blockByteOffset(b).
    uint64_t dataFilePosition() const noexcept;

    // The published state of the audio data (see the file comment). Any
    // thread; sequentially consistent with the render passes' count.
    bool audioInMemory() const noexcept
    {
        return (flags.load(std::memory_order_seq_cst) & kAudioInMemory) != 0;
    }
    // The frame count for a voice that starts while the data may still be
    // loading (the load may cut it). Render threads.
    int32_t startableFrameCount() const noexcept
    {
        auto& frames = const_cast<int32_t&>(playback.frameCount);
        return std::atomic_ref<int32_t>(frames).load(std::memory_order_relaxed);
    }
    // The sample streams from disk (its playback state has a preload size).
    bool isStreamed() const noexcept { return playback.preloadSize != 0; }

    // --- Display name, overview and export (engine/samples/sample_export.cpp) ---
    // The last element of the path up to its last "." (the whole element
    // without one; "" for an empty path), in one static buffer of 2,048
    // bytes that the next call overwrites. Control threads.
    const char* baseName() const;
    // Fills the overview, loading the sample first unless skipLoad: 0, or the
    // loader's code. Frames that cannot be read count as 0.
    int32_t buildOverview(BSampleOverview& overview, bool skipLoad);
    // Writes the audio to `target` with the extension "qcw" (compressed) or
    // "wav". True without writing when that is the sample's own file, or
    // when keepExisting is set and the file exists; else the writer's success.
    bool exportToFile(const BPath& target, bool compressed, bool keepExisting) const;

    // --- DC removal (engine/services/engine_helper_services.cpp) ---------------
    // Filters frames [startFrame, startFrame + frameCount) in place with
    // `filter` set to 8 Hz, forward and then backward, so that its phase
    // shift cancels. A frame count of 0 or less means the whole sample; the
    // range is held inside the sample. Only a sample wholly in memory, not
    // block-coded and stored in an ordinary file is changed. Control thread,
    // under the engine lock.
    void removeDcOffset(int32_t startFrame, int32_t frameCount, BDcOffsetFilter& filter);

    // What a voice reads every block lies in the record's first 112 bytes:
    // the audio's bytes, the state word, the region table and the playback
    // state's leading play facts (playback_state.h), so that a voice block
    // touches one or two cache lines of the record, not four. The 3.9 KiB of
    // slice tables and everything else the render never reads follow.
    BHeapMemAligned audio;
    // The flags above; 0x1000 publishes the audio data (file comment).
    std::atomic<uint32_t> flags{0};

    // Streaming (disk samples). The block pointers (second global pool, one
    // per block) are written by the "Disk" thread a region at a time and by
    // the load; render threads read them. The region table (second global
    // pool) is rebuilt with every load.
    int32_t regionCount = 0;
    StreamRegion* regions = nullptr;
    std::atomic<const uint8_t*>* blockPointers = nullptr;
    int32_t largestRegionBlocks = 0;
    bool isVolatile = false;
    // Set when the sample's audio changed since its file was read.
    bool modified = false;
    // Set on a sample whose file was missing or failed when its instrument
    // loaded (the user skipped it): it keeps the path for the next save but
    // no load is pending for it.
    bool fileUnavailable = false;
    PlaybackState playback;

    void* derivedA = nullptr; // second global pool
    int64_t fileTime = kUnknownFileTime;
    int32_t reserved0 = 0;
    void* derivedB = nullptr; // second global pool
    // The settings the morph analysis that filled derivedA and derivedB ran
    // with (engine/voices/morph_sample_analysis.h).
    struct MorphAnalysisSettings {
        int32_t mode = 0;
        float gain = 0.0f;
        float startFraction = 0.0f;
        float endFraction = 1.0f;
    } morphAnalysis;
    int64_t reserved1 = 0;
    BPath path;
    BPath pbnPath; // the "file_pbn" path
    std::unique_ptr<BSampleReadCache> readCache;
    BFile file;
    SliceTable sliceTables[kSliceTables];
    void* derivedMore[4] = {}; // second global pool, given back on destruction
    int32_t fileKind = 0;
    std::atomic<int32_t> userCount{0}; // voices playing it (voice layer)
    int32_t blockPointerCount = 0;
    int32_t preloadFirstBlock = 0;
    int32_t preloadBlockCount = 0;
    bool headerParsed = false;
    // Bytes the last loadDataBytes loaded.
    int64_t loadedBytes = 0;
    // The name (last path element) of the file the sample came from before
    // its first destructive edit; empty until a step of its zone's edit
    // history set it.
    BPath preEditName;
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

    // Reads what the request wants of the item's file from `stream` (null
    // when only a known header is wanted): the header by the item's file
    // kind unless the record's format code is set (0 or more) and no loops
    // are wanted; then the record's preload (and, without a header read, its
    // format) becomes the item's, and unless headersOnly the data is loaded
    // (loadData). 0, or the sample pool's request codes: 5 for a kind
    // without reader, 6 for a REX or ".snd" file asked to stream (preload
    // not 0), a header reader's or loadData's code otherwise. Under the pool
    // lock (engine/samples/sample_pool_loading.cpp).
    int32_t load(BFileBase* stream, bool headersOnly, PlaybackState& record, BLoop* loopInfo);
    // The sample's own load from its file stays callable on an item.
    using BSample::load;
    // The loops the item's file holds, when a request read them
    // (fileLoopsRead); shared requests that want loops take them from here.
    std::unique_ptr<BLoop[]> fileLoops;
    bool fileLoopsRead = false;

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

// The frame nearest `position` (held inside the sample) in `direction`
// (negative back, positive on; 0 answers the held position) where channel 0
// crosses zero, or with a reference frame (0 or more) where it crosses the
// reference frame's value with the reference's slope. -1 when the search left
// the sample. Control threads.
int32_t findCrossing(const BSample& sample, int32_t position, int32_t direction, bool slope, int32_t reference);
