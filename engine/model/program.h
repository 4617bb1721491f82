#pragma once
// BProgram: one instrument of the rack, found at its address (slot × 128 +
// program). It owns its zones and groups, its 16 buses and its insert bus,
// its eight send-effect positions, eight script slots, 129 voice limits
// (entry 0 the instrument's own, 1 .. 128 its voice groups), its automation
// and its metadata. The object is large and fixed in size; it lives in a
// block of the global object pool (BPoolMem::allocateArray) and is destroyed
// by its rack slot. Chunk 40, version 171; the payload belongs to the
// instrument files.
//
// Pool exhaustion while constructing leaves the affected pointer members
// null; users test them before use.
//
// Threads: control thread. The reset runs under the engine or slot lock, or
// on an object the audio thread cannot reach yet. The audio thread reads the
// buses, the send objects, volume and pan, and walks the zone and group
// lists, which are replaced only through engine jobs.

#include "engine/text/bstring.h"
#include "engine/memory/heap_mem.h"
#include "engine/files/patch_header.h"
#include "engine/paths/path.h"
#include "engine/dsp/peak_meter.h"
#include "engine/instrument/keyboard_ui.h"
#include "engine/model/automation_object.h"
#include "engine/model/effect_positions.h"
#include "engine/model/engine_obj.h"
#include "engine/model/insert_bus.h"
#include "engine/model/par_script.h"
#include "engine/model/pgs_key_store.h"
#include "engine/model/snapshot.h"
#include "engine/render/fx_data_collector.h"
#include "engine/serialisation/blocks/morph_blocks.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/serialisation/blocks/quick_browse_data.h"
#include "engine/serialisation/serializable.h"
#include "engine/voices/key_table_slot.h"
#include "engine/voices/per_key_voice_state.h"
#include "engine/voices/voice_limit.h"
#include "sound/qvsound/sound_info_data.h"
#include "sound/qvsound/sound_info_holder.h"

#include <atomic>
#include <functional>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

class BGroup;
class BGroupOutputRouter;
struct BExternalSourceEntry;
class BScriptMidiObject;
struct BNoteRecord;
struct BVoice;
class SyncJobExecutor;
class BZone;
class ScriptProcessor;
class TM3ResourceManager;
template <class T>
class BPooledList;
using BExternalSourceIndex = BPooledList<BExternalSourceEntry>;

// The instrument's active event records as the script built-ins keep them;
// the nodes belong to the engine's record pools.
struct BMarkedEvent {
    int32_t id = 0;
    uint32_t marks = 0;
    BMarkedEvent* next = nullptr;
};

// The editor's view state of an instrument.
struct BProgramEditorRecord {
    // Values after the program's reset (see BProgram::reset).
    void reset();

    int32_t masterZoneIdx = -1;
    int32_t masterZoneAux = -1;
    int64_t zoneSelection[128] = {};
    int32_t activeGroupIdx = 0;
    int32_t activeGroupAux = 0;
    int32_t scriptIdxEdited = 0;
    bool effectEditorSwitches[8] = {};
    bool mapEditorSwitches[8] = {};
    bool ifxVisible = true;
    bool sfxVisible = true;
    bool modVisible = true;
    // The edit view's bus section: shown, and the bus chains' selected slot
    // and whether its effect's panel is open (the buses share them). Not
    // stored.
    bool busesVisible = false;
    int32_t busEffectIdx = 0;
    bool busEffectEdited = false;
    // The script slot whose performance view is shown (-1 none): the
    // script slot refresh picks it among the slots that ask for one, a
    // performance-view tab picks another.
    int32_t perfViewScriptIdx = -1;
    // The performance view must be rendered again with a rebuild (a tab
    // picked another slot). Not stored.
    bool perfViewChanged = false;
    int16_t viewMode = 1;
    bool viewFlag = true;
    int32_t panelWidths[8] = {};
    int32_t scrollValue = 0;
    int32_t scrollOrigin = -987164;
    int32_t zorazidNumRowsVisible = -1;
    int32_t zorazidNumColumnsVisible = -1;
    bool zorazidIRCVisible = false;
    int32_t lastPanel = -1;
    int16_t layoutCode = 0x100;
    bool trailingFlag = true;
    int32_t trailing[4] = {};
    // The sample editor's loop-seam view of the "Sample Loop" page: the wave
    // view shows the seam of the current zone's selected loop. Not stored.
    bool loopSeamView = false;
    // The part built by the constructor.
    uint8_t flagByte = 0;
    BPath paths[3];
    BString texts[2];
    BString label;
    BPath wallpaperFile;
    int64_t words[2] = {};
    QuickBrowseData quickBrowse;
};

// Editor state the instrument record stores and restores only; the editor
// gives it its meaning.
struct BProgramStoredEditorState {
    bool insertEffectEdited = false;
    int32_t insertEffectIdx = 0;
    bool sendEffectEdited = false;
    bool mapListMode = false;
    bool mapLocked = false;
    int32_t sendEffectIdx = 0;
    bool sourceRouterOpen = false;
    bool ampRouterOpen = false;
    bool upDownMixOpen = false;
    bool editorsOpen[5] = {};
    bool mapOwnGroupsOnly = false;
    bool flagA = false;
    bool flagB = false;
    bool selectionFlag = false;
    int32_t selectedColumn = 0;
    int32_t selectedBus = 0;
    bool flagC = false;
    bool flagD = false;
    bool busSoloFollowsSelection = false;
    int32_t valueE = 0;
    bool flagF = false;
    bool flagG = false;
    int32_t extraValues[2] = {};
};

class BProgram final : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr int32_t kBuses = 16;
    static constexpr int32_t kMeterChannels = 16;
    static constexpr int32_t kScriptSlots = 8;
    static constexpr int32_t kSendPositions = 8;
    static constexpr int32_t kVoiceLimits = 129;
    static constexpr int32_t kTexts = 64;
    static constexpr int32_t kDefaultCategoryIcon = 28;
    static constexpr int32_t kDefaultPreloadBytes = 61440;
    // Selector of setEventMarks: every event carrying one of the low bits.
    static constexpr uint32_t kMarkSelector = 0x80000000u;

    // An empty instrument bound to `engine` (null: none), its per-key voice
    // state started from `shared`. Ends with reset.
    BProgram(BEngine* engine, const BSharedVoiceState* shared);
    ~BProgram() override;

    uint16_t chunkId() const override;
    uint16_t version() const override;

    // Before a write: the script slots' persistent values are captured and
    // automationCopies is filled with the assignments that are not held back
    // (first run-time flag byte 0); after it, automationCopies is emptied.
    // After a read: the instrument is made consistent (zones without a
    // sample removed, groups and effects rebuilt, a current group ensured).
    // engine/patchio/tree_fixups.cpp.
    void prepareWrite(SER::WriteContext& context) override;
    void finishWrite() override;
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;
    // The stored basics (engine/patchio/records/program_record.cpp): versions 128,
    // 130, 144 to 146 and 160 to 171.
    void readBasics(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeBasics(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeDetails(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void readChildren(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeChildren(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Stores the engine and passes it to the insert bus and the 16 buses.
    void setEngine(BEngine* engine) noexcept override;
    // Back to an empty instrument with default settings (see the source for
    // the order). Not while audio runs on the program.
    void reset();
    // Makes group `index` active and moves the editor selection with it.
    void setActiveGroup(int32_t index);
    // Sets (or with `clear` clears) `bits` in the marks of the note and event
    // records named by `selector`: below 0x80000000 one event id; with the
    // top bit every record sharing a low bit; 0xFFFFFFFF every record.
    // Always false.
    bool setEventMarks(uint32_t bits, uint32_t selector, bool clear) noexcept;

    // The note list and the voice list (see noteList, voiceList): a link
    // appends a note (enters a voice at the head) and raises the count, an
    // unlink takes out a record that is in the list and lowers the count,
    // and does nothing for one that is not. Audio thread: no allocation.
    void linkNote(BNoteRecord& note) noexcept;
    void unlinkNote(BNoteRecord& note) noexcept;
    void linkVoice(BVoice& voice) noexcept;
    void unlinkVoice(BVoice& voice) noexcept;
    // Empties the note list without touching its records (they leave the
    // note pool at the same time).
    void dropNotes() noexcept;
    // Clears the saved mark of every zone's sample (before a save).
    void clearSampleMarks() noexcept;
    // The output channel count: the sixteen bus chains, then the insert
    // chain (BInsertBus::setChannelCount), then every send position that
    // holds an object, whose rendering object gets a bus buffer of 1,024
    // frames × `channels` per processing thread; last the insert chain's
    // latency ring. Control thread, engine locked or the program not running.
    void setChannelCount(int32_t channels);
    // Gives the program a new address, and with it its automation
    // assignments, those of its groups and its eight script processors
    // (engine/model/slot_output.cpp).
    void setAddress(int32_t newAddress);
    // The largest bus latency plus the send and the insert-bus latency.
    int32_t latency() const noexcept;
    // The channel count the instrument sends out: channelCount, replaced by
    // the output count of each surround panner (class 0x40600) among the
    // objects rendering its insert chain's eight positions, the last one
    // winning.
    int32_t outputChannelCount() const noexcept;
    // The bytes of the distinct samples the instrument's zones play (those
    // of group `group` only when it is 0 or more; with `onlyInMemory` only
    // samples whose audio is in memory), each sample once: its audio data's
    // size, or with `byBlocks` the size of its 512-frame blocks. Summed in
    // 64 bits (engine/model/model_queries.cpp). Control thread.
    int64_t distinctSampleSize(bool byBlocks, int32_t group, bool onlyInMemory) const;
    // The largest latency of the 16 buses (0 when none has any).
    int32_t busLatency() const noexcept;
    // After a latency changed: the engine's largest instrument latency
    // (BEngine::updateLargestLatency); each send effect's delay compensation
    // becomes latency() less its own latency (0 while bypassed), on the
    // object that renders the position, else its primary, set directly with
    // `direct` or without an engine, else inside one engine job; then the
    // compensation rings of the 16 buses and the insert bus
    // (instrument_refresh.cpp). Control thread.
    void updateLatency(bool direct = false);

    // The insert bus's synchronisation (BInsertBus::syncEffectObjects), then
    // the latency compensation.
    void syncInsertEffectObjects(bool direct, bool audioHeld, bool useLock, int32_t position, bool allPositions);
    // The eight send positions, as a bus's (arguments alike, no reorder): only
    // types 28 to 34 get objects, marked as send effects; new objects are
    // made live at once (directly with `direct`, else by a job); the send
    // latency is the largest of the live, unbypassed primaries. Control
    // thread.
    void syncFxSlotObjects(bool direct, bool audioHeld, bool useLock, int32_t position);
    // The audio thread's hand-over of the pending send positions (as
    // BInsertBus::handOverPendingParameters).
    void handOverPendingSendParameters() noexcept;

    // --- The instrument's chains in a block (program_chain.cpp) ------------------
    // Render thread of the owning rack slot; no allocation, no lock.
    //
    // The insert chain (BInsertBus::process; its merge and hand-over are the
    // caller's), then, with `meters`, the output meters from its element 0:
    // the block's frames when it holds them, else silence. Answers whether
    // it ran.
    bool processInsertChain(const BChainRun& run, int32_t frames, const BFXMeterChain* taps,
                            bool meters = true) noexcept;
    // The frames of element 0 the output meters take after the chain ran
    // for a block of `frames`: those frames when it holds them, else 0.
    int32_t insertFramesMetered(int32_t frames) const noexcept;
    // The output meters of a block of `frames` from `counted` frames of
    // element 0 (insertFramesMetered's answer while those frames are the
    // chain's): channels 0 and 1 take `peaks` where given (their largest
    // magnitudes over those frames), every other channel its own.
    void meterInsertOutput(int32_t counted, int32_t frames, const float* peaks) noexcept;
    // The eight send positions: each present effect's bus input (element 0)
    // is taken for the block; one that is not bypassed and has signal is
    // bound in place, its missing frames zeroed, its side chain prepared,
    // processed and metered (channel taps keyed with chain -2 and kind 27);
    // a bypassed one shows load -1 while profiling, a silent one always.
    // Answers whether any ran.
    bool processSendEffects(const BChainRun& run, int32_t frames) noexcept;
    // After the engine's sample rate changed: the time-stretch resources
    // (under the engine or slot lock, only when their rate is more than
    // 0.01 Hz away), every group, bus and send object, then the send
    // synchronisation. Control thread, engine not locked.
    void updateSampleRate();

    // --- Groups and zones ------------------------------------------------
    // The lists hold at most this many entries; adding beyond answers -1.
    static constexpr int32_t kMaxGroups = 4096;
    static constexpr int32_t kMaxZones = 98304;

    // Number of entries of the group and zone lists.
    int32_t groupCount() const noexcept;
    int32_t zoneCount() const noexcept;
    // Gives every script processor of the instrument one affected-group cell
    // per group again, keeping the values that fit. Nothing is allocated or
    // swapped for a processor whose count already matches. The swap runs
    // inside an engine job (`asJob`), else under the engine lock or the
    // instrument's slot lock, or directly outside an engine; the old arrays
    // are freed afterwards (engine/model/program_script_groups.cpp).
    void resizeScriptGroupArrays(bool asJob);
    // The group or zone at an index; null outside the list.
    BGroup* group(int32_t index) const noexcept;
    BZone* zone(int32_t index) const noexcept;
    // Each group and bus output that names an output strip straight (0 ..
    // strips - 1: not the instrument's own output, not a bus), given to
    // `move` to change when strips move, go or stop being outputs (-1 sends
    // it back to the instrument's own output). GUI or loading threads.
    void moveStripRoutings(int32_t strips, const std::function<int32_t(int32_t strip)>& move);

    // Appends a new group and answers its index; -1, changing nothing, at
    // 4,096 groups or when the global object pool has no room. With
    // `sourceIndex` of 0 or more the group takes that group's settings
    // through the engine's group duplication (nothing without an engine);
    // with a negative one it is named "empty group" and its runtime objects
    // are built (BGroup::syncModulatorObjects, `syncDirectly` publishing
    // them at once). With `jobs` the new list is built here, exchanged in an
    // engine job and the old one freed afterwards; without, the caller holds
    // the engine or slot lock and the list grows in place. The effective
    // mutes are recomputed. Control thread.
    int32_t addGroup(int32_t sourceIndex, SyncJobExecutor* jobs, bool syncDirectly);
    // Appends a new zone of group `groupIndex` and answers its index; -1,
    // changing nothing, for a group index outside the list, at 98,304 zones
    // or when the pool has no room. The first zone of a group becomes its
    // reference zone; the first zone while the instrument has no current
    // zone becomes current and selected. The zone has no sample yet. Lists
    // as for addGroup. Control thread.
    int32_t addZone(int32_t groupIndex, SyncJobExecutor* jobs);
    // Deletes group `index`: its own zones are removed first (a zone must
    // never name a group that is gone), the gap in the group list is closed,
    // zones of later groups are renumbered down by one, and the group mutes
    // and target bits are recomputed. False for an index outside the list.
    // Control thread, under the slot or engine lock, or on a program the
    // audio thread cannot reach (engine/edit/rack_removals.cpp).
    bool removeGroup(int32_t index);
    // Gives the zone fades across the part of its key range (with
    // `velocity` its velocity range) that overlapping zones cover, each at
    // most the zone's width, the two balanced to fill it at most; with
    // `bothSides` the overlapping zones get the opposite fades too. When the
    // map shows only some groups, zones of the others take no part. An index
    // outside the list does nothing (engine/edit/zone_crossfades.cpp).
    void autoCrossfadeZone(int32_t zoneIndex, bool velocity, bool bothSides);
    // zonesByGroupIndex: for each group g in order kZonesByGroupMarker + g,
    // then the indices of its zones by ascending low key (the instrument
    // refresh rebuilds it; engine/edit/group_edits.cpp).
    static constexpr int32_t kZonesByGroupMarker = 100000;
    void buildZonesByGroupIndex();
    std::vector<int32_t> zonesByGroupIndex;
    // Moves the zone into group `groupIndex` (group zone counts follow) and
    // makes it that group's reference zone. Nothing for an index outside
    // either list. Under the slot or engine lock (engine/edit/group_moves.cpp).
    void setZoneGroup(int32_t zoneIndex, int32_t groupIndex);
    // While one lives, setZoneGroup finds the zones of the target group that
    // carry the reference flag in lists made once from the zone list, where
    // it otherwise looks at every zone on each move: a pass moving thousands
    // of zones (Auto Map) stays in proportion to the zones. The flags come
    // out as without it. During its life the zone list must keep its zones
    // and their order, and only setZoneGroup may set the flags; groups may
    // be added. One at a time per instrument.
    class ZoneMoveIndex {
    public:
        explicit ZoneMoveIndex(BProgram& program);
        ~ZoneMoveIndex();
        ZoneMoveIndex(const ZoneMoveIndex&) = delete;
        ZoneMoveIndex& operator=(const ZoneMoveIndex&) = delete;

    private:
        friend class BProgram;
        BProgram& program_;
        // For each group, the zones that may carry its reference flag: every
        // zone of the group that does is listed; a listed zone may since
        // have moved on.
        std::vector<std::vector<int32_t>> flagged_;
    };
    // Keeps the active group one that is selected for editing: else the
    // first selected group becomes active and the range anchor, and with
    // none selected group 0 is selected too. Nothing without groups
    // (engine/edit/effect_chain_moves.cpp).
    void ensureActiveGroupSelected() noexcept;
    // The instrument's automation assignments on effect parameters name the
    // first insert slot holding the effect type of their tag; unchanged
    // without one. Answers whether any changed
    // (engine/edit/modulation_links.cpp).
    bool linkAutomationToSlots() noexcept;
    // A loaded instrument without groups gets one "default group". False
    // when the pool has no room for it. Under the engine or slot lock.
    bool ensureOneGroup();
    // False when the group plays in "tone_machine" or "time_machine" mode and
    // one of its zones has a sample in memory without the tone and time data.
    bool groupSamplesReadyForToneTime(int32_t groupIndex) const noexcept;
    // False when the group plays in "time_machine2" mode and one of its zones
    // has a sample in memory without the slice table of the group's analysis
    // grain size, or that size lies outside 0 .. 4.
    bool groupSamplesReadyForTimeMachine2(int32_t groupIndex) const noexcept;
    // A "tone_machine" or "time_machine" group (any other mode: nothing):
    // the grain marks of each of its zones' samples that is in memory and
    // has none yet, its part bit 0x2000 then set. The engine's form manager
    // hears groupAnalysisBegins and groupAnalysisEnded around the run.
    // Control thread, under the slot or engine lock
    // (engine/edit/sample_analysis.cpp).
    void analyseGroupGrains(int32_t groupIndex);
    // A "time_machine2" group with an analysis grain size of 0 .. 4 (else
    // nothing): the pitch marks of that analysis type for each of its
    // zones' samples that is in memory and has none yet, its part bit
    // 0x4000 << type then set; in the same bracket. Same threads.
    void analyseGroupPitchMarks(int32_t groupIndex);
    // The analysis the zone's group now plays its sample by (grain marks
    // for the tone and time machines, the pitch marks of the analysis type
    // for the time machine 2), made when the sample is in memory and lacks
    // it; for a zone that moved into the group. True when marks were made.
    // Same threads.
    bool analyseZoneForGroup(int32_t zoneIndex);
    // Whether a tempo change must rebuild something of the instrument. With
    // `withGroups` and groups present: whether some group has a tempo-synced
    // modulator (hasTempoSyncedModulator). Otherwise whether a phaser,
    // flanger, chorus or delay among the insert-bus and send effects runs in
    // note units. Control thread.
    bool hasTempoSyncedContent(bool withGroups) const noexcept;
    // When `tempo` (beats per minute) lies more than 0.001 from syncedTempo:
    // stores it and runs resyncTempoDependentObjects. Answers whether the
    // tempo moved. Control thread only: the synchronisations wait for engine
    // jobs, so the render that notices a tempo change hands the call over
    // instead of making it.
    bool resyncTempoSyncedModulators(float tempo);
    // Re-synchronises what depends on the tempo, whatever it moved by: each
    // group with a tempo-synced modulator through the editing path of the
    // parameter write services (per-voice memory, object lock, engine jobs);
    // and, when an effect of the insert bus, of one of the 16 buses or of the
    // send positions runs in note units, through engine jobs the insert
    // chain, the bus state (collectGroupTargetBits), every bus in use and
    // the send positions. Nothing without an engine. Control thread, never
    // the audio thread (it waits for engine jobs).
    void resyncTempoDependentObjects();
    // The tempo of the last resyncTempoSyncedModulators (0: none yet).
    float syncedTempo = 0.0f;
    // A group is effectively muted when it is not soloed and it is muted or
    // some group of the instrument is soloed.
    void updateGroupMuteStates() noexcept;
    // groupMidiChannels: every bit for a group on channel 0, bit c - 1 for
    // a group on channel c (1 .. 64); other channels add nothing.
    void collectGroupMidiChannels() noexcept;
    // busBits: bit b for every group sending to bus b (target 1,024 + b,
    // b below 16); other targets add nothing.
    void collectGroupTargetBits() noexcept;
    // When defaultKeyKeySwitch is negative it becomes the lowest key_min of
    // the "on_key" criteria of every group, provided that is below 128.
    void updateDefaultKeySwitch() noexcept;
    // The keyboard display's key-switch mark is set on every key inside the
    // key range of some group's "on_key" criterion and cleared on the others.
    void markStartKeys() noexcept;
    // The keyboard display's mapped mark is set on every key some zone maps
    // and cleared on the others, while "showMappingOnMasterKB" is on and
    // some key shows its default colour.
    void markMappedKeys() noexcept;

    // One more than the highest modulation link id of the groups' modulators
    // in use (engine/edit/modulation_assignment.cpp); 0 without any. The id
    // every group of one assignment shares. Control thread.
    int32_t nextModulationLinkId() const noexcept;
    // Builds the lookup table of each morph map that has none, and rebuilds
    // those that name a changed layer (BDyxMorphGroup::changed); then no
    // layer is marked changed (engine/edit/morph_maps.cpp). A rebuilt table
    // is swapped in by an engine job. Control thread, under the slot lock.
    void rebuildMorphMaps();
    // A zone whose morph layer id names no layer of morphGroups any more
    // belongs to no layer (-1) (engine/edit/morph_maps.cpp). Control thread,
    // under the slot lock.
    void dropLostMorphLayerReferences() noexcept;
    // Checks each morph layer against its zones: a layer whose zones are no
    // longer the ones it recorded, with the key and velocity ranges it
    // recorded, records them anew and is marked changed, so that the next
    // rebuildMorphMaps blends by the zones as they are now
    // (engine/edit/morph_maps.cpp). Control thread, under the slot lock.
    void checkMorphLayerMembers();
    // The same check for one layer: true when it recorded its zones anew.
    bool refreshMorphLayerMembers(BDyxMorphGroup& layer);

    // --- External-source index (external_source_index.h) ------------------
    // `executor`: the engine's job executor while the instrument may play
    // (the new list is swapped in by a job, the old one freed after it);
    // null changes the list directly. Editing threads.
    //
    // Rebuilds the whole index: for each group in order and each of its 32
    // sources in order, a source with a target in use (a destination) that
    // is a zone envelope (family 2) or an external source with a kind
    // (family 1), of kind 1, 3 or 4, gives one entry. True; false, the old
    // index kept, when no list could be had.
    bool publishModulatorIndex(SyncJobExecutor* executor);
    // Adds the entry of a source. False, changing nothing, for a kind of 5
    // or more, an entry already there, or no memory for the list.
    bool addExternalSource(int32_t kind, int32_t controller, int32_t group, int32_t slot,
                           SyncJobExecutor* executor);
    // Removes the entry of a source. False, changing nothing, for a kind of
    // 5 or more, an entry not there, or no memory for the list.
    bool removeExternalSource(int32_t kind, int32_t controller, int32_t group, int32_t slot,
                              SyncJobExecutor* executor);
    // Moves a source's entry to its new kind and controller, keeping the
    // list sorted. True when the key does not change or the entry moved;
    // false when there is no entry under the old key, when an entry with
    // the new key exists (the old entry is removed), when the new kind is
    // one the index never holds (5 or more: the old entry is removed), or
    // when no copy could be had (the index unchanged).
    bool rekeyExternalSource(int32_t oldKind, int32_t oldController, int32_t newKind, int32_t newController,
                             int32_t group, int32_t slot, SyncJobExecutor* executor);

    // Sizes the instrument's pool of time-stretch processors after a group
    // entered or left the time-stretch mode 8 or changed its quality byte:
    // kind 0 serves groups without the quality byte, kind 1 those with it;
    // count + 2 processors of each kind in use, two channels unless every
    // group of the kind is mono; the whole pool released when no kind in
    // use has a configured count. Under the slot lock (the engine lock for
    // an instrument outside the rack). Returns the processors active
    // afterwards, kind 0 in the low 32 bits and kind 1 in the high ones; 0
    // when the pool was released; -1 when its buffers could not be had.
    // Control thread, not the audio thread.
    int64_t updateTimeStretchResources();

    // The reset's nesting count over the process and the event set when the
    // last reset ends; other threads wait on it before touching samples.
    static int32_t resetsInProgress() noexcept;
    static void waitForResets() noexcept;
    BPath path;
    // The full text of the normalised path while its file exists, else ""
    // (refreshInstrumentPathText).
    std::string pathText;
    BPerKeyVoiceState perKeyState;
    // The keys as the instrument's keyboard display shows them.
    BKeyboardUI keyboardUI;
    // The levels of the instrument's own output routing, as BGroup::outputRouter.
    BGroupOutputRouter* outputRouter = nullptr;
    BSnapshot snapshot;
    TM3ResourceManager* resourceManager = nullptr;
    std::vector<BZone*>* zones = nullptr;
    int32_t reserved0 = 0;
    std::vector<BGroup*>* groups = nullptr;
    BScriptMidiObject* scriptMidi = nullptr;
    // The instrument's active notes, oldest first (BNoteRecord::instrumentPrev
    // / instrumentNext; the records are the engine's note pool's), with their
    // count, and the notes-changed flag every link and unlink sets for
    // publishHeldNotes. Audio thread, or under the engine lock.
    BNoteRecord* noteList = nullptr;
    BNoteRecord* noteListTail = nullptr;
    int32_t noteCount = 0;
    uint8_t notesChanged = 0;
    // The keyboard display's and the mapping editor's copy of the held
    // notes: (key, velocity) pairs in note list order, a velocity of 0 after
    // the last one unless all 128 pairs are used (BEngine::publishHeldNotes).
    // The audio thread writes it while the editor reads it: each pair is one
    // atomic word, so that a reader never takes the key of one note with the
    // velocity of another. Read and write it through heldNote and
    // setHeldNote (any thread, no lock).
    static constexpr int32_t kNoteTablePairs = 128;
    struct HeldNote {
        int32_t key = 0;
        int32_t velocity = 0;
        bool operator==(const HeldNote&) const = default;
    };
    std::atomic<uint64_t> noteTable[kNoteTablePairs] = {};
    // Pair i (0 .. 127; the caller keeps inside).
    HeldNote heldNote(int32_t i) const noexcept
    {
        const uint64_t word = noteTable[i].load(std::memory_order_acquire);
        return {int32_t(uint32_t(word)), int32_t(uint32_t(word >> 32))};
    }
    void setHeldNote(int32_t i, int32_t key, int32_t velocity) noexcept
    {
        noteTable[i].store(uint64_t(uint32_t(key)) | (uint64_t(uint32_t(velocity)) << 32), std::memory_order_release);
    }
    // Set by the mapping editor each time it polls the note table.
    std::atomic<uint8_t> notesWatched{0};
    // The controllers (0 .. 127, 128 pitch bend) the scripts asked to be
    // delivered to them; bit c of word c / 32.
    uint32_t controllerDeliveryRequests[5] = {};
    // The scripts' program-global storage keys.
    BPgsKeyStore pgsKeys;
    BMarkedEvent* eventList = nullptr;
    int32_t eventCount = 0;
    // The last note event a script addressed by id here (setEventParameter):
    // scripts that set several parameters of one event in a row find it
    // without a walk. Checked on use, so a record freed or reused for
    // another event since is never taken for it.
    BNoteRecord* lastEventLookup = nullptr;
    int32_t lastEventLookupId = -1;
    int32_t reserved1 = 0;
    int64_t reserved2 = 0;
    // The waveform overview of one zone's sample, built for the editor.
    float* overview = nullptr;
    int32_t overviewSizes[2] = {0, 0};
    int32_t overviewZone = -1;
    bool overviewDirty = false;
    // The condition names the eight script slots share while they compile
    // (SET_CONDITION / RESET_CONDITION); emptied by each script refresh.
    std::vector<BString> reservedVector;
    BProgramEditorRecord editor;
    BString name;
    // The names the instrument's script gave its dynamic parameters (tag 298),
    // by the parameter's column; an empty or missing name shows "DynParam".
    std::vector<std::string> dynamicParameterNames;
    int32_t catIconIdx = kDefaultCategoryIcon;
    BString instrumentCredits, instrumentAuthor, instrumentURL;
    int16_t instrumentCat1 = 0, instrumentCat2 = 0, instrumentCat3 = 0;
    int32_t pairs[4] = {-1, -1, -1, -1};
    float value0 = 0.0f;
    int32_t value1 = -1;
    int32_t value2 = 0;
    // The meter-data collectors registered for the instrument's effects,
    // owned (global object pool), and the four chains they are linked into.
    std::vector<BFXDataCollector*> meterCollectors;
    BFXMeterChain collectorChains[4];
    // What each chain of collectors serves.
    static constexpr int32_t kGroupInsertTaps = 0;
    static constexpr int32_t kBusTaps = 1;
    static constexpr int32_t kInsertTaps = 2; // the insert chain (bus -1)
    static constexpr int32_t kSendTaps = 3;   // the send positions (bus below -1)
    BPeakMeter busMeters[kBuses][kMeterChannels];
    float busMeterValues[kBuses][kMeterChannels] = {};
    BPeakMeter outputMeters[kMeterChannels];
    float outputMeterValues[kMeterChannels] = {};
    int64_t reserved3[2] = {0, 0};
    int32_t reserved4 = 0;
    bool scriptStateChanged = false;
    // Set by the scripts: each script slot's user-interface width in pixels
    // (0: the default) and the snapshot type (1: a snapshot hands the
    // running scripts their stored values; 0: it restarts them).
    int32_t scriptUiWidths[kScriptSlots] = {};
    int32_t snapshotType = 0;
    // Slot × 128 + program; set by the creator.
    int32_t address = -1;
    uint32_t libraryID = 0;
    uint32_t fingerPrint = 0;
    // 0x10: the library id is in the upper half of fingerPrint; 0x20: the
    // attribute form has been applied.
    uint32_t loadingFlags = 0;
    // The id of the user library the instrument belongs to, carried in the
    // upper half of its fingerprint while its loading flags have the
    // user-library bit (as its file's header stores it); 0 when it has none.
    // Such a library is registered as (0x7FFF, second id).
    uint16_t secondLibraryId() const noexcept
    {
        return (loadingFlags & kPatchFlagUserLibrarySubId) != 0 ? uint16_t(fingerPrint >> 16) : 0;
    }
    // The program's running id: zone sample ids and source-mode serials take
    // the next value (++uniqueIdCounter); read ids raise it.
    int32_t uniqueIdCounter = 0;
    // The instrument's icon file as the last load found it (empty: none).
    BPath iconPath;
    int32_t contentLibrary = -1;
    int32_t contentLibrarySub = 0;
    // A pool block taken over atomically and released by the reset.
    std::atomic<void*> pendingBlock{nullptr};
    // The key table (engine/voices/key_zone_table.h) the note dispatch and
    // the polyphonic pressure read; buildKeyZoneTable publishes it. The
    // program frees the last one.
    KeyTableSlot<int32_t> keyTable;
    const BSharedVoiceState* sharedResource = nullptr;
    // The sorted index of the external sources that follow controllers,
    // channel pressure or pitch bend (external_source_index.h): the record
    // from the global object pool, its entries on the engine's page pool.
    // While the engine runs it is replaced whole by an engine job, never
    // changed in place; the audio thread reads it without a lock.
    BExternalSourceIndex* externalSourceIndex = nullptr;
    ScriptProcessor* scriptProcessors[kScriptSlots] = {};
    BParScript scriptSlots[kScriptSlots];
    // What the last script slot refresh compiled (BEngine::refreshScriptSlots):
    // bit j of activeScriptSlots for each slot that asks for the
    // performance view (editor.perfViewScriptIdx names the one shown),
    // each slot's script state (633 once initialised by a refresh) and the
    // instrument's script flag, which a script may clear.
    uint8_t activeScriptSlots = 0;
    // Per script slot the keys the dispatch saw pressed for it (128 bits).
    // Audio thread.
    uint32_t scriptHeldKeys[kScriptSlots][4] = {};
    int32_t scriptSlotStates[kScriptSlots] = {};
    uint8_t scriptByteFlag = 0;
    BString texts[kTexts];
    bool textsFlag = false;
    // The library's rights text, description and two picture paths
    // (BEngine::setLibraryText).
    BString strings[4];
    // Copies of them (engine/edit/script_instrument_settings.cpp); "" when
    // unset.
    void libraryNoticeText(std::string& out) const;
    void libraryDescription(std::string& out) const;
    void libraryImageOne(std::string& out) const;
    void libraryImageTwo(std::string& out) const;
    BHeapArray<BAutomationObject> automation;
    // The last shift of the host parameter numbers when the instrument
    // joined the rack (engine/patchio/host_automation_numbering.h).
    int32_t hostParameterShift = 0;
    // Set once the Lo-Fi rates of the instrument's own insert chain read
    // from a text patch were converted (engine/patchio/loaded_group_conversions.h).
    bool loFiRatesConverted = false;
    // Removes, in place, the instrument's assignments whose target does not
    // exist (automation_map.cpp): tag 0; effect tags 14 .. 239 and 242 .. 292
    // unless the chain (0 sends, 1 insert bus, 3 .. 18 bus chain - 3) holds at
    // objIdx 0 .. 7 a block of a type other than 0 whose class has the tag
    // (chain 2 and chains outside 0 .. 18 never do); bus tags 301 and 302
    // unless the chain is 3 .. 18. Every other tag stays, its chain set to -1.
    // The caller rebuilds the slot's automation map afterwards. Control
    // thread, inside the edit or the load.
    void pruneInvalidAutomation();
    std::vector<BAutomationObject> automationCopies;
    // The smoothing state of the program stage inside a bank and of the
    // send returns (rack-slot pass).
    float bankStageVolume = 0.0f;
    float bankStagePan = 0.0f;
    float sendStageVolume = 0.0f;
    float sendStagePan = 0.0f;
    BInsertBus buses[kBuses];
    int16_t busBits = 0;
    // The voice counts the engine's voice start and free keep (audio thread,
    // or under the engine lock): all voices, per mute group (0 .. 127), and
    // the voices on the instrument bus with its in-use flag.
    // voiceList holds the sounding voices, newest first (BVoice::
    // instrumentPrev / instrumentNext), voiceCount their number.
    static constexpr int32_t kMuteGroups = 128;
    BVoice* voiceList = nullptr;
    int32_t voiceCount = 0;
    int32_t muteGroupVoices[kMuteGroups] = {};
    int32_t instrumentBusVoices = 0;
    uint8_t instrumentBusInUse = 0;
    BInsertBus insertBus;
    int32_t liveSendCount = 0;
    BEffectSlotArray sendBlocks;
    BEffectObjectRows<kSendPositions> sends;
    std::atomic<int32_t> sendSpinCounter{0};
    int8_t sendPending[kSendPositions] = {-1, -1, -1, -1, -1, -1, -1, -1};
    int32_t sendLatency = 0;
    float volume = 0.5f;
    float pan = 0.0f;
    float tune = 1.0f;
    int32_t channelCount = 0;
    bool autoLoadMode = true;
    bool useStdCC_7_10 = true;
    bool useStdCC_120_123 = true;
    int32_t cc7MaxVolume = 0;
    BVoiceLimit voiceLimits[kVoiceLimits];
    int32_t dfdChannelPreloadSize = kDefaultPreloadBytes;
    double numBytesSamplesTotal = 0.0;
    // The sample load state (0 not determined, 1 loaded, 2 partly purged, 3
    // purged) and the loaded fraction, kept by computeLoadState.
    int32_t loadState = 0;
    float loadedFraction = 1.0f;
    // The memory the instrument holds: while `active` is set, both byte
    // counters count towards BEngine::instrumentMemoryTotal. Their writers
    // store each word whole.
    struct MemoryRecord {
        std::atomic<uint8_t> active{0};
        std::atomic<int64_t> bytes[2] = {};
    } memoryRecord;
    // The morph layers and morph maps the morphing filter plays.
    std::vector<BDyxMorphGroup> morphGroups;
    std::vector<BDyxMorphMap> morphMaps;
    int16_t midiChannel = 0; // 0 omni, 1 .. 64
    uint64_t groupMidiChannels = 0;
    // What the MIDI routing records of the instrument (engine/edit): the
    // last two note-ons (key and velocity; `count` of them, at most
    // `maximum`, 0 records nothing) and the first controller the
    // instrument saw since its reset (number and value, 7 bits each; -1
    // none). Audio thread; the reset clears both.
    struct MidiRecords {
        int32_t lastKey = -1;
        int32_t lastVelocity = -1;
        int32_t previousKey = -1;
        int32_t previousVelocity = -1;
        int32_t count = 0;
        int32_t maximum = 2;
        int32_t firstController = -1;
        int32_t firstControllerValue = -1;
    } midiRecords;
    int8_t transpose = 0;
    bool groupSolo = false;
    // The mapping editor's zone solo (only selected zones play) and the bus
    // section's bus solo (only groups routed to the bus open there play).
    bool zoneSolo = false;
    bool busSolo = false;
    bool flags[2] = {false, false};
    uint8_t lowVelocity = 1, highVelocity = 127, lowKey = 0, highKey = 127;
    int16_t defaultKeyKeySwitch = -1;
    int32_t cc64Mode = 0;
    uint16_t storedVersion = 171;
    QV::SOUND::SoundInfoData soundInfo;
    QV::SOUND::SoundInfoHolder containerItem;
    // The identity of the patch item the instrument was restored from; nil
    // when it came from anywhere else.
    QV::SOUND::Uuid containerIdentifier;
    // An owned block deleted by the reset.
    std::unique_ptr<std::vector<uint8_t>> attachedBlock;
    int32_t output = -1;
    bool solo = false;
    bool mute = false;
    // Edits of a bus effect from the editor reach every bus whose slot
    // holds the same effect.
    bool editAllBuses = false;
    // The unsaved-changes mark (BEngine::setInstrumentChanged) and the icon
    // picture the script chose (empty: none).
    bool unsavedChanges = false;
    BString iconPictureName;
    // While the fixed output (`output`) is negative: each group's output
    // setting (BGroup::afterOutput; below 64 the ordinal among stereo
    // strips, from 64 among mono strips, negative as 0) becomes its output
    // strip (BGroup::outputTarget), 0 when the rack has no such strip.
    // `group` -1: every group. Control thread (engine/services/engine_services.cpp).
    void resolveGroupOutputs(int32_t group) noexcept;
    // Scales the return level of send effects without an output when an
    // instrument from before send levels were stored per slot is read.
    float sendLevelFactor = 1.0f;
    // The two info texts the instrument keeps.
    BString infoText;
    BString secondInfoText;
    BProgramStoredEditorState storedEditor;
    // The name the instrument's file goes by, and the name of the content
    // library it belongs to (the library flag says it belongs to one). A
    // read sets the file name to the instrument's name, and an empty library
    // name of a library instrument too.
    BString fileName;
    BString libraryName;
    bool libraryFlag = false;
    // The library-info value the info pages ask: 1 when the library flag is
    // set (the instrument shows the library's information page), else 0.
    int32_t hasLibraryInfo() const noexcept { return libraryFlag ? 1 : 0; }
    // Snapshot identity (engine/patchio/snapshot_identity.h): the
    // library is looked up as (0x7FFF, second id) when the instrument has a
    // second library id; the factory snapshots' folder below the library's
    // "Snapshots" folder, in the stored path form, when set; the current
    // snapshot name as the instrument shows it.
    BString factorySnapshotSubPath;
    bool factorySnapshotSubPathSet = false;
    BString snapshotName;
    // The relocate flag stored with the wallpaper, kept by a read until the
    // instrument file's location is known (1: the wallpaper is stored
    // relative to that file's folder).
    int32_t wallpaperRelocate = 0;
    // Set by a script's "show_library_tab" (the script host): the instrument
    // asks to show its library tab.
    uint8_t libraryTabFlag = 0;
    // The instrument's resource container (".zqr"), as its options set it;
    // empty: none. Linked scripts are then looked for in its resources.
    // Stored as the instrument record's reference path.
    BPath resourceContainerPath;
    // Whether the instrument's factory snapshots are offered (the
    // instrument options' snapshot page switches it).
    bool showFactorySnapshots = true;
    // Script slots 5, 6 and 7, after the five the instrument stores and
    // shows, hold its three system scripts, generated from its settings
    // (generateSystemScripts, engine/patchio/system_scripts.h): the pedal
    // and slice sequencer, the release triggers, the group start with the
    // standard controllers. They are never stored with the instrument: the
    // script slot refresh regenerates them. They run with the other slots,
    // in slot order, so the instrument's own scripts see each event first
    // and their SET_CONDITION(NO_SYS_SCRIPT_*) leaves out what they replace.
    static constexpr int32_t kFirstSystemScriptSlot = 5;
    static constexpr int32_t kSystemScriptSlots = 3;
    static_assert(kFirstSystemScriptSlot + kSystemScriptSlots == kScriptSlots);
    BParScript& systemScriptSlot(int32_t k) noexcept { return scriptSlots[kFirstSystemScriptSlot + k]; }
    const BParScript& systemScriptSlot(int32_t k) const noexcept { return scriptSlots[kFirstSystemScriptSlot + k]; }
    ScriptProcessor* systemScriptProcessor(int32_t k) const noexcept
    {
        return scriptProcessors[kFirstSystemScriptSlot + k];
    }
    // The colour behind the scripts' user interface (set_ui_color):
    // 0xFF000000 or more, alpha first; 0 while no script has set one.
    uint32_t scriptUiColour = 0;
    // The wallpaper picture the instrument shows now, as its script's init
    // callback set it: a file (then also the stored wallpaper) or a picture
    // of its resources (not stored). Empty while no script set one: the
    // stored wallpaper is shown. The view reloads the picture once per
    // raise of wallpaperChanged (exchange).
    BPath currentWallpaperFile;
    std::atomic<bool> wallpaperChanged{false};

private:
    ZoneMoveIndex* zoneMoveIndex_ = nullptr;
    void destroyZonesAndGroups();
    void releaseOwned() noexcept;
    // False when a zone of the group has a sample in memory whose slice
    // table `table` is not allocated.
    bool groupSamplesHaveTable(int32_t groupIndex, int32_t table) const noexcept;
};

// setEventMarks of the instrument at `address` of the engine's rack; false
// always (also when no instrument is there).
bool setEventMarks(BEngine& engine, uint32_t selector, int32_t address, uint32_t bits, bool clear) noexcept;
