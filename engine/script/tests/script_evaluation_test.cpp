// The expression evaluators on compiled scripts: small texts are compiled
// with the real compiler, the variables they read are given values, and the
// expression nodes of the note callback are evaluated directly. Constants
// fold while compiling, so every operand here is a variable.

#include "engine/model/engine.h"
#include "engine/model/engine_records.h"
#include "engine/model/tests/engine_test_support.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_builtin_values.h"
#include "engine/script/script_builtin_variables.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"
#include "engine/script/tests/fake_script_controls.h"
#include "testsupport/allocation_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace BScriptParser;

namespace {

// Compares unequal to everything, itself included, so results that should be NaN are tested with
// std::isnan and not with EXPECT_EQ.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives each test one ScriptProcessor on the suite's engine and turns small texts into nodes that
// can be evaluated without running a callback. The usual order is: compile through a helper, set
// the variables by name, evaluate the node, then look at warning(). Every helper that compiles
// resets the processor first, so nodes and variable references from an earlier compile must be
// fetched again.
class ScriptEvaluationTest : public enginetest::SuiteEngineTest {
protected:
    void SetUp() override
    {
        SuiteEngineTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before the engine is used.
        if (HasFatalFailure())
            return;
        setScriptLanguageHooks(nullptr, nullptr);
        processor = std::make_unique<ScriptProcessor>(engine);
        // The 5 comes back in the tests as "Program: 5" at the end of warnings and as the address
        // of a note the script makes.
        processor->setOwner(5, 0);
        clearWarning();
    }
    void TearDown() override
    {
        // Tests install objects that live on their own stack. The pointer is dropped before the
        // processor is released, which also covers a test that left early through an ASSERT.
        setScriptBuiltInValues(nullptr);
        // The processor is still null when SetUp returned early.
        if (processor)
            processor->release();
        processor.reset();
    }

    // Compiles `declarations` into the init callback and `body` into the
    // note callback; the body's statements in order.
    std::vector<MPrsStatement*> compile(const std::string& declarations, const std::string& body)
    {
        // The reset lets one test compile many times with the same declarations, as the case
        // tables do.
        processor->reset();
        const std::string text = "on init\n" + declarations + "end on\non note\n" + body + "end on\n";
        processor->CompileScript(text.c_str(), false, false);
        // This does not stop the test: after a compile error the caller may get an empty list,
        // which the helpers below turn into nullptr for the test's ASSERT_NE.
        EXPECT_STREQ(textOf(processor->errorText), "") << text;
        std::vector<MPrsStatement*> statements;
        // Only the callback of kind 1, the note callback, is collected. The walk along nextInBlock
        // stays on the top level, so statements nested inside an "if" are not in the list.
        for (MPrsCallback* c = processor->callbacks; c; c = c->next)
            if (c->kind == 1)
                for (MPrsStatement* s = c->body; s; s = s->nextInBlock)
                    statements.push_back(s);
        return statements;
    }

    // The value expression of a single statement `target := expression`.
    const MPrsExpression* intExpression(const std::string& declarations, const std::string& expression)
    {
        // The declarations must contain $r, otherwise the assignment has no target. An integer
        // value is found in operands[0].
        const auto statements = compile(declarations, "$r := " + expression + "\n");
        return statements.empty() ? nullptr : static_cast<const MPrsExpression*>(statements[0]->operands[0]);
    }
    // Takes the condition from operands[0] of an "if" with an empty body, so no target variable
    // has to be declared.
    const MPrsExpression* condition(const std::string& declarations, const std::string& expression)
    {
        const auto statements = compile(declarations, "if (" + expression + ")\nend if\n");
        return statements.empty() ? nullptr : static_cast<const MPrsExpression*>(statements[0]->operands[0]);
    }
    // Needs ~x among the declarations. A real value hangs on realOperand and not on operands[0],
    // which is also how a test can tell the two kinds of assignment apart.
    const MPrsRealExpr* realExpression(const std::string& declarations, const std::string& expression)
    {
        const auto statements = compile(declarations, "~x := " + expression + "\n");
        return statements.empty() ? nullptr : statements[0]->realOperand;
    }
    // Needs @t among the declarations; the assigned text is found in textOperand1.
    const MPrsStringExpr* textExpression(const std::string& declarations, const std::string& expression)
    {
        const auto statements = compile(declarations, "@t := " + expression + "\n");
        return statements.empty() ? nullptr : statements[0]->textOperand1;
    }

    // Takes the name with its prefix character, such as "$a" or "%arr". The name must be declared
    // in the text compiled last, because the result is dereferenced.
    VariableBase& variable(const char* name)
    {
        // findSymbol counts user variables from kFirstUserIndex, while resolveVariable wants them
        // counted from 0, hence the subtraction.
        const int32_t index = processor->findSymbol(name);
        VariableBase* found = processor->resolveVariable(index - VariableBase::kFirstUserIndex);
        EXPECT_NE(found, nullptr) << name;
        return *found;
    }
    // The cast is unchecked, so this fits plain integer variables only. Arrays and polyphonic
    // variables are cast to their own classes in the tests that use them.
    int32_t& intValue(const char* name) { return static_cast<Variable&>(variable(name)).value; }
    double& realValue(const char* name) { return static_cast<VariableReal&>(variable(name)).value; }

    // A BString may hold a null pointer for no text, which EXPECT_STREQ would treat as different
    // from "".
    static const char* textOf(const BString& text) { return text.text() ? text.text() : ""; }
    // Returns a std::string so that comparisons look at the characters. Building it can allocate,
    // so it must stay outside a stretch whose allocations are counted.
    std::string warning() const { return engine->scriptMessage.text; }
    void clearWarning() { engine->clearScriptMessage(); }

    std::unique_ptr<ScriptProcessor> processor;
};

// --- Integers -------------------------------------------------------------------

constexpr char kIntDeclarations[] = "declare $a\ndeclare $b\ndeclare $r\n";

TEST_F(ScriptEvaluationTest, IntegerOperatorsOnVariablesWrapAndNeverFault)
{
    // Expressions with one operand leave b at 0; it is still stored but not read.
    struct Case {
        const char* expression;
        int32_t a;
        int32_t b;
        int32_t expected;
    };
    // Division and remainder by 0 give 0, and otherwise truncate towards zero: -7 / 2 is -3 with
    // remainder -1. Overflow keeps the low 32 bits: 65536 * 65536 is 2^32 and gives 0, INT_MAX * 2
    // is 2^32 - 2 and gives -2. A shift count of 33 acts as 1, and sh_right keeps the sign. msb
    // and lsb give seven bits each, so lsb of 0x0180 is 0 because bit 7 belongs to msb.
    const Case cases[] = {
        {"$a / $b", 7, 0, 0},
        {"$a mod $b", 7, 0, 0},
        {"$a / $b", -7, 2, -3},
        {"$a mod $b", -7, 2, -1},
        {"$a + $b", INT_MAX, 1, INT_MIN},
        {"$a - $b", INT_MIN, 1, INT_MAX},
        {"$a * $b", 65536, 65536, 0},
        {"$a * $b", INT_MAX, 2, -2},
        {"abs($a)", INT_MIN, 0, INT_MIN},
        {"-$a", INT_MIN, 0, INT_MIN},
        {"abs($a)", -5, 0, 5},
        {"$a / $b", INT_MIN, -1, INT_MIN},
        {"$a mod $b", INT_MIN, -1, 0},
        {"sh_left($a, $b)", 1, 33, 2},
        {"sh_left($a, $b)", 1, 31, INT_MIN},
        {"sh_right($a, $b)", -8, 1, -4},
        {"sh_right($a, $b)", INT_MIN, 31, -1},
        {"msb($a)", -1, 0, 127},
        {"lsb($a)", -1, 0, 127},
        {"msb($a)", 0x3FFF, 0, 127},
        {"lsb($a)", 0x0180, 0, 0},
        {"by_marks($a)", 1, 0, -2147483647},
        {"by_track($a)", 0, 0, -2},
        {"by_track($a)", INT_MIN, 0, INT_MAX - 1},
        {"$a .or. $b", 0x0F00, 0x00F0, 0x0FF0},
        {"$a .and. $b", 0x0FF0, 0x00FF, 0x00F0},
        {".not. $a", 0, 0, -1},
        {"$a + $b * $a", 3, 4, 15},
    };
    for (const Case& c : cases) {
        const MPrsExpression* node = intExpression(kIntDeclarations, c.expression);
        ASSERT_NE(node, nullptr) << c.expression;
        // Kind 1 is a folded constant. Such a node would test the compiler's arithmetic and not
        // that of evaluateInt.
        ASSERT_NE(node->kind, 1u) << c.expression << " must not fold";
        // The values are set after compiling because the compile helper resets the processor.
        intValue("$a") = c.a;
        intValue("$b") = c.b;
        EXPECT_EQ(processor->evaluateInt(node), c.expected) << c.expression << " with " << c.a << ", " << c.b;
    }
    // The cases with a zero divisor are included: they give 0 without a message.
    EXPECT_EQ(warning(), "") << "arithmetic never warns";
}

TEST_F(ScriptEvaluationTest, RandomDrawsEveryValueBetweenItsBoundsFromTheEnginesOwnGenerator)
{
    const MPrsExpression* node = intExpression(kIntDeclarations, "random($a, $b)");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->kind, 11u);

    // The larger bound is given first on purpose: random accepts its bounds in either order,
    // unlike in_range.
    intValue("$a") = 5;
    intValue("$b") = 1;
    // Indexed by the drawn value, with entry 0 unused. The two ASSERTs in the loop must come
    // before the increment, since they keep the index inside the array.
    int seen[6] = {};
    for (int i = 0; i < 10000; ++i) {
        const int32_t value = processor->evaluateInt(node);
        ASSERT_GE(value, 1);
        ASSERT_LE(value, 5);
        ++seen[value];
    }
    // An even spread gives 10000 / 5 = 2000 draws for a value, with a standard deviation of 40.
    // The limit of 1500 is therefore far below chance variation, yet still catches a bound that is
    // seldom reached.
    for (int v = 1; v <= 5; ++v)
        EXPECT_GT(seen[v], 1500) << "value " << v << " drawn too rarely";

    intValue("$a") = 3;
    intValue("$b") = 3;
    EXPECT_EQ(processor->evaluateInt(node), 3);

    // Bounds further apart than the positive range: the width and the sum
    // are taken in 64 bits (UBSan watches), so every draw stays inside them
    // (the 31-bit draw then reaches the lower 2^31 values of the range).
    const int32_t wide[][2] = {{INT_MIN, INT_MAX}, {INT_MAX, -2}, {-1, INT_MAX}};
    // These ranges hold 2^32, 2^31 + 2 and 2^31 + 1 values, each more than an int32_t can count.
    // The second row also has its bounds in reverse order.
    for (const auto& bounds : wide) {
        intValue("$a") = bounds[0];
        intValue("$b") = bounds[1];
        // Held in 64 bits so that the difference of largest and smallest below cannot overflow.
        const int64_t low = std::min(bounds[0], bounds[1]);
        const int64_t high = std::max(bounds[0], bounds[1]);
        // The two start at the opposite ends, so the first draw replaces both.
        int64_t smallest = high;
        int64_t largest = low;
        for (int i = 0; i < 1000; ++i) {
            const int64_t value = processor->evaluateInt(node);
            smallest = std::min(smallest, value);
            largest = std::max(largest, value);
        }
        EXPECT_GE(smallest, low);
        EXPECT_LE(largest, high);
        // The draws can cover about 2^31 values, so 1000 of them should span more than half of
        // that. A width that had wrapped to something small would fail here.
        EXPECT_GT(largest - smallest, int64_t(1) << 30) << "draws spread over the reachable range";
    }

    // The generator is the engine's state: the same state gives the same draws.
    intValue("$a") = 0;
    // With 1000001 possible values, two equal draws by mere chance are very unlikely.
    intValue("$b") = 1000000;
    engine->scriptRandomState = 42;
    const int32_t first = processor->evaluateInt(node);
    // The state is put back because the first draw has moved it on.
    engine->scriptRandomState = 42;
    EXPECT_EQ(processor->evaluateInt(node), first);
}

TEST_F(ScriptEvaluationTest, AStatementUsedAsAValueGivesWhatTheExecutorStores)
{
    const MPrsExpression* node = intExpression(kIntDeclarations, "play_note($a, 100, 0, 0) + $b");
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->kind, 6u);
    // Kind 6 is the addition and kind 50 the statement standing as a value on its left side.
    ASSERT_EQ(node->operand1->kind, 50u);
    EngineEvent event;
    event.eventId = 9;
    // The statement runs outside a real callback, so the event and the callback type that a
    // running note callback would have are supplied by hand.
    processor->currentEvent = &event;
    processor->currentCallbackType = ScriptProcessor::kNoteCallback;
    intValue("$a") = 60;
    intValue("$b") = 1000;
    // The next id is the counter plus one, so the statement gives 42 and the whole expression
    // 1042.
    engine->eventIdCounter = 41;
    EXPECT_EQ(processor->evaluateInt(node), 42 + 1000) << "the new note's id";
    BNoteRecord* made = engine->eventPools.b.inUseHead();
    ASSERT_NE(made, nullptr) << "the note is in the engine's note pool";
    EXPECT_EQ(made->key, 60);
    EXPECT_EQ(made->id, 42);
    // The address is the first argument given to setOwner in SetUp.
    EXPECT_EQ(made->address, 5);
    EXPECT_EQ(made->tail.next, nullptr);

    // No free note event: the statement stores nothing and the value is 0.
    while (BNoteRecord* note = engine->newNoteEvent())
        note->address = 9;
    // The loop above took records until newNoteEvent returned null, so play_note finds none and
    // only $b is left of the sum.
    EXPECT_EQ(processor->evaluateInt(node), 1000);
    // The event lives on this test's stack, while TearDown still releases the processor after the
    // test has returned, so the pointer is cleared here.
    processor->currentEvent = nullptr;
    processor->currentCallbackType = 0;
    while (BNoteRecord* note = engine->eventPools.b.inUseHead())
        engine->returnNoteRecord(*note);
}

// --- Conditions -----------------------------------------------------------------

TEST_F(ScriptEvaluationTest, ConditionsCompareSignedAndTakeInRangeBoundsAsWritten)
{
    struct Case {
        const char* expression;
        int32_t a;
        int32_t b;
        bool expected;
    };
    // in_range means low <= value <= high with the bounds as written: in_range(5, 10, 1) asks for
    // 5 >= 10 and is false, though 5 lies between 1 and 10. Both ends count, as the row with 10,
    // 10, 10 shows. The rows with -1 and INT_MIN would turn out the other way in an unsigned
    // comparison.
    const Case cases[] = {
        {"in_range($a, $b, 1)", 5, 10, false},
        {"in_range($a, 1, $b)", 5, 10, true},
        {"in_range($a, $b, $b)", 10, 10, true},
        {"$a < $b", -1, 0, true},
        {"$a > $b", INT_MIN, INT_MAX, false},
        {"$a <= $b", 3, 3, true},
        {"$a >= $b", 2, 3, false},
        {"$a = $b", 4, 4, true},
        {"$a # $b", 4, 4, false},
        {"not ($a = $b)", 4, 5, true},
        {"$a = 1 or $b = 1", 0, 1, true},
        {"$a = 1 and $b = 1", 1, 0, false},
    };
    for (const Case& c : cases) {
        const MPrsExpression* node = condition(kIntDeclarations, c.expression);
        ASSERT_NE(node, nullptr) << c.expression;
        intValue("$a") = c.a;
        intValue("$b") = c.b;
        EXPECT_EQ(processor->evaluateCondition(node), c.expected) << c.expression << " with " << c.a << ", " << c.b;
    }
}

TEST_F(ScriptEvaluationTest, AndAndOrLeaveTheirRightSideUnevaluatedWhenTheLeftDecides)
{
    const std::string declarations = "declare $a\ndeclare $b\ndeclare %arr[4]\n";
    const MPrsExpression* both = condition(declarations, "$a = 1 and %arr[$b] = 0");
    ASSERT_NE(both, nullptr);
    ASSERT_EQ(both->kind, 43u);
    // Index 99 lies outside the four cells, so reading the right side leaves a warning. That
    // warning is how the test sees whether it was evaluated.
    intValue("$b") = 99;

    intValue("$a") = 0;
    EXPECT_FALSE(processor->evaluateCondition(both));
    EXPECT_EQ(warning(), "") << "the right side was read";

    // Evaluated, the same right side reads out of bounds: the warning names
    // the reading node's line and the slot's address.
    intValue("$a") = 1;
    EXPECT_TRUE(processor->evaluateCondition(both)) << "the out-of-bounds read gives 0";
    // operand2 is the comparison on the right of "and", and its operand1 is the array read, whose
    // line the warning must name.
    const uint32_t line = both->operand2->operand1->line;
    EXPECT_EQ(warning(), "SCRIPT WARNING: array index out of bounds (using default value 0)! Line: " + std::to_string(line)
                             + ", Program: 5");

    // A message stays until it is cleared, so the check for an empty warning below depends on
    // this.
    clearWarning();
    // This compiles again, so "both" must not be used from here on and the variables are set anew.
    const MPrsExpression* either = condition(declarations, "$a = 1 or %arr[$b] = 0");
    ASSERT_NE(either, nullptr);
    ASSERT_EQ(either->kind, 44u);
    intValue("$a") = 1;
    intValue("$b") = -1;
    EXPECT_TRUE(processor->evaluateCondition(either));
    EXPECT_EQ(warning(), "");
}

// --- Reals ----------------------------------------------------------------------

constexpr char kRealDeclarations[] = "declare ~a\ndeclare ~b\ndeclare ~x\n";

TEST_F(ScriptEvaluationTest, RealComparisonsCountNeighboursAsEqualAndNaNAsUnordered)
{
    // The next double above 1.0, one step away. The case with 2^-50 is four steps away and must
    // already count as different.
    const double next = 1.0 + std::ldexp(1.0, -52);
    struct Case {
        const char* op;
        double a;
        double b;
        bool expected;
    };
    // The tolerance goes by neighbouring doubles and not by a fixed distance: 0.0 and 1e-300 are
    // very close but have many doubles between them, so they differ. With NaN, <= and >= are true
    // and < and > false, so <= behaves as "not greater" and >= as "not less".
    const Case cases[] = {
        {"<", 1.0, next, false},  {"<=", 1.0, next, true},  {"=", 1.0, next, true},
        {">", next, 1.0, false},  {">=", next, 1.0, true},  {"#", 1.0, next, false},
        {"<", 1.0, 1.0 + std::ldexp(1.0, -50), true},
        {"=", 0.0, 1e-300, false}, {"#", 0.0, 1e-300, true}, {"<", 0.0, 1e-300, true},
        {"<=", kNaN, 1.0, true},  {">=", kNaN, 1.0, true},  {"#", kNaN, kNaN, true},
        {"=", kNaN, kNaN, false}, {"<", kNaN, 1.0, false},  {">", 1.0, kNaN, false},
        {"=", -2.0, -2.0, true},  {"<", -3.0, -2.0, true},
    };
    for (const Case& c : cases) {
        const MPrsExpression* node = condition(kRealDeclarations, std::string("~a ") + c.op + " ~b");
        ASSERT_NE(node, nullptr) << c.op;
        realValue("~a") = c.a;
        realValue("~b") = c.b;
        EXPECT_EQ(processor->evaluateCondition(node), c.expected) << c.a << " " << c.op << " " << c.b;
    }
}

TEST_F(ScriptEvaluationTest, RealFunctionsRoundAsTheLanguageDefines)
{
    struct Case {
        const char* expression;
        double a;
        double expected;
    };
    // round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3, where rounding to even
    // would give 2 and -2. The values of 1e300 lie far beyond 64-bit integers, so rounding by way
    // of an integer conversion would spoil them.
    const Case cases[] = {
        {"ceil(~a)", -0.5, 0.0},     {"floor(~a)", -0.5, -1.0},  {"round(~a)", 2.5, 3.0},
        {"round(~a)", -2.5, -3.0},   {"ceil(~a)", 1e300, 1e300}, {"floor(~a)", -1e300, -1e300},
        {"ceil(~a)", 2.25, 3.0},     {"floor(~a)", 2.75, 2.0},   {"ceil(~a)", -2.75, -2.0},
        {"abs(~a)", -2.0, 2.0},      {"-~a", 1.5, -1.5},         {"sqrt(~a)", 9.0, 3.0},
        {"~a * ~a", 1.5, 2.25},      {"pow(~a, ~a)", 2.0, 4.0},  {"~a / ~a", 3.0, 1.0},
    };
    for (const Case& c : cases) {
        const MPrsRealExpr* node = realExpression(kRealDeclarations, c.expression);
        ASSERT_NE(node, nullptr) << c.expression;
        ASSERT_NE(node->kind, 1u) << c.expression << " must not fold";
        realValue("~a") = c.a;
        // Exact comparison is fine because the expected results are exactly representable. It
        // cannot tell 0.0 from -0.0, which is why the sign is checked separately below.
        EXPECT_EQ(processor->evaluateReal(node), c.expected) << c.expression << " of " << c.a;
    }
    // ceil(-0.5) is +0.0: it prints as "0", not "-0".
    const MPrsRealExpr* node = realExpression(kRealDeclarations, "ceil(~a)");
    realValue("~a") = -0.5;
    // std::ceil itself gives -0.0 for -0.5, so passing its result straight through would fail
    // here.
    EXPECT_FALSE(std::signbit(processor->evaluateReal(node)));
    realValue("~a") = kNaN;
    EXPECT_TRUE(std::isnan(processor->evaluateReal(node))) << "NaN passes unchanged";
}

TEST_F(ScriptEvaluationTest, ANonFiniteResultWarnsAndIsStillUsed)
{
    const MPrsRealExpr* node = realExpression(kRealDeclarations, "~a / ~b");
    ASSERT_NE(node, nullptr);
    realValue("~a") = 1.0;
    realValue("~b") = 0.0;
    EXPECT_EQ(processor->evaluateReal(node), std::numeric_limits<double>::infinity());
    EXPECT_EQ(warning(), "SCRIPT WARNING: The result of the calculation is inf!");
    // The changed flag is raised together with the text.
    EXPECT_EQ(engine->scriptMessage.changed.load(), 1);

    clearWarning();
    // The same node is evaluated again with a finite result, which must leave the cleared message
    // empty.
    realValue("~b") = 4.0;
    EXPECT_EQ(processor->evaluateReal(node), 0.25);
    EXPECT_EQ(warning(), "");

    // Every level of a nested expression checks its own result; the last
    // (outermost) message stays.
    const MPrsRealExpr* nested = realExpression(kRealDeclarations, "(~a / ~b) - (~a / ~b)");
    ASSERT_NE(nested, nullptr);
    realValue("~a") = 1.0;
    realValue("~b") = 0.0;
    clearWarning();
    // Both quotients are inf and inf - inf is NaN, so the message about the subtraction replaces
    // the two about the divisions.
    EXPECT_TRUE(std::isnan(processor->evaluateReal(nested)));
    // rfind with position 0 tests only whether the text starts with the prefix.
    EXPECT_EQ(warning().rfind("SCRIPT WARNING: The result of the calculation is ", 0), 0u);
    // The sign of this NaN depends on the platform, and a printed "-nan!" would be as good as
    // "nan!", so only the ending is looked for.
    EXPECT_NE(warning().find("nan!"), std::string::npos) << warning();
}

// --- Texts ----------------------------------------------------------------------

TEST_F(ScriptEvaluationTest, TextsAreCutTo320CharactersAndShowNumbersAsTheLanguageDoes)
{
    const std::string declarations = "declare @a\ndeclare @b\ndeclare @t\ndeclare ~a\ndeclare $a\n";
    const MPrsStringExpr* joined = textExpression(declarations, "@a & @b");
    ASSERT_NE(joined, nullptr);
    ASSERT_EQ(joined->kind, 15u);
    static_cast<VariableString&>(variable("@a")).text = std::string(300, 'x').c_str();
    static_cast<VariableString&>(variable("@b")).text = std::string(300, 'y').c_str();
    char text[ScriptProcessor::kTextBytes];
    // Filling the buffer makes bytes the evaluator did not write show up in the comparison.
    std::memset(text, '#', sizeof text);
    processor->evaluateString(joined, text, sizeof text);
    // 300 of x leave room for 20 of y, 320 in all; the remaining 280 of y are cut.
    EXPECT_EQ(std::string(text), std::string(300, 'x') + std::string(20, 'y'));

    // A smaller destination cuts the result to its own capacity.
    char small[8];
    processor->evaluateString(joined, small, sizeof small);
    // Seven characters and the terminating zero fill the eight bytes.
    EXPECT_STREQ(small, "xxxxxxx");

    // Joining with an empty text turns the real into a text expression without adding characters.
    const MPrsStringExpr* real = textExpression(declarations, "~a & \"\"");
    ASSERT_NE(real, nullptr);
    realValue("~a") = 1.0 / 3.0;
    processor->evaluateString(real, text, sizeof text);
    EXPECT_STREQ(text, "0.333333333333333") << "15 significant digits";
    realValue("~a") = 2.5e20;
    processor->evaluateString(real, text, sizeof text);
    EXPECT_STREQ(text, "2.5e+20");

    const MPrsStringExpr* integer = textExpression(declarations, "\"n=\" & $a");
    ASSERT_NE(integer, nullptr);
    // The one value whose magnitude does not fit in an int32_t, so printing it by negating first
    // would go wrong.
    intValue("$a") = INT_MIN;
    processor->evaluateString(integer, text, sizeof text);
    EXPECT_STREQ(text, "n=-2147483648");
}

// --- Variables ------------------------------------------------------------------

TEST_F(ScriptEvaluationTest, SubscriptedReadsOutsideTheirArraysWarnAndGiveTheDefault)
{
    const std::string declarations = "declare %arr[10]\ndeclare ?real[3]\ndeclare !texts[2]\ndeclare $i\ndeclare $r\n"
                                     "declare ~x\ndeclare @t\n";
    struct Case {
        const char* body;
        int32_t index;
        const char* message;
    };
    // An index equal to the size is the first one outside, and -1 checks the lower end. Text
    // arrays have a message of their own.
    const Case cases[] = {
        {"$r := %arr[$i]\n", 10, "array index out of bounds (using default value 0)!"},
        {"$r := %arr[$i]\n", -1, "array index out of bounds (using default value 0)!"},
        {"~x := ?real[$i]\n", 3, "array index out of bounds (using default value 0)!"},
        {"@t := !texts[$i]\n", 2, "string-array index out of bounds (assignment has no effect)!"},
    };
    for (const Case& c : cases) {
        const auto statements = compile(declarations, c.body);
        ASSERT_EQ(statements.size(), 1u) << c.body;
        const MPrsStatement* s = statements[0];
        intValue("$i") = c.index;
        clearWarning();
        uint32_t line = 0;
        // The preset text shows that the evaluator writes an empty string and does not merely
        // leave the buffer alone.
        char text[ScriptProcessor::kTextBytes] = "untouched";
        // The operand that is set tells which kind of value the assignment has; what is neither
        // real nor text is an integer.
        if (s->realOperand) {
            line = s->realOperand->line;
            EXPECT_EQ(processor->evaluateReal(s->realOperand), 0.0);
        } else if (s->textOperand1) {
            line = s->textOperand1->line;
            processor->evaluateString(s->textOperand1, text, sizeof text);
            EXPECT_STREQ(text, "");
        } else {
            const auto* read = static_cast<const MPrsExpression*>(s->operands[0]);
            line = read->line;
            EXPECT_EQ(processor->evaluateInt(read), 0);
        }
        EXPECT_EQ(warning(), std::string("SCRIPT WARNING: ") + c.message + " Line: " + std::to_string(line)
                                 + ", Program: 5")
            << c.body << " at " << c.index;
        EXPECT_EQ(line, 11u) << "a read names the line its text stands on (after 7 declarations and 3 heads)";
    }

    // Inside the bounds: the cells.
    const auto statements = compile(declarations, "$r := %arr[$i]\n");
    // Index 9 is the last of the ten cells, next to the index 10 that warned above.
    static_cast<VariableArray&>(variable("%arr")).cells[9] = -77;
    intValue("$i") = 9;
    clearWarning();
    EXPECT_EQ(processor->evaluateInt(static_cast<const MPrsExpression*>(statements[0]->operands[0])), -77);
    EXPECT_EQ(warning(), "");
}

TEST_F(ScriptEvaluationTest, APolyphonicVariableReadsTheCellOfTheCurrentNote)
{
    const MPrsExpression* node = intExpression("declare polyphonic $p\ndeclare $r\n", "$p");
    ASSERT_NE(node, nullptr);
    auto& poly = static_cast<VariablePoly&>(variable("$p"));
    poly.cells[5] = 42;
    // A different value in cell 0 exposes a read that ignores polySlot or falls back to the first
    // cell.
    poly.cells[0] = 7;
    EngineEvent event;
    event.polySlot = 5;
    processor->currentEvent = &event;
    for (const int32_t type : {ScriptProcessor::kNoteCallback, ScriptProcessor::kReleaseCallback}) {
        processor->currentCallbackType = type;
        EXPECT_EQ(processor->evaluateInt(node), 42) << "callback type " << type;
    }
    processor->currentCallbackType = ScriptProcessor::kControllerCallback;
    // The event still has slot 5 here, so the callback type alone decides.
    EXPECT_EQ(processor->evaluateInt(node), 0) << "no note outside note and release callbacks";
    processor->currentCallbackType = ScriptProcessor::kNoteCallback;
    event.polySlot = -1;
    EXPECT_EQ(processor->evaluateInt(node), 0) << "an event without a poly slot";
    processor->currentEvent = nullptr;
    // The callback type is still that of a note, so this covers a missing event by itself.
    EXPECT_EQ(processor->evaluateInt(node), 0);
    processor->currentCallbackType = 0;
}

TEST_F(ScriptEvaluationTest, ControlVariablesReadTheirControlRecords)
{
    FakeControlLists lists;
    FakeControl& knob = lists.add(kScriptControlKnob, "knob");
    knob.head.value = 64;
    FakeControl& menu = lists.add(kScriptControlMenu, "menu");
    menu.elements = 3;
    // Entry 1 is left without a value. Entries 0 and 2 differ from each other and from their
    // indices, so reading the wrong entry or the bare selection would show.
    menu.elementInts[{19, 0}] = 100;
    menu.elementInts[{19, 2}] = 300;
    FakeControl& table = lists.add(kScriptControlTable, "table");
    table.elements = 4;
    table.elementInts[{1, 3}] = -9;
    FakeControl& pad = lists.add(kScriptControlXY, "pad");
    pad.elements = 2;
    pad.axisValues = {0.25f, 0.75f};
    FakeControl& edit = lists.add(kScriptControlTextEdit, "edit");
    edit.texts[{0, -1}] = "typed";
    // The lists live on this stack, so the pointer has to be taken back before the test ends.
    processor->controls = &lists;

    // The control variables as the declarations make them: each holds the
    // row of its record.
    processor->reset();
    // The variables are declared directly and the text is compiled without the compile() helper,
    // whose reset would drop them again.
    ASSERT_GE(processor->declareVariable("$knob", kVariableKnob, 0, true), 0);
    ASSERT_GE(processor->declareVariable("$menu", kVariableMenu, 0, true), 0);
    ASSERT_GE(processor->declareVariable("%table", kVariableTable, 0, true), 0);
    ASSERT_GE(processor->declareVariable("?pad", kVariableXY, 0, true), 0);
    ASSERT_GE(processor->declareVariable("@edit", kVariableTextEdit, 0, true), 0);
    ASSERT_GE(processor->declareVariable("$i", kVariableInt, 0, true), 0);
    ASSERT_GE(processor->declareVariable("$r", kVariableInt, 0, true), 0);
    ASSERT_GE(processor->declareVariable("~x", kVariableReal, 0, true), 0);
    ASSERT_GE(processor->declareVariable("@t", kVariableString, 0, true), 0);
    const char* text = "on note\n$r := $knob\n$r := $menu\n$r := %table[$i]\n~x := ?pad[$i]\n@t := @edit\nend on\n";
    processor->CompileScript(text, false, false);
    ASSERT_STREQ(textOf(processor->errorText), "");
    std::vector<const MPrsStatement*> s;
    // This text has no init callback, so the first callback in the list is the note callback.
    for (const MPrsStatement* statement = processor->callbacks->body; statement; statement = statement->nextInBlock)
        s.push_back(statement);
    ASSERT_EQ(s.size(), 5u);
    // The index follows the order of the text: 0 is the knob, 1 the menu, 2 the table. Statements
    // 3 and 4 hold a real and a text and are read through their own operands.
    const auto intRead = [&](size_t i) { return processor->evaluateInt(static_cast<const MPrsExpression*>(s[i]->operands[0])); };

    EXPECT_EQ(intRead(0), 64);
    // The head value is the selected entry's index; the variable reads as that entry's own value,
    // here 300 and not 2.
    menu.head.value = 2;
    EXPECT_EQ(intRead(1), 300) << "the selected entry's value";
    menu.head.value = 3;
    EXPECT_EQ(intRead(1), 0) << "a selection past the entries";
    intValue("$i") = 3;
    EXPECT_EQ(intRead(2), -9);
    EXPECT_EQ(warning(), "");
    // The table has four elements, so 4 is the first index outside.
    intValue("$i") = 4;
    EXPECT_EQ(intRead(2), 0);
    EXPECT_NE(warning().find("array index out of bounds (using default value 0)!"), std::string::npos);

    intValue("$i") = 1;
    EXPECT_EQ(processor->evaluateReal(s[3]->realOperand), 0.75);
    clearWarning();
    // Indices 0 to 31 are accepted whatever the pad uses, so 32 is the first that warns.
    intValue("$i") = 32;
    EXPECT_EQ(processor->evaluateReal(s[3]->realOperand), 0.0);
    EXPECT_NE(warning().find("array index out of bounds"), std::string::npos) << "a pad holds 32 values at most";
    clearWarning();
    // The pad uses two values, so index 5 is inside the limit but unused: it gives 0.0 without a
    // warning.
    intValue("$i") = 5;
    EXPECT_EQ(processor->evaluateReal(s[3]->realOperand), 0.0) << "a value the pad does not use";
    EXPECT_EQ(warning(), "");

    char buffer[ScriptProcessor::kTextBytes];
    processor->evaluateString(s[4]->textOperand1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "typed");

    // Without records every control reads as nothing.
    processor->controls = nullptr;
    EXPECT_EQ(intRead(0), 0);
    processor->evaluateString(s[4]->textOperand1, buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "");
}

// Built-in values as a test gives them: %EVENT_PAR reads 10, 20, 30, 40.
class EventParValues final : public ScriptBuiltInValues {
public:
    int32_t readVariable(ScriptProcessor&, int32_t number, int32_t index, uint32_t) noexcept override
    {
        // Counts every call, whatever the variable, so a test can tell how many cells were read.
        ++reads;
        // Index 0 gives 10 and index 3 gives 40; any other variable reads as 0.
        return number == ScriptBuiltIn::kEventPar ? (index + 1) * 10 : 0;
    }
    int reads = 0;
};

// Built-in values that answer each kind with a mark of their own.
class MarkingValues final : public ScriptBuiltInValues {
public:
    int32_t evaluateFunction(ScriptProcessor&, const MPrsExpression& node) noexcept override
    {
        // Adding the node's kind shows that the right node arrived: kind 24 gives 1024.
        return 1000 + int32_t(node.kind);
    }
    void evaluateText(ScriptProcessor&, const MPrsStringExpr& node, char* buffer, int32_t capacity) noexcept override
    {
        // snprintf cuts to the capacity and writes the terminating zero.
        std::snprintf(buffer, size_t(capacity), "text %u", node.kind);
    }
};

TEST_F(ScriptEvaluationTest, BuiltInFunctionsAnswerThroughTheInstalledValues)
{
    const std::string declarations = "declare $a\ndeclare $r\ndeclare @t\n";
    const MPrsExpression* status = intExpression(declarations, "event_status($a)");
    ASSERT_NE(status, nullptr);
    ASSERT_EQ(status->kind, 24u);
    // The node is evaluated before and after the installation without compiling again, so the
    // installed values are looked up at evaluation time.
    EXPECT_EQ(processor->evaluateInt(status), 0) << "neutral until the built-in values are installed";
    MarkingValues values;
    setScriptBuiltInValues(&values);
    EXPECT_EQ(processor->evaluateInt(status), 1024);

    const MPrsExpression* group = intExpression(declarations, "find_group(@t)");
    ASSERT_NE(group, nullptr);
    // The expected number is built from the node's own kind, so this holds whatever kind
    // find_group has.
    EXPECT_EQ(processor->evaluateInt(group), 1000 + int32_t(group->kind));

    const MPrsStringExpr* name = textExpression(declarations, "group_name($a) & \"!\"");
    ASSERT_NE(name, nullptr);
    char text[ScriptProcessor::kTextBytes];
    processor->evaluateString(name, text, sizeof text);
    // The function's text is one side of a join, so the "!" must follow directly after what
    // evaluateText wrote.
    EXPECT_STREQ(text, "text 5!");
    setScriptBuiltInValues(nullptr);
    // With nothing installed the function gives an empty text, and the join keeps its other side.
    processor->evaluateString(name, text, sizeof text);
    EXPECT_STREQ(text, "!");
}

TEST_F(ScriptEvaluationTest, ArrayEqualComparesUserArraysAndBuiltInsCellByCell)
{
    EventParValues values;
    setScriptBuiltInValues(&values);
    const std::string declarations = "declare %four[4]\ndeclare %other[4]\ndeclare %five[5]\n";
    const MPrsExpression* withEventPar = condition(declarations, "array_equal(%four, %EVENT_PAR)");
    ASSERT_NE(withEventPar, nullptr);
    ASSERT_EQ(withEventPar->kind, 45u);
    auto& four = static_cast<VariableArray&>(variable("%four")).cells;
    four = {10, 20, 30, 40};
    EXPECT_TRUE(processor->evaluateCondition(withEventPar));
    EXPECT_EQ(values.reads, 4) << "each built-in cell is read as a subscripted read would";
    // Only the last cell differs, so a comparison that stops early would still report equal.
    four[3] = 41;
    EXPECT_FALSE(processor->evaluateCondition(withEventPar));
    EXPECT_EQ(warning(), "");

    const MPrsExpression* users = condition(declarations, "array_equal(%four, %other)");
    ASSERT_NE(users, nullptr);
    // Compiling the second condition has reset the processor, so the cells are looked up by name
    // again and the reference "four" is no longer used.
    static_cast<VariableArray&>(variable("%four")).cells = {1, 2, 3, 4};
    static_cast<VariableArray&>(variable("%other")).cells = {1, 2, 3, 4};
    EXPECT_TRUE(processor->evaluateCondition(users));
    static_cast<VariableArray&>(variable("%other")).cells[0] = 0;
    EXPECT_FALSE(processor->evaluateCondition(users));

    const MPrsExpression* sizes = condition(declarations, "array_equal(%four, %five)");
    ASSERT_NE(sizes, nullptr);
    // Different sizes decide the result by themselves and leave a warning, unlike a difference
    // between cells.
    EXPECT_FALSE(processor->evaluateCondition(sizes));
    EXPECT_EQ(warning(), "SCRIPT WARNING: array sizes don't match");
}

TEST_F(ScriptEvaluationTest, TheGroupListsCompareTheirFirst128Values)
{
    const std::string declarations = "declare %big[200]\n";
    const MPrsExpression* node = condition(declarations, "array_equal(%big, %GROUPS_AFFECTED)");
    ASSERT_NE(node, nullptr);
    // A group list of 200 entries (read as 0 until the built-in values say
    // otherwise) against an array that differs only after the 128th cell.
    int32_t cells[200] = {};
    // The processor works on this stack array for the length of the test, and the earlier storage
    // is kept to be put back at the end.
    int32_t* previous = processor->setAffectedGroupsStorage(cells, 200);
    processor->affectedGroupCount = 200;
    static_cast<VariableArray&>(variable("%big")).cells[150] = 1;
    // Cell 150 lies after the compared cells 0 to 127, so the difference goes unseen and only the
    // warning tells of it.
    EXPECT_TRUE(processor->evaluateCondition(node));
    EXPECT_EQ(warning(), "SCRIPT WARNING: array too big to compare entirely. Using 1st 128 values");
    // Index 127 is the last cell compared, which pins the limit from the other side.
    static_cast<VariableArray&>(variable("%big")).cells[127] = 1;
    EXPECT_FALSE(processor->evaluateCondition(node));
    processor->affectedGroupCount = 0;
    // Restores the earlier storage; the call hands back the array it replaces, which must be the
    // one installed above.
    EXPECT_EQ(processor->setAffectedGroupsStorage(previous, 0), cells);
}

// --- No heap on the audio thread ---------------------------------------------------

TEST_F(ScriptEvaluationTest, EvaluatingTextsRealsWarningsAndArraysAllocatesNothing)
{
    const std::string declarations = "declare @a\ndeclare !cells[2]\ndeclare ~a\ndeclare ~b\ndeclare $i\ndeclare %arr[3]\n"
                                     "declare %same[3]\ndeclare $r\ndeclare ~x\ndeclare @t\n";
    // The three statements cover a join with a non-finite real and an unreadable text cell, an
    // array comparison with a real one, and a random draw with an array read.
    const auto statements = compile(declarations,
        "@t := @a & \" \" & ~a / ~b & \" \" & !cells[$i] & $i\n"
        "if (array_equal(%arr, %same) and ~a <= ~b)\nend if\n"
        "$r := random($i, 100) + %arr[$i]\n");
    ASSERT_EQ(statements.size(), 3u);
    static_cast<VariableString&>(variable("@a")).text = "text";
    realValue("~a") = 1.0;
    realValue("~b") = 0.0;
    // Index 7 is outside both !cells and %arr, so the warning path runs inside the counted stretch
    // too.
    intValue("$i") = 7;
    char text[ScriptProcessor::kTextBytes];
    // Counting starts here, so compiling and setting the variables come before it. Only the three
    // evaluations may stand between this and count(), because the checks and warning() can
    // allocate.
    zt::CountAllocations allocations;
    processor->evaluateString(statements[0]->textOperand1, text, sizeof text);
    const bool equal = processor->evaluateCondition(static_cast<const MPrsExpression*>(statements[1]->operands[0]));
    const int32_t value = processor->evaluateInt(static_cast<const MPrsExpression*>(statements[2]->operands[0]));
    EXPECT_EQ(allocations.count(), 0);
    // 1.0 / 0.0 prints as "inf", the cell outside the array adds nothing, and $i adds the 7.
    EXPECT_STREQ(text, "text inf 7");
    EXPECT_FALSE(equal) << "~a <= ~b is false";
    // random(7, 100) gives at least 7, and the array read outside its bounds adds 0.
    EXPECT_GE(value, 7);
    EXPECT_NE(warning(), "") << "the out-of-bounds reads warned";
}

} // namespace
