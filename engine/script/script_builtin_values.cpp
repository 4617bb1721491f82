// The neutral answers of the built-in values, and the installed library.

#include "engine/script/script_builtin_values.h"

#include <atomic>

namespace {

// Returned by scriptBuiltInValues while nothing is installed, so its callers always get a usable
// reference and need no null test.
ScriptBuiltInValues gNeutralValues;
std::atomic<ScriptBuiltInValues*> gInstalledValues{nullptr};

} // namespace

int32_t ScriptBuiltInValues::readVariable(ScriptProcessor&, int32_t, int32_t, uint32_t) noexcept
{
    return 0;
}

int32_t ScriptBuiltInValues::evaluateFunction(ScriptProcessor&, const MPrsExpression&) noexcept
{
    return 0;
}

void ScriptBuiltInValues::evaluateText(ScriptProcessor&, const MPrsStringExpr&, char* buffer, int32_t capacity) noexcept
{
    // A null buffer or a capacity of 0 is left untouched.
    if (buffer && capacity > 0)
        buffer[0] = '\0';
}

bool ScriptBuiltInValues::persistentKeyExists(ScriptProcessor&, const char*, bool) noexcept
{
    return false;
}

void setScriptBuiltInValues(ScriptBuiltInValues* values) noexcept
{
    // The release pairs with the acquire in scriptBuiltInValues: a thread that loads this pointer
    // also sees the writes made to the object before it was installed.
    gInstalledValues.store(values, std::memory_order_release);
}

ScriptBuiltInValues& scriptBuiltInValues() noexcept
{
    ScriptBuiltInValues* values = gInstalledValues.load(std::memory_order_acquire);
    return values ? *values : gNeutralValues;
}
