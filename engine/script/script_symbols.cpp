// The slot's symbol table: finding, declaring and resolving variables, the
// sizes of the built-in arrays, and the per-event and per-group storage the
// engine moves between slots.

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/script/script_builtin_variables.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "engine/script/symbol_id_scanner.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

using namespace BScriptParser;

namespace {

constexpr size_t kLongestName = 65535;
constexpr int32_t kMostCells = 32768;

} // namespace

// Looks among the built-in names first, then among the declared ones, so a built-in hides a
// declared variable of the same name. The built-in lookup gets the name as written, the map a
// lower-case copy.
int32_t ScriptProcessor::findSymbol(const char* name)
{
    if (!name)
        return -1;
    if (engine) {
        const int32_t id = findBuiltInSymbolId(engine->scriptSymbolScanner(), name);
        if (id >= ScriptSymbolIDScanner::kFirstVariableId)
            return id - ScriptSymbolIDScanner::kFirstVariableId;
    }
    const size_t length = std::strlen(name);
    if (length > kLongestName)
        return -1;
    std::string key(name, length);
    // Must fold names the same way as the lowerName that declareVariable uses as the map's key;
    // "$MyVar" is looked up as "$myvar". Bytes outside A .. Z stay as they are, whatever the
    // locale.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    const auto found = symbolMap.find(key);
    return found == symbolMap.end() ? -1 : found->second;
}

// Takes a position in `variables`, not the index that declareVariable returns, which is
// kFirstUserIndex higher.
VariableBase* ScriptProcessor::resolveVariable(int32_t position) const noexcept
{
    // A reference chain ends after at most one step per variable; a longer
    // one loops and resolves to nothing.
    for (size_t steps = 0; steps <= variables.size(); ++steps) {
        if (position < 0 || size_t(position) >= variables.size())
            return nullptr;
        VariableBase* variable = variables[size_t(position)];
        if (!variable || variable->kind != kVariableRefArg)
            return variable;
        // The target goes through the same range check on the next pass. Two references to each
        // other, alone in the table, are visited three times before the loop gives up.
        position = static_cast<VariableRefArg*>(variable)->target;
    }
    return nullptr;
}

int32_t ScriptProcessor::declareVariable(const char* name, int32_t kind, int32_t initial, bool outsideInit)
{
    // This refusal is silent, while a duplicate name is reported as a compile error.
    if (currentCallbackType != 5 && !outsideInit)
        return -1;
    if (findSymbol(name) >= 0) {
        reportCompileError("variable name already declared!");
        return -1;
    }
    BPoolMem* pool = variables.get_allocator().pool();
    // `initial` is the cell count for the three array kinds. Real and plain string variables
    // ignore it; the other kinds pass it to their constructor.
    int32_t cells = initial;
    // A bad size is reported, yet the array is still declared, so later uses of its name resolve:
    // 0 cells become 1, and 40000 become 32768.
    if (kind == kVariableIntArray || kind == kVariableRealArray || kind == kVariableStringArray) {
        if (cells <= 0) {
            reportCompileError("array must have at least 1 cell");
            cells = 1;
        } else if (cells > kMostCells) {
            BString message;
            message.format("array variables may not have more than %d cells", kMostCells);
            reportCompileError(message.text());
            cells = kMostCells;
        }
    }
    std::unique_ptr<VariableBase> variable;
    switch (kind) {
    case kVariableReal:
    case kVariableRealConst:
        variable = std::make_unique<VariableReal>(pool, name, kind);
        break;
    case kVariableRefArg:
        variable = std::make_unique<VariableRefArg>(pool, name, initial);
        break;
    case kVariablePoly:
        variable = std::make_unique<VariablePoly>(pool, name, initial);
        break;
    case kVariableIntArray:
        variable = std::make_unique<VariableArray>(pool, name, cells);
        break;
    case kVariableRealArray:
        variable = std::make_unique<VariableRealArray>(pool, name, cells);
        break;
    case kVariableString:
        variable = std::make_unique<VariableString>(pool, name);
        break;
    case kVariableStringArray:
        variable = std::make_unique<VariableStringArray>(pool, name, cells);
        break;
    default:
        variable = std::make_unique<Variable>(pool, name, kind, initial);
        break;
    }
    // Taken before the insertion, when the size equals the position the variable will get: with 4
    // variables present, the new one has position 4. Indices therefore hold only while no earlier
    // entry is removed.
    const int32_t index = VariableBase::kFirstUserIndex + int32_t(variables.size());
    const char* key = variable->lowerName.text() ? variable->lowerName.text() : "";
    // Room first, so that a failure leaves the table and the map in step.
    variables.reserve(variables.size() + 1);
    // If this throws, `variable` still owns the object and the table is unchanged. Afterwards the
    // push has its room reserved, so the released pointer cannot be lost to a failed growth.
    symbolMap.emplace(std::string(key), index);
    variables.push_back(variable.release());
    return index;
}

int32_t ScriptProcessor::builtinArraySize(int32_t index) const noexcept
{
    switch (index) {
    case ScriptBuiltIn::kGroupsAffected:
        return affectedGroupCount;
    case ScriptBuiltIn::kSlotsAffected:
        return affectedSlotCount;
    // Counted afresh on each call; without an engine or with a negative address there is no
    // instrument to ask, and the size is 0.
    case ScriptBuiltIn::kGroupsSelected: {
        const BProgram* program = engine && address >= 0 ? engine->rack().program(address) : nullptr;
        return program ? program->groupCount() : 0;
    }
    default:
        return ScriptBuiltIn::fixedArraySize(index);
    }
}

void ScriptProcessor::copyPolyValues(int32_t source, int32_t destination) noexcept
{
    // A negative source passes this test and means a reset: source -1 with destination 3 puts each
    // polyphonic variable's initial value into cell 3, while source 2 copies cell 2 there.
    if (source == destination || destination < 0 || destination >= VariablePoly::kCells
        || source >= VariablePoly::kCells)
        return;
    for (VariableBase* variable : variables) {
        if (!variable || variable->kind != kVariablePoly)
            continue;
        auto* poly = static_cast<VariablePoly*>(variable);
        poly->cells[destination] = source < 0 ? poly->initial : poly->cells[source];
    }
}

// Swaps the list's storage and hands the old block back without freeing it, so the caller has to
// deal with the returned pointer, which may be null.
int32_t* ScriptProcessor::setAffectedGroupsStorage(int32_t* cells, int32_t count) noexcept
{
    int32_t* previous = affectedGroups;
    const int32_t capacity = std::max(count, 0);
    if (cells && previous) {
        // Bounded by the old room as well as the new, so this must run before
        // affectedGroupCapacity_ is overwritten. With 10 groups listed, old room 16 and new room
        // 4, the first 4 survive and the count drops to 4.
        const int32_t kept = std::min({affectedGroupCount, capacity, affectedGroupCapacity_});
        if (kept > 0)
            std::memmove(cells, previous, size_t(kept) * sizeof(int32_t));
    }
    affectedGroups = cells;
    affectedGroupCapacity_ = cells ? capacity : 0;
    // A count above the new room would make the readers of the list run
    // past its end.
    affectedGroupCount = std::min(affectedGroupCount, affectedGroupCapacity_);
    return previous;
}
