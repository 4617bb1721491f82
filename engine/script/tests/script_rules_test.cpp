// The compile-time rules driven through the build operations directly, as
// the parser's actions call them: folding, placement and typing rules, the
// exact messages, and the bookkeeping of nodes in the registry.

#include "engine/model/engine.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/builtin_constants.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_control_callbacks.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_scanner.h"
#include "engine/script/script_variable.h"
#include "engine/script/tests/fake_script_host.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace {

using namespace BScriptParser;

class ScriptRulesTest : public enginetest::SuiteEngineTest {
protected:
    static void SetUpTestSuite()
    {
        SuiteEngineTest::SetUpTestSuite();
        // The tables are filled once for the suite; tests then read built-in constants such as
        // $MARK_1 and ~QV_MATH_PI by name.
        initBuiltInConstantTables();
    }
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        if (HasFatalFailure())
            return;
        engine->setScriptHost(&host);
        // Taken before the processor exists, so the comparison in TearDown covers whatever the
        // test built through it.
        liveBefore = MPrsObject::liveNodes();
        p = std::make_unique<ScriptProcessor>(engine);
        p->setOwner(5, 1);
        p->currentCallbackType = 5;
        atLine(1);
    }
    void TearDown() override
    {
        // The order matters: the pending nodes go first, then the processor with what it owns, and
        // the count is compared after both. A node that some builder dropped without freeing shows
        // up here, even if the test itself checks nothing of the kind.
        p->releasePendingNodes();
        p.reset();
        EXPECT_EQ(MPrsObject::liveNodes(), liveBefore) << "every node freed once";
        engine->setScriptHost(nullptr);
        // The scanner was given the buffer of the member string lines, which goes away with this
        // fixture while the engine stays.
        engine->midiScanner().setSource(nullptr);
    }

    // Puts the scanner's line counter at `line`, as if the parser had read
    // that far.
    void atLine(int32_t line)
    {
        MIDIScanner& scanner = engine->midiScanner();
        // The suite shares one engine: drop what an earlier test left in
        // the scanner's buffer, or its newlines count towards this line.
        scanner.restart();
        // The line ends before it, then a number on the line itself: the
        // builders run with a token of that line scanned last.
        lines.assign(size_t(line - 1), '\n');
        lines += '1';
        scanner.setSource(lines.c_str());
        ScriptTokenValue value{};
        for (int32_t i = 0; i < line; ++i)
            scanner.scan(&value);
    }
    // A std::string cannot be made from a null pointer, so a missing message is turned into an
    // empty string that tests can compare.
    std::string error() const { return p->errorText.text() ? p->errorText.text() : ""; }
    std::string warning() const { return p->warningText.text() ? p->warningText.text() : ""; }
    void clearMessages()
    {
        // An earlier warning blocks later ones, so a loop over several cases has to clear it
        // before each case.
        p->errorText.release();
        p->warningText.release();
    }

    // The node made here sits in the registry until a builder takes it as an operand, so tests can
    // pass it on without deleting it.
    MPrsExpression* c(int32_t value) { return p->makeIntConstant(value); }
    MPrsRealExpr* r(double value) { return p->makeRealConstant(value); }
    int32_t declare(const char* name, int32_t kind, int32_t initial = 0)
    {
        // The result is 0x8000 plus the position in p->variables, or -1 for a refused name. That
        // is why tests subtract 0x8000 before they call resolveVariable.
        return p->declareVariable(name, kind, initial, true);
    }

    FakeScriptHost host;
    std::unique_ptr<ScriptProcessor> p;
    int64_t liveBefore = 0;
    std::string lines;
};

// --- Symbol table ---------------------------------------------------------------

TEST_F(ScriptRulesTest, NamesAreFoundWhateverTheirCaseAndKeepTheirPrefix)
{
    EXPECT_EQ(declare("$Volume", kVariableInt), 0x8000);
    EXPECT_EQ(declare("%volume", kVariableIntArray, 4), 0x8001) << "another prefix, another variable";
    EXPECT_EQ(declare("~Speed", kVariableReal), 0x8002);
    EXPECT_EQ(p->findSymbol("$VOLUME"), 0x8000);
    EXPECT_EQ(p->findSymbol("%VoLuMe"), 0x8001);
    EXPECT_EQ(p->findSymbol("~speed"), 0x8002);
    EXPECT_STREQ(p->variables[0]->name.text(), "$Volume") << "declared spelling kept";
    EXPECT_EQ(p->findSymbol("$EVENT_ID"), 5) << "built-in variables sit below 0x8000";
    EXPECT_EQ(p->findSymbol("%CC"), 0);
    EXPECT_EQ(p->findSymbol("$MARK_1"), -1) << "a constant is no variable";
    EXPECT_EQ(p->findSymbol("$nothing"), -1);
    const std::string longName = "$" + std::string(65535, 'a');
    EXPECT_EQ(p->findSymbol(longName.c_str()), -1) << "65536 bytes are never found";

    // The lookup ignores case, so $VOLUME collides with $Volume. The message shows the spelling of
    // the new attempt, and the refused name adds no entry to the table.
    EXPECT_EQ(declare("$VOLUME", kVariableInt), -1);
    EXPECT_EQ(error(), "ERROR (line 1): variable name already declared!");
    EXPECT_EQ(p->variables.size(), 3u);
    // Outside the init callback the last argument decides: false, unlike the value the helper
    // passes, gets the declaration refused.
    p->currentCallbackType = 1;
    EXPECT_EQ(p->declareVariable("$late", kVariableInt, 0, false), -1) << "outside init";
}

TEST_F(ScriptRulesTest, ArraySizesOutsideTheLimitsAreReportedAndCorrected)
{
    const struct {
        int32_t asked;
        size_t made;
        const char* message;
    } cases[] = {
        {0, 1, "ERROR (line 1): array must have at least 1 cell"},
        {-3, 1, "ERROR (line 1): array must have at least 1 cell"},
        {40000, 32768, "ERROR (line 1): array variables may not have more than 32768 cells"},
        {32768, 32768, ""},
    };
    int32_t n = 0;
    for (const auto& one : cases) {
        clearMessages();
        // Each case needs a new name, because a repeated one would be refused as a duplicate and
        // the size rule would not be seen.
        const std::string name = "%a" + std::to_string(n++);
        const int32_t index = declare(name.c_str(), kVariableIntArray, one.asked);
        // A bad size is an error, yet the array is made with a corrected size, so later references
        // to the name still find a variable. 32768 itself is accepted, and 40000 is cut down to
        // it.
        ASSERT_GE(index, 0x8000);
        auto* array = static_cast<VariableArray*>(p->resolveVariable(index - 0x8000));
        EXPECT_EQ(array->cells.size(), one.made) << one.asked;
        EXPECT_EQ(error(), one.message) << one.asked;
    }
    clearMessages();
    const int32_t texts = declare("!t", kVariableStringArray, 0);
    EXPECT_EQ(static_cast<VariableStringArray*>(p->resolveVariable(texts - 0x8000))->cells.size(), 1u);
    EXPECT_EQ(error(), "ERROR (line 1): array must have at least 1 cell");
}

TEST_F(ScriptRulesTest, ReferencesResolveToTheVariableTheyStandFor)
{
    declare("$target", kVariableInt, 42);
    // For this kind the initial value is the position of the target in the variable table: 0 leads
    // to $target, the first one declared.
    const int32_t ref = declare("$ref", kVariableRefArg, 0);
    VariableBase* resolved = p->resolveVariable(ref - 0x8000);
    ASSERT_NE(resolved, nullptr);
    EXPECT_STREQ(resolved->name.text(), "$target");
    EXPECT_EQ(p->resolveVariable(99), nullptr);
    // $loop is the third variable, position 2, and refers to position 2, which is itself.
    // Following it must stop with null and not go round forever.
    declare("$loop", kVariableRefArg, 2);
    EXPECT_EQ(p->resolveVariable(2), nullptr) << "a reference to itself resolves to nothing";
}

TEST_F(ScriptRulesTest, PolyphonicCellsCopyBetweenEventSlots)
{
    auto* a = static_cast<VariablePoly*>(p->resolveVariable(declare("$a", kVariablePoly, 7) - 0x8000));
    auto* b = static_cast<VariablePoly*>(p->resolveVariable(declare("$b", kVariablePoly, -1) - 0x8000));
    // A plain variable in the same table has to be passed over, since it has no cells to copy.
    declare("$plain", kVariableInt, 3);
    a->cells[10] = 100;
    b->cells[10] = 200;
    a->cells[20] = 5;

    p->copyPolyValues(10, 10);
    EXPECT_EQ(a->cells[10], 100) << "equal slots change nothing";
    // Source slot -1 is a case of its own: each polyphonic variable puts its initial value into
    // the target slot, here 7 and -1.
    p->copyPolyValues(-1, 10);
    EXPECT_EQ(a->cells[10], 7) << "a note from outside starts from the initial value";
    EXPECT_EQ(b->cells[10], -1);
    p->copyPolyValues(20, 30);
    EXPECT_EQ(a->cells[30], 5);
    // Cell 20 of $b was not written and holds 0, not the initial value -1. An untouched cell is
    // therefore zero, and the initial value arrives by a copy from slot -1.
    EXPECT_EQ(b->cells[30], 0);
    p->copyPolyValues(20, 8192);
    p->copyPolyValues(8192, 30);
    EXPECT_EQ(a->cells[30], 5) << "slots outside the table are ignored";
}

TEST_F(ScriptRulesTest, ASmallerGroupArrayKeepsOnlyTheCellsThatFit)
{
    int32_t* first = new int32_t[5]{1, 2, 3, 4, 5};
    // The call takes the new array and gives back the one it replaces, null the first time. The
    // test has to delete whatever comes back.
    EXPECT_EQ(p->setAffectedGroupsStorage(first, 5), nullptr);
    // Four of five cells are in use. Moving to an array of two cells must cut this count to 2, or
    // a later reader would run past the end of the smaller array.
    p->affectedGroupCount = 4;
    int32_t* smaller = new int32_t[2]{0, 0};
    EXPECT_EQ(p->setAffectedGroupsStorage(smaller, 2), first);
    EXPECT_EQ(smaller[0], 1);
    EXPECT_EQ(smaller[1], 2);
    EXPECT_EQ(p->affectedGroupCapacity(), 2);
    EXPECT_EQ(p->affectedGroupCount, 2) << "never more in use than there is room for";
    int32_t* larger = new int32_t[6]{9, 9, 9, 9, 9, 9};
    EXPECT_EQ(p->setAffectedGroupsStorage(larger, 6), smaller);
    EXPECT_EQ(larger[0], 1);
    EXPECT_EQ(larger[1], 2);
    EXPECT_EQ(larger[2], 9) << "only the cells in use are copied";
    delete[] first;
    delete[] smaller;
    // Handing in null gets the last array back so that it can be deleted here, and leaves the
    // processor without a pointer to it.
    delete[] p->setAffectedGroupsStorage(nullptr, 0);
}

// --- Integer folding ---------------------------------------------------------------

TEST_F(ScriptRulesTest, IntegerOperatorsFoldInThirtyTwoBitsAndConsumeTheirOperands)
{
    // Kind 1 is an integer constant and kind 2 a condition holding 0 or 1. Division and remainder
    // by zero give 0. Results wrap at 32 bits: 65536 times 65536 is 2 to the power 32, whose low
    // half is 0. Shift counts use their low five bits, so 33 acts as 1 and turns 1 into 2, and a
    // right shift keeps the sign, so -8 becomes -4.
    const struct {
        int32_t a, b;
        char code;
        uint32_t kind;
        int32_t value;
    } cases[] = {
        {7, 0, '/', 1, 0},
        {7, 0, 'm', 1, 0},
        {-7, 2, '/', 1, -3},
        {-7, 2, 'm', 1, -1},
        {INT_MIN, -1, '/', 1, INT_MIN},
        {INT_MIN, -1, 'm', 1, 0},
        {INT_MAX, 1, '+', 1, INT_MIN},
        {INT_MIN, 1, '-', 1, INT_MAX},
        {65536, 65536, '*', 1, 0},
        {1, 33, 'L', 1, 2},
        {1, 31, 'L', 1, INT_MIN},
        {-8, 1, 'R', 1, -4},
        {-8, 33, 'R', 1, -4},
        {12, 10, 'o', 1, 14},
        {12, 10, 'a', 1, 8},
        {1, 2, '<', 2, 1},
        {1, 2, '>', 2, 0},
        {2, 2, 'l', 2, 1},
        {1, 2, 'g', 2, 0},
        {2, 2, '=', 2, 1},
        {2, 2, '#', 2, 0},
    };
    for (const auto& one : cases) {
        MPrsExpression* folded = p->makeIntBinary(c(one.a), c(one.b), one.code);
        ASSERT_NE(folded, nullptr) << one.code;
        EXPECT_EQ(folded->kind, one.kind) << one.a << one.code << one.b;
        EXPECT_EQ(folded->value, one.value) << one.a << one.code << one.b;
        // Two operands went in and one result is registered, so both operands have been removed
        // from the registry and freed.
        EXPECT_EQ(p->nodeRegistry.size(), 1u) << "the operands are gone";
        // Empties the registry so that the count of one holds for the next case as well.
        p->releasePendingNodes();
    }
    EXPECT_EQ(error(), "");
    EXPECT_EQ(warning(), "") << "no warning for a division by zero";
}

TEST_F(ScriptRulesTest, UnaryOperatorsFoldAndNotFlipsConditions)
{
    // Codes are read per builder: 'm' is the remainder between two operands, but here it yields
    // bits 7 to 13, and 'l' yields the low seven bits. For 300 the upper part is 2, as 300 divided
    // by 128 leaves 2 whole; for 200 the lower part is 200 - 128 = 72. Negating INT_MIN wraps
    // round to INT_MIN, and 'A' leaves it negative too.
    const struct {
        int32_t a;
        char code;
        int32_t value;
    } cases[] = {
        {-1, 'm', 127}, {300, 'm', 2},     {3, 'T', -5},       {1, 'B', int32_t(0x80000001u)}, {200, 'l', 72},
        {5, '-', -5},   {INT_MIN, '-', INT_MIN}, {INT_MIN, 'A', INT_MIN}, {-4, 'A', 4}, {0, 'n', -1},
    };
    for (const auto& one : cases) {
        MPrsExpression* folded = p->makeIntUnary(c(one.a), one.code);
        ASSERT_NE(folded, nullptr);
        EXPECT_EQ(folded->kind, 1u);
        EXPECT_EQ(folded->value, one.value) << one.code << one.a;
    }
    // The inner comparison folds to a condition with value 0, which the outer operator turns into
    // 1 without changing the kind.
    MPrsExpression* notEqual = p->makeIntUnary(p->makeIntBinary(c(1), c(2), '='), '!');
    EXPECT_EQ(notEqual->kind, 2u);
    EXPECT_EQ(notEqual->value, 1) << "not (1 = 2)";
    MPrsExpression* both = p->makeIntBinary(p->makeBoolConstant(true), p->makeBoolConstant(false), '|');
    EXPECT_EQ(both->kind, 2u);
    EXPECT_EQ(both->value, 1);
}

TEST_F(ScriptRulesTest, RandomTimeWithPitchAndVariablesAreNotFolded)
{
    declare("$x", kVariableInt, 9);
    // Both operands are constants and would fold under '+', but this code has to stay an operation
    // node.
    MPrsExpression* random = p->makeIntBinary(c(1), c(1), 'r');
    EXPECT_EQ(random->kind, 11u);
    EXPECT_EQ(p->makeIntBinary(c(1), c(2), 'T')->kind, 12u);
    // One variable among the operands is enough to keep the addition as a node, kind 6. The
    // reference becomes its second operand and carries the variable's index in value.
    MPrsExpression* sum = p->makeIntBinary(c(1), p->makeIntVariableRef("$x", nullptr), '+');
    EXPECT_EQ(sum->kind, 6u);
    EXPECT_EQ(sum->operand2->kind, 3u);
    EXPECT_EQ(sum->operand2->value, 0x8000);

    MPrsExpression* inside = p->makeInRange(c(5), c(0), c(9), 'r');
    EXPECT_EQ(inside->kind, 2u);
    EXPECT_EQ(inside->value, 1);
    EXPECT_EQ(p->makeInRange(c(10), c(0), c(9), 'r')->value, 0);
    // Two of the three arguments are constants, yet the upper limit is a variable, so no answer
    // can be given while compiling.
    MPrsExpression* open = p->makeInRange(c(5), c(0), p->makeIntVariableRef("$x", nullptr), 'r');
    EXPECT_EQ(open->kind, 39u) << "in_range with a variable waits for the run";
    EXPECT_EQ(p->makeIntBinary(nullptr, c(1), '+'), nullptr) << "a refused operand refuses the operator";
}

TEST_F(ScriptRulesTest, EventStatusOfAConstantAsksTheEngineWhileCompiling)
{
    // The fake host answers 3 for event 77. The answer is written into the node as a constant, so
    // the compiled program holds the status from the time of compiling.
    host.eventStatuses[77] = 3;
    MPrsExpression* status = p->makeIntUnary(c(77), 'e');
    EXPECT_EQ(status->kind, 1u);
    EXPECT_EQ(status->value, 3);
    EXPECT_EQ(host.calls.back(), "status 5 77") << "asked with the script's address";
}

TEST_F(ScriptRulesTest, DeclaredConstantsAreReadWhileCompiling)
{
    // A declared constant leaves a variable behind, but reading it gives a kind 1 node with the
    // value itself and not a kind 3 reference. The lookup ignores case here too.
    p->declareIntVariable('c', "$c", nullptr, c(4));
    MPrsExpression* read = p->makeIntVariableRef("$C", nullptr);
    EXPECT_EQ(read->kind, 1u);
    EXPECT_EQ(read->value, 4);
    p->declareRealVariable('c', "~half", nullptr, r(0.5));
    MPrsRealExpr* real = p->makeRealVariableRef("~half", nullptr);
    EXPECT_EQ(real->kind, 1u);
    EXPECT_EQ(real->constant, 0.5);
    MPrsRealExpr* pi = p->makeRealVariableRef("~QV_MATH_PI", nullptr);
    EXPECT_EQ(pi->kind, 1u);
    EXPECT_DOUBLE_EQ(pi->constant, std::acos(-1.0));
    // findSymbol answers -1 for this name, so the reference builder has to look for built-in
    // constants apart from variables.
    MPrsExpression* mark = p->makeIntVariableRef("$MARK_1", nullptr);
    EXPECT_EQ(mark->kind, 1u);
    EXPECT_EQ(mark->value, 2);
    EXPECT_EQ(error(), "");
}

// --- Reals ---------------------------------------------------------------------------

TEST_F(ScriptRulesTest, RealFoldingWarnsAboutDoubtfulValuesOnlyOnce)
{
    // NaN is in the list because it compares false with everything: a check for x below -1 or
    // above 1 would let it through, so the range test must ask whether x is inside. The value 1000
    // for 'e' overflows, since a double ends near e to the power 709.
    const struct {
        char code;
        double x;
        const char* warning;
    } unary[] = {
        {'s', -1.0, "WARNING (line 1): sqrt() expects non-negative values!"},
        {'l', 0.0, "WARNING (line 1): log() expects positive values!"},
        {'B', 2.0, "WARNING (line 1): acos() expexts a value between -1 and +1"},
        {'C', NAN, "WARNING (line 1): asin() expexts a value between -1 and +1"},
        {'e', 1000.0, "WARNING (line 1): Expression evaluated to inf!"},
        {'G', -2.5, ""},
    };
    for (const auto& one : unary) {
        clearMessages();
        MPrsRealExpr* folded = p->makeRealUnary(r(one.x), one.code);
        ASSERT_NE(folded, nullptr);
        EXPECT_EQ(folded->kind, 1u);
        EXPECT_EQ(warning(), one.warning) << one.code;
    }
    EXPECT_EQ(p->makeRealUnary(r(-2.5), 'G')->constant, -3.0) << "halves away from zero";

    clearMessages();
    atLine(4);
    MPrsRealExpr* infinite = p->makeRealBinary(r(1.0), r(0.0), '/');
    EXPECT_TRUE(std::isinf(infinite->constant));
    EXPECT_EQ(warning(), "WARNING (line 4): Expression evaluated to inf!");
    atLine(6);
    p->makeRealUnary(r(-1.0), 's');
    EXPECT_EQ(warning(), "WARNING (line 4): Expression evaluated to inf!") << "the first warning stays";
    EXPECT_EQ(p->warningLine, 4u);
    EXPECT_EQ(error(), "") << "warnings do not fail the compile";
    // What remains are results: six from the table, then the rounded value, the infinite quotient
    // and the last square root, nine in all. The constants they were made from are gone.
    EXPECT_EQ(p->nodeRegistry.size(), size_t(3 + std::size(unary))) << "operands consumed";
}

TEST_F(ScriptRulesTest, RealOperationsOnVariablesBuildNodes)
{
    declare("~x", kVariableReal);
    MPrsRealExpr* x = p->makeRealVariableRef("~x", nullptr);
    // The reference passes into the new node as an operand, and the next line hands that node on
    // in the same way, so x and power must not be used as operands a second time.
    MPrsRealExpr* power = p->makeRealBinary(x, r(2.0), 'p');
    EXPECT_EQ(power->kind, 8u);
    EXPECT_EQ(p->makeRealUnary(power, 'H')->kind, 22u);
    // A comparison of reals yields an integer-side expression, which is why the result type
    // changes here.
    MPrsExpression* less = p->makeRealComparison(p->makeRealVariableRef("~x", nullptr), r(1.0), 'g');
    EXPECT_EQ(less->kind, 36u) << "real comparisons are never folded";
    EXPECT_EQ(p->makeRealComparison(r(1.0), nullptr, '<'), nullptr);
}

// --- Names and places -----------------------------------------------------------------

TEST_F(ScriptRulesTest, BuiltInVariablesReportWhereTheyMayNotStand)
{
    // Address -1 makes the processor a multi script and address 5 an instrument script, while
    // callback type 5 is the init callback. Several names appear in both an allowed and a refused
    // place, so a rule that refuses or accepts too much fails one of the two rows.
    const struct {
        const char* name;
        int32_t callbackType;
        int32_t address;
        const char* message; // null: accepted
    } cases[] = {
        {"$EVENT_NOTE", 0, 5, "variable \"$EVENT_NOTE\" may only be used in a note or release callback!"},
        {"$EVENT_NOTE", 2, 5, nullptr},
        {"%CC", 5, 5, "variable \"%CC\" may not be used in an init callback!"},
        {"%CC", 0, 5, nullptr},
        {"$CC_NUM", 3, 5, nullptr},
        {"$CC_NUM", 1, 5, "variable \"$CC_NUM\" may only be used in a controller callback!"},
        {"$MIDI_CHANNEL", 5, 5, "variable \"$MIDI_CHANNEL\" is not allowed in this callback!"},
        {"$MIDI_BYTE_1", 9, -1, nullptr},
        {"$RPN_VALUE", 11, 5, nullptr},
        {"%SLOT_TYPE", 1, 5, "variable \"%SLOT_TYPE\" may only be used in a multi script!"},
        {"$NUM_ZONES", 5, -1, "variable \"$NUM_ZONES\" may only be used in an instrument script!"},
        {"$QV_SIGNAL_TYPE", 12, 5, nullptr},
        {"$QV_ASYNC_ID", 1, 5, "variable \"$QV_ASYNC_ID\" is only in the async_complete callback!"},
        {"$POLY_AT_NUM", 4, 5, nullptr},
    };
    for (const auto& one : cases) {
        clearMessages();
        p->currentCallbackType = one.callbackType;
        p->setOwner(one.address, 1);
        MPrsExpression* read = p->makeIntVariableRef(one.name, nullptr);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->kind, 3u) << "the reference is built anyway";
        EXPECT_EQ(error(), one.message ? "ERROR (line 1): " + std::string(one.message) : "") << one.name;
    }
}

TEST_F(ScriptRulesTest, UndeclaredNamesBecomeZeroesAndReportTheirName)
{
    MPrsExpression* subscript = c(3);
    MPrsExpression* read = p->makeIntVariableRef("%nope", subscript);
    EXPECT_EQ(read->kind, 1u);
    EXPECT_EQ(read->value, 0);
    EXPECT_EQ(error(), "ERROR (line 1): variable \"%nope\" was not declared");
    // The unknown array is replaced by one constant 0, and the subscript built for it is freed, so
    // a single node remains.
    EXPECT_EQ(p->nodeRegistry.size(), 1u) << "the subscript went with the reference";
    EXPECT_EQ(p->makeRealVariableRef("~nope", nullptr)->kind, 1u);
    MPrsStringExpr* text = p->makeStringVariableRef("@nope", nullptr);
    EXPECT_EQ(text->kind, 1u);
    EXPECT_STREQ(text->literal, "");
    // Asking for the id of an unknown name gives null, unlike a read, which gives a zero to carry
    // on with.
    EXPECT_EQ(p->makeVariableId("$nope"), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): \"$nope\" was not declared or is not allowed here.");

    declare("$first", kVariableInt);
    MPrsExpression* id = p->makeVariableId("$first");
    EXPECT_EQ(id->kind, 1u);
    // 32768 is 0x8000, the index of the first declared variable. The undeclared names used above
    // have therefore left no entries in the table.
    EXPECT_EQ(id->value, 32768);
}

TEST_F(ScriptRulesTest, NumElementsFoldsFixedSizesAndCountsTheChangingOnes)
{
    declare("%ten", kVariableIntArray, 10);
    declare("?reals", kVariableRealArray, 3);
    declare("$plain", kVariableInt);
    // Arrays of fixed size fold to a constant, whether built in or declared, integer or real, and
    // the name is matched without regard to case.
    EXPECT_EQ(p->makeNumElements("%KEY_DOWN_OCT")->value, 12);
    EXPECT_EQ(p->makeNumElements("%CC")->value, 130);
    EXPECT_EQ(p->makeNumElements("%ten")->value, 10);
    EXPECT_EQ(p->makeNumElements("?REALS")->value, 3);
    EXPECT_EQ(error(), "");

    const struct {
        const char* name;
        int32_t callbackType;
        const char* message;
    } refused[] = {
        {"%GROUPS_AFFECTED", 5, "%GROUPS_AFFECTED may only be used within an on note / on release callback!"},
        {"%SLOTS_AFFECTED", 1, "%SLOTS_AFFECTED may only be used within an on midi_in callback!"},
        {"$EVENT_ID", 1, "variable \"$EVENT_ID\" is no array type!"},
        {"$plain", 1, "variable \"$plain\" is no array"},
        {"%never", 1, "variable \"%never\" was not declared"},
    };
    // No clearing between the cases is needed, because an error replaces the one before it. Each
    // refusal still returns a constant 0.
    for (const auto& one : refused) {
        p->currentCallbackType = one.callbackType;
        MPrsExpression* count = p->makeNumElements(one.name);
        EXPECT_EQ(count->kind, 1u);
        EXPECT_EQ(count->value, 0);
        EXPECT_EQ(error(), "ERROR (line 1): " + std::string(one.message));
    }
    // The refused use in the init callback must not have marked the list as needed. The position
    // is the script slot, 1, that the fixture set with setOwner.
    EXPECT_EQ(p->usesAffectedGroups[1], 0);
    p->currentCallbackType = 2;
    MPrsExpression* groups = p->makeNumElements("%GROUPS_AFFECTED");
    // The length of this list is not known while compiling, so a node of its own kind stays in the
    // program and reads it at run time.
    EXPECT_EQ(groups->kind, 53u);
    EXPECT_EQ(groups->value, 7);
    EXPECT_EQ(p->usesAffectedGroups[1], 1) << "the engine prepares the list for this slot";
}

TEST_F(ScriptRulesTest, SearchAndArrayEqualCheckTheirArrays)
{
    declare("%a", kVariableIntArray, 4);
    declare("!s", kVariableStringArray, 4);
    // The arrays had to be declared in the init callback; the searches are then built as if inside
    // callback type 1.
    p->currentCallbackType = 1;
    MPrsExpression* found = p->makeSearch("%a", c(3));
    EXPECT_EQ(found->kind, 51u);
    EXPECT_EQ(found->value, 0x8000);
    EXPECT_EQ(p->makeSearch("%KEY_DOWN", c(1))->kind, 51u);
    // In an instrument script a plain read of %SLOT_TYPE is refused as belonging to multi scripts;
    // search() leaves its own message and falls back to a constant 0.
    EXPECT_EQ(p->makeSearch("%SLOT_TYPE", c(1))->value, 0);
    EXPECT_EQ(error(), "ERROR (line 1): search() not allowed on this variable!");
    EXPECT_EQ(p->makeSearch("!s", c(1))->kind, 1u);
    EXPECT_EQ(error(), "ERROR (line 1): variable \"!s\" is no array");

    clearMessages();
    MPrsExpression* same = p->makeArrayEqual("%a", "%KEY_DOWN");
    EXPECT_EQ(same->kind, 45u);
    EXPECT_EQ(same->secondIndex, 11);
    // The fallback is a condition with value 0, not an integer constant, because the result stands
    // where a truth value is expected.
    MPrsExpression* refused = p->makeArrayEqual("%a", "!s");
    EXPECT_EQ(refused->kind, 2u);
    EXPECT_EQ(refused->value, 0);
    EXPECT_EQ(error(), "ERROR (line 1): variable \"!s\" was not declared or is not an integer array");
    // Both names are unknown. Since a later error replaces an earlier one, the message can name
    // %none only if the checks stop at the first failure.
    p->makeArrayEqual("%none", "%other");
    EXPECT_EQ(error(), "ERROR (line 1): variable \"%none\" was not declared or is not an integer array")
        << "the first failing test names its array";
}

// --- Callback heads, assignments, control flow --------------------------------------------

TEST_F(ScriptRulesTest, CallbackHeadsFollowTheScriptKindAndComeOnce)
{
    p->currentCallbackType = 0;
    MPrsCallback* note = p->makeCallbackHead('n', nullptr);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->kind, 1u);
    EXPECT_EQ(note->controlIndex, -1);
    // Links the finished callback into the program as the parser would, so that the next head of
    // the same type meets an existing one.
    p->callbacks = note; // completed by the parser
    p->currentCallbackType = 0;
    EXPECT_EQ(p->makeCallbackHead('n', nullptr), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): callback already defined");
    EXPECT_EQ(p->currentCallbackType, 1) << "a duplicate still sets the body's callback";

    p->currentCallbackType = 0;
    // The address is 5, an instrument script, where this head does not belong. After the address
    // changes to -1 below, the same code is accepted and 'r' is the one refused.
    EXPECT_EQ(p->makeCallbackHead('m', nullptr), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): callback type not allowed in this context");
    EXPECT_EQ(p->currentCallbackType, 0) << "a head refused for the script kind leaves it";
    EXPECT_EQ(p->makeCallbackHead('x', nullptr), nullptr);

    // Cleared by hand, because no CompileScript call runs here to do it; the two heads must then
    // set their own flag.
    p->hasInitCallback = 0;
    p->hasPersistenceCallback = 0;
    EXPECT_NE(p->makeCallbackHead('i', nullptr), nullptr);
    EXPECT_NE(p->makeCallbackHead('S', nullptr), nullptr);
    EXPECT_EQ(p->hasInitCallback, 1);
    EXPECT_EQ(p->hasPersistenceCallback, 1);

    p->setOwner(-1, 0);
    EXPECT_EQ(p->makeCallbackHead('r', nullptr), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): callback type not allowed in this context");
    EXPECT_NE(p->makeCallbackHead('m', nullptr), nullptr);
    // The heads are still in the registry, which frees them in TearDown. Left in callbacks as
    // well, the node would be reachable from two owners and could be freed twice.
    p->callbacks = nullptr;
}

TEST_F(ScriptRulesTest, UiControlHeadsNameAControlAndHandItTheCallback)
{
    // Keeps just the latest pair of control index and callback, which is enough to see which
    // callback a control ends up with.
    struct Recorder final : ScriptControlCallbacks {
        void setControlCallback(int32_t index, MPrsCallback* callback) noexcept override
        {
            last = {index, callback};
        }
        void clearControlCallbacks() noexcept override {}
        std::pair<int32_t, MPrsCallback*> last{-1, nullptr};
    } recorder;
    p->controlCallbacks = &recorder;
    declare("$knob", kVariableKnob);
    declare("$label", kVariableLabel);
    MPrsCallback* first = p->makeCallbackHead('u', "$KNOB");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, 6u);
    EXPECT_EQ(first->controlIndex, 0x8000);
    // With the first callback in the program, a second one for the same control must still be
    // accepted, unlike a repeated note callback.
    p->callbacks = first;
    MPrsCallback* second = p->makeCallbackHead('u', "$knob");
    ASSERT_NE(second, nullptr) << "several callbacks may name one control";
    EXPECT_EQ(recorder.last, (std::pair<int32_t, MPrsCallback*>{0x8000, second})) << "the later one runs";
    // A label is declared as its own variable kind but cannot carry a callback. A built-in
    // variable, tried next, is treated as a name that was not declared.
    EXPECT_EQ(p->makeCallbackHead('u', "$label"), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): variable \"$label\" is no UI control");
    EXPECT_EQ(p->makeCallbackHead('u', "$EVENT_ID"), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): variable \"$EVENT_ID\" was not declared");
    p->callbacks = nullptr;
    // The recorder is a local of this test, so the processor has to let go of it before it goes
    // out of scope.
    p->controlCallbacks = nullptr;
}

TEST_F(ScriptRulesTest, FunctionNamesAreUniqueByTheirExactSpelling)
{
    MPrsCallback* f = p->makeFunctionHead("tune");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, 0u);
    EXPECT_STREQ(f->name, "tune");
    // Puts the function into the program before the second attempt, so that the same name is found
    // there. Unlike variable names, "Tune" then counts as a different function.
    p->callbacks = f;
    EXPECT_EQ(p->makeFunctionHead("tune"), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): function <tune> was already declared!");
    EXPECT_NE(p->makeFunctionHead("Tune"), nullptr) << "case counts";
    p->callbacks = nullptr;
}

TEST_F(ScriptRulesTest, AssignmentsNeedADeclaredVariableThatIsNoConstant)
{
    declare("~r", kVariableReal);
    declare("~R2", kVariableRealConst);
    declare("$K", kVariableIntConst, 3);
    declare("@s", kVariableString);
    MPrsStatement* real = p->makeRealAssignment('a', "~r", nullptr, r(1.0));
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->kind, 2u);
    EXPECT_EQ(real->target, 0x8000);
    // The message shows the name as the assignment wrote it, ~r2, and not the declared spelling
    // ~R2. The lookup finds the constant all the same and the kind stops the assignment.
    EXPECT_EQ(p->makeRealAssignment('a', "~r2", nullptr, r(1.0)), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): constant variable \"~r2\" cannot be assigned");
    EXPECT_EQ(p->assignableVariable("$k"), -1);
    EXPECT_EQ(error(), "ERROR (line 1): constant variable \"$k\" cannot be assigned");
    EXPECT_EQ(p->assignableVariable("$EVENT_NOTE"), 2) << "built-ins are accepted as targets";
    MPrsStatement* text = p->makeStringAssignment("@S", nullptr, p->makeStringExpression('s', "x", nullptr, nullptr, nullptr, nullptr));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->kind, 3u);
    EXPECT_EQ(p->makeStringAssignment("@t", nullptr, nullptr), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): variable \"@t\" was not declared");
}

TEST_F(ScriptRulesTest, CaseBranchesOrderTheirBoundsAndEmptyLoopsVanish)
{
    // The bounds are given in the wrong order on purpose: 10 to 5 is stored as aux1 = 5 and aux2 =
    // 10, so whoever reads the branch can rely on the lower bound coming first.
    MPrsStatement* branch = p->makeCaseBranch(c(10), c(5), nullptr);
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->kind, 69u);
    EXPECT_EQ(branch->aux1, 5);
    EXPECT_EQ(branch->aux2, 10);
    EXPECT_EQ(p->nodeRegistry.size(), 1u) << "the bounds are consumed";
    // The product is folded to 6 before the branch sees it, so an expression of constants counts
    // as a constant. Without a second bound, both ends of the range take that value.
    MPrsStatement* single = p->makeCaseBranch(p->makeIntBinary(c(2), c(3), '*'), nullptr, nullptr);
    EXPECT_EQ(single->aux1, 6);
    EXPECT_EQ(single->aux2, 6);

    declare("$x", kVariableInt);
    EXPECT_EQ(p->makeCaseBranch(p->makeIntVariableRef("$x", nullptr), nullptr, nullptr), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): case branch needs constant value(s)!");
    // Just the two accepted branches remain; the refused variable reference was freed along with
    // the attempt.
    EXPECT_EQ(p->nodeRegistry.size(), 2u);

    const size_t before = p->nodeRegistry.size();
    MPrsExpression* condition = p->makeIntBinary(p->makeIntVariableRef("$x", nullptr), c(1), '<');
    EXPECT_EQ(p->makeBlockStatement('h', condition, nullptr, nullptr), nullptr);
    EXPECT_EQ(p->nodeRegistry.size(), before) << "an empty while builds nothing and drops its condition";

    // The loop needs some statement as its body to be kept; which kind it is plays no part, so a
    // case branch serves.
    MPrsStatement* body = p->makeCaseBranch(c(1), nullptr, nullptr);
    MPrsStatement* loop = p->makeBlockStatement('h', p->makeIntBinary(p->makeIntVariableRef("$x", nullptr), c(1), '<'), body, nullptr);
    EXPECT_EQ(loop->kind, 67u);
    MPrsStatement* empty = p->makeBlockStatement('i', p->makeBoolConstant(true), nullptr, nullptr);
    ASSERT_NE(empty, nullptr) << "if (c) else end if still yields a statement";
    EXPECT_EQ(empty->kind, 66u);
}

TEST_F(ScriptRulesTest, FunctionsInsideExpressionsFollowTheScriptKind)
{
    EXPECT_EQ(p->makeKeyRangeQuery('e', c(1))->kind, 74u);
    EXPECT_EQ(p->makeIndexConversion('g', c(1)), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): guiidx_to_slotidx() may only be used in a multi script!");
    // The fixture is in the init callback, so a call that belongs to a file selector's own
    // callback is refused and yields null.
    EXPECT_EQ(p->makeMenuOrFileText('a', c(1), c(0)), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): fs_get_filename() should only be called in the ui_control - file selector callback!");
    // Becomes a multi script from here, which swaps the rules: the index conversion is allowed now
    // and the voice limit query is not.
    p->setOwner(-1, 0);
    EXPECT_EQ(p->makeKeyRangeQuery('a', c(1)), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): get_voice_limit() is not allowed in the Multiscript!");
    EXPECT_EQ(p->makeIndexConversion('s', c(1))->kind, 72u);
    EXPECT_EQ(p->makeSliceQuery('d', c(1), c(2))->kind, 64u);
    EXPECT_EQ(p->makeIntToReal('a', c(1))->kind, 34u);

    const std::string long400(400, 'x');
    // Text beyond 320 characters is cut, so of the 400 given here the last 80 are lost without a
    // null result.
    MPrsStringExpr* literal = p->makeStringExpression('s', long400.c_str(), nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(std::string(literal->literal), long400.substr(0, 320));
    // Joining takes two text nodes, and code 'e' wraps the integer 1 in one of kind 3, so that a
    // number can be joined to a literal. The finished node owns both sides.
    MPrsStringExpr* joined = p->makeStringExpression('c', nullptr, nullptr, nullptr, literal,
                                                     p->makeStringExpression('e', nullptr, c(1), nullptr, nullptr, nullptr));
    EXPECT_EQ(joined->kind, 15u);
    EXPECT_EQ(joined->textOperand2->kind, 3u);
}

// --- Declarations ---------------------------------------------------------------------------

TEST_F(ScriptRulesTest, DeclarationsAreRefusedWithTheFirstBrokenRule)
{
    // $n supplies a value that is not known while compiling, for the size and initialiser cases,
    // and $taken supplies the duplicate. These two are also the whole table that each refusal must
    // leave unchanged.
    declare("$n", kVariableInt);
    declare("$taken", kVariableInt);
    const struct {
        int32_t callbackType;
        char code;
        const char* name;
        bool variableSize;
        bool variableInitialiser;
        const char* message;
    } cases[] = {
        {1, 'i', "$x", false, false, "variables may only be declared inside an init callback!"},
        {0, 'i', "$x", false, false, "variables may only be declared inside an init callback!"},
        {5, 'a', "%a", true, false, "constant value expected for array size!"},
        {5, 'i', "$x", false, true, "constant value(s) expected for variable initializer(s)!"},
        {5, 'i', "$EVENT_ID", false, false, "built-in variable \"$EVENT_ID\" cannot be declared"},
        {5, 'i', "$MARK_1", false, false, "built-in variable \"$MARK_1\" cannot be declared"},
        {5, 'i', "$TAKEN", false, false, "variable \"$TAKEN\" has been declared already"},
    };
    for (const auto& one : cases) {
        clearMessages();
        p->currentCallbackType = one.callbackType;
        // An array needs a size even when the size is not what the case tests, so it gets the
        // constant 4; other codes get none.
        MPrsExpression* size = one.variableSize ? p->makeIntVariableRef("$n", nullptr) : (one.code == 'a' ? c(4) : nullptr);
        MPrsExpression* value = one.variableInitialiser ? p->makeIntVariableRef("$n", nullptr) : nullptr;
        EXPECT_EQ(p->declareIntVariable(one.code, one.name, size, value), nullptr);
        EXPECT_EQ(error(), "ERROR (line 1): " + std::string(one.message)) << one.name;
        EXPECT_EQ(p->variables.size(), 2u) << "nothing made";
        // The size and initialiser are handed over with the call, so a refusal must free them too,
        // or each rejected declaration would leave nodes waiting in the registry.
        EXPECT_TRUE(p->nodeRegistry.empty()) << "size and initialiser consumed";
    }
}

TEST_F(ScriptRulesTest, DeclarationsTakeTheirFoldedInitialValues)
{
    // The initialiser is folded to 6 before the declaration receives it, which is why an
    // expression is allowed where a constant is demanded.
    p->declareIntVariable('i', "$x", nullptr, p->makeIntBinary(c(2), c(3), '*'));
    p->declareIntVariable('p', "$poly", nullptr, c(9));
    p->declareIntVariable('s', "@text", nullptr, nullptr);
    p->declareIntVariable('S', "!texts", c(3), nullptr);
    p->declareRealVariable('f', "~r", nullptr, r(2.5));
    // A single value for three cells fills all of them, as the last check of this test shows.
    p->declareRealVariable('A', "?ra", c(3), r(1.5));
    EXPECT_EQ(error(), "");
    // Declarations leave variables and no tree nodes, so nothing of the sizes and initialisers may
    // remain registered.
    EXPECT_TRUE(p->nodeRegistry.empty());
    EXPECT_EQ(static_cast<Variable*>(p->variables[0])->value, 6);
    EXPECT_EQ(p->variables[1]->kind, kVariablePoly);
    EXPECT_EQ(static_cast<VariablePoly*>(p->variables[1])->initial, 9);
    EXPECT_STREQ(static_cast<VariableString*>(p->variables[2])->text.text(), "");
    EXPECT_EQ(static_cast<VariableStringArray*>(p->variables[3])->cells.size(), 3u);
    EXPECT_EQ(static_cast<VariableReal*>(p->variables[4])->value, 2.5);
    const auto& reals = static_cast<VariableRealArray*>(p->variables[5])->cells;
    EXPECT_EQ(std::vector<double>(reals.begin(), reals.end()), (std::vector<double>{1.5, 1.5, 1.5}));
}

TEST_F(ScriptRulesTest, ArrayInitialisersRepeatTheLastValueAndWarnWhenTooMany)
{
    // Builds the chain that an initialiser list arrives as: the first item becomes the head, later
    // ones are linked behind the tail through nextInList. An empty list would give null.
    auto list = [this](std::initializer_list<int32_t> values) {
        MPrsExpression* head = nullptr;
        MPrsExpression* tail = nullptr;
        for (int32_t v : values) {
            MPrsExpression* item = c(v);
            (tail ? tail->nextInList : head) = item;
            tail = item;
        }
        return head;
    };
    // Takes the position in p->variables, not the index with 0x8000 added, and copies the cells
    // into an ordinary vector so that they compare with the expected list whatever allocator they
    // use.
    auto cells = [this](size_t position) {
        const auto& v = static_cast<VariableArray*>(p->variables[position])->cells;
        return std::vector<int32_t>(v.begin(), v.end());
    };
    p->declareIntVariable('a', "%a", c(5), list({1, 2}));
    EXPECT_EQ(cells(0), (std::vector<int32_t>{1, 2, 2, 2, 2}));
    EXPECT_EQ(warning(), "");
    atLine(3);
    // Three values for two cells: 1 and 2 are stored, 3 is dropped, and this is a warning, so the
    // error text stays empty. The fewer-values case above repeats its last value instead and says
    // nothing.
    p->declareIntVariable('a', "%b", c(2), list({1, 2, 3}));
    EXPECT_EQ(cells(1), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(warning(),
              "WARNING (line 3): SCRIPT WARNING: too many array initializers (will be ignored)! Line: 2, Program: 5");
    // Without an initialiser the cells start at zero.
    p->declareIntVariable('a', "%c", c(3), nullptr);
    EXPECT_EQ(cells(2), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(error(), "");
    EXPECT_TRUE(p->nodeRegistry.empty()) << "lists consumed";
}

TEST_F(ScriptRulesTest, UiControlsAreDeclaredInTheInitCallbackOnly)
{
    p->currentCallbackType = 1;
    // The three constants are passed on with the call and have to be freed although no control is
    // made; the empty registry below proves it.
    EXPECT_EQ(p->declareUIControl('k', "$knob", nullptr, c(0), c(100), c(1)), nullptr);
    EXPECT_EQ(error(), "ERROR (line 1): UI controls may only be declared inside an init callback!");
    EXPECT_TRUE(p->nodeRegistry.empty());
}

} // namespace
