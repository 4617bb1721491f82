#pragma once
// IInstrument: the interface through which a host drives an instrument:
// lifecycle, sample rate, the per-block process call, channel layout,
// host-automatable parameters, MIDI port names, and state and preset
// transfer. Every operation but five has a default here, so an instrument
// overrides only what it supports. Nothing is thrown across the interface:
// unsupported requests answer false or a status.
//
// Lifecycle, as the host calls it: open; the host builds the blocks of
// `inputs` and `outputs`, asking getInputChannelInfo and getOutputChannelInfo
// group by group; setSampleRate; activate. Then process once per device
// block, setSampleRate again on every device rate change, channelsChanged
// when channels are switched. On stop: close, then the host deletes the
// instrument.
//
// Threads: process runs on the audio thread (exceptions masked, denormals
// flushed). setSampleRate runs during start and later under the host's lock,
// never during process. Everything else runs on the thread that drives the
// host (the GUI thread in the standalone program). The interface holds no
// lock; an instrument protects its own state.

#include "varave/abcore/audio_block_list.h"

#include <cstdint>
#include <map>
#include <string>

namespace QV::GP {
class Stream;
}

namespace QV::AB {

class InterfaceBase;

// One channel group. The host fills nameRoom in before asking; the
// instrument answers in the record.
struct ChannelInfo {
    int32_t nameRoom = 0; // characters the caller has room for; 0 or less: no name wanted
    std::string name; // UTF-8
    int32_t channelConfig = 0; // see channelConfigForCount
};

// One host-automatable parameter. Values cross the interface normalised to
// 0..1; minimum and maximum give the plain range.
struct ParameterInfo {
    uint32_t nameRoom = 0; // 0: no name wanted
    std::string name;
    std::string unit;
    int32_t displayKind = 0;
    bool visible = true;
    bool active = false;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.5f; // normalised
    int32_t stepCount = 0; // 0: continuous
    uint32_t flags = 0; // kParameterUnassigned: nothing is assigned to it
    int32_t reserved = 0;
    int32_t isStepped = 0;
    int32_t group = -1;
    int32_t extra = 0;
};

inline constexpr uint32_t kParameterUnassigned = 0x1000;

// Results of savePreset and loadPreset.
enum PresetStatus : int {
    kPresetDone = 1,
    kPresetFailed = 2,
    kPresetNotSupported = 3,
    kPresetWrongVersion = 6, // the preset record's version is not 1
    kPresetLoadedWithProblem = 7, // loaded; the instrument reports the problem
};

class IInstrument {
public:
    // `host` drives the instrument and is not owned; `parameterCount` is the
    // number of host-automatable parameters. Both block lists start empty.
    IInstrument(InterfaceBase* host, uint32_t parameterCount) noexcept;
    // Clears outputs, then inputs.
    virtual ~IInstrument();
    IInstrument(const IInstrument&) = delete;
    IInstrument& operator=(const IInstrument&) = delete;

    // First call of the host's start; false aborts the start. Default true.
    virtual bool open();
    // Last call before the host deletes the instrument. Default nothing.
    virtual void close();
    // Three values for the instrument's editor. Default nothing.
    virtual void editorNotify(int64_t a, int64_t b, int64_t c);
    virtual void reserved4();
    // Renders one device block from `inputs` into `outputs`. Audio thread.
    virtual void process() = 0;
    // The host's start is complete (after setSampleRate).
    virtual void activate() = 0;
    // A channel of a block was switched on or off while started.
    virtual void channelsChanged() = 0;
    // The rate the instrument runs at, in Hz.
    virtual void setSampleRate(uint32_t rate) = 0;
    virtual void reset() = 0;
    // Mode 1 asks for offline (synchronous) rendering. Default false
    // (not supported); an instrument answers whether it took the mode.
    virtual bool setRenderMode(int mode);
    // Default true for every rate.
    virtual bool isSampleRateSupported(uint32_t rate);
    // Asked by the host's overload watchdog; true asks the host to suspend
    // processing. Default true.
    virtual bool handleOverload();
    virtual int reserved13();
    // Default: configuration 1 (mono) when the host has exactly one channel
    // on that side, else 2; when nameRoom is 1 or more, the group number
    // (group + 1) behind the longest prefix that fits with one digit:
    // inputs "", "I", "In", "In " for rooms 1, 2, 3, 4+; outputs "", "O",
    // "O", "Out", "Out " for rooms 1, 2, 3, 4, 5+ (a two-digit group may
    // exceed the room). A room of 0 or less leaves the name. True.
    virtual bool getInputChannelInfo(uint32_t group, ChannelInfo& info);
    virtual bool getOutputChannelInfo(uint32_t group, ChannelInfo& info);
    virtual int reserved16();
    virtual void reserved17();
    // Default "<empty>".
    virtual void getProgramName(int index, std::string& name);
    virtual void reserved19();
    virtual int reserved20();
    virtual void reserved21();
    // Default "<empty>".
    virtual void getProgramNameAt(int index, std::string& name);
    virtual void reserved23();
    // Default "Param " and index + 1 in decimal, whatever the room.
    virtual void getParameterName(uint32_t index, uint32_t nameRoom, std::string& name);
    // Default: the name from getParameterName when info.nameRoom is not 0,
    // the unit emptied, visible and active true, minimum 0, maximum 1,
    // default 0.5, stepCount, flags, reserved and isStepped 0; the other
    // fields keep the caller's values.
    virtual void getParameterInfo(uint32_t index, ParameterInfo& info);
    // Default 0.
    virtual float getParameterValue(int index);
    // Default nothing.
    virtual void setParameterValue(uint32_t index, float value);
    // Default: normalisedToPlain of the value written with "%f"; true.
    virtual bool parameterValueToText(uint32_t index, double value, std::string& text);
    // Default: a decimal number at the start of the text (after blanks)
    // becomes plainToNormalised of it, true; without one, false and `value`
    // untouched.
    virtual bool textToParameterValue(uint32_t index, const std::string& text, float& value);
    // Defaults over getParameterInfo of a fresh record:
    // minimum + value × (maximum − minimum), not clamped; and
    // (value − minimum) / (maximum − minimum) clamped to at most 1, with a
    // result below 0 or NaN giving 0.
    virtual float normalisedToPlain(uint32_t index, float value);
    virtual float plainToNormalised(uint32_t index, float value);
    virtual float reserved32();
    virtual bool reserved33();
    // Fills `names` (port number → name) for one direction. Default false
    // (no names; the map is untouched).
    virtual bool getMidiPortNames(std::map<int, std::string>& names, bool output);
    // The instrument's whole state, in its own format. Defaults false and 0.
    virtual bool saveState(QV::GP::Stream& stream, uint64_t context);
    virtual int loadState(QV::GP::Stream& stream, uint64_t context, uint64_t size);
    // PresetStatus results. Default kPresetNotSupported.
    virtual int savePreset(QV::GP::Stream& stream);
    virtual int loadPreset(QV::GP::Stream& stream);
    // For an instrument that places its output groups on the host's outputs
    // itself (a standalone program's output strips each choose theirs): the
    // group that feeds host output `channel`, with an empty name when none
    // does, and the channel's place in that group. Default false: the groups
    // lie on the outputs one after the other, as getOutputChannelInfo gives
    // them.
    virtual bool getOutputChannelSource(uint32_t channel, ChannelInfo& info, uint32_t& position);

    // Report changes of a host-automatable parameter to the host: its
    // beginParameterEdit, parameterChanged (normalised value) and
    // endParameterEdit. Nothing without a host.
    void notifyBeginEdit(int index, int context);
    void notifyParameterChanged(int index, float value, int context);
    void notifyEndEdit(int index, int context);

    InterfaceBase* host;
    uint32_t parameterCount;
    AudioBlockList inputs; // one block per input channel group
    AudioBlockList outputs; // one block per output channel group
};

} // namespace QV::AB
