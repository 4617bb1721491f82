/*
 * Carries out script requests one by one. ScriptRequestWorker::perform switches on the request's
 * tag, and a tag without a case of its own is set as an engine parameter. Work that concerns the
 * editor or the GUI goes through services_, either the caller's object or one shared base object.
 * Work posted to the GUI thread keeps the engine's address and looks for it among the living
 * engines before using it. Operations with a callback end by completing it with a result, here or
 * later on the GUI thread, so that the script stops waiting.
 */
#include "script_request_worker.h"

#include "engine/files/file_type_detection.h"
#include "engine/base/gui_calls.h"
#include "engine/paths/path.h"
#include "engine/midi/script_midi_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/engine_services.h"
#include "engine/model/program.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/patchio/patch_loading.h"
#include "engine/patchio/script_array_transfer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace code = ScriptRequestCode;

namespace {

constexpr int32_t kLastInstrumentAddress = 4095;

bool isInstrumentIndex(int32_t index) { return index >= -1 && index <= kLastInstrumentAddress; }

// Code 395: valueA 0 empties the script MIDI buffer of the address, 1 gives
// it room for valueB more records; the storage is swapped in by an engine
// job.
bool midiBufferOperation(BEngine& engine, const BEngineRequest& request)
{
    // An address without a script MIDI buffer fails before either operation, and perform then
    // completes the callback with 0.
    if (!engine.scriptMidiBuffer(request.address))
        return false;
    if (request.valueA == 0) {
        engine.resetMidiBuffer(request.address, true);
        return true;
    }
    return engine.resizeMidiBuffer(request.address, request.valueB, true);
}

// A request text as a path, with its container markers resolved.
BPath parsedPath(const char* text)
{
    BPath path;
    path.parse(text, BPath::kNativeStyle);
    path.resolveContainerMarkers();
    return path;
}

void setScriptError(BEngine& engine, const char* text)
{
    engine.setStatusMessage(text);
}

// The parameter value: a float in the value's first four bytes.
float floatValue(const BEngineRequest& request)
{
    float value = 0.0f;
    // Copies the bytes as they are, without converting a number; ScriptModuleTypeChange gets its
    // integer constant from the same four bytes.
    std::memcpy(&value, &request.wideValue, sizeof value);
    return value;
}

// The script's asynchronous operation `callback` ends with `result`; the
// engine's async records change under the engine lock off the audio thread.
void completeScriptOperation(BEngine& engine, int32_t callback, int32_t result)
{
    // With -1 no script is waiting, so the engine lock is not taken at all.
    if (callback == -1)
        return;
    EngineLock hold(engine, -1);
    engine.completeAsyncEvent(callback, result);
}

// A module type change of a script (codes 429, 430, 486, 507): the value is
// the script's constant, the indices group, slot and chain selector. The
// outcome (1 changed, 0 refused) completes the script's operation.
struct ScriptModuleTypeChange {
    // Serves only to recognise the engine among the living ones; the change itself works on the
    // engine passed to the call operator.
    BEngine* engine = nullptr;
    int32_t address = 0;
    int32_t tag = 0;
    int32_t constant = 0;
    int32_t group = 0;
    int32_t slot = 0;
    int32_t selector = 0;
    int32_t callback = -1;

    void operator()(BEngine& target) const
    {
        // The flag is set only for a change that was made. The completion comes last, so a script
        // that goes on afterwards finds the module and its flag already in place.
        const bool changed = target.setModuleTypeFromScript(address, tag, constant, group, slot, selector);
        if (changed)
            target.setParameterFlag(address, tag);
        completeScriptOperation(target, callback, changed ? 1 : 0);
    }
};

} // namespace

// ---------------------------------------------------------------------------
// The services' base versions

ScriptRequestServices::~ScriptRequestServices() = default;

void ScriptRequestServices::postScriptService(BEngine& engine, const BEngineRequest& request)
{
    ScriptModuleTypeChange change;
    change.engine = &engine;
    change.address = request.address;
    change.tag = request.tag;
    // The script constant is an integer held in the first four bytes of the request's value.
    std::memcpy(&change.constant, &request.wideValue, sizeof change.constant);
    change.group = request.valueA;
    change.slot = request.valueB;
    change.selector = request.valueC;
    change.callback = request.callback;
    // Without a GUI thread no editor view can be touched: the change is made
    // here. Otherwise the GUI thread makes it, if the engine still lives then.
    if (!guiThreadQueue()) {
        change(engine);
        return;
    }
    // The change is captured by value because the request may be gone when the GUI thread gets to
    // it. If no living engine has the stored address by then, nothing is changed or completed.
    const bool posted = invokeInGuiThread([change] {
        forEachEngine([&change](BEngine& alive) {
            if (&alive == change.engine)
                change(alive);
        });
    });
    // A failed post means the lambda will not run, so the operation is ended here with 0;
    // otherwise the script would go on waiting.
    if (!posted)
        completeScriptOperation(engine, change.callback, 0);
}
void ScriptRequestServices::postSamplePurge(BEngine& engine, int32_t address, int32_t mode)
{
    // The pool update waits for the voices of purged zones to end and tells
    // the editor what it loaded: the GUI thread runs it, if the engine still
    // lives then; without a GUI thread it runs here.
    if (!guiThreadQueue()) {
        engine.purgeSamples(address, true, mode);
        return;
    }
    // The captured pointer is only compared; the purge is called on the living engine that matches
    // it.
    BEngine* const target = &engine;
    invokeInGuiThread([target, address, mode] {
        forEachEngine([&](BEngine& alive) {
            if (&alive == target)
                alive.purgeSamples(address, true, mode);
        });
    });
}
int32_t ScriptRequestServices::loadImpulseResponse(BEngine& engine, int32_t address, const BPath& path, int32_t index,
                                                  int32_t chain)
{
    // Any result other than 0 becomes -1, which the worker reports to the script as 0.
    return engine.setImpulseResponseFile(address, path, index, chain) == 0 ? 0 : -1;
}
// The base knows no place to search, so a name that is not itself an existing file ends as a
// failed load.
BPath ScriptRequestServices::findImpulseResponse(BEngine&, int32_t, const char*) { return BPath(); }
void ScriptRequestServices::removeRackSlot(BEngine& engine, int32_t slot) { engine.removeRackSlot(slot); }

void ScriptRequestServices::clearRack(BEngine& engine) { engine.clearRack(); }

void ScriptRequestServices::completeCallback(BEngine& engine, int32_t callback, int32_t result)
{
    completeScriptOperation(engine, callback, result);
}
void ScriptRequestServices::requestProcessed(BEngine&, int32_t, int32_t, bool) {}

// ---------------------------------------------------------------------------
// The worker

namespace {

ScriptRequestServices& baseServices()
{
    // Built on first use and shared by the workers made without services; it has no data members,
    // so sharing it carries nothing from one worker to another.
    static ScriptRequestServices services;
    return services;
}

} // namespace

ScriptRequestWorker::ScriptRequestWorker(ScriptRequestServices* services)
    : services_(services ? services : &baseServices())
{
}

void ScriptRequestWorker::perform(const BEngineRequest& request)
{
    // A request without an engine is dropped whole: no callback is completed, done is not set and
    // requestProcessed is not called.
    if (!request.engine)
        return;
    BEngine& engine = *request.engine;
    ScriptRequestServices& services = *services_;
    const int32_t index = request.valueA;

    switch (request.tag) {
    case code::kSetVoiceLimit:
        services.completeCallback(
            engine, request.callback,
            engine.setTimeStretchVoiceLimit(request.address, request.valueA, request.valueB) ? 1 : 0);
        break;
    case code::kMidiBufferOperation:
        services.completeCallback(engine, request.callback, midiBufferOperation(engine, request) ? 1 : 0);
        break;
    case code::kLoadMidiFile: {
        BScriptMidiObject* buffer = engine.scriptMidiBuffer(request.address);
        const bool loaded = buffer
                            && buffer->loadMidiFile(engine, request.text, request.valueA, request.valueB,
                                                    request.valueC, true);
        services.completeCallback(engine, request.callback, loaded ? 1 : 0);
        break;
    }
    case code::kSaveMidiFile:
        services.completeCallback(engine, request.callback,
                                  engine.saveScriptMidiFile(request.address, request.text) ? 1 : 0);
        break;
    case code::kLoadPatch:
        loadPatch(engine, request);
        break;
    case code::kSynchronise:
        // The lock is the body of the if and is released as soon as it has been taken, so waiting
        // to get it is the whole effect. Index -1 or a valid slot number is accepted; other values
        // take no lock.
        if (index == -1 || (index >= 0 && index < BBank::kSlotCount))
            EngineLock hold(engine, index);
        break;
    case code::kRemoveSlot: {
        // The guard lasts to the end of this case, so it covers the removal and is gone before
        // requestProcessed runs.
        const EngineGuiNotifyGuard busy(engine, true);
        if (index == -1) {
            services.clearRack(engine);
        } else if (const BProgramContainer* slot = engine.rack().slot(index)) {
            // A slot that is already empty is left alone.
            if (slot->kind() != BProgramContainer::kEmpty)
                services.removeRackSlot(engine, index);
        }
        break;
    }
    case code::kPurgeSamples:
        if (isInstrumentIndex(index))
            services.postSamplePurge(engine, request.address, 3);
        break;
    case code::kNothing:
        break;
    case code::kSaveScriptArray:
    case code::kLoadScriptArray:
        // The array's name is the second text, a path (mode 3) the first;
        // the transfer completes the script's operation itself.
        transferScriptArray(engine, request.address, request.valueA, request.secondText,
                            request.tag == code::kSaveScriptArray, request.callback, request.valueB, request.text);
        break;
    case code::kGuiScriptService:
    case code::kGuiScriptService2:
    case code::kGuiScriptService3:
    case code::kGuiScriptService4:
        services.postScriptService(engine, request);
        break;
    case code::kLoadImpulseResponse:
        loadImpulseResponse(engine, request);
        break;
    default: {
        const float value = floatValue(request);
        // Kind 3 passes the address of the request's text, the other kinds that of the local
        // float, so the argument is valid only during this call. Note the order of the indices:
        // valueB goes in ahead of valueA.
        const void* argument = request.kind == 3 ? static_cast<const void*>(request.text) : &value;
        SetEngineParameter(engine, request.address, BParTag(request.tag), request.kind, argument, request.valueB,
                           request.valueA, request.valueC, request.flagValue != 0, true, true);
        // Stored after the parameter call with release order, so a thread that reads 1 with
        // acquire also sees what the call wrote. Of the cases here only parameter requests set it.
        if (request.done)
            request.done->store(1, std::memory_order_release);
        break;
    }
    }
    // Every case leaves the switch by break, so this also runs for requests that failed or did
    // nothing.
    services.requestProcessed(engine, request.tag, request.address, request.notify != 0);
}

BPath ScriptRequestWorker::patchRequestPath(BEngine& engine, const BEngineRequest& request)
{
    const int32_t steps = request.valueB;
    if (steps == 0)
        return parsedPath(request.text);
    const BProgramContainer* slot = engine.rack().slot(request.valueA);
    // Stepping needs a slot holding a single instrument whose file still exists, as that file is
    // the starting point.
    const BProgram* current = slot && slot->kind() == BProgramContainer::kSingle ? slot->singleProgram() : nullptr;
    if (!current || current->path.isEmpty() || !current->path.exists())
        return BPath();
    BPath path = current->path;
    // The sign gives the direction and the size the number of steps: -2 from the third file asks
    // for the previous file twice and reaches the first. If a step finds no neighbour the path
    // turns empty, the loop stops and loadPatch reports the file as not found.
    for (int32_t i = 0; i < std::abs(steps) && !path.isEmpty(); ++i) {
        BPath next;
        engine.neighbourFile(next, path, steps > 0);
        path = next;
    }
    return path;
}

// The path is checked before the slot number, so a missing file leaves its status text even when
// the slot is out of range; a bad slot number alone ends without a message.
void ScriptRequestWorker::loadPatch(BEngine& engine, const BEngineRequest& request)
{
    const int32_t slotIndex = request.valueA;
    const BPath path = patchRequestPath(engine, request);
    if (path.isEmpty() || !path.exists()) {
        setScriptError(engine, kPatchNotFoundText);
        return;
    }
    if (slotIndex < 0 || slotIndex >= BBank::kSlotCount)
        return;
    const EngineGuiNotifyGuard busy(engine, true);
    int32_t channels[BBank::kSlotCount];
    // All channels are copied, not just this slot's, and must be taken before the load, which may
    // change them.
    std::copy(std::begin(engine.rack().midiChannel), std::end(engine.rack().midiChannel), channels);
    // The slot's first address is its index times 128: slot 3 loads at address 384.
    LoadPatchFile(engine, slotIndex * 128, -1, path, true, false, true, false, false, nullptr);
    // A script-loaded instrument keeps the slot's channel; no other slot
    // changes either.
    std::copy(std::begin(channels), std::end(channels), engine.rack().midiChannel);
}

void ScriptRequestWorker::loadImpulseResponse(BEngine& engine, const BEngineRequest& request)
{
    const int32_t address = request.address;
    BPath path;
    // An empty text leaves the path empty, which skips both the search and the load and completes
    // the callback with 0.
    if (request.text[0] != 0)
        path = parsedPath(request.text);
    // The search is a fallback for a text that is no existing file. It needs an address from 0 to
    // kMaxAddress; for other addresses the text itself must name an existing file.
    if ((path.isEmpty() || !path.isFile() || !path.exists()) && address >= 0 && address <= BBank::kMaxAddress
        && request.text[0] != 0)
        path = services_->findImpulseResponse(engine, address, request.text);
    bool loaded = false;
    // Checked again because the path may now come from the search. The loader answers 0 for
    // success, while the script is given 1.
    if (!path.isEmpty() && path.isFile() && path.exists() && isKnownFileType(path))
        loaded = services_->loadImpulseResponse(engine, address, path, request.valueA, request.valueB) == 0;
    services_->completeCallback(engine, request.callback, loaded ? 1 : 0);
}
