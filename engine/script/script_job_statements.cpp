// The statements that reach beyond the script: loading and saving files
// (impulse responses, MIDI files, script arrays, instruments), the script
// MIDI buffer, engine settings and the rack. Work that needs the disk is
// posted to the "Script" thread's request table; its end reaches the
// script as an async_complete callback: the statement reserves the
// completion first and yields its id, the worker completes it. In the init
// callback, which runs on a control thread, the loads a script needs at
// once are made there and then and complete their own operation.
//
// Threads: the audio thread outside the init callback (nothing here
// allocates or locks there: texts go through stack buffers, jobs through
// the lock-free request table); a control thread in the init callback.

#include "engine/midi/engine_events.h"
#include "engine/midi/script_midi_object.h"
#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/engine_lock.h"
#include "engine/model/program.h"
#include "engine/patchio/script_array_transfer.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "engine/services/script_request_worker.h"
#include "engine/services/script_requests.h"
#include "varave/gp/thread.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace {

// One counter for the whole process, so operations of different engines and script slots draw from
// the same sequence and do not share a number while it runs.
std::atomic<int32_t> gScriptAsyncOperations{0};

// The bus numbers a script passes run from 1024 to 1039, both included: sixteen values, which
// load_ir_sample translates before posting.
constexpr int32_t kBusOffset = 1024; // $QV_BUS_OFFSET
constexpr int32_t kLastBus = 1039;
// Added to an output channel to form the job's address for load_ir_sample_m: channel 5 becomes
// 8197.
constexpr int32_t kOutputStripAddress = 8192;
constexpr int32_t kOutputChannels = 128;
constexpr int32_t kRackSlots = 64;
// Subtracted from firstFreeOutputChannel(true) wherever a script names an output channel, so these
// last strips cannot be reached by index.
constexpr int32_t kAuxStrips = 4;

// Array modes: 0 a dialog, 1 the Data folder, 2 the resources' Data
// folder, 3 a path the script gives.
constexpr int32_t kArrayPathMode = 3;

// The listener signals: transport start and stop, the millisecond timer
// and the beat timer.
constexpr int32_t kSignalTransportStart = 1;
constexpr int32_t kSignalTimerMs = 3;
// Also the upper bound of the signal range check; a signal added after it needs that check
// widened.
constexpr int32_t kSignalTimerBeat = 4;

// The request's MIDI buffer operations (code 395).
constexpr int32_t kMidiBufferReset = 0;
// The new size travels in the job's valueB, while this code goes into valueA.
constexpr int32_t kMidiBufferResize = 1;

// One operation of the script: its completion reserved in the engine's
// pool of asynchronous events, for the processor's slot.
class ScriptOperation {
public:
    // Building one reserves nothing, so executeJobStatement can make one for each statement,
    // whether or not the statement ends up using it.
    explicit ScriptOperation(ScriptProcessor& processor) noexcept : processor_(processor) {}

    // Reserves the completion; -1 when the pool is full (no callback will
    // follow then).
    int32_t reserve() noexcept
    {
        BEngine* engine = processor_.engine;
        if (!engine)
            return -1;
        // The number is drawn before the pool is asked, so a full pool uses it up and leaves a gap
        // in the ids. Nothing may rely on consecutive ids.
        const int32_t id = nextScriptAsyncOperationId();
        // Outside an event, as in the init callback, there may be no current event; the completion
        // then carries channel -1.
        const int32_t channel = processor_.currentEvent ? processor_.currentEvent->midiChannel : -1;
        return engine->queueAsyncEvent(channel, processor_.address, processor_.scriptSlot, id) ? id : -1;
    }

    // Posts `params` with a reserved completion; a full request table drops
    // the job, and then the operation ends at once, as failed, so that the
    // script's async_complete still arrives. The id, or -1.
    int32_t post(BEngineRequestParams& params) noexcept
    {
        // The reservation must come before the post: the worker may finish at once, and would
        // otherwise complete an id the pool does not hold yet. Without a reservation the job is
        // not posted at all.
        const int32_t id = reserve();
        if (id == -1)
            return -1;
        // Engine and callback are filled in here, so a statement sets just the tag, the texts and
        // the values of its job.
        params.engine = processor_.engine;
        params.callback = id;
        if (!postEngineParameterRequest(params))
            processor_.engine->completeAsyncEvent(id, 0);
        // Returned for a dropped job too, since its completion has already been given as failed
        // and the script can match the callback to this id.
        return id;
    }

    // The init callback's form: the work is done; its operation is reserved
    // and completed with `succeeded` under the engine lock (the pool is the
    // audio thread's). The id, or -1.
    int32_t completeNow(bool succeeded) noexcept
    {
        // Tested before the lock is built, because the lock needs an engine to refer to.
        if (!processor_.engine)
            return -1;
        // Held until the return, so that reserving and completing happen under one hold and the
        // audio thread does not come between the two steps.
        EngineLock hold(*processor_.engine, -1);
        const int32_t id = reserve();
        processor_.engine->completeAsyncEvent(id, succeeded ? 1 : 0);
        return id;
    }

private:
    // A reference, not a copy: the operation must not outlive the processor, which holds as it
    // lives on the stack of one statement.
    ScriptProcessor& processor_;
};

// A job without a completion (load_patch, unload_slot, ...).
void postPlainJob(BEngine* engine, BEngineRequestParams& params) noexcept
{
    // No id comes back from this function and the result of the post is ignored: when the request
    // table is full, the job is dropped without the script hearing of it. Use
    // ScriptOperation::post where a script waits for the end.
    if (!engine)
        return;
    params.engine = engine;
    // -1 marks a job that has no reserved completion to report to.
    params.callback = -1;
    postEngineParameterRequest(params);
}

// Brings `value` into 0 .. `highest` and warns with the text for the side it left: with a highest
// of 127, 200 gives 127 and the `high` text, -5 gives 0 and the `low` text. In spite of its name
// it also serves 14-bit values, with a highest of 0x3FFF.
int32_t limitedByte(ScriptProcessor& processor, int32_t value, int32_t highest, const char* low,
                    const char* high) noexcept
{
    if (value < 0) {
        processor.warn(low);
        return 0;
    }
    if (value > highest) {
        processor.warn(high);
        return highest;
    }
    return value;
}

} // namespace

int32_t nextScriptAsyncOperationId() noexcept
{
    // fetch_add returns the value before the addition, so the first id is 0. Relaxed order is
    // enough: two threads must get different numbers, but no other data is handed over through the
    // counter.
    return gScriptAsyncOperations.fetch_add(1, std::memory_order_relaxed);
}

// Runs one statement in two stages. The first switch handles files, settings and the rack, and its
// cases return; a kind it does not know falls through to the second switch, which works on the
// script MIDI buffer and needs an engine. `result` is null when the value is not wanted, and it
// keeps its old content on paths that never call answer, such as a refused set_controller.
void ScriptProcessor::executeJobStatement(const MPrsStatement& statement, int32_t* result) noexcept
{
    // Evaluates the expression anew at each call, so a case should call it once per operand and
    // keep the value. Cases with several operands store them in locals one after another, because
    // C++ leaves the order of evaluation inside an argument list open.
    const auto operand = [&statement, this](int32_t slot) {
        return evaluateInt(static_cast<const MPrsExpression*>(statement.operands[slot]));
    };
    const auto answer = [result](int32_t value) {
        if (result)
            *result = value;
    };
    // Zeroed, so that a statement without a text operand works with an empty text and not with
    // stack content.
    char text[kTextBytes] = {};
    if (statement.textOperand1)
        evaluateString(statement.textOperand1, text, kTextBytes);
    const bool inInit = currentCallbackType == kInitCallback;
    // Time 0 and channel -1 stand in when the callback runs without an event; the MIDI statements
    // below stamp what they create with these.
    const uint32_t eventTime = currentEvent ? currentEvent->timeStamp : 0u;
    const int32_t eventChannel = currentEvent ? currentEvent->midiChannel : -1;
    ScriptOperation operation(*this);
    BEngineRequestParams job;
    // The script's own instrument is the default target; load_ir_sample_m replaces it with the
    // address of an output strip.
    job.address = address;

    switch (statement.kind) {
    // --- Files and asynchronous loads --------------------------------------
    case kStatementLoadIrSample: {
        const int32_t slot = operand(0);
        int32_t bus = operand(1);
        // Subtracts 1021, so 1024 becomes 3 and 1039 becomes 18. Values outside the bus range go
        // to the job unchanged.
        if (bus >= kBusOffset && bus <= kLastBus)
            bus -= kBusOffset - 3;
        job.tag = ScriptRequestCode::kLoadImpulseResponse;
        job.text = text;
        job.valueA = slot;
        job.valueB = bus;
        answer(operation.post(job));
        return;
    }
    case kStatementLoadIrSampleMulti: {
        int32_t channel = operand(0);
        const int32_t slot = operand(1);
        const bool byId = operand(2) != 0;
        // Nothing is answered by this statement on any path: it has no operation id, and its end
        // raises no callback.
        if (!engine)
            return;
        BOutputConfiguration& outputs = engine->rack().outputs;
        // By identifier: the first strip that carries it.
        if (byId)
            channel = outputs.stripWithIdentifier(channel);
        // Applies to a given index and to the result of the identifier search alike, so it has to
        // stay after the search.
        if (channel < 0 || channel >= kOutputChannels) {
            warn("load_ir_sample_m(): output channel index out of bounds");
            return;
        }
        // If the first free channel is 20, channels 0 to 15 pass and 16 is refused, although it
        // lies below the 128 of the check above.
        if (channel >= outputs.firstFreeOutputChannel(true) - kAuxStrips) {
            warn("load_ir_sample_m(): output channel not active");
            return;
        }
        job.tag = ScriptRequestCode::kLoadImpulseResponse;
        job.address = kOutputStripAddress + channel;
        job.text = text;
        job.valueA = slot;
        postPlainJob(engine, job);
        return;
    }
    // Loading is treated as inserting with fixed arguments: track 0, offset 0 and mode kLoad. Only
    // the insert form has operands to evaluate.
    case kStatementLoadMidiFile:
    case kStatementMidiInsertFile: {
        const bool insert = statement.kind == kStatementMidiInsertFile;
        int32_t track = insert ? operand(0) : 0;
        const int32_t offset = insert ? operand(1) : 0;
        const int32_t mode = insert ? operand(2) : int32_t(BScriptMidiObject::kLoad);
        if (insert && (mode < 0 || mode > 2)) {
            warn("mf_insert_file(): mode not valid");
            track = 0;
        }
        if (inInit) {
            // The buffer is null when there is no engine, and the && in the next line then stops
            // before the engine is dereferenced.
            BScriptMidiObject* buffer = engine ? engine->scriptMidiBuffer(address) : nullptr;
            const bool loaded = buffer && buffer->loadMidiFile(*engine, text, track, offset, mode, false);
            // An insert in the init callback answers -1 and completes no operation, so no
            // async_complete follows it. A load gets an id even when it failed, and the failure is
            // reported through the completion.
            answer(insert ? -1 : operation.completeNow(loaded));
            return;
        }
        job.tag = ScriptRequestCode::kLoadMidiFile;
        job.text = text;
        job.valueA = track;
        job.valueB = offset;
        job.valueC = mode;
        answer(operation.post(job));
        return;
    }
    case kStatementSaveMidiFile:
        // Unlike loading, saving has no branch for the init callback: it is posted to the worker
        // from there as well.
        job.tag = ScriptRequestCode::kSaveMidiFile;
        job.text = text;
        answer(operation.post(job));
        return;
    // Four statements share this case: save or load, each with a mode operand or with a path.
    // `text` holds the array's name, and the path, if there is one, comes from the second text
    // operand.
    case kStatementSaveArray:
    case kStatementLoadArray:
    case kStatementSaveArrayToPath:
    case kStatementLoadArrayFromPath: {
        const bool save = statement.kind == kStatementSaveArray || statement.kind == kStatementSaveArrayToPath;
        const bool withPath = statement.kind == kStatementSaveArrayToPath || statement.kind == kStatementLoadArrayFromPath;
        // The path forms have no mode operand to evaluate; mode 3 is set for them here.
        const int32_t mode = withPath ? kArrayPathMode : operand(0);
        char path[kTextBytes] = {};
        if (withPath)
            evaluateString(statement.textOperand2, path, kTextBytes);
        // Set before the checks so that each early return below leaves -1 as the id; the
        // successful paths overwrite it.
        answer(-1);
        if (!withPath) {
            // Mode 0 opens a dialog and is refused in the persistence callback. Otherwise saving
            // takes 0 or 1 and loading 0, 1 or 2. A script that passes 3 as its mode is turned
            // away here, so path mode is reached through the path statements alone.
            const bool persistenceCallback = currentCallbackType == kPersistenceChangedCallback;
            const bool accepted = save ? mode == 1 || (mode == 0 && !persistenceCallback)
                                       : mode == 1 || mode == 2 || (mode == 0 && !persistenceCallback);
            if (!accepted) {
                warn(save ? "save_array() only allowed with mode 0 and 1!" : "load_array() mode must be 0,1 or 2");
                return;
            }
        }
        // A load in the init callback is carried out before the statement returns, so the lines
        // after it in the script already see the file's cells. Saving goes on to the posted job.
        if (inInit && !save) {
            // The dialog mode passed the check above but is refused here, since the load is made
            // at once on this thread.
            if (mode != 1 && mode != 2 && mode != kArrayPathMode) {
                warn("load_array() only mode 1 and 2 allowed in init callback!");
                return;
            }
            if (!engine)
                return;
            // The stored value first; the file's cells then go over it, and
            // the array is persistent from now on.
            readPersistentVariable(text);
            using BScriptParser::VariableBase;
            // `target` counts user variables from kFirstUserIndex, so the offset is taken off
            // before the lookup. A lower target is no user variable, and a lookup that finds none
            // leaves the persistence alone.
            if (statement.target >= VariableBase::kFirstUserIndex)
                if (VariableBase* array = resolveVariable(statement.target - VariableBase::kFirstUserIndex))
                    array->persistence = 2;
            const bool loaded = transferScriptArray(*engine, address, scriptSlot, text, false, -1, mode, path);
            // A failed transfer is completed as well, with 0, so the script gets its callback
            // either way.
            answer(operation.completeNow(loaded));
            return;
        }
        job.tag = save ? ScriptRequestCode::kSaveScriptArray : ScriptRequestCode::kLoadScriptArray;
        job.valueA = scriptSlot;
        job.valueB = mode;
        // The path goes into the first text and the array's name into the second. For modes
        // without a path the first one is empty, and the worker has to go by the mode in valueB.
        job.text = path;
        job.secondText = text;
        answer(operation.post(job));
        return;
    }

    // --- Engine settings and instrument state -------------------------------
    case kStatementPurgeGroup: {
        const int32_t group = operand(0);
        const int32_t mode = operand(1);
        const BProgram* program = engine ? engine->instrumentAt(address) : nullptr;
        // Refused without a warning: an unknown group or an empty place changes nothing and posts
        // nothing.
        if (!program || group < 0 || group >= program->groupCount())
            return;
        // The samples follow the groups' new states on the "Script" thread,
        // once for the whole run.
        if (engine->setGroupPurgeFromScript(address, group, mode))
            purgeJobPending = true;
        return;
    }
    case kStatementGetPurgeState:
        // A group that does not exist has nothing purged.
        answer(engine && engine->groupPurgeFlag(address, operand(0)) ? 0 : 1);
        return;
    case kStatementGetGroupPar: {
        const int32_t group = operand(0);
        const int32_t what = operand(1);
        answer(engine ? engine->groupInfo(address, group, what) : -1);
        return;
    }
    case kStatementFindZone: {
        const int32_t zone = engine ? engine->zoneBySampleName(address, text) : -1;
        // The warning does not end the statement; the negative index is still answered, so the
        // script can test for it.
        if (zone < 0)
            warnFormat("zone \"%s\" not found - index will be invalid!", text);
        answer(zone);
        return;
    }
    case kStatementResetZspTimer:
        timerBase = uint64_t(QV::GP::getPerformanceCounter());
        return;
    case kStatementSetListener:
    case kStatementChangeListenerPar: {
        const int32_t signal = operand(0);
        int32_t parameter = operand(1);
        if (signal < kSignalTransportStart || signal > kSignalTimerBeat) {
            warn("The signal type is not valid!");
            return;
        }
        // The script gives the millisecond timer's period in microseconds, while the engine gets
        // samples. Zero and negative values are passed on as they are.
        if (signal == kSignalTimerMs && parameter > 0)
            parameter = microsecondsToSamples(parameter);
        // Accepts 0 and the divisors of 96 up to 24: 1, 2, 3, 4, 6, 8, 12, 16 and 24. 5 fails
        // because 96 % 5 is 1, and 32 fails on the upper limit although it divides 96. The test
        // for 0 comes first and also keeps the modulo from dividing by zero.
        if (signal == kSignalTimerBeat && parameter != 0
            && (parameter < 0 || parameter > 24 || 96 % parameter != 0)) {
            warn("Beat timer divisor is not valid!");
            return;
        }
        // Comes after the checks, so a script is warned about bad arguments even when there is no
        // engine.
        if (!engine)
            return;
        if (statement.kind == kStatementSetListener)
            engine->setListener(address, scriptSlot, signal, parameter);
        else
            engine->changeListenerParameter(address, scriptSlot, signal, parameter);
        return;
    }
    case kStatementSetVoiceLimit: {
        const int32_t kind = operand(0);
        const int32_t count = operand(1);
        // In the init callback the limit is set directly and -1 is answered: no operation exists,
        // and the script must not wait for a callback.
        if (inInit) {
            if (engine)
                engine->setTimeStretchVoiceLimit(address, kind, count);
            answer(-1);
            return;
        }
        job.tag = ScriptRequestCode::kSetVoiceLimit;
        job.valueA = kind;
        job.valueB = count;
        answer(operation.post(job));
        return;
    }
    case kStatementSetController: {
        const int32_t controller = operand(0);
        const int32_t value = operand(1);
        int32_t status = 0xB0;
        // The cast turns a negative value into a large one, so a single comparison covers 0 ..
        // 127. This holds for controllers and channel pressure; pitch bend replaces the result
        // below.
        bool valueOk = uint32_t(value) <= 127u;
        if (controller < 0 || controller > 129) {
            warn("set_controller: invalid parameter (controller)");
            return;
        }
        // Two numbers past the 128 MIDI controllers select other messages: 128 pitch bend (status
        // 0xE0, values -8192 .. 8192) and 129 channel pressure (status 0xD0, values 0 .. 127).
        if (controller == 128) {
            status = 0xE0;
            valueOk = value >= -8192 && value <= 8192;
        } else if (controller == 129) {
            status = 0xD0;
        }
        if (!valueOk) {
            warn("set_controller: invalid parameter (value)");
            return;
        }
        // A pitch bend of 8192 is the highest the 14 bits hold.
        const int32_t sent = status == 0xE0 && value == 8192 ? 8191 : value;
        if (engine)
            engine->createScriptMidiEvent(eventChannel, address, currentEvent ? currentEvent->targetGroup : -1,
                                          scriptSlot, status, controller, sent, int32_t(eventTime));
        return;
    }
    case kStatementSetRpn:
    case kStatementSetNrpn: {
        const int32_t number = operand(0);
        const int32_t value = operand(1);
        // Number and value are 14 bits each, 0 .. 16383. Out of range, the message is refused
        // here, whereas set_midi limits the same fields and sends them.
        if (number < 0 || number > 0x3FFF) {
            warn("set_rpn / set_nrpn: invalid parameter (controller)");
            return;
        }
        if (value < 0 || value > 0x3FFF) {
            warn("set_rpn / set_nrpn: invalid parameter (value)");
            return;
        }
        if (engine)
            engine->createScriptMidiEvent(eventChannel, address, currentEvent ? currentEvent->targetGroup : -1,
                                          scriptSlot,
                                          statement.kind == kStatementSetRpn ? BEngineEvent::kRpn : BEngineEvent::kNrpn,
                                          number, value, int32_t(eventTime));
        return;
    }
    case kStatementRedirectOutput: {
        const int32_t event = operand(0);
        const int32_t type = operand(1);
        const int32_t index = operand(2);
        if (!engine)
            return;
        // Every failed check sends the events to the default output.
        int32_t output = -1;
        // Both types share one number range without overlap: type 1 maps index 0 .. 127 to 1 ..
        // 128, and type 2 maps 0 .. 3 to 129 .. 132. Type 0 asks for the default output and keeps
        // -1 without a warning.
        if (type == 1) {
            if (index < 0 || index >= kOutputChannels)
                warn("redirect_output(): output index out of bounds!");
            else if (index >= engine->rack().outputs.firstFreeOutputChannel(true) - kAuxStrips)
                warn("redirect_output(): output not available!");
            else
                output = index + 1;
        } else if (type == 2) {
            if (index < 0 || index > 3)
                warn("redirect_output(): output index out of bounds!");
            else
                output = 129 + index;
        } else if (type != 0) {
            warn("redirect_output(): wrong output type!");
        }
        engine->redirectEventOutput(event, address, output);
        return;
    }

    // --- The rack (multi scripts) ---------------------------------------------
    case kStatementSetMidi: {
        const int32_t channel = operand(0);
        int32_t command = operand(1);
        int32_t byteOne = operand(2);
        int32_t byteTwo = operand(3);
        // A wrong channel drops the message, while command and data bytes are limited and still
        // sent.
        if (channel < 0 || channel > 63) {
            warn("set_midi: invalid parameter (channel)");
            return;
        }
        // Tested before the command is limited to 255, so that these two kinds keep their own
        // value and their 14-bit data. All others are taken as plain MIDI: a command of 300
        // becomes 255, a data byte of 200 becomes 127.
        if (command == BEngineEvent::kRpn || command == BEngineEvent::kNrpn) {
            byteOne = limitedByte(*this, byteOne, 0x3FFF, "set_midi: invalid parameter (byte1) - using 0 instead",
                                  "set_midi: invalid parameter (byte1) - using 3FFFh instead");
            byteTwo = limitedByte(*this, byteTwo, 0x3FFF, "set_midi: invalid parameter (byte2) - using 0 instead",
                                  "set_midi: invalid parameter (byte2) - using 3FFFh instead");
        } else {
            command = limitedByte(*this, command, 255, "set_midi: invalid parameter (command) - using 0 instead",
                                  "set_midi: invalid parameter (command) - using FFh instead");
            byteOne = limitedByte(*this, byteOne, 127, "set_midi: invalid parameter (byte1) - using 0 instead",
                                  "set_midi: invalid parameter (byte1) - using 7Fh instead");
            byteTwo = limitedByte(*this, byteTwo, 127, "set_midi: invalid parameter (byte2) - using 0 instead",
                                  "set_midi: invalid parameter (byte2) - using 7Fh instead");
        }
        if (engine)
            engine->createMultiMidiEvent(scriptSlot, channel, command, byteOne, byteTwo, int32_t(eventTime));
        return;
    }
    case kStatementRedirectMidi: {
        const int32_t event = operand(0);
        const int32_t slot = operand(1);
        const int32_t index = operand(2);
        if (slot < 0 || slot >= kRackSlots) {
            warn("redirect_midi(): slot index out of bounds!");
            return;
        }
        if (index < 0 || index > 127) {
            warn("redirect_midi(): sub-index out of bounds!");
            return;
        }
        // Instrument addresses run through the rack slot by slot: slot 2 with index 5 is twice
        // kPrograms plus 5. The range checks come first, so a bad index cannot land in another
        // slot's places unnoticed.
        const int32_t target = slot * BProgramContainer::kPrograms + index;
        if (!engine || !engine->hasInstrument(target)) {
            warn("redirect_midi(): target does not exist!");
            return;
        }
        engine->redirectMultiMidiEvents(event, target);
        return;
    }
    case kStatementLoadPatch:
        job.tag = ScriptRequestCode::kLoadPatch;
        job.text = text;
        job.valueA = operand(0);
        postPlainJob(engine, job);
        return;
    case kStatementLoadNextPatch: {
        const int32_t direction = operand(0);
        const int32_t slot = operand(1);
        // Compared unsigned, so a negative slot becomes a large number and is refused by the same
        // test.
        if (uint32_t(slot) > uint32_t(kRackSlots)) {
            warn("load_patch(): slot doesn't exist");
            return;
        }
        job.tag = ScriptRequestCode::kLoadPatch;
        job.valueA = slot;
        // Shares its request code with load_patch, but sends a direction and no file text.
        job.valueB = direction;
        postPlainJob(engine, job);
        return;
    }
    case kStatementResetEngine:
        // Evaluated for whatever the expression does; its value is not used.
        operand(0);
        job.tag = ScriptRequestCode::kSynchronise;
        job.valueA = -1;
        postPlainJob(engine, job);
        return;
    case kStatementUnloadSlot:
        job.tag = ScriptRequestCode::kRemoveSlot;
        job.valueA = operand(0);
        postPlainJob(engine, job);
        return;
    default:
        // Kinds not handled so far continue with the buffer statements below.
        break;
    }

    // --- The script MIDI buffer (the rack's for a multi script) ------------------
    if (!engine)
        return;
    BEngine& e = *engine;
    // 1 when the cursor stands on an event, 0 when there is no buffer or nothing at the cursor.
    const auto cursorValid = [&e, this]() {
        const BScriptMidiObject* buffer = e.scriptMidiBuffer(address);
        return buffer && buffer->at(buffer->cursor) ? 1 : 0;
    };
    // Common end of the cursor statements: it moves first and then answers whether an event was
    // reached, so a script can loop until it gets 0. `position` matters to the two "at" forms; the
    // others pass 0.
    const auto move = [&](int32_t track, int32_t how, int32_t position) {
        e.moveMidiCursor(address, track, how, position);
        answer(cursorValid());
    };
    switch (statement.kind) {
    case kStatementMidiGetNumTracks:
        answer(e.midiTrackCount(address));
        break;
    case kStatementMidiGetNext:
        move(operand(0), BScriptMidiObject::kNext, 0);
        break;
    case kStatementMidiGetPrev:
        move(operand(0), BScriptMidiObject::kPrevious, 0);
        break;
    case kStatementMidiGetNextAt:
    case kStatementMidiGetPrevAt: {
        const int32_t track = operand(0);
        const int32_t position = operand(1);
        move(track, statement.kind == kStatementMidiGetNextAt ? BScriptMidiObject::kNextAt : BScriptMidiObject::kPreviousAt,
             position);
        break;
    }
    case kStatementMidiGetFirst:
        move(operand(0), BScriptMidiObject::kFirst, 0);
        break;
    case kStatementMidiGetLast:
        move(operand(0), BScriptMidiObject::kLast, 0);
        break;
    case kStatementMidiGetChannel:
        // The getters with a fixed field pass the number their setter uses further down (11 here
        // and in kStatementMidiSetChannel), so such a pair has to change together. The get and set
        // "event par" statements take id and field from the script instead.
        answer(e.getMidiEventValue(address, 0, 11));
        break;
    case kStatementMidiGetCommand:
        answer(e.getMidiEventValue(address, 0, 12));
        break;
    case kStatementMidiGetByteOne:
        answer(e.getMidiEventValue(address, 0, 13));
        break;
    case kStatementMidiGetByteTwo:
        answer(e.getMidiEventValue(address, 0, 14));
        break;
    case kStatementMidiGetEventPar: {
        const int32_t id = operand(0);
        const int32_t field = operand(1);
        answer(e.getMidiEventValue(address, id, field));
        break;
    }
    case kStatementMidiGetId:
        answer(e.getMidiEventValue(address, 0, 25));
        break;
    case kStatementMidiGetPos:
        answer(e.getMidiEventValue(address, 0, 21));
        break;
    case kStatementMidiGetTrackIndex:
        answer(e.getMidiEventValue(address, 0, 22));
        break;
    case kStatementMidiGetLength:
        // The operand is evaluated and dropped; the answer is read from the same field 24 as the
        // note length.
        operand(0);
        answer(e.getMidiEventValue(address, 0, 24));
        break;
    case kStatementMidiGetNoteLength:
        answer(e.getMidiEventValue(address, 0, 24));
        break;
    case kStatementMidiSetChannel:
        e.setMidiEventValue(address, 0, 11, operand(0));
        break;
    case kStatementMidiSetCommand:
        e.setMidiEventValue(address, 0, 12, operand(0));
        break;
    case kStatementMidiSetByteOne:
        e.setMidiEventValue(address, 0, 13, operand(0));
        break;
    case kStatementMidiSetByteTwo:
        e.setMidiEventValue(address, 0, 14, operand(0));
        break;
    case kStatementMidiSetEventPar: {
        const int32_t id = operand(0);
        const int32_t field = operand(1);
        const int32_t value = operand(2);
        e.setMidiEventValue(address, id, field, value);
        break;
    }
    case kStatementMidiSetNoteLength:
        e.setMidiEventValue(address, 0, 24, operand(0));
        break;
    case kStatementMidiSetPos:
        e.setMidiEventValue(address, 0, 21, operand(0));
        break;
    case kStatementMidiSetMark: {
        const int32_t id = operand(0);
        const int32_t mark = operand(1);
        const int32_t state = operand(2);
        // A mark needs one argument more than the other fields: the field number 26, then which
        // mark, then its state. The getter below passes the same 26 and mark.
        e.setMidiEventValue(address, id, 26, mark, state);
        break;
    }
    case kStatementMidiGetMark: {
        const int32_t id = operand(0);
        const int32_t mark = operand(1);
        answer(e.getMidiEventValue(address, id, 26, mark));
        break;
    }
    case kStatementMidiSetExportArea: {
        const int32_t first = operand(0);
        const int32_t last = operand(1);
        const int32_t firstTrack = operand(2);
        const int32_t lastTrack = operand(3);
        answer(int32_t(e.setMidiExportArea(address, text, first, last, firstTrack, lastTrack)));
        break;
    }
    case kStatementMidiRemoveEvent:
        e.removeMidiEvents(address, operand(0));
        break;
    case kStatementMidiInsertEvent: {
        // Collected in a loop so that the five expressions run from first to last, which they
        // would not be bound to do as arguments of one call.
        int32_t a[5];
        for (int32_t i = 0; i < 5; ++i)
            a[i] = operand(i);
        answer(int32_t(e.insertMidiEvent(address, a[0], a[1], a[2], a[3], a[4])));
        break;
    }
    case kStatementMidiReset:
    case kStatementMidiSetBufferSize: {
        const bool reset = statement.kind == kStatementMidiReset;
        const int32_t size = reset ? 0 : operand(0);
        // In the init callback the buffer is changed on the spot, so following statements work
        // with the new size, and the operation is completed at once. Elsewhere the change is
        // posted to the worker and takes effect later.
        if (inInit) {
            // Stays true for a reset, which reports no result here; a resize replaces it with its
            // own.
            bool done = true;
            if (reset)
                e.resetMidiBuffer(address, false);
            else
                done = e.resizeMidiBuffer(address, size, false);
            const int32_t id = operation.completeNow(done);
            // A missing operation is answered as 0 by these two statements, not as -1 as with the
            // file statements.
            answer(id == -1 ? 0 : id);
            break;
        }
        job.tag = ScriptRequestCode::kMidiBufferOperation;
        job.valueA = reset ? kMidiBufferReset : kMidiBufferResize;
        // 0 for a reset; the worker tells the two operations apart by valueA, not by the size.
        job.valueB = size;
        const int32_t id = operation.post(job);
        answer(id == -1 ? 0 : id);
        break;
    }
    case kStatementMidiGetBufferSize:
        answer(e.midiBufferSize(address));
        break;
    case kStatementMidiSetLength:
        // Its arguments are evaluated; the buffer keeps its lengths.
        operand(0);
        operand(1);
        break;
    default:
        break;
    }
}

// Turns the purge changes collected by kStatementPurgeGroup into one job. It has to be called
// after the statements of a run, since a call between them would post a job for each part.
void ScriptProcessor::postPendingPurgeJob() noexcept
{
    if (!purgeJobPending)
        return;
    // Cleared before posting, and not set again when the request table is full: the next job
    // follows the next purge change.
    purgeJobPending = false;
    BEngineRequestParams job;
    job.address = address;
    job.tag = ScriptRequestCode::kPurgeSamples;
    job.valueA = address;
    postPlainJob(engine, job);
}
