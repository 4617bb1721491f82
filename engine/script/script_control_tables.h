#pragma once
// ScriptControlTables: the thirteen tables of control records of one script
// slot, in declaration order, and every access to them: the property
// reader's lists, the assignments of the statement executor, the
// ui_control callbacks and the fields the script panel writes back. A
// record keeps its position until the slot is reset.
//
// Threads: records are added while the script compiles; the audio thread
// changes fields inside callbacks and reads them without a lock.

#include "engine/script/script_control_assignments.h"
#include "engine/script/script_control_callbacks.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_control_values.h"
#include "engine/script/script_controls.h"
#include "engine/script/script_instrument_properties.h"

#include <cstdint>
#include <memory>
#include <vector>

class MPrsStatement;
class ScriptProcessor;

class ScriptControlTables final : public ScriptControlLists,
                                  public ScriptControlAssignments,
                                  public ScriptControlCallbacks,
                                  public ScriptControlValues {
public:
    template <class T>
    using Table = std::vector<T, BPoolAllocator<T>>;

    explicit ScriptControlTables(ScriptProcessor& owner);
    ~ScriptControlTables() override;
    ScriptControlTables(const ScriptControlTables&) = delete;
    ScriptControlTables& operator=(const ScriptControlTables&) = delete;

    // Empties every table.
    void clear() noexcept;

    // Appends a record of list kind `kind` (ScriptControlListKind) named
    // `text` with its defaults; `size` is a table's cell count or an XY
    // pad's value count (already brought into range). Returns its row.
    // Throws std::bad_alloc.
    int32_t add(int32_t kind, const char* text, int32_t size);

    // The record of a control variable (kinds 10 .. 23) when it exists: its
    // list kind and row; false for any other variable or a row outside its
    // table (a stale index).
    bool locate(const BScriptParser::VariableBase& variable, int32_t& kind, int32_t& row) const noexcept;
    // The record at (kind, row), null outside the tables.
    BScriptParser::UIControl* record(int32_t kind, int32_t row) noexcept;

    // Runs a declaration statement (kinds 4 .. 12) left in the init
    // callback: the control's arguments take effect.
    void runDeclaration(const MPrsStatement& statement) noexcept;

    // set_control_par: parameter `parameter` of the control whose variable
    // id is `id` becomes `value` (element: an XY pad's value number).
    void setControlPar(int32_t id, int32_t parameter, int32_t value, int32_t element) noexcept;
    // set_control_par_arr: menus, tables (a step by `element`) and XY pads
    // (the cursor-hide bit of value `element`) only.
    void setControlParArray(int32_t id, int32_t parameter, int32_t value, int32_t element) noexcept;
    // get_control_par: 0 after a refusal or for a parameter the kind lacks.
    int32_t getControlPar(int32_t id, int32_t parameter, int32_t element) noexcept;
    // Runs set_control_par(_arr) and get_control_par(_arr); a reading one
    // leaves its value in `result` (when not null).
    void runControlParStatement(const MPrsStatement& statement, int32_t* result) noexcept;

    // set_control_par_str(_arr): text parameter `parameter` of the control
    // whose variable id is `id` becomes `text` (element: an XY pad's value
    // number); an instrument property id (16385 .. 16390) sets that
    // property of the instrument instead.
    void setControlParStr(int32_t id, int32_t parameter, const char* text, int32_t element) noexcept;
    // Runs set_control_par_str(_arr).
    void runControlParStrStatement(const MPrsStatement& statement) noexcept;
    // Runs set_control_help: the statement's target is the control.
    void runControlHelpStatement(const MPrsStatement& statement) noexcept;
    // set_control_par with an instrument property id: only the icon's
    // visibility (parameter 9, visible for a value of 0 or less).
    void setInstrumentIconVisible(int32_t property, int32_t parameter, int32_t value) noexcept;
    static bool isInstrumentProperty(int32_t id) noexcept;

    // Where the instrument properties and help texts go: the engine's, or
    // the double a test installs (null: the engine's again; not owned).
    ScriptInstrumentProperties& instrumentProperties() noexcept;
    void setInstrumentPropertiesForTesting(ScriptInstrumentProperties* properties) noexcept;

    // ScriptControlLists
    int32_t count(int32_t kind) const noexcept override;
    const ScriptControlHead& head(int32_t kind, int32_t row) const noexcept override;
    int32_t intField(int32_t kind, int32_t row, int32_t property, int32_t element) const noexcept override;
    const char* textField(int32_t kind, int32_t row, int32_t property, int32_t element) const noexcept override;
    bool automationNameFlag(int32_t kind, int32_t row, int32_t element) const noexcept override;
    int32_t elementCount(int32_t kind, int32_t row) const noexcept override;
    float xyAxisValue(int32_t row, int32_t axis) const noexcept override;
    const void* xyAxisObject(int32_t row, int32_t axis) const noexcept override;

    // ScriptControlAssignments
    void assignControl(ScriptProcessor& processor, BScriptParser::VariableBase& control, uint32_t statementKind,
                       int32_t index, int32_t value, double realValue, const char* text,
                       uint32_t line) noexcept override;
    void sortTable(ScriptProcessor& processor, BScriptParser::VariableBase& table, bool descending) noexcept override;

    // ScriptControlCallbacks
    void setControlCallback(int32_t controlIndex, MPrsCallback* callback) noexcept override;
    void clearControlCallbacks() noexcept override;

    // ScriptControlValues
    int32_t& value(int32_t kind, int32_t row) noexcept override;
    int32_t& eventWord(int32_t kind, int32_t row) noexcept override;
    Range range(int32_t kind, int32_t row) const noexcept override;
    int32_t& element(int32_t kind, int32_t row, int32_t index) noexcept override;
    int32_t& activeElement(int32_t kind, int32_t row) noexcept override;
    void setText(int32_t kind, int32_t row, int32_t index, const char* text) override;
    const MPrsCallback* callback(int32_t kind, int32_t row) const noexcept override;
    int32_t xyCursorCount() const noexcept override;
    double& xyCoordinate(int32_t cursor, int32_t axis) noexcept override;

    Table<BScriptParser::UIButtonControl> buttons;
    Table<BScriptParser::UIWaveFormControl> waveforms;
    Table<BScriptParser::UIMenuControl> menus;
    Table<BScriptParser::UIKnobControl> knobs;
    Table<BScriptParser::UIValueEditControl> valueEdits;
    Table<BScriptParser::UITableControl> tables;
    Table<BScriptParser::UISliderControl> sliders;
    Table<BScriptParser::UISwitchControl> switches;
    Table<BScriptParser::UITextEditControl> textEdits;
    Table<BScriptParser::UIFileSelectorControl> fileSelectors;
    Table<BScriptParser::UIXYControl> xyPads;
    Table<BScriptParser::UILabelControl> labels;
    Table<BScriptParser::UILevelMeterControl> levelMeters;

private:
    // The record of control id `id`; false (after the refusal's warning)
    // for an id that names no control, and for a stale record index.
    bool controlOf(int32_t id, int32_t& kind, int32_t& row) noexcept;
    const BScriptParser::UIControl* recordAt(int32_t kind, int32_t row) const noexcept;

    // The instrument properties of setControlParStr.
    void setInstrumentProperty(int32_t property, int32_t parameter, const char* text) noexcept;
    // The help text of control `row` of `kind`: init callback only.
    void registerHelp(int32_t kind, int32_t row, const char* text) noexcept;
    // CONTROL_PAR_AUTOMATION_ID of control `row` of `kind`; false after the
    // refusal's warning.
    bool setAutomationId(int32_t kind, int32_t row, int32_t value, int32_t element) noexcept;

    ScriptProcessor& owner_;
    std::unique_ptr<EngineScriptInstrumentProperties> engineProperties_;
    ScriptInstrumentProperties* properties_ = nullptr;
    // What a reference answers when asked about a field the kind lacks.
    int32_t spareInt_ = 0;
    double spareReal_ = 0.0;
};
