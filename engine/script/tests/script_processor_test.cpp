/*
 * Runs the script processor's compile cycle with the grammar replaced by a double, so a test
 * decides how many tokens are read and which nodes or messages appear. setScriptLanguageHooks
 * installs two plain functions; the parse hook forwards to gParseDouble, which a test fills before
 * it calls CompileScript. The parse runs on the scanner that belongs to the engine, so what one
 * compilation leaves there could reach the next, and several tests look for such leftovers. SetUp
 * installs the host and hooks, and TearDown takes them out again because the engine and the
 * globals outlive the single test.
 */
#include "engine/script/script_processor.h"

#include "engine/model/bank.h"
#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_host.h"
#include "engine/script/tests/fake_script_host.h"
#include "engine/script/script_scanner.h"
#include "engine/script/symbol_id_scanner.h"
#include "varave/gp/thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using RecordingHost = FakeScriptHost;

// The parser double: what the current test wants done with the scanner.
std::function<void(ScriptProcessor&, MIDIScanner&)> gParseDouble;
std::vector<std::string> gAppliedLines;

// The hook is installed as a bare function address, which cannot carry captured variables, so the
// work is handed on to a global that can hold a capturing lambda. With the global empty, the parse
// reads no token and builds nothing.
void parseDouble(ScriptProcessor& processor, MIDIScanner& scanner)
{
    if (gParseDouble)
        gParseDouble(processor, scanner);
}

void lineReaderDouble(ScriptProcessor&, const char* line)
{
    // Stores a std::string copy, so the recorded line stays readable after the processor has
    // emptied its own list.
    gAppliedLines.emplace_back(line);
}

// Pulls tokens until the end or `count` tokens, keeping the codes and
// consuming the texts as a parser would.
std::vector<int32_t> pull(MIDIScanner& scanner, size_t count)
{
    // The end code is stored before the loop stops, so a complete list closes with kTokenEnd. A
    // count of 100 serves as "everything" here, because the texts are far shorter.
    std::vector<int32_t> codes;
    ScriptTokenValue value{};
    while (codes.size() < count) {
        const int32_t code = scanner.scan(&value);
        codes.push_back(code);
        // A string literal arrives as an array that the caller must delete. Names are not deleted
        // here; the tests watch them through scanner.names().
        if (code == kTokenStringLit)
            delete[] value.text;
        if (code == kTokenEnd)
            break;
    }
    return codes;
}

// The suite's one engine, with the recording host and the parser doubles.
class ScriptProcessorTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // A fatal assertion in the base SetUp leaves just that function, so without this check the
        // next line could use an engine that was not made.
        if (HasFatalFailure())
            return;
        engine->setScriptHost(&host);
        setScriptLanguageHooks(&parseDouble, &lineReaderDouble);
        gParseDouble = nullptr;
        gAppliedLines.clear();
    }
    void TearDown() override
    {
        // TearDown also runs after a failed SetUp, hence the check on engine below. The parse
        // lambda refers to locals of the finished test and the host is a member of this fixture,
        // so neither may stay reachable.
        setScriptLanguageHooks(nullptr, nullptr);
        gParseDouble = nullptr;
        if (engine)
            engine->setScriptHost(nullptr);
    }

    RecordingHost host;
};

TEST_F(ScriptProcessorTest, TheEngineMakesBothScannersAndBindsTheMultiProcessors)
{
    EXPECT_EQ(engine->midiScanner().stringCapacity(), 512);
    EXPECT_EQ(findBuiltInSymbolId(engine->scriptSymbolScanner(), "%CC"), 643);
    for (int32_t i = 0; i < BBank::kScriptSlots; ++i) {
        ScriptProcessor* p = engine->rack().multiScripts[i].get();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->address, -1);
        EXPECT_EQ(p->scriptSlot, i);
        EXPECT_EQ(p->engine, engine);
    }
}

TEST_F(ScriptProcessorTest, ANewProcessorIsEmptyUnboundAndTakesTheTimerAndFolders)
{
    // The counter is read on both sides of the constructor, so the timer's start can be checked as
    // a range without knowing its value.
    const uint64_t before = uint64_t(QV::GP::getPerformanceCounter());
    ScriptProcessor p(engine);
    const uint64_t after = uint64_t(QV::GP::getPerformanceCounter());
    EXPECT_EQ(p.address, -1);
    EXPECT_EQ(p.scriptSlot, -1);
    EXPECT_GE(p.timerBase, before);
    EXPECT_LE(p.timerBase, after);
    EXPECT_EQ(p.uiRows, -1);
    EXPECT_EQ(p.uiHeight, 0);
    EXPECT_EQ(p.callbacks, nullptr);
    EXPECT_TRUE(p.errorText.isNull());
    EXPECT_FALSE(p.documentsFolder.isNull());
    EXPECT_NE(std::string(p.documentsFolder.text()).find("Zantrel"), std::string::npos);
    EXPECT_FALSE(p.commonFilesFolder.isNull());
    // The containers take their storage from the engine's script pool.
    EXPECT_EQ(p.variables.get_allocator().pool(), &engine->enginePool);
    // Reserving 10000 strings must show up in the pool's own count. The test asks for at least
    // that many bytes, which leaves room for overhead of the pool.
    const uint64_t inUse = engine->enginePool.bytesInUse();
    p.pendingPersistentValues.reserve(10000);
    EXPECT_GE(engine->enginePool.bytesInUse(), inUse + 10000 * sizeof(BString));
    // An address above 255 has to come back whole: cut to eight bits, 260 would read as 4.
    p.setOwner(260, 3);
    EXPECT_EQ(p.address, 260);
    EXPECT_EQ(p.scriptSlot, 3);
}

TEST_F(ScriptProcessorTest, AProcessorWithoutEngineUsesTheHeapAndFailsToCompile)
{
    ScriptProcessor p(nullptr);
    EXPECT_EQ(p.variables.get_allocator().pool(), nullptr);
    p.pendingPersistentValues.emplace_back("$x 1");
    EXPECT_EQ(p.CompileScript("on init\nend on\n", false, false), 0);
    EXPECT_STREQ(p.errorText.text(), "ERROR (line 0): scanner failure");
    p.setOwner(3, 1);
    p.release(); // no engine to tell
    EXPECT_TRUE(p.pendingPersistentValues.empty());
    destroyScriptProcessor(nullptr);
}

TEST_F(ScriptProcessorTest, ResetClearsTheProgramAndTextsAndKeepsTheRest)
{
    ScriptProcessor p(engine);
    p.setOwner(5, 2);
    p.keyDownBits[1] = 0x10;
    p.pendingPersistentValues.emplace_back("$x 4");
    p.callbacks = new MPrsCallback;
    p.callbacks->body = new MPrsStatement;
    p.errorText = "ERROR (line 1): x";
    p.warningText = "WARNING (line 1): y";
    p.setUiRows(3);
    const uint64_t timer = p.timerBase;
    // Taken after the callback and its body exist, so a reset that frees the whole tree lowers the
    // count by exactly two.
    const int64_t liveBefore = MPrsObject::liveNodes();

    p.reset();
    EXPECT_EQ(p.callbacks, nullptr);
    EXPECT_EQ(MPrsObject::liveNodes(), liveBefore - 2);
    EXPECT_TRUE(p.errorText.isNull());
    EXPECT_TRUE(p.warningText.isNull());
    EXPECT_EQ(p.uiRows, -1);
    EXPECT_EQ(p.uiHeight, 0);
    EXPECT_EQ(p.uiLayoutChanged, 1);
    // From here on the checks cover what a reset must leave alone: the binding, the timer, the key
    // bits and the pending lines. Emptying the pending lines is the work of release() and
    // applyPersistentValues().
    EXPECT_EQ(p.address, 5);
    EXPECT_EQ(p.scriptSlot, 2);
    EXPECT_EQ(p.timerBase, timer);
    EXPECT_EQ(p.keyDownBits[1], 0x10u);
    ASSERT_EQ(p.pendingPersistentValues.size(), 1u);
    EXPECT_STREQ(p.pendingPersistentValues[0].text(), "$x 4");
}

TEST_F(ScriptProcessorTest, AnEmptyTextIsRefusedAfterTheFourFieldsAreCleared)
{
    ScriptProcessor p(engine);
    auto* program = new MPrsCallback;
    p.callbacks = program;
    p.errorText = "ERROR (line 3): kept";
    // The cast gives both items the type const char*; a bare nullptr next to a string literal
    // would leave the list without one common type.
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        // The fields are made dirty again on each pass, otherwise the empty string would pass on
        // values that the null text had already cleared.
        p.hasInitCallback = 1;
        p.hasPersistenceCallback = 1;
        p.currentCallbackType = 5;
        p.performanceView = 1;
        bool parsed = false;
        gParseDouble = [&parsed](ScriptProcessor&, MIDIScanner&) { parsed = true; };
        EXPECT_EQ(p.CompileScript(text, true, true), -1);
        EXPECT_FALSE(parsed);
        EXPECT_EQ(p.hasInitCallback, 0);
        EXPECT_EQ(p.hasPersistenceCallback, 0);
        EXPECT_EQ(p.currentCallbackType, 0);
        EXPECT_EQ(p.performanceView, 0);
        // Both flags hold the arguments of the refused call, while the message and program of the
        // earlier compilation stay.
        EXPECT_EQ(p.parseOnly, 1);
        EXPECT_EQ(p.applyToEngine, 1);
        EXPECT_STREQ(p.errorText.text(), "ERROR (line 3): kept");
        EXPECT_EQ(p.callbacks, program);
    }
}

TEST_F(ScriptProcessorTest, TwoCompilationsInARowEachStartCleanAndFreeTheirNames)
{
    ScriptProcessor p(engine);
    MIDIScanner& scanner = engine->midiScanner();
    // The first parse stops after one token of a text that ends in an open
    // comment; the drain takes the rest, names and strings included.
    gParseDouble = [](ScriptProcessor&, MIDIScanner& s) {
        EXPECT_EQ(pull(s, 1), std::vector<int32_t>{kTokenIdent});
    };
    EXPECT_EQ(p.CompileScript("first $a\n\"str\" %b\n{ open", false, false), 0);
    EXPECT_TRUE(scanner.names().empty());
    EXPECT_EQ(scanner.line(), 3u);

    std::vector<int32_t> codes;
    uint32_t startLine = 0;
    gParseDouble = [&](ScriptProcessor&, MIDIScanner& s) {
        startLine = s.line();
        codes = pull(s, 100);
    };
    EXPECT_EQ(p.CompileScript("x\n", false, false), 0);
    EXPECT_EQ(startLine, 1u);
    // Leftovers would show in this list: unread tokens would stand before x, and a comment state
    // still open would swallow it.
    EXPECT_EQ(codes, (std::vector<int32_t>{kTokenIdent, kTokenNewline, kTokenEnd}));
    EXPECT_TRUE(scanner.names().empty());
    EXPECT_TRUE(p.errorText.isNull());
}

TEST_F(ScriptProcessorTest, AScannerFailureFailsTheCompilationAndReleasesItsNodes)
{
    ScriptProcessor p(engine);
    auto* kept = new MPrsCallback; // a program of an earlier compilation
    p.callbacks = kept;
    const int64_t liveBefore = MPrsObject::liveNodes();
    gParseDouble = [](ScriptProcessor& processor, MIDIScanner& s) {
        pull(s, 3);
        auto* added = new MPrsCallback;
        processor.registerNode(added);
        // Hangs the new callback onto the old program, so the failure has to cut this link as well
        // as free the nodes; otherwise kept->next would point at freed memory.
        processor.callbacks->next = added;
        auto* statement = new MPrsStatement;
        processor.registerNode(statement);
        added->body = statement;
        s.LexerError("input in flex scanner failed");
    };
    EXPECT_EQ(p.CompileScript("a\nb\nc d", false, false), 0);
    EXPECT_STREQ(p.errorText.text(), "ERROR (line 2): scanner failure");
    EXPECT_EQ(p.errorLine, 2u);
    EXPECT_EQ(p.callbacks, kept);
    EXPECT_EQ(kept->next, nullptr);
    // The count was taken with the old callback alive, so equality means that both new nodes are
    // gone and the old one is not.
    EXPECT_EQ(MPrsObject::liveNodes(), liveBefore);
    EXPECT_TRUE(p.nodeRegistry.empty());
    EXPECT_TRUE(engine->midiScanner().names().empty());

    std::vector<int32_t> codes;
    gParseDouble = [&](ScriptProcessor&, MIDIScanner& s) { codes = pull(s, 100); };
    p.CompileScript("y", false, false);
    EXPECT_EQ(codes, (std::vector<int32_t>{kTokenIdent, kTokenEnd}));
}

TEST_F(ScriptProcessorTest, RegisteredNodesTakeTheLineAndBelongToTheTreeAfterASuccessfulParse)
{
    ScriptProcessor p(engine);
    gParseDouble = [](ScriptProcessor& processor, MIDIScanner& s) {
        pull(s, 4); // a NEWLINE b NEWLINE: the scanner is on line 3
        auto* callback = new MPrsCallback;
        callback->kind = 5;
        processor.registerNode(callback);
        processor.registerNode(nullptr);
        auto* folded = new MPrsExpression;
        processor.registerNode(folded);
        // The node leaves the registry before it is deleted, because a pointer left there would
        // refer to freed memory.
        processor.unregisterNode(folded);
        delete folded;
        processor.callbacks = callback;
    };
    p.CompileScript("a\nb\nc", false, false);
    ASSERT_NE(p.callbacks, nullptr);
    EXPECT_EQ(p.callbacks->line, 3u);
    EXPECT_TRUE(p.nodeRegistry.empty());
}

TEST_F(ScriptProcessorTest, TheFirstOfTwoWarningsIsKeptWithItsLineAndEveryErrorReplaces)
{
    ScriptProcessor p(engine);
    gParseDouble = [](ScriptProcessor& processor, MIDIScanner& s) {
        pull(s, 2);
        processor.compileWarning("first");
        processor.compileError("one");
        pull(s, 2);
        processor.compileWarning("second");
        processor.compileError("two");
    };
    p.CompileScript("a\nb\nc\n", false, false);
    // Each found after a line end: the line that end closes.
    EXPECT_STREQ(p.warningText.text(), "WARNING (line 1): first");
    EXPECT_EQ(p.warningLine, 1u);
    EXPECT_STREQ(p.errorText.text(), "ERROR (line 2): two");
    EXPECT_EQ(p.errorLine, 2u);
}

TEST_F(ScriptProcessorTest, UiRowsGiveTheScriptPanelHeight)
{
    ScriptProcessor p(engine);
    // The steps are uneven, 36 from one row to two, then 41, then 44, so no single height per row
    // yields them. Zero rows take the height of one.
    const int32_t cases[][2] = {{0, 56}, {1, 56}, {2, 92}, {3, 133}, {4, 177}, {8, 345}};
    for (const auto& c : cases) {
        p.setUiRows(c[0]);
        EXPECT_EQ(p.uiRows, c[0]);
        EXPECT_EQ(p.uiHeight, c[1]) << c[0];
    }
}

TEST_F(ScriptProcessorTest, ReleaseTakesBackTheSlotsRegistrationsOnlyWhenBound)
{
    auto* unbound = createScriptProcessor(engine);
    ASSERT_NE(unbound, nullptr);
    destroyScriptProcessor(unbound);
    EXPECT_TRUE(host.calls.empty());

    ScriptProcessor p(engine);
    // Address -1 is also the address of an unbound processor, so the slot number 6 is what tells
    // this one apart as bound.
    p.setOwner(-1, 6);
    p.callbacks = new MPrsCallback;
    p.pendingPersistentValues.emplace_back("@s x");
    p.release();
    EXPECT_EQ(host.calls, (std::vector<std::string>{"help -1 6", "listeners -1 6"}));
    EXPECT_EQ(p.callbacks, nullptr);
    EXPECT_TRUE(p.pendingPersistentValues.empty());
}

TEST_F(ScriptProcessorTest, PersistentLinesGoToTheLineReaderInOrder)
{
    ScriptProcessor p(engine);
    p.pendingPersistentValues.emplace_back("%vals 1 2 3");
    p.pendingPersistentValues.emplace_back("@name two words");
    p.applyPersistentValues();
    EXPECT_EQ(gAppliedLines, (std::vector<std::string>{"%vals 1 2 3", "@name two words"}));
    EXPECT_TRUE(p.pendingPersistentValues.empty());
}

TEST_F(ScriptProcessorTest, TheEditorsCheckEndsTheTextWithALineFeedAndResetsAround)
{
    ScriptProcessor* p = createScriptProcessor(engine);
    ASSERT_NE(p, nullptr);
    std::vector<int32_t> codes;
    gParseDouble = [&](ScriptProcessor& processor, MIDIScanner& s) {
        EXPECT_EQ(processor.parseOnly, 0);
        EXPECT_EQ(processor.applyToEngine, 0);
        codes = pull(s, 100);
        processor.compileWarning("unused");
        processor.compileError("bad");
    };
    BString error, warning;
    uint32_t errorLine = 0, warningLine = 0;
    // Returns 0 although the parse reported an error; the outcome is in the message variables, and
    // -1 is the answer to an empty text.
    EXPECT_EQ(checkScriptText(*p, "on init", error, errorLine, warning, warningLine), 0);
    EXPECT_EQ(codes, (std::vector<int32_t>{272, 282, kTokenNewline, kTokenEnd}));
    EXPECT_STREQ(error.text(), "ERROR (line 1): bad");
    EXPECT_EQ(errorLine, 1u);
    EXPECT_STREQ(warning.text(), "WARNING (line 1): unused");
    // The processor is already reset here, so the messages must have been handed to the caller's
    // variables before that.
    EXPECT_TRUE(p->errorText.isNull());
    EXPECT_EQ(checkScriptText(*p, "", error, errorLine, warning, warningLine), -1);
    destroyScriptProcessor(p);
}

TEST_F(ScriptProcessorTest, CompilationsOfOneEngineDoNotOverlap)
{
    ScriptProcessor first(engine);
    ScriptProcessor second(engine);
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    // Set before the second thread starts and left unchanged while it runs, since both threads
    // call through this one global.
    gParseDouble = [&](ScriptProcessor&, MIDIScanner& s) {
        // fetch_add returns the count before the addition, so the thread alone inside gets 1 and a
        // second one entering beside it would get 2.
        const int now = inside.fetch_add(1) + 1;
        most.store(std::max(most.load(), now));
        pull(s, 100);
        inside.fetch_sub(1);
    };
    std::thread other([&] {
        for (int i = 0; i < 200; ++i)
            second.CompileScript("b c d\n", false, false);
    });
    for (int i = 0; i < 200; ++i)
        first.CompileScript("a $x \"s\"\n", false, false);
    // The thread works on locals of this test by reference, so it has to end before they do.
    other.join();
    EXPECT_EQ(most.load(), 1);
}

} // namespace
