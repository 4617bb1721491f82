#pragma once
// BParameterWriteServices: what the parameter setter (set_engine_parameter.h)
// asks of the rest of the engine after it wrote a parameter block: the
// re-syncs that make the live effect and modulator objects follow their
// blocks, and the follow-up work that other parts of the system own
// (sample reloading, analysis preparation, the system script, the script
// controls, the live filter's cutoff parser, the shaper's curve sampling).
//
// The engine holds one (BEngine::parameterWriteServices); the default
// object runs the object model's re-syncs, the system script rebuild and
// the key colours, and does nothing for the services whose owners are not
// part of the engine yet. Tests install a counting double.
//
// The re-syncs take the setter's flags:
// - refresh: the group's per-voice memory follows a rebuild;
// - direct: publish at once (the engine is locked or not running);
// - onEngineThread: the caller is the engine's audio thread (no spin lock,
//   no wait);
// - exclusive: the caller may hold the chain's spin lock and queue the
//   slot for the audio thread; false asks for a synchronous engine job;
// - slot: the one effect slot written; allSlots is always false from the
//   setter.
//
// Threads: the setter's caller's. On the engine thread the setter calls only
// the re-syncs and the script-control services.

#include <cstdint>

class BEngine;
class BGroup;
class BInsertBus;
class BModTarget;
class BProgram;

// True when a zone of group `group` of `program` plays a sample file that is
// not WAV, AIF, AIFF or QCW (extension, any case): the group cannot stream
// from disk. False for a missing group. Also for instruments outside the
// engine's rack (a staged load).
bool groupHasUnstreamableSample(const BProgram& program, int32_t group) noexcept;

class BParameterWriteServices {
public:
    virtual ~BParameterWriteServices() = default;

    // --- Re-syncs (the object model's synchronisation) ---------------------
    virtual void syncGroup(BEngine& engine, BGroup& group, bool refresh, bool direct, bool onEngineThread,
                           bool exclusive);
    // One of the instrument's 16 bus chains (`bus` 0..15).
    virtual void syncBus(BEngine& engine, BProgram& program, int32_t bus, bool direct, bool onEngineThread,
                         bool exclusive, int32_t slot, bool allSlots);
    virtual void syncInsertChain(BEngine& engine, BProgram& program, bool direct, bool onEngineThread,
                                 bool exclusive, int32_t slot, bool allSlots);
    virtual void syncSendSlots(BEngine& engine, BProgram& program, bool direct, bool onEngineThread, bool exclusive,
                               int32_t slot);
    // `locked`: the caller holds the engine lock.
    virtual void syncOutputStrip(BEngine& engine, bool direct, bool onEngineThread, bool exclusive, int32_t strip,
                                 int32_t slot, bool locked);

    // --- Follow-ups owned elsewhere (default: nothing) ----------------------
    // Streaming from disk was switched on or off: reload the instrument's
    // samples (of group `group`, or of every selected group for -1).
    virtual void reloadInstrumentSamples(BEngine& engine, int32_t address, int32_t group, bool selectedGroups);
    // Reloads the samples marked for reload of the instrument at `address`.
    virtual void reloadSamples(BEngine& engine, int32_t address);
    // Whether the analysis data of the group's zones for source mode `mode`
    // (1, 2 or 5) is ready; prepareAnalysis computes what is missing (the
    // caller holds the instrument's slot lock).
    virtual bool analysisReady(BProgram& program, int32_t group, int32_t mode);
    virtual void prepareAnalysis(BProgram& program, int32_t group, int32_t mode);
    // The beat machine's fixed grid for every zone of the group without one.
    virtual void applyBeatMachineGrid(BEngine& engine, int32_t address, int32_t group);
    // Locks the group's stretch speed to its zones' tempo.
    virtual void lockSpeedToZoneTempo(BEngine& engine, int32_t address, int32_t group);
    // Regenerates the system scripts of the instrument's rack slot and
    // recompiles its scripts (BEngine::rebuildSystemScript); nothing on the
    // audio thread. The setter then refreshes the key colours: the
    // keyboard display's key-switch and mapped marks (BProgram::
    // markStartKeys, markMappedKeys).
    virtual void rebuildSystemScript(BEngine& engine, int32_t address);
    virtual void refreshKeyColours(BProgram& program);
    // The script controls (kind 1 knob, 7 slider, 10 switch, 11 XY pad): by
    // default the engine's script slot edits store the value (the XY pad's
    // value `axis`, held to 0 .. 1) and mark it for the panel; the report
    // requests the control's ui_control callback for the next block.
    virtual void setScriptControlValue(BEngine& engine, int32_t address, int32_t scriptSlot, int32_t kind,
                                       int32_t control, int32_t value);
    virtual void setScriptXYValue(BEngine& engine, int32_t address, int32_t scriptSlot, int32_t control,
                                  double value, int32_t axis);
    virtual void reportScriptControlChange(BEngine& engine, int32_t address, int32_t scriptSlot, int32_t kind,
                                           int32_t control);
    // The cutoff the live filter of the slot reads from `text` (as the block
    // stores it); 0 when no live filter can read it.
    virtual float parseCutoffText(BEngine& engine, int32_t address, int32_t group, int32_t bus, int32_t slot,
                                  const char* text);
    // Samples the row's curve into its 128-point table and selects the
    // table; nothing in table mode or without a curve.
    virtual void convertCurveToTable(BModTarget& row);
};

// The services object of the engine: the one installed, else the default.
BParameterWriteServices& parameterWriteServices(BEngine& engine) noexcept;
