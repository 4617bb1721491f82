// The script grammar end to end: texts compiled through the engine's
// scanner and the real build operations, checked by the trees they leave,
// the messages and lines of syntax errors, and the nodes alive afterwards.

#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_scanner.h"
#include "engine/script/tests/fake_script_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// "kind(operands)" of an integer expression; a user variable read is the
// letter of its position ($a, $b, ...), a constant its value.
std::string tree(const MPrsExpression* e);

// Declared before its body because the two overloads call each other: a text node of kind 3 holds
// an integer expression. A null operand prints as "null", so a missing child shows up as a
// mismatch in the compared string, not as a crash.
std::string tree(const MPrsStringExpr* s)
{
    if (!s)
        return "null";
    switch (s->kind) {
    case 1:
        return std::string("\"") + s->literal + "\"";
    case 3:
        return "text(" + tree(s->intOperand1) + ")";
    case 15:
        return "cat(" + tree(s->textOperand1) + "," + tree(s->textOperand2) + ")";
    default:
        // Kinds not spelled out above print as a bare number without their operands, so a test
        // that has to look inside one needs its own case here.
        return "string" + std::to_string(s->kind);
    }
}

std::string tree(const MPrsExpression* e)
{
    if (!e)
        return "null";
    if (e->kind == 1)
        return std::to_string(e->value);
    // User variables are numbered from 0x8000 in order of declaration, so 0x8002, the third one
    // declared, prints as "c". The test on operand1 keeps a kind 3 node that has an operand out of
    // this short form. Letters stay readable only for the first 26 variables.
    if (e->kind == 3 && !e->operand1 && e->value >= 0x8000)
        return std::string(1, char('a' + e->value - 0x8000));
    // One operand gives "17(b)", two give "6(a,1)". operand1 is printed even when null, while a
    // null operand2 is left out.
    std::string out = std::to_string(e->kind) + "(" + tree(e->operand1);
    if (e->operand2)
        out += "," + tree(e->operand2);
    return out + ")";
}

// The statements of a block in order, following nextInBlock.
std::vector<MPrsStatement*> block(MPrsStatement* first)
{
    // Holds borrowed pointers into the compiled tree. They must not be used after the processor
    // has been reset or released. A null `first` gives an empty vector, which lets tests check an
    // empty body by its size.
    std::vector<MPrsStatement*> statements;
    for (MPrsStatement* s = first; s; s = s->nextInBlock)
        statements.push_back(s);
    return statements;
}

// Each test compiles through one processor and is then checked for leaks: the count of live nodes
// is taken before the processor exists and compared after it is gone. A test that creates further
// processors must release them itself.
class ScriptParserTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // An ASSERT failing in the base SetUp returns only from that function. Without this check
        // the code below would go on with an engine that was not set up.
        if (HasFatalFailure())
            return;
        // Starts each test with both hooks null, whatever ran earlier in the same process.
        setScriptLanguageHooks(nullptr, nullptr);
        // A baseline, not an expected zero, so nodes alive for other reasons do not disturb the
        // comparison in TearDown.
        liveBefore = MPrsObject::liveNodes();
        processor = std::make_unique<ScriptProcessor>(engine);
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that returned early, when there is no processor yet.
        if (processor)
            processor->release();
        processor.reset();
        // Counted after the processor is destroyed. A higher count means a node leaked, a lower
        // one that some node was counted out twice.
        EXPECT_EQ(MPrsObject::liveNodes(), liveBefore) << "every node is freed once";
    }

    // Compiles `text` into the processor; the error text ("" when none).
    std::string compile(const std::string& text, bool parseOnly = false)
    {
        // Does not reset the processor first; tests that need a clean start between two
        // compilations call reset() themselves.
        processor->CompileScript(text.c_str(), parseOnly, false);
        // text() is null when there was no error, and a std::string must not be built from a null
        // pointer.
        return processor->errorText.text() ? processor->errorText.text() : "";
    }

    // The parser's own result for `text` (0, 1 or 2), read through the
    // scanner the way a compilation does.
    int32_t parseResult(const std::string& text, bool parseOnly)
    {
        // Set by hand because CompileScript, which takes the mode as an argument, is bypassed
        // here.
        processor->parseOnly = parseOnly ? 1 : 0;
        MIDIScanner& scanner = engine->midiScanner();
        scanner.setSource(text.c_str());
        const int32_t result = processor->parse();
        // The scanner belongs to the engine and outlives this call, so it is restarted and its
        // names are freed before the next text. The result is saved first because this cleanup has
        // to run whatever the parser returned.
        scanner.restart();
        scanner.freeNames();
        return result;
    }

    std::unique_ptr<ScriptProcessor> processor;
    // Stays 0 if SetUp stops early, before the baseline is taken.
    int64_t liveBefore = 0;
};

TEST_F(ScriptParserTest, EmptyLinesGiveNoCallbacksAndAnEmptyInitHasOneEmptyStatement)
{
    EXPECT_EQ(compile("\n\n\n"), "");
    EXPECT_EQ(processor->callbacks, nullptr);

    EXPECT_EQ(compile("on init\nend on\n"), "");
    ASSERT_NE(processor->callbacks, nullptr);
    EXPECT_EQ(processor->callbacks->kind, 5u);
    // The line break after "on init" matches as a statement but builds no node, so a callback that
    // exists can still have a null body.
    EXPECT_EQ(processor->callbacks->body, nullptr) << "the head's line break is an empty statement";
    EXPECT_EQ(processor->callbacks->next, nullptr);
}

TEST_F(ScriptParserTest, OperatorsGroupByPrecedenceAndTheTextOperatorBindsLoosest)
{
    // The declaration order matters: it places $a to $e at 0x8000 to 0x8004, which tree() prints
    // as a to e.
    ASSERT_EQ(compile("on init\n"
                      "declare $a\ndeclare $b\ndeclare $c\ndeclare $d\ndeclare $e\n"
                      "$a := $b + $c * $d - $e\n"
                      "$a := - $b * $c\n"
                      "$a := $b .or. $c .and. $d\n"
                      "message(\"t\" & $a + 1)\n"
                      "end on\n"),
              "");
    ASSERT_NE(processor->callbacks, nullptr);
    const std::vector<MPrsStatement*> body = block(processor->callbacks->body);
    ASSERT_EQ(body.size(), 4u) << "declarations build no statement";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(body[i]->kind, 1u);
        EXPECT_EQ(body[i]->target, 0x8000);
    }
    // Multiplication (8) groups before addition (6) and subtraction (7), and equal levels group
    // from the left: (b + c * d) - e, not b + (c * d - e).
    EXPECT_EQ(tree(static_cast<MPrsExpression*>(body[0]->operands[0])), "7(6(b,8(c,d)),e)");
    // The unary minus (17) takes $b alone, so this is (-b) * c and not -(b * c).
    EXPECT_EQ(tree(static_cast<MPrsExpression*>(body[1]->operands[0])), "8(17(b),c)");
    // .and. (16) binds tighter than .or. (15), although .or. comes first in the text.
    EXPECT_EQ(tree(static_cast<MPrsExpression*>(body[2]->operands[0])), "15(b,16(c,d))");
    EXPECT_EQ(body[3]->kind, 70u);
    // The sum is complete before & sees it, so 6(a,1) is wrapped as one number turned into text.
    // Were & the tighter one, "t" & $a would be joined first.
    EXPECT_EQ(tree(body[3]->textOperand1), "cat(\"t\",text(6(a,1)))");
    // A statement carries the line after it.
    EXPECT_EQ(body[0]->line, 8u);
    EXPECT_EQ(body[3]->line, 11u);
}

TEST_F(ScriptParserTest, BlockEndsContinueWithTheLoopTheNextCaseOrTheStatementAfter)
{
    ASSERT_EQ(compile("on init\n"
                      "declare $i\n"
                      "while ($i < 3)\n"
                      "  $i := $i + 1\n"
                      "  if ($i = 2)\n"
                      "    $i := $i + 1\n"
                      "  end if\n"
                      "end while\n"
                      "select ($i)\n"
                      "  case 1\n"
                      "    $i := 1\n"
                      "  case 2 to 3\n"
                      "    $i := 2\n"
                      "end select\n"
                      "$i := 0\n"
                      "end on\n"),
              "");
    // Three statements: the loop, the select and the last assignment. The declaration adds none.
    const std::vector<MPrsStatement*> body = block(processor->callbacks->body);
    ASSERT_EQ(body.size(), 3u);
    MPrsStatement* loop = body[0];
    MPrsStatement* select = body[1];
    ASSERT_EQ(loop->kind, uint32_t(kStatementWhile));
    ASSERT_EQ(select->kind, uint32_t(kStatementSelect));

    const std::vector<MPrsStatement*> loopBody = block(loop->block1);
    ASSERT_EQ(loopBody.size(), 2u);
    // This assignment has a follower in its own block, reached through nextInBlock, so it needs no
    // continuation.
    EXPECT_EQ(loopBody[0]->continuation, nullptr);
    EXPECT_EQ(loopBody[1]->continuation, loop) << "the final if goes back to the loop test";
    ASSERT_NE(loopBody[1]->block1, nullptr);
    // The assignment inside the if ends two blocks at once, the branch and the loop body, so its
    // continuation skips the if and names the loop directly.
    EXPECT_EQ(loopBody[1]->block1->continuation, loop) << "so does the end of the if's branch";

    const std::vector<MPrsStatement*> cases = block(select->block1);
    ASSERT_EQ(cases.size(), 2u);
    // The end of the first case leads to the next case node, not past the select. With no case
    // left, the last one leads to the statement after the select.
    EXPECT_EQ(cases[0]->block1->continuation, cases[1]);
    EXPECT_EQ(cases[1]->block1->continuation, body[2]);
    EXPECT_EQ(cases[1]->continuation, body[2]);
    // Nothing follows the last statement of a callback, so a null continuation together with a
    // null nextInBlock marks its end.
    EXPECT_EQ(body[2]->continuation, nullptr);
}

// The texts of the message statements of the first callback, in order.
std::vector<std::string> messages(const ScriptProcessor& p)
{
    // Looks at the top level of the first callback only, and reads `literal` straight from the
    // operand. Use it with scripts whose messages are plain string literals, not texts joined with
    // &.
    std::vector<std::string> texts;
    if (p.callbacks)
        for (MPrsStatement* s : block(p.callbacks->body))
            if (s->kind == 70 && s->textOperand1)
                texts.emplace_back(s->textOperand1->literal);
    return texts;
}

TEST_F(ScriptParserTest, ConditionalCodeKeepsOrDropsBlocksWhenItsEndIsReached)
{
    const std::string text = "on init\n"
                             "USE_CODE_IF(X)\n"
                             "message(\"if\")\n"
                             "hide_inst_icon\n"
                             "END_USE_CODE\n"
                             "USE_CODE_IF_NOT(X)\n"
                             "message(\"if not\")\n"
                             "END_USE_CODE\n"
                             "end on\n";
    // hasList separates having no condition list (a null pointer) from having one without X in it.
    // The first keeps both blocks, the second drops the USE_CODE_IF block.
    struct Case {
        bool hasList;
        std::vector<BString> conditions;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {false, {}, {"if", "if not"}},
        {true, {BString("X")}, {"if"}},
        {true, {BString("Y")}, {"if not"}},
    };
    for (const Case& c : cases) {
        processor->reset();
        // Cleared by hand so that a 1 found after the compile can only come from this round's
        // hide_inst_icon.
        processor->hideInstrumentIcon = 0;
        // A copy that may be changed: the processor takes a pointer to the list, and SET_CONDITION
        // and RESET_CONDITION write to it.
        std::vector<BString> conditions = c.conditions;
        processor->conditionNames = c.hasList ? &conditions : nullptr;
        EXPECT_EQ(compile(text), "");
        EXPECT_EQ(messages(*processor), c.kept);
        // The third case is the telling one: its USE_CODE_IF(X) block is dropped, yet the
        // hide_inst_icon inside it has taken effect.
        EXPECT_EQ(processor->hideInstrumentIcon, 1) << "parse-time commands act in discarded blocks too";
        // The list dies at the end of this round, so the processor must not keep pointing to it.
        processor->conditionNames = nullptr;
    }

    std::vector<BString> conditions;
    processor->reset();
    processor->conditionNames = &conditions;
    // Setting Y twice leaves one entry, and resetting Z, which was never set, changes nothing. The
    // list is updated even though this compile is parse-only.
    EXPECT_EQ(compile("on init\nSET_CONDITION(Y)\nSET_CONDITION(Y)\nRESET_CONDITION(Z)\nend on\n", true), "");
    ASSERT_EQ(conditions.size(), 1u);
    EXPECT_STREQ(conditions[0].text(), "Y");
    // The list belongs to the caller and carries over from one compile to the next, so Y is still
    // there to be removed.
    EXPECT_EQ(compile("on init\nRESET_CONDITION(Y)\nend on\n"), "");
    EXPECT_TRUE(conditions.empty());
    processor->conditionNames = nullptr;
}

TEST_F(ScriptParserTest, ParseTimeCommandsActWhileParsingEvenInParseOnlyMode)
{
    FakeScriptHost host;
    // The host is a local object, so it has to be taken out of the engine again before the test
    // returns; TearDown still works with the processor after that.
    engine->setScriptHost(&host);
    const std::string text = "on init\nmake_perfview\nshow_library_tab\nend on\n";
    processor->setOwner(3, -1);
    EXPECT_EQ(compile(text, true), "");
    EXPECT_EQ(processor->performanceView, 1);
    // The flag is filed under 3, the first argument given to setOwner above.
    EXPECT_EQ(host.libraryTabFlags, (std::map<int32_t, uint8_t>{{3, 1}}));

    // A multi script has no instrument whose tab it could show.
    host.libraryTabFlags.clear();
    processor->setOwner(-1, -1);
    EXPECT_EQ(compile(text), "");
    EXPECT_TRUE(host.libraryTabFlags.empty());
    engine->setScriptHost(nullptr);
}

TEST_F(ScriptParserTest, TheParseStacksGrowTo5000Entries)
{
    // The variable is never declared, which is accepted because both runs are parse-only. One
    // short statement per line keeps the reported line easy to work out.
    auto script = [](int assignments) {
        std::string text = "on init\n";
        for (int i = 0; i < assignments; ++i)
            text += "$a := 1\n";
        return text + "end on\n";
    };
    // The stack use grows with the number of statements in a callback, so a long flat script
    // reaches the limit without any nesting. 4993 assignments still fit.
    EXPECT_EQ(parseResult(script(4993), true), 0);
    EXPECT_EQ(processor->errorText.text(), nullptr);
    EXPECT_EQ(parseResult(script(4994), true), 2);
    EXPECT_STREQ(processor->errorText.text(), "ERROR (line 4995): parser stack overflow");
}

TEST_F(ScriptParserTest, AHighByteEndsTheInput)
{
    // The space after \x80 is needed: a hex escape takes in all hex digits that follow, so
    // "\x80anything" would swallow the "a".
    EXPECT_EQ(compile("on init\nend on\n\x80 anything at all\n"), "");
    ASSERT_NE(processor->callbacks, nullptr);
    EXPECT_EQ(processor->callbacks->kind, 5u);

    processor->reset();
    EXPECT_EQ(compile("on init\n\x80\nend on\n"), "ERROR (line 2): 'end on' expected");
    EXPECT_EQ(processor->callbacks, nullptr);
}

TEST_F(ScriptParserTest, ParseOnlyBuildsNothingButStillFindsSyntaxErrors)
{
    // A missing declaration is not a syntax error, so parse-only mode accepts it, where a full
    // compile reports it.
    EXPECT_EQ(compile("on init\n$undeclared := 1\nend on\n", true), "");
    EXPECT_EQ(processor->callbacks, nullptr);
    EXPECT_EQ(compile("on init\n$undeclared :=\nend on\n", true), "ERROR (line 2): expression expected");
}

// Every syntax error: its message and line, no callback left and no node
// alive.
TEST_F(ScriptParserTest, SyntaxErrorsReportTheirConstructsMessageAndFreeEverything)
{
    struct Case {
        const char* text;
        const char* message;
        uint32_t line;
    };
    const Case cases[] = {
        {"on init end on\n", "statement(s) expected", 1},
        {"on init\nend on", "newline expected", 2},
        {"junk\n", "parse error", 1},
        {"on init\ndeclare $a\nend on\njunk\n", "parse error", 4},
        {"on init\ndeclare $a\n$a :=\nend on\n", "expression expected", 3},
        {"on init\ndeclare $a\n$a := 1", "newline expected", 3},
        {"on init\ndeclare $a\n$a := 1\n", "'end on' expected", 3},
        {"on note\nif (+ 1 = 1)\nend if\nend on\n", "expression expected", 2},
        {"on note\nif (end\nend on\n", "boolean expression expected", 2},
        {"on init\ndeclare $a\nend on\non note\nif ($a)\nend if\nend on\n", "boolean expression expected", 5},
        {"on note\nwhile (+\nend on\n", "expression expected", 2},
        {"on note\nif (not)\nend if\nend on\n", "boolean expression expected", 2},
        {"on note\nif (not + 1)\nend if\nend on\n", "expression expected", 2},
        {"on init\nmessage()\nend on\n", "expression expected", 2},
        {"on init\nmessage(end)\nend on\n", "string expression expected", 2},
        // A string literal left as the lookahead is freed (LeakSanitizer).
        {"on init\nmessage(\"a\" \"b\")\nend on\n", "string expression expected", 2},
        {"on note\nif (\"x\" = 1)\nend if\nend on\n", "boolean expression expected", 2},
        {"on init\nset_script_title(\"t\") x\nend on\n", "newline expected", 2},
        {"on note\nplay_note(60, 100)\nend on\n", "',' expected - play_note() needs 4 arguments", 2},
        {"on note\nplay_note(60, 100, 0, 0 0)\nend on\n", "')' expected - play_note() needs 4 arguments", 2},
        {"on init\n~r := 1\nend on\n", "':=' expected", 2},
        {"on init\ndeclare $a\n$a := ~r\nend on\n", "expression expected", 3},
        {"on init\ndeclare ?r\nend on\n", "'[' expected  (real)", 2},
        {"on init\ndeclare %a[2\nend on\n", "']' or initializer list expected", 2},
        {"on init\ndeclare %a[2] := (1, 2\nend on\n", "')' expected", 2},
        {"on init\ndeclare $a\n$a := random(1)\nend on\n", "',' expected - random() needs 2 arguments", 3},
        {"on init\nfoo\nend on\n", "'end on' expected", 2},
        {"on note\nif (1 = 1)\nfoo\nend if\nend on\n", "'else' or 'end if' expected", 3},
        {"on note\nwhile (1 = 1)\nfoo\nend while\nend on\n", "'end while' expected", 3},
        {"on note\nselect (1)\ncase 1\nfoo\nend select\nend on\n", "'end select' expected", 4},
        {"function f\nfoo\nend function\n", "parse error", 2},
        {"on init\ncall 5\nend on\n", "statement(s) expected", 2},
        {"on note\nif (1 = 1)\ncall 5\nend if\nend on\n", "statement(s) expected", 3},
        {"on note\nselect (1)\nend select\nend on\n", "statement(s) expected", 3},
        {"on init\nUSE_CODE_IF(X)\nmessage(\"a\")\nend on\n", "statement(s) expected", 4},
        {"on note\nchange_vol 1\nend on\n", "'(' expected", 2},
        {"on note\nchange_note(1 2)\nend on\n", "',' expected", 2},
        {"on note\ninc(~r)\nend on\n", "variable expected", 2},
        {"on init\ndeclare %a[2]\ninc(%a[1)\nend on\n", "']' expected", 3},
        {"on note\nwait(1\nend on\n", "expression expected", 2},
        {"on note\nstop_wait(1)\nend on\n", "newline expected", 2},
        // Complete callbacks before the error go too; an earlier semantic
        // error is replaced.
        {"on init\n$undeclared := 1\nend on\non note\nfoo\nend on\n", "'end on' expected", 5},
        // The discarded block's nodes are gone already and are not freed
        // again.
        {"on init\nUSE_CODE_IF(X)\nmessage(\"dropped\")\nEND_USE_CODE\nmessage(\"kept\" & )\nend on\n",
         "expression expected", 5},
    };
    // Empty but not null: without a list the USE_CODE_IF block of the last case would be kept, and
    // freeing discarded nodes would go untested.
    std::vector<BString> noConditions;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A new processor for each script, so nothing left by one case can hide or cause a failure
        // in the next.
        ScriptProcessor p(engine);
        p.setOwner(0, -1);
        p.conditionNames = &noConditions;
        p.CompileScript(c.text, false, false);
        EXPECT_STREQ(p.errorText.text(), ("ERROR (line " + std::to_string(c.line) + "): " + c.message).c_str());
        EXPECT_EQ(p.errorLine, c.line);
        EXPECT_EQ(p.callbacks, nullptr);
        // Checked before release(), which shows that the failed compile itself emptied the
        // registry.
        EXPECT_TRUE(p.nodeRegistry.empty());
        p.release();
        // The fixture's own processor has compiled nothing here, so the baseline from SetUp still
        // holds after each case.
        EXPECT_EQ(MPrsObject::liveNodes(), liveBefore);
    }
}

TEST_F(ScriptParserTest, ExpressionsNestedPastTheLimitAreRefused)
{
    // Addition groups from the left, so each further "+ $b" puts one more level on top of the
    // tree, here 100000 deep. Variables are used because they cannot be folded away.
    std::string sum = "$a := $b";
    for (int i = 0; i < 100000; ++i)
        sum += " + $b";
    EXPECT_EQ(compile("on init\ndeclare $a\ndeclare $b\n" + sum + "\nend on\n"),
              "ERROR (line 4): expression nested too deeply");
    EXPECT_EQ(processor->callbacks, nullptr);

    // Texts have the same kind of limit. 1500 joins are enough to pass it, and literal texts do
    // not escape it the way integer constants do below.
    std::string text = "message(\"x\"";
    for (int i = 0; i < 1500; ++i)
        text += " & \"x\"";
    processor->reset();
    EXPECT_EQ(compile("on init\n" + text + ")\nend on\n"), "ERROR (line 2): expression nested too deeply");

    // Constants fold as they go: a long sum of them is one node.
    std::string constants = "$a := 1";
    // As many additions as in the refused sum above, so the folding alone makes the difference.
    for (int i = 0; i < 100000; ++i)
        constants += " + 1";
    processor->reset();
    EXPECT_EQ(compile("on init\ndeclare $a\n" + constants + "\nend on\n"), "");
    const MPrsStatement* assignment = processor->callbacks->body;
    ASSERT_NE(assignment, nullptr);
    // 1 plus 100000 ones. tree() prints a bare number only for a constant node; an unfolded sum
    // would start with "6(".
    EXPECT_EQ(tree(static_cast<MPrsExpression*>(assignment->operands[0])), "100001");
}

// A fault on line 3 is reported on line 3, whether the parser finds it at
// the line's end, in its middle, after a comment over two lines or after a
// continued line; a warning too.
TEST_F(ScriptParserTest, CompileMessagesNameTheLineOfTheFault)
{
    struct Case {
        const char* text;
        bool warning;
    };
    const Case cases[] = {
        {"on init\ndeclare $a\n$a :=\nend on\n", false},
        {"on init\ndeclare $a\n$b := 1\nend on\n", false},
        {"on init\ndeclare $a\n$a := ) 1\nend on\n", false},
        {"on init { one\ntwo }\n$b := 1\nend on\n", false},
        {"on init\ndeclare $a := 1 + ...\n$zz\nend on\n", false},
        {"on init\nmessage(\"\")\nwait(1)\nend on\n", false},
        {"on init\ndeclare $a\ndeclare %b[2] := (1, 2, 3)\nend on\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        processor->reset();
        const std::string error = compile(c.text);
        const std::string warning = processor->warningText.text() ? processor->warningText.text() : "";
        // rfind with position 0 can match only at the very start, so this is a test for the
        // prefix. The rest of the message is left open and printed on failure.
        EXPECT_EQ((c.warning ? warning : error).rfind(c.warning ? "WARNING (line 3): " : "ERROR (line 3): ", 0), 0u)
            << (c.warning ? warning : error);
        EXPECT_EQ(c.warning ? processor->warningLine : processor->errorLine, 3u);
    }
}

TEST_F(ScriptParserTest, ACompileWithAnErrorLeavesNoProgram)
{
    EXPECT_EQ(compile("on init\ndeclare $a\nend on\non note\n$a := $a + 1\n$zz := 2\nend on\n"),
              "ERROR (line 6): variable \"$zz\" was not declared");
    EXPECT_EQ(processor->callbacks, nullptr);
    EXPECT_TRUE(processor->nodeRegistry.empty());
}

TEST_F(ScriptParserTest, CommandsCheckTheirPlaceAndNameTheirOperands)
{
    struct Case {
        const char* text;
        int32_t address;
        const char* error; // "" when accepted
    };
    // A function body may hold wait and exit, since it is not tied to a callback type; the init
    // rule is applied where the function is called. A function counts as declared only once its
    // end has been read, so calling it earlier in the text, or from inside itself, gives the same
    // error.
    const Case cases[] = {
        {"on init\nwait(1)\nend on\n", 0, "ERROR (line 2): wait is not allowed in an init callback!"},
        {"on init\nwait_ticks(1)\nend on\n", 0, "ERROR (line 2): wait_ticks is not allowed in an init callback!"},
        {"on init\nstop_wait(1, 0)\nend on\n", 0, "ERROR (line 2): stop_wait is not allowed in an init callback!"},
        {"on init\nexit\nend on\n", 0, "ERROR (line 2): exit is not allowed in an init callback!"},
        {"function f\nwait(1)\nexit\nend function\n", 0, ""},
        {"function f\nexit\nend function\non init\ncall f\nend on\n", 0,
         "ERROR (line 5): function call is not allowed in an init callback!"},
        {"on note\ncall f\nend on\nfunction f\nexit\nend function\n", 0,
         "ERROR (line 2): called function was not declared!"},
        {"function f\ncall f\nend function\n", 0, "ERROR (line 2): called function was not declared!"},
        {"on release\nchange_note(1, 2)\nend on\n", 0,
         "ERROR (line 2): change_note is only allowed in an on note callback!"},
        {"on release\nchange_velo(1, 2)\nend on\n", 0,
         "ERROR (line 2): change_velo is only allowed in an on note callback!"},
        {"on note\nchange_note(1, 2)\nchange_velo(1, 2)\nend on\n", 0, ""},
        {"on init\nchange_tune(1, 2, 0)\nend on\n", 0,
         "ERROR (line 2): change_tune / change_volume / change_pan is not allowed in this callback type!"},
        {"on ui_update\nchange_pan(1, 2, 0)\nend on\n", -1,
         "ERROR (line 2): change_tune / change_volume / change_pan is not allowed in this callback type!"},
        {"on ui_update\nplay_note(60, 100, 0, -1)\nend on\n", -1,
         "ERROR (line 2): play_note is not allowed in this callback type!"},
        {"on note\nset_script_title(\"t\")\nend on\n", 0,
         "ERROR (line 2): set_script_title() is only allowed in the init callback!"},
        {"on init\ndeclare const $C := 1\nend on\non note\ninc($C)\nend on\n", 0,
         "ERROR (line 5): constant variable \"$C\" cannot be assigned"},
        {"on note\ndec(%nothing[1])\nend on\n", 0, "ERROR (line 2): variable \"%nothing\" was not declared"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ScriptProcessor p(engine);
        p.setOwner(c.address, -1);
        p.CompileScript(c.text, false, false);
        // An accepted script leaves a null text, turned into "" here to match the empty string in
        // the table.
        EXPECT_STREQ(p.errorText.text() ? p.errorText.text() : "", c.error);
        p.release();
    }
}

TEST_F(ScriptParserTest, CommandStatementsHoldTheirOperandsInSourceOrder)
{
    processor->setOwner(0, -1);
    ASSERT_EQ(compile("on init\ndeclare $v\ndeclare %a[4]\nend on\n"
                      "on note\n"
                      "wait(5)\n"
                      "stop_wait(1, 2)\n"
                      "inc(%a[3])\n"
                      "play_note(60, 100, 0, -1)\n"
                      "$v := play_note(61, 90, 0, 0)\n"
                      "change_tune(1, 2, 3)\n"
                      "exit\n"
                      "end on\n"),
              "");
    // Callbacks are linked in source order: the first is the init callback with the declarations,
    // the next is the note callback under test.
    const std::vector<MPrsStatement*> body = block(processor->callbacks->next->body);
    // Seven lines give seven statements. The play_note used as a value hangs below its assignment
    // and is not counted on its own.
    ASSERT_EQ(body.size(), 7u);
    // The operand slots need a cast, which is right only for those that hold integer expressions.
    // An empty slot prints as "null".
    auto operand = [](const MPrsStatement* s, int i) { return tree(static_cast<MPrsExpression*>(s->operands[i])); };
    EXPECT_EQ(body[0]->kind, 85u);
    EXPECT_EQ(operand(body[0], 0), "5");
    EXPECT_EQ(body[1]->kind, 87u);
    EXPECT_EQ(operand(body[1], 0) + " " + operand(body[1], 1), "1 2");
    EXPECT_EQ(body[2]->kind, 82u);
    // %a is the second variable declared, hence 0x8001. The element index is kept apart from it,
    // in the first operand slot.
    EXPECT_EQ(body[2]->target, 0x8001);
    EXPECT_EQ(operand(body[2], 0), "3");
    EXPECT_EQ(body[3]->kind, 84u);
    EXPECT_EQ(body[3]->line, 10u) << "the line after the call";
    // The last argument prints as -1 and not as 17(1), so a minus before a constant has been
    // folded into it.
    EXPECT_EQ(operand(body[3], 0) + " " + operand(body[3], 1) + " " + operand(body[3], 2) + " "
                  + operand(body[3], 3),
              "60 100 0 -1");
    const auto* value = static_cast<MPrsExpression*>(body[4]->operands[0]);
    ASSERT_NE(value, nullptr);
    // A command used as a value is wrapped in an expression of kind 50, whose statementOperand is
    // the same kind 84 statement that a standalone play_note builds.
    EXPECT_EQ(value->kind, 50u);
    ASSERT_NE(value->statementOperand, nullptr);
    EXPECT_EQ(value->statementOperand->kind, 84u);
    EXPECT_EQ(body[5]->kind, 77u);
    EXPECT_EQ(body[6]->kind, 75u);
}

} // namespace
