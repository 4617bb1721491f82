// The file, MIDI-file, engine-job and rack statements compiled from script
// text and run on an engine driven through its own event dispatch: the
// asynchronous loads (their ids, the "Script" thread's work and the
// async_complete callbacks that report it), the init callback's loads made
// at once, the checks and warnings of the MIDI and rack statements, the
// script MIDI buffer, and that the job-posting statements allocate nothing.
#include "engine/instrument/listener_pass.h"
#include "engine/midi/engine_event_dispatch.h"
#include "engine/midi/engine_events.h"
#include "engine/midi/midi_routing_state.h"
#include "engine/midi/script_midi_object.h"
#include "engine/model/engine.h"
#include "engine/model/program.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "engine/services/script_request_worker.h"
#include "engine/services/script_requests.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The block length handed to every DispatchEngineEvents call that blocks() makes. The tests count
// dispatches rather than samples, so blocks(1) means one pass in which a finished operation can
// reach its async_complete callback.
constexpr int32_t kJobBlock = 1024;

// Keeps a copy of each request the "Script" thread is handed, and performs
// it through the real worker when asked to.
class RecordingPerformer final : public BEngineRequestPerformer {
public:
    void perform(const BEngineRequest& request) override
    {
        // The copy is taken before the work and whatever performs says, so a test can inspect a
        // request that was never carried out.
        seen.push_back(request);
        if (performs)
            worker.perform(request);
    }
    std::vector<BEngineRequest> seen;
    // With false, requests are only recorded and the worker neither touches a file nor completes
    // an operation. Operations posted meanwhile stay in the engine's asyncEvents list until
    // something unlinks them. Each test gets a fresh fixture, so the setting is back to true at
    // the next test.
    bool performs = true;
    ScriptRequestWorker worker;
};

// A Standard MIDI file of one track, 480 ticks per quarter note: note 60
// on at 0 with velocity 100, off one quarter later.
std::vector<uint8_t> oneNoteMidiFile()
{
    // The division 0x01 0xE0 is 480. The delta 0x83 0x60 is a variable-length number: 3 * 128 + 96
    // = 480, one quarter note. The last line holds exactly the 13 bytes the track header
    // announces, 4 for the note on, 5 for the note off and 4 for the end of track, so a change
    // there must change the length byte too.
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,          // header, format 0
            'M', 'T', 'r', 'k', 0, 0, 0, 13,                                  // one track of 13 bytes
            0x00, 0x90, 0x3C, 0x64, 0x83, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00};
}

// One engine with one instrument of two groups, whose script slots the tests fill from text. Three
// steps stay in the test's hands: callback() runs script code, runScriptRequests() does the
// "Script" thread's share, and blocks() lets the engine deliver completions. Between them a test
// can look at the state each step leaves.
class ScriptJobStatementsTest : public enginetest::OneEngineTest {
protected:
    void SetUp() override
    {
        OneEngineTest::SetUp();
        // The listener test depends on this rate: 2000 microseconds become 2000 * 48000 / 1000000
        // = 96 samples.
        engine->sampleRate = 48000.0f;
        setScriptLanguageHooks(nullptr, nullptr);
        // Scripts below name built-in constants such as $MARK_3 and $EVENT_PAR_POS, so the tables
        // are set up before the first compilation.
        initBuiltInConstantTables();
        program = engine->rack().createInstrument(0);
        ASSERT_NE(program, nullptr);
        // addGroup answers with the new group's index. The purge and voice limit tests address
        // groups 0 and 1 and rely on group 2 not existing.
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 0);
        ASSERT_EQ(program->addGroup(-1, nullptr, false), 1);
        // Request records are reached through free functions rather than through the engine, so
        // they can outlast a fixture. Exact counts such as runScriptRequests() == 2 hold only when
        // nothing is left from an earlier test.
        freeEngineRequestRecords();
        setEngineRequestPerformer(&performer);
    }
    void TearDown() override
    {
        // Left-over requests are run first, while the performer, the scripts and the engine still
        // exist. Only then is each of these taken away, the engine last through the base class.
        runScriptRequests();
        // The performer is a member of the fixture, so the global pointer to it must be gone
        // before the fixture is destroyed.
        setEngineRequestPerformer(nullptr);
        // Operations that never completed are still in use here. unlinkInUse takes the head off
        // the list, so the next call of inUseHead() yields the following node and the loop ends
        // with an empty list.
        while (BEngineEvent* node = engine->midiRoutingState().asyncEvents.inUseHead())
            engine->midiRoutingState().asyncEvents.unlinkInUse(node);
        // The loop variable is a reference to the slot itself. Setting it to null leaves the
        // program no pointer to a script that has already been deleted.
        for (ScriptProcessor*& p : program->scriptProcessors) {
            if (p)
                p->release();
            BPoolMem::deleteObject(globalObjectPool(), p);
            p = nullptr;
        }
        if (multi_) {
            multi_->release();
            BPoolMem::deleteObject(globalObjectPool(), multi_);
        }
        OneEngineTest::TearDown();
    }

    // Instrument slot `slot` compiled from `text` and initialised.
    ScriptProcessor& script(int32_t slot, const std::string& text)
    {
        // A reference to the slot, so the allocation below puts the new processor straight into
        // the program. A second call for the same slot deletes the first processor, and any
        // ScriptProcessor reference returned earlier for that slot is then invalid.
        ScriptProcessor*& p = program->scriptProcessors[slot];
        if (p)
            p->release();
        BPoolMem::deleteObject(globalObjectPool(), p);
        p = BPoolMem::allocateArray<ScriptProcessor>(globalObjectPool(), 1, engine.get());
        // Owner 0 with a slot number makes this a script of instrument 0. multi() and
        // compileError() pass -1 instead, which the compiler treats as a multi script and which
        // decides the statements it accepts.
        p->setOwner(0, slot);
        compileAndInit(*p, text);
        return *p;
    }
    // A multi script of slot 0 compiled from `text` and initialised.
    ScriptProcessor& multi(const std::string& text)
    {
        // Unlike script(), the multi processor is created once and compiled anew on each call. A
        // reference from an earlier call stays usable but then shows the variables of the newest
        // text.
        if (!multi_) {
            multi_ = BPoolMem::allocateArray<ScriptProcessor>(globalObjectPool(), 1, engine.get());
            multi_->setOwner(-1, 0);
        }
        compileAndInit(*multi_, text);
        return *multi_;
    }
    void compileAndInit(ScriptProcessor& p, const std::string& text)
    {
        // The multi processor may still hold an earlier script, so it is emptied before each
        // compilation.
        p.reset();
        p.CompileScript(text.c_str(), false, false);
        // The error text may be a null pointer, which is read as the empty string. The check is
        // not fatal: after a failed compilation the init callback is still called, and the script
        // text in the message tells which script was at fault.
        EXPECT_STREQ(p.errorText.text() ? p.errorText.text() : "", "") << text;
        callback(p, ScriptProcessor::kInitCallback);
    }
    // The error a compilation of `text` in instrument slot 0 (or the multi)
    // reports.
    std::string compileError(const std::string& text, bool inMulti = false)
    {
        // The probe is kept out of the program's slots and its init callback is never run, so only
        // the compiler's verdict counts. The message is copied into a std::string before
        // release(), so the answer does not depend on the probe's lifetime.
        auto probe = std::make_unique<ScriptProcessor>(engine.get());
        probe->setOwner(inMulti ? -1 : 0, 0);
        probe->CompileScript(text.c_str(), false, false);
        std::string error = probe->errorText.text() ? probe->errorText.text() : "";
        probe->release();
        return error;
    }
    void callback(ScriptProcessor& p, int32_t kind)
    {
        // The channel 2 and the time stamp 5 * 1024 = 5120 are what statements see as their
        // triggering event. The controller test finds both again in the pitch bend a script sends.
        EngineEvent event;
        event.address = p.address;
        event.midiChannel = 2;
        event.timeStamp = 5 * 1024;
        p.executeCallback(kind, &event);
    }
    static int32_t value(ScriptProcessor& p, const char* name)
    {
        // Symbol numbers from findSymbol carry an offset of 0x8000 that resolveVariable does not
        // take. An unknown name or a variable of another type makes the cast yield null, which
        // fails the test and returns -999, a value distinct from the -1 scripts get for a refused
        // operation.
        auto* v = dynamic_cast<BScriptParser::Variable*>(p.resolveVariable(p.findSymbol(name) - 0x8000));
        EXPECT_NE(v, nullptr) << name;
        return v ? v->value : -999;
    }
    static int32_t cell(ScriptProcessor& p, const char* name, int32_t index)
    {
        // Resolves the name as value() does, but expects an array. The index must lie within the
        // size the script declared.
        auto* v = dynamic_cast<BScriptParser::VariableArray*>(p.resolveVariable(p.findSymbol(name) - 0x8000));
        EXPECT_NE(v, nullptr) << name;
        return v ? v->cells[size_t(index)] : -999;
    }
    // The engine keeps a single message, so this is the latest warning only. A test that expects
    // none, or a particular one, has to call clearWarning() before the callback when an earlier
    // script may have left a message.
    std::string warning() const { return engine->scriptMessage.text; }
    void clearWarning() { engine->scriptMessage.text[0] = '\0'; }
    // Completions reach scripts only in here: each dispatch lets the engine run async_complete for
    // the operations that have ended. Without a call, $n in the recorder script stays as it is.
    void blocks(int32_t count)
    {
        for (int32_t i = 0; i < count; ++i)
            DispatchEngineEvents(*engine, kJobBlock);
    }
    int32_t pendingOperations() const
    {
        // Counts by walking the in-use list, which holds an operation from the moment its id is
        // handed out until its completion has been delivered.
        int32_t count = 0;
        for (BEngineEvent* node = engine->midiRoutingState().asyncEvents.inUseHead(); node; node = node->tail.next)
            ++count;
        return count;
    }

    BProgram* program = nullptr;
    RecordingPerformer performer;
    // A fixture, and so this folder, belongs to one test. The read-only test relies on that when
    // it counts the folder's entries.
    zt::TempDir folder;

private:
    ScriptProcessor* multi_ = nullptr;
};

// The script that records what its async_complete callbacks report.
const std::string kCompletionRecorder = "on async_complete\n"
                                        "%ids[$n] := $QV_ASYNC_ID\n"
                                        "%status[$n] := $QV_ASYNC_EXIT_STATUS\n"
                                        "inc($n)\n"
                                        "end on\n";

TEST_F(ScriptJobStatementsTest, AsyncLoadsGetConsecutiveIdsAndEachItsOwnCompletion)
{
    // Only this file is written; missing.mid never exists, so one of the two loads must fail
    // without disturbing the other.
    const std::filesystem::path midi = folder / "one note.mid";
    zt::writeFile(midi, oneNoteMidiFile());
    // The recorder appended at the end expects the script to declare $n, %ids and %status. $n is
    // both the next free cell and the number of completions so far. One path is a literal and the
    // other a string variable filled during init, so both forms of argument are used.
    ScriptProcessor& p = script(0, "on init\ndeclare $n\ndeclare $first\ndeclare $second\n"
                                   "declare %ids[4]\ndeclare %status[4]\ndeclare @found\n"
                                   "@found := \"" + midi.string() + "\"\nend on\n"
                                   "on note\n"
                                   "$first := load_midi_file(\"" + (folder / "missing.mid").string() + "\")\n"
                                   "$second := load_midi_file(@found)\n"
                                   "end on\n" + kCompletionRecorder);
    callback(p, ScriptProcessor::kNoteCallback);
    const int32_t first = value(p, "$first");
    // An id of 0 or more means that an operation was reserved; -1 would mean none was. The id is
    // known as soon as the statement returns, before any file is opened.
    ASSERT_GE(first, 0);
    EXPECT_EQ(value(p, "$second"), first + 1);
    EXPECT_EQ(pendingOperations(), 2);

    // Dispatching alone must not end an operation. The blocks run here while both requests are
    // still waiting.
    blocks(2);
    EXPECT_EQ(value(p, "$n"), 0) << "nothing completes before the Script thread has run";
    EXPECT_EQ(runScriptRequests(), 2);
    blocks(2);
    // Completions come in the order the loads were posted. This must be fatal, because the cells
    // read below are meaningful only once both callbacks have run.
    ASSERT_EQ(value(p, "$n"), 2);
    EXPECT_EQ(cell(p, "%ids", 0), first);
    EXPECT_EQ(cell(p, "%status", 0), 0) << "a missing file fails";
    EXPECT_EQ(cell(p, "%ids", 1), first + 1);
    EXPECT_EQ(cell(p, "%status", 1), 1);
    EXPECT_EQ(pendingOperations(), 0);
    ASSERT_EQ(performer.seen.size(), 2u);
    // A load and mf_insert_file share this tag, so valueC is what tells a replacing load from an
    // insertion.
    EXPECT_EQ(performer.seen[0].tag, ScriptRequestCode::kLoadMidiFile);
    EXPECT_EQ(performer.seen[0].valueC, BScriptMidiObject::kLoad);
    EXPECT_EQ(engine->midiTrackCount(0), 1) << "the file's track is in the buffer";
}

TEST_F(ScriptJobStatementsTest, TheInitCallbackLoadsAMidiFileAtOnceAndCompletesItsOperation)
{
    const std::filesystem::path midi = folder / "init.mid";
    zt::writeFile(midi, oneNoteMidiFile());
    // The statements after load_midi_file read the buffer within the same init callback. They can
    // give 1 track, command 0x90 and note 60 (0x3C in the file) only if the load has finished
    // before the next statement runs.
    ScriptProcessor& p = script(0, "on init\ndeclare $n\ndeclare $id\ndeclare %ids[4]\ndeclare %status[4]\n"
                                   "declare $tracks\ndeclare $command\ndeclare $note\n"
                                   "$id := load_midi_file(\"" + midi.string() + "\")\n"
                                   "$tracks := mf_get_num_tracks()\n"
                                   "mf_get_first(0)\n"
                                   "$command := mf_get_command()\n"
                                   "$note := mf_get_byte_one()\n"
                                   "end on\n" + kCompletionRecorder);
    EXPECT_TRUE(performer.seen.empty()) << "no job";
    EXPECT_EQ(value(p, "$tracks"), 1);
    EXPECT_EQ(value(p, "$command"), 0x90);
    EXPECT_EQ(value(p, "$note"), 60);
    const int32_t id = value(p, "$id");
    ASSERT_GE(id, 0);
    // The file is already loaded, but its completion is still delivered by the dispatch and not
    // from inside init. One block is enough, with no runScriptRequests() before it.
    blocks(1);
    ASSERT_EQ(value(p, "$n"), 1);
    EXPECT_EQ(cell(p, "%ids", 0), id);
    EXPECT_EQ(cell(p, "%status", 0), 1);

    // save_midi_file writes the buffer's export area through the worker.
    const std::filesystem::path saved = folder / "saved.mid";
    // A script in another slot of the same instrument. The MIDI buffer belongs to the instrument,
    // so this script can save what slot 0 loaded.
    ScriptProcessor& q = script(1, "on init\ndeclare $n\ndeclare %ids[4]\ndeclare %status[4]\nend on\n"
                                   "on note\nsave_midi_file(\"" + saved.string() + "\")\nend on\n" +
                                       kCompletionRecorder);
    callback(q, ScriptProcessor::kNoteCallback);
    EXPECT_EQ(runScriptRequests(), 1);
    blocks(1);
    ASSERT_EQ(value(q, "$n"), 1);
    EXPECT_EQ(cell(q, "%status", 0), 1);
    const std::vector<uint8_t> bytes = zt::readFile(saved);
    // 14 bytes are the size of a complete MIDI header chunk: 4 for the name, 4 for the length and
    // 6 of data.
    ASSERT_GE(bytes.size(), 14u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd");
}

TEST_F(ScriptJobStatementsTest, ArrayFilesGoThroughTheScriptThreadAndTheInitCallbackLoadsAtOnce)
{
    const std::string path = (folder / "cells").string();
    ScriptProcessor& p = script(0, "on init\ndeclare $n\ndeclare %ids[4]\ndeclare %status[4]\n"
                                   "declare %a[3] := (7, 8, 9)\nend on\n"
                                   "on pgs_changed\nsave_array_str(%a, \"" + path + "\")\nend on\n" +
                                       kCompletionRecorder);
    callback(p, ScriptProcessor::kPgsChangedCallback);
    // Fatal, because the lines below index the first recorded request.
    ASSERT_EQ(runScriptRequests(), 1);
    EXPECT_EQ(performer.seen[0].tag, ScriptRequestCode::kSaveScriptArray);
    // The request carries the array's name along with the path.
    EXPECT_STREQ(performer.seen[0].secondText, "%a");
    blocks(1);
    ASSERT_EQ(value(p, "$n"), 1);
    EXPECT_EQ(cell(p, "%status", 0), 1);
    // The script gave the path without an extension, and saving appended .zqa. The load further
    // down passes the same bare path and finds the file.
    EXPECT_TRUE(std::filesystem::exists(path + ".zqa"));

    // Another script loads that file in its init callback: the cells are
    // there when init ends, and the operation completes by itself.
    ScriptProcessor& q = script(1, "on init\ndeclare $n\ndeclare %ids[4]\ndeclare %status[4]\n"
                                   "declare %a[3]\ndeclare $id\n"
                                   "$id := load_array_str(%a, \"" + path + "\")\nend on\n" +
                                       kCompletionRecorder);
    EXPECT_EQ(cell(q, "%a", 0), 7);
    EXPECT_EQ(cell(q, "%a", 2), 9);
    // The one request seen is still the save from slot 0; the load in init added none.
    EXPECT_EQ(performer.seen.size(), 1u) << "no job";
    blocks(1);
    ASSERT_EQ(value(q, "$n"), 1);
    EXPECT_EQ(cell(q, "%ids", 0), value(q, "$id"));
    EXPECT_EQ(cell(q, "%status", 0), 1);
}

// save_midi_file onto a file marked read-only reports a failure to the script
// and leaves the file as it was, where the rename replaced it.
TEST_F(ScriptJobStatementsTest, SaveMidiFileLeavesAFileMarkedReadOnlyAsItWas)
{
    const std::filesystem::path kept = folder / "kept.mid";
    zt::writeFile(kept, std::string("old bytes"));
    // Write permission is absent for owner, group and others alike, so the file counts as
    // read-only whoever owns it.
    const auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                          std::filesystem::perms::others_read;
    std::filesystem::permissions(kept, readOnly);
    ScriptProcessor& p = script(0, "on init\ndeclare $n\ndeclare %ids[4]\ndeclare %status[4]\nend on\n"
                                   "on note\nsave_midi_file(\"" + kept.string() + "\")\nend on\n" +
                                       kCompletionRecorder);
    // The statement itself only posts the job. The refusal shows up when the worker runs, and the
    // script learns of it through status 0 in async_complete.
    callback(p, ScriptProcessor::kNoteCallback);
    EXPECT_EQ(runScriptRequests(), 1);
    blocks(1);
    ASSERT_EQ(value(p, "$n"), 1);
    EXPECT_EQ(cell(p, "%status", 0), 0);
    EXPECT_EQ(zt::readTextFile(kept), "old bytes");
    EXPECT_EQ(std::filesystem::status(kept).permissions() & std::filesystem::perms::all, readOnly);
    // The folder held kept.mid and nothing else, so a temporary file left by the failed save would
    // make the count 2.
    const auto entries = std::distance(std::filesystem::directory_iterator(folder.path()),
                                       std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1) << "no temporary file stays";
    // Gives the write permission back so that the folder can be removed on platforms that refuse
    // to delete a read-only file.
    std::filesystem::permissions(kept, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

TEST_F(ScriptJobStatementsTest, AFullRequestTableStillCompletesAndAFullPoolYieldsMinusOne)
{
    ScriptProcessor& p = script(0, "on init\ndeclare $n\ndeclare $id\ndeclare %ids[4]\ndeclare %status[4]\nend on\n"
                                   "on note\n$id := save_midi_file(\"x.mid\")\nend on\n" + kCompletionRecorder);
    // The fillers only have to occupy the table, so nothing is performed in this test.
    performer.performs = false;
    BEngineRequestParams filler;
    filler.engine = engine.get();
    filler.tag = ScriptRequestCode::kNothing;
    // Posts until a request is refused, which leaves the table without a free record for the save
    // that follows.
    while (postEngineParameterRequest(filler)) {
    }
    // The operation is reserved although its job finds no room. The script therefore gets a valid
    // id and must hear of the failure through the callback, or it would wait for ever.
    callback(p, ScriptProcessor::kNoteCallback);
    const int32_t id = value(p, "$id");
    ASSERT_GE(id, 0);
    // No runScriptRequests() comes before this block, so the completion cannot stem from the
    // worker.
    blocks(1);
    ASSERT_EQ(value(p, "$n"), 1) << "the dropped job's operation ended at once";
    EXPECT_EQ(cell(p, "%ids", 0), id);
    EXPECT_EQ(cell(p, "%status", 0), 0);
    // Empties the table again, so that in the second half a missing request can be due to the
    // missing completion alone.
    runScriptRequests();
    performer.seen.clear();

    // No completion can be reserved: -1, and nothing is posted.
    int32_t reserved = 0;
    // Uses up the pool of completion events. The ids from 1000000 upwards are far from those
    // handed to the script, and each filler has its own.
    while (engine->queueAsyncEvent(0, 0, 3, 1000000 + reserved))
        ++reserved;
    ASSERT_GT(reserved, 0);
    // The table has free records now, so an unchanged count proves that the statement gave up
    // before posting. A job whose end nobody could report must not be started.
    const int32_t inUse = engineRequestsInUse();
    callback(p, ScriptProcessor::kNoteCallback);
    EXPECT_EQ(value(p, "$id"), -1);
    EXPECT_EQ(engineRequestsInUse(), inUse);
}

TEST_F(ScriptJobStatementsTest, StatementsCheckTheirArgumentsAndPostWhatTheyMay)
{
    // One statement, the callback it runs in, and what must come of it. A row may expect a
    // warning, a job, or both.
    struct Case {
        const char* callbackHead; // instrument slot 0
        const char* statement;
        const char* warning;    // "" none
        int32_t tag;            // the job posted; 0 none
        int32_t valueA, valueB; // of the job
    };
    // The callback matters as much as the argument: load_array with mode 0 is refused in
    // persistence_changed and posted from pgs_changed. An invalid mf_insert_file mode warns and
    // still posts, with the track 5 turned into 0 and the position 960 kept. load_ir_sample
    // translates its last argument, 1026 arriving as 5 and 0 as 0. Several refused values lie just
    // past a limit: 130 after controllers 128 and 129, 8193 after 8192, 128 after 127, 16384 after
    // 16383.
    const Case cases[] = {
        {"on persistence_changed", "load_array(%a, 0)", "load_array() mode must be 0,1 or 2", 0, 0, 0},
        {"on persistence_changed", "save_array(%a, 0)", "save_array() only allowed with mode 0 and 1!", 0, 0, 0},
        {"on pgs_changed", "save_array(%a, 2)", "save_array() only allowed with mode 0 and 1!", 0, 0, 0},
        {"on pgs_changed", "load_array(%a, 0)", "", ScriptRequestCode::kLoadScriptArray, 0, 0},
        {"on persistence_changed", "load_array(%a, 2)", "", ScriptRequestCode::kLoadScriptArray, 0, 2},
        {"on note", "mf_insert_file(\"f.mid\", 5, 960, 7)", "mf_insert_file(): mode not valid",
         ScriptRequestCode::kLoadMidiFile, 0, 960},
        {"on note", "mf_insert_file(\"f.mid\", 5, 960, 2)", "", ScriptRequestCode::kLoadMidiFile, 5, 960},
        {"on note", "load_ir_sample(\"hall.wav\", 1, 1026)", "", ScriptRequestCode::kLoadImpulseResponse, 1, 5},
        {"on note", "load_ir_sample(\"hall.wav\", 2, 0)", "", ScriptRequestCode::kLoadImpulseResponse, 2, 0},
        {"on note", "set_voice_limit(0, 12)", "", ScriptRequestCode::kSetVoiceLimit, 0, 12},
        {"on note", "set_controller(130, 0)", "set_controller: invalid parameter (controller)", 0, 0, 0},
        {"on note", "set_controller(128, 8193)", "set_controller: invalid parameter (value)", 0, 0, 0},
        {"on note", "set_controller(7, 128)", "set_controller: invalid parameter (value)", 0, 0, 0},
        {"on note", "set_rpn(16384, 0)", "set_rpn / set_nrpn: invalid parameter (controller)", 0, 0, 0},
        {"on note", "set_nrpn(1, -1)", "set_rpn / set_nrpn: invalid parameter (value)", 0, 0, 0},
        {"on note", "redirect_output(-1, 1, 128)", "redirect_output(): output index out of bounds!", 0, 0, 0},
        {"on note", "redirect_output(-1, 3, 0)", "redirect_output(): wrong output type!", 0, 0, 0},
        {"on ui_update", "mf_reset()", "", ScriptRequestCode::kMidiBufferOperation, 0, 0},
        {"on ui_update", "mf_set_buffer_size(50)", "", ScriptRequestCode::kMidiBufferOperation, 1, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        ScriptProcessor& p = script(0, std::string("on init\ndeclare %a[2]\nend on\n") + c.callbackHead + "\n" +
                                           c.statement + "\nend on\n");
        // Cleared after the script's init and before the callback, so the message compared below
        // can come only from the statement under test.
        clearWarning();
        performer.performs = false;
        performer.seen.clear();
        // Must agree with the heads used in the table. A head not named here falls through to
        // persistence_changed, so a row with a new kind of callback needs its own branch.
        const int32_t kind = std::string(c.callbackHead) == "on note"                  ? ScriptProcessor::kNoteCallback
                             : std::string(c.callbackHead) == "on pgs_changed"         ? ScriptProcessor::kPgsChangedCallback
                             : std::string(c.callbackHead) == "on ui_update"           ? ScriptProcessor::kUiUpdateCallback
                                                                                       : ScriptProcessor::kPersistenceChangedCallback;
        callback(p, kind);
        // The prefix is added only when the row expects a warning. Rows without one require the
        // message to be entirely empty.
        EXPECT_EQ(warning(), *c.warning ? std::string("SCRIPT WARNING: ") + c.warning : std::string());
        runScriptRequests();
        if (c.tag == 0) {
            EXPECT_TRUE(performer.seen.empty());
        } else {
            ASSERT_EQ(performer.seen.size(), 1u);
            EXPECT_EQ(performer.seen[0].tag, c.tag);
            EXPECT_EQ(performer.seen[0].valueA, c.valueA);
            EXPECT_EQ(performer.seen[0].valueB, c.valueB);
            // The request carries the id of the operation it belongs to, which is how the worker's
            // result finds its way back to the script.
            EXPECT_GE(performer.seen[0].callback, 0) << "an operation the worker completes";
        }
        // With performs off the jobs end without a completion, so their operations are unlinked by
        // hand. Otherwise they would pile up from row to row and take entries from the pool.
        while (BEngineEvent* node = engine->midiRoutingState().asyncEvents.inUseHead())
            engine->midiRoutingState().asyncEvents.unlinkInUse(node);
    }
}

TEST_F(ScriptJobStatementsTest, ControllersAndRackMidiEventsCarryTheirBytes)
{
    // Controllers 128 and 129 stand for pitch bend and channel pressure and leave as 0xE0 and 0xD0
    // events. The NRPN goes out as one event with the full 14-bit number and value, not as
    // separate controller bytes.
    ScriptProcessor& p = script(0, "on note\nset_controller(128, -8192)\nset_controller(129, 33)\n"
                                   "set_nrpn(300, 16383)\nend on\n");
    callback(p, ScriptProcessor::kNoteCallback);
    EXPECT_EQ(warning(), "");
    std::vector<BEngineEvent*> made;
    for (BEngineEvent* e = engine->engineEvents.midiEvents.inUseHead(); e; e = e->tail.next)
        made.push_back(e);
    ASSERT_EQ(made.size(), 3u);
    // Looks events up by kind, so the checks do not depend on the order in which the list keeps
    // them.
    auto find = [&made](int32_t kind) -> const BEngineEvent* {
        for (const BEngineEvent* e : made)
            if (e->kind == kind)
                return e;
        return nullptr;
    };
    const BEngineEvent* bend = find(0xE0);
    ASSERT_NE(bend, nullptr) << "a pitch bend";
    EXPECT_EQ(bend->data1, 0);
    // The bend is shifted by 8192 before it is split into two 7-bit bytes: -8192 becomes 0, hence
    // 0 and 0.
    EXPECT_EQ(bend->data2, 0) << "-8192 is the lowest bend";
    EXPECT_EQ(bend->channel, 2);
    EXPECT_EQ(bend->timeKey, 5 * 1024);
    ASSERT_NE(find(0xD0), nullptr);
    EXPECT_EQ(find(0xD0)->data1, 33);
    ASSERT_NE(find(BEngineEvent::kNrpn), nullptr);
    EXPECT_EQ(find(BEngineEvent::kNrpn)->data1, 300);
    EXPECT_EQ(find(BEngineEvent::kNrpn)->data2, 16383);
    // The next check reads the head of this list and must find the new event there.
    while (BEngineEvent* e = engine->engineEvents.midiEvents.inUseHead())
        engine->engineEvents.midiEvents.unlinkInUse(e);

    // 8192 is accepted and sent as the highest bend the 14 bits hold.
    ScriptProcessor& top = script(1, "on note\nset_controller(128, 8192)\nend on\n");
    callback(top, ScriptProcessor::kNoteCallback);
    const BEngineEvent* highest = engine->engineEvents.midiEvents.inUseHead();
    ASSERT_NE(highest, nullptr);
    EXPECT_EQ(highest->kind, 0xE0);
    // 8192 + 8192 = 16384 does not fit into 14 bits and is limited to 16383, which is 0x7F in both
    // bytes.
    EXPECT_EQ(highest->data1, 0x7F);
    EXPECT_EQ(highest->data2, 0x7F);
    while (BEngineEvent* e = engine->engineEvents.midiEvents.inUseHead())
        engine->engineEvents.midiEvents.unlinkInUse(e);

    // set_midi limits each byte with its own warning; the last one stays on
    // the status line.
    struct Case {
        const char* arguments;
        const char* warning;
        int32_t command, byteOne, byteTwo; // sent; command -1 nothing
    };
    // Three rows have one wrong argument each and show which byte is limited. In the row with 300,
    // 200 and -5 all three are corrected to 255, 127 and 0, though only the last warning remains.
    // Command 256 is let through and widens the byte range to 14 bits: 20000 becomes 0x3FFF and
    // 200 passes unchanged. A wrong channel is not corrected; nothing is sent.
    const Case cases[] = {
        {"0, 300, 0, 0", "set_midi: invalid parameter (command) - using FFh instead", 255, 0, 0},
        {"0, 144, 200, 0", "set_midi: invalid parameter (byte1) - using 7Fh instead", 144, 127, 0},
        {"0, 144, 1, -5", "set_midi: invalid parameter (byte2) - using 0 instead", 144, 1, 0},
        {"0, 300, 200, -5", "set_midi: invalid parameter (byte2) - using 0 instead", 255, 127, 0},
        {"0, 256, 20000, 200", "set_midi: invalid parameter (byte1) - using 3FFFh instead", 256, 0x3FFF, 200},
        {"64, 144, 1, 1", "set_midi: invalid parameter (channel)", -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ScriptProcessor& m = multi(std::string("on midi_in\nset_midi(") + c.arguments + ")\nend on\n");
        clearWarning();
        callback(m, ScriptProcessor::kMidiInCallback);
        EXPECT_EQ(warning(), std::string("SCRIPT WARNING: ") + c.warning);
        // Events a multi script sends appear in midiInput, while those of the instrument scripts
        // above went to midiEvents.
        BEngineEvent* sent = engine->engineEvents.midiInput.inUseHead();
        if (c.command < 0) {
            EXPECT_EQ(sent, nullptr);
            continue;
        }
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->kind, c.command);
        EXPECT_EQ(sent->data1, c.byteOne);
        EXPECT_EQ(sent->data2, c.byteTwo);
        // No second node follows, so the statement sent exactly one event.
        EXPECT_EQ(sent->tail.next, nullptr);
        // Unlinked so that the next row finds its own event at the head, and the row that sends
        // nothing finds an empty list.
        engine->engineEvents.midiInput.unlinkInUse(sent);
    }
}

TEST_F(ScriptJobStatementsTest, RackStatementsCheckSlotsBeforeTheyAct)
{
    struct Case {
        const char* statement;
        const char* warning;
        int32_t tag; // 0 none
        int32_t valueA, valueB;
        // Filled in only by the impulse response rows, where the strip is encoded as 8192 plus its
        // index. The other rows leave the default and skip the check.
        int32_t address = -1; // -1: not checked
    };
    // The rack's outputs: a stereo strip, a mono one, a second stereo one,
    // then the four aux returns.
    BOutputConfiguration& outputs = engine->rack().outputs;
    // Strip 0 gets two channels, strip 1 one and strip 2 two. Strips 3 to 6 get two channels and
    // aux indices 0 to 3. From strip 7 on there are no channels, which is why index 100 below is
    // in range yet not active.
    for (int32_t k = 0; k < BOutputConfiguration::kStrips; ++k) {
        outputs.strips[k].numChannels = k < 7 ? (k == 1 ? 1 : 2) : 0;
        outputs.strips[k].auxIdx = int16_t(k >= 3 && k < 7 ? k - 3 : -1);
    }
    // Only slot 0 holds an instrument, so slot 5 is valid but empty while 64 is out of range.
    // load_next_patch carries the slot in valueA and the direction in valueB. With a last argument
    // of 0, load_ir_sample_m takes strip 2 directly; with 1 the same number is looked up and gives
    // strip 0, although strips 2 to 6 have two channels as well. Identifier 6 matches no strip and
    // is refused.
    const Case cases[] = {
        {"redirect_midi(-1, 5, 0)", "redirect_midi(): target does not exist!", 0, 0, 0},
        {"redirect_midi(-1, 64, 0)", "redirect_midi(): slot index out of bounds!", 0, 0, 0},
        {"redirect_midi(-1, 0, 128)", "redirect_midi(): sub-index out of bounds!", 0, 0, 0},
        {"redirect_midi(-1, 0, 0)", "", 0, 0, 0},
        {"load_next_patch(1, 65)", "load_patch(): slot doesn't exist", 0, 0, 0},
        {"load_next_patch(-1, 3)", "", ScriptRequestCode::kLoadPatch, 3, -1},
        {"load_patch(\"piano.zqi\", 4)", "", ScriptRequestCode::kLoadPatch, 4, 0},
        {"unload_slot(6)", "", ScriptRequestCode::kRemoveSlot, 6, 0},
        {"reset_engine(0)", "", ScriptRequestCode::kSynchronise, -1, 0},
        {"load_ir_sample_m(\"hall.wav\", 128, 0, 0)", "load_ir_sample_m(): output channel index out of bounds", 0, 0, 0},
        {"load_ir_sample_m(\"hall.wav\", 100, 0, 0)", "load_ir_sample_m(): output channel not active", 0, 0, 0},
        {"load_ir_sample_m(\"hall.wav\", 2, 3, 0)", "", ScriptRequestCode::kLoadImpulseResponse, 3, 0, 8192 + 2},
        // By identifier: the first strip that carries it.
        {"load_ir_sample_m(\"hall.wav\", 1, 3, 1)", "", ScriptRequestCode::kLoadImpulseResponse, 3, 0, 8192 + 1},
        {"load_ir_sample_m(\"hall.wav\", 2, 3, 1)", "", ScriptRequestCode::kLoadImpulseResponse, 3, 0, 8192 + 0},
        {"load_ir_sample_m(\"hall.wav\", 6, 3, 1)", "load_ir_sample_m(): output channel index out of bounds", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        ScriptProcessor& m = multi(std::string("on midi_in\n") + c.statement + "\nend on\n");
        clearWarning();
        // The jobs are only recorded, so no row loads a patch or removes a slot that a later row
        // depends on.
        performer.performs = false;
        performer.seen.clear();
        callback(m, ScriptProcessor::kMidiInCallback);
        EXPECT_EQ(warning(), *c.warning ? std::string("SCRIPT WARNING: ") + c.warning : std::string());
        runScriptRequests();
        if (c.tag == 0) {
            EXPECT_TRUE(performer.seen.empty());
            continue;
        }
        ASSERT_EQ(performer.seen.size(), 1u);
        EXPECT_EQ(performer.seen[0].tag, c.tag);
        EXPECT_EQ(performer.seen[0].valueA, c.valueA);
        EXPECT_EQ(performer.seen[0].valueB, c.valueB);
        // These rack jobs belong to no operation: no id is reserved and no async_complete follows.
        // That is also why this loop has no operations to unlink.
        EXPECT_EQ(performer.seen[0].callback, -1);
        if (c.address >= 0)
            EXPECT_EQ(performer.seen[0].address, c.address);
    }
}

TEST_F(ScriptJobStatementsTest, CompileRulesKeepEachStatementToItsScriptAndCallbacks)
{
    struct Case {
        const char* text;
        bool inMulti;
        const char* error; // a part of the message
    };
    // The kind of script and the kind of callback are checked separately: set_midi is refused in
    // an instrument script, and also in the init callback of a multi script where it is otherwise
    // allowed. The rows with an empty error must compile. Among them, load_array in init is
    // accepted where save_array is not, and a multi script may read marks and the buffer size
    // although load_midi_file is denied to it.
    const Case cases[] = {
        {"on note\nset_midi(0, 144, 60, 100)\nend on\n", false, "set_midi() is only allowed in a multi script!"},
        {"on init\nset_midi(0, 144, 60, 100)\nend on\n", true, "set_midi() is not allowed in this callback type!"},
        {"on midi_in\nset_controller(1, 2)\nend on\n", true, "set_controller() is not allowed in a multi script!"},
        {"on note\nreset_engine(0)\nend on\n", false, "reset_engine() is only allowed in a multi script!"},
        {"on init\nreset_engine(0)\nend on\n", true, "reset_engine() is not allowed in this callback type!"},
        {"on note\npurge_group(0, 1)\nend on\n", false,
         "purge_group() is only allowed in an UI control or persistence_changed callback!"},
        {"on init\nload_midi_file(\"a.mid\")\nend on\n", true,
         "load_midi_file() may only be called from a instrument script!"},
        {"on note\nload_patch(\"a.zqi\", 1)\nend on\n", false, "load_patch() may only be called from a multi script!"},
        {"on init\ndeclare %a[2]\nsave_array(%a, 0)\nend on\n", false,
         "the array save option is not allowed in the init callback!"},
        {"on init\ndeclare %a[2]\nend on\non note\nload_array(%a, 1)\nend on\n", false,
         "the array save/load option is not allowed in this callback!"},
        {"on init\ndeclare %a[2]\nsave_array_str(%a, \"f\")\nend on\n", false,
         "the array save/load option should only be called inside an pgs, persistence_changed or UI callback!"},
        {"on init\ndeclare %a[2]\nload_array(%a, 1)\nend on\n", false, ""},
        {"on init\nmf_reset() mf_insert_event(0, 0, 144, 60, 100) end on\n", false, ""},
        {"on init\ndeclare $x\n$x := mf_get_mark(0, 1) + mf_get_buffer_size()\nend on\n", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string error = compileError(c.text, c.inMulti);
        // An empty expectation needs its own comparison, because searching for an empty string
        // succeeds in any message.
        if (!*c.error)
            EXPECT_EQ(error, "");
        else
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(ScriptJobStatementsTest, MidiBufferStatementsEditTheInstrumentsBuffer)
{
    // Inserting on track 2 makes three tracks, 0 to 2, even though track 1 stays empty. Events are
    // reached in two ways here: by the id that mf_insert_event returned, and through the current
    // event that mf_get_first(2) selects. The length is set by id and read from the current event,
    // and the position the other way round, so both must refer to the same event.
    ScriptProcessor& p = script(0, "on init\ndeclare $first\ndeclare $second\ndeclare $tracks\n"
                                   "declare $length\ndeclare $moved\ndeclare $pos\ndeclare $mark\n"
                                   "mf_set_buffer_size(8)\n"
                                   "$first := mf_insert_event(2, 960, 144, 60, 100)\n"
                                   "$second := mf_insert_event(0, 0, 144, 62, 90)\n"
                                   "$tracks := mf_get_num_tracks()\n"
                                   "mf_set_event_par($first, $EVENT_PAR_NOTE_LENGTH, 480)\n"
                                   "mf_get_first(2)\n"
                                   "$length := mf_get_note_length()\n"
                                   "mf_set_pos(1920)\n"
                                   "$pos := mf_get_event_par($first, $EVENT_PAR_POS)\n"
                                   "mf_set_mark($second, $MARK_3, 1)\n"
                                   "$mark := mf_get_mark($second, $MARK_3)\n"
                                   "mf_remove_event($first)\n"
                                   "end on\n");
    EXPECT_EQ(warning(), "");
    // Ids of inserted events are expected above 0, not merely at 0 or more as for operations.
    EXPECT_GT(value(p, "$first"), 0);
    EXPECT_GT(value(p, "$second"), 0);
    EXPECT_EQ(value(p, "$tracks"), 3);
    EXPECT_EQ(value(p, "$length"), 480);
    EXPECT_EQ(value(p, "$pos"), 1920);
    EXPECT_EQ(value(p, "$mark"), 1);
    const BScriptMidiObject* buffer = engine->scriptMidiBuffer(0);
    ASSERT_NE(buffer, nullptr);
    // Two events went in and $first was removed, so only $second remains.
    EXPECT_EQ(buffer->liveCount(), 1);
    EXPECT_EQ(engine->midiBufferSize(0), 7);
}

TEST_F(ScriptJobStatementsTest, VoiceLimitsBufferJobsAndPurgesReachTheEngine)
{
    // In the init callback at once (value -1); elsewhere through the
    // "Script" thread, whose answer completes the operation.
    ScriptProcessor& p = script(0, "on init\ndeclare $n\ndeclare %ids[4]\ndeclare %status[4]\ndeclare $init\n"
                                   "$init := set_voice_limit(0, 300)\n"
                                   "mf_set_buffer_size(4)\nmf_insert_event(0, 0, 144, 60, 100)\nend on\n"
                                   "on note\nset_voice_limit(1, 9)\nmf_reset()\nend on\n"
                                   "on persistence_changed\npurge_group(0, 0)\npurge_group(1, 0)\npurge_group(2, 0)\nend on\n" +
                                       kCompletionRecorder);
    EXPECT_EQ(value(p, "$init"), -1);
    EXPECT_EQ(engine->timeStretchVoiceLimit(0, 0), 128) << "limited to 128";
    EXPECT_TRUE(performer.seen.empty());
    ASSERT_EQ(engine->scriptMidiBuffer(0)->liveCount(), 1);

    // set_voice_limit and mf_reset each post a job, so the limit of 9 and the emptied buffer are
    // checked only after runScriptRequests().
    callback(p, ScriptProcessor::kNoteCallback);
    EXPECT_EQ(runScriptRequests(), 2);
    EXPECT_EQ(engine->timeStretchVoiceLimit(0, 1), 9);
    EXPECT_EQ(engine->scriptMidiBuffer(0)->liveCount(), 0) << "the buffer was emptied";
    blocks(1);
    // Three completions, not two: the resize made in init has been waiting for its first dispatch
    // since the script was compiled. The voice limit set in init returned -1 and adds none.
    ASSERT_EQ(value(p, "$n"), 3) << "the init callback's resize completed its own operation";
    EXPECT_EQ(cell(p, "%status", 0), 1);
    EXPECT_EQ(cell(p, "%status", 1), 1);
    EXPECT_EQ(cell(p, "%status", 2), 1);

    // Groups 0 and 1 are marked purged and the samples follow on the
    // "Script" thread, one job for the run; group 2 does not exist and
    // nothing happens for it.
    performer.performs = false;
    performer.seen.clear();
    callback(p, ScriptProcessor::kPersistenceChangedCallback);
    // The flags are already set here, before runScriptRequests(); only the work on the samples is
    // left to the job.
    EXPECT_TRUE(engine->groupPurgeFlag(0, 0));
    EXPECT_TRUE(engine->groupPurgeFlag(0, 1));
    runScriptRequests();
    ASSERT_EQ(performer.seen.size(), 1u) << "one job when the run ends";
    EXPECT_EQ(performer.seen[0].tag, ScriptRequestCode::kPurgeSamples);
}

TEST_F(ScriptJobStatementsTest, ListenersZonesAndGroupStatesFromTheInitCallback)
{
    const int32_t z = program->addZone(0, nullptr);
    ASSERT_GE(z, 0);
    // Purges group 1 beforehand. In the script's terms 0 means purged and 1 means loaded, so
    // $purged reads 0 and $kept reads 1.
    ASSERT_TRUE(engine->setGroupPurgeFromScript(0, 1, 0));
    // Listener 3 starts at 1000 microseconds and is changed to 2000. For listener 4 the argument 7
    // has to divide the 96 samples of a 2000 microsecond beat, which it does not, and listener 5
    // asks for 0; neither gets an entry.
    ScriptProcessor& p = script(2, "on init\ndeclare $zone\ndeclare $missing\ndeclare $purged\ndeclare $kept\n"
                                   "declare $absent\ndeclare $colour\n"
                                   "set_listener(3, 1000)\nset_listener(4, 7)\nset_listener(5, 0)\n"
                                   "change_listener_par(3, 2000)\n"
                                   "$missing := find_zone(\"Kick01\")\n"
                                   "$purged := get_purge_state(1)\n$kept := get_purge_state(0)\n"
                                   "$absent := get_purge_state(9)\n$colour := get_group_par(9, 0)\n"
                                   "end on\n");
    // The message of find_zone still stands at the end of init, so the later queries for the
    // missing group 9 answered without a warning of their own.
    EXPECT_EQ(warning(), "SCRIPT WARNING: zone \"Kick01\" not found - index will be invalid!");
    EXPECT_EQ(value(p, "$missing"), -1);
    EXPECT_EQ(value(p, "$purged"), 0);
    EXPECT_EQ(value(p, "$kept"), 1);
    EXPECT_EQ(value(p, "$absent"), 1) << "a missing group has nothing purged";
    EXPECT_EQ(value(p, "$colour"), 20);
    // The millisecond timer counts samples: 2000 us at 48 kHz are 96.
    const BListenerEntry* timer = engine->listeners.find(0, 2, 3);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->parameter, 96);
    EXPECT_EQ(engine->listeners.find(0, 2, 4), nullptr) << "7 does not divide 96";
    EXPECT_EQ(engine->listeners.find(0, 2, 5), nullptr);

    EXPECT_NE(compileError("on note\nset_listener(3, 1)\nend on\n").find(
                  "set_listener() may only be called inside an init callback!"),
              std::string::npos);
    EXPECT_NE(compileError("on init\ndeclare $x\n$x := find_zone(\"a\")\nend on\n", true)
                  .find("find_zone() is only allowed in the init callback!"),
              std::string::npos);
    EXPECT_NE(compileError("on init\ndeclare $x\n$x := get_purge_state(0)\nend on\n", true)
                  .find("get_purge_state() may not be called from a multi script!"),
              std::string::npos);
    // The entries live in the engine and not in the script, so they are removed explicitly for
    // instrument 0, slot 2.
    engine->listeners.remove(0, 2);
}

TEST_F(ScriptJobStatementsTest, TheJobPostingStatementsAllocateNothingOnTheAudioThread)
{
    // Everything the note callback needs is prepared in init, outside the measured part. The first
    // load joins two strings with &, so building a path at run time is measured as well.
    ScriptProcessor& p = script(0, "on init\ndeclare $n\ndeclare %ids[16]\ndeclare %status[16]\n"
                                   "declare @path\n@path := \"take.mid\"\ndeclare $id\nmf_set_buffer_size(16)\nend on\n"
                                   "on note\n"
                                   "$id := load_midi_file(@path & \"x\")\n"
                                   "$id := save_midi_file(@path)\n"
                                   "$id := mf_insert_file(@path, 1, 0, 2)\n"
                                   "$id := load_ir_sample(\"hall.wav\", 0, 1024)\n"
                                   "$id := set_voice_limit(1, 8)\n"
                                   "mf_set_buffer_size(20)\n"
                                   "set_controller(1, 64)\n"
                                   "$id := mf_insert_event(0, 0, 144, 60, 100)\n"
                                   "end on\n" + kCompletionRecorder);
    performer.performs = false;
    // Built by hand instead of through callback(), so the counter encloses the executeCallback
    // call and nothing else.
    EngineEvent event;
    event.address = 0;
    int64_t allocations = -1;
    {
        // The count is read while the counter is alive, and the expectation is checked after the
        // scope closes, so that the test framework's own allocations are not included.
        zt::CountAllocations counter;
        p.executeCallback(ScriptProcessor::kNoteCallback, &event);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(warning(), "");
    // The six are the MIDI load, save and insertion, the impulse response, the voice limit and the
    // buffer resize. set_controller and mf_insert_event act directly and post nothing.
    EXPECT_EQ(runScriptRequests(), 6) << "every job was posted";
    while (BEngineEvent* e = engine->engineEvents.midiEvents.inUseHead())
        engine->engineEvents.midiEvents.unlinkInUse(e);

    // The multi script's rack jobs and MIDI events.
    ScriptProcessor& m = multi("on midi_in\nset_midi(0, 144, 60, 100)\nload_patch(\"piano.zqi\", 1)\n"
                               "load_next_patch(1, 2)\nunload_slot(3)\nreset_engine(0)\nmf_insert_event(0, 0, 144, 1, 1)\n"
                               "end on\n");
    EngineEvent rackEvent;
    // The address -1 matches the owner given to the multi script, where the instrument script
    // above used 0.
    rackEvent.address = -1;
    {
        zt::CountAllocations counter;
        m.executeCallback(ScriptProcessor::kMidiInCallback, &rackEvent);
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
    EXPECT_EQ(warning(), "");
    // load_patch, load_next_patch, unload_slot and reset_engine post one job each. set_midi shows
    // up as an event in midiInput instead, and mf_insert_event posts none.
    EXPECT_EQ(runScriptRequests(), 4);
    EXPECT_NE(engine->engineEvents.midiInput.inUseHead(), nullptr);
    while (BEngineEvent* e = engine->engineEvents.midiInput.inUseHead())
        engine->engineEvents.midiInput.unlinkInUse(e);
}

} // namespace
