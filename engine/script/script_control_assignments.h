#pragma once
// ScriptControlAssignments: where the statement executor hands the
// assignments to user-interface controls (variable kinds 10 .. 20) and the
// sorting of a table control. The control records own the values, their
// ranges and the clipping warnings; the executor only resolves the target.
//
// Threads: audio thread, inside a script callback; nothing here allocates,
// locks or waits.

#include <cstdint>

class ScriptProcessor;
namespace BScriptParser {
class VariableBase;
}

class ScriptControlAssignments {
public:
    // One assignment to `control` (already resolved through references):
    // `statementKind` 1 (:=), 82 (inc), 83 (dec) with `value`, 3 (text :=)
    // with `text`, 2 (real :=) with `realValue`; `index` is the subscript
    // (table step, xy-pad value), 0 when there is none. `line` is the
    // statement's line for the "Line: %d" of the warnings.
    virtual void assignControl(ScriptProcessor& processor, BScriptParser::VariableBase& control,
                               uint32_t statementKind, int32_t index, int32_t value, double realValue,
                               const char* text, uint32_t line) noexcept = 0;
    // Sorts the steps of table control `table`, ascending unless `descending`.
    virtual void sortTable(ScriptProcessor& processor, BScriptParser::VariableBase& table,
                           bool descending) noexcept = 0;

protected:
    ~ScriptControlAssignments() = default;
};
