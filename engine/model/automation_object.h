#pragma once
// BAutomationObject: one automation assignment, binding an engine parameter
// of one module to a MIDI controller or a host automation parameter. Rack
// slots, instruments and groups keep them in BHeapArray<BAutomationObject>
// arrays; a slot's automation map links them into its controller and
// host-parameter lists through the embedded link.
//
// The stored form (chunk 113), the map and the value handling are added with
// the classes that use them; this is the record as it is constructed.
//
// Threads: built and edited on a control thread under the engine or slot
// lock; the audio thread reads assignments through the automation map.

#include <cstdint>

class BAutomationObject {
public:
    // What `adress` names.
    enum : int32_t { kModeUnknown = 0, kModeMidiController = 1, kModeHostParameter = 2 };

    // Creation time one second back; every other field as listed below.
    BAutomationObject() noexcept;
    virtual ~BAutomationObject() = default;
    BAutomationObject(const BAutomationObject&) noexcept = default;
    BAutomationObject& operator=(const BAutomationObject&) noexcept = default;

    // The map's list link (next, previous); null while in no list.
    BAutomationObject* next = nullptr;
    BAutomationObject* previous = nullptr;
    // Two run-time flag bytes, never stored.
    uint8_t runtimeFlags[2] = {0, 0};
    // Kind of the value taken (run time, never stored).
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
    // The instrument's effect chain that holds the target; -1 none.
    int32_t chain = -1;
    // Performance-counter ticks of the last host write (run time).
    int64_t lastHostWrite = 0;
    float rangeFrom = 0.0f;
    float rangeTo = 1.0f;
};
