// Small routines the statement executor, the callbacks and the evaluators
// share: the call stack's frame removal, microsecond conversions, the
// instrument at an address, the host transport's interval and the random
// source.

#include "engine/script/script_runtime_support.h"

#include "engine/instrument/host_transport.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/script/script_processor.h"

#include <cmath>
#include <cstdint>

namespace {

// A float product as a non-negative 32-bit count: truncated towards zero,
// or `tooLarge` when it does not fit (NaN does not fit either). The product
// is compared before it is converted: converting a value out of range is
// undefined.
int32_t truncatedOr(float product, int32_t tooLarge) noexcept
{
    if (!(product < 2147483648.0f))
        return tooLarge;
    return product <= 0.0f ? 0 : int32_t(product);
}

} // namespace

// --- Call stack ------------------------------------------------------------------

MPrsStatement* ScriptProcessor::popCallFrame() noexcept
{
    const int32_t size = callStackSize < kCallStackFrames ? callStackSize : kCallStackFrames;
    for (int32_t i = size - 1; i >= 0; --i) {
        if (callStack[i].callbackId != currentCallbackId)
            continue;
        MPrsStatement* const statement = callStack[i].returnStatement;
        for (int32_t j = i; j + 1 < size; ++j)
            callStack[j] = callStack[j + 1];
        callStack[size - 1] = CallFrame{};
        callStackSize = size - 1;
        --callDepth;
        return statement;
    }
    callDepth = 0;
    return nullptr;
}

void ScriptProcessor::dropCallFrames(uint32_t callbackId) noexcept
{
    const int32_t size = callStackSize < kCallStackFrames ? callStackSize : kCallStackFrames;
    int32_t kept = 0;
    for (int32_t i = 0; i < size; ++i)
        if (callStack[i].callbackId != callbackId)
            callStack[kept++] = callStack[i];
    for (int32_t i = kept; i < size; ++i)
        callStack[i] = CallFrame{};
    callStackSize = kept;
}

// --- Microseconds ----------------------------------------------------------------

int32_t ScriptProcessor::microsecondsToSamples(int32_t microseconds) const noexcept
{
    if (microseconds < 0)
        return 0;
    const float rate = engine ? engine->sampleRate : 0.0f;
    return truncatedOr(float(microseconds) * 0.000001f * rate, 2147483647);
}

int32_t ScriptProcessor::microsecondsToTimeStamp(int32_t microseconds) const noexcept
{
    if (microseconds < 0)
        return 0;
    const float rate = engine ? engine->sampleRate : 0.0f;
    return truncatedOr(float(microseconds) * 0.001024f * rate, 2000000000);
}

// --- Engine ----------------------------------------------------------------------

BProgram* BEngine::instrumentAt(int32_t address) const noexcept
{
    return rack_ ? rack_->program(address) : nullptr;
}

bool readTransportInterval(const BHostTransport& transport, BTransportInterval& result) noexcept
{
    if (!transport.valid)
        return false;
    result.first = transport.first;
    result.second = transport.second;
    result.count = transport.count;
    // Equal marks give no interval: dividing by their zero distance would
    // hand out an infinite rate.
    const double beats = transport.first.beatsTo(transport.second);
    result.rate = transport.count != 0 && beats > 0.0 ? double(transport.count) / beats : 0.0;
    return true;
}

// --- Random ----------------------------------------------------------------------

int32_t nextScriptRandom(uint32_t& state) noexcept
{
    state = state * 1103515245u + 12345u;
    return int32_t((state >> 16) & 0x7FFFu);
}

int32_t scriptRandomBetween(uint32_t& state, int32_t a, int32_t b) noexcept
{
    const int64_t low = a < b ? a : b;
    const int64_t high = a < b ? b : a;
    const uint32_t r1 = uint32_t(nextScriptRandom(state));
    const uint32_t r2 = uint32_t(nextScriptRandom(state));
    const uint32_t r3 = uint32_t(nextScriptRandom(state));
    const uint32_t r = (((r1 << 15) | r2) << 15 | r3) & 0x7FFFFFFFu;
    const int64_t width = high - low + 1;
    return int32_t(low + int64_t(r) % width);
}
