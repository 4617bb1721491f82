#pragma once
// BZone: one sample mapped onto a key and velocity range of one group of an
// instrument, with its nine loops, 16 zone envelopes, slice grid and slice
// tables and its editor state. Taken from the global object pool by the add
// zone operation (BProgram::addZone) and owned by its program's zone list;
// it names its group by index and plays a shared BSamplePoolItem (attach).
// Chunk 44, version 152; the payload belongs to the instrument files.
//
// Threads: control thread under the engine or slot lock (or on a zone the
// audio thread cannot reach yet). The second purged flag is shared with the
// loader and the audio thread. Slice tables and envelopes the audio thread
// reads are exchanged inside engine jobs (exchangeSliceTables,
// exchangeZoneLevelEnvs).

#include "engine/model/engine_obj.h"
#include "engine/model/loop.h"
#include "engine/model/sample.h"
#include "engine/model/zone_editor_state.h"
#include "engine/model/zone_level_env.h"
#include "engine/samples/slice_table.h"
#include "engine/serialisation/serializable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BSampleEditHistory;
struct SliceInfo;
// Deletes a zone's sample edit history (sample_edit_history.h).
struct BSampleEditHistoryDeleter {
    void operator()(BSampleEditHistory* history) const noexcept;
};

class BZone : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr int32_t kZoneEnvelopes = 16;
    static constexpr int32_t kGridModeNone = 0;
    static constexpr int32_t kGridModeFixed = 1;
    static constexpr int32_t kGridModeAuto = 2;

    // Unlinked, no sample, no slice list, group -1, uniqueID and
    // morphGroupIdx -1; then reset.
    BZone();
    // Unlinks a zone still linked to its sample, then releases the slice
    // list, the loops, the envelopes (points back to the pool), the slice
    // tables and the editor state.
    ~BZone() override;
    BZone(const BZone&) = delete;
    BZone& operator=(const BZone&) = delete;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    bool isStructured() const override { return true; }

    // The stored record (engine/patchio/records/zone_record.cpp). Details and
    // basics accept versions 146 to 149, 151 and 152; reading the basics
    // loads the zone's sample (SER::TreeServices::loadZoneSample).
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void readBasics(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void readChildren(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeDetails(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void writeBasics(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void writeChildren(QV::GP::Stream& stream, SER::WriteContext& context) override;
    // Fits the zone to its sample (SER::fitZoneToSample), then advances the
    // read's progress and raises SER::BUserAbort when the user cancelled.
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    // Back to the defaults: the slice list deleted, the zone unlinked from
    // its sample and the sample pointer cleared, version 152, every value from
    // sampleStart on and the grid values to their defaults, the nine loops
    // and the 16 envelopes reset. The editor state, the slice tables,
    // uniqueID, morphGroupIdx and the group index stay.
    void reset();
    // The settings that name places in the sample back to those of a new
    // zone: the slice list deleted, the grid values, the measure and tempo
    // scaling, the played range and the start-modulation range with their
    // working copies.
    void resetSampleSettings();

    // Links the zone to `sample` (appended to its zone list under the pool
    // lock held exclusively; a zone linked elsewhere is unlinked first) and
    // counts a change; then, unless the zone is purged, loads the sample's
    // audio when it is not in memory. Null unlinks. Reports nothing: a load
    // failure leaves the zone linked to a sample without audio.
    void attachSample(BSamplePoolItem* sample);
    // Unlinks the zone from its sample (under the pool lock held
    // exclusively) and updates the sample's load state, releasing audio no
    // unpurged zone needs any more. Nothing for an unlinked zone.
    virtual void unlinkSample();
    // The sample pool's side (engine/samples/sample_pool_loading.cpp), both
    // under the pool lock held exclusively:
    // releaseSample detaches the zone from `sample` (its zone list and
    // count); then, while no pool hold is active, a sample that no zone lists
    // and no voice plays leaves the pool and is unloaded. Clearing the zone's
    // sample pointer is the caller's step.
    void releaseSample(BSamplePoolItem& sample) noexcept;
    // attachSampleLocked links the zone to `sample`, releasing another sample
    // it held first; loads nothing.
    void attachSampleLocked(BSamplePoolItem& sample) noexcept;
    // Whether the zone plays a sample.
    virtual bool hasSample() const noexcept { return sample != nullptr; }
    // Clears the "saved" mark of the zone's sample.
    virtual void clearSampleMark() noexcept;
    // The zone is linked into its sample's zone list.
    bool isLinked() const noexcept { return sampleLink.next != nullptr; }
    // With no loop current in the loop editor, its first loop that plays as
    // a loop (mode above 2) becomes current: a zone made current anywhere
    // shows its loop. (engine/edit/zone_selection.cpp)
    void showFirstActiveLoop() noexcept;

    // With a sample: measure 4/4, tempo scaling 1.0 doubled until the tempo
    // of the sample played as one 4/4 bar times the scaling reaches 70.
    // Answers that tempo (240 / seconds), 0 without a sample or without a
    // length.
    float initBeatGrid() noexcept;
    // The length of the sample (with regionOnly: of the played range) in
    // bars, beats and thousandths of a beat at the tempo at which the whole
    // sample lasts one measure of measureNum/measureDenom times
    // tempoScaling. Lengths pass through milliseconds in single precision;
    // each split adds 0.01 so that rounding just below a whole unit counts
    // as that unit. All three are 0 without a sample, a rate, a length, a
    // measure or a positive tempo. Only reads. Control threads.
    // (engine/edit/sample_frame_removal.cpp)
    void lengthAsBarsBeats(int32_t& bars, int32_t& beats, int32_t& thousandths, bool regionOnly) const noexcept;
    // The tempo lengthAsBarsBeats counts in: the whole sample as one measure
    // times tempoScaling, its length in milliseconds in single precision; 0
    // without a sample, a rate, a length or a measure. Only reads.
    float lengthTempo() const noexcept;
    // Fits the played range to `bars` bars, `beats` beats and `thousandths`
    // of a beat at `tempo` (beats per minute): the end moves to that length
    // from the start offset, and while it would lie past the sample's end
    // (one past the last frame still fits) the playing tempo is halved and
    // tempoScaling doubled; at least 4 frames stay played. With `retune`
    // the range stays and tempoScaling becomes the ratio of the sample's
    // bar tempo to the tempo that plays the range in that length.
    // Durations pass through milliseconds in single precision. Nothing
    // without a sample, a rate, a length or a tempo. Control thread.
    void setZoneBeatLength(int32_t bars, int32_t beats, int32_t thousandths, bool retune, float tempo) noexcept;
    // Fills the loop-to-slice table (the loops of sliceTables[0]) from the
    // loops of `source` and this zone's slice list: each of the first eight
    // loops of mode 1 or above 2 gives its mode, its repeat count, the index
    // of the first slice at or after its start (loopStart) and the count of
    // slices up to the first one at or after its end (loopLength). A loop
    // that no slice reaches keeps start 0, one whose end no slice reaches
    // length 0. Control thread, while
    // no voice reads the table.
    void mapLoopsToSlices(const BZone& source) noexcept;
    // Moves slice `index`: its position in the slice list, and the same
    // position as a float in the slice table the playback reads
    // (sliceTables[0]). An index outside a list leaves that list alone.
    // Control thread, under the lock that guards the zone.
    void setSlicePosition(int32_t index, int32_t position) noexcept;
    // The slice list: count entries and the end position (a new zeroed list).
    // 0, or kHeapNoMemory leaving no list.
    int resizeSliceList(int32_t count, int32_t end);
    // The slice list; null when the zone has none.
    BSliceList* sliceList() const noexcept { return sliceList_.get(); }
    // Reads a stored slice list (BSliceList::read); a new list when the zone
    // has none. Throws SER::BStreamBadRead as that does.
    void readSliceList(QV::GP::Stream& stream, bool withValues);
    // Builds the slice list from markers (BSliceList::build).
    bool buildSliceList(const BSliceMarkerSet& markers, float scale, int32_t* lastPosition);

    // Keeps the played range valid for a sample of `limit` frames (the
    // sample's frame count when negative): a negative start becomes 0, a
    // positive end 0, a start at or past the limit limit - 1 (not below 0),
    // an end below start - limit that value (not above 0); each adjustment
    // keeps 4 frames between the start and frame count + end by moving the
    // value it adjusted. The working copies take both values; when anything
    // changed, or with `forceUpdate`, the playback slice table is rebuilt
    // from the new range. Nothing without a sample and without a limit.
    // Answers whether anything changed. Control thread, under the lock.
    bool clampPlayRange(int32_t limit, bool forceUpdate);

    // --- Slice queries of the script built-ins (zone_slice_queries.cpp) -------
    // Zone `zone` of the instrument at `address`; its slice list's entries
    // are the slices' starts (a slice ends where the next starts).
    //
    // The slice count - 1; -1 when the zone has no slice data; 0 when there
    // is no such zone.
    static int32_t sliceCountMinusOne(const BEngine& engine, int32_t address, int32_t zone) noexcept;
    // Slice `slice`'s start in microseconds of the sample's rate, rounded; 0
    // when the zone, its sample, a rate or the slice is missing.
    static int64_t sliceStartMicros(const BEngine& engine, int32_t address, int32_t zone, int32_t slice) noexcept;
    // Its length (to the next slice's start) in microseconds, rounded: in
    // the slice source mode of the mode's speed (both positions divided by
    // it), otherwise at the current tempo (divided by the ratio of the
    // engine's tempo to the zone's, when both are known). 0 when not
    // available, also for the last entry.
    static int64_t sliceLengthMicros(const BEngine& engine, int32_t address, int32_t zone, int32_t slice) noexcept;
    // The same for a zone whose group is in the slice source mode; 0 for any
    // other.
    static int64_t sliceMachineLengthMicros(const BEngine& engine, int32_t address, int32_t zone,
                                            int32_t slice) noexcept;
    // True when the slice exists and its flags have any of `flagBits`.
    static bool sliceHasFlag(const BEngine& engine, int32_t address, int32_t zone, int32_t slice,
                             int32_t flagBits) noexcept;

    // --- Slicing (engine/edit/zone_slicing.cpp) ------------------------------
    // The zone's tempo in beats per minute from its measure, its tempo
    // scaling and its sample's length in whole milliseconds; 0 without a
    // sample, a length or a whole bar, beat or thousandth.
    double tempoBpm() const;
    // Fills the slice list from the sample's transients: position 0, the
    // onsets (at most 255) and the sample length; each onset holds off the
    // next for the minimum distance (100 .. 20,000 frames). Stores the
    // sensitivity. The entry count, or 0 (the list as it was) without
    // sample data.
    int32_t detectTransientSlices(float sensitivity, float minimumMs);
    // Fills the slice list on the fixed note grid at the zone's tempo, from
    // the first slice with flag 8 (else 0) to that plus the sample length.
    // The entry count, 0 without a sample.
    int32_t buildGridSlices();
    // The enabled slices (flag 1) into `target`, emptied first; the header
    // holds the zone's marker count and the enabled count.
    void copyEnabledSlices(SliceTable& target) const;
    // The playback slice table from the slice list, the played range and the
    // loops (in slice units); nothing without a slice list, a sample or a
    // grid. Exchanged in at once with `direct` or without an engine, else
    // inside a synchronous engine job.
    void rebuildSlices(bool direct = false);

    // Applies an imported sliced loop (markers and tempo both present): its
    // positions inside the sample (rising, without repeats, from 0, ending at
    // the length) become the slice list, the first loop spans the sample
    // (off), the group becomes a beat machine following the zone's tempo,
    // the tempo scaling follows the loop's tempo and the measure its meter,
    // grid mode automatic. Under the instrument's slot lock. 0, or -1 when
    // nothing was applied.
    int32_t applyLoopSlices(BEngine& engine, int32_t address, int32_t zoneIndex, const SliceInfo& loop);

    // The end of loop `loopIndex` (of the first eight) that matches its start
    // best within `range` frames past its present end: candidates where
    // channel 0 crosses the start value, scored by the correlation of 512
    // frames (0.998 weight per frame) with the loop's start, both channels of
    // a stereo sample having to improve. The present end for a range below
    // 256, the start when no candidate qualifies, -1 when either flag is off
    // or there is no sample.
    int32_t findLoopEnd(bool enabled, bool allowed, int32_t loopIndex, int32_t range) const;

    // --- Loop points (engine/edit/zone_loop_points.cpp) -------------------------
    // `position` snapped as the loop setters snap a loop point: with
    // `toSlices` and a grid, the nearest slice position of the slice list
    // (the first of two as near); otherwise by the editor's loop snap mode:
    // the zero crossing, or the crossing of `otherPoint`'s value and slope,
    // searched forward or backward from the position (findCrossing). The
    // position itself for snap mode none, without a sample, or when no
    // crossing lies that way.
    int32_t snapLoopPoint(int32_t position, bool forward, bool toSlices, int32_t otherPoint) const;
    // The slice position of the slice list nearest `position` (the first of
    // two as near) into `nearest`; false, nothing written, without a grid or
    // without slices.
    bool nearestSlicePosition(int32_t position, int32_t& nearest) const noexcept;
    // Loop `loopIndex` (0 .. 7) ends at its start + `length` snapped (the
    // start as the other point), at least 4 frames on and cut at the
    // sample's end; the pending and the applied length both take it. False
    // without a sample or for another index. Under the lock that guards the
    // zone.
    bool placeLoopEnd(int32_t loopIndex, int32_t length, bool forward, bool toSlices);
    // Loop `loopIndex` starts at `start` (at least 0) snapped (its end as
    // the other point); a loop that would pass the sample's end is shortened
    // to reach it when the start lies inside the sample, else moved back to
    // end there. Pending and applied start and length both take it. False
    // as above.
    bool placeLoopStart(int32_t loopIndex, int32_t start, bool forward, bool toSlices);

    // --- Editable copies (engine/edit/editable_sample_copy.cpp) ----------------
    // Asks the user (OK/Cancel), writes the sample as a WAV beside its file
    // (or beside its container) under a free name, and makes the zone play
    // that copy (part bits carried over, marked modified and 0x400, listed
    // in its folder's "auto.ndl"). False when cancelled or when the copy
    // could not be written or loaded ("Could not write %s"); the zone then
    // keeps its sample. GUI thread.
    bool makeEditableSampleCopy();
    // Where makeEditableSampleCopy writes: "<name>.wav" beside the sample
    // file or its container, a free name when that exists; empty without a
    // sample.
    BPath editableCopyPath() const;
    // Releases the zone's sample under the pool lock held exclusively (the
    // sample leaves the pool when no zone uses it) and clears the pointer.
    void detachSample();

    // Writes the slices as a Standard MIDI file at `path` (through a
    // temporary file): one note per slice on `keys`, each ending gapMs before
    // the next slice, the tempo event from `tempo` (0: the sample file's
    // stored tempo, else the zone as one bar of the signature). Answers the
    // tempo the notes are timed by, 0.0 when nothing was written (no slices,
    // or the file could not be written).
    double exportSlicesAsMidiFile(const BPath& path, const std::string& name, const std::vector<uint16_t>& keys,
                                  int32_t numerator, int32_t denominator, float gapMs, double tempo) const;

    // Makes the first eight loops that are on and the played range
    // follow `change` frames inserted (positive) or removed (negative) at
    // frame `position` of the zone's sample, the sample being as it was
    // before the edit. A loop that collapses is switched off (mode 0); the
    // played range keeps at least 4 frames. Nothing for a change of 0.
    // Control thread, under the lock that guards the zone.
    void shiftForFrameEdit(int32_t position, int32_t change) noexcept;

    // The program's zone list position, written before the background
    // loader re-orders its requests.
    int32_t listPosition = -1;

    BSampleLink sampleLink;
    BZoneEditorState editorState;
    BSamplePoolItem* sample = nullptr; // not owned
    int32_t uniqueID = -1;
    int32_t morphGroupIdx = -1;
    SliceTable sliceTables[2]; // current, spare
    BZoneLevelEnv envelopes[kZoneEnvelopes];
    int32_t gridMode = kGridModeNone;
    int8_t fixedUnitNum = 1;
    int8_t fixedUnitDenom = 16;
    int8_t measureNum = 4;
    int8_t measureDenom = 4;
    float tempoScaling = 1.0f;
    float gridValue = -1.0f;
    float slicerSens = 0.4f;
    bool isReferenceZone = false;
    int64_t reserved0 = 0;
    int32_t reserved1 = 0;

private:
    std::unique_ptr<BSliceList> sliceList_;

public:
    int16_t reserved2 = 0;
    BLoop loops[kLoopsPerZone];
    int32_t sampleStart = 0;
    int32_t sampleEnd = 0; // counted back from the sample's end (0 or negative)
    int32_t sampleStartModRange = -1;
    int32_t reserved3 = -1;
    int16_t lowVelocity = 0, highVelocity = 0, lowKey = 0, highKey = 0;
    int16_t fadeLowVelo = 0, fadeHighVelo = 0, fadeLowKey = 0, fadeHighKey = 0;
    int16_t rootKey = 36;
    float zoneVolume = 1.0f; // linear gain
    float zonePan = 0.0f;
    float zoneTune = 1.0f;   // pitch factor
    bool purged = false;
    // The purged flag the sample's load state and the voices read.
    std::atomic<bool> purgedShared{false};
    int8_t played = 0;
    int32_t playCounter = 0;
    int64_t lastPlayed = 0;
    int32_t groupIndex = -1;
    // The zone cannot play from disk (the direct-from-disk mode is refused
    // for its group while it is selected for editing).
    bool streamBlocked = false;
    uint16_t storedVersion = 152;
    // Stored and restored only; the editor gives them their meaning.
    bool backgroundLoad = false;
    uint64_t valueA = 0;
    float valueB = 0.0f, valueC = 0.0f;
    bool flagD = false;
    int32_t valueE = 0;
    float valueF = 0.0f, valueG = 0.0f;
    // The sample value the file table keeps beside the zone's sample file.
    int32_t sampleFileValue = 0;
    // The working copies of the played range and of the start-modulation
    // range: a read sets them from the stored values once the range was
    // fitted to the sample.
    int32_t sampleStartWork = 0;
    int32_t sampleEndWork = 0;
    int32_t sampleStartModRangeWork = -1;
    // Set: a zone without a range of its own (sampleStartModRange negative)
    // may not have its start modulated at all, instead of over the whole
    // sample.
    bool suppressDerivedStartModRange = false;
    // The history of destructive edits of the zone's sample; null until the
    // first edit is recorded. Control thread.
    std::unique_ptr<BSampleEditHistory, BSampleEditHistoryDeleter> sampleEditHistory;
    // The middle of the velocity range on a 0 .. 1 scale: halfway from the
    // low velocity / 128 (0 for a low velocity of 0 or 1) to (high velocity
    // + 1) / 128. Any thread. (engine/edit/runtime_services.cpp)
    float velocityCentre() const noexcept;
    // Moves the zone's entry in the samples' zone lists from the sample it
    // is listed by (when it is listed) to `item`, under the pool lock held
    // exclusively; the sample pointer is not touched (an engine job has
    // already switched it). The sample left behind goes when nothing holds
    // it (BZone::releaseSample). (engine/edit/zone_sample_links.cpp)
    void relinkSampleLocked(BSamplePoolItem* listedBy, BSamplePoolItem& item) noexcept;
    // Envelope `envelope` (0 .. 15) weighed at frame `position`: -1 when it
    // is not assigned to a modulation slot or holds no points; else the
    // level of the point i at or before the position (the first before it)
    // times the position's share of segment i, rising from 0 at point i to
    // 1 at point i + 1 (with `falling`: from 1 to 0), and times 1 in the
    // last segment. Any thread that may read the envelope.
    // (engine/edit/runtime_services.cpp)
    float envelopeValueAt(int32_t envelope, double position, bool falling) const noexcept;
};

// Whether two zones cover a common key and velocity.
inline bool zonesOverlap(const BZone& a, const BZone& b) noexcept
{
    return a.lowKey <= b.highKey && b.lowKey <= a.highKey && a.lowVelocity <= b.highVelocity &&
           b.lowVelocity <= a.highVelocity;
}

