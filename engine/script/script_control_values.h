#pragma once
// ScriptControlValues: the fields of a script slot's user-interface controls
// that the script panel writes back (values, elements, texts, the active
// element, the event word) and the callback each control runs. The script
// language's control records implement it; the engine's script editing
// operations (BEngine::setScriptControlValue and its neighbours) decide what
// may be written and check every index against the lists first, so an
// implementation is only asked about controls and elements that exist.
//
// Threads: written on the GUI thread without a lock; the audio thread reads
// each field as one 32-bit or 64-bit store.

#include <cstdint>

class MPrsCallback;

class ScriptControlValues {
public:
    // A knob's, value edit's or slider's declared range, in either order.
    struct Range {
        int32_t first = 0;
        int32_t second = 0;
    };

    virtual ~ScriptControlValues() = default;

    // The number of controls of `kind` (ScriptControlListKind); 0 for any
    // other kind.
    virtual int32_t count(int32_t kind) const noexcept = 0;
    // Control `row` (0 <= row < count(kind)) of `kind`:
    // - its value;
    virtual int32_t& value(int32_t kind, int32_t row) noexcept = 0;
    // - the word of the event that last changed it (every kind but labels);
    virtual int32_t& eventWord(int32_t kind, int32_t row) noexcept = 0;
    // - knobs, value edits, sliders: the range as declared;
    virtual Range range(int32_t kind, int32_t row) const noexcept = 0;
    // - menus: the item count; tables: the column count; XY pads: the
    //   value count (two per cursor); 0 for other kinds;
    virtual int32_t elementCount(int32_t kind, int32_t row) const noexcept = 0;
    // - tables: column `index` (below elementCount, at most 128); waveforms:
    //   entry `index` (0 .. 255);
    virtual int32_t& element(int32_t kind, int32_t row, int32_t index) noexcept = 0;
    // - tables: the active column; XY pads: the active cursor;
    virtual int32_t& activeElement(int32_t kind, int32_t row) noexcept = 0;
    // - text edits: its text (index 0); file selectors: text 0, 1 or 2;
    virtual void setText(int32_t kind, int32_t row, int32_t index, const char* text) = 0;
    // - the control's ui_control callback; null when the script has none.
    virtual const MPrsCallback* callback(int32_t kind, int32_t row) const noexcept = 0;

    // The slot's XY cursors in one list (over all its pads, in order), each
    // with two coordinates 0 .. 1.
    virtual int32_t xyCursorCount() const noexcept = 0;
    virtual double& xyCoordinate(int32_t cursor, int32_t axis) noexcept = 0;
};
