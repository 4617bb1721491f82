// set_engine_par of an instrument script: the script's parameter number
// becomes the engine's tag, the value takes the tag's kind (normalised
// continuous values as 0 .. 1,000,000, integers, booleans) and the write
// either happens at once through the parameter setter or goes to the
// "Script" thread: the convolution settings, whose write rebuilds an impulse
// response, the start criteria, and every module type change made outside
// the init callback. A module type change outside init answers the
// asynchronous operation id that the script's async_complete callback later
// reports with the change's outcome.
//
// Threads: the thread that runs the slot's callbacks (the audio thread for
// every callback but init). Nothing here allocates, locks or waits; the
// request table is lock-free.

#include "engine/edit/script_module_types.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/script_control_tags.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/services/script_requests.h"

#include <atomic>
#include <cstring>

namespace {

constexpr int32_t kEngineParBusFirst = 1024;
constexpr int32_t kEngineParBusLast = 1039;

bool isEngineParSyncUnitTag(int32_t tag) noexcept
{
    return tag == 407 || (tag >= 489 && tag <= 492) || tag == 509 || tag == 512 || (tag >= 514 && tag <= 519)
        || tag == 528;
}

bool isEngineParBooleanTag(int32_t tag) noexcept
{
    return tag == 431 || (tag >= 441 && tag <= 443) || (tag >= 451 && tag <= 457) || (tag >= 459 && tag <= 461)
        || tag == 487 || tag == 508 || tag == 537;
}

bool isEngineParModuleTypeTag(int32_t tag) noexcept
{
    return tag == ScriptModuleTag::kInsertEffectType || tag == ScriptModuleTag::kFilterType
        || tag == ScriptModuleTag::kSendEffectType || tag == ScriptModuleTag::kModulatorSubtype;
}

// The tags above 360 a script may write.
bool isSettableEngineParTag(int32_t tag) noexcept
{
    return tag <= 359 || tag == 367 || isEngineParSyncUnitTag(tag) || isEngineParBooleanTag(tag)
        || isEngineParModuleTypeTag(tag) || (tag >= 416 && tag <= 426) || tag == 462;
}

// The send-side tags address the send slots with generic 0 and the insert
// chain with generic 1; the insert-side tags the insert chain with both.
bool isEngineParSendTag(int32_t tag) noexcept { return (tag >= 242 && tag <= 292) || (tag >= 486 && tag <= 503); }

// A value as the holder the parameter setter reads: a 32-bit float for a
// continuous tag, the integer (a boolean in its first byte) otherwise.
struct EngineParHolder {
    alignas(8) unsigned char bytes[16] = {};
    static EngineParHolder ofInt(int32_t value) noexcept
    {
        EngineParHolder h;
        std::memcpy(h.bytes, &value, sizeof value);
        return h;
    }
    static EngineParHolder ofContinuous(int32_t value) noexcept
    {
        EngineParHolder h;
        const float v = float(double(value) * 1e-6);
        std::memcpy(h.bytes, &v, sizeof v);
        return h;
    }
    int64_t wide() const noexcept
    {
        int64_t w = 0;
        std::memcpy(&w, bytes, sizeof w);
        return w;
    }
};

} // namespace

int32_t ScriptProcessor::setEnginePar(int32_t parameter, int32_t value, int32_t group, int32_t slot,
                                      int32_t generic) noexcept
{
    int32_t tag = 0;
    if (!engine || !engineParameterTag(parameter, tag))
        return -1;
    if (tag >= 308 && tag <= 311) {
        warn("set_engine_par() not allowed with this parameter");
        return -1;
    }
    if (!isSettableEngineParTag(tag)) {
        warn("set_engine_par(): parameter tag not supported!");
        return -1;
    }
    // A bus is written as group -1 with generic 1024 .. 1039, which the
    // engine knows as chains 3 .. 18; volume and pan are the bus's own tags.
    if (group == -1 && generic >= kEngineParBusFirst && generic <= kEngineParBusLast) {
        generic -= kEngineParBusFirst - 3;
        if (tag == 294 || tag == 295)
            tag += 7;
    }

    BEngine& e = *engine;
    // False when the request table was full and the job was dropped.
    const auto post = [&](const EngineParHolder& holder, bool integer, int32_t callback) {
        return postScriptEngineParameterJob(e, tag, address, group, slot, generic, holder.wide(), integer, callback);
    };
    // Convolution settings rebuild the impulse response: never here.
    if (tag >= 284 && tag <= 292) {
        post(EngineParHolder::ofContinuous(value), false, -1);
        return -1;
    }
    const BProgram* program = e.rack().program(address);
    if (group >= (program ? program->groupCount() : 0)) {
        warn("set_engine_par(): non-existent group!");
        return -1;
    }

    EngineParHolder holder;
    bool convolutionGuard = false;
    if (tag == 16 || tag == 244 || tag == 246) {
        holder = EngineParHolder::ofContinuous(value);
        convolutionGuard = true;
    } else if (isEngineParBooleanTag(tag)) {
        holder = EngineParHolder::ofInt(value != 0 ? 1 : 0);
        if (tag == 487 && generic < 0)
            generic = 0;
        convolutionGuard = tag == 431 || tag == 487;
    } else if (tag >= 416 && tag <= 426) {
        post(EngineParHolder::ofInt(value), true, -1);
        return -1;
    } else if (isEngineParSyncUnitTag(tag)) {
        if (!isAcceptedNoteValue(value)) {
            warn("set_engine_par(): note value is not accepted!");
            return -1;
        }
        holder = EngineParHolder::ofInt(value);
    } else if (tag == 462) {
        holder = EngineParHolder::ofInt(value);
    } else if (tag == 367) {
        // At instrument level only a bus has an output assignment here.
        if (group < 0 && (generic < 3 || generic > 18))
            return -1;
        int32_t output = value;
        if (output < kEngineParBusFirst || output > kEngineParBusLast) {
            const int32_t channels = e.rack().outputs.firstFreeOutputChannel(true) - 4;
            if (output >= channels || output < -2)
                output = -1;
        }
        holder = EngineParHolder::ofInt(output);
    } else if (isEngineParModuleTypeTag(tag)) {
        if (currentCallbackType == kInitCallback) {
            e.setModuleTypeFromScript(address, tag, value, group, slot, generic);
            return -1;
        }
        // The change is made on the GUI thread; its outcome completes this
        // operation, which the script's async_complete callback reports.
        const int32_t id = nextScriptAsyncOperationId();
        const int32_t channel = currentEvent ? currentEvent->midiChannel : -1;
        if (!e.queueAsyncEvent(channel, address, scriptSlot, id))
            return -1;
        // A dropped job still ends the operation, as refused, so that the
        // script's async_complete arrives.
        if (!post(EngineParHolder::ofInt(value), false, id))
            e.completeAsyncEvent(id, 0);
        return id;
    } else {
        holder = EngineParHolder::ofContinuous(value);
    }

    // A convolution's gain, dry level and bypass also rebuild its response.
    if (convolutionGuard && group < 0 && (generic == 0 || generic == 1)) {
        const int32_t typeTag =
            isEngineParSendTag(tag) ? ScriptModuleTag::kSendEffectType : ScriptModuleTag::kInsertEffectType;
        if (GetEngineParameter(e, address, BParTag(typeTag), 1, slot, -1, generic).asInt() == BParFX::kConvolution) {
            post(holder, false, -1);
            return -1;
        }
    }
    SetEngineParameter(e, address, BParTag(tag), 2, holder.bytes, slot, group, generic, true, true, true);
    e.setParameterFlag(address, tag);
    if (tag == 431 || tag == 487)
        e.setParameterFlag(address, tag == 431 ? 487 : 431);
    return -1;
}
