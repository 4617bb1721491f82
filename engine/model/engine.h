#pragma once
// BEngine: the sampler engine. One object holds the rack of instruments, the
// record pools voices, notes and events are drawn from, the synchronous job
// queue, the engine lock, the auxiliary render threads and the per-block
// render state. The host-facing instrument derives from it.
//
// The object has a fixed size and every pool and workspace is sized in the
// constructor, so that the audio thread never allocates; a constructor that
// cannot get that memory throws BEngineMemoryError and no engine exists.
// Several engines may live at once: the first one starts the process-wide
// services and the last one's destructor stops them (engine_services.h).
//
// Lifecycle: built on the control thread (after the global pools and the
// preferences exist), made ready by the loader and the application, stopped
// (stop) and then destroyed. After stop the engine stays locked and its
// auxiliary threads have ended.
//
// Threads:
// - audio thread: beginRenderBlock, endRenderBlock, wakeAuxThreads, the
//   job queue's beginProcess and runQueued, advanceBlock, noteVoiceStarted;
//   it may lock the engine (it never waits for itself);
// - control threads (GUI, loaders, "Script"): everything else; they change
//   what the audio thread reads only under the engine or a slot lock
//   (engine_lock.h) or through the job queue;
// - auxiliary render threads "AuxProcess #n" (n = 1 .. P - 1): their loop
//   only, woken by the audio thread.

#include "engine/paths/path.h"
#include "engine/memory/pool_mem.h"
#include "engine/base/priority_snapshot.h"
#include "engine/base/sync_job_executor.h"
#include "engine/edit/engine_status_sources.h"
#include "engine/edit/zone_display_caches.h"
#include "engine/instrument/automation_map.h"
#include "engine/instrument/host_transport.h"
#include "engine/instrument/listener_pass.h"
#include "engine/midi/engine_events.h"
#include "engine/midi/engine_request_table.h"
#include "engine/midi/note_dispatch.h"
#include "engine/model/auto_obj.h"
#include "engine/model/bank.h"
#include "engine/model/dsp.h"
#include "engine/model/dyx_response.h"
#include "engine/model/engine_interfaces.h"
#include "engine/model/engine_lock.h"
#include "engine/model/engine_records.h"
#include "engine/model/instrument_refresh.h"
#include "engine/model/object_services.h"
#include "engine/model/object_sync.h"
#include "engine/model/record_pool.h"
#include "engine/model/zone.h"
#include "engine/modulation/cont_mod.h"
#include "engine/parameters/modulation_display_table.h"
#include "engine/parameters/par_value_request.h"
#include "engine/render/engine_block_render.h"
#include "engine/render/engine_block_neighbours.h"
#include "engine/render/render_passes.h"
#include "engine/serialisation/engine_access.h"
#include "engine/serialisation/file_check.h"
#include "engine/services/engine_gui.h"
#include "engine/script/script_builtin_values.h"
#include "engine/services/engine_gui_state.h"
#include "engine/sourcemodes/source_modes.h"
#include "engine/voices/block_buffer_ring.h"
#include "engine/voices/per_key_voice_state.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_activation.h"
#include "engine/voices/voice_binding.h"
#include "engine/voices/voice_control.h"
#include "engine/voices/voice_copy_hooks.h"
#include "engine/voices/voice_modulation.h"
#include "engine/voices/voice_render.h"
#include "engine/voices/voice_zone_services.h"
#include "varave/abcore/transport.h"
#include "varave/gp/critical_section.h"
#include "varave/gp/thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

struct SliceMidiExportSettings;
struct BScriptEvent;
struct EngineEvent;
struct BMidiRoutingState;
class BAutomationApplier;
class BEngineBlockServices;
class BEditorRequestTable;
class BDyxMorphGroup;
class BDyxMorphMap;
struct MorphLayerSettings;
class QGLProgressDialogFrontend;
class BParFX;
template <class T, size_t N>
class BParameterArraySer;
class BZoneEnvelopeClipboard;
struct BZoneEnvPoint;
struct SliceAssignment;
struct SliceRectangle;
class MIDIScanner;
class ScriptHost;
class ScriptEventServices;
class ScriptSymbolIDScanner;
class BRexLibraryBinder;
class BVoiceStartServices;
class BScriptMidiObject;
struct BScriptMidiStorage;
class BNoteVoiceField;
class BRackSlotRenderer;
struct BSamplePathMap;
struct ForeignListEntry;
template <class T>
class BPooledList;
namespace QV::AB {
class MasterClock;
}
namespace QV::GP {
class Stream;
}

// The window layer's listener of an engine: attached once the GUI exists.
class BEngineGuiListener {
public:
    virtual ~BEngineGuiListener() = default;
    // The listener binds itself to the engine (before it is stored).
    virtual void attachTo(BEngine& engine) = 0;
    // The engine holds the listener now.
    virtual void ready() = 0;
    // A host state handed over before the GUI existed could not be
    // restored; the rack is as it was.
    virtual void hostStateNotRestored() = 0;
};

// A record the engine keeps for one instrument address.
struct BAddressRecord {
    int32_t address = -1;
    int32_t kind = 0;
    int64_t value = 0;
};

// One engine's figures for the browser's engine view: the render keeps them,
// collectInstanceStatistics copies them. CPU loads in percent.
struct BEngineStatistics {
    float cpuLoad = 0.0f;
    float peakCpuLoad = 0.0f;
    int32_t voices = 0;
    int32_t voicesKilledCpu = 0;  // ended for CPU overload
    int32_t voicesKilledDisk = 0; // ended for disk-stream overload
    int32_t processBufferFrames = 0;
    int32_t noteEvents = 0;
    int32_t controllerEvents = 0;
};

// Clears the engine's sample-reload flag when the scope is left, also by an
// exception; the operation that builds it sets the flag.
class SampleReloadGuard {
public:
    explicit SampleReloadGuard(std::atomic<bool>& flag) noexcept : flag_(flag) { flag_.store(true); }
    ~SampleReloadGuard() { flag_.store(false); }
    SampleReloadGuard(const SampleReloadGuard&) = delete;
    SampleReloadGuard& operator=(const SampleReloadGuard&) = delete;

private:
    std::atomic<bool>& flag_;
};

class BParameterWriteServices;

// The parameter the editor or a script last wrote by tag (described tags
// only), offered by the editor as a modulation destination and for
// automation learning. Written with plain stores by the parameter setter;
// readers take it as a hint. The form manager clears `changed` after its
// refresh.
struct LastTouchedParameter {
    uint8_t valid = 0;
    uint8_t changed = 0;
    int32_t address = 0;
    int32_t groupIndex = 0;
    int32_t column = 0;
    // Stored as selector - 16 when the selector is 16 or more.
    int32_t selector = 0;
    int32_t tag = 0;
};

// What the engine tells about a changed sample rate while audio runs (the
// host side re-opens its processing at the rate). Control thread.
class BSampleRateListener {
public:
    virtual ~BSampleRateListener() = default;
    virtual void sampleRateChanged(double rate) = 0;
};

class BEngine : public BDsp,
                public AutoObjOwner,
                public SER::EngineAccess,
                private SyncJobHost,
                public BModBaseValues {
public:
    // What woken auxiliary threads do (auxCommand).
    enum : int32_t { kAuxRenderVoices = 1, kAuxRackSlots = 2, kAuxQuit = 3 };
    // lockState: running; a faded block is asked for; silent (locked).
    enum : int32_t { kLockRunning = 0, kLockFadeRequested = 1, kLockSilent = 2 };

    static constexpr int32_t kSlotEventPools = 128;
    static constexpr int32_t kSlotEventRecords = 64;
    static constexpr int32_t kInitialVoiceCapacity = 16;
    static constexpr int32_t kInitialSecondCapacity = 64;
    static constexpr uint32_t kRenderWorkspaceHeadBytes = 65'536;
    static constexpr uint32_t kThreadWorkspaceBytes = 1'183'760;
    static constexpr uint32_t kRenderWorkspaceBytes =
        kRenderWorkspaceHeadBytes + kMaxProcessingThreads * kThreadWorkspaceBytes;
    static constexpr uint32_t kFftWorkspaceBytes = 871'488;
    static constexpr int32_t kEnginePoolBytes = 16'777'216;
    // The running test: this many tries, this far apart.
    static constexpr int32_t kAudioAliveTries = 1'000;
    static constexpr int64_t kAudioAliveSleepMicros = 2'000;
    // Lock waits look at the audio thread again after each slice.
    static constexpr int64_t kLockWaitSliceMicros = 100'000;
    // How often a control thread looks again at a lock another one holds.
    static constexpr int64_t kLockBusyPollMicros = 1'000;

    // An auxiliary render thread: renders its share when the audio thread
    // wakes it.
    class AuxProcessThread final : public QV::GP::Thread {
    public:
        void run() override;

        BEngine* engine = nullptr;
        int32_t index = -1;
        std::atomic<int32_t> started{0};
    };

    // The process-wide state (process_state.h), once at application start
    // while no engine exists: resets the shared voice-state record, takes
    // the 32 work blocks (in-use bytes cleared; blocks held from an earlier
    // call are given back first), closes the file, clears the path, binds
    // the REX library through `binder` (null: none) and records whether it
    // answered 1. False when the second global pool could not give every
    // block.
    static bool initProcessState(BRexLibraryBinder* binder);
    // Gives the work blocks back; before the global pools are destroyed.
    static void releaseProcessState() noexcept;

    // Builds the engine for the preferences' processing-thread count
    // (gPreferences.numCPUsInUse, 1 .. 16). Throws BEngineMemoryError when
    // its memory cannot be had and std::runtime_error when an auxiliary
    // thread cannot be started; nothing is left behind then.
    BEngine();
    // The caller stops the engine first; threads still running are ended.
    ~BEngine() override;

    // Shuts the engine down before deletion: takes the engine lock for good;
    // frees every voice still active (a preview start no block took is
    // withdrawn); runs the jobs still queued for the audio thread and waits
    // until the engine is idle; releases the preview's sample when no voice
    // holds it; resets the output strips; ends the auxiliary threads and,
    // with `releaseGui`, lets go of the form manager and deletes the engine
    // dialogs. Control thread.
    void stop(bool releaseGui);
    bool isStopped() const noexcept { return stopped_.load(std::memory_order_acquire); }
    // Locks the engine with a stream flush and resets its run state: every
    // voice killed, every script of the instruments and of the multi
    // initialised again with its persistent values kept, the load figures
    // and counters cleared. The caller releases the lock (unlockEngine).
    void lockAndReset();

    // --- BDsp -----------------------------------------------------------------
    SyncJobExecutor& jobQueue() noexcept override { return jobQueue_; }
    void noteVoiceStarted(BVoice* voice) noexcept override;
    // Plans the voices and voice channels for the rack (voice_planning.h)
    // and sizes the voice and note pools, the block-buffer ring and the
    // voice DSP memory to it. False when one of them could not be sized
    // (the others still are). Control thread, under the engine lock.
    bool resizeVoiceStructures() override;
    void advanceBlock() noexcept override;
    // engineReady, and, unless `ignoreSelection`, the rack has a current
    // instrument.
    bool isReady(bool ignoreSelection) const noexcept override;
    // Sets bit `bit` (0 .. 63) of notificationBits; others are ignored.
    void raiseNotification(int32_t bit) noexcept override;
    // The "masterTune" preference (the standalone program's tuning factor).
    double masterTuneValue() const noexcept override;
    void clearScriptMessage() noexcept override;

    // --- Engine operations a host-facing instrument may change --------------
    // The host interface's processing state; none in the engine.
    virtual BHostProcessingState* hostInterface() const noexcept;
    virtual void setMonitoring(bool value);
    // Sets the sample rate in Hz. A rate within 0.1 of the current one
    // changes nothing; a rate below 10, not a number or infinite is taken as
    // 44,100. While audio runs the rate listener (unless statusBusy) hears
    // of the new rate. Unless someone holds the engine lock, every listed
    // program (BProgram::updateSampleRate) and both objects of every output
    // strip's effects then take the rate under the lock, and when there was
    // one, lockAndReset starts every voice and script again.
    virtual void setSampleRate(double rate);
    virtual void reportUsedOutputs();
    // Tells the host that every parameter may have changed; nothing without
    // a host.
    virtual void notifyAllParametersChanged();
    virtual bool isHostIdle() const;
    virtual double hostValue() const;

    // --- Host-facing instrument: host calls and tempo (instrument.h) --------
    // A MIDI message for the host's event output, at `frameOffset` frames
    // into the current block. The engine alone has no host: nothing.
    // Audio thread.
    virtual void sendMidiToHost(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset) noexcept;
    // The same on MIDI port `port` (0 .. 3) of the host's event output; the
    // engine alone, or a host without ports, sends it as sendMidiToHost.
    // Audio thread (engine/edit/midi_output.cpp).
    virtual void sendMidiToHostPort(uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                                    int32_t frameOffset) noexcept;
    // A host parameter's new normalised value, with the edit bracket `mode`
    // asks for (1 begin + set, 2 set, 3 set + end, 4 all three). The engine
    // alone: nothing. Audio thread or the thread that set the parameter.
    virtual void reportParameterChange(int32_t param, float value, int32_t mode, int32_t frameOffset) noexcept;
    // The engine's own clock and the clock the block reads: set by the
    // host-facing instrument, never owned by the engine; null without one.
    QV::AB::MasterClock* ownClock = nullptr;
    QV::AB::MasterClock* activeClock = nullptr;
    // The tempo (beats per minute) the tempo follow-up last acted on; 0
    // until the first block.
    float lastTempo = 0.0f;
    // The active clock's tempo as the last block read it, for tempo() while
    // the engine follows an external tempo; 0 until the first block. Audio
    // thread writes, any thread reads.
    void noteClockTempo(float bpm) noexcept { clockTempo_.store(bpm, std::memory_order_relaxed); }
    // Set by the instrument interface once the output configuration was
    // loaded; the used-outputs report waits for it.
    bool outputConfigurationLoaded = false;
    // Audio thread: asks for the re-synchronisation of the tempo-dependent
    // objects; it only raises a flag (no allocation, no lock, no wait).
    void requestTempoResync() noexcept { tempoResyncRequest_.store(true, std::memory_order_release); }
    bool tempoResyncPending() const noexcept { return tempoResyncRequest_.load(std::memory_order_acquire); }
    // The "Script" worker, at its next wake: when a re-synchronisation was
    // requested, takes the request and, for every program of every rack slot,
    // re-synchronises each group with a tempo-synced modulator (the editing
    // path: per-voice memory, object lock, engine jobs) and, when an effect
    // of the insert bus, a bus or the send positions runs in note units, the
    // insert chain, the bus state, every bus in use and the send positions
    // through engine jobs; then, when an output strip in use holds such an
    // effect, the effects of all output strips through engine jobs. Answers
    // whether a request was taken. Control thread (never the audio thread:
    // it waits for engine jobs).
    bool runPendingTempoResync();

    // --- Removals of zones and automation assignments (engine/edit/rack_removals.cpp)
    // Assignment arrays are never edited in place: a new array is built on
    // the calling thread and exchanged by a synchronous engine job; the old
    // one is freed after the job ran. Control thread.
    //
    // Removes every zone of group `group` of the instrument at `address`
    // through the tree services' zone remover. Nothing for a missing
    // instrument or group.
    void removeGroupZones(int32_t address, int32_t group);
    // Removes the first assignment that matches every key: the slot's own
    // list for the slot-level ids 305 .. 311, else the instrument's (group
    // -1) or the group's. An assignment matches when its source (the
    // controller or host-parameter number `adress`; a stored value that is
    // negative as 16 bits matches any source) equals `source`, its parTag,
    // objIdx and chain (the 16-bit sub-index) equal the given ones, and its
    // address mode is 0 (irrelevant) or equals `secondary`. No match (or an
    // empty slot): nothing changes and no job is sent. Then the slot's maps
    // are rebuilt and the editor's views refreshed.
    void removeAutomation(int32_t address, int32_t group, int32_t source, int32_t secondary, int32_t parameterId,
                          int32_t moduleIndex, int32_t subIndex);
    // removeAutomation repeats the removal for every bus chain code 3 .. 18
    // when `subIndex` is a bus chain and the instrument edits all buses at
    // once; this is the removal on the one chain code.
    void removeAutomationOnChain(int32_t address, int32_t group, int32_t source, int32_t secondary,
                                 int32_t parameterId, int32_t moduleIndex, int32_t subIndex);
    // Removes the instrument's assignments that target the UI controls of
    // script slot `scriptSlot` (0 .. 4: knobs 551 + 256k .. 806 + 256k,
    // sliders 1833 + 256k .., switches 3115 + 256k ..; any other slot: the
    // id 0 only). With `keepValid` an assignment whose control the script
    // still declares stays.
    void removeScriptAutomation(int32_t address, int32_t scriptSlot, bool keepValid);
    // Removes the instrument's assignments of `source` whose address mode is
    // not 0; an assignment with mode 0 always stays.
    void removeSourceAutomation(int32_t address, int32_t source);
    // The folder of the foreign source file while its conversion is loaded
    // (foreign_import.h), so that readers can find samples relative to it;
    // empty otherwise. Control thread.
    BPath importSourceFolder;

    // --- Output presets and preset files (engine/parameters) ----------------
    // Loads the default output-section preset once per engine: remembers
    // `fileName` in outputConfigFile, reads it from the default data folder
    // (resetOutputConfiguration: the built-in fallback when it cannot be
    // read, written only where no file exists), names the section "New
    // (default)" and sets outputConfigurationLoaded, also when the default
    // data folder cannot be made. Nothing once loaded. Control thread.
    void loadDefaultOutputConfiguration(const char* fileName);
    // Loads a file a host preset names: a snapshot (extension "zqsn" in any
    // case) is applied to the instrument at address 0, after loading the
    // instrument it was made for when that is not the one there; any other
    // file replaces the rack, which is kept whole when the load fails.
    // Answers 4 for a snapshot, the loader's result for an instrument file
    // (0 success), and 4 at once, loading nothing, while another call runs.
    // Holds the engine lock and slot 0's lock throughout. The host's or the
    // GUI thread (snapshot_presets.cpp).
    int32_t loadPresetFile(const BPath& path);
    // Raised by loadPresetFile for its length; taken by atomic exchange, so
    // that of two callers on different threads only one loads.
    std::atomic<bool> presetLoadRunning{false};

    // --- Automation map and values (automation_map.h) -----------------------
    // Rebuilds the automation map of rack slot `slot` (0 .. 63), or of all 64
    // in order for a negative slot: under the slot's tableLock every list is
    // emptied, then the slot's own assignments are linked, then for each
    // program the slot lists, in list order, the instrument's and then each
    // of its groups' in group order, all in array order. Mode 1 joins the
    // list of controller `adress`, mode 2 that of host parameter `adress`;
    // an assignment of another mode, or whose adress lies outside its table,
    // is passed over. Slots above 63: nothing. Control thread, inside the
    // edit (engine or slot lock).
    void rebuildAutomationMaps(int32_t slot);
    // Gives every assignment the value its parameter holds now (the side a
    // soft take-over catches from; 0 or 1 for the on/off parameters) and
    // lets the next controller value decide anew on which side it stands:
    // with `instrumentOnly` and an address from 0 the assignments of that
    // instrument and of its groups; otherwise those of the address's rack
    // slot (all 64 for a negative address), of every program the slot lists
    // and of their groups. Control thread, after a load or a snapshot.
    void refreshAutomationValues(int32_t address, bool instrumentOnly);
    // The same for the assignments of one parameter the editor has just
    // changed (the edit gesture of a knob, fader or switch): those of
    // parameter `tag` of module `moduleIndex` (effect chain `chain`) of the
    // instrument at `address`, group `group` (negative: the instrument),
    // picked as applyAutomationValue picks them. A soft take-over then
    // waits for the controller to reach the edited value instead of jumping
    // from it. Skipped on the audio thread while a controller is being
    // dispatched to the slot.
    void followEditedParameter(int32_t address, int32_t group, int32_t moduleIndex, int32_t chain, int32_t tag);
    // Applies `value` of parameter `parTag` of module `moduleIndex` (effect
    // chain `chain`) of the instrument at `address`, group `group` (negative:
    // the instrument) to the assignments that map it: those of the rack slot
    // for the slot tags 305 .. 311, else the instrument's or the group's.
    // Passed over: host assignments with adress 512 or more, another objIdx
    // (when not negative), another tag, and, for instrument-level
    // assignments, another chain. The value is normalised from rangeFrom ..
    // rangeTo (equal ends: 1 from rangeFrom up, else 0) unless the
    // assignment takes values as they come, clamped to 0 .. 1 and applied
    // (setAutomationApplier); the first host assignment also keeps it as its
    // lastHostValue and reports it (reportParameterChange with `mode` and
    // `frameOffset`), later ones in the same call are not reported. A NaN
    // value, or an address, instrument or group that does not exist:
    // nothing. The thread that sets the parameter (GUI, "Script", audio).
    void applyAutomationValue(float value, int32_t address, int32_t group, int32_t moduleIndex, int32_t chain,
                              int32_t parTag, int32_t mode, int32_t frameOffset);
    // Where applied automation values go (not owned; null: nowhere). Set
    // while no parameter is being set.
    void setAutomationApplier(BAutomationApplier* applier) noexcept { automationApplier_ = applier; }
    BAutomationApplier* automationApplier() const noexcept { return automationApplier_; }
    // The check of a tag against a module class id, for pruning; the
    // parameter tables' own (isParameterOfModuleClass) until replaced
    // (null: every tag counts as valid for an existing module).
    void setTagValidity(BTagValidClass check) noexcept { tagValidity_ = check; }
    bool tagValidClass(int32_t tag, int32_t classId) const noexcept
    {
        return tagValidity_ == nullptr || tagValidity_(tag, classId);
    }

    // The savers of instruments, banks, groups and the multi (patch_saver.h).
    class PatchSaver;
    class PatchSaverWithSamples;
    class PatchSaverMonolith;
    // Saves rack slot `slot` (its instrument, its bank, or with `program` 0
    // or more one program of the bank) to targetPath: mode 0 the patch alone,
    // 1 with its samples beside it, 2 as a monolith. On success the target
    // joins the recent files and the slot's instruments count as saved.
    // 0 saved; 1 not saved (an overwrite declined, the sample writing
    // stopped); -1 failure; -2 a cancelled batch save. Any file it replaces
    // is replaced whole or not at all. Control thread
    // (engine/patchio/patch_saving.cpp).
    int32_t savePatchFile(int32_t slot, const BPath& targetPath, const BPath& samplesFolder, int32_t mode,
                          bool absolutePaths, int32_t program, bool compressSamples, bool batchMode,
                          const BSamplePathMap* sampleTargets);
    // The same save as a copy (the default instrument or multi): the file
    // is written whole, but what is saved keeps its names, its own file and
    // its unsaved-changes mark, and joins no recent files. Control thread.
    int32_t savePatchCopy(int32_t slot, const BPath& targetPath, const BPath& samplesFolder, int32_t mode,
                          bool absolutePaths, int32_t program, bool compressSamples);

    // --- Patch loading (engine/patchio/patch_staging.cpp, patch_loading.cpp) --
    // Puts `rack` (built for this engine, not null) in place of the engine's
    // rack and answers the one it replaced. Under the engine lock.
    std::unique_ptr<BBank> exchangeRack(std::unique_ptr<BBank> rack) noexcept;
    // Set once the default multi was loaded at start-up.
    bool defaultMultiLoaded = false;

    // --- Start-up defaults and the host state (engine/patchio/host_state.cpp) --
    // Once per engine: remembers `configurationName` as the output
    // configuration file, loads the default multi ("zantrel_def.zqm" in the
    // default data folder; a rate below 1 Hz becomes 44,100 Hz first) or
    // writes it from the current rack when it is absent, of the oldest
    // header generation or unreadable (an unreadable one is kept beside it as
    // "zantrel_def.zqm.bad"), reads the named output configuration (the
    // built-in outputs when it cannot be read) and names the multi and the
    // output section "New (default)". Control thread.
    void initialiseDefaults(const char* configurationName);
    bool defaultsInitialised = false;
    // Lets `listener` bind itself, stores it and tells it it is ready; then
    // restores a pending host state (the staged load replaces the rack only
    // when it succeeds; a failure is told to the listener) and clears it.
    // Answers the restore: -1 nothing was pending, 0 it failed, 1 restored.
    // GUI thread.
    int32_t attachGuiListener(BEngineGuiListener* listener);
    BEngineGuiListener* guiListener() const noexcept { return guiListener_; }
    // A host state that arrived before the GUI; attachGuiListener restores it.
    void setPendingHostState(std::vector<uint8_t> state) { pendingHostState_ = std::move(state); }
    bool hasPendingHostState() const noexcept { return !pendingHostState_.empty(); }
    // Writes the whole multi (address -1; an instrument address answers
    // false) into `stream` as a sound-container document: an item of type
    // 117 holding the patch item with the multi's header (its instrument
    // count the number of programs of the 64 slots) and the rack's chunks.
    // Holds the request lock of the "Script" thread throughout; false on any
    // write failure, the lock released on every path. The host's thread.
    bool writeStateSnapshot(int32_t address, QV::GP::Stream& stream);

    // --- Engine and slot lock (engine_lock.h) ---------------------------------
    // Takes one level of the engine lock; returns when the engine is locked.
    // With `flushStreams` every queued disk-stream request has run when it
    // returns (not on the audio thread).
    void lockEngine(bool flushStreams);
    // Releases one level; an unlock without a lock leaves the count at 0.
    void unlockEngine() noexcept;
    // Takes one level of rack slot `slot`'s lock (0 .. 63; others: nothing).
    void lockInstrumentSlot(int32_t slot);
    // Releases one level of a slot lock (0 .. 63; others: nothing). Any thread.
    void unlockInstrumentSlot(int32_t slot) noexcept;
    // A negative slot: the engine lock without flush; else the slot lock.
    void lock(int32_t slot);
    void unlock(int32_t slot) noexcept;
    // The running test: false at once when no block came since audio last
    // stopped or the host reports processing stopped; else true as soon as a
    // block starts, false after 1,000 × 2 ms of the current clock without
    // one (audio is then taken as stopped). Control thread; may sleep 2 s.
    bool waitForAudioCallback();
    int32_t lockCount() const noexcept { return engineLock_.count.load(std::memory_order_acquire); }
    int32_t lockState() const noexcept { return lockState_.load(std::memory_order_acquire); }
    const BLockGate& engineLockGate() const noexcept { return engineLock_; }

    // --- The lock's side of the block render (audio thread) -----------------
    // At the start of every block: records the audio thread, its priority and
    // floating-point mode, raises callbackCount to 1, sets audioRunning and
    // signals a first-block waiter. While the engine is locked, or a job runs
    // directly before the first process call, writes silence into the
    // `channels` outputs of `frames` frames and answers false: the block
    // renders nothing else.
    bool beginRenderBlock(float* const* outputs, int32_t channels, int32_t frames) noexcept;
    // At the end of every rendered block: when a faded block was asked for,
    // multiplies frame n of each output by 1 - n / frames, sets
    // blockFadedEvent and makes the engine silent.
    void endRenderBlock(float* const* outputs, int32_t channels, int32_t frames) noexcept;
    // Sets auxCommand and wakes auxiliary threads 1 .. P - 1.
    void wakeAuxThreads(int32_t command) noexcept;
    // The next block signals `event` (once); null clears a waiter.
    void setFirstBlockWaiter(QV::GP::Event* event) noexcept { firstBlockWaiter_.store(event); }
    bool audioRunning() const noexcept { return audioRunning_.load(std::memory_order_acquire) != 0; }
    uint32_t audioThreadId() const noexcept { return audioThread_.load(std::memory_order_acquire); }

    // --- Change flags and purged voices (engine_workers.cpp) ------------------
    // The automation-changed flag: set by the editor when host-automation
    // assignments change; take answers true once per set (and clears it).
    // Any thread.
    void setAutomationChanged() noexcept { automationChanged_.store(1, std::memory_order_release); }
    bool takeAutomationChanged() noexcept;
    // Whether an automation assignment of parameter `parameterId` changed:
    // the list is the rack slot's for ids 305 .. 311, else group `group`'s
    // when it is one of the instrument's groups, else the instrument's
    // (which also compares `chain` with the assignment's chain). The first
    // assignment of that id whose objIdx matches `objIdx` (either negative
    // matches any) and whose changed mark is set gives true; with `clear`
    // the marks read are cleared, those after it are neither read nor
    // cleared. False at once for a negative or empty address. Control
    // thread, under the slot or engine lock or while nothing edits the
    // lists.
    bool takeAutomationChanged(int32_t address, int32_t group, int32_t objIdx, int32_t chain,
                               int32_t parameterId, bool clear) noexcept;
    // The browser's engine-view refresh request; take answers true once per
    // request. Any thread.
    void requestEngineViewRefresh() noexcept { engineViewRefresh_.store(1, std::memory_order_release); }
    bool takeEngineViewRefresh() noexcept;
    // Fades every active voice of rack slot `slot` (-1: every slot) whose
    // zone is purged and that is not being freed (an engine job: release
    // state 1, 10 ms, target -1), then looks every 2 ms of the current clock
    // (clock.h), at most 4,000 times, whether such a voice is still active,
    // fading the ones that notes started meanwhile.
    // True once none is; false when they outlived the wait, and the caller
    // must then lock the engine (whose fade silences every voice) before it
    // frees or reloads anything those voices may play. Control thread; may
    // sleep 8 s.
    bool waitForVoicesToEnd(int32_t slot) noexcept;
    static constexpr int32_t kPurgedVoiceWaitRounds = 4'000;
    static constexpr int64_t kPurgedVoiceWaitMicros = 2'000;

    // --- Collaborators --------------------------------------------------------
    // Set while no audio block runs (before processing or under the lock).
    // Null puts the engine's own back.
    void setVoiceControl(BVoiceControl* voices) noexcept { voices_.store(voices ? voices : ownVoiceControl_.get()); }
    BVoiceControl* voiceControl() const noexcept { return voices_.load(); }
    void setAuxRenderJob(BAuxRenderJob* job) noexcept { auxRenderJob_.store(job); }
    // The pass auxiliary threads woken with command 2 run (null: none).
    void setRackSlotPass(BRackSlotPass* pass) noexcept { rackSlotPass_.store(pass); }
    BRackSlotPass* rackSlotPass() const noexcept { return rackSlotPass_.load(std::memory_order_acquire); }
    // The GUI's form manager (not owned) and engine dialogs (owned; deleted
    // by stop with the GUI release). Control thread.
    void setFormManager(BFormManager* manager) noexcept { formManager_ = manager; }
    BFormManager* formManager() const noexcept { return formManager_; }
    void setEngineDialogs(std::unique_ptr<BEngineDialogs> dialogs) noexcept { engineDialogs_ = std::move(dialogs); }
    BEngineDialogs* engineDialogs() const noexcept { return engineDialogs_.get(); }
    // What the engine keeps for its user interface (engine_gui_state.h).
    BEngineGuiState guiState;
    // The last waveform overview of a zone and the current instrument's
    // display block (engine/edit/zone_display_caches.h).
    BZoneOverviewCache zoneOverviewCache;
    BWaveformDensityCache waveformDensityCache;
    BInstrumentDisplayCache instrumentDisplayCache;
    void setEngineReady(bool ready) noexcept { engineReady_.store(ready ? 1 : 0); }
    BBank& rack() const noexcept { return *rack_; }
    // The undo store (not owned; null: the engine's own, which keeps its
    // files in a folder of its own), the object synchronisation and the
    // script events' receiver (not owned; null: none). Set before the rack
    // is used.
    void setUndoStore(BUndoStore* store) noexcept { undoStore_ = store; }
    BUndoStore* undoStore() const noexcept { return undoStore_ ? undoStore_ : ownUndoStore_.get(); }
    // The engine's own BObjectSynchroniser serves while none is set.
    void setObjectSync(BObjectSync* sync) noexcept { objectSync_ = sync; }
    BObjectSync* objectSync() const noexcept { return objectSync_ ? objectSync_ : ownObjectSync_.get(); }
    void setScriptEventSink(BScriptEventSink* sink) noexcept { scriptEventSink_ = sink; }
    BScriptEventSink* scriptEventSink() const noexcept { return scriptEventSink_; }
    // The editing layer's group duplication (not owned; null: none).
    void setGroupEditing(BGroupEditing* editing) noexcept { groupEditing_ = editing; }
    // The binding of voices to group objects (not owned; null: the engine's
    // own BEngineVoiceBinding, which serves unless one is set).
    void setVoiceBinding(BVoiceBinding* binding) noexcept { voiceBinding_ = binding; }
    BVoiceBinding* voiceBinding() const noexcept
    {
        return voiceBinding_ ? voiceBinding_ : ownVoiceBinding_.get();
    }
    BGroupEditing* groupEditing() const noexcept { return groupEditing_; }
    // The modulation and effect layers' part of the object synchronisation
    // (not owned; null: the object model's own behaviour, object_services.h).
    // Set before the rack is used.
    void setModulatorServices(BModulatorServices* services) noexcept { modulatorServices_ = services; }
    BModulatorServices& modulatorServices() const noexcept
    {
        return modulatorServices_ ? *modulatorServices_ : defaultModulatorServices();
    }
    void setEffectServices(BEffectServices* services) noexcept { effectServices_ = services; }
    BEffectServices& effectServices() const noexcept
    {
        return effectServices_ ? *effectServices_ : defaultEffectServices();
    }
    // The audio thread's side of the group synchronisation, at the start of
    // each block: one try of the object lock; when it is owned and the voice
    // re-binding request is set, every active voice is re-bound and the
    // request cleared. Never waits; the request stays for the next block
    // when the lock is taken.
    void rebindRequestedVoices() noexcept;

    // --- Active voices (voice_activation.cpp) ------------------------------------
    // Audio thread, or under the engine lock. A voice is a record of
    // voicePool; the pool's in-use list is the list of active voices (head
    // the oldest, tail the newest).
    //
    // Enters a voice bound to its zone and linked into the active list into
    // the counters: slot (its no-voices event cleared for the first voice),
    // note counts, group, mute group, program, instrument bus and group bus,
    // sample user count; an empty list before it clears noVoicesEvent.
    // Audition voices skip the slot, note, group and program counters. False
    // when the group refuses it: its render resources are released and the
    // slot count restored (the slot event set when it is back at 0).
    bool activateVoice(BVoice& voice) noexcept;
    // Takes a voice out of every counter (none goes below 0) and out of the
    // active list, returning its DSP block; noVoicesEvent is set when the
    // list becomes empty.
    void freeVoice(BVoice& voice) noexcept;
    // Two instruments traded addresses: every voice playing at `a` now
    // plays at `b` and the other way round, their note counts with them, so
    // that freeing a voice finds the program it plays. Under the slot or
    // engine lock (no block renders meanwhile).
    void exchangeVoiceAddresses(int32_t a, int32_t b) noexcept;
    // The render layers' part of a voice's start and free (not owned; null:
    // the engine's own BEngineVoiceLifecycle). Set while no audio block runs.
    void setVoiceLifecycle(BVoiceLifecycle* lifecycle) noexcept { voiceLifecycle_ = lifecycle; }

    // Prepares `voice` for zone `zoneIndex` of the instrument at `address`
    // (voice_zone_binding.cpp): the zone counted as played; a sample not in
    // memory asked of the loader (false while it may not start yet); the
    // interpolation tables; sample, modulation items and mute group; pitch
    // 2^((key - root) / 12) when the group follows the keyboard; the key
    // fade and the zone's other fades into fadeGain (previous gain × fade)
    // and gain (fade × zone volume × previous gain); pan zone + voice within
    // -1 .. 1; reversed for a reversing group of source mode 0, 3, 6, 7 or 8;
    // the played range and the play start (minus the end offset when
    // reversed); the envelopes reset. The caller sets key, velocity, gain
    // and pan first. False, for a voice that must not start: no such zone
    // or group, no sample, a refused pending zone, a sample still loading, or
    // one shorter than 4 frames. `startShift` (frames, 0 or more) moves the
    // voice's own play start that far into the zone: its start for a voice
    // that plays forward, its end for a reversed one; the zone keeps its
    // bounds. Audio thread, or under the engine lock.
    bool bindVoiceToZone(BVoice& voice, int32_t zoneIndex, int32_t address, int32_t startShift = 0) noexcept;
    // The loader's and render's part of that (not owned; null: every sample
    // in memory, no tables, items or fades). Set while no audio block runs.
    void setVoiceZoneServices(BVoiceZoneServices* services) noexcept { voiceZoneServices_ = services; }
    // Set while samples load on the calling thread instead of the
    // background loader.
    uint8_t directLoadMode = 0;
    // Raised when a stream region's shared claim count went below 0 (a
    // claim given back more often than it was taken). Any thread.
    std::atomic<bool> regionClaimUnderflow{false};
    // Stream windows filled with silence because their region had not
    // arrived from disk yet (the reader never waits for it). Any thread.
    std::atomic<int64_t> streamUnderruns{0};

    // --- Voice start and the active lists (engine/voices/voice_start.cpp) --------
    // Starts a voice for zone `zoneIndex` of the instrument at `address` from
    // `note` (key and velocity -1: the note's): the group's per-note sources
    // take their values, a voice from the pool is prepared with the note's
    // start offset (the zone itself is never changed), entered into the
    // counters and the note's voice list, and given the note's volume,
    // pitch, pan and fade and its pitch ratio. False, leaving lists, counts
    // and zone unchanged, when the pool is empty, the time-stretch engine
    // grants no voice, or the preparation or the sample reading fails.
    // Audio thread (render context 0), or under the engine lock.
    bool startZoneVoice(int32_t address, int32_t zoneIndex, BNoteRecord& note, int32_t key = -1,
                        int32_t velocity = -1) noexcept;
    // The render layers' part of a start (not owned; null: defaults of
    // voice_start.h). Set while no audio block runs.
    void setVoiceStartServices(BVoiceStartServices* services) noexcept { voiceStartServices_ = services; }
    BVoiceStartServices& voiceStartServices() const noexcept;
    // Empties the voice, note and event lists: address < 0 everything (then
    // every other record list too); otherwise the records of one instrument,
    // or with `wholeSlot` those of all 128 instruments of rack slot
    // `address`. Voices are unlinked without their free's bookkeeping (free
    // them first where it counts). Every note record goes back to its pool
    // with nothing left pointing at it (dropPendingEvents) and its key shows
    // released on the keyboards. Under the engine lock, or for a rack slot
    // where its lock hands the slot over (the audio thread, or audio not
    // running).
    void clearActiveLists(int32_t address, bool wholeSlot) noexcept;
    // The queued events of the same records, which no dispatch has reached
    // yet: the nodes of the event queues and of the MIDI input that name
    // them (a release also leaves its note, a wait ends and lets go of its
    // note), the note records not yet started and the editor keyboard's
    // entries meant for them. Events of the multi and of no single
    // instrument go only with address < 0. A script's asynchronous
    // operations stay, in flight or completed: a script recompiled under the
    // lock still hears of them (dropInstrumentEvents takes them when the
    // instrument goes). Same threads.
    void dropPendingEvents(int32_t address, bool wholeSlot) noexcept;
    // Everything still queued for the instrument at `address`, which is
    // going: its pending events as above, and its scripts' asynchronous
    // operations with their completions and its instrument events, which
    // would otherwise reach whatever instrument comes to the address next.
    // Nothing for an address outside the rack. Inside an engine job (the
    // program's destruction posts it) or under the engine lock.
    void dropInstrumentEvents(int32_t address) noexcept;
    // The engine's random generator: one state, drawn only by the audio
    // thread (state × 196314165 + 907633515).
    uint32_t randomState = 0;

    // --- Note dispatch (engine/midi/note_dispatch.cpp) ----------------------
    // Decides which zones of its instrument a note record plays and starts
    // one voice per zone through the voice starter, counting each in the
    // note's voice count. Nothing for an ignored note or a muted slot; a slot
    // being edited (lock count above 0) keeps only the key records. The
    // instrument's scripts see the note first and may ignore it. Audio
    // thread; reads the key table without waiting.
    void dispatchNote(BNoteRecord& note) noexcept;
    // The zone voice start (not owned; null: the engine's own
    // startZoneVoice) and the scripts' note callbacks (not owned; null:
    // none). Set while no audio block runs.
    void setZoneVoiceStarter(BZoneVoiceStarter* starter) noexcept { noteDispatch.voiceStarter = starter; }
    void setScriptNoteCallbacks(BScriptNoteCallbacks* callbacks) noexcept
    {
        noteDispatch.scriptCallbacks = callbacks;
    }
    BNoteDispatchState noteDispatch;

    // --- Voice render (engine/voices/voice_render.cpp) --------------------------
    // The selectors, metering switch, watched position, per-thread buffers and
    // services of the voice render (voice_render.h).
    BVoiceRenderState voiceRender;

    // --- Timed events (engine/midi/engine_event_dispatch.h) -----------------
    // The event queues with the dispatch list and the dispatch's callees, and
    // the MIDI input tables. Audio thread (the GUI and render read the
    // tables).
    BEngineEventQueues engineEvents;
    BMidiInputTables midiInputTables;

    // --- MIDI routing, event nodes and scheduled MIDI (engine/edit) ------------
    // What carries a MIDI event of the engine's MIDI input into the rack
    // slots listening to it (midi_routing.h), the allocators of the event
    // nodes (event_nodes.h) and the routing's state (controller values per
    // channel and key, activity marks, the asynchronous and instrument event
    // pools). Audio thread unless said otherwise; nothing here allocates,
    // locks or waits.
    //
    // Queues a note record (`time` in 1/1024 frames) for every instrument
    // that listens to the event.
    void routeNoteOn(BEngineEvent& event, int32_t key, int32_t velocity, int32_t time,
                     const int32_t (&extras)[4]) noexcept;
    // Queues a note-off for every held note of the key the event releases.
    void routeNoteOff(BEngineEvent& event, int32_t key, int32_t releaseVelocity, int32_t time) noexcept;
    // Queues a controller event (poly pressure, controller, channel
    // pressure, pitch bend, RPN, NRPN) for every instrument that listens.
    void routeControllerEvent(BEngineEvent& event, int32_t type, int32_t data1, int32_t data2,
                              int32_t time) noexcept;
    // Applies one queued controller event to its instrument's slot.
    void applyControllerEvent(BEngineEvent& event) noexcept;
    // Turns the pending pitch bend, pressure, parameter numbers and
    // controllers of the MIDI input tables into controller events.
    void emitPendingControllerEvents(int32_t callerValue1, int32_t callerValue2) noexcept;
    // Allocators: a node of its pool in its initial state; null when the
    // pool is empty.
    BNoteRecord* newNoteEvent() noexcept;
    // Gives a note record back to the note pool, taking it out of its
    // instrument's note list first. Its voices must have left it.
    void returnNoteRecord(BNoteRecord& note) noexcept;
    // Copies the held notes of the instrument open in the editor into its
    // note table when they changed since the last copy (BProgram::noteTable);
    // nothing without such an instrument. Audio thread, or under the engine
    // lock; allocates nothing.
    void publishHeldNotes() noexcept;
    BEngineEvent* newReleaseEvent() noexcept;
    BEngineEvent* newControllerEvent() noexcept;
    BEngineEvent* newScheduledMidiEvent() noexcept;
    BEngineEvent* newListenerEvent() noexcept;
    // A script event node in its initial state (time 0, no objects, value
    // -1.0, no link, both counters 1); null when the pool is empty.
    BScriptEventNode* newScriptEvent() noexcept;
    // Queues release events for the held notes of the released note; true
    // when at least one was queued.
    bool releaseHeldNotes(BEngineEvent& noteOff) noexcept;
    // Hands the due events of the MIDI input queue to the MIDI dispatch and
    // ages the others; once per sub-block of `frames` frames.
    void dispatchScheduledMidiEvents(int32_t frames) noexcept;
    // Asynchronous operations of the scripts: false for id -1 or a full
    // pool. The completion (audio thread, or a control thread under the
    // engine lock) stores the result in the first pending node of the id.
    bool queueAsyncEvent(int32_t channel, int32_t address, int32_t value, int32_t operationId) noexcept;
    void completeAsyncEvent(int32_t operationId, int32_t result) noexcept;
    // An instrument event for `address` (its scripts were initialised);
    // false when the pool is full.
    bool queueInstrumentEvent(int32_t address, int32_t value) noexcept;
    // `frames` sample frames of a playing event in output frames; false,
    // with `result` = `frames`, when the event is not found or its speed is
    // not a positive finite number.
    bool eventFramesToOutputFrames(int32_t eventId, int32_t address, int32_t frames,
                                   int32_t& result) const noexcept;
    // Stamps the residency of the instrument's samples and sorts the
    // resident-sample list. Control thread; takes the sample pool's lock.
    void touchSamples(BProgram& instrument);
    // The thread-local slot that marks a thread whose stack was locked into
    // memory; answers its index (once per process). Any thread.
    static uint32_t allocateThreadSlot() noexcept;
    BMidiRoutingState& midiRoutingState() const noexcept { return *midiRoutingState_; }

    // A fast release of `voice` at `frame` of the block (voice_control.h's
    // requestVoiceRelease), its modulators released through the layer set
    // with setVoiceReleaseModulation (null: the engine's own
    // BEngineVoiceReleaseModulation). Audio thread, or under the engine lock.
    void requestVoiceRelease(BVoice& voice, int32_t argument, int32_t frame) noexcept;
    void setVoiceReleaseModulation(BVoiceReleaseModulation* modulation) noexcept { voiceRelease_ = modulation; }
    // The note-off of `voice` (voice_note_off.h's noteOffVoice) through the
    // layer set with setNoteOffModulation (null: the engine's own
    // BEngineNoteOffModulation). Audio thread, or under the engine lock.
    void noteOffVoice(BVoice& voice) noexcept;
    void setNoteOffModulation(BNoteOffModulation* modulation) noexcept { noteOffModulation_ = modulation; }
    // Sets the voice's output and adds that path's latency to its start
    // delay (voice_control.h's setVoiceOutput with the voice's instrument and
    // the rack's output strips). Audio thread, or under the engine lock.
    void setVoiceOutput(BVoice& voice, int32_t output) noexcept;
    // Sets `field` to `value` on the notes of the instrument at `address`
    // and on its active voices (newest first) that `selector` picks: below
    // 0x80000000 an event id, with the top bit the records sharing one of
    // the low 31 bits with their event groups, 0xFFFFFFFF all. Always false.
    // Audio thread.
    bool setNoteVoiceField(BNoteVoiceField& field, uint32_t selector, int32_t address, int32_t value) noexcept;
    // Hands `value` to the modulation item driving `target` of the oldest
    // active voice with the group and address of `voice` that has one
    // (BVoiceModItem::receive with that voice and the item's index). False
    // when no voice has such an item. Audio thread.
    bool forwardToVoiceModulator(const BVoice& voice, const BSoundObj* target, int32_t value) noexcept;

    // Sizes the voice pool and each processing thread's four note pools to
    // `count` records (voiceCapacity follows): growing links the new chunk
    // in through a synchronous engine job; shrinking releases chunks in
    // place and so needs the engine lock. False, changing nothing, for a
    // negative count, a shrink without the engine lock or one that would
    // release a record in use, or memory that cannot be had (pools already
    // resized stay so). Control thread.
    bool resizeVoicePool(int32_t count);
    // Makes the block-buffer ring hold two buffers for each of
    // `voiceChannels` channels, moving the active voices' buffers into it
    // inside a synchronous engine job. False, changing nothing, when the
    // memory cannot be had or the count is negative. Control thread.
    bool resizeBlockBufferRing(int32_t voiceChannels);

    ChunkedRecordPool<BVoice> voicePool;
    // The block buffers voices take two per channel of their sample.
    BBlockBufferRing blockBuffers;
    int32_t activeVoiceCount = 0;
    int32_t startedNoteCount = 0;
    int32_t slotNoteCounts[BBank::kSlotCount] = {};
    int32_t addressNoteCounts[BBank::kSlotCount * BProgramContainer::kPrograms] = {};
    // Where voices' DSP blocks come from and go back to (null: none yet);
    // resizeVoiceDspMemory makes it.
    BPoolMem* voiceMemoryPool = nullptr;
    // Sizes the voice DSP pool for the rack (voice_dsp_memory.h). The first
    // call makes the pool; a changed size makes a new one and exchanges it
    // inside a synchronous engine job that clones every playing voice's
    // copies into a block of the new pool (panner and cabinet working memory
    // moved with its contents), then frees the old pool. The pool is fixed:
    // the audio thread never adds a page. False when the new pool's memory
    // cannot be had (the old pool stays). Control thread.
    bool resizeVoiceDspMemory();
    // The layers' part of binding voice copies (not owned; null: the
    // engine's own BEngineVoiceCopyHooks). Set while no audio block runs.
    void setVoiceCopyHooks(BVoiceCopyHooks* hooks) noexcept { voiceCopyHooks_ = hooks; }
    BVoiceCopyHooks& voiceCopyHooks() const noexcept;
    // The byte the audition start clears when its voice starts.
    uint8_t auditionPending = 0;

    // --- Instruments ------------------------------------------------------------
    // After an instrument was read: under the slot lock of its slot, clears
    // its per-key counters and hands each script slot's stored variables to
    // its processor as pending values (emptying them), then queues a kind-1
    // script event per processor and applies the values. Nothing for a
    // negative address or one without an instrument. Control thread.
    void restoreScriptState(int32_t address);
    // Queues the persistence_changed callback of script slot `slot` of the
    // instrument at `address` (a kind-14 script request: the rack slot's
    // MIDI channel minus 1, a fresh stamp), as a synchronous engine job, so
    // that the audio thread alone touches its request queues; an unfinished
    // request for the same slot already queued stands for it. False when
    // there is no such instrument or the request pool is empty. Control
    // thread, with or without the slot lock.
    bool queueScriptSlotEvent(int32_t address, int32_t slot) noexcept;
    // The rack's delivery of a queued script event (kinds 13 and 14). Audio
    // thread.
    void deliverQueuedScriptEvent(BScriptEvent& event) noexcept;
    // Removes every per-address record of `address`. Control thread, under
    // the engine or slot lock.
    void removeAddressRecords(int32_t address) noexcept;
    // The path itself when the file exists; else the replacement the user
    // chose for it in the engine's set of unresolved files, when there is
    // one and it exists; else an empty path. Never fails. Control thread.
    BPath resolveFilePath(const BPath& path);
    // Hands a script MIDI object its new storage: an engine job swaps it
    // with the object's (so `storage` holds the old one afterwards, for the
    // caller to release) and sets the cursor to -1; with `rename` the object
    // then takes `name`. Control thread or the "Script" thread.
    void publishMidiSequence(BScriptMidiObject& object, BScriptMidiStorage& storage, const char* name,
                             bool rename);

    // --- The editing frame's hand-overs (engine/edit/instrument_changes.cpp,
    // engine/midi/engine_request_table.cpp) -------------------------------------
    // After an edit of the instrument at `address`: marks it modified (with
    // the editor's change notice) below 8192, requests one refresh event from
    // the audio side, and unless "disableUndo" is on records a snapshot of the
    // whole instrument as an undo step of `kind` with the two values (kinds
    // below 10 with equal values merge, undo_store.h). Addresses of 8192 and
    // above (output strips) only request the refresh. Control thread.
    void instrumentChanged(int32_t address, int32_t kind, int32_t value1, int32_t value2);

    // --- Modulation assignment (engine/edit/modulation_assignment.cpp) --------
    // Dropping a modulation source on a control of group `group` adds it to
    // every edit-selected group, the copies sharing one new link id
    // (BProgram::nextModulationLinkId). Another group takes it only where
    // the addressed module (`subIndex` >= 0: the insert effect of a
    // destination 23 .. 122, the internal modulator of a modulator
    // destination) is the same kind as in `group`; a group without a free
    // slot is skipped. Under the instrument's slot lock; the blocks' names
    // are handed over and the modulator objects rebuilt through the object
    // synchronisation. 0, or -1 with nothing changed. GUI thread.
    //
    // A new internal modulator (1 LFO, 2 envelope, ...; `subKind` the LFO
    // waveform or envelope type) with the one target.
    int32_t addInternalModulator(int32_t address, int32_t group, int32_t kind, int32_t subKind, int32_t destination,
                                 int32_t subIndex);
    // A further target of internal modulator `slot` of `group` and of its
    // linked copies (only `group`'s with `thisGroupOnly`). -1 when the
    // modulator is not in use, or when a copy already has 16 targets (then
    // no group changes).
    int32_t addModulatorTarget(int32_t address, int32_t group, int32_t slot, int32_t destination, int32_t subIndex,
                               bool thisGroupOnly);
    // A new external source of `source` kind (4: MIDI controller
    // `controller`) with the one target; pitch bend, aftertouch and
    // controllers enter the instrument's source index.
    int32_t addExternalSource(int32_t address, int32_t group, int32_t source, int32_t controller,
                              int32_t destination, int32_t subIndex, bool thisGroupOnly);
    // Inserts the point (x, y) into the curve of target `target` of
    // modulator `slot` (0 .. 15 internal, 16 .. 47 external) between two of
    // its points: its index, or -1 (no such active target or curve, a full
    // curve of 32 points, or x not below the last point's).
    int32_t insertCurvePoint(int32_t address, int32_t group, int32_t slot, int32_t target, float x, float y);
    // Removes point `point` of that curve, the later ones moving down: 0, or
    // -1 (no such active target or curve, or no such point).
    int32_t removeCurvePoint(int32_t address, int32_t group, int32_t slot, int32_t target, int32_t point);
    // Sets one field of point `point` of that curve: its x (kCurveX), its y
    // (kCurveY) or the curvature of the segment that starts at it
    // (kCurveCurvature). 0, or -1 as removeCurvePoint and for another field.
    // The caller keeps the points in order of x.
    static constexpr int32_t kCurveX = 0, kCurveY = 1, kCurveCurvature = 2;
    int32_t setCurvePoint(int32_t address, int32_t group, int32_t slot, int32_t target, int32_t point,
                          int32_t field, float value);
    // The scripts' lookup by name, byte for byte: for slot -1 the first
    // modulator in use so named (internal 0 .. 15, then external 16 .. 47);
    // for an internal modulator in use the first of its targets so named;
    // else -1.
    int32_t findModulatorByName(int32_t address, int32_t group, int32_t slot, const char* name) const noexcept;
    // The name of internal modulator `slot` (0 .. 15) or of external source
    // slot - 16 of the group, in the system code page; with `target` 0 or
    // more (internal modulators) the name of that target. Null when there is
    // no such module in use (or target).
    const char* moduleName(int32_t address, int32_t group, int32_t slot, int32_t target) const noexcept;
    // Renames it; the name no longer follows the destination (automatic
    // naming off). False, nothing changed, when moduleName answers null.
    bool setModuleName(int32_t address, int32_t group, int32_t slot, int32_t target, const char* name);

    // --- Effect slot types and effect order (engine/edit/effect_slot_edits.cpp)
    // The type setters write parameter blocks (reset to every kind's
    // defaults first; a filter's `subKind` is its filter type) and rebuild
    // the chain's effect objects through the object synchronisation; types
    // 17, 18, 19 and codes outside 0 .. 34 are refused everywhere, and a
    // chain holds the surround panner (6) at most once. GUI thread.
    //
    // Fills the empty slot `slot` of the groups `groups` names (an index; -1
    // the edit-selected groups; below -1 every group), then the channel-
    // dependent effects follow. False for a refused type or no instrument.
    bool setGroupEffectType(int32_t address, int32_t slot, int32_t type, int32_t subKind, int32_t groups);
    // Slot `slot` of the instrument's insert chain; then the latency.
    bool setInstrumentEffectType(int32_t address, int32_t slot, int32_t type, int32_t subKind);
    // Slot `slot` of bus `bus` (0 .. 15; -1 the selected bus, or all 16
    // while editAllBuses is on).
    bool setBusEffectType(int32_t address, int32_t slot, int32_t type, int32_t subKind, int32_t bus);
    // One of the eight FX slots; only types 28 .. 34.
    void setFxSlotEffectType(int32_t address, int32_t slot, int32_t type);
    // Slot 0 .. 3 of an output strip (0 .. 127) with channels; types 5, 6,
    // 12 and 34 are refused. The convolution (33) is set under the engine
    // lock.
    void setOutputEffectType(int32_t strip, int32_t slot, int32_t type, int32_t subKind);
    // Writes the effect panel's two eight-value arrays into the block of
    // slot `slot`: `address` an instrument (chain 1 its insert chain, 0 the
    // FX slots, 3 .. 18 bus chain - 3) or 8192 + an output strip (chain
    // ignored); then that chain's objects are rebuilt. An empty or missing
    // slot changes nothing. Always 0. GUI thread.
    int32_t setEffectSlotArrays(int32_t address, int32_t slot, int32_t chain, const int32_t (&values)[8],
                                const int32_t (&levels)[8]);
    // Moves the effect in slot `from` of group `group` to the insertion
    // position `to` (0 .. 8, between slots); the slots between shift, and
    // the modulation targets and automation of the moved effects follow
    // them. The edit-selected groups move with it when their chains hold
    // the same effects as `group`'s; otherwise `group` alone. Under the
    // slot lock.
    void moveGroupEffect(int32_t address, int32_t group, int32_t from, int32_t to);
    // The same move in the selected bus (chains 3 .. 18; all 16 while
    // editAllBuses is on) or in the insert chain (any other chain).
    void moveInstrumentEffect(int32_t address, int32_t chain, int32_t from, int32_t to);

    // --- Value tables as text (engine/edit/modulation_tables.cpp) -----------
    // Target `target` of modulator `modulator` (0 .. 15 internal, 16 and up
    // external source modulator - 16) of the group, in use and with the
    // shaping its mode selects. GUI thread.
    //
    // Writes its 128 values (the table's in table mode, else the curve at
    // step / 127) as text, complete or not at all. False when there is no
    // such target or the file cannot be written.
    bool exportModulationTable(int32_t address, int32_t group, int32_t modulator, int32_t target,
                               const BPath& path);
    // Reads a table text of 1 byte to 512 KiB into the target's table (table
    // mode only): values clamped to 0 .. 1, steps outside 0 .. 127 skipped,
    // each step and its neighbours marked changed; then shows "%d values
    // imported" with the number of pairs read. True also for an empty path
    // (nothing read); false, the table unchanged, otherwise.
    bool importModulationTable(int32_t address, int32_t group, int32_t modulator, int32_t target,
                               const BPath& path);

    // --- Morph layers and maps (engine/edit/morph_maps.cpp) -----------------
    // A morph layer of the instrument's zones (the selected ones with
    // settings.selectedZonesOnly) under `name`; each zone takes the new
    // layer's id (the smallest free one). 0, or a code of morph_maps.h with
    // `message` saying why: the name is taken ("morph layer name already
    // taken"), two of the zones overlap, or there are none. GUI thread,
    // under the slot lock.
    int32_t createMorphLayer(int32_t address, const std::string& name, const MorphLayerSettings& settings,
                             std::string& message);
    // Whether those zones can make a new layer, before a name is asked for:
    // 0, or the code and `message` createMorphLayer would refuse them with
    // (no zones, a zone in a layer already, overlapping zones). GUI thread.
    int32_t checkMorphLayerZones(int32_t address, bool selectedZonesOnly, std::string& message) const;
    // Whether a morph layer of the instrument has exactly that name.
    bool morphLayerNameTaken(int32_t address, const std::string& name) const;
    // The selected zones become a velocity morph: a layer and a velocity
    // map "[auto] velocity %d", and in each group of the layer's zones a
    // morphing filter on that map in the first free insert slot, driven by
    // velocity from the first free external source. 0, or the layer's code
    // after its message was shown; with kMorphLayerNotAnalysed the morph is
    // made all the same.
    int32_t createVelocityMorph(int32_t address);
    // The instrument's morph layers (maps) become copies of `layers`
    // (`maps`), as the morph dialogs hand them back: zones of a layer that
    // is gone leave it (-1), the maps' tables are rebuilt, and morphing
    // filters whose map is gone refer to none. 0, or
    // kMorphLayerNoInstrument. GUI thread, under the slot lock.
    int32_t setMorphLayers(int32_t address, const std::vector<BDyxMorphGroup>& layers);
    int32_t setMorphMaps(int32_t address, const std::vector<BDyxMorphMap>& maps);
    // The instrument's layer with `layer`'s id takes its analysis settings
    // (smoothing, range, key tracking and root key shift; its zones stay)
    // and is marked changed, and the maps are rebuilt over it. False, and
    // nothing changed, without such a layer; false too when a sample of the
    // layer could not be analysed (its file missing or unreadable), the new
    // settings then kept. GUI thread, under the slot lock.
    bool reanalyseMorphGroup(int32_t address, const BDyxMorphGroup& layer);
    // Brings the instrument's layer up to date: without `force` a layer
    // whose zones are those its member list recorded is left as it is;
    // otherwise the member list is rebuilt and the layer's samples whose
    // stored analysis was run with other settings (every one with `force`)
    // are analysed, inside a "Progress" dialog unless one is showing or
    // nothing needs it, and the maps are rebuilt over the new analysis.
    // False when an analysis failed. Control thread; takes the slot lock.
    bool updateMorphLayer(int32_t address, bool force, BDyxMorphGroup& layer);
    // Analyses the distinct samples of the layer's zones (all of them with
    // `force`, else those not analysed with the layer's settings) on the
    // calling thread and min("numCPUs", 16) - 1 "DyxAnalyzeAuxThread"
    // workers, reporting "analyzing sample %d / %d" to `progress` when
    // given. False when a sample could not be analysed. It replaces tables
    // the maps' layer nodes point to: under the slot lock, the maps rebuilt
    // before it is released (as updateMorphLayer does).
    bool analyseMorphLayer(int32_t address, bool force, const BDyxMorphGroup& layer,
                           QGLProgressDialogFrontend* progress);
    // updateMorphLayer without force for each layer of the instrument, then
    // zones naming no layer leave it (-1). The instrument refresh's check.
    void checkMorphLayers(int32_t address);

    // --- Zone envelope points (engine/edit/zone_envelope_points.cpp) --------
    // Envelope `slot` (0 .. 15) of zone `zone` of the instrument at
    // `address`. Point reads and point edits go through the working copy
    // (zoneLevelEnv): loaded from the slot unless it holds that slot with
    // uncommitted edits, and committed (swapped into the slot between two
    // audio blocks, at once while locked) unless `noCommit`, so that a drag
    // commits once. Whole-list operations replace the slot's points the
    // same way and invalidate the working copy. Indices outside the points
    // change nothing. GUI thread.
    void loadEnvelopeWorkingCopy(int32_t address, int32_t zone, int32_t slot);
    void commitEnvelopeWorkingCopy(int32_t address);
    void invalidateEnvelopeWorkingCopy() noexcept;
    // The value at `position` (0 before the first point, the last value
    // after the last); `cache` as for evaluateZoneEnvelopePoints.
    float evaluateZoneEnvelope(int32_t address, int32_t zone, int32_t slot, double position, float* cache);
    float zoneEnvelopePointCurve(int32_t address, int32_t zone, int32_t slot, int32_t point);
    int32_t zoneEnvelopePointPosition(int32_t address, int32_t zone, int32_t slot, int32_t point);
    float zoneEnvelopePointValue(int32_t address, int32_t zone, int32_t slot, int32_t point);
    void setZoneEnvelopePointCurve(int32_t address, int32_t zone, int32_t slot, int32_t point, float curve,
                                   bool noCommit);
    void setZoneEnvelopePointValue(int32_t address, int32_t zone, int32_t slot, int32_t point, float value,
                                   bool noCommit);
    // Moves a point (snapped to the nearest slice start with `snap` and a
    // grid), held 32 frames after the one before and, unless the later
    // points move with it by the same distance, 32 frames before the next.
    void moveZoneEnvelopePoint(int32_t address, int32_t zone, int32_t slot, int32_t point, int32_t position,
                               bool moveFollowing, bool snap, bool noCommit);
    // A point before the first at or after `position` (a negative one adds
    // nothing), held 32 frames from the one before. 0.
    int32_t insertZoneEnvelopePoint(int32_t address, int32_t zone, int32_t slot, int32_t position, float value,
                                    bool snap);
    // Removes a point other than the first. 0.
    int32_t deleteZoneEnvelopePoint(int32_t address, int32_t zone, int32_t slot, int32_t point);
    // One random level per slice of the zone's grid: 0; -1 without a grid,
    // without slices or for an unassigned envelope.
    int32_t randomZoneEnvelopeFromSlices(int32_t address, int32_t zone, int32_t slot);
    // The sample editor's selection of the zone: its part of the points to
    // the clipboard; cut then keeps the first point and those outside it.
    // Cut answers whether the points changed (not without a selection, nor
    // when none lay inside it).
    void copyZoneEnvelopeSelection(int32_t address, int32_t zone, int32_t slot);
    bool cutZoneEnvelopeSelection(int32_t address, int32_t zone, int32_t slot);
    // The clipboard's points at the selection's start (the edit cursor
    // without a selection), replacing the points they span; none at or
    // after the sample's end. True when the points changed: not with an
    // empty clipboard.
    bool pasteZoneEnvelope(int32_t address, int32_t zone, int32_t slot);
    // Which envelope the working copy holds (all -1: none).
    struct ZoneEnvelopeCopyKey {
        int32_t address = -1;
        int32_t zone = -1;
        int32_t slot = -1;
    } zoneLevelEnvKey;
    // The clipboard of envelope points (not owned; null: the engine
    // clipboard's entry, engineZoneEnvelopeClipboard()).
    BZoneEnvelopeClipboard* zoneEnvelopeClipboard = nullptr;

    // --- Zone envelope slots (engine/edit/zone_envelope_slots.cpp) -----------
    // Envelope `slot` (0 .. 15) of zone `zone` of the instrument at
    // `address`; an envelope plays through an external source of the zone's
    // group of the zone-envelope kind, whose first target is the modulated
    // parameter. Outside the rack, the zones or the slots the getters answer
    // false, -1 or 0 and the setters change nothing. GUI thread.
    // The slot is assigned and holds points.
    bool zoneHasEnvelope(int32_t address, int32_t zone, int32_t slot);
    // Kind 0 volume, 1 pan, 2 the last touched parameter (of this
    // instrument and the zone's group, with a modulation destination). A
    // zone-envelope source on the same destination is reused, else the
    // first free source of the 32 becomes one (pitch starting at intensity
    // 1/6, intensity 0.05, frequency 0.1, unless set once already); the first
    // unassigned slot gets one point at 0 and becomes the displayed one. 0,
    // also when the zone already has an envelope on that source; -1 when
    // refused (nothing changed in the zone).
    int32_t addZoneEnvelope(int32_t address, int32_t zone, int32_t kind);
    // Empties the slot, then makes the group's zones agree with their
    // sources (a slot whose source now names another destination is
    // emptied) and deletes the zone-envelope sources no slot uses. 0.
    int32_t removeZoneEnvelope(int32_t address, int32_t zone, int32_t slot);
    int32_t zoneEnvelopeModulator(int32_t address, int32_t zone, int32_t slot);
    int32_t zoneEnvelopePointCount(int32_t address, int32_t zone, int32_t slot);
    void zoneEnvelopeLoop(int32_t address, int32_t zone, int32_t slot, int32_t& start, int32_t& length);
    // With `snap` and a zone grid with slices both ends move to their
    // nearest slice start, the length at least 32.
    void setZoneEnvelopeLoop(int32_t address, int32_t zone, int32_t slot, int32_t start, int32_t length,
                             bool snap);
    bool zoneEnvelopeLoopActive(int32_t address, int32_t zone, int32_t slot);
    void setZoneEnvelopeLoopActive(int32_t address, int32_t zone, int32_t slot, bool active);
    bool zoneEnvelopeSpeedLock(int32_t address, int32_t zone, int32_t slot);
    void setZoneEnvelopeSpeedLock(int32_t address, int32_t zone, int32_t slot, bool locked);
    // The marked point, -1 for none; the last point (or beyond) stores -1.
    int32_t zoneEnvelopeMarkedPoint(int32_t address, int32_t zone, int32_t slot);
    void setZoneEnvelopeMarkedPoint(int32_t address, int32_t zone, int32_t slot, int32_t point);

    // --- Slice mapping (engine/edit/slice_mapping.cpp) -----------------------
    // A new group "slices mapped" (the zone's group as its model) gets one
    // zone per assignment whose slice lies before the last marker: the
    // shared sample between the slice's two markers (at least 4 frames),
    // the rectangle's keys (clamped, root key the left one) and velocities
    // (127 - row, 1 .. 127), the zone's volume, pan, tune and envelopes but
    // its volume envelopes, and a volume fade through the group's volume
    // zone-envelope source (made for a fade of 0.01 ms or more): fades of
    // the sample rate x `fadeMs` ms (at least 32 frames) in and six times
    // that out, half a slice for slices too short (and for the rest of the
    // call). `mode` has no effect. 0; -1 without slices (nothing changed)
    // or when the instrument can take no more groups or zones. Under the
    // slot lock. GUI thread.
    int32_t mapSlicesToZones(int32_t address, int32_t zone, float fadeMs, int32_t mode,
                             const std::vector<SliceAssignment>& assignments);
    // The selected slices (flag 4), in order, each with the next rectangle.
    int32_t mapSelectedSlices(int32_t address, int32_t zone, float fadeMs,
                              const std::vector<SliceRectangle>& rectangles);
    // Slice s on key keys[s] over all velocities, while keys remain.
    int32_t mapSlicesToKeys(int32_t address, int32_t zone, float fadeMs, int32_t mode,
                            const std::vector<int16_t>& keys);
    // The keys for the zone's slices, one after another: from `firstKey`,
    // or with `search` from the lowest key where all of them are free of
    // the instrument's zones (the sliced zone too), the last below 127.
    // When the search finds none and `movable` is given, it tells whether
    // room would be made by taking the zones' keys below their root keys;
    // with `move` that room is made, each zone in the way starting above
    // the last slice key. Empty without slices or room.
    std::vector<int16_t> findFreeSliceKeys(int32_t address, int32_t zone, int32_t firstKey, bool search,
                                           bool move, bool* movable);

    // --- Zone selection and mapping navigation (engine/edit/zone_selection.cpp)
    // The mapping editor's selection. GUI thread, no lock; a missing
    // instrument or zone changes nothing.
    //
    // Whether the mapping editor shows the zone: always, unless the map
    // shows only the active and the edit-selected groups.
    static bool isZoneVisibleInMap(const BProgram& program, const BZone& zone) noexcept;
    // Clears every zone's selection and the master zone of the instrument;
    // for a negative address of every instrument of the rack.
    void deselectAllZones(int32_t address);
    // Selects every visible zone; the first of them becomes the master zone
    // when the map shows only some groups and there was none; zone 0 when
    // there is still none.
    void selectAllZones(int32_t address);
    // The zone becomes the only selected zone and the master zone (its first
    // active loop shown when it shows none), and with
    // "mapEditAutoSelectGroups" its group the active group.
    void selectOnlyZone(int32_t address, int32_t zone);
    // Flips the zone's selection; the master zone follows (a newly selected
    // zone when there was none; none when the master is deselected).
    void toggleZoneSelection(int32_t address, int32_t zone);
    // Moves (or with `addToSelection` extends) the selection to the nearest
    // visible zone in a direction (+1 higher keys or velocities, -1 lower, 0
    // none) from the selected zone at the edge; the other axis breaks ties.
    // True when a zone was chosen.
    bool selectNeighbourZone(int32_t address, bool addToSelection, int32_t horizontal, int32_t vertical);
    // Makes the zone before (or with `next` after) `zone` in the
    // instrument's zone list the current zone, selected alone; false at the
    // list's ends or without such a zone.
    bool selectAdjacentZone(int32_t address, int32_t zone, bool next);
    // Shifts, or with `stretch` widens or narrows at the top, the ranges of
    // the selected zones by the steps; keys stay inside 0 .. 127,
    // velocities inside 1 .. 127, and a stretched range never inverts. The
    // instrument is refreshed when a range changed; the answer says whether one did.
    bool moveSelectedZones(int32_t address, bool stretch, int16_t keyStep, int16_t velocityStep);

    // --- Mapping editor MIDI capture (engine/edit/map_capture.cpp) ------------------
    // Starts capturing played notes for the instrument: its record of the
    // last two note-ons is emptied and takes two notes again. Mode 1 selects
    // the zone of each played note, mode 2 learns a key or velocity range
    // from two played notes (which of the two, the editor's capture flags
    // say); the record is the same for both. Takes the slot's lock. GUI
    // thread.
    void armSelectByMidi(int32_t address, int32_t mode);
    // Restarts a range learn (armSelectByMidi).
    void resetRangeLearn(int32_t address, int32_t mode) { armSelectByMidi(address, mode); }
    // How many note-ons (0 .. 2) the capture holds since it was armed; with
    // 2, the two keys and velocities, oldest first. 0 without an
    // instrument. Takes the slot's lock. GUI thread.
    int32_t rangeLearnState(int32_t address, int32_t (&keys)[2], int32_t (&velocities)[2]);
    // The velocity of each held key of the instrument (0: not held), read
    // from its published note table, which the watch mark keeps published.
    // Any thread, no lock.
    void getKeyVelocities(int32_t address, int32_t (&velocities)[128]) noexcept;
    // The number of selected slices of the zone (those a slice drop maps);
    // 0 without the zone or slices. GUI thread.
    int32_t countActiveSlices(int32_t address, int32_t zone) const;

    // --- Zone crossfades (engine/edit/zone_crossfades.cpp) -----------------------
    // BProgram::autoCrossfadeZone on the instrument at the address.
    void autoCrossfadeZones(int32_t address, int32_t zone, bool velocity, bool bothSides);
    // Both key fades (with `keys`) or both velocity fades of the zone become 0.
    void clearZoneCrossfade(int32_t address, int32_t zone, bool keys);

    // --- Groups: adding and finding them (engine/edit/group_edits.cpp) -----------
    // Appends a group to the instrument and answers its index (-1: no
    // instrument, or no room). It is edit-selected when every group before
    // it was; a channel count of 0 or more is set with its default routing.
    // Unless `lockHeld`, the slot lock is taken here; with it, the caller
    // holds it and the lists change through engine jobs. Control thread.
    int32_t addGroup(int32_t address, int32_t channelCount, bool lockHeld);
    // Whether the address is the current instrument and the group its
    // current (active) group.
    bool isCurrentGroup(int32_t address, int32_t group) const noexcept;
    // The first group whose name equals `name` byte for byte; -1 none.
    int32_t groupIndexByName(int32_t address, const std::string& name) const;
    // The group's name; "<non-existing group>" (groupNameText: an empty
    // text) for a missing instrument or group.
    std::string groupName(int32_t address, int32_t group) const;
    BString groupNameText(int32_t address, int32_t group) const;

    // --- Groups and zones: removal and group settings (engine/edit/group_removals.cpp)
    // Each takes the instrument's slot lock (the engine lock for a negative
    // address) where it changes the lists. GUI thread.
    //
    // Removes the zone (the tree services' zone remover); a group left
    // without zones plays no channels any more. With `refresh` the
    // instrument is refreshed. 0.
    int32_t removeZone(int32_t address, int32_t zone, bool refresh);
    // Removes an empty group. 0; -1 no instrument, an index outside or a
    // failure; -2 the last group; -3 a group that still holds zones. The
    // current group keeps naming the same group (0 when it was this one).
    int32_t removeGroup(int32_t address, int32_t group);
    // Removes every group without zones, keeping one group when all are
    // empty; the current group stays current at its new index (0 when it
    // went).
    void removeEmptyGroups(int32_t address);
    // Removes groups with their zones: group `group`, or for a negative
    // index the selected groups and the current one, as
    // copyGroupsToClipboard takes them (one group always stays). Unless
    // `noConfirmation`, groups holding zones are removed only after the user
    // agreed, asked before any lock is taken.
    void removeGroups(int32_t address, bool noConfirmation, int32_t group);
    // Removes every selected zone, then deselects all and refreshes.
    void removeSelectedZones(int32_t address);
    void setGroupName(int32_t address, int32_t group, const std::string& name);
    // The group's mute, with every group's effective mute, in one engine job.
    void setGroupMute(int32_t address, int32_t group, bool on);
    // While set, notes play only in the current group and the soloed ones.
    void setGroupSoloMode(int32_t address, bool on);
    // One cell of the group's routing table for the instrument's output
    // channel count (1 .. 16; any other count changes nothing).
    void setGroupChannelRouting(int32_t address, int32_t group, int32_t input, int32_t output, int32_t value);

    // --- The up/down mix matrix and the morph display (engine/edit/up_down_mix.cpp)
    // The matrix of a group: one routing code per (group channel, output
    // channel) pair, 0 not routed, 1 .. 6 the levels of the voice output
    // stage. It lives in the group's routing table for its routed channel
    // count (BGroup::routedChannelCount). 0 for a missing instrument or
    // group, a channel count outside 1 .. 16 or a pair outside the table. A
    // table that sets no cell answers what the render plays for it: 4 from
    // channel k to output k, 0 elsewhere. GUI thread.
    int32_t upDownMixCode(int32_t address, int32_t group, int32_t input, int32_t output) const noexcept;
    // Sets one code; false, nothing changed, for a code outside 0 .. 6 or a
    // pair outside the table. In a table that sets no cell the first edit
    // writes the diagonal it plays first. The caller records the edit
    // (instrumentChanged). GUI thread, under the instrument's slot lock.
    bool setUpDownMixCode(int32_t address, int32_t group, int32_t input, int32_t output, int32_t code);
    // The meter positions (0 .. 1) of the channels of group `group`'s
    // voices while it is the edited group of the focused instrument; 0 for
    // the others. Asking turns the group's level display on, so that the
    // voice render collects them from its next block on; `levels` is
    // always filled. GUI thread.
    void groupChannelLevels(int32_t address, int32_t group, float (&levels)[16]) noexcept;
    // The morph effect whose transfer and layers the display record shows:
    // the one in insert slot `slot` of group `group` of the instrument at
    // `address`. GUI thread.
    // Choosing another effect empties the record, which held the old one's.
    void selectMorphFilterDisplay(int32_t address, int32_t group, int32_t slot) noexcept;
    // Empties the display record (no layers, a zero transfer) until the
    // watched effect plays again: after its map or the instrument's morph
    // layers and maps changed. GUI thread.
    void clearMorphDisplay() noexcept;

    // --- A zone's sample range and a new sample (engine/edit/zone_sample_reset.cpp)
    // Holds the zone's played range and its loops inside its sample under
    // the slot lock; true when anything moved. False for a missing zone or
    // one without a sample.
    bool clampZoneSampleRange(int32_t address, int32_t zone);
    // After the zone's sample was exchanged: the sample's file facts are
    // read again, the zone's sample-dependent settings (played range,
    // start-modulation range, slices and grid, tempo, the sample editor's
    // marks, the loop snap) return to those of a new zone, its loops are
    // held inside the sample, it is deselected, and a cached overview of it
    // is forgotten. 0; -1 when the zone has no sample.
    int32_t resetZoneForNewSample(int32_t address, int32_t zone);

    // --- The sample editor's range edits and sample exchange
    // (engine/edit/sample_range_edits.cpp, sample_processing.cpp) ---------------
    // On zone `zone` of the instrument at `address`, its selection and edit
    // cursor (BZoneEditorState). Destructive edits run in a
    // BSampleEditTransaction; when one cannot begin or commit the user sees
    // "Could not perform editing. Write protected?" and the selection and
    // cursor stay as they were. GUI thread.
    //
    // The selection as the clipboard's sample entry: 0, -1 without a
    // selection (or a zone, or audio the copy can hold).
    int32_t copySampleRange(int32_t address, int32_t zone);
    // Removes the selection (recorded as a cut with `cut`, else a delete):
    // 0, -1 for an empty selection or one of the whole sample.
    int32_t deleteSampleRange(int32_t address, int32_t zone, bool cut);
    // Keeps only the selection: 0, -1 as for the delete.
    int32_t cropSampleRange(int32_t address, int32_t zone);
    // Copies the selection and inserts it right after itself, selected:
    // the paste's answer (1 true, 0 false), -1 when the copy is refused.
    int32_t duplicateSampleRange(int32_t address, int32_t zone);
    // Removes the DC offset from the sample of every zone (a negative
    // `zones`: of every selected zone), each sample once. Engine lock.
    void removeDcOffset(int32_t address, int32_t zones);
    // Gives the zone the sample file at `path` (`loaderFlag` is passed on to
    // the loader). With `hot` and a file whose channel count (mono counting
    // as 2) is the group's, outside the beat-machine mode, without a lock;
    // else under the slot lock inside a busy bracket. 0, or -1 (the zone
    // keeps its sample; a failed load tells the user).
    int32_t exchangeZoneSample(int32_t address, int32_t zone, const BPath& path, uint8_t loaderFlag, bool hot);
    // Reads the zone's sample file again (an external program changed it),
    // keeping its loops where they fit: 0. -1 when the zone has no sample
    // or the file no longer reads as one; the zone is then as it was.
    int32_t reloadZoneSampleFile(int32_t address, int32_t zone);
    // Asks for a sample file (the engine dialogs), starting at the current
    // zone's file, and exchanges the current zone's sample for it (locked).
    // True when the zone then plays the chosen file.
    bool chooseZoneSample(int32_t address);
    // The selection start, length and edit cursor; with `snap` and a grid
    // the value (the selection's end for the length) snaps to the nearest
    // slice, and a grid without slices stores nothing. No lock.
    void setSampleSelectionStart(int32_t address, int32_t zone, int32_t value, bool snap);
    void setSampleSelectionLength(int32_t address, int32_t zone, int32_t value, bool snap);
    void setSampleEditCursor(int32_t address, int32_t zone, int32_t value, bool snap);
    // Processes the selection in place: 0 fade in, 1 fade out, 2 silence,
    // 3 normalise, 4 DC offset removal, 5 reverse (other codes change
    // nothing). -1 without a selection, else 0.
    int32_t processSampleRange(int32_t address, int32_t zone, int32_t command);

    // --- Zone loops and the played range (engine/edit/zone_loop_edits.cpp) -----
    // The wave editor's setters on zone `zone` of the instrument at
    // `address`: -1 when the zone has no sample or (loops) the loop index is
    // not 0 .. 7, else 0. A preview call changes the pending value the
    // editor shows; the applied value the voices play follows at once for a
    // sample in memory, and for a sample streamed from disk only on the
    // final call, under the slot lock (a moved start or start-modulation
    // range reloads the sample's start region). Snapping: to the nearest
    // slice with `toSlices` and a grid, else by the zone's loop snap mode.
    int32_t resetLoop(int32_t address, int32_t zone, int32_t loop);
    int32_t setLoopMode(int32_t address, int32_t zone, int32_t loop, int32_t mode);
    // The loop ends at its start + `length` (snapped), at least 4 frames on
    // and cut at the sample's end.
    int32_t setLoopEnd(int32_t address, int32_t zone, int32_t loop, int32_t length, bool forward, bool toSlices,
                       bool preview);
    // The loop starts at `start` (at least 0, snapped); one that would pass
    // the sample's end is shortened, or moved back when it starts beyond it.
    int32_t setLoopStart(int32_t address, int32_t zone, int32_t loop, int32_t start, bool forward, bool toSlices,
                         bool preview);
    // Tuning 2 to the power `exponent`.
    int32_t setLoopTuning(int32_t address, int32_t zone, int32_t loop, float exponent);
    // The alternate flag is kept only in the sampler and direct-from-disk
    // modes (and modes above 8).
    int32_t setLoopCount(int32_t address, int32_t zone, int32_t loop, int32_t count, bool alternate);
    int32_t setLoopCrossfade(int32_t address, int32_t zone, int32_t loop, int32_t crossfade, bool preview);
    // The played start (0 .. length - 4, kept 4 frames before the end), the
    // end offset (0 or below, the end at least 4 frames in and after the
    // start) and the start-modulation range (0 or more, at most the length
    // with `clamp`).
    int32_t setSampleStart(int32_t address, int32_t zone, int32_t start, bool preview, bool toSlices);
    int32_t setSampleEnd(int32_t address, int32_t zone, int32_t endOffset, bool preview, bool toSlices);
    int32_t setSampleStartModRange(int32_t address, int32_t zone, int32_t range, bool preview, bool clamp);

    // --- Waveform overviews (engine/edit/sample_overviews.cpp) -------------------
    // The zone's minimum/maximum pairs for the request's columns, read
    // through the display frame cache (frame by frame below 128 frames per
    // column, else from the 128-frame peak blocks); an identical request is
    // answered from the cache. 0, -1 when the zone has no sample. No lock.
    int32_t readWaveformOverview(BWaveformOverviewRequest& request);
    // The zone's density image, `height` x `width` cells column by column,
    // each column scaled to a largest cell of 1; kept per instrument until
    // its size or zone changes or a sample edit marks it dirty. `image`
    // receives it (null when the zone has no sample or the size is 0). 0.
    int32_t readWaveformDensity(int32_t address, int32_t zone, int32_t width, int32_t height, const float** image);

    // --- Sample preview (engine/edit/sample_preview.cpp) -------------------------
    // The preview's gain, kept as the preference "previewVolume"
    // (-600 x log2(gain), truncated; a gain of 0 or below stores the
    // largest attenuation): the stored value.
    int32_t setPreviewVolume(float gain);
    // Whether a preview can start: nobody holds the engine lock and the
    // preview is idle or finished (0 or 1). GUI thread.
    bool isPreviewFree() const noexcept;
    // Previews the sample file at `path` through the preview zone: nothing
    // while the engine lock is held or a preview is busy (2 or above); a
    // finished preview's sample is released first. A file with slice
    // markers and a tempo plays through the preview's beat machine in time
    // with the multi's tempo (state 4); any other file plays once (state 3),
    // streamed from disk when it is an ordinary or monolith file. A sample
    // listed inside another sampler's file (a foreign path) plays from the
    // file the import library writes of it (ForeignSampleFile), held in
    // memory. Nothing plays when the file cannot be loaded or extracted:
    // the answer is then the sample pool's load error (BSamplePool::kMissing,
    // kCorrupt, ...) for the caller to tell the user; otherwise kLoaded, also
    // when a busy preview let nothing start. GUI thread.
    int32_t previewFile(const BPath& path);
    // What auditionZone plays of zone `zone` of the instrument at `address`
    // (`index` a loop or slice index, -1 none).
    static constexpr int32_t kAuditionWhole = 0;         // the played range; a loop index starts in that loop
    static constexpr int32_t kAuditionLoop = 1;          // loop `index` once
    static constexpr int32_t kAuditionSlice = 2;         // slice `index` to the next slice
    static constexpr int32_t kAuditionSliceLoop = 3;     // slice `index` as an endless loop
    static constexpr int32_t kAuditionSelection = 4;     // the selection, else the edit cursor to the end
    static constexpr int32_t kAuditionSelectionToEnd = 5; // as 4
    static constexpr int32_t kAuditionSelectionLoop = 6; // the selection as an endless loop
    static constexpr int32_t kAuditionRefused = -1;
    // Auditions a part of a zone's sample (kinds above) and answers 0 when
    // the preview was started. kAuditionRefused while the engine lock is
    // held or a preview is busy, for a missing zone, a zone without a
    // sample, a loop index outside 0 .. 7 or an unknown kind. For the last
    // slice or beyond (kinds 2 and 3) nothing plays and the answer is the
    // last slice index that can play (0 with fewer than two markers); kind
    // 6 without a selection plays nothing and answers 6. A sample held in
    // memory is played by its own object; a streamed one is opened again
    // for the preview, preloaded from the preview's start. GUI thread.
    int32_t auditionZone(int32_t address, int32_t zone, int32_t index, int32_t kind);
    // Ends the preview: a playing one (2) is asked to stop (5) and fades out
    // on the audio thread; a finished one (1) gives its sample back and
    // becomes idle (0). GUI thread.
    void stopSamplePreview();
    // Whether the wave editor's audition is of a zone of `program`.
    bool auditionsZoneOf(const BProgram* program) const noexcept;
    // Lets an audition go whose instrument was removed, so that the removed
    // instrument's sample leaves memory with it: a finished audition gives
    // its sample back now, a playing one is asked to stop. The auditioned
    // zone is forgotten. GUI thread, after the removal's lock was released.
    void endRemovedAudition();
    // Gives back the sample of a removed instrument's audition that was
    // still playing when it was let go, once its voice has ended: true when
    // it did. The main window calls it on each tick. GUI thread.
    bool releaseEndedAudition();

    // --- Clipboard pastes and copies (engine/edit/clipboard_pastes.cpp) --------
    // Inserts the clipboard's sample entry at the zone's edit cursor, over
    // its selection when it has one (recorded as a duplicate with
    // `duplicate`, else a paste), the pasted frames selected afterwards. A
    // mismatch of channels, else bit depth, else rate is asked about first
    // (OK/Cancel). False when there was nothing to paste or the user
    // cancelled; true once the edit ran (also when it could not commit).
    bool pasteSampleAudio(int32_t address, int32_t zone, bool duplicate);
    // The selected groups and the current group, as copies (in group
    // order) under the clipboard's groups entry.
    void copyGroupsToClipboard(int32_t address);
    // The selected zones (of group `group` when it is 0 or more) as one copy
    // under the zones entry; nothing is put when there is none.
    void copyZonesToClipboard(int32_t address, int32_t group);
    // Each copied group as a new group at the end, without its zones unless
    // `withZones`: 0, 4 when the clipboard holds nothing readable (nothing
    // changed, no lock) or a group could not be added, else the code of the
    // last copy that could not be read (its group removed again). Under
    // the slot lock.
    int32_t pasteGroups(int32_t address, bool withZones);
    // The copied zones into group `group`: 4 when there is nothing to
    // paste, else the copy reader's code (0 success). Under the slot lock.
    int32_t pasteZonesIntoGroup(int32_t address, int32_t group);

    // --- Zones and instruments from sample files (engine/edit/zones_from_samples.cpp)
    // GUI thread.
    //
    // Gives the sample file at `path` to zone `zone` (-1: a new zone of
    // group `group`; else a zone of that group without a sample) and
    // answers the zone's index, or -1 with nothing changed: no instrument or
    // group, a full instrument, an occupied or foreign zone, a failed load
    // (a zone made by this call is removed again; an existing one stays),
    // or a file that cannot stream into a direct-from-disk group that holds
    // zones (said in a message box). An empty direct-from-disk group takes
    // such a file as a sampler group, switched before the lock. The zone
    // gets the file's time, its default tempo and, in a beat-machine group,
    // its fixed grid; with `refresh` the instrument is refreshed.
    // `loaderAnswer`, when given, receives the sample loader's answer for a
    // file handed to it (a ZoneSampleLoad code; 2 .. 5 for a disk file it
    // could not read after asking the user whether to go on) and stays as
    // it is otherwise.
    int32_t addZoneFromSample(int32_t address, int32_t zone, const BPath& path, int32_t group, bool refresh,
                              int32_t* loaderAnswer = nullptr);
    // The instrument at the address becomes the default instrument with one
    // zone per sample file of `paths` side by side from key 12 (together at
    // most 108 keys, each at least one), sliced loops in a group of their
    // own, and is named after the first file; its undo history starts
    // afresh. 0; -1 when no instrument is there after the reset. A file the
    // sample loader cannot read is skipped, and when the user answers its
    // question not to go on the files after it are left out as well.
    // `report`, when given, receives what the loader told the user.
    struct SampleBuildReport {
        // Files the sample loader could not read and told the user why.
        int32_t toldUnreadable = 0;
        // The user answered the loader's question not to go on loading.
        bool stopped = false;
    };
    int32_t buildInstrumentFromSamples(int32_t address, const std::vector<BPath>& paths,
                                       SampleBuildReport* report = nullptr);
    // One zone from a sample file in group `group` (negative: the active
    // group; a sliced loop gets a group of its own unless the active one is
    // a beat machine following its zones' tempo). The zone's index,
    // addZoneFromSample's -1, or -1 for a file that is not a sample file.
    int32_t addSampleFileAsZone(int32_t address, const BPath& path, int32_t group);
    // The user's default instrument ("zantrel_def.zqi" in the default data
    // folder) at the address when it loads, else an empty instrument, inside
    // the busy bracket. Whether an instrument is there afterwards.
    bool createDefaultInstrument(int32_t address);

    // --- New instruments and banks in the rack (engine/edit/instrument_creation.cpp)
    // A default instrument "New (default)" in the first empty slot from the
    // current rack page on (then from slot 0); the page follows the slot.
    // Its address, or -1 when every slot is occupied.
    int32_t newInstrument();
    // An empty bank in the first empty slot, on its stored output strip,
    // at the default instrument volume. Its slot, or -1.
    int32_t newBank();

    // --- Moving zones and copying group settings (engine/edit/group_moves.cpp)
    // Moves the zone into the group under the slot lock. -1, before any
    // lock, for a missing zone or group, or when the group has a channel
    // count that differs from that of the zone's group. An empty target
    // takes the zone's channel count, a group left empty plays none, and the
    // zone gets the analysis the target's source mode plays by. The caller
    // refreshes the instrument. 0.
    int32_t moveZoneToGroup(int32_t address, int32_t zone, int32_t group);
    // The target group takes every setting, effect, modulator and the name
    // of the source group through the group record, and keeps no zones. The
    // record is read into a new group that replaces the target only when
    // the read succeeded. False (nothing changed) for a missing group, the
    // same group or a failed read.
    bool copyGroupSettings(int32_t address, int32_t source, int32_t target);

    // --- Slices of a zone (engine/edit/slice_grid_edits.cpp) -------------------
    // Each takes the instrument's slot lock (the engine lock for an address
    // below 0), changes the zone's slice list and rebuilds its playback
    // slice table; a zone without a sample (or the index outside) changes
    // nothing. GUI thread.
    // The grid mode (0 none, 1 fixed, 2 automatic); the user slices
    // (flag 1) survive a recomputed grid.
    void setGridMode(int32_t address, int32_t zoneIndex, int32_t mode);
    // A new note unit of a fixed grid: 0; -1 without a sample or a fixed grid.
    int32_t setFixedGridUnit(int32_t address, int32_t zoneIndex, int32_t numerator, int32_t denominator);
    // The zone's tempo in beats per minute (its tempo scaling for the
    // sample's length and measure); a fixed grid is laid out again. 0; -1
    // for a tempo of 0 or below, without a sample, a rate or a measure.
    int32_t setZoneTempo(int32_t address, int32_t zoneIndex, float bpm);
    // Removes one slice, unless it is fixed (flag 8), at 0 or at the sample's end.
    void removeSlice(int32_t address, int32_t zoneIndex, int32_t sliceIndex);
    // Keeps the first and the last slice, and with keepGridSlices every slice
    // that is not a user slice: 0; -1 without a sample or a slice list.
    int32_t clearSlices(int32_t address, int32_t zoneIndex, bool keepGridSlices);
    // Moves a slice: on a fixed grid a fixed slice carries the following
    // non-user slices; otherwise the position is held 32 frames from its
    // neighbours. Unless noCommit, the playback table is rebuilt.
    void moveSlice(int32_t address, int32_t zoneIndex, int32_t sliceIndex, int32_t position, bool noCommit);
    // Selection (flag 4): mode 0 only this slice, 1 toggle, 2 a range.
    void selectSlices(int32_t address, int32_t zoneIndex, int32_t sliceIndex, int32_t mode);
    // Flips the user flag (1) of a slice.
    void toggleUserSlice(int32_t address, int32_t zoneIndex, int32_t sliceIndex);
    // Re-runs the transient slicer on a zone of the automatic grid, keeping
    // its user slices; the caller holds the lock. Rebuilds unless noRebuild.
    void autoSliceZone(int32_t address, int32_t zoneIndex, float sensitivity, float minimumMs, bool noRebuild);
    // The group's tempo-synced speed becomes a tempo scaling of each of its
    // zones (with a sample), the zones of a fixed grid re-sliced; the
    // speed is reset and the group follows its zones' tempo. Nothing for the
    // sampler, direct-from-disk or a group that follows already. The caller
    // holds the lock (the parameter writer, tag 407 set to 22).
    void convertGroupSpeedToZoneTempo(int32_t address, int32_t groupIndex);
    // Moves the loops (the first eight) of the instrument's zones without a
    // slice grid (with a negative selection: of the selected zones only) by
    // `delta` frames: the loop end alone with lengthOnly, else the start
    // with the end kept; then holds them inside the sample and rebuilds.
    void nudgeLoops(int32_t address, int32_t selection, bool lengthOnly, int32_t delta);
    // A slice at exactly `position` (found or inserted), then the rebuild.
    void addSliceAt(int32_t address, int32_t zoneIndex, int32_t position);
    // Writes the zone's slices as a Standard MIDI file (BZone::
    // exportSlicesAsMidiFile): the tempo used, 0.0 without slices or when
    // nothing was written.
    double exportSlicesAsMidi(int32_t address, int32_t zoneIndex, const BPath& path, const std::string& name,
                              const SliceMidiExportSettings& settings);
    // The modified flag of the instrument; for a negative address whether
    // any instrument of the rack has it. Any thread.
    bool isAnyInstrumentModified(int32_t address) const noexcept;
    // refreshInstruments for that one instrument, scripts re-initialised only
    // where needed. Control thread.
    void refreshInstrument(int32_t address);
    // Asks the audio side for one instrument refresh event: requests before
    // the next block merge into the first (its address; its channel the
    // slot's MIDI channel - 1, 0 for omni or a negative address). Any control
    // thread; never blocks.
    void requestInstrumentRefresh(int32_t address) noexcept;
    // At the end of each process call: runs the queued engine jobs, then
    // turns the published script records (not those a job takes) and the
    // refresh request into notification records with fresh event ids. A
    // record whose pool is empty stays for the next block. Audio thread.
    void injectPendingEvents() noexcept;
    // Queues a MIDI event from the user interface (GuiMidiEvent, key or
    // code and value as there) for the audio thread; a negative channel
    // becomes the address's slot MIDI channel - 1 (0 for omni). Answers the
    // target stored: the address when `targeted`, else -1. A full table
    // drops the event. GUI thread (the table's one writer).
    int32_t queueGuiMidiEvent(int32_t address, int32_t key, int32_t value, bool targeted, int32_t channel) noexcept;
    // The same, answering whether the event was stored (false: the table
    // was full and the event dropped), for callers that must not lose it.
    bool postGuiMidiEvent(int32_t address, int32_t key, int32_t value, bool targeted, int32_t channel) noexcept;
    // The request records and the user-interface MIDI events
    // (engine_request_table.h).
    BEngineRequestTable requestTable;
    BGuiMidiEventTable guiMidiEvents;

    // --- Undo history (engine/edit/undo_history.cpp) ------------------------------
    // Nothing while "disableUndo" is on. Control thread (GUI).
    //
    // Starts recording for the instrument at `address`: its snapshot becomes
    // the base of a new history. A negative address deletes every history
    // and starts one for each instrument of the rack, in slot order.
    void startUndoHistory(int32_t address);
    // Moves the instrument's history by `steps` (negative undoes) and reads
    // the snapshot found there back into the instrument, keeping its open
    // editor panels, its name and its slot's MIDI channel as they are, and
    // marks it as having unsaved changes. The read records nothing and keeps
    // the samples it drops loaded until it ends. False, with nothing changed,
    // for 0 steps, a position outside the history, a negative address, no
    // instrument there, or a snapshot that cannot be read back. Inside the
    // form manager's busy bracket.
    bool stepUndoHistory(int32_t address, int32_t steps);
    // Reads the instrument back from the snapshot at its history's current
    // position (what the last recorded step left), keeping what
    // stepUndoHistory keeps; the position stays. False for a negative
    // address, no instrument or history there, or a snapshot that cannot be
    // read back. `reserved` is not used (callers pass -1).
    bool restoreLastState(int32_t address, int32_t reserved);

    // --- Output channel configuration (engine/edit/output_channels.cpp) -----------
    // The rack's output strips in use lie first, each with 1 .. 16 channels,
    // together at most 128; the channel map gives every channel position of
    // the used strips its device channel (128 unassigned). Refusals show
    // "Not enough channels available!" or "Cannot delete last output!" and
    // change nothing. GUI thread; strip moves and resizes under the engine
    // lock.
    //
    // 128 minus the channels of the strips in use.
    int32_t freeOutputChannelCount() const noexcept;
    // A new strip "<new>" of `channels` channels after strip `after` (-1: in
    // front), with unassigned map entries; the slots on later strips follow
    // their strip. Nothing for a count below 1 or an index outside -1 .. 127.
    void addOutputChannel(int32_t after, int32_t channels);
    // Removes strip `strip` and its map entries; the slots on it or later
    // move one strip down. Refused while strip 1 is not an ordinary strip in
    // use.
    void deleteOutputChannel(int32_t strip);
    // Gives the strip `channels` channels (at least 1): new ones start
    // unassigned, dropped ones leave the map; the slots on the strip follow.
    void setOutputChannelCount(int32_t strip, int32_t channels);
    // The first 16 characters of `name`; the strip's gain; map entry `index`
    // (0 .. 127) to `deviceChannel`. Strips outside 0 .. 127 are ignored.
    void setOutputName(int32_t strip, const char* name);
    void setOutputVolume(int32_t strip, float gain) noexcept;
    void setOutputChannelMapEntry(int32_t index, int32_t deviceChannel) noexcept;
    // Routes rack slot `slot`'s instruments to the strip (setOutputStrip,
    // not forced) under the slot lock; nothing for an empty slot.
    void setSlotOutput(int32_t slot, int32_t strip);
    // Tells the program at address `a` that it is now at `b` and the one at
    // `b` that it is at `a` (BProgram::setAddress); an empty place is
    // skipped. The two undo histories change places too. Before two
    // programs of a bank trade places.
    void exchangeProgramAddresses(int32_t a, int32_t b);

    // --- Instrument refresh, multi scripts and script slots -----------------------
    // (instrument_refresh.cpp, script_slot_refresh.cpp). Control thread.
    //
    // The upper layers' parts of the refreshes (not owned; null: the
    // defaults of instrument_refresh.h). Set before refreshing.
    void setRefreshServices(BInstrumentRefreshServices* services) noexcept { refreshServices_ = services; }
    BInstrumentRefreshServices& refreshServices() const noexcept
    {
        return refreshServices_ ? *refreshServices_ : defaultRefreshServices();
    }
    // Rebuilds the derived data of instruments: a negative index all, with
    // `wholeSlot` every instrument of rack slot `index`, else the one at
    // address `index`. Each gets, in order, its group zone lists, morph-group
    // references, morph data, key zone map and key state table; then, when
    // `forceScripts` is set or anyInstrumentNeeds says so, the range's script
    // slots are refreshed (refreshScriptSlots).
    void refreshInstruments(int32_t index, bool wholeSlot, bool forceScripts);
    // largestInstrumentLatency becomes the largest latency of the rack's
    // instruments; answers it.
    int32_t updateLargestLatency() noexcept;
    // Brings the surround panners of the instrument at `address` in line
    // with its channel layout after the groups' channel counts changed: the
    // panners of group `group` (negative: every group) follow their group's
    // channel count, the buses' and the insert bus's the first group that
    // has one. Changes go through engine jobs; affected groups are rebuilt
    // and affected buses re-synchronised. Nothing for a missing instrument.
    void refreshChannelDependentEffects(int32_t address, int32_t group);
    // Re-initialises the multi scripts under the engine lock: slots with a
    // pending event or a pending initialisation save their persistent
    // values, are reset, recompiled and initialised (callback 5); slots
    // without a source are reset.
    void reinitialiseMultiScripts();
    // Starts every multi script again from its initialisation with the
    // values its persistent variables have; the slot `readSlot` (a preset
    // was just read into it, negative none) starts with the values read
    // with its script instead.
    void restartMultiScripts(int32_t readSlot);
    // Rebuilds, recompiles and initialises the script processors of one
    // instrument (index an address), of every instrument of a rack slot
    // (`bySlot`), or of the whole rack (negative index) under the engine lock
    // (whole rack) or the slot lock, and rebuilds the slot's automation map
    // before unlocking. Answers the rack slot, or 0 for the whole rack.
    int32_t refreshScriptSlots(int32_t index, bool bySlot);

    // --- Script language -------------------------------------------------------
    // The engine's one script scanner and symbol-id scanner, made with the
    // engine. Used only by a compilation holding scriptCompileMutex.
    MIDIScanner& midiScanner() noexcept { return *midiScanner_; }
    ScriptSymbolIDScanner& scriptSymbolScanner() noexcept { return *scriptSymbolScanner_; }
    // Serialises every compilation of the engine: the script refreshes and
    // the editor's check take it (recursive: a refresh that holds it
    // compiles). Control threads.
    std::recursive_mutex& scriptCompileMutex() noexcept { return scriptCompileMutex_; }
    // Where the script processors take their engine-side registrations back
    // (not owned; null: nowhere). Set before scripts are compiled.
    void setScriptHost(ScriptHost* host) noexcept { scriptHost_ = host; }
    ScriptHost* scriptHost() const noexcept { return scriptHost_; }
    // What the scripts' event and note statements ask of the engine (not
    // owned; null: those statements have no effect). Set while no block runs.
    void setScriptEventServices(ScriptEventServices* services) noexcept { scriptEventServices_ = services; }
    ScriptEventServices* scriptEventServices() const noexcept { return scriptEventServices_; }

    // --- Parameter display (engine/parameters/parameter_display.cpp) ----------
    // The display name of parameter `index`: the label of a described tag
    // 1..363 ("unknown" without one); for a script-control tag the name
    // (automation name where set) of control of script slot `slot` of the
    // instrument at `address` (negative: the multi), `extra` the XY axis;
    // "<error>" for the indices just outside the script-control banks (550,
    // 1831, 1832, 3113, 3114, 4395, 4396, 5677); "unknown" for any other.
    // The text lives in a buffer of the calling thread, valid until its next
    // call. Any thread; allocates nothing.
    const char* parameterDisplayName(int32_t index, int32_t address, int32_t slot, int32_t extra) const noexcept;
    // The integer range, default and unit text of parameter `index` for the
    // host: described tags from their descriptor (min toPhysical(-1) for a
    // bipolar tag, else toPhysical(0); max toPhysical(1); all truncated);
    // knobs, sliders and switches from their script control; XY pads 0..1,
    // default 0. Any other index: 0, 0, 0 and the empty text. `unit` is
    // never null. Any thread.
    void parameterInfo(int32_t index, int32_t address, int32_t& minimum, int32_t& maximum, int32_t& defaultValue,
                       const char*& unit) const noexcept;
    // Where a control shows the current modulated value of described tag
    // `tag` (below 360, with a modulation destination d): the value of cell
    // d x 16 + slot (d x 16 for a negative slot) of the display table, whose
    // count each reading lowers; -1 once the count is spent, for a slot above
    // 15 and for a tag without a destination. Volume, pan, pitch and the send
    // and side-chain levels combine the value with the current instrument's
    // current group (its volume, pan, tune; the Send Levels effect in insert
    // slot `slot`) and pass it through the tag's toNormalised; without that
    // group or effect, -1. Speed has no stretch-speed object here: -1. Other
    // destinations answer the value. GUI thread, one reader per cell.
    float modulationDisplayPosition(int32_t slot, int32_t tag) noexcept;
    // The live value of step `step` (0..31) of the step modulator in
    // modulator slot `slot` (0..15) while another modulator drives it: the
    // modulated step, -1 .. 1, as a position 0 .. 1 with its middle at 0,
    // read from the display table like modulationDisplayPosition; -1 once
    // the count is spent and for a slot or step outside their ranges. GUI
    // thread, one reader per cell.
    float stepModulationDisplayPosition(int32_t slot, int32_t step) noexcept;
    // The value of described tag `tag` at control position `position`
    // (0..1) as `kind` asks (1 physical, 2 the position back, 3 text, 4
    // true), for the editor's controls: tag 20's text shows the cutoff of
    // the filter in insert slot `slot` of group `group` (of the instrument
    // without a group), tag 352's text the intensity of target row `target`
    // of modulator `slot` (16 and up: external source slot - 16) scaled for
    // its destination. Tags from 364 up and tags without conversions give 0.
    // Texts live in a buffer of the calling thread. Any thread.
    void parameterDisplay(BParValue& out, int32_t tag, int32_t kind, float position, int32_t address, int32_t group,
                          int32_t slot, int32_t target) const noexcept;

    // --- Parameter writes (engine/parameters/set_engine_parameter*.cpp) ------
    LastTouchedParameter lastTouchedParameter;
    // What the parameter setter asks of the engine after a write (not owned;
    // null: the default services). Set before parameters are written.
    void setParameterWriteServices(BParameterWriteServices* services) noexcept { parameterWriteServices_ = services; }
    BParameterWriteServices* installedParameterWriteServices() const noexcept { return parameterWriteServices_; }
    // Removes the target records of the group's internal modulators (of a
    // type other than 0) and counting external sources that the removal
    // kind names (engine/edit/modulation_cleanup.h: 0 the parameters of
    // internal modulator `index`, 1 those of effect slot `index`, either for
    // every index when `index` has bit 0x80; 2 the source-mode destinations
    // 10..14; 3 the speed destinations 11 and 12, `index` unused). A
    // modulator left without a destination is deleted, and a deleted
    // internal modulator's own parameters are removed from the others in
    // turn; a changed group has its modulator objects rebuilt. Control
    // thread, with the instrument's slot or the engine suspended.
    void removeModulationTargets(int32_t address, int32_t group, int32_t index, int32_t kind);
    // True when a zone of the group plays a sample file that is not WAV,
    // AIF, AIFF or QCW (extension, any case). False for a missing group.
    bool groupHasUnstreamableSample(int32_t address, int32_t group) const noexcept;
    // True when the group is selected for editing and one of its zones is
    // marked as unable to stream (BZone::streamBlocked).
    bool groupHasStreamBlockedZone(int32_t address, int32_t group) const noexcept;

    // --- Engine queries (engine/services/engine_queries.cpp) --------------
    // The number of UI controls of `kind` (0..12) that the script in script
    // slot `scriptSlot` of the instrument at `address` declared; a negative
    // address asks the rack's own script slots. 0 for a missing instrument,
    // slot or script and for any other kind. Any thread, no lock.
    int32_t scriptControlCount(int32_t address, int32_t scriptSlot, int32_t kind) const noexcept;
    // Loop record `loop` (0..7) of zone `zone` of the instrument at
    // `address`; null when the instrument, the zone or the loop is missing.
    // GUI thread.
    const BLoop* zoneLoop(int32_t address, int32_t zone, int32_t loop) const noexcept;
    // The slice list of zone `zone` of the instrument at `address`:
    // zoneSliceCount its entry count (-1 without a list or zone);
    // zoneCurrentSlice the first slice whose flags have bit 0x08 (-1 when
    // none); zoneMarkedSliceCount the slices with bit 0x04; zoneSliceHasFlag
    // whether slice `slice` (checked against the count) has every bit of
    // `flag`; zoneSliceFlag that for bit 4. GUI thread.
    int32_t zoneSliceCount(int32_t address, int32_t zone) const noexcept;
    int32_t zoneCurrentSlice(int32_t address, int32_t zone) const noexcept;
    int32_t zoneMarkedSliceCount(int32_t address, int32_t zone) const noexcept;
    bool zoneSliceHasFlag(int32_t address, int32_t zone, int32_t slice, int32_t flag) const noexcept;
    bool zoneSliceFlag(int32_t address, int32_t zone, int32_t slice) const noexcept;
    // The next (forward) or previous file beside `path` with the same
    // extension, in the folder's listing order, wrapping from the last to the
    // first and back; files inside a monolith folder take part like disk
    // files. `out` is empty when the path names no listed file, or when the
    // neighbour is the path itself. Touches the disk: GUI thread.
    void neighbourFile(BPath& out, const BPath& path, bool forward) const;
    // The tune of a group or an instrument in octaves: log2 of its tune
    // ratio (the getter's tag 296). 0 for null. Any thread.
    static float groupTuneOctaves(const BGroup* group) noexcept;
    static float programTuneOctaves(const BProgram* program) noexcept;
    // The cutoff in Hz that the running filter of an effect slot shows: a
    // group insert slot when `group` >= 0, an output strip slot (0..3) for
    // addresses from 8192, the instrument's insert chain when `bus` < 0,
    // else a slot of bus `bus` (0..15). 0 when the slot is empty, holds no
    // filter of types 2..83 or has no live filter object. Any thread.
    float filterCutoffHz(int32_t address, int32_t group, int32_t bus, int32_t slot) const noexcept;
    // The normalised cutoff the live filter of that slot reads from a typed
    // frequency ("1.5k", "1,5 K", " 1500 "); 0 where filterCutoffHz answers
    // 0 for the slot's kind. GUI thread.
    float filterCutoffFromText(int32_t address, int32_t group, int32_t bus, int32_t slot, const char* text) const;
    // Rack slots (0..63; any other slot answers the neutral value). The
    // current program: a bank's selected program number, a single
    // instrument's own number, 0 for an empty slot.
    int32_t slotCurrentProgram(int32_t slot) const noexcept;
    // The slot's MIDI channel, 0 omni or 1..64.
    int32_t slotMidiChannel(int32_t slot) const noexcept;
    // The slot's silenced flag (muted, or another slot soloed) and its solo
    // flag; both false for a slot outside 0..63.
    void slotSoloMute(int32_t slot, bool& silenced, bool& solo) const noexcept;
    // The file of the bank a bank slot holds: the folder it was saved to or
    // loaded from and the bank's name made a valid file name, with the
    // extension "zqb" when asked; the bare name when it has no folder yet,
    // and an empty path for a bank without a name or any other slot.
    void slotBankPath(int32_t slot, BPath& out, bool withBankExtension) const;
    // Where the instrument at `address` is saved: the slot's instrument
    // folder and the instrument's name made a valid file name, with the
    // extension "zqi" when asked. An empty path when no instrument is there.
    // Control thread.
    void instrumentFilePath(BPath& out, int32_t address, bool withExtension) const;
    // Where the multi is saved: the folder it was last saved in or loaded
    // from and its name made a valid file name, with the extension "zqm"
    // when asked; the bare name when it has no folder yet.
    void multiFilePath(BPath& out, bool withExtension) const;
    // The next (or previous) file after `file` in its folder whose
    // extension is the same in any case, in the folder's name order and
    // wrapping around; an empty path when `file` is not an existing plain
    // file or its folder cannot be listed (engine/services/sample_queries.cpp).
    BPath neighbourInstrumentFile(const BPath& file, bool next) const;
    // Questions the save commands ask of the samples that the zones of a
    // target play: the instrument at `target` (targetIsAddress), the
    // instruments of rack slot `target`, or the whole rack (-1); with
    // `group` 0 or more only that group's zones of an instrument address.
    // Volatile samples (from an import or a destructive edit), samples in a
    // block-coded format (codes 5 .. 19), and samples whose file (the
    // container file for a path inside one) is not there. Control thread.
    bool hasFlaggedSamples(int32_t target, bool targetIsAddress, int32_t group) const;
    bool usesCompressedSamples(int32_t slot) const;
    // Whether a zone of group `group` of the instrument at `address` plays
    // a sample in a block-coded format.
    bool groupUsesCompressedSamples(int32_t address, int32_t group) const;
    bool hasUnavailableSamples(int32_t slot) const;
    // Builds one instrument at `address` (slot × 128) from sample files, as
    // buildInstrumentFromSamples lays it out; the first file's folder
    // becomes the slot's instrument folder. 0; when none of the files could
    // be read, or the user answered the sample loader's question not to go
    // on, no instrument is left at the address and the answer is 1 when the
    // loader told the user why (nothing more to say), else -1
    // (engine/services/sample_instrument.cpp).
    int32_t loadSamplesAsInstrument(int32_t address, const std::vector<BPath>& files);
    // The instrument of buildInstrumentFromSamples, left at the address
    // only when one of the files could be read and the user did not answer
    // the sample loader's question not to go on: 0 built; otherwise no
    // instrument is left there and the answer is 1 when the loader told
    // the user why, else -1. The drops on the navigator and the bank table.
    int32_t buildInstrumentFromReadableSamples(int32_t address, const std::vector<BPath>& files);
    // The sample load state of an instrument (indexIsAddress) or a rack
    // slot: 0 not determined, 1 every used sample loaded, 2 some purged,
    // 3 every used sample purged. A slot combines its instruments' states:
    // 0 skipped, any 2 or both 1 and 3 give 2, else the common state. 0 for
    // a missing instrument or an empty slot. Any thread.
    int32_t instrumentLoadState(int32_t index, bool indexIsAddress) const noexcept;
    // Recomputes the load state and loaded fraction of `program` from the
    // zones of its groups that are not purged: 1 when every zone's sample is
    // in memory (also when there is none), 3 when none is, else 2 with the
    // fraction loaded. Answers the state. Under the slot or engine lock.
    static int32_t computeLoadState(BProgram& program) noexcept;
    // The channel count a group's output routing is read for: the output
    // count of the live surround panner in the first occupied insert slot
    // of the instrument that holds one, else the instrument's channel count.
    static int32_t instrumentOutputChannelCount(const BProgram& program) noexcept;
    // Replaces `out` by one record per engine of the process, in the order
    // the engines were made, under the engine list's shared lock; with
    // `resetPeaks` each engine's peak CPU load and killed-voice counters
    // start again from 0 after the copy. Control thread.
    static void collectInstanceStatistics(std::vector<BEngineStatistics>& out, bool resetPeaks);
    // Bytes of sample audio in memory: kind 1 the whole engine, 2 rack slot
    // `index`, 3 the instrument at address `index`; 0 for any other kind or
    // index. With `recount`, and only when the samples changed since the
    // last recount, every instrument's total is computed anew first (a
    // sample several zones of an instrument play counts once), each slot's
    // as the sum of its instruments', the engine's as the sum of all. GUI
    // thread.
    int64_t sampleMemory(int32_t kind, bool recount, int32_t index);
    // Bytes of audio in memory over the whole sample pool (every sample
    // whose flag word has 0x1000), shared by all engines: the cached total
    // while the pool's samplesChanged flag is clear; else a recount under
    // the pool lock held shared, which clears the flag. GUI thread.
    static int64_t totalSampleMemory();

    // --- Sample reload and sample pool update (engine/samples/sample_reload.cpp,
    // engine/samples/sample_pool_update.cpp). Control thread; `progress` may be
    // null (nothing shown, never stopped).
    //
    // Reloads from disk the samples of the instrument at `address`: every
    // zone when `group` < 0, else the zones of that group, or with
    // `selectedGroupsOnly` those of every group selected for editing. A zone
    // whose file fails to load, or that a stop left unloaded, stays mapped
    // with its recorded file and that file goes on the missing-sample list
    // (unresolvedFiles). Answers 0. Under the instrument's slot lock.
    int32_t reloadZoneSamples(int32_t address, int32_t group, bool selectedGroupsOnly,
                              QGLProgressDialogFrontend* progress);
    // Reloads, in every instrument of the rack or only in the one at
    // `address` (0 or more), the zones whose sample streams from disk, carries
    // the reload mark and, unless `path` is empty, is the file at `path`: all
    // of them are detached first (a shared sample is unloaded with its last
    // zone), then each loads its file again keeping its loops; the reloaded
    // sample keeps the recorded volatile flag. A zone that does not come back
    // stays mapped to its file, which goes on the missing-sample list. Sets
    // sampleReload meanwhile. Answers 0. Under the engine or slot lock.
    int32_t reloadSamples(const BPath& path, int32_t address);
    // Sets the reload mark on the streamed samples of the instrument at
    // `address` (every instrument for -1), of group `group` (every group for
    // -1) and of file `path` (any for an empty path): the samples whose
    // resident region an edit changed. Answers the number of zones whose
    // sample it marked. Control thread.
    int32_t markSamplesForReload(int32_t address, int32_t group, const BPath& path);
    // reloadZoneSamples as the commands run it: under the instrument's slot
    // lock, inside the progress dialog ("Reloading Samples") unless
    // `noDialog`, in which case it runs here with the wait cursor shown.
    // Answers reloadZoneSamples' answer. GUI thread.
    // (engine/edit/sample_reloads.cpp)
    int32_t reloadInstrumentSamples(int32_t address, int32_t group, bool selectedGroupsOnly, bool noDialog);
    // Clears the played mark of every zone of the instrument at `target`
    // (`singleInstrument`), of every instrument of rack slot `target`, or
    // of the whole rack (target < 0), and the activity indicator of each slot
    // visited. GUI thread. (engine/edit/sample_reloads.cpp)
    void resetPlayedMarks(int32_t target, bool singleInstrument);
    // The purge menu's commands: `mode` is an update kind of
    // sample_pool_update.h (2 update sample pool, 3 the groups' purge
    // states, 4 purge all samples, 5 reload all samples) over the scope of
    // resetPlayedMarks. Clears the visited slots' activity indicator, counts the zones
    // and returns at once when there is nothing to do (2: no zone would
    // change; 4: all purged; 5: none purged) or a purge runs already. Then
    // the pool update runs here, or inside the progress dialog ("Sample
    // Purge") when it loads more than kPurgeDialogBytes, the engine has
    // dialogs and samples do not load in the background; purgeChanged is
    // set after it. GUI thread, not under the engine lock.
    struct PurgeCounts {
        int32_t zones = 0;    // zones in scope
        int32_t purged = 0;   // of them purged
        int32_t toChange = 0; // purged and played, or unpurged and not played
        int64_t loadBytes = 0; // what loading the purged zones that are wanted costs
        bool ran = false;           // the pool update ran
        bool ranWithDialog = false; // inside the progress dialog
    };
    static constexpr double kPurgeDialogBytes = 0.1 * 1048576.0;
    PurgeCounts purgeSamples(int32_t target, bool singleInstrument, int32_t mode);
    // Set while purgeSamples runs (a second call returns at once).
    std::atomic<bool> purgeRunning{false};
    // Set when a purge command ran; the panels take it (one-shot). Any thread.
    std::atomic<bool> purgeChanged{false};
    bool takePurgeChangedFlag() noexcept { return purgeChanged.exchange(false, std::memory_order_acq_rel); }
    // Switches zones of the instrument at `address` to the compressed file
    // beside their sample's ("QCW" in place of the extension): zone `zone`,
    // or every selected zone for a negative index. A sample shared by
    // several zones is visited once (bit 0 of its flags); a zone whose
    // compressed file is not there keeps its sample. Under the slot lock.
    void useCompressedSamples(int32_t address, int32_t zone);
    // Recomputes the purged mark of the zones of one instrument, of every
    // instrument of a rack slot or of the whole rack (address < 0) by the
    // update kind (SamplePoolUpdate in sample_pool_update.h), then loads or
    // unloads each sample to match its zones. `zoneCount` scales the
    // progress fraction. REX zones are never touched. Not under the engine
    // lock: it waits for the voices of newly purged zones to end (and takes
    // the lock itself when they outlive the wait).
    void updateSamplePool(int32_t address, bool addressIsInstrument, int32_t kind, int32_t zoneCount,
                          QGLProgressDialogFrontend* progress);
    // Set when a sample pool update is wanted; the update clears it. Any
    // thread.
    std::atomic<bool> samplePoolUpdatePending{false};
    // The length in milliseconds of the played part (start to end) of the
    // sample of group `group`'s reference zone: the zone the group names
    // while it still belongs to the group and is marked, else the group's
    // first marked zone, else its first zone. 1.0 when the group has no
    // zone or the zone no sample with a rate. Control threads.
    float referenceZoneLengthMs(int32_t address, int32_t group) const noexcept;
    // The tempo the engine plays at, in beats per minute: while it follows
    // an external tempo ("syncToExtTempo") the active clock's as the last
    // block read it, otherwise the multi's own. Any thread.
    float tempo() const noexcept;
    // Sets tempoSyncMark when some instrument of the rack has tempo-synced
    // content (BProgram::hasTempoSyncedContent with groups), else clears
    // it. Control thread, after loading or editing.
    void updateTempoSyncMark() noexcept;
    // The number of output channels of a rack slot's current program; 0 for
    // an empty slot or a slot outside 0..63.
    int32_t slotOutputChannelCount(int32_t slot) const noexcept;
    // A group's mute flag (which != 0) or its silenced flag (which == 0:
    // muted, or another group of the instrument soloed), and its solo flag;
    // false for a missing group.
    bool groupMuteState(int32_t address, int32_t group, int32_t which) const noexcept;
    bool groupSolo(int32_t address, int32_t group) const noexcept;
    // For a modulator of the group that drives at least one destination
    // (slot 0..15 internal, 16..47 external source slot - 16): its name for
    // index < 0, the name of target `index` below its target count; the
    // empty text otherwise (never null). GUI thread.
    const char* modulatorText(int32_t address, int32_t group, int32_t slot, int32_t index) const noexcept;
    // Empties `zones` and lists, in zone order, every zone of the instrument
    // that has slice data; answers the count (0 without an instrument). GUI
    // thread.
    int32_t listZonesWithSlices(int32_t address, std::vector<int32_t>& zones) const;
    // Cell (input, output) of the routing table of group `group` for that
    // channel count; 0 for a count outside 1..16, a missing group or a cell
    // outside the table. GUI thread.
    int32_t groupOutputRoute(int32_t address, int32_t group, int32_t input, int32_t output) const noexcept;
    // The meter display values of the Send Levels (25) or Surround Panner
    // (16) effect whose meter collector the instrument at `address` keeps
    // for (group, bus, slot): 0 with `values` filled, -1 with `values`
    // untouched when there is no such collector. Each read advances the
    // meters' peak hold: one reader per meter. GUI thread.
    int32_t copySendLevelsMeters(int32_t address, int32_t group, int32_t bus, int32_t slot,
                                 float (&values)[25]) const noexcept;
    int32_t copySurroundMeters(int32_t address, int32_t group, int32_t bus, int32_t slot,
                               float (&values)[16]) const noexcept;
    int32_t readSendLevelsMeters(int32_t address, int32_t group, int32_t bus, int32_t slot,
                                 float (&values)[25]) const noexcept
    {
        return copySendLevelsMeters(address, group, bus, slot, values);
    }
    int32_t readSurroundMeters(int32_t address, int32_t group, int32_t bus, int32_t slot,
                               float (&values)[16]) const noexcept
    {
        return copySurroundMeters(address, group, bus, slot, values);
    }
    // The index of the first zone, in zone-list order, of the instrument at
    // `address` whose sample's file name without its extension equals `name`
    // exactly (case included); -1 when none or without an instrument. The
    // script's zone-by-name built-in calls it on the audio thread: it
    // compares in place and never allocates.
    int32_t zoneBySampleName(int32_t address, std::string_view name) const noexcept;
    // The colour code of each key of a rack slot's current program (a bank's
    // selected one) as the rack's keyboard shows it: the default colours 20
    // (unmapped) and 19 (mapped) read 1 and 13, any other code as it is. All
    // 0 for an empty slot or a slot outside 0..63. GUI thread.
    void slotKeyColours(int32_t slot, uint8_t (&colours)[128]) const noexcept;
    // The pressed state of each key of a rack slot's current program while
    // its keyboard has pressed support on, else 0; all 0 for an empty slot
    // or a slot outside 0..63. GUI thread.
    void slotKeyStates(int32_t slot, int32_t (&states)[128]) const noexcept;
    // The grid unit of zone `zone` of the instrument at `address`: 0 with
    // the unit's numerator and denominator when the zone's grid is fixed, -1
    // with both 0 otherwise (also for a missing zone). GUI thread.
    int32_t zoneFixedGrid(int32_t address, int32_t zone, int32_t& numerator, int32_t& denominator) const noexcept;
    // The pitch factor inside loop `loop` (0..7) of a zone: kind 3 the factor
    // as "%.2f" text (a per-thread buffer), any other kind its base-2
    // logarithm. A zone without a sample, a missing zone or a loop outside
    // 0..7 answers 0.5 (kind 3: "0.50"). Any thread.
    BParValue zoneLoopTuning(int32_t address, int32_t zone, int32_t loop, int32_t kind) const noexcept;
    // Voices playing: index < 0 the engine's; with `perAddress` those of the
    // instrument at address `index` (below 8192), else those of rack slot
    // `index` (below 64); 0 outside. Any thread.
    int32_t voiceCount(int32_t index, bool perAddress) const noexcept;
    // The sample preview's play position in frames; -1 while none plays.
    int64_t previewPlayPosition() const noexcept { return previewPosition.load(std::memory_order_acquire); }
    // The output latency in milliseconds: the host's buffer plus the
    // engine's own latency (largestInstrumentLatency), in frames, at the
    // engine's sample rate; 0 while the rate is not set. GUI thread.
    double latencyMs() const noexcept;
    // The disk-stream requests carried out in the process since the last
    // reset; `reset` starts the count again from 0 (engine_services.h).
    static int64_t streamRequestCount(bool reset) noexcept;
    // Events waiting in an event queue: kind 4 the note events (of 8,192),
    // kind 5 the controller events (of 4,096), as the render last counted
    // them; 0 for other kinds. Any thread.
    int32_t eventQueueCount(int32_t kind) const noexcept;
    // While set, the voice start loads sample data that is not in memory at
    // once instead of through the background loader, and the offline
    // interpolation quality applies.
    bool isOfflineRender() const noexcept { return offlineRenderFlag.load(std::memory_order_acquire); }
    // The CPU profiling switch of the browser's engine page: while on, the
    // render measures the loads of voices, chains and rack slots (the block
    // facts read it at every block; cpuMetering keeps the same effect for
    // callers that set it directly). Any thread.
    void setCpuProfiling(bool on) noexcept { cpuProfiling_.store(on, std::memory_order_release); }
    bool cpuProfiling() const noexcept
    {
        return cpuProfiling_.load(std::memory_order_acquire) || blockRender.cpuMetering != 0;
    }
    // The engine's flag byte of output channel `channel`; 0 outside 0..127.
    uint8_t outputChannelFlag(int32_t channel) const noexcept;
    // One of the engine's key-state tables (which != 0 the keyboard's, 0 the
    // mapping editor's) as 128 keys: entry n of the 64 gives key 2n from its
    // byte 0 and key 2n + 1 from its byte 2. GUI thread.
    void keyStates(int32_t (&states)[128], int32_t which) const noexcept;
    // The slot's activity indicator (shownActivity: the slot sounded since
    // the last read), which the read clears; the render's own flag is left
    // alone. False for a slot outside 0..63. GUI thread.
    bool takeSlotActivity(int32_t slot) noexcept;
    // Reads the meter position of each output channel of the slot's current
    // program from the slot's level records into its meterPositions, over
    // the blocks of about one display tick (recentLevelPeak; the other
    // channels read 0). Always 0. GUI thread.
    int32_t updateSlotMeters(int32_t slot) noexcept;
    // The meter position of output channel strip `channel` over the blocks
    // of about one display tick; 0 outside 0..127. GUI thread.
    float outputChannelMeter(int32_t channel) const noexcept;
    // The positions of the engine's 16 effect meters; each read advances a
    // meter's hold (one reader). GUI thread.
    void effectMeters(float (&values)[16]) noexcept;
    // The positions updateMeters left for the 16 channels of bus `bus`
    // (0..15) of the instrument at `address`, or for bus < 0 of its 16
    // output channels after the insert chain: 0 with `values` filled, -1
    // with `values` untouched without an instrument or for a bus above 15.
    // GUI thread.
    int32_t busMeters(int32_t address, int32_t bus, float (&values)[16]) const noexcept;
    // The engine's periodic meter refresh: for every rack slot that holds
    // something and is not locked, the current program's bus and output
    // meter positions are read (each read advances the meter's hold; a bus
    // no group plays into reads 0). GUI thread.
    virtual void updateMeters() noexcept;
    // The gain-reduction value the feedback compressor's (the limiter's,
    // the bus compressor's) meter collector of the instrument at `address`
    // shows for (group, bus, slot), or the engine's own collector's for the
    // output section (8192 and above); 0 when there is no such collector.
    // GUI thread.
    float fbCompGainReduction(int32_t address, int32_t group, int32_t bus, int32_t slot) const noexcept;
    float limiterGainReduction(int32_t address, int32_t group, int32_t bus, int32_t slot) const noexcept;
    float busCompGainReduction(int32_t address, int32_t group, int32_t bus, int32_t slot) const noexcept;
    // The sample editor's edit cursor, selection length and selection start
    // of zone `zone` of the instrument at `address`, in frames; 0 for a
    // missing instrument or zone. GUI thread.
    int32_t zoneEditCursor(int32_t address, int32_t zone) const noexcept;
    int32_t zoneSelectionLength(int32_t address, int32_t zone) const noexcept;
    int32_t zoneSelectionStart(int32_t address, int32_t zone) const noexcept;
    // Both byte counters of every instrument of every rack slot whose memory
    // record is active, added up. GUI thread.
    int64_t instrumentMemoryTotal() const noexcept;
    // The bytes the time-stretch voices of every instrument of every rack
    // slot hold (each instrument's processor pool, TM3ResourceManager::
    // memoryUsed), added up. GUI thread.
    int64_t timeStretchVoiceMemory() const noexcept;
    // The name of the instrument's morph layer with that id; a shared empty
    // text (never null) when there is none. Valid until the layers change.
    // GUI thread.
    const char* morphGroupName(int32_t address, int32_t id) const noexcept;
    // Replace `out` by copies of the instrument's morph layers (maps); `out`
    // is emptied without an instrument. Always 0. GUI thread.
    int32_t copyMorphGroups(int32_t address, std::vector<BDyxMorphGroup>& out) const;
    int32_t copyMorphMaps(int32_t address, std::vector<BDyxMorphMap>& out) const;
    // The response of the filter or equaliser in an effect slot (addressed
    // as for filterCutoffHz) at `points` points for the filter panel's graph:
    // 0 with values[0 .. points - 1] filled; -1 with `values` untouched when
    // the slot holds neither, the filter has no response operation, or
    // `points` is below 1. GUI thread.
    int32_t filterResponse(int32_t address, int32_t group, int32_t bus, int32_t slot, int32_t points,
                           float* values) const noexcept;
    // About the convolution effect in an effect slot: chain 1 the
    // instrument's insert chain, 0 its send positions, 3 and up bus
    // chain - 3; addresses from 8192 the output strip (address - 8192),
    // whatever the chain. The mismatch is true when the loaded impulse
    // response has more than one channel and not the effect's channel count;
    // the path is that of the impulse response file, empty when there is
    // none or the slot holds no convolution effect. GUI thread.
    bool convolutionChannelMismatch(int32_t address, int32_t slot, int32_t chain) const noexcept;
    void convolutionImpulsePath(BPath& out, int32_t address, int32_t slot, int32_t chain) const;
    // Where the surround panel draws source `source` of the surround panner
    // in an effect slot (addressed as for filterCutoffHz, output strips
    // excepted): for a group slot the panner copy of the first active voice
    // of that instrument and group that has one, else the group's live
    // object; for the instrument's insert chain or a bus its live object.
    // x and y, each 0..1, are left untouched when the slot holds no panner
    // or the panner lacks the source. The lookup runs as a synchronous
    // engine job, since a voice's copies go back to the pool when the voice
    // ends. GUI thread.
    void surroundSourcePosition(int32_t address, int32_t group, int32_t bus, int32_t slot, int32_t source, float& x,
                                float& y);
    // One level of the group's output router (BGroupOutputRouter::level of
    // `a`, `b`), read inside a synchronous engine job so that the audio
    // thread never sees the router change under it. 0 for a missing
    // instrument or group, or a group without a router. GUI thread.
    float groupRouterLevel(int32_t address, int32_t group, int32_t a, int32_t b);
    // Where the source of a modulation assignment stands on its shaping
    // table: the input (0..1) of the latest table lookup of target `target`
    // of modulator `modulator` (0..15 internal, 16..47 external source
    // modulator - 16) in group `group`. A group's voices share their
    // targets' programs, so this is where the last voice rendered stood.
    // Read inside a synchronous engine job, as the render writes it while
    // it runs. 0 for a missing instrument, group, live modulator or target,
    // and before any lookup. GUI thread.
    float modulationInputValue(int32_t address, int32_t group, int32_t modulator, int32_t target);
    // Sets one output-routing level: of group `group` of the instrument at
    // `address`, or of the instrument itself for a negative group, through
    // its router inside a synchronous engine job (at once on the audio
    // thread). `channel`, `index` and `set` are the router's cell and entry
    // (BGroupOutputRouter::setLevel). Answers the router's status; -1 for a
    // missing instrument or group or one without a router. Control or audio
    // thread.
    int32_t setOutputRoutingLevel(float value, int32_t address, int32_t group, int32_t column, int32_t channel,
                                  int32_t index, int32_t set, bool notify);

    // --- Event ids and destination values (engine/voices) ---------------------
    // A fresh id for an event record: the counter + 1, restarting at 1 when
    // that is no longer a positive 32-bit value; the counter keeps the id
    // handed out. Audio thread, or a control thread under the engine lock.
    int32_t nextEventId() noexcept;
    // The last event id handed out (0 before the first).
    int32_t eventIdCounter = 0;

    // --- The scripts' event services (engine/edit/script_event_services.cpp)
    // What a script's statements do to note events and their voices. An
    // event `selector` is -1 (every note event of the instrument), 0 ..
    // 0x7FFFFFFF (the one event with that id: the walk stops at it) or any
    // other negative value (every event whose marks share a bit with its
    // low 31 bits). Audio thread (or the init callback's thread); nothing
    // here allocates, locks or waits; a missing instrument or event changes
    // nothing.
    //
    // Event flags beyond BNoteRecord's: the event gets no note-off, so the
    // envelopes of its voices run through their sustain (the voice start
    // copies it into BVoice::startFlags).
    static constexpr uint32_t kNoteNeverTerminates = 0x20;
    // The ignoring script slot := `slot` on the selected events.
    void ignoreEvents(int32_t selector, int32_t address, int32_t slot) noexcept;
    // Sets `flag` (BNoteRecord::kPlainReading or kNoteNeverTerminates) on
    // the selected events; true when a single id matched.
    bool setEventsFlag(int32_t selector, int32_t address, uint32_t flag) noexcept;
    // Sets (or with `clear` clears) the mark bits on the selected events and
    // their voices.
    void setEventsMark(int32_t selector, int32_t address, uint32_t marks, bool clear) noexcept;
    // The kill priority of the selected events.
    void setEventsKillPriority(int32_t selector, int32_t address, int32_t priority) noexcept;
    // note_off: for each selected event (of `targetGroup` unless negative)
    // the ignoring slot is cleared and, when it has no release yet and
    // `time` is not before its start, a release is queued at `time`
    // (1/1024 frames); `fromRelease` marks it released by `slot`'s release
    // callback; `noCallback` runs no release callback. True when a single id
    // matched.
    bool releaseEvents(int32_t selector, int32_t address, int32_t targetGroup, int32_t time, bool fromRelease,
                       int32_t slot, bool noCallback) noexcept;
    // Fades the selected events' voices in over `ms` (at least 1 ms); the
    // events keep -ms for voices they start later.
    void fadeInEvents(int32_t selector, int32_t address, float ms) noexcept;
    // Fades them out from frame `now` of the block over `ms` (BVoice::
    // startFadeOut); `stop` ends the voices with the fade.
    void fadeOutEvents(int32_t selector, int32_t address, int32_t now, float ms, bool stop) noexcept;
    // 1: a started note event of the instrument; 2: one not yet dispatched;
    // 3: a MIDI event queued and not yet dispatched; for address -1, 4: a
    // rack MIDI event the multi scripts keep after its dispatch; 0
    // otherwise.
    int32_t eventStatus(int32_t address, int32_t id) noexcept;
    // The instrument's note-event ids, at most count - 1, then a 0 when
    // there is a cell for it.
    void collectEventIds(int32_t address, int32_t* cells, int32_t count) noexcept;
    // Event parameter `number` (array parameters: element `index`) of the
    // event with that id; 0 for a missing event or an id with bit 31 set.
    int32_t getEventParameter(int32_t id, int32_t address, int32_t number, int32_t index) noexcept;
    // Sets it on the selected events (volume, pan and tune also on their
    // voices); true when an event was changed.
    bool setEventParameter(int32_t selector, int32_t address, int32_t number, int32_t value, int32_t index) noexcept;
    // The output of the selected events: -1 the group's, 1 .. 128 output
    // channel n - 1; their playing voices move at once.
    void redirectEventOutput(int32_t selector, int32_t address, int32_t output) noexcept;
    // Key `key`'s release-trigger timer := -ms (the key's position in the
    // block).
    void resetReleaseTriggerTimer(int32_t key, float ms) noexcept;
    float releaseTriggerTimers[128] = {};
    // Adds controller 0 .. 128 to the instrument's delivery requests; false
    // when already requested or out of range.
    bool requestControllerDelivery(int32_t controller, int32_t address) noexcept;
    // A listener entry (BListenerTable::insert: an existing one is kept).
    void setListener(int32_t address, int32_t slot, int32_t signal, int32_t parameter) noexcept;
    // The parameter of the matching listener entry.
    void changeListenerParameter(int32_t address, int32_t slot, int32_t signal, int32_t parameter) noexcept;
    // set_controller, set_rpn, set_nrpn: a MIDI event of the instrument at
    // `time` (1/1024 frames; negatives 0) from the engine's MIDI-event pool
    // with a fresh id. `status` is 176 (controller 0 .. 127), 224 (pitch
    // bend, value -8192 .. 8191), 208 (channel pressure), 256 (RPN) or 257
    // (NRPN, numbers 0 .. 0x3FFF). False when the number is out of range or
    // no record is free.
    bool createScriptMidiEvent(int32_t channel, int32_t address, int32_t subIndex, int32_t slot, int32_t status,
                               int32_t number, int32_t value, int32_t time) noexcept;
    // The same as a synchronous engine job (from a thread other than the
    // audio thread).
    bool queueScriptMidiEvent(int32_t channel, int32_t address, int32_t subIndex, int32_t slot, int32_t status,
                              int32_t number, int32_t value, int32_t time) noexcept;
    // set_midi of the multi scripts: a rack MIDI event at `time` that the
    // multi-script slots after `slot` see next. False when no record is
    // free.
    bool createMultiMidiEvent(int32_t slot, int32_t channel, int32_t command, int32_t byteOne, int32_t byteTwo,
                              int32_t time) noexcept;
    // redirect_midi: the target instrument address of the rack MIDI event
    // with that id (-1: every one); true when a single id matched.
    bool redirectMultiMidiEvents(int32_t id, int32_t target) noexcept;
    // --- The scripts' keyboard, PGS keys and instrument settings
    // (engine/edit/script_keyboard_services.cpp). A missing instrument, key
    // or PGS key gives the failure value and changes nothing; keys outside
    // 0 .. 127, colours outside 0 .. 20 and types outside 0 .. 2 are refused.
    void setKeyType(int32_t address, int32_t key, int32_t type) noexcept;
    void setKeyColor(int32_t address, int32_t key, int32_t colour) noexcept;
    void setKeyPressed(int32_t address, int32_t key, int32_t state) noexcept;
    void setKeyName(int32_t address, int32_t key, const char* text) noexcept;
    // `what` 2 the key type, 1 the colour, 0 the trigger (pressed) state.
    int32_t keyInfo(int32_t address, int32_t key, int32_t what) noexcept;
    void keyName(int32_t address, int32_t key, char* out, int32_t length) noexcept;
    void setKeyPressedSupport(int32_t address, int32_t mode) noexcept;
    bool setKeyRange(int32_t address, int32_t low, int32_t high, const char* name) noexcept;
    void removeKeyRange(int32_t address, int32_t key) noexcept;
    // `which` 0 the low key, 1 the high key; -1 when no range holds the key.
    int32_t keyRangeBound(int32_t address, int32_t key, int32_t which) noexcept;
    const char* keyRangeName(int32_t address, int32_t key) noexcept;
    // `what` 0 the strip's mode (stored only below 5), 1 .. 6 a value in
    // millionths, clamped to 0 .. 1.
    void setTouchstripParameter(int32_t address, int32_t strip, int32_t what, int32_t value) noexcept;
    // False for a size outside 1 .. 256; true when made or present (an
    // existing key keeps its size). Allocates: init callbacks.
    bool pgsCreateKey(int32_t address, const char* name, int32_t size);
    bool pgsCreateStrKey(int32_t address, const char* name);
    bool pgsKeyExists(int32_t address, const char* name) noexcept;
    bool pgsStrKeyExists(int32_t address, const char* name) noexcept;
    // False (value 0) for an unknown key or an index outside its values.
    bool pgsGetKeyVal(int32_t address, const char* name, int32_t index, int32_t& value) noexcept;
    bool pgsSetKeyVal(int32_t address, const char* name, int32_t index, int32_t value) noexcept;
    // `out` has room for 321 bytes.
    bool pgsGetStrKeyVal(int32_t address, const char* name, char* out) noexcept;
    bool pgsSetStrKeyVal(int32_t address, const char* name, const char* text) noexcept;
    // Queues one PGS-changed callback for the instrument (none while one is
    // queued); false when the request queue is full.
    bool queuePgsChanged(int32_t address, int32_t slot, int32_t channel) noexcept;
    // The time-stretch voice limit of `type` 0 or 1: the configured count
    // while the instrument's pool is idle, the active one while it runs; 0
    // for other types or a missing instrument.
    int32_t timeStretchVoiceLimit(int32_t address, int32_t type);
    // Stores `count` clamped to 1 .. 128 as the configured limit; a running
    // pool takes it too (true when it took exactly that count). Other types
    // answer true only for a count of 0; a missing instrument answers false.
    bool setTimeStretchVoiceLimit(int32_t address, int32_t type, int32_t count);
    // Sets the parameter flag of `tag` as clearParameterFlag clears it; the
    // derived intensity tags 355 and 356 set 352 and 537 instead.
    void setParameterFlag(int32_t address, int32_t tag) noexcept;
    // set_engine_par of tags 429 (insert effect), 486 (send effect), 430
    // (filter type) and 507 (modulator sub-type) with a script constant
    // (engine/edit/script_module_types.cpp); group -1 the instrument level,
    // whose selector is 1 (insert chain), 3 .. 18 (bus 0 .. 15) or 0 (the
    // send slots). True when done or unchanged; false for a refused type,
    // chain or place. The effect changes take the instrument's slot lock.
    bool setModuleTypeFromScript(int32_t address, int32_t tag, int32_t constant, int32_t group, int32_t slot,
                                 int32_t selector);
    // get_group_par (engine/edit/script_instrument_settings.cpp): what 0 the
    // group's colour as a script colour code, 1 .. 3 its further values; a
    // missing group answers 20 for 0, 0 for 3 and -1 otherwise.
    int32_t groupInfo(int32_t address, int32_t group, int32_t what) noexcept;
    // The group's purged flag (false for a missing group).
    bool groupPurgeFlag(int32_t address, int32_t group) noexcept;
    // purge_group: mode 0 marks the group purged, any other clears that and
    // marks its samples for reloading; false for a missing group.
    bool setGroupPurgeFromScript(int32_t address, int32_t group, int32_t mode) noexcept;
    // The length of the sample of the zone with that unique id in
    // microseconds, truncated; 0 without such a zone or sample.
    int32_t zoneSampleLength(int32_t address, int32_t zoneId) noexcept;
    // False for a negative address or a width above 1000; slots outside
    // 0 .. 7 store nothing.
    bool setScriptUiWidth(int32_t address, int32_t slot, int32_t width) noexcept;
    // Stores the snapshot type 0 or 1 (others change nothing).
    void setSnapshotType(int32_t address, int32_t type) noexcept;
    // CONTROL_PAR_AUTOMATION_ID: host automation number `id` (0 .. 1023,
    // after the instrument's shift of host numbers) for the script control
    // of `tag` in script slot `slot`, XY axis `axis` (-1 none); the
    // instrument's unsaved-changes mark is left as it was. True when the
    // assignment is there afterwards (made now or before); it is marked as
    // made by the script. Allocates: init callbacks.
    bool setControlAutomationId(int32_t address, int32_t slot, int32_t tag, int32_t id, int32_t axis);

    // --- The script MIDI buffer (engine/edit/script_midi_buffer_services.cpp)
    // Address -1: the multi scripts' buffer. A selector is 0 (the record
    // under the cursor), above 0 (the record with that id), -1 (every
    // record), -2 .. -65535 (every record of track -selector - 2) or below
    // (records whose marks share a bit with its low 16 bits). A missing
    // instrument or record gives 0 and changes nothing. The record services
    // run where the scripts run and never allocate; resize and reset build
    // storage and so run on the init callback's or the "Script" thread.
    BScriptMidiObject* scriptMidiBuffer(int32_t address) const noexcept;
    // save_midi_file: the buffer's export area as a MIDI file at `path`
    // (BScriptMidiObject::saveMidiFile); false without a buffer there or
    // when the file cannot be written. The "Script" worker or the GUI thread.
    bool saveScriptMidiFile(int32_t address, const std::string& path) const;
    // The new record's id; 0 when the buffer is full.
    uint32_t insertMidiEvent(int32_t address, int32_t track, int32_t position, int32_t command, int32_t byteOne,
                             int32_t byteTwo) noexcept;
    void removeMidiEvents(int32_t address, int32_t selector) noexcept;
    // `move` is a BScriptMidiObject::CursorMove.
    void moveMidiCursor(int32_t address, int32_t track, int32_t move, int32_t position) noexcept;
    // Value `code` of the selected record (0 .. 3 parameters, 11 channel,
    // 12 command, 13 byte one, 14 byte two, 21 position, 22 track, 24 note
    // length, 25 id, 26 whether its marks share a bit with `mark`).
    int32_t getMidiEventValue(int32_t address, int32_t selector, int32_t code, int32_t mark = 0) noexcept;
    // Sets it on the selected records (25 cannot be set; 22 does not
    // re-sort; 26 adds the bits of `value` with `status` 1, removes them with
    // 0; 1025 removes the records).
    void setMidiEventValue(int32_t address, int32_t selector, int32_t code, int32_t value,
                           int32_t status = 0) noexcept;
    // The free records.
    int32_t midiBufferSize(int32_t address) const noexcept;
    // Room for `extra` more records than the live ones, at most 1,000,000
    // in all; the live records keep their order. `throughJob` swaps the new
    // storage in by an engine job (outside init callbacks). False when the
    // memory cannot be had (the buffer is unchanged).
    bool resizeMidiBuffer(int32_t address, int32_t extra, bool throughJob);
    // Empty storage, cursor and export area -1, name "Untitled".
    void resetMidiBuffer(int32_t address, bool throughJob);
    int32_t midiTrackCount(int32_t address) const noexcept;
    // Stores the name and the area; the id of the first record inside it
    // that a MIDI file cannot hold, 0 when none.
    uint32_t setMidiExportArea(int32_t address, const char* name, int32_t firstPosition, int32_t lastPosition,
                               int32_t firstTrack, int32_t lastTrack);

    // --- Script run-time support (engine/script/script_runtime_support.cpp) ---
    // The instrument at `address` (rack slot × 128 + program); null when the
    // place is empty or the address lies outside 0 .. 8191.
    BProgram* instrumentAt(int32_t address) const noexcept;
    // The host transport record the scripts' transport reads take
    // (readTransportInterval, host_transport.h).
    BHostTransport transportState;
    // The scripts' own generator of 15-bit random values (the C library's
    // rand() takes a lock): one state per engine, drawn only by the thread
    // that runs the callbacks (nextScriptRandom, script_runtime_support.h).
    uint32_t scriptRandomState = 1;
    // Turn editor request slot `slot` (0 .. 15) into a parameter
    // notification record (the values in head.second, the data pointer in
    // l0), or the refresh slot into a refresh notification record (values
    // only); each gets a fresh event id in head.first. The record starts
    // from its defaults. Null, with nothing queued and no id used, when the
    // list is full, the slot is outside 0 .. 15 or no request table is set.
    // Audio thread, at the start of a block; never allocates.
    BEventRecordE* queueParameterNotification(int32_t slot) noexcept;
    BEventRecordF* queueRefreshNotification() noexcept;
    // The editor's request table the two read (not owned; null for none):
    // the engine's own requestTable unless a test puts another in its place.
    const BEditorRequestTable* editorRequests = &requestTable;
    // The unmodulated value of `destination` at `slot` for the group of
    // `voice` (groupDestinationBaseValue, destination_values.h); 0 for a
    // null voice or one without a group. The modulators' first writes of a
    // block take it; the editor asks it for the base position. Render thread
    // (no allocation, no lock), or the editor under the engine lock.
    float destinationBaseValue(const BVoice* voice, int32_t destination, int32_t slot) noexcept override;

    // --- SER::EngineAccess ----------------------------------------------------
    // The rack's createInstrument.
    BProgram* createInstrument(int32_t address) override;
    BBank* targetRack() override { return rack_.get(); }
    SER::UnresolvedFileSet& unresolvedFiles() override { return unresolved_; }
    // The engine dialogs, or the base dialogs while the GUI has set none.
    SER::BEngineDialogs& dialogs() override;
    // No sample containers are listed while nothing loads.
    bool hasPendingSampleContainers() override { return false; }
    void prepareSampleContainers() override {}

    // --- State --------------------------------------------------------------
    // Per processing thread: performance-counter milliseconds at the start
    // and end of the voice share (rows 0, 1) and of the rack-slot pass
    // (rows 2, 3). An auxiliary thread stores its times after the share it
    // reports has been handed in, while the block render reads and zeroes
    // them: atomics, relaxed (a figure may be one block late).
    std::atomic<double> auxJobTimes[4][kMaxProcessingThreads] = {};
    // The audio thread's render passes (its process calls), which a control
    // thread that frees what voices read waits for (render_passes.h).
    BRenderPasses renderPasses;
    float auxLoad[2][kMaxProcessingThreads] = {};
    int32_t renderBlockCount = 0;
    int64_t renderFrameCount = 0;
    int32_t voicesStarted = 0;
    // Bits raised for the editor panels (word n / 32, bit n % 32).
    std::atomic<uint32_t> notificationBits[2] = {};
    // Set whenever the active-voice list is empty.
    QV::GP::Event noVoicesEvent;
    int64_t creationTime = 0;
    // Set by the audio thread after it faded a block for the lock.
    QV::GP::Event blockFadedEvent;
    BPath outputConfigFile;
    uint32_t startTicks = 0;
    QV::GP::Event auxEvents[kMaxProcessingThreads];
    AuxProcessThread auxThreads[kMaxProcessingThreads];
    std::atomic<int32_t> auxCommand{0};
    // Auxiliary threads set flush-to-zero and denormals-are-zero on every wake.
    bool denormalOption = true;
    // The audio thread's priority and floating-point mode (flush-to-zero and
    // denormals-are-zero on), taken at the start of each block.
    BSharedPrioritySnapshot audioPriority;
    std::atomic<uint8_t> audioFpuState{0};
    struct {
        std::atomic<uint8_t> changed{0};
        char text[256] = {};
    } scriptMessage;
    ChunkedRecordPool<BSlotEventRecord> slotEventPools[kSlotEventPools];
    BEventPools eventPools;
    // The zone through which the browser and the sample editor audition a
    // sample, its loops and its slice markers; set to 1 when a voice playing
    // the audition zone is freed.
    BZone previewZone;
    BLoop auditionLoops[kLoopsPerZone];
    // The beat machine that auditions the slices; prepared again after a
    // change of the sample rate.
    BSlice auditionSlice;
    SliceTable auditionMarkers;
    int16_t auditionVoiceFreed = 0;
    // 64 KiB, then 16 per-thread blocks; the first word of block n holds n.
    BHeapMem renderWorkspace;
    unsigned char* renderWorkspaceStart = nullptr;
    unsigned char* threadWorkspaces = nullptr;
    // The morph effect's FFT work area (a DyxFftWorkspace): its plans are
    // made with the engine and destroyed with it.
    BHeapMem fftWorkspaceBlock;
    void* fftWorkspace = nullptr;
    BPoolMemInstance<PMThreadSync::UnlikelyConcurrent> enginePool;
    float sampleRate = 0.0f;
    // The object synchronisation's serial numbers: incremented before each
    // new group, bus, send or strip object takes the value.
    int32_t objectCounter = 0;
    // Taken by synchronising threads (spin_counter.h) and tried once per
    // block by the audio thread before it re-binds voices.
    std::atomic<int32_t> objectLock{0};
    // Set by a synchronisation that changed only what voices copy; the audio
    // thread re-binds every active voice at its next block and clears it.
    std::atomic<bool> voiceRebindRequest{false};
    // Whether some loaded instrument depends on the tempo (updateTempoSyncMark).
    std::atomic<bool> tempoSyncMark{false};

    // --- After a load (engine/patchio/engine_setup.cpp) ------------------------
    // Readies the engine for what a load changed: the tempo-sync mark, the
    // voice and voice-buffer sizing of the whole rack (planVoices), then for
    // the address's slot (every slot for -1) its programs (each program of
    // a bank or of every slot; else the one at the address): the icon file
    // of a library instrument (not for a bank load), the background
    // loading of samples not in memory (with "loadSamplesInBackground");
    // the instruments' derived data, the slots' automation maps and the
    // programs' modulator indices; signals loadFinishedEvent. Answers 0.
    // Control thread, under the engine or slot lock.
    int32_t finishLoad(int32_t address, bool isBank, int32_t groupIndex, bool resetScripts);
    // Signalled at the end of every finishLoad (made by the first one).
    QV::GP::Event loadFinishedEvent;
    // Hears of a new sample rate while audio runs (not owned; null: none).
    BSampleRateListener* rateListener = nullptr;
    // While set, a rate change is not passed on to the rate listener.
    std::atomic<bool> statusBusy{false};
    // [0] set when the rate changes while audio runs.
    uint8_t rateChangeFlags[3] = {0, 1, 0};
    BPath currentPath;
    uint8_t monitoring = 0;
    // Samples rendered; rescaled when the sample rate changes.
    int64_t elapsedSamples = 0;
    int32_t selection[5] = {-1, -1, -1, -1, 0};
    BDYXResponse* dyxResponse = nullptr;
    // The record every instrument's per-key voice state starts from.
    BSharedVoiceState sharedVoiceState;
    // The largest instrument latency over the rack (frames).
    int32_t largestInstrumentLatency = 0;
    // Per-address records of the instruments (parameter requests and the
    // like); removed with their instrument.
    std::vector<BAddressRecord> addressRecords;
    // Set while a sample reload, load, preset or snapshot operation runs.
    std::atomic<bool> sampleReload{false};
    double masterTune = 1.0;
    float metronomeLevels[2] = {-1000.0f, -1000.0f};
    float metronomeVolume = 0.0f;
    // The zone envelope the editor draws on.
    BZoneLevelEnv zoneLevelEnv;
    // The figures of the engine view (collectInstanceStatistics).
    BEngineStatistics statistics;
    // What sampleMemory counted at its last recount, and the sample pool's
    // change counter then.
    int64_t sampleMemoryTotal = 0;
    int64_t slotSampleMemory[BBank::kSlotCount] = {};
    uint32_t countedSampleChanges = 0;
    bool sampleMemoryCounted = false;
    // The modulated values the controls show: the render writes and publishes
    // them, modulationDisplayPosition reads them.
    std::unique_ptr<BModulationDisplayTable> modulationDisplay = std::make_unique<BModulationDisplayTable>();
    // The sample preview's play position in frames, -1 while none plays
    // (the audio thread's preview step writes it once a block).
    std::atomic<int64_t> previewPosition{-1};
    // Frames of the host's audio buffer: each process call stores the
    // frames of its block (the audio thread writes, the GUI reads).
    int32_t hostBufferFrames = 0;
    // See isOfflineRender.
    std::atomic<bool> offlineRenderFlag{false};
    std::atomic<bool> cpuProfiling_{false};
    // A flag byte per output channel (the output layer writes them).
    uint8_t outputChannelFlags[BOutputConfiguration::kChannels] = {};
    // The key-state tables: [0] the mapping editor's, [1] the keyboard's;
    // each entry holds two keys, in its bytes 0 and 2.
    std::atomic<uint32_t> keyStateTables[2][64] = {};
    // The engine's 16 effect meters (effectMeters reads them).
    BPeakMeter effectMeterRecords[16];

    // --- Instrument interface and processing entry (engine/parameters) -------
    // The host-parameter input: while the engine is not locked, marks host
    // parameter `number` (0 .. 511; others are ignored) changed and hands
    // `value` (clamped to 0 .. 1) to every assignment of that number in every
    // rack slot in use, through the automation applier, noting the time of
    // the write in each. A slot whose lock or automation map is held is passed
    // over. Audio thread (block events) or the host's control thread; never
    // allocates or waits.
    void setHostParameter(int32_t number, float value) noexcept;
    // Takes the changed mark of host parameter `number` (false outside
    // 0 .. 511). Any thread.
    bool takeHostParameterChange(int32_t number) noexcept;
    // The host parameter's assignment: the first assignment of the first rack
    // slot in use (0 .. 63) whose list for `number` has one; null when none
    // has, or outside 0 .. 511. The caller holds that slot's tableLock or
    // runs while no edit of the slot can relink it; `slot` receives the slot.
    BAutomationObject* findHostAssignment(int32_t number, int32_t* slot = nullptr) const noexcept;
    // Removes the listeners of that address and script slot (a script
    // reset). Audio thread, or a control thread under the engine lock.
    void removeListeners(int32_t address, int32_t scriptSlot) noexcept;
    // Where the processing entry's render side and the listener events go
    // (not owned; null: nothing is rendered, no listener event is raised).
    // Set while no audio block runs.
    void setBlockServices(BEngineBlockServices* services) noexcept { blockServices_ = services; }
    BEngineBlockServices* blockServices() const noexcept { return blockServices_; }
    void setListenerEventSink(BListenerEventSink* sink) noexcept { listenerSink_ = sink; }
    BListenerEventSink* listenerEventSink() const noexcept { return listenerSink_; }

    // The script listeners (listener_pass.h).
    BListenerTable listeners;
    // The sub-block being rendered: its transport positions, and how many
    // frames of the host block went before it (its offset into the host's
    // buffers). The sub-block count of the current host block.
    QV::AB::ClockInfo currentClockInfo;
    int32_t framesRendered = 0;
    int32_t subBlockCount = 0;
    // The highest load figure the host reported; the GUI reads it.
    float peakLoad = 0.0f;
    // Set for the length of one process call.
    std::atomic<bool> inProcess{false};
    // The host clock's playing state at the previous listener pass (the
    // previous process call that found the engine unlocked). Audio thread
    // only: other threads ask for it through transportStateAdoptRequest.
    uint8_t transportPlaying = 0;
    // Raised by any thread (a script's init run) to have the next listener
    // pass take the clock's playing state as known, without a start or stop
    // signal; taken down by that pass.
    std::atomic<bool> transportStateAdoptRequest{false};
    // The synchronous (offline) rendering the host asked for; the block
    // render copies it into directLoadMode at the start of each block.
    uint8_t directLoadRequest = 0;
    // Set while a patch load runs (the loader keeps it).
    std::atomic<bool> patchLoading{false};
    // The state the last load read, kept for a host that asks for the state
    // while a load runs: status 1 or 2 while it holds data.
    struct LoadedStateCopy {
        int32_t status = 0;
        std::vector<uint8_t> bytes;
    } loadedState;
    // Set when the host restored a state or a snapshot preset.
    std::atomic<bool> hostRestore{false};
    // Set when a state was restored while no form manager was attached.
    std::atomic<bool> guiRefreshPending{false};
    // Set by a host write of a parameter: one bit per host parameter 0 .. 511.
    std::atomic<uint64_t> changedHostParameters[8] = {};

    // --- Slot setters and queries, engine services (engine/services/slot_setters.cpp,
    // slot_queries.cpp, engine_services.cpp) --------------------------------------
    // Each takes an instrument address (slot × 128 + program) unless said
    // otherwise and does nothing for a missing slot, instrument, group or
    // zone. None takes a lock unless said; callers hold the slot or engine
    // lock the object model asks for. Control threads unless said.
    //
    // The parameter flag sets: per rack slot (0 .. 63) and once engine-wide
    // (index 64) a pair of 32 words; the parameter setters mark tags in the
    // first set, the editor reads them.
    static constexpr int32_t kParameterFlagWords = 32;
    static constexpr int32_t kEngineFlagSet = BBank::kSlotCount;
    std::atomic<uint32_t> parameterFlagSets[BBank::kSlotCount + 1][2][kParameterFlagWords] = {};
    // For every slot and the engine-wide pair: first := first XOR second,
    // then second := first. Once at the end of each GUI refresh cycle.
    void rollParameterFlagSets() noexcept;
    // Bit `code` (0 .. 1023) of the first set of the address's slot (address
    // up to 8191) or of the engine-wide set (above 8191); codes 204 .. 211
    // also count as set when their partner 213 .. 220 is. False for a
    // negative address or a code outside the set. Any thread.
    bool isParameterFlagSet(int32_t address, int32_t code) const noexcept;
    // Clears the refresh request of the script in script slot `scriptSlot`
    // of the instrument, or of the multi's slot for a negative address.
    void clearScriptRefreshRequest(int32_t address, int32_t scriptSlot) noexcept;
    // Solo of rack slot `slot` (0 .. 63): stores it, applies the one-solo
    // rule of "soloMode", recomputes every occupied slot's silence and sets
    // mixerChanged.
    void setSlotSolo(int32_t slot, bool on) noexcept;
    // Clears the slot's own solo and mute (no other slot's solo) and
    // recomputes the effective mutes; always 0.
    int32_t clearSlotSoloAndMute(int32_t slot) noexcept;
    // Solo of group `group` of the instrument at `address`: stores it, clears
    // every other group's solo unless "soloMode" allows several, and
    // recomputes the groups' effective mutes, inside one engine job. Nothing
    // for a missing instrument or a group index outside its groups.
    void setGroupSolo(int32_t address, int32_t group, bool on) noexcept;
    // Set when a slot's solo or mute changed; the rack view takes it.
    std::atomic<bool> mixerChanged{false};
    // Re-reads the loops of the zone's sample from its own file (zone -1:
    // every selected zone) and rebuilds the zone's slices, under the slot
    // lock (the engine lock for a negative address). Touches the disk.
    void reloadZoneSampleLoops(int32_t address, int32_t zone);
    // Releases one level of the slot lock lockInstrumentSlot took; a slot
    // above 63 does nothing, a negative one resumes the engine
    // (unlockEngine). Answers the slot's lock count afterwards (the
    // engine's for a negative slot, -1 above 63). Any thread.
    int32_t releaseInstrument(int32_t slot) noexcept;
    // Whether the zone's edit-state byte is 3 (open for destructive edits).
    bool isZoneInEditState(int32_t address, int32_t zone) const noexcept;
    // Moves `delta` versions through the zone's destructive-edit history;
    // nothing without a history.
    void stepZoneEditHistory(int32_t address, int32_t zone, int32_t delta);
    // Fills `names` with the names of history entries 1 onward and answers
    // the current position; 0 and no names without a history.
    int32_t listZoneEditHistory(int32_t address, int32_t zone, std::vector<std::string>& names) const;
    // Lists a virtual folder through the import library for an ordinary path
    // or a path with a container handler (foreign_listing.h); 0 for any
    // other path. `entries` as there (null: count only).
    int32_t listVirtualFolder(const BPath& path, ForeignListEntry* entries, int32_t capacity);
    // For kind 4 lists the items inside the foreign file `path` through the
    // import library; 0 for any other kind.
    int32_t openVirtualFile(const BPath& path, int32_t kind, ForeignListEntry* entries, int32_t capacity);
    // applyAutomationValue for the instrument level (group -1) with the
    // final flag (mode 3) at the block's start; `source`, the control that
    // sent the value, is not used by the update.
    void notifyAutomationValue(float value, int32_t address, int32_t tag, int32_t column, int32_t index,
                               int32_t source);
    void setEditAllBuses(int32_t address, bool on) noexcept;
    // The bus (0 .. 15) the editor's bus section shows.
    void setShownBus(int32_t address, int32_t bus) noexcept;
    // Makes `group` the instrument's active group (BProgram::setActiveGroup).
    void setActiveGroup(int32_t address, int32_t group);
    // The play-while-loading switch: with `isInstrument` of the instrument
    // at `target`, else of every instrument of slot `target` (all 64 slots
    // for a negative target).
    void setDfdSetting(int32_t target, bool isInstrument, bool on) noexcept;
    void setMultiName(const char* name);
    // Bus `bus` (0 .. 15) of the instrument.
    void setBusName(int32_t address, int32_t bus, const char* name);
    void setBusSolo(int32_t address, bool on) noexcept;
    void setCategoryIcon(int32_t address, int32_t index) noexcept;
    void setInstrumentIconPicture(int32_t address, const char* name);
    // The unsaved-changes mark: with `isInstrument` of the instrument at
    // `index` (0 .. 8191); else of every instrument of slot `index`
    // (0 .. 63), and for a negative index with `changed` false cleared on
    // every instrument of the rack. `notify` false skips the editor's change
    // notice (instrumentChangeNotice).
    void setInstrumentChanged(int32_t index, bool isInstrument, bool changed, bool notify = true) noexcept;
    std::atomic<bool> instrumentChangeNotice{false};
    // A bank slot's shown program; other slots are unchanged.
    void setBankShownProgram(int32_t slot, int32_t index) noexcept;
    // The request the morph-analysis worker takes: busy while it waits.
    struct MorphAnalysisRequest {
        std::atomic<uint8_t> busy{0};
        int32_t values[3] = {};
    } morphAnalysisRequest;
    static constexpr int64_t kMorphRequestWaitMicros = 10'000'000;
    static constexpr int64_t kMorphRequestPollMicros = 1'000;
    // Waits (1 ms steps of the current clock, at most 10 s) until the
    // request is free, then fills it with a, b, c and marks it busy. 0;
    // -1 when the worker never freed it.
    int32_t postMorphAnalysisRequest(int32_t a, int32_t b, int32_t c) noexcept;
    // One mapping field of a zone (kinds 1 .. 12, slot_setters.h); kinds
    // 10 .. 12 read `value`'s bits as a float. With `notify` a changed key
    // or velocity range (kinds 1 .. 4) refreshes the instrument.
    void setZoneMapValue(int32_t address, int32_t zone, int32_t kind, int32_t value, bool notify);
    // The mapping editor's selected-zones-only switch.
    void setSelectedZonesOnly(int32_t address, bool on) noexcept;

    // --- Instrument settings and master values (engine/edit/instrument_settings.cpp)
    // Single values of an instrument or of the engine as the options dialog,
    // the instrument header, the master panel and the scripts set them. A
    // missing instrument or a negative address changes nothing. Plain stores
    // on the calling control thread unless said.
    //
    // The name and the sound name a save writes.
    void setInstrumentName(int32_t address, const char* name);
    // Each value given as 0 or more is stored (the transpose only with
    // `setTranspose`); a changed default key switch or transpose refreshes
    // the instrument.
    void setInstrumentOptions(int32_t address, int32_t defaultKeySwitch, int32_t lowKey, int32_t highKey,
                              int32_t lowVelocity, int32_t highVelocity, int32_t transpose, bool setTranspose);
    // Switches the default key switch off (-1): no key-switched group is
    // chosen until a key switch is played. Refreshes the instrument when it
    // was on.
    void clearDefaultKeySwitch(int32_t address);
    void setDfdPreloadSize(int32_t address, int32_t bytes) noexcept;
    // The steal mode and fade time of the instrument's own voice limit, each
    // when 0 or more.
    void setVoiceHandling(int32_t address, int32_t mode, int32_t amount) noexcept;
    // With `ofInstrument` the limit of the instrument at `target`; else
    // `target` is a rack slot: a bank slot keeps the limit itself, a slot of
    // one instrument gives it to the instrument. Then the voices and voice
    // buffers are sized again (updateVoiceCapacity).
    void setVoiceLimit(int32_t target, bool ofInstrument, int32_t limit);
    // Library texts by their script codes: rights, description and the two
    // pictures (BProgram::strings[0 .. 3]); `append` adds a line feed and
    // the text to the description.
    static constexpr int32_t kLibraryRightsText = 16387;
    static constexpr int32_t kLibraryDescriptionText = 16388;
    static constexpr int32_t kLibraryFirstPicture = 16389;
    static constexpr int32_t kLibrarySecondPicture = 16390;
    void setLibraryText(int32_t address, const char* text, int32_t code, bool append);
    // A non-empty text becomes the long information text, cut to the 85
    // bytes the file header keeps; each code that is not negative is stored.
    static constexpr size_t kLongInfoTextBytes = 85;
    static constexpr size_t kShortInfoTextBytes = 8;
    void setInstrumentInfo(int32_t address, const char* text, int32_t code1, int32_t code2, int32_t code3);
    // A non-empty first text is stored whole, a non-empty short text cut to
    // 8 bytes.
    void setInstrumentInfoTexts(int32_t address, const char* text, const char* shortText);
    // Clears `bit` of the first parameter flag set of the address's slot, or
    // of the engine-wide set for an address above 8191.
    void clearParameterFlag(int32_t address, int32_t bit) noexcept;
    // The script controls the script panel lists, and the one it shows.
    struct ScriptControlEntry {
        int32_t address = -1;
        int32_t scriptSlot = -1;
        int32_t controlId = -1;
        int32_t subIndex = -1;
        BString text;
    };
    std::vector<ScriptControlEntry> scriptControlEntries;
    int32_t currentScriptControlEntry = -1;
    // The first entry with these four numbers becomes the current one;
    // unchanged when none has them.
    void selectScriptControlEntry(int32_t address, int32_t scriptSlot, int32_t controlId, int32_t subIndex) noexcept;
    // The cutoff a filter effect slot reads from a typed text (see
    // filterCutoffFromText for the slot and the kinds); 0 otherwise.
    float setCoreEffectText(int32_t address, int32_t group, int32_t bus, int32_t slot, const char* text) const;
    // Master values: stored in the rack and as the engine-wide defaults
    // (the preferences). The tempo is kept in thousandths, truncated.
    void setMasterTempo(float bpm) noexcept;
    void setMasterTune(float factor) noexcept;
    void setMasterVolume(float gain) noexcept;
    // The metronome and the reference tone, switched by a synchronous
    // engine job (the caller waits; directly while the engine is locked):
    // each takes its volume from the preferences as it switches; switching
    // the tone on after it was off makes it restart.
    void setMetronome(bool on) noexcept;
    void setReferenceTone(bool on) noexcept;
    // The overload protection's kill mode (0 off, 1 .. 3; others count as
    // 0), handed to the render by a synchronous engine job like the two
    // above, so that a mode picked while the program runs protects at once.
    void setOverloadKillMode(int32_t mode) noexcept;
    uint8_t metronomeOn = 0;
    uint8_t referenceToneOn = 0;
    // The metronome's beat for the GUI's indicator: each click sets the
    // count (in 40 ms update ticks, about the click's length); takeBeatBlink
    // answers whether it is above 0 and counts one off. GUI thread (the
    // render only sets it).
    static constexpr int32_t kBeatBlinkTicks = 2;
    std::atomic<int32_t> beatBlink{0};
    bool takeBeatBlink() noexcept;
    uint8_t referenceToneRestart = 0;
    float referenceToneVolume = 0.0f;
    // The render switch: the block start copies the pending byte into the
    // active one.
    void setRenderSwitch(bool on) noexcept { renderSwitchPending.store(on ? 1 : 0, std::memory_order_release); }
    std::atomic<uint8_t> renderSwitchPending{0};
    uint8_t renderSwitchActive = 0;
    // Following the host's transport: in the standalone program an
    // engine-wide flag that is also handed to the host; in every flavour the
    // multi's. While it is set, transport commands are ignored.
    void setHostSyncFlag(bool on);
    bool hostSyncFlag = false;
    // Starts the host's transport, or without `start` stops it with `stopMode`.
    void hostTransportCommand(bool start, int32_t stopMode);
    // Whether the engine runs as the standalone program (its host says so;
    // without a host it does).
    bool runsStandalone() const noexcept;

    // --- Script slots and their controls (engine/edit/script_slot_edits.cpp)
    // The address names an instrument (0 .. 8191) or, when negative, the
    // multi; `scriptSlot` one of the eight slots. A missing instrument, slot
    // or processor, and an index outside its list, change nothing.
    //
    // Writes a control's value by kind: buttons and switches store 1 for
    // any value but 0; knobs, value edits and sliders clamp into their
    // range; a menu takes an item below its item count; a table sets column
    // `element` below its column count; a waveform sets entry `element`
    // (0 .. 255) or with 256 its value. Marks the instrument modified;
    // `notify` raises the processor's values-changed flag.
    void setScriptControlValue(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control, int32_t value,
                               int32_t element, bool notify);
    // File selector `control`'s pending step of its folder list (1 forward,
    // -1 back, 0 none), cleared by the read. GUI thread.
    int32_t takeScriptFileSelectorNavigation(int32_t address, int32_t scriptSlot, int32_t control) noexcept;
    // A text edit's text, or text `index` (0 .. 2) of a file selector.
    void setScriptControlText(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control, const char* text,
                              int32_t index, bool notify);
    // Coordinate `axis` (0, 1) of the slot's XY cursor `cursor`, held to 0 .. 1.
    void setScriptXYCoordinate(int32_t address, int32_t scriptSlot, int32_t kind, int32_t cursor, double value,
                               int32_t axis, bool notify);
    // A table's active column (0 for one outside its columns) or an XY
    // pad's active cursor.
    void setScriptControlActiveElement(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control,
                                       int32_t element);
    // The event word of any control but a label; neither marks the
    // instrument modified nor notifies.
    void setScriptControlEventWord(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control,
                                   int32_t word) noexcept;
    // The slot's layout-changed flag, and for an instrument its
    // script-panel flag (BProgram::scriptStateChanged).
    void requestScriptPanelRebuild(int32_t address, int32_t scriptSlot) noexcept;
    // The instrument's script-panel flag; for a negative address that of
    // the instrument of every slot holding one.
    void markScriptPanelsChanged(int32_t address) noexcept;
    // Delivers an event of control `control` of `kind` to its callback:
    // with `immediate` at once on the calling thread; else through one of
    // the sixteen script request records, turned into the event by the next
    // process call or, with `viaJob`, by a synchronous engine job. Labels,
    // unknown kinds and controls without a callback do nothing; a full
    // record table drops the request. Answers 0.
    int32_t postScriptUiEvent(int32_t address, int32_t scriptSlot, int32_t kind, int32_t control, bool viaJob,
                              bool immediate);
    // Runs the ui_control callback of the event's slot (event.lastSlot)
    // unless the slot is bypassed; the event is marked handled either way.
    void runScriptUiCallback(EngineEvent& event) noexcept;
    // Turns script request record `record` (published) into its control
    // event, frees the record and runs the callback. False when the event
    // pool is empty (the record stays for the next block). Audio thread, or
    // a synchronous engine job.
    bool deliverScriptRequest(int32_t record) noexcept;
    // Runs the ui_update callback in every slot of the event's instrument
    // that is not bypassed (of the multi: the event's slot only); marks the
    // event handled.
    void runScriptCallback7(EngineEvent& event) noexcept;
    // The help texts of script controls, engine-wide, in insertion order.
    struct ScriptControlHelp {
        int32_t address = 0;
        int32_t scriptSlot = 0;
        int32_t kindCode = 0;
        int32_t controlId = 0;
        BString text;
    };
    std::vector<ScriptControlHelp> scriptControlHelp;
    // The help record of the script control under the pointer, -1 none.
    int32_t hoveredScriptHelp = -1;
    // Remembers the position of that control's help record; nothing when it
    // has none. GUI thread.
    void setHoveredScriptControl(int32_t address, int32_t scriptSlot, int32_t kind, int32_t index) noexcept;
    // Replaces the text of the record with these four keys or appends one.
    bool setScriptControlHelp(int32_t address, int32_t scriptSlot, int32_t kindCode, int32_t controlId,
                              const char* text);
    // Removes the records of one slot of the address, or of all its slots
    // for slot -1. True.
    bool removeScriptControlHelp(int32_t address, int32_t scriptSlot);
    void setScriptTextFileName(int32_t address, int32_t scriptSlot, const char* text);
    // Sets the source; without `apply` it only counts as touched. Applying
    // marks the slot for recompilation and initialisation and refreshes the
    // instrument with its scripts (its automation maps and modulator index
    // follow), or re-initialises the multi's scripts.
    void setScriptSource(int32_t address, int32_t scriptSlot, const char* text, bool apply);
    void setScriptSlotFlag(int32_t address, int32_t scriptSlot, bool bypass) noexcept;
    void setScriptTitle(int32_t address, int32_t scriptSlot, const char* text);
    // The slot's lock password: only its digest is kept (an empty text
    // removes the lock); the slot counts as unlocked for the one who set it.
    void setScriptPassword(int32_t address, int32_t scriptSlot, const char* text);
    // Whether `text` is the slot's password (its digest compared); a match
    // marks the slot unlocked. False for a slot without a lock or record.
    bool unlockScriptSlot(int32_t address, int32_t scriptSlot, const char* text);
    // The sample preview's pending work and run state (0 idle, 1 finished,
    // 2 playing, 3 start now, 4 start on the next beat, 5 stopping; see
    // BPreviewRequest; the audio thread moves it on).
    std::atomic<int32_t> previewPendingCount{0};
    std::atomic<int32_t> previewRunState{0};
    // Set while the preview plays the sample of an instrument that was
    // removed: its end gives the sample back. GUI thread.
    bool releaseAuditionAtEnd = false;
    static constexpr int64_t kIdleWaitMicros = 10'000'000;
    static constexpr int64_t kIdlePollMicros = 1'000;
    // The pending count when above 0. Else with `runJobs` runs synchronous
    // jobs that move a playing preview (2) to stopping (5) until nothing is
    // pending and the state is at most 1 (0; -1 when that does not happen
    // within 10 s of the current clock). Without: a playing preview becomes
    // stopping and 5 is answered, else the count.
    int32_t waitUntilIdle(bool runJobs);
    // Adds a MIDI-learn or host assignment unless an equal one exists: the
    // slot's list for tags 305 .. 311, else the instrument's (group -1) or
    // the group's; a new list is swapped in by a synchronous job, the slot's
    // maps rebuilt and the current value sent. False when nothing was
    // added (empty slot, missing group, duplicate, no memory).
    bool addAutomationAssignment(int32_t address, int32_t group, int32_t column, int32_t valueIndex, int32_t tag,
                                 int32_t sourceId, int32_t controller);
    // Sizes voices (which 2) and voice channel buffers (which 1 or 2) from
    // the rack's voice limits and channel counts; `lockEngine` suspends the
    // engine around a change, `force` applies unchanged figures too.
    void updateVoiceCapacity(int32_t which, bool lockEngine, bool force);

    // --- Rack slots (engine/edit/rack_slot_edits.cpp) --------------------------
    // Each takes the lock of the slot it changes (address / 128; the engine
    // lock for a negative slot or the whole rack) and opens the form
    // manager's busy bracket before it, closed after the lock is released.
    // GUI thread; the removals and the slot MIDI channel also from the
    // "Script" thread and the loader.
    //
    // Whether the rack holds a program at slot address / 128, program
    // address mod 128.
    bool hasInstrument(int32_t address) const noexcept;
    // Takes the instrument out of the rack: the GUI closures still queued run
    // first, then the program goes (with its undo history); a single-
    // instrument slot is reset to its empty defaults, the slot's automation
    // map rebuilt, both keyboard tables cleared, the current instrument (and
    // the current slot, when it was this one) forgotten, the status message
    // cleared and the host told. An address without a program answers 0 at
    // once, opening no busy bracket. An audition of one of its zones lets
    // its sample go (endRemovedAudition). Always 0.
    int32_t removeInstrument(int32_t address);
    // The same for every program of rack slot `slot` (0 .. 63; others and
    // an empty slot change nothing); the host hears of it only when the slot
    // held something. Always 0.
    int32_t removeRackSlot(int32_t slot);
    // Empties the rack: every voice stopped at once, the queued GUI closures
    // run, the rack reset to an empty multi ("Empty Multi", default outputs
    // and channel order), every automation map rebuilt, the default output
    // configuration loaded and every instrument refreshed; an audition
    // lets its sample go (endRemovedAudition). Always 0.
    int32_t clearRack();
    // Two program places `a` and `b` (0 .. 127) of slot `slot` trade their
    // programs, numbers, addresses and undo histories. Nothing for an empty
    // slot, a mode other than 1, a place outside the bank or two empty
    // places; an empty first place trades roles with the second.
    void swapBankPrograms(int32_t slot, int32_t mode, int32_t a, int32_t b);
    // The per-address records and the note records of addresses `a` and
    // `b` trade addresses (with the engine or the slot locked), so that they
    // stay with their instruments.
    void exchangeAddressRecords(int32_t a, int32_t b) noexcept;
    // The slot's MIDI channel, clamped to 0 (omni) .. 64; nothing while a
    // file loads or for a slot outside 0 .. 63.
    void setSlotMidiChannel(int32_t slot, int32_t channel);
    // Makes program `program` (0 .. 127) of a bank slot its current one,
    // under the slot lock; nothing for a slot that holds no bank, an
    // empty place or a number outside the bank. True when it changed.
    bool setBankCurrentProgram(int32_t slot, int32_t program);
    // The instrument being edited (-1: none); a different one empties the
    // display cache first.
    void setCurrentInstrument(int32_t address);
    // The status line (scriptMessage): at most 255 bytes of `text` (null:
    // empty), terminated, and the changed flag raised.
    virtual void setStatusMessage(const char* text);
    // The user interface's poll: true once per change of the status line.
    bool takeStatusMessageChanged() noexcept { return scriptMessage.changed.exchange(0) != 0; }
    // Clears every keyboard-table entry whose set flag is raised, or every
    // entry with `clearAll`. 0.
    int32_t clearKeyboardState(bool clearAll);
    // Forgets which MIDI controllers were received.
    void clearReceivedControllers() noexcept;
    // The metronome's beat indicator: a beat sets it to 3 (audio thread, no
    // wait); each take that finds it above 0 counts it down and answers true.
    void noteMetronomeBeat() noexcept { beatIndicator.store(3, std::memory_order_release); }
    bool takeBeatIndicator() noexcept;
    std::atomic<int16_t> beatIndicator{0};
    // Under the engine lock: every voice stopped at once, every script of
    // every instrument and of the multi initialised again, the peak load,
    // both counts of voices ended for overload and the render threads' load
    // figures back at 0.
    void restart();

    // --- Effect chains and group routines (engine/edit/effect_chain_moves.cpp)
    // Under the caller's lock (the slot's or the engine's), or while a
    // program is read. Control thread.
    //
    // Automation of effect slot `oldSlot` takes `newSlot`: in the
    // instrument's list the assignments of an effect tag with chain id
    // `chain` (1 the insert chain, 3 + bus), group-level ones only for a
    // group index of 0 or more, instrument-level ones for -1; for a group
    // also every effect-tag assignment of the group's own list, whatever
    // its chain.
    void renumberEffectAutomation(int32_t address, int32_t group, int32_t chain, int32_t newSlot, int32_t oldSlot);
    // The group's modulation targets of insert-effect destinations (23 ..
    // 122) on `oldSlot` take `newSlot`, once each: a target whose key
    // (target index | modulator slot << 16) is in `moved` is passed over,
    // and every target moved joins it.
    void renumberEffectModulation(int32_t address, int32_t group, int32_t newSlot, int32_t oldSlot,
                                  std::vector<int32_t>& moved);
    // The group's channel count (0 .. 16): -1, nothing changed, for a
    // missing group, a count outside the range, or a group that has zones
    // of another count already. With `refresh` the channel-dependent
    // effects follow; a change resizes the voice buffers and resets the
    // group's routing. 0.
    int32_t setGroupChannelCount(int32_t address, int32_t group, int32_t channels, bool refresh);
    // Copies the response curve of target `target` of modulator `modulator`
    // (0 .. 15 internal, 16 .. 47 external) to the same target of its
    // linked copies in the other edit-selected groups that have a curve of
    // their own. Nothing when the source has none.
    void propagateTargetCurve(int32_t address, int32_t group, int32_t modulator, int32_t target);
    // In a beat-machine group (source mode 4) every zone without a grid gets
    // the fixed grid.
    void applySliceGridToGroup(int32_t address, int32_t group);

    // --- Effect and modulator removal (engine/edit/effect_removals.cpp) -------
    // Each takes the slot lock (the output strips the engine lock), frees
    // the parameter blocks, drops what pointed at them (automation without
    // target, modulation targets, zone envelopes) and rebuilds the objects,
    // the automation map and the modulator index. A slot outside the chain
    // (or a bus outside 0 .. 15) changes nothing. GUI thread.
    //
    // Slot `slot` (0 .. 7) of the group, and with `thisGroupOnly` false of
    // every edit-selected group whose same slot holds an effect of the same
    // class.
    void removeGroupEffect(int32_t address, int32_t group, int32_t slot, bool thisGroupOnly);
    // Slot `slot` of bus `bus` (0 .. 15; -1 the selected bus, or all 16
    // while editAllBuses is on).
    void removeBusEffect(int32_t address, int32_t slot, int32_t bus);
    // Insert slot `slot` of the instrument; the latency follows.
    void removeInstrumentEffect(int32_t address, int32_t slot);
    // FX slot `slot`; 0, or -1 for a missing instrument or slot.
    int32_t removeSendEffect(int32_t address, int32_t slot);
    // Slot 0 .. 3 of output strip 0 .. 127 with channels, back to its
    // defaults under the engine lock.
    void removeOutputEffect(int32_t strip, int32_t slot);
    // External source `slot` (0 .. 31) in use of the group and, unless
    // `thisGroupOnly`, its linked copies (same link id) in the other groups;
    // only edit-selected groups change. `target` is -1 (the whole source).
    // 0, or -1 when there is nothing to remove.
    int32_t removeExternalSource(int32_t address, int32_t group, int32_t slot, int32_t target, bool thisGroupOnly);
    // Internal modulator `slot` (0 .. 15) in use, or with `target` 0 or more
    // that one target: the later targets close up with their names and the
    // freed last one reads "<none>"; the last target takes the modulator
    // with it. Linked copies (same kind and link id) in the other
    // edit-selected groups follow unless `thisGroupOnly`. 0, or -1 when there
    // is nothing to remove.
    int32_t removeModulatorTarget(int32_t address, int32_t group, int32_t slot, int32_t target, bool thisGroupOnly);
    // The impulse response of the convolution in slot `slot` of chain
    // `chain` (0 FX slots, 1 insert chain, 3 + bus) of the instrument, or of
    // strip address - 8192 for an address of 8192 and above; the
    // inside-the-instrument-folder flag follows. 0, or -1 when the slot
    // holds no effect.
    int32_t setImpulseResponseFile(int32_t address, const BPath& path, int32_t slot, int32_t chain);
    // The volume envelope of that convolution: eight times (0 .. 1 of the
    // impulse, kept in order) and eight levels in decibels. 0, or -1 when
    // the slot holds no convolution.
    int32_t setImpulseEnvelope(int32_t address, const float* times, const float* levels, int32_t slot,
                               int32_t chain);
    // Loads the sample file after (forward) or before the convolution's
    // impulse file in its folder, in the folder scanner's order, wrapping
    // at either end; the same file is not loaded again. -1 when the slot
    // holds no convolution, its impulse path is empty or not a plain file
    // path, or the folder cannot be listed; else 0.
    int32_t stepImpulseFile(int32_t address, int32_t slot, int32_t chain, bool forward);
    // Every convolution whose impulse response is `oldPath` takes `newPath`
    // as its relocated path: in the instrument's chains (an address below
    // 8192), then in every output strip.
    void relocateImpulseResponseFiles(int32_t address, const BPath& oldPath, const BPath& newPath);

    // --- Block render (engine/render/engine_block_render.cpp) ----------------
    // The state only the block render keeps, and the instrument stage it runs
    // (made with the engine; the rack-slot pass of the auxiliary threads
    // unless another one is set).
    BBlockRenderState blockRender;
    BRackSlotRenderer& slotRenderer() noexcept { return *slotRenderer_; }

    // --- Preview voice, editor keyboard, mute fades, tone and metronome -------
    // (engine/render/engine_block_neighbours.cpp). Audio thread, block start.
    //
    // Moves the preview request on: a start (3 now, 4 on the next beat of a
    // playing transport) of a sample whose audio is in memory takes a voice,
    // plays the request's frames (clamped to the sample) and becomes 2; a
    // start without a ready sample or a free voice becomes 0; a stop (5)
    // fades the first preview voice out over 10 ms unless it already fades.
    void updatePreview() noexcept;
    // Turns every published entry of guiMidiEvents into a MIDI input event
    // (note-on, note-off, pitch bend, modulation wheel, program change) and
    // frees the entry; a full event pool, a channel outside 0 .. 63 or an
    // unknown code drops the entry.
    void drainKeyboardQueue() noexcept;
    // Once after the rack's mute flags changed (BBank::muteChanged): fades
    // out every unfinished voice of a muted, non-empty slot over 10 ms.
    void fadeOutMutedSlotVoices() noexcept;
    // Writes (`overwrite`) or adds the reference tone and the metronome
    // click into output strip 0's thread-0 buffers, every channel the same.
    void renderToneAndMetronome(bool overwrite, int32_t frames) noexcept;
    // Whether the tone or the click sounds in this block.
    bool toneOrMetronomeSounds() const noexcept;
    BPreviewRequest previewRequest;
    BToneMetronomeState toneMetronome;
    // --- Editor queries (engine/edit/editor_queries.cpp) ------------------
    // Small reads the panels and the status bar poll on their timers. No
    // lock: they read single fields or lists only the GUI thread changes; a
    // stale answer is put right by the next poll. GUI thread.
    //
    // When the status line changed since the last take: its text copied
    // into `out` (cut to `capacity` - 1 bytes, terminated), the changed flag
    // cleared, true. Else false with `out` untouched.
    bool takeStatusMessage(char* out, size_t capacity) noexcept;
    // The group of the first zone, in zone order, whose key and velocity
    // ranges both hold `key` and `velocity`; -1 when none or no instrument.
    int32_t groupAtKey(int32_t address, int32_t key, int32_t velocity) const noexcept;
    // The index of the first zone whose unique id is `id`; -1 when none.
    int32_t zoneIndexById(int32_t address, int32_t id) const noexcept;
    // The zone's measure (numerator, denominator); 0, or -1 with the outs
    // untouched when the zone does not exist.
    int32_t zoneMeasure(int32_t address, int32_t zone, int32_t& numerator, int32_t& denominator) const noexcept;
    // The zone's tempo in beats per minute: 0 when it is above 0, else -1
    // (no sample, no length, no zone) with `bpm` 0.
    int32_t zoneTempo(int32_t address, int32_t zone, float& bpm) const noexcept;
    // The mapping value `kind` of a zone by the codes of setZoneMapValue
    // (1 .. 9 as integers; 10 volume, 11 pan, 12 tune as their float bit
    // patterns); 0 for other kinds or a missing zone.
    int32_t zoneMapValue(int32_t address, int32_t zone, int32_t kind) const noexcept;
    // The zone's length as bars, beats and thousandths of a beat
    // (BZone::lengthAsBarsBeats over its played part, from the sample start
    // to the sample end); 0, or -1 with the outs untouched for a missing
    // zone.
    int32_t zoneBeatLength(int32_t address, int32_t zone, int32_t& bars, int32_t& beats,
                           int32_t& thousandths) const noexcept;
    // Appends the indices of the group's zones to `list`; false for a
    // missing instrument or a group without zones.
    bool listGroupZones(int32_t address, int32_t group, std::vector<int32_t>& list) const;
    // Bit `bit` of the instrument's bus flags (BProgram::busBits, as
    // collectGroupTargetBits left it: bit b while some group sends to bus
    // b); false for a missing instrument or a bit outside 0 .. 15.
    bool isInstrumentBusFlagSet(int32_t address, int32_t bit) const noexcept;
    // True when one of the chosen groups (a negative group: all) has its
    // selection flag set and holds a purged zone.
    bool groupHasPurgedZones(int32_t address, int32_t group) const noexcept;
    // True when a zone of the group plays a sample of file kind 5 to 19
    // (kinds the sample editor cannot change).
    bool groupHasNonEditableSamples(int32_t address, int32_t group) const noexcept;
    // True when a zone of the group plays a sample whose file is not WAV,
    // AIF, AIFF or a compressed sample file (so cannot stream from disk);
    // false for a missing instrument.
    bool groupHasUnstreamableSamples(int32_t address, int32_t group) const noexcept;
    // 0 for an empty slot (or one outside 0 .. 63), -1 for a single
    // instrument, a bank's current program otherwise.
    int32_t slotBankProgram(int32_t slot) const noexcept;
    // Steps the current rack slot in `direction`'s sign (0: stays) to the
    // next slot that holds something, wrapping at 0 and 63, and shows its
    // page of 16 slots; slot 0 when the rack is empty. Answers the slot.
    int32_t selectNextLoadedSlot(int32_t direction) noexcept;
    // Stores slot `slot`'s mute flag (nothing outside 0 .. 63), recomputes
    // every slot's effective mute and raises mixerChanged.
    void setSlotMute(int32_t slot, bool mute) noexcept;
    int32_t currentRackSlot() const noexcept { return currentRackSlot_; }
    int32_t currentRackPage() const noexcept { return currentRackPage_; }
    // Whether the host ever moved parameter `number` (setHostParameter sets
    // the bit; nothing clears it) and whether controller `controller` (0 ..
    // 127) arrived since clearReceivedControllers; false outside the range.
    // The assignment panels learn the control the user moved from them.
    bool engineHostParameterTouched(int32_t number) const noexcept;
    bool engineMidiControllerTouched(int32_t controller) const noexcept;
    std::atomic<uint64_t> touchedHostParameters[16] = {};
    // The external source of group `groupB` that stands for external source
    // `index` of group `groupA`: `index` itself for the same group; else
    // the first source of B (0 .. 31) in use with A's source id (the kind,
    // the source and a controller's number). -1 when A's source is not in
    // use (no target, or a kind-1 source without a source chosen) or B has
    // no such source.
    int32_t matchExternalSource(int32_t address, int32_t groupA, int32_t groupB, int32_t index) const noexcept;
    // The same for internal modulators (0 .. 15), matched by modulator type.
    int32_t matchInternalModulator(int32_t address, int32_t groupA, int32_t groupB, int32_t index) const noexcept;
    // The modulation wheel (controller 1, as value / 127) and pitch bend (as
    // value / 8192) of the MIDI channel slot `slot` listens on (its stored
    // channel number - 1, 0 when that is negative). Both 0 for a slot outside
    // 0 .. 63. Answers 0.
    int32_t keyboardControllerState(int32_t slot, float& modulationWheel, float& pitchBend) const noexcept;
    // Walks the rack's automation assignments of MIDI controller (`kind` 1,
    // `number` 0 .. 127) or host parameter (`kind` 2, 0 .. 1023) `number`:
    // with `previous` null the first one, else the one after `previous`
    // (from its slot on). Null when none is left, for another kind or a
    // number out of range; the automation browser shows "not assigned" when
    // the first call answers null. The caller holds the slots' tableLock or
    // runs where no rebuild can relink the maps (GUI thread).
    const BAutomationObject* nextAutomationAssignment(const BAutomationObject* previous, int32_t number,
                                                      int32_t kind) const noexcept;
    // addAutomationAssignment for the places one edit stands for. Instrument
    // level (`group` negative): a bus parameter (tags 3 .. 18, one per bus)
    // of an instrument that edits all buses at once goes to all sixteen bus
    // tags, any other tag to itself. Group level: `onlyThisGroup` adds it to
    // `group`, else to `group` and then every other selected group in group
    // order. True when any assignment was added.
    bool addAutomationToGroups(int32_t address, int32_t group, int32_t column, int32_t valueIndex, int32_t tag,
                               int32_t sourceId, int32_t controller, bool onlyThisGroup);
    // --- Run-time services for the scripts (engine/edit/runtime_services.cpp)
    // The distinct groups whose zones play `key` (-1: every key) at
    // `velocity` (-1: any) on MIDI channel `channel` (0 .. 63), of group
    // `group` only (-1: any), in ascending order: at most `capacity` written
    // to `groups`, the count answered. A group plays the channel when its
    // own MIDI channel (BGroup::midiChannel) is the instrument's (-1), all
    // (0) or channel + 1. Reads the instrument's key table as its reader
    // (KeyTableSlot::enter / leave): the audio thread, where the scripts
    // run. 0 without an instrument or a table. Never allocates or waits.
    int32_t groupsForNote(int32_t address, int32_t channel, int32_t key, int32_t velocity, int32_t group,
                          int32_t* groups, int32_t capacity) const noexcept;
    // Appends the instrument addresses of slot `slot` (-1: every slot, in
    // slot order): a single instrument's, or a bank's programs from 0 up to
    // the first missing one.
    void listInstruments(int32_t slot, std::vector<int32_t>& addresses) const;
    // The status reads of the header and the script panels (no lock; any
    // thread; "take" reads and clears in one step, so a second take answers
    // false or 0).
    //
    // The peak disk-streaming urgency the "Disk" thread keeps (a fraction
    // of the streaming deadline, decaying by 0.98 a pass).
    float streamingLoad() const noexcept;
    // The audio host's processing load in percent, at most 100; 0 without a
    // load source.
    float processingLoad() const noexcept;
    void setProcessingLoadSource(BProcessingLoadSource* source) noexcept { processingLoadSource_ = source; }
    // The script run time's records (engine/edit/engine_status_sources.h).
    void setScriptSlotRecords(BScriptSlotRecords* records) noexcept { scriptSlotRecords_ = records; }
    // The slot's first state byte as a flag; false when the slot is missing.
    bool scriptSlotState(int32_t address, int32_t slot) const noexcept;
    // Takes the slot's second (`which` 1) or third (2) state byte; false
    // when the slot is missing or for another `which`.
    bool takeScriptSlotFlag(int32_t address, int32_t slot, int32_t which) noexcept;
    // The instrument's direct-from-disk preload size in bytes (the DFD
    // property page shows it); 0 without an instrument.
    int32_t instrumentDfdValue(int32_t address) const noexcept;
    // Whether the host moved parameter `number` (0 .. 511) while the slot of
    // instrument `address` took values; an address above 8191 asks the
    // engine's own set (engineHostParameterTouched). The assignment panels
    // learn the parameter the host moved from it. False for a negative
    // address or a number out of range.
    bool hostParameterTouched(int32_t address, int32_t number) const noexcept;
    // Calls `f` with each MIDI channel (0 .. 63) rack slot `slot` listens
    // on: 0 .. 15 for a slot on omni, else its one channel. Nothing for a
    // slot outside 0 .. 63; an empty `f` throws std::bad_function_call.
    void forEachSlotChannel(int32_t slot, const std::function<void(int32_t channel)>& f) const;
    // The instrument's automation assignment (its own list, not a group's
    // or the slot's) from controller or host parameter `source` of address
    // mode `kind` to parameter `parameterId` of module `objIdx` in chain
    // `chain`. The source (as a 16-bit number), module and chain fit when
    // they are equal, or, for a negative key, when the assignment's field
    // holds one of the wildcard values -1 and -2. With `fallback`, when no assignment matches all
    // five keys, the first assignment of that kind that has no source yet
    // (its address reads negative as a 16-bit number) and whose module and
    // chain fit. Null when none matches or there is no instrument. Control
    // thread, or where nothing edits the list.
    BAutomationObject* findAssignment(int32_t address, int32_t source, int32_t objIdx, int32_t chain,
                                      int32_t parameterId, int32_t kind, bool fallback) noexcept;
    // Tells the form manager that the engine is ready for the editor to
    // follow it (BFormManager::refreshViews), or, without a form manager,
    // sets guiRefreshPending so that the editor catches up when it attaches.
    void notifyGui();

    // --- Script value queries (engine/model/script_value_queries.cpp) --------
    // Audio thread (the script built-ins) or under the slot lock; no lock,
    // no allocation. Slices are those of the zone a query names: with
    // `byZone` the instrument's zone with that unique id, else the group's
    // selected zone (its first zone when none is selected).
    //
    // The zone's index in the instrument's zone list; -1 when none.
    int32_t sliceQueryZone(int32_t address, int32_t groupOrZone, bool byZone) const noexcept;
    // The slice count (markers - 1) of group `group`'s zone, or with
    // `zoneId` 0 or above of that zone; -1 when its slice data holds no
    // markers; 0 without the group, the zone or slice data.
    int32_t sliceCount(int32_t address, int32_t group, int32_t zoneId) const noexcept;
    // The slice's start in microseconds; 0 when anything is missing.
    int32_t sliceStart(int32_t address, int32_t groupOrZone, int32_t slice, bool byZone) const noexcept;
    // The slice's length in microseconds at the slice machine's speed; 0
    // outside the slice machine mode, for the last slice and when anything
    // is missing. zoneSliceLength names the zone by its id.
    int32_t sliceLength(int32_t address, int32_t group, int32_t slice) const noexcept;
    int32_t zoneSliceLength(int32_t address, int32_t zoneId, int32_t slice) const noexcept;
    // Slice loop `loop` (0 .. 7) of the zone in slice units (start slice,
    // length in slices, repeat count, mode); null for a missing zone or a
    // loop outside 0 .. 7.
    const BLoop* sliceLoop(int32_t address, int32_t groupOrZone, int32_t loop, bool byZone) const noexcept;
    // `time` divided by the playback speed of note event `eventId` of the
    // instrument, rounded half up: its playing voice's, else the speed its
    // pending note will play its first voice with (eventFramesToOutputFrames).
    // False (out = time) when neither has the id or there is no speed.
    bool timeWithPitch(int32_t eventId, int32_t address, int32_t time, int32_t& out) const noexcept;
    // The instrument's group selected for editing (its active group); -1
    // without an instrument or groups.
    int32_t referenceGroup(int32_t address) const noexcept;
    // The rack's selected slot, else the selected instrument's slot, else -1.
    int32_t referenceSlot() const noexcept;
    // Regenerates the system scripts (generateSystemScripts) of the
    // instrument at `address` (`byAddressOnly`), of every instrument of its
    // rack slot, or of the whole rack (negative address), and recompiles
    // their script slots (refreshScriptSlots), under the slot lock or the
    // engine lock for the whole rack. Control thread.
    void rebuildSystemScript(int32_t address, bool byAddressOnly);

private:
    // After a change of the transpose or the default key switch: the
    // instrument refreshed and its system scripts written anew.
    void refreshPlayedOptions(int32_t address);
    // The name record moduleName and setModuleName address, or null.
    BString* moduleNameField(int32_t address, int32_t group, int32_t slot, int32_t target) const noexcept;

    BProcessingLoadSource* processingLoadSource_ = nullptr;
    BScriptSlotRecords* scriptSlotRecords_ = nullptr;
    int32_t currentRackSlot_ = 0;
    int32_t currentRackPage_ = 0;
    // Host-facing instrument and automation (see their public blocks).
    std::atomic<bool> tempoResyncRequest_{false};
    std::atomic<float> clockTempo_{0.0f};
    BAutomationApplier* automationApplier_ = nullptr;
    BTagValidClass tagValidity_ = nullptr;
    BEngineBlockServices* blockServices_ = nullptr;
    std::unique_ptr<BRackSlotRenderer> slotRenderer_;
    BListenerEventSink* listenerSink_ = nullptr;
    // MIDI routing state (engine/midi/midi_routing_state.h), made with the
    // engine.
    struct MidiRoutingStateDeleter {
        void operator()(BMidiRoutingState* state) const noexcept;
    };
    std::unique_ptr<BMidiRoutingState, MidiRoutingStateDeleter> midiRoutingState_{makeMidiRoutingState(*this)};
    // Makes the state and installs its routing as the engine's MIDI routing
    // and event targets.
    static BMidiRoutingState* makeMidiRoutingState(BEngine& engine);

    std::unique_ptr<MIDIScanner> midiScanner_;
    std::unique_ptr<ScriptSymbolIDScanner> scriptSymbolScanner_;
    std::recursive_mutex scriptCompileMutex_;
    ScriptHost* scriptHost_ = nullptr;
    ScriptEventServices* scriptEventServices_ = nullptr;

    friend class AuxProcessThread;

    bool hostProcessingStopped() const noexcept override;
    void auxProcessLoop(int32_t index);
    void startAuxThreads();
    void stopAuxThreads() noexcept;
    // With the engine locked for good: every active voice freed, and a
    // preview start no block took withdrawn.
    void endEveryVoice() noexcept;

    // Lock internals (engine_lock.cpp).
    bool claimOrJoin(BLockGate& gate, uint32_t me);
    void releaseOwnerLevel(BLockGate& gate, uint32_t me) noexcept;
    bool isAudioThread(uint32_t me) const noexcept;
    void lockEngineFromAudioThread() noexcept;
    void takeEngineLockDirectly() noexcept;
    void takeEngineLockByHandshake();
    void lockSlotFromAudioThread(int32_t slot, BProgramContainer& container) noexcept;
    void takeSlotLockDirectly(int32_t slot, BProgramContainer& container) noexcept;
    void takeSlotLockByHandshake(int32_t slot, BProgramContainer& container);
    // Waits for `event` in slices, running the running test after each: true
    // when signalled, false once audio has stopped. With
    // `freeAllVoicesAfterMicros` 0 or more, once that long has passed each
    // slice frees every voice still sounding on the audio thread, between
    // two blocks, and sets the event.
    bool waitWhileAudioRuns(QV::GP::Event& event, int64_t freeAllVoicesAfterMicros = -1);
    void finishEngineLock(bool flushStreams, bool onAudioThread);
    // Step of the engine lock: every bus buffer of every instrument zeroed,
    // every bus, insert and send effect reset (taking over its primary's
    // running state).
    void resetRackEffects() noexcept;
    // Step of the slot lock: the insert and send effects of the slot's
    // instruments reset; buses are left alone.
    void resetSlotEffects(const BProgramContainer& container) noexcept;
    // Lowers a gate's count by one unless it is 0; true when it reached 0.
    // Ownership ends only through releaseOwnerLevel.
    static bool lowerGate(BLockGate& gate) noexcept;

    std::atomic<bool> stopped_{false};
    std::atomic<uint8_t> engineReady_{0};
    BFormManager* formManager_ = nullptr;
    BEngineGuiListener* guiListener_ = nullptr;
    std::vector<uint8_t> pendingHostState_;
    BParameterWriteServices* parameterWriteServices_ = nullptr;
    std::unique_ptr<BEngineDialogs> engineDialogs_;
    BEngineDialogs baseDialogs_;
    SER::UnresolvedFileSet unresolved_;
    // The engine's own voice control serves unless one is set in its place.
    std::unique_ptr<BEngineVoiceControl> ownVoiceControl_ = std::make_unique<BEngineVoiceControl>(*this);
    std::atomic<BVoiceControl*> voices_{ownVoiceControl_.get()};
    BVoiceLifecycle* voiceLifecycle_ = nullptr;
    std::unique_ptr<BEngineVoiceLifecycle> ownVoiceLifecycle_ = std::make_unique<BEngineVoiceLifecycle>(*this);
    BVoiceZoneServices* voiceZoneServices_ = nullptr;
    BVoiceStartServices* voiceStartServices_ = nullptr;
    BVoiceReleaseModulation* voiceRelease_ = nullptr;
    std::unique_ptr<BEngineVoiceReleaseModulation> ownVoiceRelease_
        = std::make_unique<BEngineVoiceReleaseModulation>(*this);
    BNoteOffModulation* noteOffModulation_ = nullptr;
    std::unique_ptr<BEngineNoteOffModulation> ownNoteOffModulation_
        = std::make_unique<BEngineNoteOffModulation>(*this);
    BVoiceCopyHooks* voiceCopyHooks_ = nullptr;
    std::unique_ptr<BEngineVoiceCopyHooks> ownVoiceCopyHooks_ = std::make_unique<BEngineVoiceCopyHooks>(*this);
    std::unique_ptr<BPoolMem> voiceDspPool_;
    std::atomic<BAuxRenderJob*> auxRenderJob_{nullptr};
    std::atomic<BRackSlotPass*> rackSlotPass_{nullptr};
    std::atomic<uint8_t> automationChanged_{0};
    std::atomic<uint8_t> engineViewRefresh_{0};
    std::unique_ptr<BBank> rack_;
    BUndoStore* undoStore_ = nullptr;
    std::unique_ptr<BUndoStore> ownUndoStore_ = std::make_unique<BUndoStore>();
    BObjectSync* objectSync_ = nullptr;
    std::unique_ptr<BObjectSynchroniser> ownObjectSync_ = std::make_unique<BObjectSynchroniser>(*this);
    BScriptEventSink* scriptEventSink_ = nullptr;
    BGroupEditing* groupEditing_ = nullptr;
    BVoiceBinding* voiceBinding_ = nullptr;
    std::unique_ptr<BEngineVoiceBinding> ownVoiceBinding_ = std::make_unique<BEngineVoiceBinding>(*this);
    BModulatorServices* modulatorServices_ = nullptr;
    BEffectServices* effectServices_ = nullptr;
    BInstrumentRefreshServices* refreshServices_ = nullptr;

    BLockGate engineLock_;
    std::atomic<int32_t> lockState_{kLockRunning};
    std::atomic<uint32_t> audioThread_{0};
    std::atomic<int32_t> callbackCount_{0};
    std::atomic<uint8_t> audioRunning_{0};
    QV::GP::Event firstBlockEvent_;
    std::atomic<QV::GP::Event*> firstBlockWaiter_{nullptr};

    // Last: built when everything it may run jobs on exists.
    SyncJobExecutor jobQueue_;

public:
    // The script panel's poll: whether a control-parameter write or a new
    // control value or text of that script slot (negative address: the
    // rack's multi scripts) asked for a redraw since the last poll; clears
    // both flags. 0 when the slot or its script is missing.
    int32_t takeScriptUiChanged(int32_t address, int32_t scriptSlot) noexcept;

    // The time-stretch voice maxima of the instrument at `address` (kind 0
    // efficient, kind 1 high quality; see TM3ResourceManager): both stored,
    // then the instrument's pool is sized again from its groups under the
    // slot lock (BProgram::updateTimeStretchResources). Nothing when either
    // value is negative or no instrument is there.
    void setVoiceGroupLimits(int32_t address, int32_t efficient, int32_t highQuality);

private:
    // The engine's own script host (engine/edit/script_slot_edits_host.h):
    // made and installed with the engine, deleted with it.
    static ScriptHost* installOwnScriptHost(BEngine& engine);
    static void deleteOwnScriptHost(ScriptHost* host) noexcept;
    std::unique_ptr<ScriptHost, void (*)(ScriptHost*) noexcept> ownScriptHost_{installOwnScriptHost(*this),
                                                                               &deleteOwnScriptHost};

public:
    // What the host side and the note processing record for the scripts'
    // built-in variables (engine/script/script_builtin_values.h).
    ScriptHostReadings scriptReadings;
    // Hands every completed asynchronous operation of the scripts (see
    // queueAsyncEvent) to the async_complete callback of the slot that
    // started it, as a script request of kind 13 with the operation id and
    // its outcome; an operation stays where it is while that queue is full.
    // Audio thread, at the start of the event dispatch.
    void dispatchAsyncCompletions() noexcept;
public:
    // --- Effect and morph displays (engine/edit/sample_overviews_effects.cpp)
    // The wave of the sample data an effect holds (the convolution's
    // prepared impulse), `columns` minimum/maximum pairs of the channel mean
    // over equal runs of frames (at least 1 each), zero beyond the data;
    // `marker` gets the effect's split point. No file loaded: zero pairs and
    // -1. `address` is an instrument (chain 1 its insert chain, 0 its FX
    // slots, 3..18 bus chain - 3) or the output section + strip. Nothing
    // when the slot holds no such effect. 0. GUI thread, no lock.
    int32_t readEffectSampleOverview(int32_t address, float* pairs, int32_t columns, int32_t* marker,
                                     int32_t slot, int32_t chain) const noexcept;
    // The magnitudes of the morph display's spectrum: `wanted` doubles,
    // at most 769 bins, the rest 1e-6. -1 when the render side holds the
    // record (readers never wait) or there is none. Any thread, no lock.
    int32_t readMorphSpectrum(int32_t wanted, double* values) const noexcept;
    // The morph display's layer infos, layer count, own layer and morph
    // position, under the same try-claim. 0, or -1 when busy or absent.
    int32_t readMorphAnalysis(const BDYXLayerInfo** layers, int32_t* layerCount, int32_t* ownLayer,
                              float* position) const noexcept;
    // Writes the host's transport into scriptReadings at the start of each
    // event dispatch (not owned; null: the readings keep what they hold).
    ScriptTransportSource* scriptTransportSource = nullptr;

    // --- The header's overload marks (engine/edit/runtime_services.cpp) -------
    // Takes the render-overload flag: set by the block render when a block
    // took longer than the time its frames play (checkRenderBudget).
    bool takeRenderOverloadFlag() noexcept;
    // Takes the streaming-overload flag: set when the disk streaming carried
    // out a load request after its deadline (takeStreamOverload,
    // engine/streaming/streaming_engine.h).
    bool takeStreamOverloadFlag() noexcept;
    // The block render's budget check, at the end of each block: the time
    // from the block's start to its end (auxJobTimes[0][0] .. [1][0], the
    // engine clock in milliseconds) against frames / sampleRate. An offline
    // render (direct loading, the render switch) has no real-time budget and
    // is not checked. Audio thread.
    void checkRenderBudget(int32_t frames) noexcept;
    std::atomic<uint8_t> renderOverloadFlag{0};
    // The restricted switch of the first feedback compressor (class 23: its
    // switch 3) or bus compressor (class 25: its switch 2) of an effect
    // chain, in slot order; false when the chain holds neither. The
    // compressor panels disable that switch while the program may not use
    // it. (engine/edit/runtime_services.cpp)
    bool compressorOptionFlag(const BParameterArraySer<BParFX, 8>& chain) const noexcept;

private:
    // The script run time's records (engine/script/script_slot_records.h):
    // made and installed with the engine, deleted with it.
    static BScriptSlotRecords* makeOwnScriptSlotRecords(BEngine& engine);
    static void deleteOwnScriptSlotRecords(BScriptSlotRecords* records) noexcept;
    std::unique_ptr<BScriptSlotRecords, void (*)(BScriptSlotRecords*) noexcept> ownScriptSlotRecords_{
        makeOwnScriptSlotRecords(*this), &deleteOwnScriptSlotRecords};
};
