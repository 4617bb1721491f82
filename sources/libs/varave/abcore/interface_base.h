#pragma once
// InterfaceBase: the host half of the audio bridge, which a concrete host
// (the standalone program's audio and MIDI interface) derives from. It owns
// the attached instrument from attachment until stop, builds one audio block
// per channel group on both sides, picks the rate the instrument runs at for
// the device's rate and converts between the two, hands queued events to the
// instrument, applies channel masks, measures the processing load and
// answers a small typed request channel.
//
// The concrete host sets `instrument` and `clock`, calls start, then per
// device block: applyOverloadWatchdog, lock.tryEnter (skipping the block when
// it fails), its own MIDI input into events.list(), the clock's
// processBlock, mergePendingEvents, attaches the device buffers to
// activeInputs and activeOutputs (frames set), processBlock, lock.leave.
//
// Threads:
// - audio thread: processBlock, mergePendingEvents, applyOverloadWatchdog,
//   setOutputChannelSilent (by the instrument during process);
// - any thread: queueEvent, isProcessing, the load figures;
// - the thread that drives the host (the GUI thread in the program): start,
//   stop, the channel switches, the requests, the settings;
// - setDeviceSampleRate and setSuspended run on whichever thread reports
//   the device, under `lock`, which serialises them (and destruction)
//   against block processing.
// The mask words are relaxed atomics written by the GUI thread (enable
// switches) and the audio thread (silent flags); the change counters tell
// the audio thread to apply them.

#include "varave/abcore/audio_block_list.h"
#include "varave/abcore/event_queue.h"
#include "varave/abcore/sample_rate_converter.h"
#include "varave/abcore/transport.h"

#include "varave/gp/critical_section.h"

#include <atomic>
#include <bitset>
#include <cstdint>
#include <vector>

namespace QV::AB {

class IInstrument;
class PerformanceCounter;

// Request type 1: the challenge, answered in place.
struct ChallengeRequest {
    uint32_t kind = 0; // only kind 1 is answered
    uint32_t length = 0; // bytes at `data`; whole groups of 8 are answered
    const uint8_t* key = nullptr; // kChallengeKeyBytes bytes
    uint8_t* data = nullptr;
};
static_assert(sizeof(ChallengeRequest) == 24);
inline constexpr uint32_t kChallengeKeyBytes = 8;

// Request type 5: the text of a parameter value.
struct ParameterTextRequest {
    uint32_t index = 0;
    float value = 0.0f; // normalised
    uint64_t capacity = 0; // bytes at `text`
    char* text = nullptr; // filled to capacity; no terminator when the text fills it
};
static_assert(sizeof(ParameterTextRequest) == 24);

class InterfaceBase {
public:
    // Channel counts of the two sides. Throws std::bad_alloc when the lock
    // cannot be created.
    InterfaceBase(uint32_t inputChannels, uint32_t outputChannels);
    // Sets running false and waits for a block in progress (takes and leaves
    // the lock once), then releases the blocks, converters and queues. It
    // does not delete the instrument: stop does, and the owner calls stop
    // before destroying the host.
    virtual ~InterfaceBase();
    InterfaceBase(const InterfaceBase&) = delete;
    InterfaceBase& operator=(const InterfaceBase&) = delete;

    // Does nothing.
    virtual void reserved1();

    // Opens the attached instrument, chooses its rate for deviceRate (as
    // setDeviceSampleRate does), builds both sides' blocks (device side,
    // then the instrument's), the channel masks and the active lists,
    // sets up the converters when the rates differ, resets the clock, gives
    // the instrument its rate and activates it; then started and running
    // (running only while a workable instrument rate is set). False, with
    // nothing built, while started, without an instrument or when it refuses
    // to open; false
    // too when the instrument answers a channel group with no channels (or
    // 512 groups do not reach the channel count): the instrument is then
    // open but not activated, and stop closes it.
    virtual bool start();
    // Sets running false; with an instrument (under the lock, so a block in
    // progress ends first): closes it, drains both event queues (pending
    // events merged without rescaling, then every node returned), deletes
    // the instrument and clears started.
    virtual void stop();
    // running and suspendCount 0. Any thread.
    virtual bool isProcessing() const;
    // The instrument sends MIDI out through this.
    virtual void sendEvent(const MidiEvent& event) = 0;
    // Host-automatable parameter edits from the instrument (normalised
    // values); on the thread that changed the parameter.
    virtual void beginParameterEdit(int index, int context) = 0;
    virtual void parameterChanged(int index, float value, int context) = 0;
    virtual void endParameterEdit(int index, int context) = 0;
    // 0.
    virtual int reserved9();
    // Forwards to the instrument's setRenderMode; nothing without one.
    virtual void setRenderMode(int mode);
    // The host's transport as the instrument's editor drives it: follow the
    // host's transport (1) or not (0), start, stop.
    virtual void hostSync(int follow) = 0;
    virtual void hostStart() = 0;
    virtual void hostStop(int mode) = 0;
    // Parameters first .. last changed (-1, -1: all of them).
    virtual void notifyParametersChanged(int first, int last) = 0;
    virtual void hostReserved15() = 0;
    // Whether the host has a keyboard display the instrument may light. False.
    virtual bool hasKeyboardUi();
    // A message for the host's keyboard display or event channel (command,
    // `size` bytes at `data`, which may be null for none). False: not taken.
    virtual bool sendKeyboardUiMessage(int command, const uint8_t* data, int size);
    // Sets up the input converter from deviceRate to instrumentRate and the
    // output converter back, each for the summed channels of its blocks
    // (kernel 2). Not while audio runs.
    virtual void configureRateConverters();
    // Empties the list and builds one block per input (output) channel
    // group, asking the instrument group by group until the summed channels
    // reach inputChannels (outputChannels), so the last group may overshoot.
    // Each block gets the channel count of the answered code, no frames and
    // the code. False (the list empty) without an instrument, when a group
    // has no channels, or after 512 groups. Not while audio runs.
    virtual bool buildInputBlocks(AudioBlockList& list);
    virtual bool buildOutputBlocks(AudioBlockList& list);
    // One zero mask word per block: the input masks per block of
    // deviceInputs, the output masks per block of deviceOutputs.
    virtual void resizeChannelMasks();
    // The concrete host's clock state.
    virtual void getTimeInfo(TransportInfo& info) = 0;
    // The size of a request's data: type 0 → 0, 1 → 24, 5 → 280, flag false,
    // true; false for every other type (nothing written).
    virtual bool getRequestSize(int type, uint64_t& size, bool& flag);
    // Type 0: accepted, nothing done. Type 1 (`data` a ChallengeRequest):
    // kind 1 is answered in place (true), any other kind false. Type 5
    // (`data` a ParameterTextRequest): the instrument's text for the value,
    // copied to at most `capacity` bytes and zero-filled to it, cut without
    // a terminator when longer; false without capacity, buffer or
    // instrument, or when the instrument has no text. Other types, or null
    // data, false.
    virtual bool handleRequest(int type, void* data);
    // The challenge alone: type 1 with flag 0, as handleRequest; else false.
    virtual bool handleChallenge(int type, void* data, uint64_t flag);

    // What the engine asks only of the standalone host, which overrides
    // them; the base ignores the calls and answers false or 0.
    // The program runs as a standalone program (not inside another host).
    virtual void setStandalone(bool standalone);
    // The output channels the instrument's outputs are routed to (bit c:
    // output channel c in use).
    virtual void reportUsedOutputs(const std::bitset<128>& used);
    // Follow an external MIDI clock (the engine's external-sync switch).
    virtual void setMidiClockInput(bool on);
    // The host's state word; 0 while the host is idle.
    virtual uint16_t hostStateWord();
    // A host-defined figure the engine shows; 0.
    virtual float hostValue();
    // The input monitoring switch and its level, as the instrument sets it.
    virtual void setMonitoring(bool on, float level);
    // The host's own MIDI master clock, which the instrument drives with its
    // own tempo; the base answers the current clock (`clock`, may be null).
    virtual MasterClock* midiClock();

    // Any thread: queues an event for the instrument on `events`. False
    // when it was dropped for want of memory.
    bool queueEvent(const MidiEvent& event) noexcept;
    // Audio thread, once per block before processBlock: merges the queued
    // events into events.list(), scaling their offsets by rateRatio while
    // converting.
    void mergePendingEvents() noexcept;

    // Audio thread, under `lock`, once per device block (n = the frames of
    // activeOutputs): in the real-time floating-point mode (restoring the
    // caller's MXCSR and x87 control word at the end) applies changed masks,
    // converts the inputs to the instrument's rate, calls the instrument's
    // process, converts its outputs back (or, with equal rates, only calls
    // process), empties the event list, clips the outputs when asked, and
    // measures the load. With rates that differ, the instrument frames m are
    // the input converter's output count for n; a block whose m exceeds the
    // instrument lists' capacity (a device block over a second) is not
    // processed and its outputs are cleared. Nothing without an instrument.
    void processBlock() noexcept;

    // Any thread but the audio thread, under `lock`: adopts a device rate
    // (Hz). running is false meanwhile. The instrument rate is the device
    // rate when the instrument takes it, else the first ratio partner it
    // takes (findRateRatio), else the first of 44,100, a partner of 44,100,
    // 48,000 and a partner of 48,000 that it takes. Without one (or without
    // an instrument) running stays false until a rate that works. Otherwise
    // ratesDiffer, rateRatio, the converters and the active lists follow,
    // the clock is reset and the instrument gets its rate, and running
    // becomes true. Before start only the rate is kept (start chooses).
    void setDeviceSampleRate(uint32_t rate);
    // True when the instrument takes the rate, a ratio partner of it, or,
    // for 48,000 (44,100), 44,100 (48,000) or a partner of that.
    bool isSampleRateUsable(uint32_t rate);
    // The first rate the instrument takes among rate × n / d for (n, d) =
    // (1, 1), (1, 2), (2, 3), (3, 4), (1, 3), (1, 4), then rate × d / n for
    // (1, 2), (2, 3), (3, 4), (1, 3), (1, 4) (unsigned 32-bit, truncated;
    // a candidate of 0 is never offered), with the ratio candidate / rate as
    // numerator / denominator; 0 (both 0) when none is taken or there is no
    // instrument.
    uint32_t findRateRatio(uint32_t rate, uint32_t& numerator, uint32_t& denominator);

    // Under `lock`: on raises suspendCount, off lowers it (not below 0).
    void setSuspended(bool on);
    void setClipOutput(bool on) noexcept { clipOutput = on; }
    // Stores the threshold (percent of real time, on smoothedLoad); a change
    // of the enabled state also restarts the overload count.
    void setOverloadProtection(bool enabled, float threshold) noexcept;
    // Audio thread, at the start of each block, before the lock: the
    // overload watchdog. Without protection, true. Otherwise while
    // smoothedLoad stays at or above the threshold, from the second such
    // block on the countdown falls by `frames`; when it reaches 0 it starts
    // again at deviceRate and the instrument's handleOverload is asked: true
    // suspends processing (suspendCount + 1, smoothedLoad and countdown 0)
    // and answers false (skip this block); false sets smoothedLoad to the
    // threshold. True: process the block.
    bool applyOverloadWatchdog(uint32_t frames) noexcept;

    // Switch channel `channel` (0..31) of channel group `group` on or off; a
    // negative channel switches the whole group. A real change counts for
    // the next block and, once started, tells the instrument
    // (channelsChanged). Unknown groups and channels are ignored.
    void setInputChannelEnabled(int group, int channel, bool enabled);
    void setOutputChannelEnabled(int group, int channel, bool enabled);
    // Audio thread (the instrument after each block): marks an output
    // channel silent or not, for the next block; a negative channel marks
    // the whole group.
    void setOutputChannelSilent(int group, int channel, bool silent) noexcept;
    // Apply the masks now instead of at the next block. Not while audio
    // runs.
    void refreshInputMasks() noexcept;
    void refreshOutputMasks() noexcept;
    // Command 6 without data through sendKeyboardUiMessage: the rack
    // changed.
    void sendKeyboardUiRefresh();

    // Tests put a scripted tick source in; null restores the platform's.
    // Not while audio runs.
    void setPerformanceCounter(PerformanceCounter* counter) noexcept;

    uint32_t outputChannels;
    uint32_t inputChannels;
    // Passed by the concrete host to its clock's processBlock; bit 4 asks for
    // tempo and time-signature events.
    int32_t clockEventFlags = 7;
    // The MIDI port a newly found MIDI device gets.
    int32_t defaultMidiPort = -1;
    EventQueue events; // to the instrument; read with nextEventAt into eventCursor
    EventQueue returnEvents; // the other direction; only drained on stop
    uint32_t instrumentRate = 44100;
    uint32_t deviceRate = 44100;
    SampleRateConverter inputConverter; // deviceRate → instrumentRate
    SampleRateConverter outputConverter; // instrumentRate → deviceRate
    uint32_t instrumentFrames = 0; // m of the current block
    MasterClock* clock = nullptr; // set by the concrete host; not owned
    QV::GP::CriticalSection lock;
    // Read by the concrete host's gate on the audio thread, written under
    // `lock` elsewhere.
    std::atomic<bool> running { false };
    std::atomic<uint32_t> suspendCount { 0 };
    // Owned from attachment until stop.
    IInstrument* instrument = nullptr;
    bool started = false;
    bool ratesDiffer = false;
    std::atomic<float> smoothedLoad { 0.0f }; // percent of real time × 1.1, at most 100
    std::atomic<float> blockLoad { 0.0f };
    float loadScale = 0.0f; // deviceRate × 110 / counter frequency
    bool overloadProtection = false;
    float overloadThreshold = 0.0f;
    uint32_t overloadCount = 0;
    int32_t overloadCountdown = 0;
    bool clipOutput = false;
    // The host's own block lists, used on the device side while rates differ.
    AudioBlockList deviceInputs;
    AudioBlockList deviceOutputs;
    // The device-side lists in use: the instrument's while the rates are
    // equal, deviceInputs/deviceOutputs while they differ.
    AudioBlockList* activeInputs = &deviceInputs;
    AudioBlockList* activeOutputs = &deviceOutputs;
    AudioBlockList* instrumentInputs = nullptr;
    AudioBlockList* instrumentOutputs = nullptr;
    // One word per block; bit c set: channel c is skipped.
    std::vector<std::atomic<uint32_t>> inputSilentMasks;
    std::vector<std::atomic<uint32_t>> outputSilentMasks;
    std::vector<std::atomic<uint32_t>> inputDisabledMasks;
    std::vector<std::atomic<uint32_t>> outputDisabledMasks;
    std::atomic<uint32_t> inputMasksChanged { 0 };
    std::atomic<uint32_t> outputMasksChanged { 0 };
    bool conversionActive = false;
    double rateRatio = 1.0; // instrumentRate / deviceRate
    EventNode* eventCursor = nullptr; // the instrument's read position in events

private:
    bool buildBlocks(AudioBlockList& list, bool inputs);
    // Sets instrumentRate, ratesDiffer and rateRatio for deviceRate; false
    // when no instrument rate works (instrumentRate 0).
    bool chooseRates();
    uint32_t chooseInstrumentRate(uint32_t rate);
    void updateLists();
    void applyInputMasks() noexcept;
    void applyOutputMasks() noexcept;
    void processConverting(uint32_t frames) noexcept;

    PerformanceCounter* counter_;
};

} // namespace QV::AB
