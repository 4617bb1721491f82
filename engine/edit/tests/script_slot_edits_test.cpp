// The script panel's writes into a slot's controls, the delivery of control
// events to their callbacks, the help texts, and the slot's source, title,
// bypass and text file.

#include "engine/settings/content_libraries.h"
#include "engine/files/monolith_writer.h"
#include "engine/memory/pool_mem.h"
#include "engine/paths/program_folders.h"
#include "engine/edit/script_slot_edits_host.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/patchio/resource_container.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_control_tables.h"
#include "engine/script/script_control_values.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "path_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// One control of each kind, compiled: a knob declared from 100 down to 0, a
// value edit and a slider (declared 50 down to 20), a menu, a table of 10
// columns, a waveform, text controls and an XY pad of two cursors; the
// knob's callback counts its runs.
constexpr const char* kEveryControlScript = "on init\n"
                                            "declare $calls\n"
                                            "declare ui_button $b\n"
                                            "declare ui_knob $k(100, 0, 1)\n"
                                            "declare ui_menu $m\n"
                                            "declare ui_value_edit $v(-10, 10, 1)\n"
                                            "declare ui_label $l(1, 1)\n"
                                            "declare ui_table %t[10](2, 2, 100)\n"
                                            "declare ui_waveform $w(2, 2)\n"
                                            "declare ui_slider $s(50, 20)\n"
                                            "declare ui_text_edit @e\n"
                                            "declare ui_file_selector $f\n"
                                            "declare ui_switch $sw\n"
                                            "declare ui_xy ?xy[4]\n"
                                            "declare ui_level_meter $lm\n"
                                            "end on\n"
                                            "on ui_control($k)\n"
                                            "$calls := $calls + 1\n"
                                            "end on\n";

// A slot that records the callbacks it is asked to run and on which thread.
class RecordingProcessor final : public ScriptProcessor {
public:
    using ScriptProcessor::ScriptProcessor;
    // Records the request instead of running the script, so the variables of a recording slot stay
    // as its compilation left them; tests that need a script's effect use a slot built by
    // setScriptSource. The event is dereferenced unchecked and must not be null. Its fields are
    // copied, so an entry stays readable after the event record is gone.
    uint32_t executeCallback(int32_t type, EngineEvent* event) noexcept override
    {
        calls.push_back({type, event->address, event->lastSlot, event->control, std::this_thread::get_id()});
        return 0;
    }
    // The event's fields as they stood at the time of the call. `control` is a borrowed pointer
    // into the slot's control tables and serves as an identity: a test compares it with the
    // handler it looked up there.
    struct Call {
        int32_t type;
        int32_t address;
        int32_t slot;
        const MPrsCallback* control;
        std::thread::id thread;
    };
    // In order of delivery. The tests read both its size and its entries, so one entry must stand
    // for exactly one run.
    std::vector<Call> calls;
};

// Base of the tests below: one instrument at address 0, whose slots are filled either by the
// engine (setScriptSource with apply) or by the test itself (recordingSlot). Both kinds end up in
// program->scriptProcessors, and TearDown frees them the same way.
class ScriptSlotEditsTest : public patchiotest::TreeTest {
protected:
    // The base class comes first, since makeProgram and the tests work on the engine it provides.
    void SetUp() override
    {
        TreeTest::SetUp();
        program = &makeProgram(0);
    }
    // Frees the processors while the instrument and the engine still exist, which is why the base
    // class comes last. The loop variable is a reference to the slot's pointer, so setting it to
    // null clears the slot itself and leaves nothing dangling for the base class to meet.
    void TearDown() override
    {
        for (ScriptProcessor*& p : program->scriptProcessors) {
            if (p)
                p->release();
            // Called for empty slots too, with a null pointer. It has to name the same pool as the
            // allocation in recordingSlot.
            BPoolMem::deleteObject(globalObjectPool(), p);
            p = nullptr;
        }
        TreeTest::TearDown();
    }

    // Slot `slot` of instrument 0 played by a recording processor with the
    // script above compiled: its own control records.
    RecordingProcessor& recordingSlot(int32_t slot)
    {
        // Taken from the global pool because TearDown hands every processor of the instrument back
        // to that pool; an object from plain new would not match.
        auto* p = BPoolMem::allocateArray<RecordingProcessor>(globalObjectPool(), 1, engine.get());
        EXPECT_NE(p, nullptr);
        p->setOwner(0, slot);
        p->CompileScript(kEveryControlScript, false, false);
        // The error text may be null, which streq cannot take as equal to an empty string, so null
        // is turned into "" first. The same form is used wherever a test checks that a script
        // compiled.
        EXPECT_STREQ(p->errorText.text() ? p->errorText.text() : "", "");
        // The pointer is stored over whatever the slot held, without releasing it, so the slot
        // must be empty. From here on TearDown frees the object, and the returned reference is
        // valid until then.
        program->scriptProcessors[slot] = p;
        return *p;
    }
    // The script's integer variable `name` (null when it has none).
    static BScriptParser::Variable* integerVariable(ScriptProcessor& p, const char* name)
    {
        // A script that failed to compile is reported here, but the lookup goes on, so the caller
        // still has to deal with a null result.
        EXPECT_STREQ(p.errorText.text() ? p.errorText.text() : "", "");
        const int32_t index = p.findSymbol(name);
        // Symbol numbers of variables carry an offset of 0x8000 that resolveVariable does not
        // expect: symbol 0x8003 is variable 3. The dynamic_cast gives null when the result is not
        // an integer variable, so a symbol of another type is not misread.
        return dynamic_cast<BScriptParser::Variable*>(p.resolveVariable(index - 0x8000));
    }
    // The value of the script variable $ready (-1 when it has none).
    static int32_t readyValue(ScriptProcessor& p)
    {
        // The value -1 is one that no script in these tests assigns to $ready, so a missing
        // variable cannot pass for an expected result.
        BScriptParser::Variable* ready = integerVariable(p, "$ready");
        return ready ? ready->value : -1;
    }

    // The instrument at address 0, made anew by SetUp for each test. The fixture frees its script
    // processors but not the instrument itself.
    BProgram* program = nullptr;
};

TEST_F(ScriptSlotEditsTest, ControlValuesAreCheckedByKind)
{
    engine->setScriptSource(0, 2, kEveryControlScript, true);
    ScriptProcessor* p = program->scriptProcessors[2];
    ASSERT_NE(p, nullptr);
    ASSERT_STREQ(p->errorText.text() ? p->errorText.text() : "", "");
    ScriptControlValues& controls = p->controlTables();
    // One control of each kind makes index 0 valid for all kinds and index 1 the first one outside
    // the list; the calls below rely on both.
    for (int32_t kind = 0; kind < ScriptControlLists::kKinds; ++kind)
        ASSERT_EQ(controls.count(kind), 1) << "kind " << kind;
    // The script adds no items to its menu, so the count is read from the compiled control rather
    // than assumed. At least one item is needed for menuItems - 1 to be a valid choice.
    const int32_t menuItems = controls.elementCount(kScriptControlMenu, 0);
    ASSERT_GE(menuItems, 1);
    ASSERT_EQ(controls.elementCount(kScriptControlTable, 0), 10);
    // Applying the source may already have touched both markers. They are cleared so that the
    // checks after the loop speak of the control writes alone.
    program->unsavedChanges = false;
    p->uiValuesChanged = 0;

    struct Case {
        int32_t kind;
        int32_t value;
        int32_t element;
        int32_t expected; // the control's value afterwards
    };
    // The cases run in order on the same controls, and an ignored write is recognised by the value
    // the case before it left. The menu is first set to its last item, and the three refused
    // values must then leave it there; likewise 88 written to waveform element 257 leaves the 77
    // written to element 256.
    const Case cases[] = {
        {kScriptControlKnob, 150, 0, 100}, // declared 100 down to 0
        {kScriptControlKnob, -5, 0, 0},
        {kScriptControlKnob, 42, 0, 42},
        {kScriptControlValueEdit, 11, 0, 10},
        {kScriptControlValueEdit, -11, 0, -10},
        {kScriptControlSlider, 10, 0, 20}, // declared 50 down to 20
        {kScriptControlSlider, 60, 0, 50},
        {kScriptControlButton, -3, 0, 1},
        {kScriptControlButton, 0, 0, 0},
        {kScriptControlSwitch, 9, 0, 1},
        {kScriptControlMenu, menuItems - 1, 0, menuItems - 1},
        {kScriptControlMenu, menuItems, 0, menuItems - 1}, // one past the items: unchanged
        {kScriptControlMenu, 5, 0, menuItems - 1},
        {kScriptControlMenu, -1, 0, menuItems - 1},
        {kScriptControlWaveform, 77, 256, 77}, // element 256 is the value
        {kScriptControlWaveform, 88, 257, 77},
    };
    for (const Case& c : cases) {
        // Index 0 and no notification in all cases. Ranges hold whichever way round they were
        // declared: the slider (50, 20) turns 10 into 20 and 60 into 50.
        engine->setScriptControlValue(0, 2, c.kind, 0, c.value, c.element, false);
        EXPECT_EQ(controls.value(c.kind, 0), c.expected) << "kind " << c.kind << " value " << c.value;
    }
    EXPECT_TRUE(program->unsavedChanges);
    EXPECT_EQ(p->uiValuesChanged, 0) << "without the notify flag";

    // An element below 256 is one of the waveform's own entries rather than its value, and 255 is
    // the last of them. This is the first call with the notify flag, so the counter goes from 0 to
    // exactly 1.
    engine->setScriptControlValue(0, 2, kScriptControlWaveform, 0, 5, 255, true);
    EXPECT_EQ(controls.element(kScriptControlWaveform, 0, 255), 5);
    EXPECT_EQ(p->uiValuesChanged, 1);

    // The table's own value is separate from its columns. It is read before the writes so that a
    // column write spilling into it would show.
    const int32_t tableValue = controls.value(kScriptControlTable, 0);
    // Ten columns are numbered 0 to 9: 64 goes into the last one, while 65 at column 10 and 66 at
    // column -1 are dropped. Each write has its own number, so a stray one could be told from the
    // others.
    engine->setScriptControlValue(0, 2, kScriptControlTable, 0, 64, 9, false);
    engine->setScriptControlValue(0, 2, kScriptControlTable, 0, 65, 10, false);
    engine->setScriptControlValue(0, 2, kScriptControlTable, 0, 66, -1, false);
    EXPECT_EQ(controls.element(kScriptControlTable, 0, 9), 64);
    for (int32_t column = 0; column < 9; ++column)
        EXPECT_EQ(controls.element(kScriptControlTable, 0, column), 0) << "column " << column;
    EXPECT_EQ(controls.value(kScriptControlTable, 0), tableValue)
        << "a column at the column count, or below 0, changes nothing";

    // Control indices outside the list, labels, unknown kinds and slots
    // without a processor change nothing.
    const int32_t labelValue = controls.value(kScriptControlLabel, 0);
    // The value 7 differs from the knob's 42, left by the third case of the loop, so a write that
    // reached the knob in spite of its wrong index, kind or slot would show in the check below.
    engine->setScriptControlValue(0, 2, kScriptControlKnob, 1, 7, 0, false);
    engine->setScriptControlValue(0, 2, kScriptControlKnob, -1, 7, 0, false);
    engine->setScriptControlValue(0, 2, kScriptControlLabel, 0, 7, 0, false);
    engine->setScriptControlValue(0, 2, 13, 0, 7, 0, false);
    engine->setScriptControlValue(0, 3, kScriptControlKnob, 0, 7, 0, false);
    engine->setScriptControlValue(0, 9, kScriptControlKnob, 0, 7, 0, false);
    EXPECT_EQ(controls.value(kScriptControlKnob, 0), 42);
    EXPECT_EQ(controls.value(kScriptControlLabel, 0), labelValue);

    // The knob's ui_control callback, run by the immediate path on this
    // thread within the call.
    engine->postScriptUiEvent(0, 2, kScriptControlKnob, 0, false, true);
    // The script counts its own runs in $calls. The variable is looked up once and its pointer
    // kept, which works because nothing recompiles the script between the two events.
    const int32_t index = p->findSymbol("$calls");
    auto* calls = dynamic_cast<BScriptParser::Variable*>(p->resolveVariable(index - 0x8000));
    ASSERT_NE(calls, nullptr);
    EXPECT_EQ(calls->value, 1);
    engine->postScriptUiEvent(0, 2, kScriptControlSlider, 0, false, true);
    EXPECT_EQ(calls->value, 1) << "the slider has no callback";
}

TEST_F(ScriptSlotEditsTest, TextsCursorsActiveElementsAndEventWords)
{
    engine->setScriptSource(0, 0, kEveryControlScript, true);
    ScriptProcessor* p = program->scriptProcessors[0];
    ASSERT_NE(p, nullptr);
    ASSERT_STREQ(p->errorText.text() ? p->errorText.text() : "", "");
    // Two views of the same object: `tables` reaches the control records themselves, with their
    // text fields, and `controls` reads and writes by kind and index.
    ScriptControlTables& tables = p->controlTables();
    ScriptControlValues& controls = tables;
    // The pad is declared with four values, and each cursor takes two of them, one per axis, which
    // makes two cursors.
    ASSERT_EQ(controls.xyCursorCount(), 2);
    const auto text = [](const auto& field) { return std::string(field.text() ? field.text() : ""); };
    // Path and name are filled beforehand, since a write that wrongly reached an empty field would
    // be harder to tell from one that was refused. Only text index 2 has an effect on this control
    // here, and it stores "a.wav" as given, extension included.
    BScriptParser::UIFileSelectorControl& files = tables.fileSelectors.at(0);
    files.filePath.set("kept");
    files.fileName.set("kept");
    engine->setScriptControlText(0, 0, kScriptControlTextEdit, 0, "hello", 2, false);
    engine->setScriptControlText(0, 0, kScriptControlFileSelector, 0, "a.wav", 2, false);
    engine->setScriptControlText(0, 0, kScriptControlFileSelector, 0, "b.wav", 3, false);
    EXPECT_EQ(text(tables.textEdits.at(0).content), "hello");
    EXPECT_EQ(text(files.fileNameWithoutExtension), "a.wav");
    EXPECT_EQ(text(files.filePath), "kept") << "text index 3 changes nothing";
    EXPECT_EQ(text(files.fileName), "kept");

    p->uiValuesChanged = 0;
    // All four coordinates start in the middle, away from both limits, so a held value (1.0 or
    // 0.0) and an untouched one (0.5) cannot be mixed up.
    for (int32_t cursor = 0; cursor < 2; ++cursor)
        for (int32_t axis = 0; axis < 2; ++axis)
            controls.xyCoordinate(cursor, axis) = 0.5;
    // Cursor 1 gets 1.7 on axis 0, held to 1.0, and -0.2 on axis 1, held to 0.0. Cursor 0 gets
    // 0.25 on axis 1 and keeps 0.5 on axis 0, because the last two calls name a cursor 2 and an
    // axis 2 that do not exist.
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 1, 1.7, 0, false);
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 1, -0.2, 1, false);
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 0, 0.25, 1, true);
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 2, 0.75, 0, false);
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 0, 0.75, 2, false);
    // Listed as cursor 0 then cursor 1, axis 0 before axis 1. The doubles can be compared exactly
    // since 0.5, 0.25, 1.0 and 0.0 all have exact binary forms.
    const std::array<double, 4> xy{controls.xyCoordinate(0, 0), controls.xyCoordinate(0, 1),
                                   controls.xyCoordinate(1, 0), controls.xyCoordinate(1, 1)};
    EXPECT_EQ(xy, (std::array<double, 4>{0.5, 0.25, 1.0, 0.0}))
        << "held to 0 .. 1; a cursor or axis outside the pad changes nothing";
    // Of the five calls the third alone asks for a notification, hence 1.
    EXPECT_EQ(p->uiValuesChanged, 1);

    engine->setScriptControlActiveElement(0, 0, kScriptControlTable, 0, 9);
    EXPECT_EQ(controls.activeElement(kScriptControlTable, 0), 9);
    engine->setScriptControlActiveElement(0, 0, kScriptControlTable, 0, 10);
    EXPECT_EQ(controls.activeElement(kScriptControlTable, 0), 0) << "outside the columns: 0";
    // The pad treats an index outside its range differently from the table: the table falls back
    // to 0, whereas the pad ignores cursor 2 and keeps cursor 1.
    engine->setScriptControlActiveElement(0, 0, kScriptControlXY, 0, 1);
    engine->setScriptControlActiveElement(0, 0, kScriptControlXY, 0, 2);
    EXPECT_EQ(controls.activeElement(kScriptControlXY, 0), 1);

    program->unsavedChanges = false;
    p->uiValuesChanged = 0;
    engine->setScriptControlEventWord(0, 0, kScriptControlKnob, 0, 0x1234);
    // Labels take no event word. The check below asks only that the label does not read back as
    // 0x1234, not what it reads instead.
    engine->setScriptControlEventWord(0, 0, kScriptControlLabel, 0, 0x1234);
    EXPECT_EQ(controls.eventWord(kScriptControlKnob, 0), 0x1234);
    EXPECT_NE(controls.eventWord(kScriptControlLabel, 0), 0x1234);
    EXPECT_FALSE(program->unsavedChanges) << "event words neither mark the instrument modified";
    EXPECT_EQ(p->uiValuesChanged, 0) << "nor notify";

    engine->requestScriptPanelRebuild(0, 0);
    EXPECT_EQ(p->uiLayoutChanged, 1);
    EXPECT_TRUE(program->scriptStateChanged);
    // Cleared so that the next request, for the empty slot 1, would be seen if it set the flag
    // again.
    program->scriptStateChanged = false;
    engine->requestScriptPanelRebuild(0, 1);
    EXPECT_FALSE(program->scriptStateChanged) << "a slot without a processor";
    // The second instrument has to exist before the call: address -1 stands for all instruments
    // here, and one instrument alone could not show that. The first one's flag is still false from
    // the check above.
    BProgram& other = makeProgram(256);
    engine->markScriptPanelsChanged(-1);
    EXPECT_TRUE(program->scriptStateChanged);
    EXPECT_TRUE(other.scriptStateChanged);
}

TEST_F(ScriptSlotEditsTest, ControlEventsReachTheirCallbackOnEachPath)
{
    RecordingProcessor& p = recordingSlot(1);
    // The compiled handler's address is the reference for all deliveries below: each path must
    // hand over this same record, not a copy of it.
    const MPrsCallback* handler = p.controlTables().callback(kScriptControlKnob, 0);
    ASSERT_NE(handler, nullptr) << "the knob's ui_control callback";

    // The two flags choose the path: the last one runs the callback at once, the one before it
    // goes through a job, and with both false the event is queued until injectPendingEvents.
    engine->postScriptUiEvent(0, 1, kScriptControlKnob, 0, false, true);
    ASSERT_EQ(p.calls.size(), 1u) << "the immediate path runs the callback once";
    EXPECT_EQ(p.calls[0].type, ScriptProcessor::kUiControlCallback);
    EXPECT_EQ(p.calls[0].control, handler);
    EXPECT_EQ(p.calls[0].slot, 1);
    // The immediate path must not hand the callback to another thread, which is why the recorder
    // keeps the thread id.
    EXPECT_EQ(p.calls[0].thread, std::this_thread::get_id());

    engine->postScriptUiEvent(0, 1, kScriptControlKnob, 0, true, false);
    EXPECT_EQ(p.calls.size(), 2u) << "the via-job path delivers within the call";
    // The job path goes through the request table as well, so its record must be free again once
    // the call returns; a record left published would take a place from later requests.
    EXPECT_FALSE(engine->requestTable.isPublished(0));

    engine->postScriptUiEvent(0, 1, kScriptControlKnob, 0, false, false);
    EXPECT_EQ(p.calls.size(), 2u) << "the queued path waits for the next process call";
    engine->injectPendingEvents();
    ASSERT_EQ(p.calls.size(), 3u);
    EXPECT_EQ(p.calls[2].control, handler);

    // Labels, unknown kinds, controls without a callback (the menu), control
    // indices outside the list and missing slots post nothing.
    for (const int32_t kind : {int32_t(kScriptControlLabel), int32_t(kScriptControlMenu), 12, -1})
        engine->postScriptUiEvent(0, 1, kind, 0, false, true);
    engine->postScriptUiEvent(0, 1, kScriptControlKnob, 1, false, true);
    engine->postScriptUiEvent(0, 4, kScriptControlKnob, 0, false, true);
    EXPECT_EQ(p.calls.size(), 3u);

    // Sixteen claimed records: a seventeenth request is dropped.
    for (int32_t i = 0; i < 17; ++i)
        engine->postScriptUiEvent(0, 1, kScriptControlKnob, 0, false, false);
    // All the places must be taken before the drain, which shows that the earlier deliveries gave
    // theirs back. One drain then delivers the lot: 3 calls from the paths above plus 16 make 19,
    // and the seventeenth post has left no trace.
    for (int32_t r = 0; r < BEditorRequestTable::kParameterSlots; ++r)
        EXPECT_TRUE(engine->requestTable.isPublished(r)) << r;
    engine->injectPendingEvents();
    EXPECT_EQ(p.calls.size(), 3u + 16u);

    // A bypassed slot runs nothing, and the event still counts as handled.
    engine->setScriptSlotFlag(0, 1, true);
    EXPECT_TRUE(program->scriptSlots[1].bypass);
    // The event is built by hand and given straight to the runner, past the posting step, so what
    // is tested is the runner's own bypass check. `dispatched` must still become 1, or the event
    // would look as if it were waiting.
    EngineEvent event;
    event.address = 0;
    event.lastSlot = 1;
    event.control = handler;
    engine->runScriptUiCallback(event);
    EXPECT_EQ(p.calls.size(), 3u + 16u);
    EXPECT_EQ(event.dispatched, 1);
}

TEST_F(ScriptSlotEditsTest, TheUpdateCallbackRunsInEveryActiveSlot)
{
    // (Applying a source refreshes every slot of the instrument: the
    // recording slots, which have none, come after it. Slots 5 to 7 hold the
    // instrument's system scripts, which have no ui_update callback.)
    engine->setScriptSource(0, 4, "on init\ndeclare $ready\nend on\non ui_update\n$ready := $ready + 1\nend on\n",
                            true);
    // Slot 4 holds a real script rather than a recorder, to show that ui_update code really runs
    // and not merely that the processor is asked to.
    ASSERT_NE(program->scriptProcessors[4], nullptr);
    RecordingProcessor& a = recordingSlot(0);
    RecordingProcessor& b = recordingSlot(3);
    RecordingProcessor& c = recordingSlot(2);
    engine->setScriptSlotFlag(0, 3, true);
    // The event names slot 2, yet slots 0 and 4 must run too: for this callback the slot in the
    // event does not narrow the delivery. Slot 3 is left out because of its bypass.
    EngineEvent event;
    event.address = 0;
    event.lastSlot = 2;
    engine->runScriptCallback7(event);
    // $ready starts at 0 and grows by one per run, so 1 means exactly one run; a second delivery
    // would give 2.
    EXPECT_EQ(readyValue(*program->scriptProcessors[4]), 1) << "a compiled script's ui_update callback ran once";
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_TRUE(b.calls.empty()) << "bypassed";
    ASSERT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(c.calls[0].type, ScriptProcessor::kUiUpdateCallback);
    EXPECT_EQ(event.dispatched, 1);
}

TEST_F(ScriptSlotEditsTest, HelpTextsAreReplacedAndRemovedBySlot)
{
    // Removing from an empty list counts as success, so a caller need not check for records first.
    EXPECT_TRUE(engine->removeScriptControlHelp(0, -1)) << "an empty list";
    // Both calls have the same address, slot and following two numbers, which together identify a
    // record; the second call therefore changes the text in place rather than adding a record.
    engine->setScriptControlHelp(0, 0, 1, 5, "Cutoff");
    engine->setScriptControlHelp(0, 0, 1, 5, "Cutoff frequency");
    ASSERT_EQ(engine->scriptControlHelp.size(), 1u) << "replacing keeps one record";
    EXPECT_STREQ(engine->scriptControlHelp[0].text.text(), "Cutoff frequency");

    // The records of address 0 sit so that each removed one is replaced by
    // another record of address 0 from the end of the list.
    engine->setScriptControlHelp(128, 0, 1, 5, "other instrument");
    // With these the list is, by address and slot: 0/0, 128/0, 0/1, 0/2, 128/2, 0/3. Removing 0/2
    // at position 3 moves the last record, "slot 3", into its place and leaves five.
    engine->setScriptControlHelp(0, 1, 1, 6, "slot 1");
    engine->setScriptControlHelp(0, 2, 1, 7, "slot 2");
    engine->setScriptControlHelp(128, 2, 1, 7, "other again");
    engine->setScriptControlHelp(0, 3, 1, 8, "slot 3");
    engine->removeScriptControlHelp(0, 2);
    ASSERT_EQ(engine->scriptControlHelp.size(), 5u);
    EXPECT_STREQ(engine->scriptControlHelp[3].text.text(), "slot 3") << "the last record took the removed place";

    // Traced: "other again" moves from the end into position 0 and stays; "slot 1" at position 2
    // is replaced by "slot 3", which belongs to address 0 as well. A loop that stepped on after
    // the swap would leave "slot 3" behind. The list order changes, so nothing may rely on it.
    engine->removeScriptControlHelp(0, -1);
    std::vector<std::string> left;
    for (const auto& help : engine->scriptControlHelp)
        left.push_back(help.text.text());
    EXPECT_EQ(left, (std::vector<std::string>{"other again", "other instrument"}))
        << "every slot of address 0 gone, the swapped-in records examined too";
}

TEST_F(ScriptSlotEditsTest, SlotRecordFieldsAndApplyingASource)
{
    engine->setScriptTitle(0, 4, "Arpeggiator");
    engine->setScriptTextFileName(0, 4, "arp.txt");
    // Address -1 selects the multi, whose slot records are kept in the rack and not in an
    // instrument.
    engine->setScriptTitle(-1, 2, "Multi title");
    EXPECT_STREQ(program->scriptSlots[4].description.text(), "Arpeggiator");
    EXPECT_STREQ(program->scriptSlots[4].textFileName.text(), "arp.txt");
    EXPECT_STREQ(engine->rack().multiScriptSlots[2].description.text(), "Multi title");
    // The link is taken away before a source is applied, since a linked file, where one is found,
    // is compiled in place of the slot's own text.
    engine->setScriptTextFileName(0, 4, "");

    const char* source = "on init\ndeclare $ready\n$ready := 7\nend on\n";
    // Storing without applying keeps the text and sets touchedButNotApplied; the same call with
    // apply clears the flag and compiles. An editor can thus hold unfinished text without
    // disturbing what plays.
    engine->setScriptSource(0, 4, source, false);
    EXPECT_STREQ(program->scriptSlots[4].sourceText.text(), source);
    EXPECT_TRUE(program->scriptSlots[4].touchedButNotApplied);
    EXPECT_EQ(program->scriptProcessors[4], nullptr) << "without apply nothing is compiled";

    // Kept only for comparing addresses: once the source is applied a new index is in place, so
    // this pointer must not be followed afterwards.
    const BExternalSourceIndex* indexBefore = program->externalSourceIndex;
    engine->setScriptSource(0, 4, source, true);
    EXPECT_FALSE(program->scriptSlots[4].touchedButNotApplied);
    ScriptProcessor* p = program->scriptProcessors[4];
    ASSERT_NE(p, nullptr) << "the refresh built the slot's processor";
    EXPECT_EQ(readyValue(*p), 7) << "the script was initialised";
    EXPECT_FALSE(program->scriptSlots[4].initPending()) << "the initialisation it asked for ran";
    EXPECT_NE(program->externalSourceIndex, indexBefore) << "the modulator index was published";

    // The multi's processors are owned through unique_ptr and lie outside the array that TearDown
    // walks. The test makes this one itself and has to free it itself at the end.
    auto& multi = engine->rack().multiScripts[2];
    multi = std::make_unique<ScriptProcessor>(engine.get());
    multi->setOwner(-1, 2);
    engine->setScriptSource(-1, 2, source, true);
    EXPECT_FALSE(engine->rack().multiScriptSlots[2].touchedButNotApplied);
    EXPECT_EQ(readyValue(*multi), 7) << "the multi's scripts were initialised again";
    // Release comes before destruction, the same order as in TearDown.
    multi->release();
    multi.reset();
}

// A slot's bypass switch and its password are saved with the instrument or
// the multi: set by the user, they mark it unsaved so that quitting asks;
// a switch set to what it was changes nothing.
TEST_F(ScriptSlotEditsTest, BypassAndPasswordMarkTheInstrumentOrTheMultiUnsaved)
{
    // The two kinds of owner keep separate flags: an instrument has unsavedChanges, the multi has
    // multiScriptsEdited in the rack.
    const auto marked = [&](int32_t address) {
        return address >= 0 ? program->unsavedChanges : engine->rack().multiScriptsEdited;
    };
    for (const int32_t address : {0, -1}) {
        // The table is built inside the loop because its lambdas capture `address` by reference
        // and are used up within the same pass. Its order matters: "bypass on again" marks nothing
        // only because the case before it switched the bypass on.
        const struct {
            const char* what;
            std::function<void()> run;
            bool marks;
        } cases[] = {
            {"bypass on", [&] { engine->setScriptSlotFlag(address, 1, true); }, true},
            {"bypass on again", [&] { engine->setScriptSlotFlag(address, 1, true); }, false},
            {"bypass off", [&] { engine->setScriptSlotFlag(address, 1, false); }, true},
            {"password set", [&] { engine->setScriptPassword(address, 1, "secret"); }, true},
            {"password removed", [&] { engine->setScriptPassword(address, 1, ""); }, true},
        };
        for (const auto& c : cases) {
            // Clears the mark before each case, for the instrument as well as the multi, as the
            // assertion below confirms for the address at hand. Without it the mark of an earlier
            // case would hide one that is missing.
            engine->setInstrumentChanged(-1, false, false);
            ASSERT_FALSE(marked(address));
            c.run();
            EXPECT_EQ(marked(address), c.marks) << c.what << " at address " << address;
        }
    }
}

// As after a change of the sample rate: every script of the instruments and
// of the multi is initialised again, and what it keeps stays.
TEST_F(ScriptSlotEditsTest, TheEnginesResetInitialisesEveryScriptAgainKeepingItsPersistentValues)
{
    // The two variables tell the parts of a reset apart: $ready is assigned in the init callback,
    // so it returns to 7 when that runs again, while $kept is made persistent and is not assigned
    // there, so its value can survive only by being carried over.
    const char* source =
        "on init\ndeclare $ready\ndeclare $kept\nmake_persistent($kept)\n$ready := 7\nend on\n";
    engine->setScriptSource(0, 4, source, true);
    auto& multi = engine->rack().multiScripts[2];
    multi = std::make_unique<ScriptProcessor>(engine.get());
    multi->setOwner(-1, 2);
    engine->setScriptSource(-1, 2, source, true);
    ASSERT_NE(program->scriptProcessors[4], nullptr);
    // Values that neither script nor declaration would produce are put in by hand. After the
    // reset, $ready still at 3 would mean that the initialisation did not run, and $kept no longer
    // at 42 that the persistent values were lost.
    for (ScriptProcessor* p : {program->scriptProcessors[4], multi.get()}) {
        ASSERT_EQ(readyValue(*p), 7);
        integerVariable(*p, "$ready")->value = 3; // what a callback left
        integerVariable(*p, "$kept")->value = 42;  // what the user set
    }

    // Returns with the engine lock still held, so that a caller can do more work before others get
    // in. Each call needs its own unlockEngine, as below.
    engine->lockAndReset();
    EXPECT_EQ(engine->lockCount(), 1) << "the caller releases the lock";
    engine->unlockEngine();
    // Processors and variables are looked up again rather than kept from above, so the checks do
    // not depend on the reset leaving the old objects in place.
    for (ScriptProcessor* p : {program->scriptProcessors[4], multi.get()}) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(readyValue(*p), 7) << p->address << ": its initialisation ran again";
        ASSERT_NE(integerVariable(*p, "$kept"), nullptr);
        EXPECT_EQ(integerVariable(*p, "$kept")->value, 42) << p->address << ": its persistent value stayed";
    }
    EXPECT_FALSE(program->scriptSlots[4].initPending());
    EXPECT_FALSE(engine->rack().multiScriptStates[2].pendingInit);
    multi->release();
    multi.reset();
}

// A slot whose script goes away (here: its source is cleared and applied)
// loses its help texts and its listeners through the engine's own script
// host; other slots and instruments keep theirs.
TEST_F(ScriptSlotEditsTest, AReleasedSlotTakesItsHelpTextsAndListenersAlong)
{
    ASSERT_NE(dynamic_cast<BEngineScriptHost*>(engine->scriptHost()), nullptr) << "every engine has its host";
    makeProgram(128);
    engine->setScriptSource(0, 4, "on init\nend on\n", true);
    ASSERT_NE(program->scriptProcessors[4], nullptr);
    // The records to keep each share one part of the key with slot 4 of address 0: one has the
    // same address and another slot, the other the same slot and another address. Matching on one
    // part alone would remove too much. Two records for the slot itself show that the removal does
    // not stop at the first.
    engine->setScriptControlHelp(0, 4, 1, 5, "slot 4");
    engine->setScriptControlHelp(0, 3, 1, 5, "slot 3");
    engine->setScriptControlHelp(0, 4, 2, 6, "slot 4 again");
    engine->setScriptControlHelp(128, 4, 1, 5, "other instrument");
    engine->setListener(0, 4, kListenerTimer, 480);
    engine->setListener(0, 3, kListenerTimer, 480);
    engine->setListener(128, 4, kListenerTransportStart, 0);

    // An empty source with apply takes the script away: the processor is released and the slot's
    // pointer becomes null, instead of an empty script being compiled.
    engine->setScriptSource(0, 4, "", true);
    ASSERT_EQ(program->scriptProcessors[4], nullptr) << "the slot's processor was released";
    std::vector<std::string> help;
    for (const auto& h : engine->scriptControlHelp)
        help.push_back(h.text.text());
    // The order follows from removal by swapping: the last record, "other instrument", moves into
    // position 0, and "slot 4 again", by then the last, is dropped.
    EXPECT_EQ(help, (std::vector<std::string>{"other instrument", "slot 3"}));
    ASSERT_EQ(engine->listeners.count(), 2);
    EXPECT_EQ(engine->listeners.find(0, 4, kListenerTimer), nullptr);
    EXPECT_NE(engine->listeners.find(0, 3, kListenerTimer), nullptr);
    EXPECT_NE(engine->listeners.find(128, 4, kListenerTransportStart), nullptr);
}

TEST_F(ScriptSlotEditsTest, AScriptShowsTheLibraryTabOfItsInstrument)
{
    // The starting 0 is checked so that the 1 below can be put down to the script, whose init
    // callback runs as part of applying the source.
    EXPECT_EQ(program->libraryTabFlag, 0);
    engine->setScriptSource(0, 1, "on init\nshow_library_tab\nend on\n", true);
    ASSERT_NE(program->scriptProcessors[1], nullptr);
    EXPECT_EQ(program->libraryTabFlag, 1);
}

// Linked script files under the test's own documents and common program
// files folders.
class LinkedScriptTest : public ScriptSlotEditsTest {
protected:
    // Files go first, with errors ignored because a test may have deleted its folder already.
    // Libraries are registered through a free function and not on the engine, so they are released
    // here as well, or a later test in the same process would find them.
    void TearDown() override
    {
        std::error_code ignored;
        for (const std::string& f : written)
            std::filesystem::remove(f, ignored);
        releaseContentLibraries(0);
        ScriptSlotEditsTest::TearDown();
    }
    // Writes <folder>/scripts/<name>.TXT, so "lfo" becomes scripts/lfo.TXT, and notes the file for
    // TearDown. Binary mode keeps the text byte for byte, which matters for the tests on a missing
    // last line feed. A failed assertion here leaves this helper only, not the calling test.
    void writeScript(const BPath& folder, const char* name, const std::string& text)
    {
        BPath file = folder;
        file.append(BPath("scripts", true));
        file.append(BPath((std::string(name) + ".TXT").c_str()));
        std::string native;
        ASSERT_TRUE(file.toString(native, BPath::kNativeStyle));
        std::filesystem::create_directories(std::filesystem::path(native).parent_path());
        std::ofstream(native, std::ios::binary) << text;
        written.push_back(native);
    }
    std::vector<std::string> written;
};

TEST_F(LinkedScriptTest, ALinkedScriptIsReadFromTheDocumentsThenTheCommonFolder)
{
    // Has no line feed at its end on purpose; the check on the loaded text below needs that. Each
    // file sets $ready to a number of its own, so the value after compiling tells which file was
    // read.
    const std::string documentsText = "on init\ndeclare $ready\n$ready := 3\nend on";
    writeScript(documentsFolder(), "lfo", documentsText);
    writeScript(commonProgramFilesFolder(), "lfo", "on init\ndeclare $ready\n$ready := 4\nend on\n");
    writeScript(commonProgramFilesFolder(), "arp", "on init\ndeclare $ready\n$ready := 5\nend on\n");
    // The slot's own text gives 9, the sign that no linked file was found.
    const char* own = "on init\ndeclare $ready\n$ready := 9\nend on\n";

    struct Case {
        const char* link;
        uint32_t libraryId;
        int32_t ready;
        const char* why;
    };
    const Case cases[] = {
        {"lfo", 0, 3, "the documents folder first"},
        {"arp", 0, 5, "missing there: the common program files"},
        {"lfo", 5, 4, "a library instrument never reads the user's documents copy"},
        {"none", 0, 9, "no file: the slot's own text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        program->libraryID = c.libraryId;
        // The link has to be set before the source is applied, since applying is what looks for
        // the file. The library id set above takes part in that search too: with id 5 the copy
        // that yields 3 is passed over for the one that yields 4, although this test registers no
        // such library.
        engine->setScriptTextFileName(0, 3, c.link);
        engine->setScriptSource(0, 3, own, true);
        ScriptProcessor* p = program->scriptProcessors[3];
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(readyValue(*p), c.ready);
    }

    program->libraryID = 0;
    BString text;
    engine->setScriptTextFileName(0, 3, "lfo");
    // Asks the host directly, without compiling, so the text itself and the reasons for a refusal
    // can be checked one by one.
    ASSERT_TRUE(engine->scriptHost()->loadLinkedScriptText(0, 3, text));
    EXPECT_EQ(std::string(text.text()), documentsText + "\n") << "a line feed is added where it is missing";
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(0, 8, text)) << "no slot 8";
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(256, 3, text)) << "no instrument there";
    engine->setScriptTextFileName(0, 3, "");
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(0, 3, text)) << "no linked name";

    // The name from the instrument file stays inside the scripts folders.
    writeScript(documentsFolder(), "escape", "on init\nend on\n");
    // The file does exist, so a refusal comes from the form of the name and not from a missing
    // file: "../scripts/escape" would lead straight back to it. Both kinds of slash are covered,
    // because an instrument may come from another platform.
    for (const char* outside : {"../scripts/escape", "..", "sub/escape", "..\\escape"}) {
        engine->setScriptTextFileName(0, 3, outside);
        EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(0, 3, text)) << outside;
    }
    engine->setScriptTextFileName(0, 3, "escape");
    EXPECT_TRUE(engine->scriptHost()->loadLinkedScriptText(0, 3, text)) << "the same file by its plain name";
}

// The multi's editor offers the same scripts folders: a multi slot's
// linked script is read from the documents folder, then the common one.
TEST_F(LinkedScriptTest, AMultiSlotsLinkedScriptIsReadFromTheScriptsFolders)
{
    writeScript(documentsFolder(), "lfo", "on init\nend on");
    writeScript(commonProgramFilesFolder(), "arp", "on init\ndeclare $ready\nend on\n");
    BString text;
    // This test makes no processor for the multi slot: loading needs the slot's record and its
    // link alone.
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(-1, 2, text)) << "no linked name";
    engine->setScriptTextFileName(-1, 2, "lfo");
    ASSERT_TRUE(engine->scriptHost()->loadLinkedScriptText(-1, 2, text));
    // The file was written without a last line feed, and it is added here as for an instrument's
    // slot.
    EXPECT_STREQ(text.text(), "on init\nend on\n");
    engine->setScriptTextFileName(-1, 2, "arp");
    ASSERT_TRUE(engine->scriptHost()->loadLinkedScriptText(-1, 2, text));
    EXPECT_STREQ(text.text(), "on init\ndeclare $ready\nend on\n");
    engine->setScriptTextFileName(-1, 2, "../scripts/lfo");
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(-1, 2, text)) << "the name stays in the folders";
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(-1, 8, text)) << "no slot 8";
}

// The "Apply from..." menu lists a user's "Pad.txt" as "Pad": linked, the
// file is read whatever the letter case of its name, and only a file of
// exactly that name is taken.
TEST_F(LinkedScriptTest, ALinkedScriptIsFoundWhateverTheLetterCaseOfItsFileName)
{
    // The folder is put together by hand because writeScript appends ".TXT" itself, and here the
    // letter case of the file name is the very thing under test.
    BPath scripts = documentsFolder();
    scripts.append(BPath("scripts", true));
    std::string native;
    ASSERT_TRUE(scripts.toString(native, BPath::kNativeStyle));
    const std::filesystem::path folder(native);
    std::filesystem::create_directories(folder);
    const std::pair<const char*, const char*> files[] = {
        {"Pad.txt", "on init\ndeclare $ready\n$ready := 6\nend on\n"},
        {"lead.TxT", "on init\ndeclare $ready\n$ready := 7\nend on\n"},
        {"Bass.txt.old", "on init\ndeclare $ready\n$ready := 8\nend on\n"},
    };
    for (const auto& [name, text] : files) {
        std::ofstream(folder / name, std::ios::binary) << text;
        written.push_back((folder / name).string());
    }
    program->libraryID = 0;
    // The extension is added to the link and the whole name compared without regard to case:
    // "LEAD" finds "lead.TxT" and gives 7. "Bass" does not match "Bass.txt.old", and "Pad.txt"
    // does not match "Pad.txt" since the extension would be there twice; both fall back to the
    // slot's own 9.
    const std::pair<const char*, int32_t> cases[] = {{"Pad", 6}, {"LEAD", 7}, {"Bass", 9}, {"Pad.txt", 9}};
    for (const auto& [link, ready] : cases) {
        SCOPED_TRACE(link);
        engine->setScriptTextFileName(0, 3, link);
        engine->setScriptSource(0, 3, "on init\ndeclare $ready\n$ready := 9\nend on\n", true);
        ASSERT_NE(program->scriptProcessors[3], nullptr);
        EXPECT_EQ(readyValue(*program->scriptProcessors[3]), ready);
    }
}

// A library instrument's linked scripts: inside the library's description
// container first, then in its "Info" folder, then the common files.
TEST_F(LinkedScriptTest, ALibraryInstrumentReadsTheScriptsOfItsLibrary)
{
    namespace fs = std::filesystem;
    // HOME must be set, since a path cannot be built from a null pointer. The file to be packed
    // lies in a second folder outside the library, so the library can offer that text through its
    // container only.
    const fs::path folder = fs::path(std::getenv("HOME")) / "libraries" / "ScriptLib";
    const fs::path sources = fs::path(std::getenv("HOME")) / "library sources";
    fs::create_directories(folder / "Info" / "scripts");
    fs::create_directories(sources);
    // Expects the folder to exist already, unlike writeScript, and notes the file for TearDown.
    auto write = [&](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        written.push_back(file.string());
    };
    write(sources / "lfo.TXT", "on init\ndeclare $ready\n$ready := 6\nend on\n");
    write(folder / "Info" / "scripts" / "lfo.TXT", "on init\ndeclare $ready\n$ready := 1\nend on\n");
    write(folder / "Info" / "scripts" / "arp.TXT", "on init\ndeclare $ready\n$ready := 7\nend on\n");
    // The tree is filled from the leaf upwards because push_back copies a node: a file added to
    // `scripts` after it was pushed into `info` would be missing from the container. The result
    // holds Info/scripts/lfo.TXT, the same path as in the folder on disk.
    MonolithWriter container;
    MonolithWriter::FolderNode info;
    info.name = "Info";
    MonolithWriter::FolderNode scripts;
    scripts.name = "scripts";
    MonolithWriter::FileNode lfo;
    lfo.name = "lfo.TXT";
    lfo.source = pathFromText((sources / "lfo.TXT").string(), BPath::kPosix);
    scripts.files.push_back(lfo);
    info.folders.push_back(scripts);
    container.root.folders.push_back(info);
    ASSERT_EQ(container.write(pathFromText((folder / "ScriptLib_info.zqx").string(), BPath::kPosix)),
              MonolithWriter::Result::kOk);
    written.push_back((folder / "ScriptLib_info.zqx").string());

    // Marked as a folder before it is registered, because the path text alone ends in a plain name
    // that could be a file's.
    BPath libraryPath = pathFromText(folder.string(), BPath::kPosix);
    libraryPath.markAsFolder();
    // Starts from an empty registry, so that id 77 can refer to nothing but the library registered
    // next.
    releaseContentLibraries(0);
    registerContentLibrary(77, "ScriptLib", libraryPath, false);
    ASSERT_TRUE(lookUpContentLibrary(77, 0).has_value());
    writeScript(documentsFolder(), "none", "on init\ndeclare $ready\n$ready := 2\nend on\n");

    // Has to be the id registered above; it is what ties the instrument to the library.
    program->libraryID = 77;
    struct Case {
        const char* link;
        int32_t ready;
        const char* why;
    };
    // The wrong places have numbers of their own: 1 for "lfo" would mean the folder was read
    // before the container, and 2 for "none" that the user's documents were searched. The 9 is the
    // slot's own text.
    const Case cases[] = {
        {"lfo", 6, "the description container before the folder"},
        {"arp", 7, "missing in the container: the library's Info folder"},
        {"none", 9, "the user's documents are not a library's place"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        engine->setScriptTextFileName(0, 3, c.link);
        engine->setScriptSource(0, 3, "on init\ndeclare $ready\n$ready := 9\nend on\n", true);
        ASSERT_NE(program->scriptProcessors[3], nullptr);
        EXPECT_EQ(readyValue(*program->scriptProcessors[3]), c.ready);
    }
}

// An instrument with a resource container reads its linked scripts from
// the "Resources" folder beside the container, else from the one packed
// inside it, and nowhere else.
TEST_F(LinkedScriptTest, AnInstrumentWithAResourceContainerReadsItsScriptsThere)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::getenv("HOME")) / "container instrument";
    fs::create_directories(folder / "Resources" / "scripts");
    auto write = [&](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        written.push_back(file.string());
    };
    // The one script present when the container is packed, again without a last line feed, so the
    // load from the container can show that the line feed is added there too.
    write(folder / "Resources" / "scripts" / "lfo.TXT", "on init\ndeclare $ready\n$ready := 6\nend on");
    const BPath container = pathFromText((folder / "inst.zqr").string(), BPath::kPosix);
    // Packs the "Resources" folder that stands beside the container's path, so the folder must be
    // complete by now. The file "beside" is written afterwards and is therefore on disk but not in
    // the container; the checks below tell the two places apart by it.
    ASSERT_TRUE(packResourceContainer(container));
    written.push_back((folder / "inst.zqr").string());
    writeScript(documentsFolder(), "lfo", "on init\ndeclare $ready\n$ready := 2\nend on\n");
    writeScript(commonProgramFilesFolder(), "arp", "on init\ndeclare $ready\n$ready := 3\nend on\n");
    write(folder / "Resources" / "scripts" / "beside.TXT", "on init\ndeclare $ready\n$ready := 8\nend on\n");

    program->resourceContainerPath = container;
    BString text;
    engine->setScriptTextFileName(0, 3, "beside");
    ASSERT_TRUE(engine->scriptHost()->loadLinkedScriptText(0, 3, text));
    EXPECT_NE(std::string(text.text()).find(":= 8"), std::string::npos) << "the folder beside the container first";
    // "arp" does exist in the common folder, so the refusal shows that an instrument with a
    // container does not fall back to it.
    engine->setScriptTextFileName(0, 3, "arp");
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(0, 3, text)) << "the common files are not its place";

    // Without the folder beside it, the container's own copy.
    fs::remove_all(folder / "Resources");
    // With the folder gone, the 6 can come from the container alone; the documents copy of the
    // same name would give 2.
    engine->setScriptTextFileName(0, 3, "lfo");
    ASSERT_TRUE(engine->scriptHost()->loadLinkedScriptText(0, 3, text));
    EXPECT_EQ(std::string(text.text()), "on init\ndeclare $ready\n$ready := 6\nend on\n");
    engine->setScriptSource(0, 3, "on init\ndeclare $ready\n$ready := 9\nend on\n", true);
    ASSERT_NE(program->scriptProcessors[3], nullptr);
    EXPECT_EQ(readyValue(*program->scriptProcessors[3]), 6) << "the slot compiles the packed script";
    // The name that loaded while the folder was there is refused now, which also shows that the
    // earlier text was not remembered.
    engine->setScriptTextFileName(0, 3, "beside");
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(0, 3, text)) << "not packed";

    // A container path naming no file: the documents folder as without one.
    program->resourceContainerPath = pathFromText((folder / "gone.zqr").string(), BPath::kPosix);
    // The path is set but its file does not exist, and the search goes on as for an instrument
    // without a container: the documents copy with 2 is found.
    engine->setScriptTextFileName(0, 3, "lfo");
    ASSERT_TRUE(engine->scriptHost()->loadLinkedScriptText(0, 3, text));
    EXPECT_NE(std::string(text.text()).find(":= 2"), std::string::npos);
    // The path is cleared before the folder goes. TearDown will later try to remove the same files
    // again, which its ignored error code allows for.
    program->resourceContainerPath = BPath();
    fs::remove_all(folder);
}

} // namespace
