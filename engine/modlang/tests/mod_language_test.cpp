// The Mod language's compiler: its lexical rules, grammar, folding through
// the program's constructors, and the reports of a failed compile.
#include "engine/base/gui_calls.h"
#include "engine/base/message_box.h"
#include "engine/modlang/mod_grammar_support.h"
#include "engine/modlang/mod_language.h"
#include "engine/modlang/mod_program.h"
#include "engine/memory/pool_mem.h"

#include "platform/presenter/message_box_presenter.h"
#include "varave/gp/async_events.h"
#include "varave/gp/thread.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using qv::platform::HeadlessPresenter;

namespace {

class ModLanguageTest : public testing::Test {
protected:
    void SetUp() override
    {
        presenter = std::make_shared<HeadlessPresenter>(false);
        scopedPresenter.emplace(presenter);
        pool.reserve(64 * 1024);
    }
    void TearDown() override { scopedPresenter.reset(); }

    std::vector<std::string> messages() const
    {
        std::vector<std::string> texts;
        const auto boxes = presenter->shown();
        for (std::size_t i = seen; i < boxes.size(); ++i)
            texts.push_back(boxes[i].text);
        return texts;
    }
    // A fresh program compiled from `text`; its messages start empty.
    std::unique_ptr<ModProgram> compiled(const std::string& text)
    {
        seen = presenter->shown().size();
        auto program = std::make_unique<ModProgram>(&pool);
        EXPECT_EQ(program->compile(text.c_str()), 0) << text;
        return program;
    }
    // $a after one run of the modulate block of "on modulate\n  $a := <body>\nend on\n".
    float evaluate(const std::string& expression, float a = 0.0f, float b = 0.0f)
    {
        auto p = compiled("on modulate\n  $b := $b\n  $a := " + expression + "\nend on\n");
        p->setRegisterValue(ModProgram::kA, a);
        p->setRegisterValue(ModProgram::kB, b);
        p->run(ModProgram::kModulate);
        EXPECT_TRUE(messages().empty()) << expression;
        return p->registerValue(ModProgram::kA);
    }
    static bool empty(const ModProgram& p)
    {
        for (const auto block : { ModProgram::kInit, ModProgram::kModulate, ModProgram::kNote, ModProgram::kRelease })
            if (p.block(block))
                return false;
        return true;
    }

    std::shared_ptr<HeadlessPresenter> presenter;
    // Puts back the presenter the test found.
    std::optional<qv::platform::ScopedMessageBoxPresenter> scopedPresenter;
    // Boxes shown before the current compile.
    std::size_t seen = 0;
    BPoolMemInstance<PMThreadSync::None> pool;
};

// Tokens as the grammar gets them, and the line the scanner ends on: line
// feeds inside comments and continued lines are counted, not returned.
TEST(ModScanner, TokensAndLines)
{
    struct Case {
        const char* text;
        std::vector<int32_t> tokens;
        int32_t lastLine;
    };
    const Case cases[] = {
        { "$in$intensity$e", { REGISTER, REGISTER, '$', 'e' }, 1 },
        { "1e+5", { NUMBER, 'e', '+', NUMBER }, 1 },
        { "endon\n", { K_END, K_ON, NEWLINE }, 2 },
        { "{ one\ntwo\n} $a ...  \r\n := 1\n", { REGISTER, ASSIGN, NUMBER, NEWLINE }, 5 },
        { "a>=b", { 'a', GREATER_EQUAL, 'b' }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ModScanner scanner(c.text);
        std::vector<int32_t> tokens;
        ModToken token;
        for (int32_t code = scanner.scan(token); code != 0; code = scanner.scan(token))
            tokens.push_back(code);
        EXPECT_EQ(tokens, c.tokens);
        EXPECT_EQ(scanner.line(), c.lastLine);
    }
}

TEST_F(ModLanguageTest, ExpressionsAndTheirPrecedence)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* text;
        float a, b;
        float expected;
    };
    const Case cases[] = {
        { "1 + 2 * 3", 0, 0, 7.0f },
        { "- 2 * 3", 0, 0, -6.0f },
        { "10 - 4 - 3", 0, 0, 3.0f },          // from the left
        { "12 / 2 / 3", 0, 0, 2.0f },
        { "(1 + 2) * 3", 0, 0, 9.0f },
        { "$a * $b + 1", 2, 5, 11.0f },
        { "fcubic($a)", 2, 0, 8.0f },
        { "frange_bi($a)", 0.25f, 0, -0.5f },
        { "frange_uni($a)", -1, 0, 0.0f },
        { "fabs($a)", -3, 0, 3.0f },
        { "1.5e-3 * 1000", 0, 0, 1.5f },
        { ".5 + 5.e1 + 1.", 0, 0, 51.5f },
        { "fconv_u2n_env_a(1.0)", 0, 0, 2.0f * std::exp(8.922792f) - 2.0f },
        { "vinvert()", 0, 0, 1.0f },          // not inverted
        { "fcinv_flip($a)", 0.25f, 0, 0.25f },
        { "$a + ...  \r\n 2", 1, 0, 3.0f },   // a continued line
        { "{ a comment\n over lines } $a + 1", 4, 0, 5.0f },
        { "$a / 0", nan, 0, nan },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const float got = evaluate(c.text, c.a, c.b);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_NEAR(got, c.expected, 1e-4f * std::max(1.0f, std::fabs(c.expected)));
    }
}

TEST_F(ModLanguageTest, ConstantsFoldAtCompileTime)
{
    auto p = compiled("on modulate\n  $a := 1 + 2 * 3\nend on\n");
    const ModPStatement* s = p->block(ModProgram::kModulate);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->expression, nullptr);
    EXPECT_TRUE(s->expression->isConstant());
    EXPECT_EQ(s->expression->left, nullptr);
}

TEST_F(ModLanguageTest, ConditionsStatementsAndTables)
{
    struct Case {
        const char* condition;
        float a, b;
        bool taken;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { "not $a < 1 and $b = 2", 0, 2, false },
        { "not $a < 1 and $b = 2", 2, 2, true },
        { "$a < 1 or $b # 2", 5, 3, true },
        { "($a >= 1) and ($b <= 1)", 1, 1, true },
        { "$a > 1", 1, 0, false },
        { "$a < 1", nan, 0, true }, // a not-a-number compares true for <, >, >= and <=
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.condition);
        auto p = compiled(std::string("on modulate\n  if (") + c.condition + ")\n    $c := 1\n  else\n    $c := 2\n"
                          "  end if\nend on\n");
        p->setRegisterValue(ModProgram::kA, c.a);
        p->setRegisterValue(ModProgram::kB, c.b);
        p->run(ModProgram::kModulate);
        EXPECT_EQ(p->registerValue(ModProgram::kC), c.taken ? 1.0f : 2.0f);
        EXPECT_TRUE(messages().empty());
    }

    auto p = compiled("on init\n  make_table($c)\n  $c[200] := 2\n  $c[-3] := -5\n  $c[127] := 0.5\nend on\n\n"
                      "on modulate\n  $a := ftable($c, 1.0)\n  has_tail(1)\nend on\n");
    p->start();
    const float* table = p->table(ModProgram::kC);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[128], 1.0f);
    EXPECT_EQ(table[0], -1.0f);
    p->run(ModProgram::kModulate);
    EXPECT_EQ(p->registerValue(ModProgram::kA), 0.5f) << "entry 127";
    EXPECT_NE(p->flags() & ModProgram::kTailFlag, 0);

    // A later block of the same callback replaces the first.
    p = compiled("on modulate\n  $a := 1\nend on\non modulate\n  $a := 2\nend on\n");
    p->run(ModProgram::kModulate);
    EXPECT_EQ(p->registerValue(ModProgram::kA), 2.0f);
    // Keywords need no delimiter after them.
    p = compiled("on note\n  $a := 3\nendon\n");
    ASSERT_NE(p->block(ModProgram::kNote), nullptr);
}

TEST_F(ModLanguageTest, FailedCompilesReportAndRunNothing)
{
    struct Case {
        const char* text;
        std::vector<std::string> reports;
    };
    const std::string modulate = "on modulate\n";
    const Case cases[] = {
        { "on init end on\n", { "Error: parse error" } },
        { "on init\nend on", { "Error: parse error" } }, // no line end after the last "end on"
        { "on modulate\n  $a := 1e+5\nend on\n", { "Error: parse error", "Error: newline expected" } },
        { "on modulate\n  $a 1\nend on\n", { "Error: parse error", "Error: ':=' expected" } },
        { "on modulate\n  $e := 1\nend on\n", { "Error: parse error" } },
        { "on modulate\n  if $a < 1\nend on\n", { "Error: parse error", "Error: '(' expected" } },
        { "on modulate\n  if ($a)\n  end if\nend on\n", { "Error: parse error", "Error: boolean expression expected" } },
        { "on modulate\n  if ($a < 1\n  end if\nend on\n", { "Error: parse error", "Error: ')' expected" } },
        { "on modulate\n  if ($a < 1) end if\nend on\n", { "Error: parse error", "Error: statement(s) expected" } },
        { "on modulate\n  if ($a < 1)\n  $a := 1\n", { "Error: parse error", "Error: 'else' or 'end if' expected" } },
        { "on modulate\n  if ($a < 1)\n  $a := 1\n  end on\n", { "Error: parse error", "Error: 'end if' expected" } },
        { "on modulate\n  if ($a < 1)\n  $a := 1\n  end if $a\nend on\n",
          { "Error: parse error", "Error: newline expected" } },
        { "on modulate\n  if ($a < 1)\n  $a := 1\n  else end if\nend on\n",
          { "Error: parse error", "Error: statement(s) expected" } },
        { "on modulate\n  if ($a < 1)\n  $a := 1\n  else\n  $a := 2\nend on\n",
          { "Error: parse error", "Error: 'end if' expected" } },
        { "on modulate\n  has_no_tail(1)\nend on\n", { "Error: parse error" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto p = compiled(std::string("on init\n  $a := 1\nend on\n") + c.text);
        EXPECT_EQ(messages(), c.reports);
        EXPECT_TRUE(empty(*p)) << "a program with an error does nothing";
    }
}

TEST_F(ModLanguageTest, DeepTextsOverflowTheParseStackAndAreRefused)
{
    std::string nested = "1";
    for (int i = 0; i < 100; ++i)
        nested = "(" + nested + ")";
    auto p = compiled("on modulate\n  $a := " + nested + "\nend on\n");
    EXPECT_TRUE(messages().empty());
    p->run(ModProgram::kModulate);
    EXPECT_EQ(p->registerValue(ModProgram::kA), 1.0f);

    nested = "1";
    for (int i = 0; i < 1000; ++i)
        nested = "(" + nested + ")";
    p = compiled("on modulate\n  $a := " + nested + "\nend on\n");
    EXPECT_EQ(messages(), std::vector<std::string>{ "Error: parser stack overflow" });
    EXPECT_TRUE(empty(*p));

    // A chain of registers stays shallow on the parse stack but makes a tree
    // as deep as it is long.
    std::string chain = "$a";
    for (int i = 0; i < 1500; ++i)
        chain += " + $a";
    p = compiled("on modulate\n  $b := " + chain + "\nend on\n");
    EXPECT_EQ(messages(), std::vector<std::string>{ "Error: parser stack overflow" });
    EXPECT_TRUE(empty(*p));
}

TEST_F(ModLanguageTest, ATableRegisterReadDirectlyIsReportedAndTheRestCompiles)
{
    auto p = compiled("on init\n  make_table($c)\nend on\n");
    p->start();
    seen = presenter->shown().size();
    ASSERT_EQ(p->compile("on modulate\n  $a := $c\n  $b := 4\nend on\n"), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{ std::string("Error: ") + ModProgram::kTableModeMessage });
    p->run(ModProgram::kModulate);
    EXPECT_EQ(p->registerValue(ModProgram::kB), 4.0f);
}

// Two expression trees of the same shape, functions and words, with no node
// in common.
void expectSameExpression(const ModPExpression* a, const ModPExpression* b)
{
    ASSERT_EQ(a == nullptr, b == nullptr);
    if (!a)
        return;
    EXPECT_NE(a, b);
    EXPECT_EQ(a->fn, b->fn);
    EXPECT_EQ(a->word, b->word);
    expectSameExpression(a->left, b->left);
    expectSameExpression(a->right, b->right);
}

void expectSameList(const ModPStatement* a, const ModPStatement* b)
{
    for (; a || b; a = a->next, b = b->next) {
        ASSERT_EQ(a == nullptr, b == nullptr);
        EXPECT_NE(a, b);
        EXPECT_EQ(a->fn, b->fn);
        EXPECT_EQ(a->reg, b->reg);
        expectSameExpression(a->expression, b->expression);
        expectSameExpression(a->expression2, b->expression2);
        expectSameList(a->thenList, b->thenList);
        expectSameList(a->elseList, b->elseList);
    }
}

// Every register word, table entry and flag of the two programs.
void expectSameState(const ModProgram& a, const ModProgram& b)
{
    for (int reg = 0; reg < ModProgram::kRegisters; ++reg) {
        EXPECT_EQ(a.registerWord(reg), b.registerWord(reg)) << "register " << reg;
        ASSERT_EQ(a.table(reg) == nullptr, b.table(reg) == nullptr) << "register " << reg;
        if (a.table(reg))
            EXPECT_EQ(std::memcmp(a.table(reg), b.table(reg), ModProgram::kTableEntries * sizeof(float)), 0);
    }
    EXPECT_EQ(a.tableMask(), b.tableMask());
    EXPECT_EQ(a.flags(), b.flags());
    EXPECT_EQ(std::bit_cast<uint32_t>(a.lastTableInput()), std::bit_cast<uint32_t>(b.lastTableInput()));
}

// A text compiled fresh once is copied into the next fresh program that
// compiles it: the copy must be the program its own compile would make, run
// the same words, and share nothing with the other copies.
TEST_F(ModLanguageTest, AFreshProgramOfAKnownTextRunsAsItsOwnCompile)
{
    std::string table = "on init\n  make_table($c)\n";
    for (int i = 0; i <= 128; ++i)
        table += "  $c[" + std::to_string(i) + "] := " + std::to_string(float(i * i) / 16384.0f - 0.5f) + "\n";
    table += "end on\n\non modulate\n  $out := $in + frange_bi(ftable($c, $signal)) * $intensity\nend on\n";
    const std::string texts[] = {
        "on modulate\n  $out := $in + $signal * $intensity\nend on\n",
        "on modulate\n  $out := $in + fcubic($signal) * vinvert() * (2 * 3 - 1)\nend on\n",
        table,
        "on init\n  $a := 0.25\nend on\n\non note\n  $b := -1.0e6\nend on\n\n"
        "on modulate\n  if ($b < -1.0e5)\n    $b := $signal\n  else\n    $b := $b + ($signal - $b) * $a\n  end if\n"
        "  if (fabs($signal - $b) < 1.0e-5)\n    has_tail(0)\n  else\n    has_tail(1)\n  end if\n"
        "  $out := $in * fcinv_flip(frange_uni($b)) + fcinv_neg($intensity)\nend on\n\n"
        "on release\n  if (not ($a > 1 or $b = 2))\n    $d := 1\n  end if\nend on\n",
    };
    const float signals[] = { 0.0f, 0.5f, -0.75f, 1.0f, 0.5f, 0.5f, 3.0f, -1.0e7f };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text.substr(0, 60));
        for (const uint8_t flags : { uint8_t(0), ModProgram::kInvertedFlag }) {
            auto own = compiled(text);
            std::unique_ptr<ModProgram> copies[2];
            for (auto& copy : copies) {
                copy = std::make_unique<ModProgram>(&pool);
                ASSERT_EQ(copy->compileFresh(text.c_str()), 0);
                for (const auto block : { ModProgram::kInit, ModProgram::kModulate, ModProgram::kNote,
                                          ModProgram::kRelease })
                    expectSameList(own->block(block), copy->block(block));
                EXPECT_EQ(copy->addsScaledSignal(), own->addsScaledSignal());
                EXPECT_EQ(copy->ticksArePure(), own->ticksArePure());
                EXPECT_EQ(copy->runsInLanes(), own->runsInLanes());
                EXPECT_EQ(copy->laneGeneration() != 0, own->laneGeneration() != 0);
                if (own->laneGeneration() != 0)
                    EXPECT_NE(copy->laneGeneration(), own->laneGeneration()) << "a generation of its own";
            }
            EXPECT_TRUE(copies[0]->laneGeneration() == 0
                        || copies[0]->laneGeneration() != copies[1]->laneGeneration());
            EXPECT_EQ(messages(), std::vector<std::string>{});
            // The first copy goes before the second runs: nothing of it may be
            // the second's.
            copies[0].reset();
            ModProgram& copy = *copies[1];
            for (ModProgram* p : { own.get(), &copy }) {
                p->setFlags(flags);
                p->start();
                p->setRegisterValue(ModProgram::kIn, 0.375f);
                p->run(ModProgram::kNote);
            }
            expectSameState(*own, copy);
            for (const float signal : signals) {
                for (ModProgram* p : { own.get(), &copy }) {
                    p->setRegisterValue(ModProgram::kSignal, signal);
                    p->setRegisterValue(ModProgram::kIntensity, signal * 0.5f);
                    p->runModulateUnlessSettled();
                }
                expectSameState(*own, copy);
            }
            if (own->runsInLanes()) {
                uint32_t ownLanes[8] = {};
                uint32_t copyLanes[8] = {};
                uint32_t words[8] = {};
                for (int i = 0; i < 8; ++i)
                    words[i] = std::bit_cast<uint32_t>(signals[i]);
                own->runLanes(words, words + 1, words, 7, ownLanes);
                copy.runLanes(words, words + 1, words, 7, copyLanes);
                EXPECT_EQ(std::memcmp(ownLanes, copyLanes, sizeof ownLanes), 0);
            }
            for (ModProgram* p : { own.get(), &copy })
                p->run(ModProgram::kRelease);
            expectSameState(*own, copy);
        }
    }
}

// A settled block is passed over only while every register word is the one
// its latest run left: a change of any single word, by the output stage or
// anyone else, runs it again. The block writes $a .. $d and $out and reads
// $in, $signal and $intensity, so a run that did not happen shows in the
// words against a twin that runs the block outright.
TEST_F(ModLanguageTest, ASettledBlockRunsAgainWhenAnyOneRegisterWordChanged)
{
    const std::string text =
        "on modulate\n  $a := 1\n  $b := 2\n  $c := 3\n  $d := 4\n  $out := $in + $signal * $intensity\nend on\n";
    auto p = compiled(text);
    auto twin = compiled(text);
    p->start();
    twin->start();
    for (int reg = 0; reg < ModProgram::kRegisters; ++reg) {
        SCOPED_TRACE("register " + std::to_string(reg));
        p->setRegisterValue(ModProgram::kIn, 0.25f);
        p->setRegisterValue(ModProgram::kSignal, 0.5f);
        p->setRegisterValue(ModProgram::kIntensity, -0.75f);
        p->runModulateUnlessSettled();
        p->runModulateUnlessSettled();
        // The lowest bit of one word, as a stray store would leave it.
        p->setRegisterWord(reg, p->registerWord(reg) ^ 1u);
        for (int r = 0; r < ModProgram::kRegisters; ++r)
            twin->setRegisterWord(r, p->registerWord(r));
        p->runModulateUnlessSettled();
        twin->run(ModProgram::kModulate);
        for (int r = 0; r < ModProgram::kRegisters; ++r)
            EXPECT_EQ(p->registerWord(r), twin->registerWord(r)) << "word " << r;
    }
}

// Only what the text alone decides is kept: a text with an error reports at
// every compile, and a program that is no longer fresh compiles for itself.
TEST_F(ModLanguageTest, AFreshCompileIsKeptOnlyWhereItsTextAloneDecides)
{
    const std::string broken = "on modulate\n  $a 1\nend on\n";
    for (int i = 0; i < 2; ++i) {
        seen = presenter->shown().size();
        ModProgram p(&pool);
        ASSERT_EQ(p.compileFresh(broken.c_str()), 0);
        EXPECT_EQ(messages(), (std::vector<std::string>{ "Error: parse error", "Error: ':=' expected" }));
        EXPECT_TRUE(empty(p));
    }

    // Compiled fresh without a message, then into a program whose $c is a
    // table by now (its blocks emptied by a failed compile): the read of $c
    // is refused there, as its compile refuses it.
    const std::string readsC = "on modulate\n  $a := $c\n  $b := 4\nend on\n";
    seen = presenter->shown().size();
    {
        ModProgram fresh(&pool);
        ASSERT_EQ(fresh.compileFresh(readsC.c_str()), 0);
    }
    EXPECT_TRUE(messages().empty());
    auto p = compiled("on init\n  make_table($c)\nend on\n");
    p->start();
    ASSERT_EQ(p->compile(broken.c_str()), 0);
    ASSERT_TRUE(empty(*p));
    ASSERT_TRUE(p->inTableMode(ModProgram::kC));
    seen = presenter->shown().size();
    ASSERT_EQ(p->compileFresh(readsC.c_str()), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{ std::string("Error: ") + ModProgram::kTableModeMessage });
    p->setRegisterValue(ModProgram::kA, 7.0f);
    p->run(ModProgram::kModulate);
    EXPECT_EQ(p->registerValue(ModProgram::kA), 7.0f) << "the refused statement is left out";
    EXPECT_EQ(p->registerValue(ModProgram::kB), 4.0f);

    // A copy compiled again (an edited formula) changes the kept program in
    // nothing: the next fresh compile of the first text is the first text's.
    ModProgram edited(&pool);
    ASSERT_EQ(edited.compileFresh(readsC.c_str()), 0);
    ASSERT_EQ(edited.compile("on modulate\n  $b := 5\nend on\n"), 0);
    ModProgram again(&pool);
    ASSERT_EQ(again.compileFresh(readsC.c_str()), 0);
    again.setRegisterValue(ModProgram::kC, 3.0f);
    again.run(ModProgram::kModulate);
    EXPECT_EQ(again.registerValue(ModProgram::kA), 3.0f);
    EXPECT_EQ(again.registerValue(ModProgram::kB), 4.0f);
    edited.run(ModProgram::kModulate);
    EXPECT_EQ(edited.registerValue(ModProgram::kB), 5.0f);
}

// A compile off the GUI thread (a group rebuilt by an engine job) queues its
// reports to the GUI thread and goes on: it never waits for the user's OK.
TEST_F(ModLanguageTest, AWorkersReportsAreQueuedToTheGuiThreadWithoutWaiting)
{
    QV::UIA::startAsyncEvents();
    QV::GP::ThreadHandle gui;
    gui.setToCurrentThread();
    startMessageRelay(gui, "Zantrel");
    ASSERT_TRUE(startGuiThreadQueue());
    seen = presenter->shown().size();
    auto worker = std::async(std::launch::async, [this] {
        ModProgram program(&pool);
        return program.compile("on modulate\n  $a 1\nend on\n") == 0 && empty(program);
    });
    const auto status = worker.wait_for(std::chrono::seconds(20));
    if (status != std::future_status::ready)
        stopMessageRelay(); // lets a waiting worker go
    ASSERT_EQ(status, std::future_status::ready) << "the compile waited for the GUI thread";
    EXPECT_TRUE(worker.get());
    EXPECT_TRUE(messages().empty()) << "nothing is shown before the GUI thread runs its queue";
    QV::UIA::pumpAsyncEvents();
    EXPECT_EQ(messages(), (std::vector<std::string>{ "Error: parse error", "Error: ':=' expected" }));
    stopGuiThreadQueue();
    stopMessageRelay();
}

} // namespace
