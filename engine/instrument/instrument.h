#pragma once
// BInstrument: the engine as the audio bridge drives it. It is a BEngine and
// the bridge's instrument interface (QV::AB::IInstrument) at once: the host
// interface calls it to process audio and to read and set parameters, and
// the engine reaches the host through it to send MIDI out, to report
// parameter changes, to follow the tempo and to report its outputs.
//
// The program makes one BInstrument with its standalone host interface at
// start-up, stops it through the engine's stop and deletes it at exit. The
// host interface outlives it and owns the clocks it uses.
//
// Threads:
// - audio thread: process, updateTempo, sendMidiToHost,
//   reportParameterChange (also from the thread that set a parameter);
// - the thread that drives the host (the GUI thread): construction,
//   destruction and the remaining operations, as BEngine's rules say.

#include "engine/model/engine.h"

#include "varave/abcore/instrument.h"
#include "varave/gp/block_allocator.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

class BPoolMem;
class BInstrumentStateServices;

// The feeder that keeps a host's keyboard display in step with the selected
// instrument; built by the render layer.
class BEngineKeyboardUI {
public:
    virtual ~BEngineKeyboardUI() = default;
};
class BInstrument;
// The host keyboard view of engine/instrument/host_keyboard_view.h on the
// instrument's host interface; null without a host.
std::unique_ptr<BEngineKeyboardUI> makeHostKeyboardView(BInstrument& instrument);

namespace QV::AB {
class InterfaceBase;
}

// A buffer handed to the host interface: its data came from `pool`, or from
// the process heap (malloc) when `pool` is null.
struct BPoolBuffer {
    BPoolMem* pool = nullptr;
    void* data = nullptr;
    int32_t size = -1;

    // Gives the data back where it came from and clears the pointer; nothing
    // without data.
    void release() noexcept;
};

class BInstrument : public BEngine, public QV::AB::IInstrument {
public:
    // Host parameters 0 .. 511.
    static constexpr uint32_t kHostParameters = 512;
    static constexpr int32_t kHostBuffers = 32;
    // The level the host's monitoring state is set with.
    static constexpr float kMonitoringLevel = 85.0f;
    // The event blocks of the tempo follow-up of plug-in hosts.
    static constexpr uint64_t kEventBlockBytes = 40;
    static constexpr uint64_t kEventBlocksPerChunk = 3;

    // Builds the engine, then binds it to `host` (not owned; null: none, and
    // every host call does nothing): the engine's own clock is the host's MIDI
    // clock, the active clock its current clock; the host hears that it runs
    // standalone and that monitoring is off at level 85.0. Throws as
    // BEngine's constructor does.
    explicit BInstrument(QV::AB::InterfaceBase* host);
    // Releases the parameter values, the event blocks and the host buffers;
    // the clocks stay with the host. The caller stops the engine first.
    ~BInstrument() override;

    // --- BEngine -------------------------------------------------------------
    // The host's processing state (isProcessing); null without a host.
    BHostProcessingState* hostInterface() const noexcept override;
    // A 40-byte MIDI event record (kind 1, the frame offset, port -1, the
    // three bytes, the rest zero) for the host's event output.
    void sendMidiToHost(uint8_t status, uint8_t data1, uint8_t data2, int32_t frameOffset) noexcept override;
    void sendMidiToHostPort(uint8_t status, uint8_t data1, uint8_t data2, int32_t port,
                            int32_t frameOffset) noexcept override;
    // `param` is taken as 16 bits; 512 and above do nothing. Mode 1 or 4
    // begins an edit, every mode sets the value, mode 3 or 4 ends the edit;
    // the frame offset goes with each call as its context.
    void reportParameterChange(int32_t param, float value, int32_t mode, int32_t frameOffset) noexcept override;
    // The engine's flag, and the host's monitoring state at level 85.0.
    void setMonitoring(bool value) override;
    // The engine's rate change, then the count of rendered blocks restarts.
    void setSampleRate(double rate) override;
    // Once the output configuration was loaded: bit c for each of the rack's
    // 128 channel entries c (the output section's mapping) holding a value
    // below 128, to the host.
    void reportUsedOutputs() override;
    // The host hears that parameters -1 .. -1 (all of them) changed.
    void notifyAllParametersChanged() override;
    // True while the host's state word is 0 (and without a host).
    bool isHostIdle() const override;
    // The host's figure; 0 without a host.
    double hostValue() const override;

    // The per-block tempo follow-up, called by the process operation:
    // unless "syncToExtTempo" is set the own clock takes the "masterTempo"
    // preference (thousandths of a beat per minute); the active clock's
    // tempo is noted for BEngine::tempo(); when it lies 0.001 or more from
    // lastTempo (either way), lastTempo
    // takes it and a re-synchronisation is requested for the "Script"
    // worker (BEngine::runPendingTempoResync). No allocation, no lock.
    // Audio thread.
    void updateTempo() noexcept;

    // --- QV::AB::IInstrument: instrument interface and processing entry ----
    // (engine/parameters: instrument_interface.cpp, instrument_parameters.cpp,
    // instrument_state.cpp, process_entry.cpp)
    //
    // Sends the "syncToExtTempo" preference to the host's external-sync
    // switch and, when the host takes keyboard-display data and a feeder
    // factory is set, makes the keyboard-display feeder. True.
    bool open() override;
    // Deletes the keyboard-display feeder.
    void close() override;
    // Forwards to the form manager's external-change refresh; nothing
    // without one.
    void editorNotify(int64_t a, int64_t b, int64_t c) override;
    // Renders one host block (process_entry.h). Returns at once, touching
    // nothing, while the sample rate is below 1 or another call runs.
    // Audio thread.
    void process() override;
    // No effect: the engine is ready once it has its rate.
    void activate() override;
    void channelsChanged() override;
    void setSampleRate(uint32_t rate) override;
    // With the host suspended and the engine locked: resets the rendering
    // object of the 4 effects of each of the 128 output strips (a copy then
    // takes the configured object's parameters); clears the strips' buffers.
    void reset() override;
    // Mode 1 asks for synchronous (offline) rendering from the next block;
    // answers whether it is now asked for.
    bool setRenderMode(int mode) override;
    // Never asks the host to suspend processing.
    bool handleOverload() override;
    // The name of program n (-1 counts as 0) of rack slot 0; "<unknown>"
    // outside 0 .. 127 or without that program.
    void getProgramName(int index, std::string& name) override;
    // Host parameters 0 .. 511 answer through their assignment
    // (findHostAssignment); without one: name "#%03d", flag
    // kParameterUnassigned, the last value the host wrote (0 without a value
    // array) and the text "n/a". Control thread; setParameterValue also on
    // the audio thread for block events.
    void getParameterName(uint32_t index, uint32_t nameRoom, std::string& name) override;
    void getParameterInfo(uint32_t index, QV::AB::ParameterInfo& info) override;
    float getParameterValue(int index) override;
    void setParameterValue(uint32_t index, float value) override;
    bool parameterValueToText(uint32_t index, double value, std::string& text) override;
    // Inputs: "Port A" .. "Port D", true. Outputs: none, false.
    bool getMidiPortNames(std::map<int, std::string>& names, bool output) override;
    // The whole rack as a sound container, through the state services; while
    // a load runs, the kept copy of the loaded state instead (false without
    // one). False without state services.
    bool saveState(QV::GP::Stream& stream, uint64_t context) override;
    // Loads a state saved by saveState (or plain patch data) in place of the
    // rack. The rack changes only when the load succeeds; the load's result
    // is answered (0 failed). The form manager refreshes all afterwards.
    int loadState(QV::GP::Stream& stream, uint64_t context, uint64_t size) override;
    // The only instrument of the rack as a preset container: kPresetDone, or
    // kPresetFailed when the rack does not hold exactly one instrument whose
    // file exists, or when the container cannot be built.
    int savePreset(QV::GP::Stream& stream) override;
    // A snapshot preset: two u32 words (the second the record's version, 1)
    // and the preset item. kPresetWrongVersion for another version;
    // kPresetDone, kPresetLoadedWithProblem or kPresetFailed after the
    // snapshot reader.
    int loadPreset(QV::GP::Stream& stream) override;

    // The feeder of a host's keyboard display (not owned by the engine's
    // layers: made by `factory`, owned by the instrument from open to close).
    using KeyboardUIFactory = std::unique_ptr<BEngineKeyboardUI> (*)(BInstrument& instrument);
    void setKeyboardUIFactory(KeyboardUIFactory factory) noexcept { keyboardUIFactory_ = factory; }
    BEngineKeyboardUI* keyboardUI() const noexcept { return keyboardUI_.get(); }
    // The state writer and loaders behind saveState, loadState and the
    // presets (not owned; null: those operations fail). A new instrument has
    // the engine's own (instrument_state_services.h). Control thread.
    void setStateServices(BInstrumentStateServices* services) noexcept { stateServices_ = services; }
    BInstrumentStateServices* stateServices() const noexcept { return stateServices_; }

    // --- Output labels (engine/instrument/output_labels.cpp) -----------------
    // The host's output channel group `index` (its getOutputInfo): loads the default output
    // preset first ("outputs_sta.cfg", once), then describes the port that
    // hostOutputPortInfo gives for the host's output channels: the speaker
    // arrangement code of its channel count n (1 → 1, 2 → 2, 3 → 4, 4 → 5,
    // 5 → 6, 6 → 7, 7 → 8, 8 → 9, else 1) and its name cut to
    // max(info.nameRoom, 32) bytes, never inside a UTF-8 sequence. True when
    // n > 0 (false for a port past those configured). Host control thread.
    bool getOutputChannelInfo(uint32_t index, QV::AB::ChannelInfo& info) override;
    // The strip whose channel the output mapping puts on host output
    // `channel` (hostOutputSourceInfo), described as above; its name empty
    // when no strip feeds that output. True once the output section is set
    // up. Host control thread.
    bool getOutputChannelSource(uint32_t channel, QV::AB::ChannelInfo& info, uint32_t& position) override;

    // Blocks of 40 bytes, 3 per chunk.
    QV::GP::Atomic::RegularAllocator eventAllocator;
    BPoolBuffer hostBuffers[kHostBuffers];
    // Read by the parameter code of plug-in hosts; all -1.
    int64_t hostParamMap[8][8];
    // One value per host parameter in plug-in hosts that keep them; null in
    // the standalone program.
    float* paramValues = nullptr;
    // Read by the dynamic-parameter-name operation.
    int16_t dynamicNames = 0;

    // Blocks rendered by the instrument interface, process-wide; a rate
    // change clears it.
    static std::atomic<int64_t> renderedBlockCount;

private:
    // The host's processing state as the engine asks for it.
    class HostState final : public BHostProcessingState {
    public:
        explicit HostState(QV::AB::InterfaceBase* host) noexcept : host_(host) {}
        bool isProcessing() const noexcept override;
        void hostSync(int32_t follow) override;
        void hostStart() override;
        void hostStop(int32_t mode) override;
        // The instrument always tells its host that it runs standalone.
        bool isStandalone() const noexcept override { return true; }

    private:
        QV::AB::InterfaceBase* host_;
    };

    // After a restore: the form manager refreshes all; without one the GUI
    // finds the refresh pending.
    void refreshAfterRestore();

    mutable HostState hostState_;
    KeyboardUIFactory keyboardUIFactory_ = makeHostKeyboardView;
    std::unique_ptr<BEngineKeyboardUI> keyboardUI_;
    BInstrumentStateServices* stateServices_ = nullptr;
};
