// Persistent script values: the lines a slot writes for its marked
// variables, the application of stored lines, make_persistent and
// read_persistent_var.
#include "engine/script/script_persistence.h"

#include "engine/model/engine.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_controls.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_rules_nodes.h"
#include "engine/script/script_variable.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <limits>

using namespace BScriptParser;

namespace {

// Integer array, table and XY fields are read from at most this many
// characters.
constexpr size_t kFieldCharacters = 19;

// `word` must be given in lower case: the folding is applied to `text` alone, and just to A to Z,
// so no locale plays in.
bool equalsIgnoringCase(const char* text, size_t length, const char* word) noexcept
{
    if (std::strlen(word) != length)
        return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// The values text split at single blanks; a blank at the very end ends the
// list, two blanks in a row make an empty field.
template <class Visit>
void forEachField(const char* values, Visit visit)
{
    // Null or empty text has no fields, so visit is not called at all. Otherwise "1  2 " gives the
    // fields "1", "" and "2". A false from visit ends the walk early.
    if (!values || !*values)
        return;
    const char* start = values;
    for (;;) {
        const char* blank = std::strchr(start, ' ');
        const size_t length = blank ? size_t(blank - start) : std::strlen(start);
        if (!visit(start, length))
            return;
        if (!blank || blank[1] == '\0')
            return;
        start = blank + 1;
    }
}

int32_t fieldInt(const char* field, size_t length) noexcept
{
    // The copy cuts the field off from what follows. parseInt skips leading blanks, so on the
    // uncut text an empty field would take the number of the next one; here it becomes 0.
    char buffer[kFieldCharacters + 1];
    const size_t n = std::min(length, kFieldCharacters);
    std::memcpy(buffer, field, n);
    buffer[n] = '\0';
    return ScriptPersistence::parseInt(buffer);
}

bool fieldReal(const char* field, size_t length, size_t limit, double& value)
{
    // Real arrays pass the whole length as the limit, XY pads pass kFieldCharacters, so
    // "0.12345678901234567890" is read for a pad as 0.12345678901234567.
    std::string buffer(field, std::min(length, limit));
    return ScriptPersistence::parseReal(buffer.c_str(), value);
}

int32_t clampBetween(int32_t value, int32_t a, int32_t b) noexcept
{
    // std::clamp is undefined when the low bound exceeds the high one, and nothing here keeps a
    // control's minimum below its maximum. With 10 and 0 as bounds, 12 becomes 10 and 5 stays.
    const int32_t low = std::min(a, b);
    const int32_t high = std::max(a, b);
    return std::clamp(value, low, high);
}

// Undoes the shortening of persistenceLine: the last field fills the cells that the line does not
// name. In an array of five, "3 7" gives 3 7 7 7 7. Fields beyond the array are counted but not
// stored.
void applyIntArray(VariableArray& array, const char* values)
{
    auto& cells = array.cells;
    if (!values || !*values) {
        std::fill(cells.begin(), cells.end(), 0);
        return;
    }
    size_t count = 0;
    int32_t last = 0;
    forEachField(values, [&](const char* field, size_t length) {
        last = fieldInt(field, length);
        if (count < cells.size())
            cells[count] = last;
        ++count;
        return true;
    });
    for (size_t i = count; i < cells.size(); ++i)
        cells[i] = last;
}

void applyRealArray(VariableRealArray& array, const char* values)
{
    auto& cells = array.cells;
    if (!values || !*values) {
        std::fill(cells.begin(), cells.end(), 0.0);
        return;
    }
    size_t count = 0;
    double last = 0.0;
    // Tells a short line from a broken one. A short line repeats its last value to the end; after
    // a field that does not parse no filling takes place, so "1.5 x 2" on four cells sets the
    // first and leaves the other three.
    bool whole = true;
    forEachField(values, [&](const char* field, size_t length) {
        double value = 0.0;
        // A field that is no real ends the line: what came before keeps
        // its new values, the rest of the array its old ones.
        if (!fieldReal(field, length, length, value)) {
            whole = false;
            return false;
        }
        last = value;
        if (count < cells.size())
            cells[count] = value;
        ++count;
        return true;
    });
    if (whole)
        for (size_t i = count; i < cells.size(); ++i)
            cells[i] = last;
}

// The value of a control sits in its UIControl record, not in the variable, so the variable serves
// to find the list and row. The casts below rely on the record type matching the variable's kind.
void applyControl(ScriptProcessor& processor, VariableBase& variable, const char* values)
{
    int32_t list = 0;
    int32_t row = 0;
    if (!processor.controlTables().locate(variable, list, row))
        return;
    UIControl* record = processor.controlTables().record(list, row);
    if (!record)
        return;
    switch (variable.kind) {
    case kVariableButton:
    case kVariableWaveform:
    case kVariableSwitch:
        record->head.value = std::clamp(ScriptPersistence::parseInt(values), 0, 1);
        break;
    case kVariableMenu:
        record->head.value = ScriptPersistence::parseInt(values);
        break;
    case kVariableKnob: {
        auto* knob = static_cast<UIKnobControl*>(record);
        knob->head.value = clampBetween(ScriptPersistence::parseInt(values), knob->minimum, knob->maximum);
        break;
    }
    case kVariableValueEdit: {
        auto* edit = static_cast<UIValueEditControl*>(record);
        edit->head.value = clampBetween(ScriptPersistence::parseInt(values), edit->minimum, edit->maximum);
        break;
    }
    case kVariableSlider: {
        auto* slider = static_cast<UISliderControl*>(record);
        slider->head.value = clampBetween(ScriptPersistence::parseInt(values), slider->minimum, slider->maximum);
        break;
    }
    case kVariableTable: {
        auto* table = static_cast<UITableControl*>(record);
        // The size is clamped to the capacity of the cells, so the writes stay inside whatever it
        // holds. A line with fewer fields leaves the remaining columns as they were; no last value
        // is repeated as for arrays.
        const int32_t columns = std::clamp(table->size, 0, UITableControl::kMostCells);
        int32_t i = 0;
        forEachField(values, [&](const char* field, size_t length) {
            if (i >= columns)
                return false;
            table->cells[i++] = fieldInt(field, length);
            return true;
        });
        break;
    }
    case kVariableTextEdit:
        static_cast<UITextEditControl*>(record)->content.set(values);
        break;
    case kVariableXY: {
        auto* pad = static_cast<UIXYControl*>(record);
        const int32_t count = std::clamp(pad->valueCount, 0, UIXYControl::kMostValues);
        int32_t i = 0;
        forEachField(values, [&](const char* field, size_t length) {
            double value = 0.0;
            if (i >= count || !fieldReal(field, length, kFieldCharacters, value))
                return false;
            pad->values[i++] = value;
            return true;
        });
        break;
    }
    default:
        break;
    }
}

// The control record of a control variable, null when it has none.
UIControl* controlRecord(ScriptProcessor& processor, const VariableBase& variable) noexcept
{
    int32_t list = 0;
    int32_t row = 0;
    if (!processor.controlTables().locate(variable, list, row))
        return nullptr;
    return processor.controlTables().record(list, row);
}

// The persistence line of one variable; false when its kind writes none.
bool persistenceLine(ScriptProcessor& processor, const VariableBase& declared, const VariableBase& variable,
                     std::string& line)
{
    // The name comes from `declared`, the kind and value from `variable`; they differ for a
    // reference argument. The assignment also drops what a previous variable left in `line`, which
    // collectPersistentValues reuses.
    line = declared.name.text() ? declared.name.text() : "";
    char number[32];
    const auto appendInt = [&](int32_t value) {
        std::snprintf(number, sizeof number, " %d", int(value));
        line += number;
    };
    switch (variable.kind) {
    case kVariableInt:
        appendInt(static_cast<const Variable&>(variable).value);
        return true;
    case kVariableReal:
        line += ' ';
        line += ScriptPersistence::formatReal(static_cast<const VariableReal&>(variable).value);
        return true;
    case kVariableIntArray: {
        const auto& cells = static_cast<const VariableArray&>(variable).cells;
        // Equal cells at the end are written once, as applyIntArray repeats the last value. For 3
        // 7 7 7, end goes from 3 to 1 and the line holds "3 7". An array of equal cells shrinks to
        // a single number.
        size_t end = cells.empty() ? 0 : cells.size() - 1;
        while (end > 0 && cells[end - 1] == cells[end])
            --end;
        for (size_t i = 0; i < cells.size() && i <= end; ++i)
            appendInt(cells[i]);
        return true;
    }
    case kVariableRealArray: {
        const auto& cells = static_cast<const VariableRealArray&>(variable).cells;
        size_t end = cells.empty() ? 0 : cells.size() - 1;
        while (end > 0 && !(cells[end - 1] < cells[end]) && !(cells[end - 1] > cells[end]))
            --end;
        for (size_t i = 0; i < cells.size() && i <= end; ++i) {
            line += ' ';
            line += ScriptPersistence::formatReal(cells[i]);
        }
        return true;
    }
    case kVariableString: {
        const BString& text = static_cast<const VariableString&>(variable).text;
        line += ' ';
        if (text.text())
            line += text.text();
        return true;
    }
    case kVariableButton:
    case kVariableWaveform:
    case kVariableMenu:
    case kVariableKnob:
    case kVariableValueEdit:
    case kVariableSlider:
    case kVariableSwitch: {
        const UIControl* record = controlRecord(processor, variable);
        if (!record)
            return false;
        appendInt(record->head.value);
        return true;
    }
    case kVariableTable: {
        const auto* table = static_cast<const UITableControl*>(controlRecord(processor, variable));
        if (!table)
            return false;
        // Each column is written, equal ones too, since applyControl does not fill up a short
        // table line.
        const int32_t size = std::clamp(table->size, 0, UITableControl::kMostCells);
        for (int32_t i = 0; i < size; ++i)
            appendInt(table->cells[i]);
        return true;
    }
    case kVariableTextEdit: {
        const auto* edit = static_cast<const UITextEditControl*>(controlRecord(processor, variable));
        if (!edit)
            return false;
        line += ' ';
        if (edit->content.text())
            line += edit->content.text();
        return true;
    }
    case kVariableXY: {
        const auto* pad = static_cast<const UIXYControl*>(controlRecord(processor, variable));
        if (!pad)
            return false;
        const int32_t count = std::clamp(pad->valueCount, 0, UIXYControl::kMostValues);
        for (int32_t i = 0; i < count; ++i) {
            std::snprintf(number, sizeof number, " %f", pad->values[i]);
            line += number;
        }
        return true;
    }
    default:
        // Kinds such as string arrays have no line format; collectPersistentValues then leaves
        // them out and ignores what `line` holds by then.
        return false;
    }
}

} // namespace

namespace ScriptPersistence {

// 17 significant digits bring a finite double back exactly through parseReal; 0.1 is written as
// 0.10000000000000001. Nan and infinity are spelled out here since C libraries differ in how they
// print them, and parseReal accepts these spellings.
std::string formatReal(double value)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";
    char text[40];
    std::snprintf(text, sizeof text, "%.*g", 17, value);
    return text;
}

// Accepts the whole text or nothing: on false `value` is untouched, and the callers then keep the
// number they had. Leading blanks, a trailing rest and a second sign are all refused.
bool parseReal(const char* text, double& value) noexcept
{
    if (!text || !*text)
        return false;
    const size_t length = std::strlen(text);
    const char lastCharacter = text[length - 1];
    if (lastCharacter == 'e' || lastCharacter == 'E' || lastCharacter == '+' || lastCharacter == '-')
        return false;
    const bool negative = text[0] == '-';
    // The sign is taken off by hand because std::from_chars does not accept a leading plus.
    const char* rest = (text[0] == '-' || text[0] == '+') ? text + 1 : text;
    const size_t restLength = std::strlen(rest);
    const double sign = negative ? -1.0 : 1.0;
    if (equalsIgnoringCase(rest, restLength, "nan")
        || (restLength >= 5 && equalsIgnoringCase(rest, 3, "nan") && rest[3] == '(' && rest[restLength - 1] == ')')) {
        value = std::copysign(std::numeric_limits<double>::quiet_NaN(), sign);
        return true;
    }
    if (equalsIgnoringCase(rest, restLength, "inf") || equalsIgnoringCase(rest, restLength, "infinity")) {
        value = sign * std::numeric_limits<double>::infinity();
        return true;
    }
    // A number: digits must follow the sign (no second sign, no blanks).
    if (restLength == 0 || !((rest[0] >= '0' && rest[0] <= '9') || rest[0] == '.'))
        return false;
    double parsed = 0.0;
    // from_chars ignores the locale, so the decimal point is a dot on any system. It fails in two
    // ways: "1e999" is out of range, and "1.5x" leaves result.ptr at the x, short of the end.
    const auto result = std::from_chars(rest, rest + restLength, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != rest + restLength)
        return false;
    value = negative ? -parsed : parsed;
    return true;
}

// Yields a number for any input: null or text without digits gives 0, a rest after the digits is
// ignored ("-12abc" is -12), and numbers that are too large stop at the ends of the int32 range.
int32_t parseInt(const char* text) noexcept
{
    if (!text)
        return 0;
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Capped at each digit, so the 64-bit value cannot overflow however long the text is. The
        // cap is one above INT32_MAX so that "-2147483648" keeps its value, while the positive
        // 2147483648 is brought down to 2147483647 by the final clamp.
        if (value > int64_t(INT32_MAX) + 1)
            value = int64_t(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Takes a name and its values, split at the first blank. A line whose name is not a user variable
// is dropped silently. A name without values sets an integer to 0 and zeroes a number array, but
// leaves a real as it was, because parseReal refuses empty text.
void applyLine(ScriptProcessor& processor, const char* line)
{
    if (!line)
        return;
    const char* blank = std::strchr(line, ' ');
    const std::string name(line, blank ? size_t(blank - line) : std::strlen(line));
    const char* values = blank ? blank + 1 : "";
    const int32_t index = processor.findSymbol(name.c_str());
    // Covers both names not found, whose index is negative, and builtins, which sit below
    // kFirstUserIndex. The subtraction that follows turns the symbol index into a position in
    // `variables`.
    if (index < VariableBase::kFirstUserIndex)
        return;
    VariableBase* variable = processor.resolveVariable(index - VariableBase::kFirstUserIndex);
    if (!variable)
        return;
    switch (variable->kind) {
    case kVariableInt:
        static_cast<Variable*>(variable)->value = parseInt(values);
        break;
    case kVariableReal: {
        double value = 0.0;
        if (parseReal(values, value))
            static_cast<VariableReal*>(variable)->value = value;
        break;
    }
    case kVariableIntArray:
        applyIntArray(*static_cast<VariableArray*>(variable), values);
        break;
    case kVariableRealArray:
        applyRealArray(*static_cast<VariableRealArray*>(variable), values);
        break;
    case kVariableString:
        static_cast<VariableString*>(variable)->text.setText(values);
        break;
    default:
        if (isControlKind(variable->kind))
            applyControl(processor, *variable, values);
        break;
    }
}

} // namespace ScriptPersistence

// The list is replaced, not extended, and follows the order of `variables`. With snapshotOnly the
// variables of mode 1 are left out and those of mode 2 stay; mode 0 is unmarked and not written in
// either case.
void ScriptProcessor::collectPersistentValues(std::vector<std::string>& values, bool snapshotOnly)
{
    values.clear();
    std::string line;
    for (VariableBase* declared : variables) {
        if (!declared || declared->persistence == 0)
            continue;
        if (snapshotOnly && declared->persistence == 1)
            continue;
        const VariableBase* variable = declared;
        // A reference argument is written under its own name with the value of the variable it
        // stands for. Its target goes to resolveVariable without subtracting kFirstUserIndex, so
        // it is already a position.
        if (declared->kind == kVariableRefArg) {
            const int32_t target = static_cast<const VariableRefArg*>(declared)->target;
            variable = resolveVariable(target);
            if (!variable)
                continue;
        }
        if (persistenceLine(*this, *declared, *variable, line))
            values.push_back(line);
    }
}

void ScriptProcessor::makePersistent(const char* name, int32_t mode)
{
    if (currentCallbackType != kInitCallback) {
        reportCompileError("make_persistent() is not allowed in this callback type!");
        return;
    }
    // Another mode ends the call without a message, even if the name is undeclared, since the
    // lookup comes later.
    if (mode != 1 && mode != 2)
        return;
    const int32_t index = findSymbol(name);
    if (index < 0) {
        reportCompileError("variable \"%s\" was not declared", name);
        return;
    }
    if (index < VariableBase::kFirstUserIndex) {
        reportCompileError("builtin variable \"%s\" cannot be made persistent", name);
        return;
    }
    VariableBase* variable = resolveVariable(index - VariableBase::kFirstUserIndex);
    if (!variable) {
        reportCompileError("variable \"%s\" was not declared", name);
        return;
    }
    switch (variable->kind) {
    case kVariableIntConst:
    case kVariableRealConst:
        reportCompileError("constant variable \"%s\" cannot be made persistent", name);
        return;
    case kVariablePoly:
        reportCompileError("polyphonic variable \"%s\" cannot be made persistent", name);
        return;
    case kVariableStringArray:
        reportCompileError("string array variable \"%s\" cannot be made persistent", name);
        return;
    default:
        variable->persistence = mode;
        return;
    }
}

// Applies the stored line at once, inside the init callback, and takes it off the pending list, so
// the same line is not applied a second time from there. Misuse gives warnings here, where
// makePersistent gives compile errors; a declared name with no stored line passes without either.
void ScriptProcessor::readPersistentVariable(const char* name)
{
    if (currentCallbackType != kInitCallback) {
        warn("read_persistent_var() is not allowed in this callback type!");
        return;
    }
    if (!name || findSymbol(name) < VariableBase::kFirstUserIndex) {
        warnFormat("variable \"%s\" was not declared", name ? name : "");
        return;
    }
    const size_t length = std::strlen(name);
    for (size_t i = 0; i < pendingPersistentValues.size(); ++i) {
        const char* line = pendingPersistentValues[i].text();
        // The name must end where the first word of the line ends: "$vol" does not match "$volume
        // 3", as line[4] is a 'u'. Equal leading characters also guarantee that line[length] lies
        // inside the string.
        if (!line || std::strncmp(line, name, length) != 0 || (line[length] != ' ' && line[length] != '\0'))
            continue;
        ScriptPersistence::applyLine(*this, line);
        // The last line takes the applied one's place.
        if (i + 1 != pendingPersistentValues.size())
            pendingPersistentValues[i].swap(pendingPersistentValues.back());
        // Removal by swapping does not keep the order of the remaining lines.
        pendingPersistentValues.pop_back();
        return;
    }
}

// --- Persistent keys ---------------------------------------------------------

namespace {

bool persistentKeyNameTooLong(const char* name) noexcept
{
    // Names of up to 63 characters pass. Null does not count as too long; the callers deal with it
    // themselves.
    return name != nullptr && std::strlen(name) >= 64;
}

} // namespace

void ScriptProcessor::createPersistentKey(const char* name, int32_t size)
{
    if (persistentKeyNameTooLong(name)) {
        reportCompileError("pgs_create_key(): key identifier too long!");
        return;
    }
    // The length test above applies whether or not the engine is involved; from here on it is
    // needed. When applyToEngine is false the key is not created and no message appears.
    if (!applyToEngine || !engine || !name)
        return;
    if (!engine->pgsCreateKey(address, name, size))
        reportCompileError("pgs_create_key(): wrong parameter(s) in call");
}

void ScriptProcessor::createPersistentTextKey(const char* name)
{
    if (persistentKeyNameTooLong(name)) {
        reportCompileError("pgs_create_str_key(): key identifier too long!");
        return;
    }
    if (!applyToEngine || !engine || !name)
        return;
    if (!engine->pgsCreateStrKey(address, name))
        reportCompileError("pgs_create_str_key(): wrong parameter(s) in call");
}

MPrsStatement* ScriptProcessor::makeSetKeyStatement(const char* name, MPrsExpression* index, MPrsExpression* value)
{
    if (persistentKeyNameTooLong(name)) {
        reportCompileError("pgs_set_key_val(): key identifier too long!");
        return nullptr;
    }
    auto* statement = ScriptNodes::fresh<MPrsStatement>(kStatementSetPersistentKey);
    statement->operands[0] = index;
    statement->operands[1] = value;
    registered(statement);
    statement->textOperand1 = keyNameLiteral(name ? name : "");
    return statement;
}

MPrsStatement* ScriptProcessor::makeSetTextKeyStatement(const char* name, MPrsStringExpr* text)
{
    if (persistentKeyNameTooLong(name)) {
        reportCompileError("pgs_set_str_key_val(): key identifier too long!");
        return nullptr;
    }
    auto* statement = ScriptNodes::fresh<MPrsStatement>(kStatementSetPersistentTextKey);
    // textOperand1 is the key's name here as in makeSetKeyStatement, so the text to store takes
    // the second place.
    statement->textOperand2 = text;
    registered(statement);
    statement->textOperand1 = keyNameLiteral(name ? name : "");
    return statement;
}

// --- Arrays and their files ----------------------------------------------------

namespace {

// The user variable of that name with references followed, or null.
VariableBase* userVariableNamed(ScriptProcessor& processor, const char* name)
{
    const int32_t index = processor.findSymbol(name);
    if (index < VariableBase::kFirstUserIndex)
        return nullptr;
    return processor.resolveVariable(index - VariableBase::kFirstUserIndex);
}

} // namespace

// -1 covers an unknown name, a builtin and an array of the other type, so 0 stays free for an
// array without cells. References are followed, so a reference argument reports the array behind
// it.
int32_t ScriptProcessor::arraySize(const char* name, bool textArray)
{
    VariableBase* variable = userVariableNamed(*this, name);
    if (!variable)
        return -1;
    if (!textArray && variable->kind == kVariableIntArray)
        return int32_t(static_cast<VariableArray*>(variable)->cells.size());
    if (textArray && variable->kind == kVariableStringArray)
        return int32_t(static_cast<VariableStringArray*>(variable)->cells.size());
    return -1;
}

bool ScriptProcessor::copyIntArray(const char* name, std::vector<int32_t>& cells, const char** message)
{
    VariableBase* variable = userVariableNamed(*this, name);
    if (!variable || variable->kind != kVariableIntArray) {
        if (message)
            *message = "save_array didn't work!";
        return false;
    }
    const auto& from = static_cast<VariableArray*>(variable)->cells;
    // `cells` must come in with the array's size, as arraySize gives it. replaceIntArray can
    // shorten the array between the two calls; the copy is then refused, with no message set.
    if (from.size() != cells.size())
        return false;
    std::copy(from.begin(), from.end(), cells.begin());
    return true;
}

bool ScriptProcessor::copyTextArray(const char* name, std::vector<std::string>& texts, const char** message)
{
    VariableBase* variable = userVariableNamed(*this, name);
    if (!variable || variable->kind != kVariableStringArray) {
        if (message)
            *message = "save_array didn't work!";
        return false;
    }
    const auto& from = static_cast<VariableStringArray*>(variable)->cells;
    if (from.size() != texts.size())
        return false;
    // A cell without text is copied as an empty string, as a std::string must not be assigned from
    // null.
    for (size_t i = 0; i < from.size(); ++i)
        texts[i] = from[i].text() ? from[i].text() : "";
    return true;
}

namespace {

// Puts `fresh` at the old variable's place in the table and the symbol map,
// and destroys the old one. The table entry is swapped by a synchronous
// engine job: the audio thread never sees a half-changed table.
template <class Fresh>
bool replaceVariable(ScriptProcessor& processor, const char* name, int32_t kind, const char** message,
                     Fresh makeFresh)
{
    const int32_t index = processor.findSymbol(name);
    if (index < VariableBase::kFirstUserIndex)
        return false;
    const size_t position = size_t(index - VariableBase::kFirstUserIndex);
    if (position >= processor.variables.size() || !processor.variables[position])
        return false;
    // The table entry itself is taken, without following references, so a reference argument fails
    // the kind test below.
    VariableBase* old = processor.variables[position];
    if (old->kind != kind) {
        if (message)
            *message = "load_array didn't work!";
        return false;
    }
    // Building the new array, the step that may run out of memory, happens before the swap, and
    // `fresh` owns the array until then; on bad_alloc it is freed and the old array is still in
    // the table.
    std::unique_ptr<VariableBase> fresh;
    try {
        fresh = makeFresh(*old);
        fresh->name = old->name;
        fresh->lowerName = old->lowerName;
        const std::string key = fresh->lowerName.text() ? fresh->lowerName.text() : "";
        processor.symbolMap.insert_or_assign(key, index);
    } catch (const std::bad_alloc&) {
        // Without memory for the new cells the array stays as it was.
        return false;
    }
    fresh->kind = old->kind;
    // The mark of make_persistent moves along; without it a loaded array would drop out of
    // collectPersistentValues.
    fresh->persistence = old->persistence;
    VariableBase* incoming = fresh.release();
    // Just one pointer is stored, so the job neither allocates nor frees on the thread that runs
    // it.
    const auto swap = [&processor, position, incoming]() noexcept { processor.variables[position] = incoming; };
    if (processor.engine)
        processor.engine->jobQueue().runSync(swap);
    else
        swap();
    // Must follow runSync, which returns once the job is done: until then the table still holds
    // the old pointer. Other pointers to the old array are invalid from here on.
    delete old;
    return true;
}

} // namespace

bool ScriptProcessor::replaceIntArray(const char* name, const std::vector<int32_t>& cells, const char** message)
{
    BPoolMem* pool = memoryPool();
    return replaceVariable(*this, name, kVariableIntArray, message, [&](VariableBase& old) {
        // The new array takes the smaller of the two sizes: 12 loaded values for 8 cells keep the
        // first 8, and 5 loaded values shrink the array to 5, so arraySize answers 5 afterwards.
        const size_t count = std::min(static_cast<VariableArray&>(old).cells.size(), cells.size());
        auto fresh = std::make_unique<VariableArray>(pool, old.name.text(), int32_t(count));
        std::copy(cells.begin(), cells.begin() + std::ptrdiff_t(count), fresh->cells.begin());
        return std::unique_ptr<VariableBase>(std::move(fresh));
    });
}

bool ScriptProcessor::replaceTextArray(const char* name, const std::vector<std::string>& texts,
                                       const char** message)
{
    BPoolMem* pool = memoryPool();
    return replaceVariable(*this, name, kVariableStringArray, message, [&](VariableBase& old) {
        // Sized as in replaceIntArray. The texts are copied into the new cells before the swap is
        // queued, and running out of memory on the way is caught in replaceVariable with the old
        // array still in place.
        const size_t count = std::min(static_cast<VariableStringArray&>(old).cells.size(), texts.size());
        auto fresh = std::make_unique<VariableStringArray>(pool, old.name.text(), int32_t(count));
        for (size_t i = 0; i < count; ++i)
            fresh->cells[i].setText(texts[i].c_str());
        return std::unique_ptr<VariableBase>(std::move(fresh));
    });
}
