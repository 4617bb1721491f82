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

#include <chrono>
#include <cmath>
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
