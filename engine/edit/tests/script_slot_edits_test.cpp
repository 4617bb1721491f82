// The script panel's writes into a slot's controls, the delivery of control
// events to their callbacks, the help texts, and the slot's source, title,
// bypass and text file.

#include "engine/base/content_libraries.h"
#include "engine/base/monolith_writer.h"
#include "engine/base/pool_mem.h"
#include "engine/base/program_folders.h"
#include "engine/edit/script_slot_edits_host.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/patchio/tests/patchio_test_support.h"
#include "engine/script/script_control_lists.h"
#include "engine/script/script_control_values.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "path_test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// One control of each kind, as a compiled script would declare them: a
// knob declared from 100 down to 0, a value edit and a slider, a menu of
// four items, a table of 10 columns, a waveform, text controls and an XY pad
// of two cursors. Control 0 of every kind has a callback.
class ControlRecords final : public ScriptControlValues {
public:
    struct Control {
        int32_t value = -7;
        int32_t eventWord = 0;
        Range range;
        int32_t elements = 0;
        std::array<int32_t, 256> entries{};
        int32_t active = -7;
        std::string texts[3];
    };

    ControlRecords()
    {
        for (int32_t kind = 0; kind < ScriptControlLists::kKinds; ++kind)
            controls[kind].resize(1);
        controls[kScriptControlKnob][0].range = {100, 0};
        controls[kScriptControlValueEdit][0].range = {-10, 10};
        controls[kScriptControlSlider][0].range = {50, 20};
        controls[kScriptControlMenu][0].elements = 4;
        controls[kScriptControlTable][0].elements = 10;
        controls[kScriptControlXY][0].elements = 2;
    }

    int32_t count(int32_t kind) const noexcept override
    {
        return kind >= 0 && kind < ScriptControlLists::kKinds ? int32_t(controls[kind].size()) : 0;
    }
    int32_t& value(int32_t kind, int32_t row) noexcept override { return controls[kind][size_t(row)].value; }
    int32_t& eventWord(int32_t kind, int32_t row) noexcept override
    {
        return controls[kind][size_t(row)].eventWord;
    }
    Range range(int32_t kind, int32_t row) const noexcept override { return controls[kind][size_t(row)].range; }
    int32_t elementCount(int32_t kind, int32_t row) const noexcept override
    {
        return controls[kind][size_t(row)].elements;
    }
    int32_t& element(int32_t kind, int32_t row, int32_t index) noexcept override
    {
        return controls[kind][size_t(row)].entries[size_t(index)];
    }
    int32_t& activeElement(int32_t kind, int32_t row) noexcept override { return controls[kind][size_t(row)].active; }
    void setText(int32_t kind, int32_t row, int32_t index, const char* text) override
    {
        controls[kind][size_t(row)].texts[index] = text;
    }
    const MPrsCallback* callback(int32_t, int32_t row) const noexcept override
    {
        return row == 0 ? handler : nullptr;
    }
    int32_t xyCursorCount() const noexcept override { return 2; }
    double& xyCoordinate(int32_t cursor, int32_t axis) noexcept override { return xy[size_t(cursor * 2 + axis)]; }

    std::vector<Control> controls[ScriptControlLists::kKinds];
    std::array<double, 4> xy{};
    const MPrsCallback* handler = nullptr;
};

// A slot that records the callbacks it is asked to run and on which thread.
class RecordingProcessor final : public ScriptProcessor {
public:
    using ScriptProcessor::ScriptProcessor;
    uint32_t executeCallback(int32_t type, EngineEvent* event) noexcept override
    {
        calls.push_back({type, event->address, event->lastSlot, event->control, std::this_thread::get_id()});
        return 0;
    }
    struct Call {
        int32_t type;
        int32_t address;
        int32_t slot;
        const MPrsCallback* control;
        std::thread::id thread;
    };
    std::vector<Call> calls;
};

class ScriptSlotEditsTest : public patchiotest::TreeTest {
protected:
    void SetUp() override
    {
        TreeTest::SetUp();
        program = &makeProgram(0);
    }
    void TearDown() override
    {
        for (ScriptProcessor*& p : program->scriptProcessors) {
            if (p)
                p->release();
            BPoolMem::deleteObject(globalObjectPool(), p);
            p = nullptr;
        }
        TreeTest::TearDown();
    }

    // Slot `slot` of instrument 0 played by a recording processor with the
    // control records above.
    RecordingProcessor& recordingSlot(int32_t slot)
    {
        auto* p = BPoolMem::allocateArray<RecordingProcessor>(globalObjectPool(), 1, engine.get());
        EXPECT_NE(p, nullptr);
        p->setOwner(0, slot);
        p->controlValues = &records;
        program->scriptProcessors[slot] = p;
        return *p;
    }
    ControlRecords::Control& control(int32_t kind) { return records.controls[kind][0]; }
    // The value of the script variable $ready (-1 when it has none).
    static int32_t readyValue(ScriptProcessor& p)
    {
        EXPECT_STREQ(p.errorText.text() ? p.errorText.text() : "", "");
        const int32_t index = p.findSymbol("$ready");
        auto* ready = dynamic_cast<BScriptParser::Variable*>(p.resolveVariable(index - 0x8000));
        return ready ? ready->value : -1;
    }

    BProgram* program = nullptr;
    ControlRecords records;
};

TEST_F(ScriptSlotEditsTest, ControlValuesAreCheckedByKind)
{
    RecordingProcessor& p = recordingSlot(2);
    struct Case {
        int32_t kind;
        int32_t value;
        int32_t element;
        int32_t expected; // the control's value afterwards
    };
    const Case cases[] = {
        {kScriptControlKnob, 150, 0, 100}, // declared 100 down to 0
        {kScriptControlKnob, -5, 0, 0},
        {kScriptControlKnob, 42, 0, 42},
        {kScriptControlValueEdit, 11, 0, 10},
        {kScriptControlSlider, 10, 0, 20},
        {kScriptControlButton, -3, 0, 1},
        {kScriptControlButton, 0, 0, 0},
        {kScriptControlSwitch, 9, 0, 1},
        {kScriptControlMenu, 3, 0, 3},
        {kScriptControlMenu, 5, 0, 3}, // item 5 of four: unchanged
        {kScriptControlMenu, -1, 0, 3},
        {kScriptControlWaveform, 77, 256, 77}, // element 256 is the value
        {kScriptControlWaveform, 88, 257, 77},
    };
    for (const Case& c : cases) {
        engine->setScriptControlValue(0, 2, c.kind, 0, c.value, c.element, false);
        EXPECT_EQ(control(c.kind).value, c.expected) << "kind " << c.kind << " value " << c.value;
    }
    EXPECT_TRUE(program->unsavedChanges);
    EXPECT_EQ(p.uiValuesChanged, 0) << "without the notify flag";

    engine->setScriptControlValue(0, 2, kScriptControlWaveform, 0, 5, 255, true);
    EXPECT_EQ(control(kScriptControlWaveform).entries[255], 5);
    EXPECT_EQ(p.uiValuesChanged, 1);

    ControlRecords::Control& table = control(kScriptControlTable);
    engine->setScriptControlValue(0, 2, kScriptControlTable, 0, 64, 9, false);
    engine->setScriptControlValue(0, 2, kScriptControlTable, 0, 65, 10, false);
    engine->setScriptControlValue(0, 2, kScriptControlTable, 0, 66, -1, false);
    EXPECT_EQ(table.entries[9], 64);
    EXPECT_EQ(table.entries[10], 0) << "a column at the column count changes nothing";
    EXPECT_EQ(table.value, -7);

    // Control indices outside the list, labels, unknown kinds and slots
    // without a processor change nothing.
    engine->setScriptControlValue(0, 2, kScriptControlKnob, 1, 7, 0, false);
    engine->setScriptControlValue(0, 2, kScriptControlKnob, -1, 7, 0, false);
    engine->setScriptControlValue(0, 2, kScriptControlLabel, 0, 7, 0, false);
    engine->setScriptControlValue(0, 2, 13, 0, 7, 0, false);
    engine->setScriptControlValue(0, 3, kScriptControlKnob, 0, 7, 0, false);
    engine->setScriptControlValue(0, 9, kScriptControlKnob, 0, 7, 0, false);
    EXPECT_EQ(control(kScriptControlKnob).value, 42);
    EXPECT_EQ(control(kScriptControlLabel).value, -7);
}

TEST_F(ScriptSlotEditsTest, TextsCursorsActiveElementsAndEventWords)
{
    RecordingProcessor& p = recordingSlot(0);
    engine->setScriptControlText(0, 0, kScriptControlTextEdit, 0, "hello", 2, false);
    engine->setScriptControlText(0, 0, kScriptControlFileSelector, 0, "a.wav", 2, false);
    engine->setScriptControlText(0, 0, kScriptControlFileSelector, 0, "b.wav", 3, false);
    EXPECT_EQ(control(kScriptControlTextEdit).texts[0], "hello");
    EXPECT_EQ(control(kScriptControlFileSelector).texts[2], "a.wav");
    EXPECT_EQ(control(kScriptControlFileSelector).texts[0], "") << "text index 3 changes nothing";

    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 1, 1.7, 0, false);
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 1, -0.2, 1, false);
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 0, 0.25, 1, true);
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 2, 0.5, 0, false);
    engine->setScriptXYCoordinate(0, 0, kScriptControlXY, 0, 0.5, 2, false);
    EXPECT_EQ(records.xy, (std::array<double, 4>{0.0, 0.25, 1.0, 0.0}))
        << "held to 0 .. 1; a cursor or axis outside the pad changes nothing";
    EXPECT_EQ(p.uiValuesChanged, 1);

    engine->setScriptControlActiveElement(0, 0, kScriptControlTable, 0, 9);
    EXPECT_EQ(control(kScriptControlTable).active, 9);
    engine->setScriptControlActiveElement(0, 0, kScriptControlTable, 0, 10);
    EXPECT_EQ(control(kScriptControlTable).active, 0) << "outside the columns: 0";
    engine->setScriptControlActiveElement(0, 0, kScriptControlXY, 0, 1);
    engine->setScriptControlActiveElement(0, 0, kScriptControlXY, 0, 2);
    EXPECT_EQ(control(kScriptControlXY).active, 1);

    program->unsavedChanges = false;
    p.uiValuesChanged = 0;
    engine->setScriptControlEventWord(0, 0, kScriptControlKnob, 0, 0x1234);
    engine->setScriptControlEventWord(0, 0, kScriptControlLabel, 0, 0x1234);
    EXPECT_EQ(control(kScriptControlKnob).eventWord, 0x1234);
    EXPECT_EQ(control(kScriptControlLabel).eventWord, 0);
    EXPECT_FALSE(program->unsavedChanges) << "event words neither mark the instrument modified";
    EXPECT_EQ(p.uiValuesChanged, 0) << "nor notify";

    engine->requestScriptPanelRebuild(0, 0);
    EXPECT_EQ(p.uiLayoutChanged, 1);
    EXPECT_TRUE(program->scriptStateChanged);
    program->scriptStateChanged = false;
    engine->requestScriptPanelRebuild(0, 1);
    EXPECT_FALSE(program->scriptStateChanged) << "a slot without a processor";
    BProgram& other = makeProgram(256);
    engine->markScriptPanelsChanged(-1);
    EXPECT_TRUE(program->scriptStateChanged);
    EXPECT_TRUE(other.scriptStateChanged);
}

TEST_F(ScriptSlotEditsTest, ControlEventsReachTheirCallbackOnEachPath)
{
    RecordingProcessor& p = recordingSlot(1);
    MPrsCallback* handler = reinterpret_cast<MPrsCallback*>(&records); // only compared
    records.handler = handler;

    engine->postScriptUiEvent(0, 1, kScriptControlKnob, 0, false, true);
    ASSERT_EQ(p.calls.size(), 1u) << "the immediate path runs the callback once";
    EXPECT_EQ(p.calls[0].type, ScriptProcessor::kUiControlCallback);
    EXPECT_EQ(p.calls[0].control, handler);
    EXPECT_EQ(p.calls[0].slot, 1);
    EXPECT_EQ(p.calls[0].thread, std::this_thread::get_id());

    engine->postScriptUiEvent(0, 1, kScriptControlKnob, 0, true, false);
    EXPECT_EQ(p.calls.size(), 2u) << "the via-job path delivers within the call";
    EXPECT_FALSE(engine->requestTable.isPublished(0));

    engine->postScriptUiEvent(0, 1, kScriptControlMenu, 0, false, false);
    EXPECT_EQ(p.calls.size(), 2u) << "the queued path waits for the next process call";
    engine->injectPendingEvents();
    ASSERT_EQ(p.calls.size(), 3u);
    EXPECT_EQ(p.calls[2].control, handler);

    // Labels, unknown kinds, controls without a callback and missing slots
    // post nothing.
    for (const int32_t kind : {int32_t(kScriptControlLabel), 12, -1})
        engine->postScriptUiEvent(0, 1, kind, 0, false, true);
    records.controls[kScriptControlKnob].resize(2);
    engine->postScriptUiEvent(0, 1, kScriptControlKnob, 1, false, true);
    engine->postScriptUiEvent(0, 4, kScriptControlKnob, 0, false, true);
    EXPECT_EQ(p.calls.size(), 3u);

    // Sixteen claimed records: a seventeenth request is dropped.
    for (int32_t i = 0; i < 17; ++i)
        engine->postScriptUiEvent(0, 1, kScriptControlKnob, 0, false, false);
    for (int32_t r = 0; r < BEditorRequestTable::kParameterSlots; ++r)
        EXPECT_TRUE(engine->requestTable.isPublished(r)) << r;
    engine->injectPendingEvents();
    EXPECT_EQ(p.calls.size(), 3u + 16u);

    // A bypassed slot runs nothing, and the event still counts as handled.
    engine->setScriptSlotFlag(0, 1, true);
    EXPECT_TRUE(program->scriptSlots[1].bypass);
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
    // recording slots, which have none, come after it.)
    engine->setScriptSource(0, 6, "on init\ndeclare $ready\nend on\non ui_update\n$ready := $ready + 1\nend on\n",
                            true);
    ASSERT_NE(program->scriptProcessors[6], nullptr);
    RecordingProcessor& a = recordingSlot(0);
    RecordingProcessor& b = recordingSlot(3);
    RecordingProcessor& c = recordingSlot(5);
    engine->setScriptSlotFlag(0, 3, true);
    EngineEvent event;
    event.address = 0;
    event.lastSlot = 5;
    engine->runScriptCallback7(event);
    EXPECT_EQ(readyValue(*program->scriptProcessors[6]), 1) << "a compiled script's ui_update callback ran once";
    EXPECT_EQ(a.calls.size(), 1u);
    EXPECT_TRUE(b.calls.empty()) << "bypassed";
    ASSERT_EQ(c.calls.size(), 1u);
    EXPECT_EQ(c.calls[0].type, ScriptProcessor::kUiUpdateCallback);
    EXPECT_EQ(event.dispatched, 1);
}

TEST_F(ScriptSlotEditsTest, HelpTextsAreReplacedAndRemovedBySlot)
{
    EXPECT_TRUE(engine->removeScriptControlHelp(0, -1)) << "an empty list";
    engine->setScriptControlHelp(0, 0, 1, 5, "Cutoff");
    engine->setScriptControlHelp(0, 0, 1, 5, "Cutoff frequency");
    ASSERT_EQ(engine->scriptControlHelp.size(), 1u) << "replacing keeps one record";
    EXPECT_STREQ(engine->scriptControlHelp[0].text.text(), "Cutoff frequency");

    // The records of address 0 sit so that each removed one is replaced by
    // another record of address 0 from the end of the list.
    engine->setScriptControlHelp(128, 0, 1, 5, "other instrument");
    engine->setScriptControlHelp(0, 1, 1, 6, "slot 1");
    engine->setScriptControlHelp(0, 2, 1, 7, "slot 2");
    engine->setScriptControlHelp(128, 2, 1, 7, "other again");
    engine->setScriptControlHelp(0, 3, 1, 8, "slot 3");
    engine->removeScriptControlHelp(0, 2);
    ASSERT_EQ(engine->scriptControlHelp.size(), 5u);
    EXPECT_STREQ(engine->scriptControlHelp[3].text.text(), "slot 3") << "the last record took the removed place";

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
    engine->setScriptTitle(-1, 2, "Multi title");
    EXPECT_STREQ(program->scriptSlots[4].description.text(), "Arpeggiator");
    EXPECT_STREQ(program->scriptSlots[4].textFileName.text(), "arp.txt");
    EXPECT_STREQ(engine->rack().multiScriptSlots[2].description.text(), "Multi title");
    engine->setScriptTextFileName(0, 4, "");

    const char* source = "on init\ndeclare $ready\n$ready := 7\nend on\n";
    engine->setScriptSource(0, 4, source, false);
    EXPECT_STREQ(program->scriptSlots[4].sourceText.text(), source);
    EXPECT_TRUE(program->scriptSlots[4].touchedButNotApplied);
    EXPECT_EQ(program->scriptProcessors[4], nullptr) << "without apply nothing is compiled";

    const BExternalSourceIndex* indexBefore = program->externalSourceIndex;
    engine->setScriptSource(0, 4, source, true);
    EXPECT_FALSE(program->scriptSlots[4].touchedButNotApplied);
    ScriptProcessor* p = program->scriptProcessors[4];
    ASSERT_NE(p, nullptr) << "the refresh built the slot's processor";
    EXPECT_EQ(readyValue(*p), 7) << "the script was initialised";
    EXPECT_FALSE(program->scriptSlots[4].initPending()) << "the initialisation it asked for ran";
    EXPECT_NE(program->externalSourceIndex, indexBefore) << "the modulator index was published";

    auto& multi = engine->rack().multiScripts[2];
    multi = std::make_unique<ScriptProcessor>(engine.get());
    multi->setOwner(-1, 2);
    engine->setScriptSource(-1, 2, source, true);
    EXPECT_FALSE(engine->rack().multiScriptSlots[2].touchedButNotApplied);
    EXPECT_EQ(readyValue(*multi), 7) << "the multi's scripts were initialised again";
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
    engine->setScriptControlHelp(0, 4, 1, 5, "slot 4");
    engine->setScriptControlHelp(0, 5, 1, 5, "slot 5");
    engine->setScriptControlHelp(0, 4, 2, 6, "slot 4 again");
    engine->setScriptControlHelp(128, 4, 1, 5, "other instrument");
    engine->setListener(0, 4, kListenerTimer, 480);
    engine->setListener(0, 5, kListenerTimer, 480);
    engine->setListener(128, 4, kListenerTransportStart, 0);

    engine->setScriptSource(0, 4, "", true);
    ASSERT_EQ(program->scriptProcessors[4], nullptr) << "the slot's processor was released";
    std::vector<std::string> help;
    for (const auto& h : engine->scriptControlHelp)
        help.push_back(h.text.text());
    EXPECT_EQ(help, (std::vector<std::string>{"other instrument", "slot 5"}));
    ASSERT_EQ(engine->listeners.count(), 2);
    EXPECT_EQ(engine->listeners.find(0, 4, kListenerTimer), nullptr);
    EXPECT_NE(engine->listeners.find(0, 5, kListenerTimer), nullptr);
    EXPECT_NE(engine->listeners.find(128, 4, kListenerTransportStart), nullptr);
}

TEST_F(ScriptSlotEditsTest, AScriptShowsTheLibraryTabOfItsInstrument)
{
    EXPECT_EQ(program->libraryTabFlag, 0);
    engine->setScriptSource(0, 1, "on init\nshow_library_tab\nend on\n", true);
    ASSERT_NE(program->scriptProcessors[1], nullptr);
    EXPECT_EQ(program->libraryTabFlag, 1);
}

// Linked script files under the test's own documents and common program
// files folders.
class LinkedScriptTest : public ScriptSlotEditsTest {
protected:
    void TearDown() override
    {
        std::error_code ignored;
        for (const std::string& f : written)
            std::filesystem::remove(f, ignored);
        releaseContentLibraries(0);
        ScriptSlotEditsTest::TearDown();
    }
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
    const std::string documentsText = "on init\ndeclare $ready\n$ready := 3\nend on";
    writeScript(documentsFolder(), "lfo", documentsText);
    writeScript(commonProgramFilesFolder(), "lfo", "on init\ndeclare $ready\n$ready := 4\nend on\n");
    writeScript(commonProgramFilesFolder(), "arp", "on init\ndeclare $ready\n$ready := 5\nend on\n");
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
        engine->setScriptTextFileName(0, 3, c.link);
        engine->setScriptSource(0, 3, own, true);
        ScriptProcessor* p = program->scriptProcessors[3];
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(readyValue(*p), c.ready);
    }

    program->libraryID = 0;
    BString text;
    engine->setScriptTextFileName(0, 3, "lfo");
    ASSERT_TRUE(engine->scriptHost()->loadLinkedScriptText(0, 3, text));
    EXPECT_EQ(std::string(text.text()), documentsText + "\n") << "a line feed is added where it is missing";
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(0, 8, text)) << "no slot 8";
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(256, 3, text)) << "no instrument there";
    engine->setScriptTextFileName(0, 3, "");
    EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(0, 3, text)) << "no linked name";

    // The name from the instrument file stays inside the scripts folders.
    writeScript(documentsFolder(), "escape", "on init\nend on\n");
    for (const char* outside : {"../scripts/escape", "..", "sub/escape", "..\\escape"}) {
        engine->setScriptTextFileName(0, 3, outside);
        EXPECT_FALSE(engine->scriptHost()->loadLinkedScriptText(0, 3, text)) << outside;
    }
    engine->setScriptTextFileName(0, 3, "escape");
    EXPECT_TRUE(engine->scriptHost()->loadLinkedScriptText(0, 3, text)) << "the same file by its plain name";
}

// A library instrument's linked scripts: inside the library's description
// container first, then in its "Info" folder, then the common files.
TEST_F(LinkedScriptTest, ALibraryInstrumentReadsTheScriptsOfItsLibrary)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(std::getenv("HOME")) / "libraries" / "ScriptLib";
    const fs::path sources = fs::path(std::getenv("HOME")) / "library sources";
    fs::create_directories(folder / "Info" / "scripts");
    fs::create_directories(sources);
    auto write = [&](const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
        written.push_back(file.string());
    };
    write(sources / "lfo.TXT", "on init\ndeclare $ready\n$ready := 6\nend on\n");
    write(folder / "Info" / "scripts" / "lfo.TXT", "on init\ndeclare $ready\n$ready := 1\nend on\n");
    write(folder / "Info" / "scripts" / "arp.TXT", "on init\ndeclare $ready\n$ready := 7\nend on\n");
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

    BPath libraryPath = pathFromText(folder.string(), BPath::kPosix);
    libraryPath.markAsFolder();
    releaseContentLibraries(0);
    registerContentLibrary(77, "ScriptLib", libraryPath, false);
    ASSERT_TRUE(lookUpContentLibrary(77, 0).has_value());
    writeScript(documentsFolder(), "none", "on init\ndeclare $ready\n$ready := 2\nend on\n");

    program->libraryID = 77;
    struct Case {
        const char* link;
        int32_t ready;
        const char* why;
    };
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

} // namespace
