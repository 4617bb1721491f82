#pragma once
// What the "Script" thread does with each request (script_requests.h holds
// the table, the queue and the thread): loading a patch into a rack slot,
// loading an impulse-response sample, synchronising with the audio thread,
// removing slots, a script's voice limit, array files, MIDI files and MIDI
// buffer, and setting engine parameters. Everything a request asks
// of the editor, the script engine or the GUI thread goes through
// ScriptRequestServices, whose base answers as if none of them were there,
// but for the module type changes and the completions, which are the
// engine's own.
//
// Threads: perform runs on the "Script" thread (or a test's direct batch),
// under the request lock, one request at a time; it takes the engine or
// slot locks itself through the operations it calls.

#include "engine/paths/path.h"
#include "script_requests.h"

#include <cstdint>

class BEngine;

// Request codes other than engine parameter tags.
namespace ScriptRequestCode {
inline constexpr int32_t kSetVoiceLimit = 386;
inline constexpr int32_t kLoadPatch = 387;
inline constexpr int32_t kSynchronise = 388;
inline constexpr int32_t kRemoveSlot = 389;
inline constexpr int32_t kPurgeSamples = 390;
inline constexpr int32_t kNothing = 391;
inline constexpr int32_t kSaveScriptArray = 392;
inline constexpr int32_t kLoadScriptArray = 393;
inline constexpr int32_t kMidiBufferOperation = 395;
inline constexpr int32_t kGuiScriptService = 429;
inline constexpr int32_t kGuiScriptService2 = 430;
inline constexpr int32_t kGuiScriptService3 = 486;
inline constexpr int32_t kGuiScriptService4 = 507;
inline constexpr int32_t kLoadImpulseResponse = 501;
inline constexpr int32_t kLoadMidiFile = 502;
inline constexpr int32_t kSaveMidiFile = 503;
} // namespace ScriptRequestCode

// The script error text a missing "load_patch()" file leaves.
inline constexpr const char* kPatchNotFoundText = "patch file not found or not loadable";

// The services of the editor, the script engine and the GUI that requests
// reach. The base versions are what the program runs: a service the editor
// does not give answers 0, the removals are the rack's own, and the module
// changes and the sample purge go to the GUI thread when one runs.
class ScriptRequestServices {
public:
    virtual ~ScriptRequestServices();

    // Codes 429, 430, 486 and 507, a script's module type change
    // (BEngine::setModuleTypeFromScript with the request's value as the
    // script constant, valueA the group, valueB the slot, valueC the chain
    // selector): posted to the GUI thread, which makes it and completes the
    // callback with 1 when it changed the module and 0 when it refused.
    // Without a GUI thread the base makes it at once; a post that fails
    // completes with 0.
    virtual void postScriptService(BEngine& engine, const BEngineRequest& request);
    // Code 390: the sample purge of the instrument at `address` (mode 3:
    // the samples follow the groups' purge states), posted to the GUI
    // thread; without one the base runs it at once.
    virtual void postSamplePurge(BEngine& engine, int32_t address, int32_t mode);
    // Code 501: the convolution effect's sample loader; 0 success, -1
    // failure. Addresses 0 .. 8191 name an instrument, 8192 + n output
    // strip n; `index` the effect slot, `chain` the chain (0 FX slots, 1
    // insert chain, 3 .. 18 bus 0 .. 15, as the scripts' engine parameters
    // number them). The base sets the file through
    // BEngine::setImpulseResponseFile, which prepares the effect again.
    virtual int32_t loadImpulseResponse(BEngine& engine, int32_t address, const BPath& path, int32_t index,
                                        int32_t chain);
    // Where an impulse-response name that is no existing file is looked for
    // (the instrument's resource folders and libraries); empty: not found.
    virtual BPath findImpulseResponse(BEngine& engine, int32_t address, const char* name);
    // Code 389: the editor's removal of rack slot `slot` and of the whole
    // rack. The base calls the engine's BEngine::removeRackSlot and
    // BEngine::clearRack.
    virtual void removeRackSlot(BEngine& engine, int32_t slot);
    virtual void clearRack(BEngine& engine);
    // The script's pending asynchronous wait `callback` gets `result` and
    // stops waiting (callback -1: none). The base completes the engine's
    // async record under the engine lock.
    virtual void completeCallback(BEngine& engine, int32_t callback, int32_t result);
    // After every request: the editor's record that `tag` was processed for
    // `address` (changed: the editor refreshes it).
    virtual void requestProcessed(BEngine& engine, int32_t tag, int32_t address, bool changed);
};

// The performer the "Script" thread runs requests through; the program's
// start-up installs one with setEngineRequestPerformer.
class ScriptRequestWorker final : public BEngineRequestPerformer {
public:
    // `services` null: the base services. The caller keeps them alive.
    explicit ScriptRequestWorker(ScriptRequestServices* services = nullptr);

    void perform(const BEngineRequest& request) override;

    // The file a "load_patch()" request names: with a step (count) not 0,
    // the file that many places after (before, for a negative step) the
    // file of the single instrument in slot `index`, in its folder's
    // order; else the request's text as a path. Empty when there is none.
    static BPath patchRequestPath(BEngine& engine, const BEngineRequest& request);

private:
    void loadPatch(BEngine& engine, const BEngineRequest& request);
    void loadImpulseResponse(BEngine& engine, const BEngineRequest& request);

    ScriptRequestServices* services_;
};
