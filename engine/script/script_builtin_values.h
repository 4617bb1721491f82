#pragma once
// What the evaluators ask of the built-in variables and value functions:
// the built-in variables (ids below 0x8000), the integer value functions
// (kinds 12, 24 and 51 .. 76), the text value functions (kinds 5 .. 13
// and 16) and the persistent-key tests. This base answers 0, an empty text
// and false for all of them; the library of built-in values derives from it
// and is installed once with setScriptBuiltInValues.
//
// Threads: called on the thread that runs the callbacks (the audio thread):
// implementations allocate nothing and take no lock.

#include <cstdint>

class MPrsExpression;
class MPrsStringExpr;
class ScriptProcessor;

class ScriptBuiltInValues {
public:
    virtual ~ScriptBuiltInValues() = default;

    // Built-in variable `number` (0 .. 50) at subscript `index` (0 for a
    // variable that is no array), read by `processor`; `line` is the
    // reading node's.
    virtual int32_t readVariable(ScriptProcessor& processor, int32_t number, int32_t index, uint32_t line) noexcept;
    // An integer value function node (kinds 12, 24, 51 .. 76).
    virtual int32_t evaluateFunction(ScriptProcessor& processor, const MPrsExpression& node) noexcept;
    // A text value function node (kinds 5 .. 13, 16) into `buffer` of
    // `capacity` bytes (1 or more), terminated.
    virtual void evaluateText(ScriptProcessor& processor, const MPrsStringExpr& node, char* buffer,
                              int32_t capacity) noexcept;
    // Whether the instrument's persistent-key store holds an integer key
    // (`textKey`: a text key) named `key`.
    virtual bool persistentKeyExists(ScriptProcessor& processor, const char* key, bool textKey) noexcept;
};

// Installs `values` (not owned; null: the base's answers) for every
// processor. Set at start-up, or by tests while no callback runs.
void setScriptBuiltInValues(ScriptBuiltInValues* values) noexcept;
ScriptBuiltInValues& scriptBuiltInValues() noexcept;

// What the host side and the note processing record for the scripts to
// read (BEngine::scriptReadings): the transport (tempo in beats per minute,
// time signature, running and loop flags, the song position and the loop in
// quarter notes), the song position at the start of the current block, and
// how long each key has been held, in samples. Written on the audio thread
// by the host's transport reader and the note processing, read by the
// built-in variables on the same thread.
struct ScriptHostReadings {
    float tempo = 120.0f;
    int32_t numerator = 4;
    int32_t denominator = 4;
    uint8_t running = 0;
    uint8_t looping = 0;
    double songPosition = 0.0;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    double blockSongPosition = 0.0;
    // Frames since the key's last note started, counted from the block in
    // which it started (the note dispatch sets minus its offset there, and
    // every dispatch pass adds its block), modulo 2^32.
    uint32_t keyHeldSamples[128] = {};
};

// The host side's writer of the transport part of ScriptHostReadings
// (BEngine::scriptTransportSource), asked once per block on the audio
// thread before the block's events are dispatched: no lock, no allocation.
class ScriptTransportSource {
public:
    virtual ~ScriptTransportSource() = default;
    virtual void writeTransport(ScriptHostReadings& readings) noexcept = 0;
};

// The built-in variables and value functions of the script language,
// installed by initBuiltInConstantTables (builtin_constants.h).
ScriptBuiltInValues& scriptBuiltInLibrary() noexcept;
