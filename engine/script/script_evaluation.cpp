// The expression evaluators: integer values, conditions, reals and texts,
// walked recursively over the compiled nodes. They run inside callbacks on
// the audio thread: every text goes through fixed buffers on the stack, and
// every problem becomes a run-time warning with a defined fallback value.

#include "engine/model/engine.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_arithmetic.h"
#include "engine/script/script_builtin_values.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_runtime_support.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The operator codes of the shared arithmetic, by node kind.
char intBinaryCode(uint32_t kind) noexcept
{
    switch (kind) {
    case 6: return '+';
    case 7: return '-';
    case 8: return '*';
    case 9: return '/';
    case 10: return 'm';
    case 13: return 'L';
    case 14: return 'R';
    case 15: return 'o';
    case 16: return 'a';
    case 27: return '<';
    case 28: return '>';
    case 29: return 'l';
    case 30: return 'g';
    case 31: return '=';
    case 32: return '#';
    default: return 0;
    }
}

char intUnaryCode(uint32_t kind) noexcept
{
    switch (kind) {
    case 17: return '-';
    case 18: return 'n';
    case 19: return 'B';
    case 20: return 'A';
    case 21: return 'l';
    case 22: return 'm';
    case 23: return 'T';
    default: return 0;
    }
}

char realBinaryCode(uint32_t kind) noexcept
{
    switch (kind) {
    case 4: return '+';
    case 5: return '-';
    case 6: return '*';
    case 7: return '/';
    case 8: return 'p';
    default: return 0;
    }
}

char realUnaryCode(uint32_t kind) noexcept
{
    static constexpr char kCodes[] = "-sleicABCDEFGH"; // kinds 9 .. 22
    return kind >= 9 && kind <= 22 ? kCodes[kind - 9] : 0;
}

// Real comparisons count two values as equal within a relative tolerance of
// 2^-52 of the smaller magnitude; NaN is equal to nothing and ordered before
// nothing, so <, > and = are false and <=, >= and # true.
bool compareReals(uint32_t kind, double a, double b) noexcept
{
    const double tolerance = std::fmin(std::fabs(a), std::fabs(b)) * 2.220446049250313e-16;
    const bool nan = std::isnan(a) || std::isnan(b);
    const bool equal = !nan && std::fabs(a - b) <= tolerance;
    switch (kind) {
    case 33: return !nan && a < b && !equal;
    case 34: return !nan && a > b && !equal;
    case 35: return nan || a < b || equal;
    case 36: return nan || a > b || equal;
    case 37: return equal;
    case 38: return !equal;
    default: return false;
    }
}

// Copies `text` (null: empty) to the end of `buffer`, which holds `used`
// characters, as far as `capacity` - 1 characters allow; the new length.
size_t appendText(char* buffer, size_t used, size_t capacity, const char* text) noexcept
{
    if (text) {
        const size_t room = capacity - 1 - used;
        const size_t length = strnlen(text, room);
        std::memcpy(buffer + used, text, length);
        used += length;
    }
    buffer[used] = '\0';
    return used;
}

} // namespace

int32_t ScriptProcessor::evaluateInt(const MPrsExpression* node) noexcept
{
    if (!node)
        return 0;
    const uint32_t kind = node->kind;
    if (const char code = intBinaryCode(kind); code && kind < 27) {
        const int32_t a = evaluateInt(node->operand1);
        const int32_t b = evaluateInt(node->operand2);
        int32_t result = 0;
        bool condition = false;
        scriptIntBinary(code, a, b, result, condition);
        return result;
    }
    if (const char code = intUnaryCode(kind)) {
        int32_t result = 0;
        scriptIntUnary(code, evaluateInt(node->operand1), result);
        return result;
    }
    switch (kind) {
    case 1:
        return node->value;
    case 3: {
        const int32_t index = node->operand1 ? evaluateInt(node->operand1) : 0;
        return readIntVariable(node->value, index, node->line);
    }
    case 11: {
        const int32_t a = evaluateInt(node->operand1);
        const int32_t b = evaluateInt(node->operand2);
        if (!engine)
            return a < b ? a : b;
        return scriptRandomBetween(engine->scriptRandomState, a, b);
    }
    case 12:
    case 24:
        return scriptBuiltInValues().evaluateFunction(*this, *node);
    case 50: {
        // A value-returning statement used as an operand: the executor runs
        // it alone and stores its value (0 when it stores none).
        int32_t value = 0;
        execute(node->statementOperand, &value);
        return value;
    }
    default:
        if (kind >= 51 && kind <= 76)
            return scriptBuiltInValues().evaluateFunction(*this, *node);
        return 0;
    }
}

bool ScriptProcessor::evaluateCondition(const MPrsExpression* node) noexcept
{
    if (!node)
        return false;
    const uint32_t kind = node->kind;
    if (kind >= 27 && kind <= 32) {
        const int32_t a = evaluateInt(node->operand1);
        const int32_t b = evaluateInt(node->operand2);
        int32_t result = 0;
        bool condition = false;
        scriptIntBinary(intBinaryCode(kind), a, b, result, condition);
        return result != 0;
    }
    if (kind >= 33 && kind <= 38) {
        const double a = evaluateReal(node->realOperand1);
        const double b = evaluateReal(node->realOperand2);
        return compareReals(kind, a, b);
    }
    switch (kind) {
    case 2:
        return node->value > 0;
    case 39: {
        // The bounds are taken as written, not reordered.
        const int32_t x = evaluateInt(node->operand1);
        const int32_t low = evaluateInt(node->operand2);
        const int32_t high = evaluateInt(node->operand3);
        return low <= x && x <= high;
    }
    case 42:
        return !evaluateCondition(node->operand1);
    case 43:
        return evaluateCondition(node->operand1) && evaluateCondition(node->operand2);
    case 44:
        return evaluateCondition(node->operand1) || evaluateCondition(node->operand2);
    case 45:
        return arraysEqual(node->value, node->secondIndex);
    case 46:
    case 47: {
        char key[kTextBytes];
        evaluateString(node->textOperand, key, kTextBytes);
        return scriptBuiltInValues().persistentKeyExists(*this, key, kind == 47);
    }
    default:
        return false;
    }
}

double ScriptProcessor::realNodeValue(const MPrsRealExpr* node) noexcept
{
    const uint32_t kind = node->kind;
    if (const char code = realBinaryCode(kind)) {
        const double a = evaluateReal(node->operand1);
        const double b = evaluateReal(node->operand2);
        return scriptRealBinary(code, a, b);
    }
    if (const char code = realUnaryCode(kind))
        return scriptRealUnary(code, evaluateReal(node->operand1));
    switch (kind) {
    case 1:
        return node->constant;
    case 2: {
        const int32_t index = node->intOperand ? evaluateInt(node->intOperand) : 0;
        return readRealVariable(node->variableIndex, index, node->line);
    }
    case 34:
        return double(evaluateInt(node->intOperand));
    default:
        return 0.0;
    }
}

double ScriptProcessor::evaluateReal(const MPrsRealExpr* node) noexcept
{
    if (!node)
        return 0.0;
    const double value = realNodeValue(node);
    if (!std::isfinite(value))
        warnFormat("The result of the calculation is %g!", value);
    return value;
}

void ScriptProcessor::evaluateString(const MPrsStringExpr* node, char* buffer, int32_t capacity) noexcept
{
    if (!buffer || capacity < 1)
        return;
    buffer[0] = '\0';
    if (!node)
        return;
    const size_t room = size_t(capacity);
    switch (node->kind) {
    case 1:
        appendText(buffer, 0, room, node->literal);
        return;
    case 2:
        appendText(buffer, 0, room, readTextVariable(node->variableIndex, node->intOperand1, node->line));
        return;
    case 3:
        std::snprintf(buffer, room, "%d", evaluateInt(node->intOperand1));
        return;
    case 4:
        std::snprintf(buffer, room, "%.*g", 15, evaluateReal(node->realOperand));
        return;
    case 15: {
        // The left text goes straight into the destination (never more than
        // an operand's 320 characters), the right one through one operand
        // buffer: a long chain of joins nests one buffer per level.
        evaluateString(node->textOperand1, buffer, capacity < kTextBytes ? capacity : kTextBytes);
        char right[kTextBytes];
        evaluateString(node->textOperand2, right, kTextBytes);
        appendText(buffer, strnlen(buffer, room - 1), room, right);
        return;
    }
    case 10:
    case 13: {
        const int32_t parameter = evaluateInt(node->intOperand1);
        const int32_t second = evaluateInt(node->intOperand2);
        const int32_t slot = evaluateInt(node->intOperand3);
        const int32_t generic = evaluateInt(node->intOperand4);
        if (node->kind == 10)
            getEngineParDisp(parameter, second, slot, generic, buffer, capacity);
        else
            getEngineParDispMulti(parameter, second, slot, generic, buffer, capacity);
        return;
    }
    default:
        if ((node->kind >= 5 && node->kind <= 13) || node->kind == 16)
            scriptBuiltInValues().evaluateText(*this, *node, buffer, capacity);
        return;
    }
}
