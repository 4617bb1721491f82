#pragma once
// BGroup: one group of an instrument. The zones that name it by index share
// its volume, pan and tune, MIDI channel and voice group, output routing,
// four start criteria, modulation blocks, source mode and eight insert
// effects. Taken from the global object pool by the add-group operation
// (BProgram::addGroup) and owned by its program's group list; destroyed in
// place through its virtual destructor (BPoolMem::deleteObject).
// Chunk 4, version 149; the payload belongs to the instrument files.
//
// The three parameter arrays own their blocks (global object pool). The 57
// sound-object slots hold the runtime objects that the modulator and effect
// synchronisation builds from those blocks; voices copy the live ones.
//
// Threads: control thread under the engine lock or the slot lock of its
// instrument, or through synchronous engine jobs; runtime objects reach the
// audio thread only through their live flag.

#include "engine/text/bstring.h"
#include "engine/memory/heap_mem.h"
#include "engine/model/automation_object.h"
#include "engine/model/engine_obj.h"
#include "engine/model/group_blocks.h"
#include "engine/model/group_output_routing.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/model/surround_panner_tally.h"
#include "engine/serialisation/blocks/par_fx_parts.h"
#include "engine/serialisation/blocks/parameter_array.h"
#include "engine/serialisation/serializable.h"
#include "varave/gp/atomic_stack.h"
#include "varave/gp/critical_section.h"

#include <cstdint>
#include <string>
#include <vector>

class BVoice;
class BVoiceCopyHooks;
class BPoolMem;
class BParModBase;
class BGroupOutputRouter;
class BProgram;
class BZone;

class BGroup : public BEngineObj,
               public SER::BSerializableStructured,
               public QV::GP::Atomic::StackItemImpl<BGroup> {
public:
    static constexpr int32_t kInsertEffects = 8;
    static constexpr int32_t kInternalModulators = 16;
    static constexpr int32_t kExternalModulators = 32;
    static constexpr int32_t kModulators = kInternalModulators + kExternalModulators;
    static constexpr int32_t kStartCriteria = 4;
    static constexpr int32_t kAutomationGrowth = 16;
    // Output targets from this value on name the instrument's bus
    // (target - kBusTargetBase, below 16).
    static constexpr int32_t kBusTargetBase = 1024;
    static constexpr const char* kDefaultName = "default group";
    // The formula every new group holds (CR LF lines; the "..." continues
    // the line).
    static constexpr const char* kDefaultFormula =
        "on modulate\r\n    $out := $in * (1.0 - (1.0 - $signal) * ...\r\n         $intensity)\r\nend on\r\n";

    // Every member built, the lock created (a failure leaves it uncreated),
    // zone count 0, reset, the modulation order -1, the default formula, the
    // automation array on the global object pool growing by 16. No engine
    // yet: the caller calls setEngine and enters the group in a program.
    BGroup();
    // The lock, then the remaining members in reverse order; every slot
    // releases its object, every parameter array its blocks.
    ~BGroup() override;
    BGroup(const BGroup&) = delete;
    BGroup& operator=(const BGroup&) = delete;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    bool isStructured() const override { return true; }

    // Before a read the output routing is held (holdOutputRouting); after it
    // the name is copied into the pooled text. The instrument's read
    // releases the hold. engine/patchio/tree_fixups.cpp.
    void prepareRead(SER::ReadContext& context) override;
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;
    // The stored basics (engine/patchio/records/group_record.cpp): versions 144 to
    // 149.
    void readBasics(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeBasics(QV::GP::Stream& stream, SER::WriteContext& context) override;
    // Details and children: output indices other than -1, 0..127 and
    // 1024..1039 are refused (SER::BWrongValue); a stored output reference
    // is decoded against the rack's outputs and preferred to the index.
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void readChildren(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeDetails(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void writeChildren(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Back to defaults (see the source for the order). The zone count stays.
    void reset() noexcept;

    // The effect type in insert position `slot` (0 .. 7); 0 for an empty
    // position or an index outside the chain.
    int32_t insertEffectType(int32_t slot) const noexcept;
    // The channel count the group's voices leave its insert chain with: the
    // speaker count of the first live, unbypassed effect of class 0x40600
    // (the surround panner) among its insert objects, else channelCount.
    // Asked for every voice block: without a panner in the process the
    // slots are not walked.
    int32_t routedChannelCount() const noexcept
    {
        return BSurroundPannerTally::anyExist() ? pannerRoutedChannelCount() : channelCount;
    }
    // The same answer from the walk of the insert slots.
    int32_t pannerRoutedChannelCount() const noexcept;
    // Rebuilds the sixteen routing tables to their default, unless
    // holdOutputRouting is set: in table N, input j feeds output j mod C
    // (code 4), C being routedChannelCount() read for each table; C of 0
    // leaves every table cleared. After a change of the group's channel
    // layout. Control thread, under the slot or engine lock.
    void resetOutputRouting() noexcept;

    // Whether the four criteria of both groups agree, position by position
    // ("cycle_random" never does; later criteria of a with a mode make the
    // joins count too).
    static bool sameStartCriteria(const BGroup& a, const BGroup& b) noexcept;

    // Closes the gaps in the four start criteria: while a criterion with a
    // mode follows one without, every criterion from there on moves one
    // place towards the front (all its fields) and the last one is left
    // without a mode. (none, key, none, key) becomes (key, key, none, none).
    // Control thread, under the group's lock or before the group is shared.
    void compactStartCriteria() noexcept;

    // Rebuilds the group's runtime modulator and source-mode objects from
    // its blocks through the engine's object synchronisation; nothing
    // without an engine or a synchronisation.
    void syncModulatorObjects(bool updateMemory, bool useObjectLock, bool keepTargets, bool direct);

    // The synchronisation itself (the engine's object synchronisation runs
    // it for syncModulatorObjects): retires objects whose class or target
    // count no longer matches the blocks, creates what the blocks want (each
    // with the next serial number of the engine's object counter), applies
    // the blocks and publishes the objects, directly with `direct` (engine
    // or slot locked, or audio not running), else through engine jobs. With
    // `useObjectLock` (honoured without `direct` and `keepTargets`) it holds
    // the engine's object lock; then a change every live object accepts
    // directly posts nothing and only sets the engine's voice re-binding
    // request. With `keepTargets` targets keep their Mod programs. With
    // `updateMemory` the voices' DSP memory follows a rebuild. A pending
    // effect reorder makes the call a reorder only. Control thread; nothing
    // without an engine.
    void rebuildModulatorObjects(bool updateMemory, bool useObjectLock, bool keepTargets, bool direct);
    // Whether publishing must run on the audio thread: with `force`; else
    // when a modulator in use is marked in `changed` (one byte per modulator
    // position, internal then external), is not live, or runs free while it
    // publishes no shared output (or the other way round).
    bool modulatorsNeedSync(const uint8_t (&changed)[kModulators], bool force) const noexcept;
    // Publishes the group's objects: marked modulators in use take their
    // blocks again, free-running ones publish their shared output, every
    // slot holding an object becomes live, the modulation order is
    // recomputed when anything was taken (or `rebind`), and the playing
    // voices follow. Audio thread inside a job, or a control thread while
    // the group is not rendered. No allocation.
    void applyModulatorSync(const uint8_t (&changed)[kModulators], bool rebind) noexcept;
    // The effect reorder: the eight effect slots (and the voices' copies)
    // take the order of effectReorder (position i gets what was at
    // effectReorder[i]); a table that is not a permutation of 0 .. 7 changes
    // nothing. Then the live modulators in use take their blocks again.
    // Same threads as applyModulatorSync.
    void reorderEffects() noexcept;

    // After the engine's sample rate changed: live modulators get the rate
    // / 32, the live source mode and effects the rate (their state kept),
    // then the synchronisation runs as for an edit. Control thread.
    void updateSampleRate();

    // Recomputes perVoiceMemory: over the 57 slots that hold an object
    // (live or not), the object's size plus 16 bytes. With `notify` the
    // engine's voice binding resizes the voices' DSP memory. Control thread,
    // inside the group's synchronisation.
    void updateVoiceMemorySize(bool notify);

    // Makes the voice's copies match the group's live prototypes: copies of
    // unchanged prototypes are kept with their running state (cloned from
    // the voice's old block), new prototypes are cloned in and started
    // through `hooks`, copies of prototypes that went away are dropped (their
    // working memory returned), and every copy then takes its prototype's
    // parameters. The block comes from `pool` (the voice DSP memory); copies
    // lie on 16-byte boundaries. A released voice is left alone. A group of
    // per-voice size 0 takes the voice's block away. With the start record's
    // question flag, a binding that made no new modulator copy, or one whose
    // new copy answered no, sets the voice's state word to 8. False only when
    // the pool gives no block (the voice then keeps no copies). Audio thread,
    // or the synchronising thread while audio cannot reach the group;
    // allocates nothing when nothing changed.
    bool bindVoice(BVoice& voice, BPoolMem& pool, BVoiceCopyHooks& hooks) noexcept;

    int32_t perVoiceMemory = 0;
    int32_t voiceCount = 0;
    std::vector<BString> modulationFormulas;
    float volume = 0.5f;
    float pan = 0.0f;
    float tune = 1.0f;
    BVoice* voiceList = nullptr;
    // Takes `voice` out of voiceList (nothing for a voice not in it).
    void unlinkVoice(BVoice& voice) noexcept;
    int32_t activeVoices = 0;
    bool groupPurged = false;
    // The group's second purge flag: set to 1 when a group snapshot leaves
    // the group unpurged, so that its samples are wanted again.
    uint8_t purgeLifted = 0;
    // A script's purge_group: purged; or unpurged with its samples wanted
    // again (engine/edit/script_instrument_settings.cpp).
    void setPurged() noexcept;
    void setReloadPending() noexcept;
    bool flagA = false;
    bool flagB = true;
    bool selectedForEdit = true;
    bool selectedInGroupEditor = false;
    bool fxBeingEdited = false;
    int32_t idxFXBeingEdited = 0;
    bool zonesVisibleInMapListView = true;
    int32_t zorazidCellColor = 0;
    int32_t further0[2] = {-1, -1};
    int32_t zorazidLowKey = 0, zorazidHighKey = 0;
    int64_t further1 = 0;
    int32_t further2 = 0;
    int16_t further3 = 0;
    int32_t grooveBoxID = -1;
    int32_t referenceZoneIdx = -1;
    std::string name = kDefaultName;
    BString text;
    int32_t interpQuality = 0; // 0 normal, 1 high, 2 ultra
    BHeapArray<BAutomationObject> automation;
    // Removes, in place, the assignments whose target does not exist
    // (automation_map.cpp): tag 0; effect tags 14 .. 239 unless objIdx 0 .. 7
    // names an insert block of a type other than 0 whose class has the tag;
    // modulator tags 314 .. 349 unless objIdx 0 .. 15 names an internal
    // modulator in use whose class has the tag; source-mode tags 2 .. 11
    // unless the source mode's class has the tag. Other tags stay. The
    // caller rebuilds the slot's automation map afterwards. Control thread,
    // inside the edit or the load.
    void pruneInvalidAutomation();
    // The zone the editor and the tempo queries take as group `group`'s
    // own: the zone the group remembers (referenceZoneIdx) while it still
    // belongs to the group and is marked as its reference zone, else the
    // group's first marked zone, else its first zone; null when the group
    // has no zone.
    static BZone* zoneForDisplay(const BProgram& program, int32_t group) noexcept;
    // Zones whose group index names this group.
    int32_t zoneCount = 0;
    int16_t midiChannel = -1; // -1 the instrument's, 0 all, 1 .. 64
    int32_t outputTarget = -1; // -1 instrument, 0 .. 127 strip, 1024 + b bus b
    int32_t afterOutput = 0;
    int32_t voiceGroup = -1;
    bool soloed = false;
    bool muted = false;
    bool effectiveMute = false;
    // The amplifier's "Phase Invert" and "L/R Swap" (tags 384 and 385): the
    // voice render negates every sample, and exchanges the two channels of
    // a stereo voice.
    bool invertPhase = false;
    bool swapChannels = false;
    QV::GP::CriticalSection lock;
    float startCopies[3] = {};
    int32_t channelCount = 0;
    BGroupRoutingTables routing;
    // The levels of the group's output routing, owned by the voice output
    // stage (null: none yet; its levels read 0). Reached off the audio thread
    // only inside a synchronous engine job.
    BGroupOutputRouter* outputRouter = nullptr;
    bool textFormFlag = false;
    // Set once the Lo-Fi rates read from a text patch were converted, so
    // that a second pass over the group leaves them (not stored).
    bool loFiRatesConverted = false;
    bool keyTracking = true;
    bool reverse = false;
    bool releaseTrigger = false;
    bool releaseTriggerNoteMonophonic = true;
    int32_t rlsTrigCounter = 0;
    BParGroupDynamics dynamics;
    BParStartCriteria startCriteria[kStartCriteria];
    BParFXSendLevels sendLevels;
    BParameterArraySer<BParFX, 8> insertEffects;
    int32_t fxIdxAmpSplitPoint = 6;
    // The parameter block of modulator slot `slot`: internal modulator 0..15,
    // external source slot - 16 from 16 on (16..47); null for an empty slot
    // or one outside 0..47. Any thread.
    BParModBase* modulatorParameters(int32_t slot) const noexcept;
    BParameterArraySer<BParInternalMod, 16> internalModulators;
    BParameterArraySer<BParExternalMod, 32> externalModulators;
    // --- Linked modulators (engine/edit/modulation_assignment.cpp) ---------
    // The copies of one modulator in several groups share a link id (the
    // block's classId). Each answers a slot, or -1 when none matches.
    //
    // The first internal modulator in use (a type and an active target)
    // with the link id; the first external source in use with it.
    int32_t findInternalByLinkId(int32_t linkId) const noexcept;
    int32_t findExternalByLinkId(int32_t linkId) const noexcept;
    // A modulator in use "equal" to `block`: the same module class, the same
    // target count and, target by target, the same destinations and, where
    // `block`'s target names an object, the same object. Searches slot
    // `slot`, or every slot for a negative one. External sources compare
    // their class code (kind, source and, for a MIDI controller, its
    // number).
    int32_t findEqualInternal(const BParInternalMod& block, int32_t slot) const noexcept;
    int32_t findEqualExternal(const BParExternalMod& block, int32_t slot) const noexcept;
    BParSrcMode sourceMode;
    // --- Modulation links after a read (engine/edit/modulation_links.cpp) ----
    // Modulator `index` (0 .. 15 internal, 16 .. 47 external source index -
    // 16) exists and has a target with a destination, and is an internal
    // modulator with a type, or a zone-envelope source, or an external
    // source with a source chosen. False outside 0 .. 47.
    bool isModulatorActive(int32_t index) const noexcept;
    // The targets of the active modulators on effect parameters name the
    // first insert slot (0 .. 7) holding the effect type their destination
    // belongs to; without such a slot a target keeps its index. Answers
    // whether any changed.
    bool linkModulationTargetsToSlots() noexcept;
    // The same for the group's automation assignments by parameter tag.
    bool linkAutomationToSlots() noexcept;
    // Removes the targets of the active modulators whose modulator or
    // effect is gone or does not take the destination; a modulator left
    // without targets is deleted. Answers whether anything changed (the
    // caller re-synchronises the objects).
    bool pruneModulationTargets();
    // The same for the targets on the parameters of insert slot `slot`
    // alone, after its effect turned into another type; only a modulator
    // that lost its last target here is deleted.
    bool pruneEffectSlotTargets(int32_t slot);
    // Counts in `counters` how often each modulator is reached from
    // modulator `start` along targets on modulator parameters; `index` -1
    // begins at `start`. A modulator already on the path ends that path, so
    // cycles end. Modulators without a running object are not followed.
    void countModulatorPaths(int16_t (&counters)[kModulators], int32_t index, int32_t start) const noexcept;
    int16_t modulationOrder[kModulators];
    BSoundObjSlot modulatorObjects[kModulators];
    BSoundObjSlot sourceModeObject;
    BSoundObjSlot effectObjects[kInsertEffects];
    bool pendingRebuild = false;
    int16_t effectReorder[kInsertEffects] = {};
    uint16_t storedVersion = 149;
    // While set the engine does not rebuild the group's output routing: a
    // read is filling it.
    bool holdOutputRouting = false;
    // Whether the dynamics block is in use (and stored).
    bool hasDynamics = false;
    // Stored and restored only; the editor gives them their meaning.
    int32_t groupValueA = 0;
    int32_t groupValueB = 0;
    int8_t groupByteC = 0;

    // --- Voice render ---------------------------------------------------------
    // The group's shared per-block ramps (kRampVolume, kRampPan, one spare):
    // every voice of the group starts its ramp at rampStart in each block and
    // leaves its last value in rampEnd; the block render copies end to start
    // after the block. Render threads write only rampEnd.
    static constexpr int32_t kRampVolume = 0, kRampPan = 1, kRamps = 3;
    float rampStart[kRamps] = {};
    float rampEnd[kRamps] = {};
    // The group's processor load in this block and the last (-1: not
    // measured); render threads add to it without a lock.
    float load = -1.0f;
    float previousLoad = -1.0f;
    // The editor shows the level of the group's voices
    // (BDsp::editedGroupMeters) while it is the edited group.
    uint8_t levelDisplay = 0;
};
