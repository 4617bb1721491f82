#pragma once
// The script variables a compilation declares. A processor owns its
// variables through this base; a variable's index is 0x8000 plus its
// position in the processor's list (indices below 0x8000 are built-in
// variables). The kinds of variables and their values derive from it.
//
// Storage: the objects come from the ordinary allocator; their names, texts
// and cells from the pool they are given (the engine's script pool; null:
// the heap).
//
// Threads: made and destroyed by the thread that compiles or resets the
// slot; values are read and written by the thread that runs its callbacks.

#include "engine/text/bstring.h"
#include "engine/memory/pool_allocator.h"

#include <cstdint>
#include <vector>

class BPoolMem;

namespace BScriptParser {

// What a variable is; the numbers are stored with the variable.
enum VariableKind : int32_t {
    kVariableInt = 0,
    kVariableReal = 1,
    kVariableRefArg = 2,
    kVariablePoly = 3,
    kVariableIntArray = 4,
    kVariableRealArray = 5,
    kVariableString = 6,
    kVariableStringArray = 7,
    // Control variables hold the position of their control record.
    kVariableButton = 10,
    kVariableWaveform = 11,
    kVariableMenu = 12,
    kVariableKnob = 13,
    kVariableValueEdit = 14,
    kVariableTable = 15,
    kVariableSlider = 16,
    kVariableSwitch = 17,
    kVariableTextEdit = 18,
    kVariableFileSelector = 19,
    kVariableXY = 20,
    kVariableLabel = 22,
    kVariableLevelMeter = 23,
    kVariableIntConst = 25,
    kVariableRealConst = 26,
};

// The control list (ScriptControlListKind) of a control variable kind; -1
// for other kinds.
int32_t controlListOfVariableKind(int32_t kind) noexcept;

// Kinds 8 .. 24 are controls (8, 9, 21 and 24 unused).
constexpr bool isControlKind(int32_t kind) noexcept { return kind >= 8 && kind <= 24; }

class VariableBase {
public:
    static constexpr int kFirstUserIndex = 0x8000;

    // `name` as declared (prefix and case kept); its lower-case copy is the
    // symbol map's key. Throws std::bad_alloc.
    VariableBase(BPoolMem* pool, const char* name, int32_t kind);
    virtual ~VariableBase() = default;
    VariableBase(const VariableBase&) = delete;
    VariableBase& operator=(const VariableBase&) = delete;

    // Sets the value to zero (texts empty); an initial value stays.
    virtual void resetValue() noexcept {}

    BString name;
    BString lowerName;
    int32_t kind = 0;
    // 0 none, 1 instrument-persistent, 2 persistent.
    int32_t persistence = 0;
};

// Integers, integer constants and controls (kind 0, 10 .. 23, 25).
class Variable final : public VariableBase {
public:
    Variable(BPoolMem* pool, const char* name, int32_t kind, int32_t initial);
    void resetValue() noexcept override { value = 0; }
    int32_t value = 0;
};

// Reals and real constants (kind 1, 26).
class VariableReal final : public VariableBase {
public:
    VariableReal(BPoolMem* pool, const char* name, int32_t kind);
    void resetValue() noexcept override { value = 0.0; }
    double value = 0.0;
};

// Stands for the variable at position `target` (kind 2).
class VariableRefArg final : public VariableBase {
public:
    VariableRefArg(BPoolMem* pool, const char* name, int32_t target);
    int32_t target = 0;
};

// One integer per event slot (kind 3).
class VariablePoly final : public VariableBase {
public:
    static constexpr int32_t kCells = 8192;
    VariablePoly(BPoolMem* pool, const char* name, int32_t initial);
    void resetValue() noexcept override;
    int32_t cells[kCells];
    int32_t initial = 0;
};

// Integer array (kind 4); cells start at 0.
class VariableArray final : public VariableBase {
public:
    VariableArray(BPoolMem* pool, const char* name, int32_t count);
    void resetValue() noexcept override;
    std::vector<int32_t, BPoolAllocator<int32_t>> cells;
};

// Real array (kind 5); cells start at 0.0.
class VariableRealArray final : public VariableBase {
public:
    VariableRealArray(BPoolMem* pool, const char* name, int32_t count);
    void resetValue() noexcept override;
    std::vector<double, BPoolAllocator<double>> cells;
};

// Text (kind 6); starts empty.
class VariableString final : public VariableBase {
public:
    VariableString(BPoolMem* pool, const char* name);
    void resetValue() noexcept override;
    BString text;
};

// Text array (kind 7); cells start empty.
class VariableStringArray final : public VariableBase {
public:
    VariableStringArray(BPoolMem* pool, const char* name, int32_t count);
    void resetValue() noexcept override;
    // `count` cells, each its own copy of `text`. Throws std::bad_alloc.
    void resize(int32_t count, const char* text);
    std::vector<BString, BPoolAllocator<BString>> cells;
};

} // namespace BScriptParser
