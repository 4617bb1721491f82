/*
 * Builds the variables of a script and puts their values back to zero. The constructors pass the
 * declared name to VariableBase, which stores it as written and in lower case, while vector cells
 * and texts take their storage from the same pool. The reset methods overwrite values in place and
 * keep the number of cells. A string array gets its cells through resize, which can be called
 * again to replace them all.
 */
#include "engine/script/script_variable.h"

#include <algorithm>

namespace BScriptParser {

namespace {

// The pool is set before the text, so that the storage the text takes comes from it. A null text
// counts as empty.
void setPooledText(BString& target, BPoolMem* pool, const char* text)
{
    target.setPool(pool);
    target = text ? text : "";
}

} // namespace

VariableBase::VariableBase(BPoolMem* pool, const char* text, int32_t variableKind) : kind(variableKind)
{
    setPooledText(name, pool, text);
    setPooledText(lowerName, pool, text);
    // ASCII only: the keys compare byte by byte, and names of other bytes
    // must keep their bytes.
    if (char* lower = const_cast<char*>(lowerName.text()))
        for (; *lower; ++lower)
            if (*lower >= 'A' && *lower <= 'Z')
                *lower = char(*lower - 'A' + 'a');
}

Variable::Variable(BPoolMem* pool, const char* text, int32_t variableKind, int32_t initial)
    : VariableBase(pool, text, variableKind), value(initial)
{
}

VariableReal::VariableReal(BPoolMem* pool, const char* text, int32_t variableKind)
    : VariableBase(pool, text, variableKind)
{
}

VariableRefArg::VariableRefArg(BPoolMem* pool, const char* text, int32_t targetPosition)
    : VariableBase(pool, text, kVariableRefArg), target(targetPosition)
{
}

// The initial value is only stored here. The cells lie inside the object and would hold arbitrary
// values without the fill.
VariablePoly::VariablePoly(BPoolMem* pool, const char* text, int32_t initialValue)
    : VariableBase(pool, text, kVariablePoly), initial(initialValue)
{
    std::fill(std::begin(cells), std::end(cells), 0);
}

void VariablePoly::resetValue() noexcept { std::fill(std::begin(cells), std::end(cells), 0); }

// A negative count gives an empty array; cast to size_t unclamped, -1 would ask for a huge one.
VariableArray::VariableArray(BPoolMem* pool, const char* text, int32_t count)
    : VariableBase(pool, text, kVariableIntArray), cells(size_t(std::max(count, 0)), 0, BPoolAllocator<int32_t>(pool))
{
}

void VariableArray::resetValue() noexcept { std::fill(cells.begin(), cells.end(), 0); }

VariableRealArray::VariableRealArray(BPoolMem* pool, const char* text, int32_t count)
    : VariableBase(pool, text, kVariableRealArray)
    , cells(size_t(std::max(count, 0)), 0.0, BPoolAllocator<double>(pool))
{
}

void VariableRealArray::resetValue() noexcept { std::fill(cells.begin(), cells.end(), 0.0); }

VariableString::VariableString(BPoolMem* pool, const char* text) : VariableBase(pool, text, kVariableString)
{
    // The parameter hides the member of the same name, hence this->.
    setPooledText(this->text, pool, "");
}

void VariableString::resetValue() noexcept
{
    // An empty text fits in the storage the string already has.
    if (char* bytes = const_cast<char*>(text.text()))
        bytes[0] = 0;
}

VariableStringArray::VariableStringArray(BPoolMem* pool, const char* text, int32_t count)
    : VariableBase(pool, text, kVariableStringArray), cells(BPoolAllocator<BString>(pool))
{
    resize(count, "");
}

void VariableStringArray::resetValue() noexcept
{
    for (BString& cell : cells)
        if (char* bytes = const_cast<char*>(cell.text()))
            bytes[0] = 0;
}

// The new cells are complete before the swap, so a failed allocation leaves the old ones
// untouched. Old texts are not carried over, and pointers to them end with this call.
void VariableStringArray::resize(int32_t count, const char* text)
{
    BPoolMem* pool = cells.get_allocator().pool();
    // Cells are made in place and never moved, so each keeps the pool.
    std::vector<BString, BPoolAllocator<BString>> fresh(size_t(std::max(count, 0)), BPoolAllocator<BString>(pool));
    for (BString& cell : fresh)
        setPooledText(cell, pool, text);
    cells.swap(fresh);
}

} // namespace BScriptParser
