/*
 * Builds statement and expression trees straight through a program's node constructors and checks
 * what they fold to, what running them leaves in registers, tables and flags, and which shortcut
 * forms a modulate block qualifies for. A test hands build a lambda; build stores it in the
 * scripted compiler, attaches that compiler to the program and compiles a dummy text, so the
 * lambda runs inside compile. The test then sets registers, runs a block or start, and reads the
 * raw words back. The fixture supplies the pool the tables come from and a presenter whose
 * recorded boxes show the reported errors. Node pointers carried out of a lambda stay readable as
 * long as a block of the program still owns the node.
 */
#include "engine/modlang/mod_program.h"

#include "engine/memory/pool_mem.h"

#include "platform/presenter/message_box_presenter.h"
#include "testsupport/allocation_counter.h"
#include "testsupport/python_oracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using qv::platform::HeadlessPresenter;

namespace {

// Stands in for the grammar: the test's actions build the tree through the
// program's node constructors, as the grammar's actions would.
class ScriptedCompiler : public ModProgramCompiler {
public:
    // Filled by build before the compile that uses it. An empty function would throw
    // std::bad_function_call when compile calls it.
    std::function<void(ModProgram&)> actions;
    // The text is left unread: the tree depends on the actions alone.
    void compile(ModProgram& program, std::string_view) override { actions(program); }
};

// Comparing words tells 0.0 from -0.0 and lets a NaN equal itself, neither of which a float
// comparison does. 1.0f becomes 0x3F800000.
uint32_t wordOf(float x) { return std::bit_cast<uint32_t>(x); }

// Programs are locals of the test bodies, so they are destroyed before the fixture's pool and
// compiler, which they were given by address.
class ModProgramTest : public testing::Test {
protected:
    // The presenter has to be in place before a test compiles anything, because messages() finds a
    // report there.
    void SetUp() override
    {
        presenter = std::make_shared<HeadlessPresenter>(false);
        // The fixture keeps its own share of the presenter, so messages() can read the boxes while
        // the scope has it installed.
        scopedPresenter.emplace(presenter);
        // The pool gets its room before a program asks for a table. The exhausted-pool test brings
        // a pool of its own instead.
        pool.reserve(64 * 1024);
    }
    // Emptying the optional ends the scope here, while the fixture still holds the presenter.
    void TearDown() override { scopedPresenter.reset(); }

    // Compiles the actions into the program and answers compile's result.
    int build(ModProgram& program, std::function<void(ModProgram&)> actions)
    {
        // One compiler serves all the programs of a test. A later build overwrites the actions of
        // an earlier one, which does not disturb a program already compiled: its tree is built by
        // then.
        compiler.actions = std::move(actions);
        // Must come before compile, which would otherwise give the text to whatever compiler the
        // program had.
        program.setCompiler(&compiler);
        // The text has to be non-empty: for an empty or null one compile answers -1 and leaves the
        // blocks as they were, so the actions would have no effect.
        return program.compile("program text");
    }

    // Returns the boxes shown since SetUp, oldest first, not just those of the latest compile. A
    // test that compiles twice sees the reports of both.
    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        for (const auto& box : presenter->shown())
            texts.push_back(box.text);
        return texts;
    }

    std::shared_ptr<HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    BPoolMemInstance<PMThreadSync::None> pool;
    ScriptedCompiler compiler;
};

// $a := <expression>, as the modulate block.
void assignA(ModProgram& p, ModPExpression* e) { p.setBlock(p.makeAssign(ModProgram::kA, e), 'm'); }

// Comparisons and logic fold to the integer 0 or 1 stored as the node's raw word, arithmetic to
// the bits of a float. Running the block must then bring the same word into $a, so an assignment
// copies the word without converting it.
TEST_F(ModProgramTest, ConstantOperatorsFoldIntoIntegerWords)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float left;
        float right;
        char op;
        uint32_t word;
    };
    // The last column holds bits, not a number: 6 / 3 gives 2.0f, which is 0x40000000, while 2 < 3
    // gives 0x00000001, a tiny subnormal when read as a float.
    const Case cases[] = {
        {2, 3, '<', 0x00000001}, // the integer 1, not 1.0f
        {3, 2, '<', 0},
        {2, 2, 'l', 1},
        {2, 2, '=', 1},
        {2, 3, '#', 1},
        {nan, 1, '<', 1}, // not (NaN >= 1)
        {nan, 1, '=', 1}, // neither less nor greater
        {1, 0, '&', 0},
        {0, -0.0f, '|', 1}, // -0.0 is a non-zero word
        {6, 3, '/', wordOf(2.0f)},
        {6, 3, '-', wordOf(3.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.op) + " " + std::to_string(c.left) + " " + std::to_string(c.right));
        ModProgram p(&pool);
        // Carried out of the actions for the checks below. It stays valid because assignA gives
        // the node an owner; a node without one is deleted when the compile ends.
        ModPExpression* folded = nullptr;
        ASSERT_EQ(build(p,
                        [&](ModProgram& q) {
                            // C++ leaves open which of the two makeConstant calls runs first. That
                            // does no harm, since each result goes to its side by position.
                            folded = q.makeBinary(q.makeConstant(c.left), q.makeConstant(c.right), c.op);
                            assignA(q, folded);
                        }),
                  0);
        // Stops the test before the dereferences below if the operator was refused.
        ASSERT_NE(folded, nullptr);
        EXPECT_TRUE(folded->isConstant());
        // A folded node keeps no operands: its word is the whole result.
        EXPECT_EQ(folded->left, nullptr);
        EXPECT_EQ(folded->word, c.word);
        p.run(ModProgram::kModulate);
        // Compared as words, because 0x00000001 and 0 are hard to tell apart in float arithmetic
        // and a NaN would not equal itself.
        EXPECT_EQ(p.registerWord(ModProgram::kA), c.word);
    }
}

// Registers and constants are read in place by their parent: every form of
// the operands (register, constant, a computed value) must give the words of
// the folded form, with the left operand on the left.
TEST_F(ModProgramTest, EveryOperandFormGivesTheFoldedWords)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 6 and 3 show swapped operands in - and /: 3 against -3, 2 against 0.5. -0.0 equals zero as a
    // float but is a non-zero word for & and |. NaN tests the comparisons, and 1 with 0 gives a
    // division by zero and one zero word.
    const float pairs[][2] = {{6.0f, 3.0f}, {-0.0f, 2.5f}, {nan, 1.0f}, {1.0f, 0.0f}};
    // The numeric values appear in the trace text: "forms 02" is a register on the left and a
    // computed value on the right.
    enum Form { kRegister, kConstant, kComputed };
    // $b and $c hold the operands, $d minus the left one (for "-$d").
    const auto operand = [](ModProgram& q, Form form, int reg, float value) -> ModPExpression* {
        if (form == kRegister)
            return q.makeRegisterRead(reg);
        if (form == kConstant)
            return q.makeConstant(value);
        // A computed operand is the negation of a register that holds the value with its sign
        // flipped. The register passed in serves here just to tell the sides apart: $b means left
        // and picks $d, anything else picks $in. For a left operand of 6, $d holds -6 and the node
        // yields 6.
        return q.makeUnary(q.makeRegisterRead(reg == ModProgram::kB ? ModProgram::kD : ModProgram::kIn), '-');
    };
    // Twelve operators, four pairs and nine combinations of forms make 432 small programs, each
    // compared with the word the folded form gave.
    for (const char op : std::string("+-*/<>lg=#&|")) {
        for (const auto& pair : pairs) {
            // The folded node has no owner: the compile's end deletes it.
            ModProgram folded(&pool);
            // Stays 0 if the assertion inside the actions fails, since ASSERT_TRUE returns from
            // the lambda and not from the test.
            uint32_t expected = 0;
            build(folded, [&](ModProgram& q) {
                ModPExpression* constant = q.makeBinary(q.makeConstant(pair[0]), q.makeConstant(pair[1]), op);
                ASSERT_TRUE(constant && constant->isConstant());
                // The word is copied while the actions still run, so nothing reads the node after
                // the compile.
                expected = constant->word;
            });
            for (const Form left : {kRegister, kConstant, kComputed}) {
                // With a constant on both sides the tree folds again, so that combination checks
                // the folded word after it has gone through a run.
                for (const Form right : {kRegister, kConstant, kComputed}) {
                    SCOPED_TRACE(std::string(1, op) + " " + std::to_string(pair[0]) + " " + std::to_string(pair[1])
                                 + " forms " + std::to_string(left) + std::to_string(right));
                    ModProgram p(&pool);
                    ASSERT_EQ(build(p,
                                    [&](ModProgram& q) {
                                        // The two operands never share a register, so whichever is
                                        // built first, left and right stay apart.
                                        assignA(q, q.makeBinary(operand(q, left, ModProgram::kB, pair[0]),
                                                                operand(q, right, ModProgram::kC, pair[1]), op));
                                    }),
                              0);
                    // All four registers are set whatever the forms are. Those the tree does not
                    // read make no difference to the result.
                    p.setRegisterValue(ModProgram::kB, pair[0]);
                    p.setRegisterValue(ModProgram::kC, pair[1]);
                    // Flipping the top bit changes the sign alone, for NaN and zeros too: -0.0 is
                    // 0x80000000 and becomes 0, and the '-' node has to turn it back. Working on
                    // the word keeps a NaN's other bits as they are.
                    p.setRegisterWord(ModProgram::kD, wordOf(pair[0]) ^ 0x80000000u);
                    p.setRegisterWord(ModProgram::kIn, wordOf(pair[1]) ^ 0x80000000u);
                    p.run(ModProgram::kModulate);
                    EXPECT_EQ(p.registerWord(ModProgram::kA), expected);
                }
            }
        }
    }
    // The unary functions on a register, a constant and a computed operand.
    for (const char function : std::string("!-cabufn1234")) {
        // The flag changes what some functions give: for 0.25, 'f' yields 0.25 or 0.75 and 'n'
        // yields 0.25 or -0.25. The operand forms therefore have to agree in both states.
        for (const bool inverted : {false, true}) {
            SCOPED_TRACE(std::string(1, function) + (inverted ? " inverted" : ""));
            ModProgram p(&pool);
            build(p, [&](ModProgram& q) {
                // No expected value is spelled out. The register form goes to $a, the constant
                // form to $c and the computed form to $d, and the three are compared with one
                // another.
                ModPStatement* list =
                    q.makeAssign(ModProgram::kA, q.makeUnary(q.makeRegisterRead(ModProgram::kB), function));
                // '!', '-' and 'c' fold a constant during the compile, whereas 'b' is left as a
                // node for the run, so this statement takes both routes depending on the function.
                list = q.appendStatement(list, q.makeAssign(ModProgram::kC, q.makeUnary(q.makeConstant(0.3f), function)));
                list = q.appendStatement(
                    list, q.makeAssign(ModProgram::kD,
                                       q.makeUnary(q.makeUnary(q.makeRegisterRead(ModProgram::kIn), '-'), function)));
                q.setBlock(list, 'm');
            });
            // Set after the compile, yet it must still take effect: the flag is read when the
            // block runs and is not built into the tree.
            p.setFlags(inverted ? ModProgram::kInvertedFlag : 0);
            p.setRegisterValue(ModProgram::kB, 0.3f);
            // The computed operand negates this, so 'function' sees 0.3 as in the other two
            // statements.
            p.setRegisterValue(ModProgram::kIn, -0.3f);
            p.run(ModProgram::kModulate);
            // An exact match of words: a rounding difference between the operand forms would fail
            // here.
            EXPECT_EQ(p.registerWord(ModProgram::kA), p.registerWord(ModProgram::kC));
            EXPECT_EQ(p.registerWord(ModProgram::kD), p.registerWord(ModProgram::kC));
        }
    }
}

// The folded constants are read straight from their nodes. The 'b' node has to stay a function,
// and its value shows up in $d after a run.
TEST_F(ModProgramTest, UnaryFoldsOnlyNotNegateAndCube)
{
    ModProgram p(&pool);
    ModPExpression *notZero = nullptr, *negated = nullptr, *cubed = nullptr, *bipolar = nullptr;
    build(p, [&](ModProgram& q) {
        // Logical not looks at the word: 0.0f is the zero word, so the result is the integer 1.
        notZero = q.makeUnary(q.makeConstant(0.0f), '!');
        negated = q.makeUnary(q.makeConstant(2.0f), '-');
        cubed = q.makeUnary(q.makeConstant(2.0f), 'c');
        bipolar = q.makeUnary(q.makeConstant(0.75f), 'b');
        // Each node goes into a statement so that the program owns it. The pointers are read after
        // the compile, when nodes without an owner are gone.
        ModPStatement* list = q.makeAssign(ModProgram::kA, notZero);
        list = q.appendStatement(list, q.makeAssign(ModProgram::kB, negated));
        list = q.appendStatement(list, q.makeAssign(ModProgram::kC, cubed));
        list = q.appendStatement(list, q.makeAssign(ModProgram::kD, bipolar));
        q.setBlock(list, 'm');
    });
    EXPECT_TRUE(notZero->isConstant());
    EXPECT_EQ(notZero->word, 1u);
    EXPECT_EQ(negated->word, wordOf(-2.0f));
    EXPECT_EQ(cubed->word, wordOf(8.0f));
    EXPECT_FALSE(bipolar->isConstant());
    p.run(ModProgram::kModulate);
    // 'b' maps 0..1 onto -1..1: 2 * 0.75 - 1 = 0.5.
    EXPECT_FLOAT_EQ(p.registerValue(ModProgram::kD), 0.5f);
    // The folded 1 is a denormal as a float: adding 1.0 gives 1.0 plus it.
    EXPECT_EQ(p.registerValue(ModProgram::kA) + 1.0f, 1.0f);
}

// One tree is run twice with just the flag changed in between, so the different results come from
// the run and not from a new compile.
TEST_F(ModProgramTest, RegistersFunctionsAndTheInvertedFlag)
{
    ModProgram p(&pool);
    build(p, [](ModProgram& q) {
        // Statements run in list order: $b has to be written here before the next statement copies
        // it into $a.
        ModPStatement* list = q.makeAssign(ModProgram::kB, q.makeConstant(0.75f));
        list = q.appendStatement(list, q.makeAssign(ModProgram::kA, q.makeRegisterRead(ModProgram::kB)));
        list = q.appendStatement(
            list, q.makeAssign(ModProgram::kC, q.makeUnary(q.makeRegisterRead(ModProgram::kSignal), 'f')));
        list = q.appendStatement(
            list, q.makeAssign(ModProgram::kD, q.makeUnary(q.makeRegisterRead(ModProgram::kSignal), 'n')));
        list = q.appendStatement(list, q.makeAssign(ModProgram::kOut, q.makeLetter('i')));
        q.setBlock(list, 'm');
        // An unknown letter or operator gives null instead of a node. The three calls come after
        // setBlock, so the block is already complete.
        EXPECT_EQ(q.makeLetter('x'), nullptr);
        EXPECT_EQ(q.makeUnary(q.makeConstant(1.0f), 'z'), nullptr);
        EXPECT_EQ(q.makeBinary(q.makeConstant(1.0f), q.makeConstant(1.0f), '%'), nullptr);
    });
    p.setRegisterValue(ModProgram::kSignal, 0.25f);
    p.run(ModProgram::kModulate);
    EXPECT_EQ(p.registerValue(ModProgram::kA), 0.75f);
    EXPECT_EQ(p.registerValue(ModProgram::kC), 0.25f); // flip leaves x when not inverted
    EXPECT_EQ(p.registerValue(ModProgram::kD), 0.25f);
    EXPECT_EQ(p.registerValue(ModProgram::kOut), 1.0f);
    // Now 'f' gives 1 - 0.25 = 0.75, 'n' changes the sign and the letter 'i' turns from 1 to -1.
    p.setFlags(ModProgram::kInvertedFlag);
    p.run(ModProgram::kModulate);
    EXPECT_EQ(p.registerValue(ModProgram::kC), 0.75f);
    EXPECT_EQ(p.registerValue(ModProgram::kD), -0.25f);
    EXPECT_EQ(p.registerValue(ModProgram::kOut), -1.0f);
}

// The gate sets the tail flag for values of at least 1.0 and clears it otherwise. NaN fails the
// comparison and clears it. 3e38 lies far beyond the range of an int, so it passes just because
// the test is made on the float.
TEST_F(ModProgramTest, GateDecidesInFloat)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float value;
        bool tail;
    } cases[] = {{0.9f, false}, {1.2f, true}, {-3.5f, false}, {1.0f, true}, {nan, false}, {3e38f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ModProgram p(&pool);
        build(p, [&](ModProgram& q) { q.setBlock(q.makeGate(q.makeRegisterRead(ModProgram::kSignal)), 'm'); });
        // The flag starts as the opposite of what is expected, so in each case the gate has to
        // change it; a gate that did nothing would fail.
        p.setFlags(c.tail ? 0 : ModProgram::kTailFlag);
        p.setRegisterValue(ModProgram::kSignal, c.value);
        p.run(ModProgram::kModulate);
        EXPECT_EQ((p.flags() & ModProgram::kTailFlag) != 0, c.tail);
    }
}

// A condition holds when any bit of its word is set. This suits comparisons, which yield the
// integers 0 and 1, and it makes -0.0 true.
TEST_F(ModProgramTest, IfTestsTheWordNotTheFloat)
{
    ModProgram p(&pool);
    build(p, [](ModProgram& q) {
        ModPStatement* thenList = q.makeAssign(ModProgram::kA, q.makeConstant(1.0f));
        ModPStatement* elseList = q.makeAssign(ModProgram::kA, q.makeConstant(2.0f));
        q.setBlock(q.makeIf(q.makeRegisterRead(ModProgram::kSignal), thenList, elseList), 'm');
        // A missing list runs nothing.
        q.setBlock(q.makeIf(q.makeConstant(0.0f), q.makeAssign(ModProgram::kB, q.makeConstant(5.0f)), nullptr),
                   'n');
    });
    // As a float this equals 0.0, so a float test would take the else list and leave 2 in $a.
    p.setRegisterWord(ModProgram::kSignal, 0x80000000u); // -0.0
    p.run(ModProgram::kModulate);
    EXPECT_EQ(p.registerValue(ModProgram::kA), 1.0f);
    // The zero word is the one value that takes the else list.
    p.setRegisterValue(ModProgram::kSignal, 0.0f);
    p.run(ModProgram::kModulate);
    EXPECT_EQ(p.registerValue(ModProgram::kA), 2.0f);
    p.run(ModProgram::kNote);
    // Still zero: the condition is false, so the 5 of the then list is not stored and the null
    // else list is passed over.
    EXPECT_EQ(p.registerValue(ModProgram::kB), 0.0f);
}

// make_table($c), then writes at the given indices and values.
void tableProgram(ModProgram& q, std::initializer_list<std::pair<float, float>> writes)
{
    // The declaration comes first because a write to a register without a table is ignored.
    ModPStatement* list = q.makeTableDeclaration(ModProgram::kC);
    for (const auto& [index, value] : writes)
        list = q.appendStatement(
            list, q.makeTableWrite(ModProgram::kC, q.makeConstant(index), q.makeConstant(value)));
    // The letter 'i' makes this the init block, so the table exists after run(kInit) or start, not
    // right after the compile.
    q.setBlock(list, 'i');
}

TEST_F(ModProgramTest, TableWritesClampIndexAndValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ModProgram p(&pool);
    build(p, [&](ModProgram& q) {
        tableProgram(q, {{200.0f, 0.5f}, {-4.0f, -0.25f}, {7.9f, 3.0f}, {nan, -5.0f}, {3e9f, 0.125f}});
    });
    p.run(ModProgram::kInit);
    const float* t = p.table(ModProgram::kC);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t[128], 0.125f); // 200, then 3e9, both clamp to 128
    EXPECT_EQ(t[0], -1.0f);    // -4 lands in 0; NaN too, and -5 is stored as -1
    EXPECT_EQ(t[7], 1.0f);     // 7.9 truncates to 7, 3 is stored as 1
    // Entry 8 keeps the zero of a new table, which shows that 7.9 was cut down and not rounded up.
    EXPECT_EQ(t[8], 0.0f);
}

// A declaration for a register that already has a table does nothing. If it made a new one, entry
// 5 would be back at zero after the second declaration.
TEST_F(ModProgramTest, TableDeclarationKeepsAnExistingTable)
{
    ModProgram p(&pool);
    build(p, [](ModProgram& q) {
        ModPStatement* list = q.makeTableDeclaration(ModProgram::kC);
        list = q.appendStatement(list, q.makeTableWrite(ModProgram::kC, q.makeConstant(5.0f), q.makeConstant(0.5f)));
        list = q.appendStatement(list, q.makeTableDeclaration(ModProgram::kC));
        // A write to a register that is no table changes nothing.
        list = q.appendStatement(list, q.makeTableWrite(ModProgram::kD, q.makeConstant(1.0f), q.makeConstant(1.0f)));
        q.setBlock(list, 'i');
    });
    p.run(ModProgram::kInit);
    // The mask has one bit for each register. The write to $d has not set $d's bit, so a write
    // does not create a table.
    EXPECT_EQ(p.tableMask(), 1u << ModProgram::kC);
    EXPECT_EQ(p.table(ModProgram::kC)[5], 0.5f);
    EXPECT_EQ(p.table(ModProgram::kD), nullptr);
    EXPECT_EQ(p.registerWord(ModProgram::kD), 0u);
}

// The input is held within 0..1 and multiplied by 127 to give a position, and the result is mixed
// from the entries on either side. An input of 0.5 gives position 63.5, halfway between entries 63
// and 64.
TEST_F(ModProgramTest, LookupInterpolatesOver127StepsOfTheTable)
{
    ModProgram p(&pool);
    build(p, [](ModProgram& q) {
        q.setBlock(q.makeTableDeclaration(ModProgram::kC), 'i');
        q.setBlock(q.makeAssign(ModProgram::kOut,
                                q.makeTableLookup(ModProgram::kC, q.makeRegisterRead(ModProgram::kSignal))),
                   'm');
    });
    // Start runs the init block that creates the table; the pointer taken below would be null
    // without it.
    p.start();
    float* t = p.table(ModProgram::kC);
    ASSERT_NE(t, nullptr);
    // Must follow start, which leaves the new table zeroed: the ramp is written because $c is in
    // table mode by now.
    p.resetRegisters(); // the ramp j / 128
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // lastInput is the input after clamping, so 7 is remembered as 1, and both -3 and NaN as 0.
    const struct {
        float input;
        float expected;
        float lastInput;
    } cases[] = {
        {1.0f, 127.0f / 128.0f, 1.0f}, // entry 127 exactly
        {0.5f, 63.5f / 128.0f, 0.5f},  // 127x / 128
        {-3.0f, 0.0f, 0.0f},
        {nan, 0.0f, 0.0f},
        {7.0f, 127.0f / 128.0f, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        p.setRegisterValue(ModProgram::kSignal, c.input);
        p.run(ModProgram::kModulate);
        EXPECT_FLOAT_EQ(p.registerValue(ModProgram::kOut), c.expected);
        EXPECT_EQ(p.lastTableInput(), c.lastInput);
    }
    t[127] = 0.3f;
    t[128] = 123.0f;
    p.setRegisterValue(ModProgram::kSignal, 1.0f);
    p.run(ModProgram::kModulate);
    EXPECT_EQ(p.registerValue(ModProgram::kOut), 0.3f);
}

// The checks pin down an order: registers are cleared, the init block runs, and the modulate block
// runs once with $signal at 0 and $intensity at 1.
TEST_F(ModProgramTest, StartRunsTheOwnersSetUp)
{
    ModProgram p(&pool);
    build(p, [](ModProgram& q) {
        ModPStatement* init = q.makeTableDeclaration(ModProgram::kC);
        init = q.appendStatement(init, q.makeAssign(ModProgram::kA, q.makeConstant(4.0f)));
        q.setBlock(init, 'i');
        q.setBlock(q.makeAssign(ModProgram::kOut, q.makeBinary(q.makeRegisterRead(ModProgram::kIntensity),
                                                               q.makeRegisterRead(ModProgram::kSignal), '+')),
                   'm');
    });
    // Left-over values, so that the zeros expected after start prove a reset.
    p.setRegisterValue(ModProgram::kB, 9.0f);
    p.setRegisterValue(ModProgram::kSignal, 9.0f);
    p.start();
    EXPECT_EQ(p.registerValue(ModProgram::kB), 0.0f);
    // The 4 comes from the init block. It would be lost if the registers were cleared after that
    // block instead of before it.
    EXPECT_EQ(p.registerValue(ModProgram::kA), 4.0f);
    EXPECT_EQ(p.registerWord(ModProgram::kSignal), 0u);
    // The sum is 1 + 0, and $out holds it because start itself ran the modulate block.
    EXPECT_EQ(p.registerValue(ModProgram::kOut), 1.0f);
    EXPECT_TRUE(p.flags() & ModProgram::kPrimedFlag);
    // The table made by the init block starts zeroed.
    EXPECT_EQ(p.table(ModProgram::kC)[64], 0.0f);
}

// Table mode belongs to the program's registers and survives a new compile. The constructors of
// the next tree therefore refuse to read or assign $c as a plain number.
TEST_F(ModProgramTest, ATableRegisterRefusesDirectAccessInTheNextProgram)
{
    ModProgram p(&pool);
    ASSERT_EQ(build(p, [](ModProgram& q) { q.setBlock(q.makeTableDeclaration(ModProgram::kC), 'i'); }), 0);
    // Running the init block puts $c into table mode, the state the second compile finds.
    p.start();
    ASSERT_TRUE(p.inTableMode(ModProgram::kC));
    EXPECT_TRUE(messages().empty());

    // Starts non-null so that the null expected below must have come from the constructor. The
    // made-up address is replaced before anything could follow it.
    ModPExpression* read = reinterpret_cast<ModPExpression*>(1);
    ModPStatement* assign = reinterpret_cast<ModPStatement*>(1);
    // The compile answers 0 although statements are refused: the refusals show in the messages and
    // not in the result.
    ASSERT_EQ(build(p,
                    [&](ModProgram& q) {
                        read = q.makeRegisterRead(ModProgram::kC);
                        assign = q.makeAssign(ModProgram::kC, q.makeConstant(1.0f));
                        // The refused statement is left out; the rest of the
                        // program is built and runs.
                        ModPStatement* list = q.appendStatement(assign, q.makeAssign(ModProgram::kA, read));
                        // Both statements before this one are null, so appending passes over them
                        // and this one becomes the head of the list.
                        list = q.appendStatement(list, q.makeAssign(ModProgram::kB, q.makeConstant(2.0f)));
                        q.setBlock(list, 'm');
                    }),
              0);
    EXPECT_EQ(read, nullptr);
    EXPECT_EQ(assign, nullptr);
    const std::string expected = std::string("Error: ") + ModProgram::kTableModeMessage;
    // One report for the read and one for the assignment to $c. The assignment to $a, which gets a
    // null expression, is dropped without a report of its own.
    EXPECT_EQ(messages(), (std::vector<std::string>{expected, expected}));
    p.run(ModProgram::kModulate);
    EXPECT_EQ(p.registerValue(ModProgram::kB), 2.0f);
    EXPECT_EQ(p.registerValue(ModProgram::kA), 0.0f);
    // A table write to it is still allowed.
    EXPECT_NE(p.table(ModProgram::kC), nullptr);
}

// A null operand travels upwards: the binary node becomes null, then the assignment that would
// have held it, and appendStatement skips the null. The constructors can thus be nested without a
// check at each step.
TEST_F(ModProgramTest, AMissingOperandDropsItsWholeStatement)
{
    ModProgram p(&pool);
    build(p, [](ModProgram& q) {
        ModPExpression* refused = q.makeLetter('q');
        ModPStatement* list = q.makeAssign(ModProgram::kA, q.makeBinary(q.makeConstant(1.0f), refused, '+'));
        // The missing condition drops the gate of the then list as well. Had it run, its 5.0 would
        // have set the tail flag tested at the end.
        list = q.appendStatement(list, q.makeIf(q.makeUnary(refused, 'a'), q.makeGate(q.makeConstant(5.0f)), nullptr));
        list = q.appendStatement(list, q.makeAssign(ModProgram::kB, q.makeConstant(3.0f)));
        list = q.appendStatement(list, q.makeTableWrite(ModProgram::kC, q.makeConstant(1.0f), refused));
        q.setBlock(list, 'm');
    });
    const ModPStatement* first = p.block(ModProgram::kModulate);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->reg, ModProgram::kB);
    // Three statements of four are gone and leave no empty places in the list.
    EXPECT_EQ(first->next, nullptr);
    p.run(ModProgram::kModulate);
    EXPECT_EQ(p.registerValue(ModProgram::kB), 3.0f);
    EXPECT_EQ(p.flags() & ModProgram::kTailFlag, 0);
}

// A report during a compile empties all four blocks, including the note block of the compile
// before. The result is still 0, so callers cannot tell a failed text by it.
TEST_F(ModProgramTest, AReportedErrorLeavesNothingToRun)
{
    ModProgram p(&pool);
    // Gives the program a note block that the failing compile does not touch itself, to show that
    // it is cleared all the same.
    ASSERT_EQ(build(p, [](ModProgram& q) { q.setBlock(q.makeAssign(ModProgram::kA, q.makeConstant(1.0f)), 'n'); }),
              0);
    ASSERT_NE(p.block(ModProgram::kNote), nullptr);
    ASSERT_EQ(build(p,
                    [](ModProgram& q) {
                        q.setBlock(q.makeAssign(ModProgram::kB, q.makeConstant(2.0f)), 'i');
                        q.setBlock(q.makeAssign(ModProgram::kB, q.makeConstant(3.0f)), 'i'); // replaces
                        // This tree is given to no statement, as when a parse stops halfway. The
                        // compile's end has to dispose of it.
                        q.makeBinary(q.makeRegisterRead(ModProgram::kA), q.makeConstant(1.0f), '+');
                        q.reportError("parse error");
                        q.reportError("':=' expected");
                    }),
              0);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(p.block(ModProgram::Block(b)), nullptr) << b;
    // Both reports are shown, in the order made: the first one does not stop the actions.
    EXPECT_EQ(messages(), (std::vector<std::string>{"Error: parse error", "Error: ':=' expected"}));
}

TEST_F(ModProgramTest, SetBlockLettersAndEmptyTexts)
{
    ModProgram p(&pool);
    build(p, [](ModProgram& q) {
        q.setBlock(q.makeAssign(ModProgram::kA, q.makeConstant(1.0f)), 'm');
        q.setBlock(q.makeAssign(ModProgram::kA, q.makeConstant(2.0f)), 'x'); // ignored, freed at the end
    });
    // Kept to prove by its address that the two refused texts below leave the block in place
    // rather than building an equal one.
    const ModPStatement* main = p.block(ModProgram::kModulate);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(p.block(ModProgram::kInit), nullptr);
    // An empty or null text is turned away with -1 before the blocks are touched. That differs
    // from a failed compile, which answers 0 and empties them.
    EXPECT_EQ(p.compile(""), -1);
    EXPECT_EQ(p.compile(nullptr), -1);
    EXPECT_EQ(p.block(ModProgram::kModulate), main);
    // A later compile replaces the block of a letter and frees the old one.
    build(p, [](ModProgram& q) { q.setHandler(q.makeAssign(ModProgram::kA, q.makeConstant(6.0f)), 'm'); });
    p.run(ModProgram::kModulate);
    EXPECT_EQ(p.registerValue(ModProgram::kA), 6.0f);
}

// Without memory for the table the declaration has no effect. The writes and lookups that follow
// find a register without a table, and the lookup yields the zero word.
TEST_F(ModProgramTest, AnExhaustedPoolLeavesTheRegisterOutOfTableMode)
{
    // Declared before the program, so it is destroyed after it.
    BPoolMemInstance<PMThreadSync::None> full;
    full.setFixed(true); // no pages, never grows
    ModProgram p(&full);
    build(p, [](ModProgram& q) {
        tableProgram(q, {{3.0f, 0.5f}});
        q.setBlock(q.makeAssign(ModProgram::kOut,
                                q.makeTableLookup(ModProgram::kC, q.makeConstant(0.5f))),
                   'm');
    });
    // A non-zero start value, so the zero expected at the end shows that $c was reset like an
    // ordinary register.
    p.setRegisterValue(ModProgram::kC, 0.25f);
    p.start();
    EXPECT_FALSE(p.inTableMode(ModProgram::kC));
    EXPECT_EQ(p.table(ModProgram::kC), nullptr);
    EXPECT_EQ(p.registerWord(ModProgram::kOut), 0u);
    EXPECT_EQ(p.registerValue(ModProgram::kC), 0.0f); // an ordinary register, reset
}

// '1' and '3' are exponential curves with different factors: exp(x * factor + 0.6931472) - 2. At x
// = 0 that is 2 - 2, about 0. '2' and '4' are fed those results and have to lead back to x.
TEST_F(ModProgramTest, EnvelopeTimeConversionsAgreeWithPython)
{
    const std::vector<float> xs = {0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<std::string> expressions;
    for (float x : xs) {
        // to_string writes six decimals, 0.1f as 0.100000. Python calculates in double from that
        // text, one reason the comparison needs a tolerance.
        const std::string v = std::to_string(x);
        // Each expression yields eight bytes: two little-endian floats, the curve of '1' first and
        // that of '3' after it. The inline import keeps it a single expression.
        expressions.push_back("struct.pack('<ff', __import__('math').exp(" + v + "*8.922792+0.6931472)-2, "
                              "__import__('math').exp(" + v + "*9.433565+0.6931472)-2)");
    }
    const std::vector<std::string> expected = zt::pythonBytes(expressions);
    ASSERT_EQ(expected.size(), xs.size());
    for (size_t i = 0; i < xs.size(); ++i) {
        SCOPED_TRACE(xs[i]);
        ModProgram p(&pool);
        build(p, [](ModProgram& q) {
            ModPExpression* x = q.makeRegisterRead(ModProgram::kSignal);
            ModPStatement* list = q.makeAssign(ModProgram::kA, q.makeUnary(x, '1'));
            list = q.appendStatement(
                list, q.makeAssign(ModProgram::kB, q.makeUnary(q.makeRegisterRead(ModProgram::kSignal), '3')));
            // Reads $a, which the first statement of this list has just written, so the order of
            // the statements matters.
            list = q.appendStatement(
                list, q.makeAssign(ModProgram::kC, q.makeUnary(q.makeRegisterRead(ModProgram::kA), '2')));
            list = q.appendStatement(
                list, q.makeAssign(ModProgram::kD, q.makeUnary(q.makeRegisterRead(ModProgram::kB), '4')));
            q.setBlock(list, 'm');
        });
        p.setRegisterValue(ModProgram::kSignal, xs[i]);
        p.run(ModProgram::kModulate);
        // Guards the two copies of four bytes below against a short answer.
        ASSERT_EQ(expected[i].size(), 8u);
        float attack = 0, decay = 0;
        // The bytes were packed little-endian, so copying them straight into a float relies on a
        // host of the same byte order.
        std::memcpy(&attack, expected[i].data(), 4);
        std::memcpy(&decay, expected[i].data() + 4, 4);
        // The bound grows with the value. At x = 1 the first curve is about 15000, which allows
        // about 0.03; near zero the fixed 1e-5 applies.
        EXPECT_NEAR(p.registerValue(ModProgram::kA), attack, 1e-5 + 2e-6 * attack);
        EXPECT_NEAR(p.registerValue(ModProgram::kB), decay, 1e-5 + 2e-6 * decay);
        // "2" and "4" invert "1" and "3".
        EXPECT_NEAR(p.registerValue(ModProgram::kC), xs[i], 2e-6);
        EXPECT_NEAR(p.registerValue(ModProgram::kD), xs[i], 2e-6);
    }
}

// Covers a lookup, a comparison, a branch and a gate in one block. Memory may be taken while the
// program is compiled and started, but not by the hundred runs counted here.
TEST_F(ModProgramTest, TheModulateBlockNeverAllocates)
{
    ModProgram p(&pool);
    build(p, [](ModProgram& q) {
        q.setBlock(q.makeTableDeclaration(ModProgram::kC), 'i');
        ModPExpression* looked = q.makeTableLookup(ModProgram::kC, q.makeRegisterRead(ModProgram::kSignal));
        ModPStatement* list = q.makeAssign(ModProgram::kA, looked);
        list = q.appendStatement(
            list, q.makeIf(q.makeBinary(q.makeRegisterRead(ModProgram::kA), q.makeConstant(0.5f), '>'),
                           q.makeGate(q.makeConstant(1.0f)), q.makeGate(q.makeConstant(0.0f))));
        q.setBlock(list, 'm');
    });
    // Creates the table before the counter exists, so its memory is not counted.
    p.start();
    p.resetRegisters(); // the ramp: the lookup at 0.9 is above 0.5
    // Position 0.9 * 127 = 114.3 on the ramp j / 128 gives about 0.893, so the comparison picks
    // the then list.
    p.setRegisterValue(ModProgram::kSignal, 0.9f);
    zt::CountAllocations counter;
    for (int i = 0; i < 100; ++i)
        p.run(ModProgram::kModulate);
    EXPECT_EQ(counter.count(), 0);
    // Proves that the runs did their work: the zeroed table at start leads to gate(0), so the flag
    // must come from a lookup above 0.5.
    EXPECT_TRUE(p.flags() & ModProgram::kTailFlag);
}

// Which modulate blocks the output stage may shortcut: the scaled-signal
// form ($out := $in + X × $intensity, X finite for a bounded $signal) and
// pure ticks (only $out written, $out never read, no table written).
TEST_F(ModProgramTest, TheShortcutFormsAreRecognisedOnlyWhereTheyHold)
{
    using P = ModProgram;
    using Build = std::function<ModPExpression*(ModProgram&)>;
    // Gives back a builder and not a node, because a node belongs to the program whose compile
    // made it. Each case calls the builder inside its own compile.
    const auto reg = [](int r) { return [r](ModProgram& q) { return q.makeRegisterRead(r); }; };
    const auto scaledSum = [](Build x, bool swap) {
        // Captured by value: the builder is called long after scaledSum has returned and its
        // parameters are gone.
        return [x, swap](ModProgram& q) {
            // Swapping turns round both the product and the sum, so the form must be recognised
            // with its operands in either order.
            ModPExpression* product = swap ? q.makeBinary(q.makeRegisterRead(P::kIntensity), x(q), '*')
                                           : q.makeBinary(x(q), q.makeRegisterRead(P::kIntensity), '*');
            return swap ? q.makeBinary(product, q.makeRegisterRead(P::kIn), '+')
                        : q.makeBinary(q.makeRegisterRead(P::kIn), product, '+');
        };
    };
    const Build signal = reg(P::kSignal);
    const Build halfFlipped = [](ModProgram& q) {
        return q.makeBinary(q.makeUnary(q.makeUnary(q.makeRegisterRead(P::kSignal), 'f'), 'n'),
                            q.makeConstant(0.5f), '*');
    };
    // Being pure is the weaker condition: some rows are pure without being scaled, none is scaled
    // without being pure.
    struct Case {
        const char* name;
        int target;
        Build expression;
        bool scaled, pure;
    } cases[] = {
        {"$in + $signal * $intensity", P::kOut, scaledSum(signal, false), true, true},
        {"operands swapped", P::kOut, scaledSum(signal, true), true, true},
        {"scaled, flipped, negated", P::kOut, scaledSum(halfFlipped, false), true, true},
        {"a cube of a bounded signal", P::kOut,
         scaledSum([](ModProgram& q) { return q.makeUnary(q.makeRegisterRead(P::kSignal), 'c'); }, false), true,
         true},
        {"a huge constant", P::kOut,
         scaledSum([](ModProgram& q) { return q.makeBinary(q.makeRegisterRead(P::kSignal), q.makeConstant(1e30f), '*'); },
                   false),
         false, true},
        {"a division", P::kOut,
         scaledSum([](ModProgram& q) { return q.makeBinary(q.makeConstant(1.0f), q.makeRegisterRead(P::kSignal), '/'); },
                   false),
         false, true},
        {"another register in X", P::kOut, scaledSum(reg(P::kA), false), false, true},
        {"$intensity in X", P::kOut, scaledSum(reg(P::kIntensity), false), false, true},
        {"written to $a", P::kA, scaledSum(signal, false), false, false},
        {"$in - product", P::kOut,
         [](ModProgram& q) {
             return q.makeBinary(q.makeRegisterRead(P::kIn),
                                 q.makeBinary(q.makeRegisterRead(P::kSignal), q.makeRegisterRead(P::kIntensity), '*'), '-');
         },
         false, true},
        {"reads $out", P::kOut,
         [](ModProgram& q) { return q.makeBinary(q.makeRegisterRead(P::kOut), q.makeConstant(1.0f), '+'); }, false,
         false},
    };
    for (const Case& c : cases) {
        ModProgram p(&pool);
        build(p, [&](ModProgram& q) { q.setBlock(q.makeAssign(c.target, c.expression(q)), 'm'); });
        // Both answers are there straight after the compile, without start or a run.
        EXPECT_EQ(p.addsScaledSignal(), c.scaled) << c.name;
        EXPECT_EQ(p.ticksArePure(), c.pure) << c.name;
    }

    // A second statement, a table write or nothing at all: no shortcut; an
    // if with gates and lookups stays pure.
    ModProgram two(&pool);
    build(two, [&](ModProgram& q) {
        ModPStatement* list = q.makeAssign(P::kOut, scaledSum(signal, false)(q));
        q.setBlock(q.appendStatement(list, q.makeGate(q.makeRegisterRead(P::kSignal))), 'm');
    });
    // The gate is a second statement, which ends the scaled form. It changes a flag and no
    // register, so the ticks stay pure.
    EXPECT_FALSE(two.addsScaledSignal());
    EXPECT_TRUE(two.ticksArePure());
    ModProgram written(&pool);
    build(written, [](ModProgram& q) {
        q.setBlock(q.makeTableDeclaration(P::kC), 'i');
        q.setBlock(q.makeTableWrite(P::kC, q.makeConstant(3.0f), q.makeRegisterRead(P::kSignal)), 'm');
    });
    EXPECT_FALSE(written.ticksArePure());
    ModProgram branching(&pool);
    build(branching, [](ModProgram& q) {
        q.setBlock(q.makeTableDeclaration(P::kC), 'i');
        ModPExpression* looked = q.makeTableLookup(P::kC, q.makeRegisterRead(P::kSignal));
        // Both branches count: one writes $out and the other is a gate, so neither writes another
        // register.
        q.setBlock(q.makeIf(q.makeBinary(looked, q.makeConstant(0.5f), '>'), q.makeAssign(P::kOut, q.makeConstant(1.0f)),
                            q.makeGate(q.makeRegisterRead(P::kIn))),
                   'm');
    });
    EXPECT_TRUE(branching.ticksArePure());
    // Without a compile there is no modulate block, and both answers have to be false.
    ModProgram empty(&pool);
    EXPECT_FALSE(empty.addsScaledSignal());
    EXPECT_FALSE(empty.ticksArePure());
    // A failed compile leaves no shortcut behind.
    build(two, [](ModProgram& q) { q.reportError("stop"); });
    EXPECT_FALSE(two.addsScaledSignal());
    // This program was pure before the failed compile, so the answer must be worked out anew when
    // its blocks are emptied.
    EXPECT_FALSE(two.ticksArePure());
}

// A block that reads a table is run every time, settled or not: the table
// may change between runs without any register changing.
TEST_F(ModProgramTest, ABlockThatReadsATableRunsAgainWhenOnlyTheTableChanged)
{
    using P = ModProgram;
    ModProgram p(&pool);
    ASSERT_EQ(build(p, [](ModProgram& q) {
                  q.setBlock(q.makeTableDeclaration(P::kC), 'i');
                  q.setBlock(q.makeAssign(P::kOut, q.makeTableLookup(P::kC, q.makeRegisterRead(P::kSignal))), 'm');
              }),
              0);
    p.start();
    p.setRegisterValue(P::kSignal, 0.5f);
    p.runModulateUnlessSettled();
    // The second run changes no register, which is the state in which a block without a table
    // could be passed over.
    p.runModulateUnlessSettled();
    // This is 0: the table is still zeroed after start.
    const float before = p.registerValue(P::kOut);
    float* t = p.table(P::kC);
    ASSERT_NE(t, nullptr);
    // With the same value in all entries the lookup gives 0.25 at any position. No register is
    // touched between this and the next run.
    for (int j = 0; j < P::kTableEntries; ++j)
        t[j] = 0.25f;
    p.runModulateUnlessSettled();
    EXPECT_NE(p.registerValue(P::kOut), before);
    EXPECT_EQ(p.registerValue(P::kOut), 0.25f);
}

// The lane form evaluates a one-assignment block node by node over a whole
// block of ticks: for every operator, function, leaf and table lookup it
// must give each tick's $out word as a run of that tick gives it, and the
// latest table input the last tick leaves. Inputs include ±0, subnormals,
// infinities and NaN. Where both sides give a NaN only its being NaN is
// compared: the compiler may swap the operands of a commutative operation,
// which picks the other operand's NaN payload.
TEST_F(ModProgramTest, TheLaneFormGivesTheWordsOfEveryTick)
{
    using P = ModProgram;
    using Build = std::function<ModPExpression*(ModProgram&)>;
    const auto r = [](ModProgram& q, int reg) { return q.makeRegisterRead(reg); };
    std::vector<std::pair<std::string, Build>> forms;
    for (const char op : std::string("+-*/<>lg=#&|")) {
        // The operator gets computed values on both sides, and beneath them two registers, and a
        // register with a constant. One tree thus covers the leaves and the nested case.
        forms.push_back({std::string("binary ") + op, [r, op](ModProgram& q) {
                             return q.makeBinary(q.makeBinary(r(q, P::kSignal), r(q, P::kIn), op),
                                                 q.makeBinary(r(q, P::kIntensity), q.makeConstant(0.5f), op), op);
                         }});
    }
    for (const char fn : std::string("!-abucfn1324")) {
        // Applies the function to a register and to a constant within ($in + fn($signal) *
        // $intensity) - fn(0.3).
        forms.push_back({std::string("unary ") + fn, [r, fn](ModProgram& q) {
                             ModPExpression* scaled =
                                 q.makeBinary(q.makeUnary(r(q, P::kSignal), fn), r(q, P::kIntensity), '*');
                             return q.makeBinary(q.makeBinary(r(q, P::kIn), scaled, '+'),
                                                 q.makeUnary(q.makeConstant(0.3f), fn), '-');
                         }});
    }
    // The rows hold $in, $signal and $intensity. $a is taken from the program's own register, so
    // it has the same value in all lanes.
    forms.push_back({"the inverted sign and a scratch register", [r](ModProgram& q) {
                         return q.makeBinary(q.makeBinary(q.makeLetter('i'), r(q, P::kSignal), '*'), r(q, P::kA), '+');
                     }});
    forms.push_back({"the volume envelope's level", [r](ModProgram& q) {
                         ModPExpression* flipped = q.makeUnary(r(q, P::kSignal), 'f');
                         ModPExpression* scaled = q.makeBinary(
                             q.makeBinary(q.makeConstant(1.0f), flipped, '-'), r(q, P::kIntensity), '*');
                         return q.makeBinary(r(q, P::kIn), q.makeBinary(q.makeConstant(1.0f), scaled, '-'), '*');
                     }});
    // The scaled level with other constants and registers, cubed as the
    // velocity targets are, and one near miss of that shape.
    const auto level = [r](ModProgram& q, int x, int y, int z, float c1, float c2, char outer, bool cubed) {
        // The form is x * (c1 outer (c2 - f(y)) * z). With c1 = 0.75, c2 = 1.25, '-', y = 0.25, z
        // = 0.5 and no inversion, the bracket is 0.75 - 1.0 * 0.5 = 0.25, cubed on request before
        // x is multiplied in.
        ModPExpression* scaled = q.makeBinary(
            q.makeBinary(q.makeConstant(c2), q.makeUnary(r(q, y), 'f'), '-'), r(q, z), '*');
        ModPExpression* shaped = q.makeBinary(q.makeConstant(c1), scaled, outer);
        return q.makeBinary(r(q, x), cubed ? q.makeUnary(shaped, 'c') : shaped, '*');
    };
    forms.push_back({"a level with two constants", [level](ModProgram& q) {
                         return level(q, P::kIn, P::kSignal, P::kIntensity, 0.75f, 1.25f, '-', false);
                     }});
    forms.push_back({"a cubed level from other registers", [level](ModProgram& q) {
                         return level(q, P::kSignal, P::kA, P::kIn, 1.5f, 0.625f, '-', true);
                     }});
    forms.push_back({"a cubed level of the velocity form", [level](ModProgram& q) {
                         return level(q, P::kIn, P::kSignal, P::kIntensity, 1.0f, 1.0f, '-', true);
                     }});
    forms.push_back({"a level that adds", [level](ModProgram& q) {
                         return level(q, P::kIn, P::kSignal, P::kIntensity, 0.75f, 1.25f, '+', false);
                     }});
    // The level of a bipolar source (an LFO on the volume): the scaled
    // level on the source made unipolar, from other registers and
    // constants, and near misses of that shape.
    const auto unipolarLevel = [r](ModProgram& q, int x, int y, int z, float c1, float c2, char inner,
                                   char outer) {
        // The source first passes through 'n' and then through the inner function, 'u' for the
        // proper shape and 'b' for a near miss. 'u' takes -1 to 0, so a source at -1 leaves the
        // full c2 to be scaled by z.
        ModPExpression* shaped = q.makeUnary(q.makeUnary(r(q, y), 'n'), inner);
        ModPExpression* scaled =
            q.makeBinary(q.makeBinary(q.makeConstant(c2), shaped, '-'), r(q, z), '*');
        return q.makeBinary(r(q, x), q.makeBinary(q.makeConstant(c1), scaled, outer), '*');
    };
    forms.push_back({"the level of a bipolar source", [unipolarLevel](ModProgram& q) {
                         return unipolarLevel(q, P::kIn, P::kSignal, P::kIntensity, 1.0f, 1.0f, 'u', '-');
                     }});
    forms.push_back({"a bipolar source's level from other registers", [unipolarLevel](ModProgram& q) {
                         return unipolarLevel(q, P::kSignal, P::kA, P::kIn, 0.75f, 1.25f, 'u', '-');
                     }});
    forms.push_back({"a bipolar source's level that adds", [unipolarLevel](ModProgram& q) {
                         return unipolarLevel(q, P::kIn, P::kSignal, P::kIntensity, 1.0f, 1.0f, 'u', '+');
                     }});
    forms.push_back({"a bipolar source's level made bipolar", [unipolarLevel](ModProgram& q) {
                         return unipolarLevel(q, P::kIn, P::kSignal, P::kIntensity, 1.0f, 1.0f, 'b', '-');
                     }});
    // The moved form of the pitch targets, and the same from other registers.
    const auto moved = [r](ModProgram& q, int x, int y, int z) {
        // The form is x + n(y) * z, so inversion changes the sign of the amount added.
        return q.makeBinary(r(q, x), q.makeBinary(q.makeUnary(r(q, y), 'n'), r(q, z), '*'), '+');
    };
    forms.push_back({"a moved value", [moved](ModProgram& q) { return moved(q, P::kIn, P::kSignal, P::kIntensity); }});
    forms.push_back({"a moved value from other registers",
                     [moved](ModProgram& q) { return moved(q, P::kIntensity, P::kA, P::kSignal); }});
    // Both lookups store their input in the same place. The lane form has to finish with the same
    // lookup as a run to leave the same last table input.
    forms.push_back({"two table lookups", [r](ModProgram& q) {
                         ModPExpression* first = q.makeTableLookup(P::kC, r(q, P::kSignal));
                         ModPExpression* half = q.makeBinary(r(q, P::kIn), q.makeConstant(0.5f), '*');
                         return q.makeBinary(first, q.makeTableLookup(P::kC, half), '+');
                     }});

    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.3f, -0.7f, 0.0f, -0.0f, std::numeric_limits<float>::denorm_min() * 7.0f, 1.0f, inf,
                            -inf, std::numeric_limits<float>::quiet_NaN(), 1e30f, 2.0f, 0.5f, -1.5f, 127.0f};
    constexpr int kCount = int(sizeof values / sizeof values[0]);
    constexpr int n = P::kMaxLanes;
    uint32_t in[n], signal[n], intensity[n];
    for (int k = 0; k < n; ++k) {
        // The steps 3 and 5 share no factor with the 14 values, so $in and $signal pass through
        // them in different orders before repeating. At k = 1, $in is values[3], -0.0, and $signal
        // is values[6], infinity.
        in[k] = wordOf(values[(k * 3) % kCount]);
        signal[k] = wordOf(values[(k * 5 + 1) % kCount]);
        intensity[k] = wordOf(values[(k * 7 + 2) % kCount]);
    }
    for (const auto& form : forms) {
        const std::string& name = form.first;
        const Build& expression = form.second;
        for (const bool inverted : {false, true}) {
            SCOPED_TRACE(name + (inverted ? " (inverted)" : ""));
            ModProgram p(&pool);
            ASSERT_EQ(build(p, [&](ModProgram& q) {
                          // The table is declared for all forms, though just one looks it up. An
                          // init block does not keep the modulate block out of the lanes.
                          q.setBlock(q.makeTableDeclaration(P::kC), 'i');
                          q.setBlock(q.makeAssign(P::kOut, expression(q)), 'm');
                      }),
                      0);
            ASSERT_TRUE(p.runsInLanes());
            p.start();
            // Has to follow start, which clears the registers.
            p.setRegisterValue(P::kA, 0.25f);
            if (float* t = p.table(P::kC))
                for (int j = 0; j < P::kTableEntries; ++j)
                    t[j] = std::sin(float(j) * 0.1f);
            p.setFlags(uint8_t(inverted ? P::kInvertedFlag : 0));
            uint32_t lanes[n];
            {
                // The counter lives in its own scope around the one call, so the memory used by
                // the checks below is not counted.
                zt::CountAllocations counter;
                p.runLanes(in, signal, intensity, n, lanes);
                EXPECT_EQ(counter.count(), 0);
            }
            // Saved at once: runLane and run in the loop below overwrite the program's last table
            // input.
            const float laneTableInput = p.lastTableInput();
            for (int k = 0; k < n; ++k) {
                // The one-lane form on the tick's words alone.
                const uint32_t one = p.runLane(in[k], signal[k], intensity[k]);
                // Read before the ordinary run of the same tick replaces it.
                const float oneTableInput = p.lastTableInput();
                p.setRegisterWord(P::kIn, in[k]);
                p.setRegisterWord(P::kSignal, signal[k]);
                p.setRegisterWord(P::kIntensity, intensity[k]);
                p.run(P::kModulate);
                const uint32_t want = p.registerWord(P::kOut);
                if (std::isnan(std::bit_cast<float>(want))) {
                    EXPECT_TRUE(std::isnan(std::bit_cast<float>(lanes[k]))) << "tick " << k;
                    EXPECT_TRUE(std::isnan(std::bit_cast<float>(one))) << "one lane, tick " << k;
                } else {
                    EXPECT_EQ(lanes[k], want) << "tick " << k;
                    EXPECT_EQ(one, want) << "one lane, tick " << k;
                }
                EXPECT_EQ(wordOf(oneTableInput), wordOf(p.lastTableInput())) << "one lane, tick " << k;
            }
            // The loop has ended on the last tick, so the program now holds that tick's table
            // input, which the whole row must have left too.
            EXPECT_EQ(wordOf(laneTableInput), wordOf(p.lastTableInput()));
            // Shorter rows (lanes past the last whole four), through the
            // float rows the target stage passes, the result written over
            // the $in row: each lane gives the word it gave above.
            for (const int count : {3, 7, 13}) {
                // One row for each input. They are filled afresh for each count because the call
                // overwrites the first one.
                float rows[3][n];
                for (int k = 0; k < count; ++k) {
                    // bit_cast carries the bits over unchanged, including the sign of zero and a
                    // NaN's payload.
                    rows[0][k] = std::bit_cast<float>(in[k]);
                    rows[1][k] = std::bit_cast<float>(signal[k]);
                    rows[2][k] = std::bit_cast<float>(intensity[k]);
                }
                // The first row is both input and output, so a lane's $in must be read before its
                // result is stored there. The counts 3, 7 and 13 are no whole four, one and a rest
                // of three, and three and a rest of one.
                p.runLanes(rows[0], rows[1], rows[2], count, rows[0]);
                for (int k = 0; k < count; ++k) {
                    if (std::isnan(std::bit_cast<float>(lanes[k])))
                        EXPECT_TRUE(std::isnan(rows[0][k])) << count << " lanes, tick " << k;
                    else
                        EXPECT_EQ(wordOf(rows[0][k]), lanes[k]) << count << " lanes, tick " << k;
                }
            }
        }
    }

    // Not the lane form: two statements, a branch, a scratch write, a read
    // of $out, a tree too large for the lanes.
    const auto notLanes = [&](const char* what, std::function<void(ModProgram&)> actions) {
        ModProgram p(&pool);
        build(p, std::move(actions));
        EXPECT_FALSE(p.runsInLanes()) << what;
    };
    notLanes("two statements", [r](ModProgram& q) {
        ModPStatement* list = q.makeAssign(P::kOut, r(q, P::kSignal));
        q.setBlock(q.appendStatement(list, q.makeGate(r(q, P::kSignal))), 'm');
    });
    // There is a single statement here, but it is an if and not an assignment, even though its
    // branch writes $out.
    notLanes("a branch", [r](ModProgram& q) {
        q.setBlock(q.makeIf(r(q, P::kSignal), q.makeAssign(P::kOut, r(q, P::kIn)), nullptr), 'm');
    });
    notLanes("a scratch write", [r](ModProgram& q) { q.setBlock(q.makeAssign(P::kA, r(q, P::kSignal)), 'm'); });
    notLanes("a read of $out", [r](ModProgram& q) {
        q.setBlock(q.makeAssign(P::kOut, q.makeBinary(r(q, P::kOut), r(q, P::kSignal), '+')), 'm');
    });
    // Each round adds two nodes, an operator and a register, so the tree ends with twice the limit
    // plus one.
    notLanes("too many nodes", [r](ModProgram& q) {
        ModPExpression* e = r(q, P::kSignal);
        for (int i = 0; i < P::kMaxLaneSteps; ++i)
            e = q.makeBinary(e, r(q, P::kIn), '+');
        q.setBlock(q.makeAssign(P::kOut, e), 'm');
    });
    ModProgram fits(&pool);
    build(fits, [r](ModProgram& q) {
        ModPExpression* e = r(q, P::kSignal);
        // Starting from one node, the rounds bring the tree to the largest odd size within the
        // limit: a limit of 9 would give four rounds and 1 + 2 * 4 = 9 nodes. Such a tree must
        // still be accepted.
        for (int i = 0; i < (P::kMaxLaneSteps - 1) / 2; ++i)
            e = q.makeBinary(e, r(q, P::kIn), '+');
        q.setBlock(q.makeAssign(P::kOut, e), 'm');
    });
    EXPECT_TRUE(fits.runsInLanes());
}

} // namespace
