#pragma once
// The rack (BBank): the engine's one multi, 64 rack slots
// (BProgramContainer), each empty, one instrument, or a bank of up to 128
// programs, addressed as slot × 128 + program; beside them the multi-wide
// state: master volume, tune and tempo, per-slot MIDI channel, mute, solo
// and aux sends, the eight multi script slots, the multi's metadata and voice
// limit, the output configuration with its 128 strips, and the per-thread,
// per-channel processing and latency buffers. Chunk 3, version 115; a slot is
// chunk 41, version 81 (payloads belong to the multi files).
//
// Lookups read slot address / 128, then that slot's program address mod
// 128; a null program means no instrument is there.
//
// Threads: the rack and its slots are made and destroyed with the engine on
// the control thread. createInstrument, the resets and insertProgram run on
// control threads (GUI, loaders, "Script"); what the audio thread reads
// changes under the engine or the slot lock. A slot's lock gate and voice
// count are shared with the audio thread (engine_lock.h); its no-voices
// event is set by the audio thread.

#include "engine/text/bstring.h"
#include "engine/memory/heap_mem.h"
#include "engine/dsp/level_history.h"
#include "engine/paths/path.h"
#include "engine/instrument/automation_map.h"
#include "engine/model/automation_object.h"
#include "engine/model/engine_lock.h"
#include "engine/model/engine_obj.h"
#include "engine/model/output_configuration.h"
#include "engine/model/par_script.h"
#include "engine/model/pgs_key_store.h"
#include "engine/render/chain_run.h"
#include "engine/render/multichannel_buffer.h"
#include "engine/serialisation/serializable.h"
#include "engine/voices/voice_limit.h"
#include "sound/qvsound/sound_info_data.h"
#include "varave/gp/critical_section.h"

#include <atomic>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class BEngine;
class BProgram;
class BScriptMidiObject;
class ScriptProcessor;
struct BScriptEvent;
struct StageSourcePeaks;

// How a multi, bank or instrument was last saved. Chunk 71, version 16
// (engine/patchio/records/snapshot_records.cpp): the save path as a reference into
// file table 1 under the path-saving mode, origSubDir as one registered
// unchanged, i32 origSaveMode, bool origAbsolutePaths,
// origCompressedSamples, hasBeenSaved.
struct SaveSettings : SER::BSerializable {
    static constexpr uint16_t kChunkId = 71;
    static constexpr int16_t kVersion = 16;

    SaveSettings() = default;
    SaveSettings(const SaveSettings&) = default;

    uint16_t chunkId() const override { return kChunkId; }
    uint16_t version() const override { return uint16_t(kVersion); }
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;

    // Both paths (nothing on self-assignment), then the four flags.
    SaveSettings& operator=(const SaveSettings& other)
    {
        if (this != &other) {
            path = other.path;
            origSubDir = other.origSubDir;
        }
        origSaveMode = other.origSaveMode;
        origAbsolutePaths = other.origAbsolutePaths;
        origCompressedSamples = other.origCompressedSamples;
        hasBeenSaved = other.hasBeenSaved;
        return *this;
    }

    BPath path;
    BPath origSubDir;
    int32_t origSaveMode = 0;
    bool origAbsolutePaths = true;
    bool origCompressedSamples = false;
    bool hasBeenSaved = false;
};

class BProgramContainer final : public BEngineObj, public SER::BSerializableStructured {
public:
    enum : int32_t { kEmpty = 0, kSingle = 1, kBank = 2 };
    static constexpr int32_t kPrograms = 128;
    static constexpr int32_t kControllers = 128;
    static constexpr int32_t kHostParameters = 1024;
    static constexpr int32_t kStripRecords = 16;

    // An empty slot of `engine` (null: none) with one processing buffer of
    // 1,024 frames per processing thread; its no-voices event is created and
    // set (no voices yet). `automationLists` holds the slot's
    // kAutomationLists lists, zero-filled, and outlives the slot. Throws
    // std::bad_alloc when the event cannot be made.
    BProgramContainer(BEngine* engine, BAutomationList* automationLists);
    // Destroys the programs, then the members.
    ~BProgramContainer() override;

    uint16_t chunkId() const override;
    uint16_t version() const override;

    // After a read: the slot is no longer fresh (attributesPending cleared).
    // engine/patchio/tree_fixups.cpp.
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;
    // The stored record (engine/patchio/records/container_record.cpp), versions 80
    // and 81: name, volume and pan; the slot's options, automation and
    // output reference; its voice limit, save settings and program places.
    void readBasics(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeBasics(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeDetails(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void readChildren(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeChildren(QV::GP::Stream& stream, SER::WriteContext& context) override;

    int32_t kind() const noexcept { return kind_; }
    void setKind(int32_t kind) noexcept { kind_ = kind; }
    // The programs the slot lists.
    int32_t programCount() const noexcept { return int32_t(programList.size()); }
    // Program `number` (0 .. 127); null when none or out of range.
    BProgram* program(int32_t number) const noexcept
    {
        return number >= 0 && number < kPrograms ? programs[number] : nullptr;
    }

    // Empty slot with default volume, pan and voice limit; destroys the
    // programs. Under the slot or engine lock.
    void reset();
    // Enters `program` at a free number and lists it; an empty slot becomes
    // a single instrument. False, with nothing changed, for a null program, a
    // number outside 0 .. 127 or an occupied number. Never reallocates the
    // program list.
    bool insertProgram(int32_t number, BProgram* program);
    // Drops program `number`: a single-instrument slot becomes empty, the
    // number leaves the list (first match), the program is destroyed and its
    // place cleared. False when no program is there. Under the slot or
    // engine lock (engine/edit/rack_removals.cpp).
    bool removeProgram(int32_t number);
    // Destroys every program (back to the global object pool), clears the
    // pointers and empties the list.
    void deleteAllPrograms() noexcept;
    // Empties all 1,152 lists of the slot's automation map under tableLock
    // (automation_map.cpp); the rebuild and the slot's reset start with it.
    void clearAutomationMap() noexcept;
    // Relinks the slot's automation map under tableLock: every list
    // emptied, then the slot's, its instruments' and their groups'
    // assignments listed (BEngine::rebuildAutomationMaps for one slot).
    void rebuildAutomationMap() noexcept;
    // Makes program `number` of a bank current; with `forced` also when the
    // number holds no program. False when nothing changed.
    bool selectProgram(int32_t number, bool forced) noexcept;
    // Routes the slot to output strip `strip` (0 .. 127; others: nothing);
    // a strip that returns an aux send (aux index 0 or more) gives strip 0.
    // When forced, when the effective strip's channel count differs from the
    // current strip's, or while the first buffer has no channels or frames,
    // the slot's buffers and every listed program take that count; a count
    // outside 1 .. 16 changes nothing, not even the strip. Without force the
    // current strip changes nothing. Under the slot or engine lock
    // (engine/model/slot_output.cpp).
    void setOutputStrip(int32_t strip, bool force);

    // --- MIDI controllers (engine/services/engine_helper_services.cpp) --------
    // Hands `value` (0 .. 1) of MIDI controller `controller` (0 .. 127) on
    // MIDI channel `midiChannel` (0 .. 63) to this slot's assignments of that
    // controller; `slot` is this slot's number. A bank counts only its
    // current instrument's assignments and the slot-level kinds (tags 304 ..
    // 312). An assignment's channel is its group's when the group has one (0
    // or above), else its slot's; 0 takes every channel, else it must be the
    // message's channel + 1. Nothing while the slot is locked; the value is
    // dropped when tableLock is busy. Audio thread: never waits.
    void dispatchController(int32_t slot, int32_t midiChannel, int32_t controller, float value) noexcept;

    // --- The slot lock (engine_lock.h) and the voices -----------------------
    BLockGate lock;
    // Voices playing in the slot (the voice start and free keep it; a
    // locking thread reads it).
    std::atomic<int32_t> voiceCount{0};
    // The slot event: set when the slot's voice count drops to 0.
    QV::GP::Event noVoicesEvent;

    BProgram* programs[kPrograms] = {};
    // Program numbers in the order entered; room for all 128 from the start.
    std::vector<int16_t> programList;
    // Channel count of the target strip (high 16 bits) and its ordinal among
    // strips of that width (low 16 bits).
    int32_t output = 0;
    // Index of the output strip the slot plays into.
    int32_t outputStrip = 0;
    int32_t reserved0 = 0;
    bool attributesPending = true;
    int16_t curProgramChangeNum = 0;
    // The program a bank slot shows in the rack (BEngine::setBankShownProgram).
    int32_t shownProgram = 0;
    // The number of a MIDI program change the bank could not switch to, its
    // place being empty; -1 when none waits. Audio thread.
    int16_t pendingProgramChange = -1;
    float volume = 0.5f;
    float pan = 0.0f;
    // The slot's processor load the render reports, -1 while it was not
    // measured; not stored.
    float cpuLoad = -1.0f;
    int32_t values[2] = {-1, -1};
    int64_t reserved1 = 0;
    BHeapArray<BMultiChannelProcessBuffer> buffers;
    // The slot's automation map (automation_map.h): the assignments per MIDI
    // controller and per host parameter, relinked by
    // BEngine::rebuildAutomationMaps under tableLock. The 1,152 lists lie in
    // the rack's zero-filled block (a list's zero bytes are an empty list),
    // so that a slot nothing automates takes no memory for them.
    QV::GP::CriticalSection tableLock;
    static constexpr int32_t kAutomationLists = kControllers + kHostParameters;
    BAutomationList* midiControllers = nullptr; // kControllers lists
    BAutomationList* hostParameters = nullptr;  // kHostParameters lists
    // Whether a list of these may hold a link since they were last cleared:
    // while not, every list is still zero and a clear reads none of them
    // (a new rack's lists stay out of memory). Goes with the lists.
    bool automationLinked = false;
    SaveSettings saveSettings;
    // The folder the slot's instrument is saved in.
    BPath instrumentFolder;
    BString text;
    bool textFlag = true;
    uint8_t keyTables[3][128] = {};
    bool loadPurged = false;
    bool tableOpen = false;
    bool smallRackUnit = false;
    bool auxSendsVisible = false;
    // A bank's own changed mark, set and cleared with its programs' marks:
    // a bank whose programs were all removed still counts as changed.
    bool bankChanged = false;
    BLevelHistory stripRecords[kStripRecords];
    // The meter position (0 .. 1) of each output channel of the current
    // program as BEngine::updateSlotMeters last read it from stripRecords.
    float meterPositions[kStripRecords] = {};
    // Set by the render when the slot sounded: the next block runs the
    // slot's instrument stage, so its effects' tails ring out. Audio thread.
    std::atomic<uint8_t> activity{0};
    // The instrument header's indicator: set in every block whose
    // instrument stage runs the slot; the header takes (reads and clears)
    // it to blink. Apart from `activity`, so that the header's read never
    // stops a ringing tail.
    std::atomic<uint8_t> shownActivity{0};
    uint8_t workArea[64] = {};
    float currentVolume = 0.5f;
    float currentPan = 0.0f;
    // While set the render takes the slot's volume and pan without a ramp.
    bool gainSnap = true;
    // Set in the block where the instrument's output was copied into
    // element 0 through the slot stage: the slot's output step then skips
    // the stage. Render thread of the slot.
    bool outputStaged = false;
    // Set in the block where that stage also mixed element 0 into the
    // slot's output strip: the slot's output step then only marks the
    // strip. Render thread of the slot.
    bool outputMixed = false;

    // --- The rack-slot pass (slot_stage.cpp) ----------------------------------
    // The slot's state in the pass: the block render sets it before each
    // pass, 0 for a slot to render and 2 for one it skips; a render thread
    // claims a slot by moving it from 0 to 1 and marks it 2 when done.
    enum : int32_t { kRenderPending = 0, kRenderClaimed = 1, kRenderDone = 2 };
    std::atomic<int32_t> renderState{kRenderDone};
    // The note dispatch's record of the slot: the last key played and the
    // one before it (-1: none yet), and the sample-load state (0 not known,
    // 1 notes played, 2 a note found a sample missing). Audio thread; the
    // GUI reads the load state.
    int32_t lastKey = -1;
    int32_t previousKey = -1;
    std::atomic<int32_t> sampleLoadState{0};
    // The slot stage on element 0 of `buffers`, `channels` (the output
    // strip's) wide: the targets are program 0's volume and pan for a single
    // instrument, the slot's for a bank, else 1 and 0; `gainSnap` first
    // puts the current values at the targets and is cleared. Volume ramps by
    // 1/1800 per frame, pan only for two channels. With `sources` (at least
    // the stage's channel count) the stage reads them instead of element 0
    // and writes element 0: the copy and the stage in one. Then the level
    // records of the stage's channels take the block's peaks, stamped with
    // the run's block stamp. With `mixInto` (two buffers apart from the
    // stage's) a stereo stage whose volume and pan hold also writes its
    // frames over them (`replace`) or adds them in the same pass, as
    // applyVolumeAndPanStagesMixed does; answers whether it did. With
    // `sourcePeaks` that pass also takes the sources' peaks. Render thread
    // of the slot.
    bool applyOutputStage(const BChainRun& run, int32_t channels, int32_t frames,
                          const float* const* sources = nullptr, float* const* mixInto = nullptr,
                          bool replace = false, StageSourcePeaks* sourcePeaks = nullptr) noexcept;
    // The level records of the first `count` channels (those not null) take
    // the peaks of a block of `frames` frames.
    void feedOutputMeters(const BChainRun& run, const float* const* channels, const float* peaks, int32_t count,
                          int32_t frames) noexcept;
    // The program whose volume and pan a single-instrument slot plays at:
    // program 0, else the first one listed; null when none.
    BProgram* singleProgram() const noexcept;
    // The program the slot plays: a bank's selected one, else the first
    // listed; null for an empty slot (rack_queries.cpp).
    BProgram* currentProgram() const noexcept;
    // The slot holds changes not saved: a program's, or the bank's own.
    bool hasUnsavedChanges() const noexcept;
    BVoiceLimit voiceLimit;
    BHeapArray<BAutomationObject> automation;
    BString name;
    // The host parameters the host moved while the slot took values
    // (BEngine::setHostParameter sets a bit, nothing clears it); read by
    // BEngine::hostParameterTouched.
    std::atomic<uint64_t> touchedHostParameters[kHostParameters / 64] = {};

private:
    int32_t kind_ = kEmpty;
};

class BBank final : public BEngineObj, public SER::BSerializableStructured {
public:
    static constexpr int32_t kSlotCount = 64;
    static constexpr int32_t kScriptSlots = 8;
    static constexpr int32_t kAuxSends = 4;
    static constexpr int32_t kMaxThreads = 16;
    static constexpr int32_t kChannels = BOutputConfiguration::kChannels;
    static constexpr int32_t kMaxAddress = kSlotCount * 128 - 1;
    static constexpr int32_t kMultiVoiceLimit = 1000000;

    // Builds the rack of `engine` as an empty multi; the engine's processing
    // thread count sizes the buffers. Throws std::bad_alloc when the slots'
    // events or automation lists cannot be made.
    explicit BBank(BEngine& engine);
    // What a rack is built for. A played rack has its per-thread process
    // buffers' samples and its multi script processors from the start. A
    // rack that is only read into and never played (a load's staging whose
    // slots or instrument move into the engine's rack) needs neither: its
    // buffers stay without storage and its script processors null until
    // makePlayable.
    enum class Build { played, slotsOnly };
    BBank(BEngine& engine, Build build);
    ~BBank() override;

    uint16_t chunkId() const override;
    uint16_t version() const override;

    // Before a write: the slot-order tables become permutations of 0..15 and
    // the multi scripts' persistent values are captured. After a read: the
    // application's master tune and volume replace the stored ones, the
    // slot-order tables are repaired, the output strips' effects re-synced
    // and the slot mutes recomputed. engine/patchio/tree_fixups.cpp.
    void prepareWrite(SER::WriteContext& context) override;
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;
    // The stored record (engine/patchio/records/container_record.cpp), versions 96
    // and 112 to 115: master volume, tune and tempo and the name; the flags
    // (and the inline blocks of older versions); save settings, multi
    // scripts, outputs, the rack slots, their mixer and order. With the read
    // context's keepRackObjects the stored outputs are passed over.
    void readBasics(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeBasics(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void readDetails(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeDetails(QV::GP::Stream& stream, SER::WriteContext& context) override;
    void readChildren(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void writeChildren(QV::GP::Stream& stream, SER::WriteContext& context) override;

    BEngine& owner() const noexcept { return owner_; }
    // Slot 0 .. 63; null for any other index.
    BProgramContainer* slot(int32_t index) const noexcept
    {
        return index >= 0 && index < kSlotCount ? slots_[size_t(index)].get() : nullptr;
    }
    // Whether the slot of an address (slot × 128 + program) is locked; false
    // for an address outside the rack. Any thread; no lock.
    bool slotLockedAt(int32_t address) const noexcept
    {
        if (address < 0 || address > kMaxAddress)
            return false;
        const BProgramContainer* s = slot(address / BProgramContainer::kPrograms);
        return s && s->lock.count.load(std::memory_order_acquire) > 0;
    }
    // The instrument at slot × 128 + program; null when none or outside
    // 0 .. 8191.
    BProgram* program(int32_t address) const noexcept;
    // The address (slot × 128 + program) of the instrument being edited; -1
    // when none.
    int32_t currentInstrument() const noexcept { return currentInstrument_; }
    void setCurrentInstrument(int32_t address) noexcept { currentInstrument_ = address; }

    // Creates an empty instrument at `address` (0 .. 8191), or resets the one
    // there, keeping the object and discarding its undo history. The reset
    // runs on the calling thread under the slot's lock. Null, with nothing
    // changed, for an address outside the range or when the global object
    // pool cannot supply a program. Control thread.
    BProgram* createInstrument(int32_t address);
    // Back to an empty multi (see the source for the order). The engine
    // lock is the caller's.
    void reset();
    // reset under the engine lock, followed by a forced re-synchronisation
    // of the output strips' effects.
    void resetLocked();
    // Removes the instrument at `address` (slot × 128 + program) from its
    // slot, discarding its undo history, under the slot's lock (the engine
    // lock for a negative slot). Nothing for an address without one.
    // Control thread (engine/edit/rack_removals.cpp).
    void removeInstrument(int32_t address);
    // Removes every instrument of rack slot `slot`: the slot is made empty
    // through a synchronous engine job first, so that the audio thread
    // stops using it at a block boundary, then its programs are destroyed,
    // last to first. Nothing for an empty slot or one outside 0 .. 63.
    // Control thread.
    void removeBank(int32_t slot);
    // Empties the slot as removeBank does (the audio thread lets go of it
    // first, its instruments' undo history goes) but hands the instruments
    // over, with their program numbers in `numbers`, instead of destroying
    // them: a load into the slot puts them back when it fails. None for an
    // empty slot. Control thread.
    std::vector<BProgram*> takeBank(int32_t slot, std::vector<int16_t>& numbers);
    // The largest instrument latency over every listed program (frames).
    int32_t largestInstrumentLatency() const noexcept;
    // Hands a queued script event of kind 13 or 14 to its script slot:
    // kind 13 any negative address (the multi), kind 14 only -1; 0 .. 8191
    // the instrument there. Delivered only to a slot with a processor whose
    // block is not bypassed. Every event of these kinds is marked handled.
    // Audio thread.
    void deliverQueuedScriptEvent(BScriptEvent& event) noexcept;

    // --- Rack queries (rack_queries.cpp) ------------------------------------
    // Fills `slots` (room for `capacity`) with the occupied slots that take
    // MIDI channel `channel` (0 .. 63): a slot set to a negative channel, to
    // 0 (omni) or to channel + 1, or whose current instrument has a group on
    // that channel. Answers the count.
    int32_t slotsOnMidiChannel(int32_t channel, int32_t* slots, int32_t capacity) const noexcept;
    // Each 16-entry page of reorderIdx becomes a permutation of 0 .. 15 (a
    // value in range kept where it first appears, the unused values in
    // increasing order into the other positions), reorderPos its inverse.
    void normalizeRackOrder() noexcept;
    // Moves entry `entry` (0 .. 15) of page `row` (0 .. 3) of reorderIdx to
    // the insertion position `position` (0 .. 16): the entries between
    // close up, then the pages are normalised. Other arguments: nothing
    // (engine/edit/effect_chain_moves.cpp).
    void moveChannelOrderEntry(int32_t row, int32_t entry, int32_t position) noexcept;

    // --- Staged loads (engine/patchio/patch_staging.cpp) ---------------------
    // Swaps rack slot `index` (0 .. 63; others: nothing) with the same slot
    // of `other`, a rack of the same engine: the slot objects with their
    // programs, and the slot's MIDI channel, mute, solo, effective mute and
    // aux sends; each slot's automation map is relinked in the lists of its
    // new rack. Under the engine lock when either rack is the engine's.
    void exchangeSlot(int32_t index, BBank& other) noexcept;

    // --- Solo and mute of the slots (instrument_refresh.cpp) -----------------
    // A non-empty slot is effectively muted when it is not soloed and it is
    // muted or some non-empty slot is soloed; empty slots keep their flags.
    // Control thread.
    void updateSlotMuteStates() noexcept;
    // Set by updateSlotMuteStates; the audio thread's mute fade clears it.
    std::atomic<bool> muteChanged{false};
    // Unless the "soloMode" preference allows several solos, clears the solo
    // of every non-empty slot but `slot` (any slot number; one outside
    // 0 .. 63 clears every occupied slot). The caller sets the slot's own
    // solo before and recomputes the mutes after. Control thread.
    void clearOtherSolos(int32_t slot) noexcept;

    // The output strips' effects: with `force` false and both indices not
    // negative, that position of that strip (when it has channels); with
    // `allStrips` every strip with channels, all positions. Then, when the
    // largest strip latency changed, the 128 delay buffers are resized to
    // it (latency + 1,024 frames rounded up to 4; none for 0) between the
    // suspend and resume jobs. `audioHeld`, `useLock` as for a strip.
    // Control thread.
    void syncOutputEffectObjects(bool force, bool audioHeld, bool useLock, int32_t strip, int32_t position,
                                 bool allStrips);

    // --- Output strips in the render (rack_strips.cpp) -----------------------------
    // Render threads; no allocation, no lock. Strips lie end to end over the
    // 128 output channels, each taking its channel count.
    //
    // The strip's channel count (0 for a strip outside 0 .. 127 or without
    // channels), filling `channels` (room for 16) with the strip's channel
    // buffers for render thread `thread`; a channel beyond the 128 output
    // channels, or without storage, ends the strip there.
    int32_t stripThreadBuffers(int32_t thread, int32_t strip, float** channels) noexcept;
    // A render thread's mark on an output channel is the written frame count
    // of its buffer for that channel. A strip's first channel is the sum of
    // the channel counts of the strips before it.
    //
    // Whether `thread` marked the strip in this block: only the mark of the
    // strip's first channel is read (above 0).
    bool outputStripMarked(int32_t thread, int32_t strip) noexcept;
    // Sets the strip's written-this-block byte and marks each of its
    // channels for `thread` with `value` (the frames written).
    void markOutputStrip(int32_t thread, int32_t strip, int32_t value) noexcept;
    // The first strip whose aux index (source code) is `code`; -1 when none.
    int32_t stripWithSource(int32_t code) const noexcept;
    // The strip's effects for a block on its thread-0 buffers: the engine's
    // taps of the strip move to a new period; a strip nobody wrote (and no
    // tail) stops there; else its byte is cleared, a strip without frames is
    // zeroed, and each present, unbypassed effect runs in place; one with
    // pending output or signal marks the strip written again, so that tails
    // ring out in later blocks.
    void processOutputStripEffects(const BChainRun& run, int32_t strip, int32_t frames) noexcept;

    // The per-thread process buffer of output channel `channel`.
    BMultiChannelProcessBuffer& processBuffer(int32_t thread, int32_t channel) noexcept
    {
        return processBuffers[size_t(thread) * kChannels + size_t(channel)];
    }
    // Gives every processing thread's buffers their samples and every multi
    // script slot its processor, as a played rack has them; what is there
    // already stays. A buffer the pool cannot serve stays without storage,
    // a processor that cannot be made stays null (both are asked for).
    void makePlayable() noexcept;

    // --- Multi-wide state ---------------------------------------------------
    uint8_t keyTables[3][128] = {};
    std::unique_ptr<ScriptProcessor> multiScripts[kScriptSlots];
    BParScript multiScriptSlots[kScriptSlots];
    // The refresh state of each multi script slot (reinitialiseMultiScripts):
    // a disabled slot is not compiled; a slot pending initialisation saves
    // its persistent values, is reset, recompiled and initialised; `changed`
    // tells the editor; the values saved between reset and initialisation.
    struct MultiScriptState {
        bool disabled = false;
        bool pendingInit = false;
        bool changed = false;
        std::vector<BString> savedValues;
    };
    MultiScriptState multiScriptStates[kScriptSlots];
    SaveSettings saveSettings;
    bool followHost = true;
    QV::SOUND::SoundInfoData soundInfo;
    BVoiceLimit voiceLimit;
    BOutputConfiguration outputs;
    BMultiChannelProcessBuffer processBuffers[kMaxThreads * kChannels];
    BMultiChannelDelayBuffer delayBuffers[kChannels];
    bool delaySuspended = false;
    int32_t tempo = 120000; // thousandths of a beat per minute
    BScriptMidiObject* scriptMidi = nullptr;
    float masterVolume = 1.0f;
    float currentMasterVolume = 1.0f;
    float masterTune = 1.0f;
    int32_t midiChannel[kSlotCount] = {};
    // The address of the instrument open in the editor; -1 when none is.
    std::atomic<int32_t> editorAddress{-1};
    bool mute[kSlotCount] = {};
    bool solo[kSlotCount] = {};
    bool effectiveMute[kSlotCount] = {};
    float auxSends[kSlotCount][kAuxSends] = {};
    int32_t reorderIdx[kSlotCount] = {};
    // reorderIdx holds the display position of each slot within its page;
    // this is its inverse per page: the slot (0 .. 15 within the page) shown
    // at each position.
    int32_t reorderPos[kSlotCount] = {};
    int32_t viewValues[2] = {-1, -1};
    int64_t viewWord = 0;
    int32_t viewIndex = -1;
    uint8_t viewByte = 0;
    int32_t viewInt = 0;
    bool showMultiScript = false;
    // The multi script slot the editor shows (0 .. 4). Not stored.
    int32_t multiScriptIdxEdited = 0;
    bool loadPurged = false;
    // Set when an instrument is created; cleared by the reset.
    bool changed = false;
    // A multi script typed, retitled or one of its controls set since the
    // multi was loaded, saved or reset: quitting asks first, as for an
    // edited instrument.
    bool multiScriptsEdited = false;
    int32_t largestLatency = 0;
    int64_t reserved = 0;
    // Per strip: written in this block (any render thread), or an effect
    // still rings.
    bool stripSignal[kChannels] = {};
    int16_t storedVersion = 115;
    // The multi's name.
    BString name;
    // The multi scripts' program-global storage keys (address -1): created,
    // read and written by the multi's script slots as an instrument's
    // scripts use their instrument's keys. They live as long as the multi.
    BPgsKeyStore pgsKeys;

private:
    // Teardown: the output strips' effect objects leave through one engine
    // job and are destroyed on the calling thread.
    void releaseOutputStripObjects() noexcept;

    BEngine& owner_;
    // Every slot's automation lists, one zero-filled block for the rack: its
    // pages are touched only where a slot's map lists an assignment.
    BHeapMem automationLists_;
    std::array<std::unique_ptr<BProgramContainer>, kSlotCount> slots_;
    int32_t currentInstrument_ = -1;
};
