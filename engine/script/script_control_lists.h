#pragma once
// ScriptControlLists: read access to the user-interface controls a script
// declares, one list per control kind in declaration order. The script
// language owns the records and fills them when it compiles a script; the
// property reader (ScriptProcessor::controlProperty) decides which property
// each kind answers, its type, the bounds of element-indexed properties and
// the answer for a control that does not exist, and asks this interface
// only for fields of controls that exist.
//
// Threads: any, without a lock (the audio thread reads through the parameter
// getter). The script engine changes records only when it compiles or
// resets the slot, or when a script sets a property; a reader sees the old
// or the new field. Texts stay valid until the slot is recompiled or reset.

#include <cstdint>

// The control kinds, each with its own list.
enum ScriptControlListKind : int32_t {
    kScriptControlButton = 0,
    kScriptControlKnob = 1,
    kScriptControlMenu = 2,
    kScriptControlValueEdit = 3,
    kScriptControlLabel = 4,
    kScriptControlTable = 5,
    kScriptControlWaveform = 6,
    kScriptControlSlider = 7,
    kScriptControlTextEdit = 8,
    kScriptControlFileSelector = 9,
    kScriptControlSwitch = 10,
    kScriptControlXY = 11,
    kScriptControlLevelMeter = 12,
};

// The head every control record starts with.
struct ScriptControlHead {
    // The control's name; null or empty when it has none.
    const char* name = nullptr;
    // The control's second text; null when none.
    const char* secondText = nullptr;
    // The control's value (its meaning per kind: property 1 of the reader).
    int32_t value = 0;
    // The first four (0..3) and the second four (4..7) layout values.
    int32_t layout[8] = {};
    uint8_t flags = 0;
    uint8_t options = 0;
};

class ScriptControlLists {
public:
    static constexpr int32_t kKinds = 13;
    static constexpr int32_t kWaveformEntries = 256;

    virtual ~ScriptControlLists() = default;

    // The number of controls of `kind` (0..12); 0 for any other kind.
    virtual int32_t count(int32_t kind) const noexcept = 0;
    // The head of control `row` (0 <= row < count(kind)).
    virtual const ScriptControlHead& head(int32_t kind, int32_t row) const noexcept = 0;
    // An int32 (or byte) field of an existing control by its property
    // number: the kind's own int32 properties, and the element-indexed ones
    // (menu 19 and 20, table 1, waveform 31, XY pad 8) with `element`
    // already checked against elementCount (waveform: 0..255).
    virtual int32_t intField(int32_t kind, int32_t row, int32_t property, int32_t element) const noexcept = 0;
    // A text field of an existing control by its property number: 14 the
    // value display text (XY pad: of axis `element`), 42 the automation
    // name (XY pad: of axis `element`), menu 18 the text of entry
    // `element`, label 1 its text, text edit 0 the edited text, file
    // selector 0 and 48 its two texts. Null when the control has none.
    virtual const char* textField(int32_t kind, int32_t row, int32_t property, int32_t element) const noexcept = 0;
    // Whether the automation-name flag of a knob, slider or switch (or of
    // axis `element` of an XY pad) is set.
    virtual bool automationNameFlag(int32_t kind, int32_t row, int32_t element) const noexcept = 0;
    // The length of an existing control's element array: menu entries,
    // table columns, XY pad axes; 0 for other kinds.
    virtual int32_t elementCount(int32_t kind, int32_t row) const noexcept = 0;
    // Value and attached object of axis `axis` (checked) of XY pad `row`.
    virtual float xyAxisValue(int32_t row, int32_t axis) const noexcept = 0;
    virtual const void* xyAxisObject(int32_t row, int32_t axis) const noexcept = 0;
};
