#pragma once
// BAutomationObject: one automation assignment, binding an engine parameter
// of one module to a MIDI controller or a host automation parameter. Rack
// slots, instruments and groups keep them in BHeapArray<BAutomationObject>
// arrays; a slot's automation map links them into its controller and
// host-parameter lists through the embedded link.
//
// Stored as chunk 1, versions 112 and 113 (read and written in
// engine/patchio/records/automation_records.cpp): i32 address mode (0 .. 2), bool
// softTakeOver, [112: u8 send-effect flag],
// u16 adress, i32 objIdx, [113: i32 chain], f32 rangeFrom, f32 rangeTo, the
// parameter's name. The map and the value handling are added with the
// classes that use them.
//
// Threads: built and edited on a control thread under the engine or slot
// lock; the audio thread reads assignments through the automation map.

#include "engine/serialisation/serializable.h"

#include <cstdint>

class BEngine;

// The link by which an assignment sits in one list of a slot's automation
// map (automation_map.h). The list's head is a link of the same shape.
struct BAutomationLink {
    BAutomationLink* next = nullptr;
    BAutomationLink* previous = nullptr;
};

class BAutomationObject : public SER::BSerializable, public BAutomationLink {
public:
    // What `adress` names.
    enum : int32_t { kModeUnknown = 0, kModeMidiController = 1, kModeHostParameter = 2 };

    // Creation time one second back; every other field as listed below.
    BAutomationObject() noexcept;
    virtual ~BAutomationObject() = default;
    BAutomationObject(const BAutomationObject&) noexcept = default;
    BAutomationObject& operator=(const BAutomationObject&) noexcept = default;

    uint16_t chunkId() const override;
    uint16_t version() const override;
    // A mode outside 0 .. 2 throws SER::BWrongValue, on writing as well; an
    // unknown parameter name reads as parameter 0. A version-112 record
    // derives `chain` from the parameter and its send-effect flag.
    void read(QV::GP::Stream& stream, uint16_t storedVersion, SER::ReadContext& context) override;
    void write(QV::GP::Stream& stream, SER::WriteContext& context) override;
    // Takes the context's instrument address, group and engine, and the value
    // kind of the parameter (2 for the three on/off parameters, else 0).
    void finishRead(uint16_t storedVersion, SER::ReadContext& context) override;

    // The map's list link (BAutomationLink: next, previous) is null until a
    // rebuild links the assignment; it goes stale when the array holding the
    // assignment moves it, until the slot's map is rebuilt.
    // Two run-time flag bytes, never stored.
    uint8_t runtimeFlags[2] = {0, 0};
    // Kind of the value taken (run time, never stored): 0 or less, values
    // arrive in rangeFrom .. rangeTo and are normalised; above 0 (the on/off
    // parameters) they are taken as they come.
    int32_t valueKind = 0;
    // Performance-counter ticks (100 ns) of the creation, minus one second.
    int64_t creationTime = 0;
    int32_t adressMode = kModeUnknown;
    bool softTakeOver = false;
    // Controller number (0 .. 127) or host parameter index (0 .. 1,023).
    uint16_t adress = 0;
    // Tag of the target parameter; 0 none.
    int32_t parTag = 0;
    // The owning instrument's address and group (-1: none, or instrument level).
    int32_t ownerAddress = -1;
    int32_t ownerGroup = -1;
    // Index of the target module inside its owner's list; -1 none.
    int32_t objIdx = -1;
    // The instrument's effect chain that holds the target (the stored slot
    // kind: 0 a group's, 1 the instrument's); -1 undetermined.
    int32_t chain = -1;
    // The engine the assignment belongs to (not stored; set after reading).
    BEngine* ownerEngine = nullptr;
    // Performance-counter ticks of the last host write (run time).
    int64_t lastHostWrite = 0;
    // Milliseconds from the last host write to `now` (performance-counter
    // ticks of 100 ns).
    int32_t msSinceHostWrite(int64_t now) const noexcept { return int32_t((now - lastHostWrite) / 10000); }
    float rangeFrom = 0.0f;
    float rangeTo = 1.0f;
    // Set when a value applied to the assignment changed what it drives;
    // read and cleared by BEngine::takeAutomationChanged (run time, never
    // stored). Touch it through std::atomic_ref.
    uint8_t changed = 0;
    // The normalised value last reported to the host for a host-assigned
    // assignment (BEngine::applyAutomationValue; run time).
    float lastHostValue = 0.0f;
    // Set when the value read back for the host moved by more than 0.01
    // from lastHostValue (run time); the host's change report takes it.
    uint8_t hostValueChanged = 0;
    // Set when a script made the assignment (CONTROL_PAR_AUTOMATION_ID of
    // one of its controls; run time, never stored).
    uint8_t setByScript = 0;
    // The controller side (receiveControllerValue, controller_assignment.h;
    // run time, never stored): the value the assignment drives the
    // parameter to, in rangeFrom .. rangeTo (0 or 1 for the on/off
    // parameters); the last raw controller value and when it came; and
    // where a soft take-over stands.
    enum : uint8_t { kPickUpUnknown = 0, kPickUpAbove = 1, kPickUpBelow = 2, kPickUpCaught = 3 };
    float currentValue = 0.0f;
    float lastControllerValue = 0.0f;
    int64_t lastControllerTime = 0;
    uint8_t pickUpState = kPickUpUnknown;
};
