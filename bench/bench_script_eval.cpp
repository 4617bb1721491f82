// The expression evaluators alone, as statements call them on the audio
// thread: an integer expression over variables and array cells, a condition
// with real comparisons, a text joined from texts and numbers (the formatting
// path), and array_equal of two 128-cell arrays. Evaluations per second.

#include "bench/bench_engine.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_processor.h"
#include "engine/script/script_variable.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr char kDeclarations[] =
    "on init\ndeclare $a := 7\ndeclare $b := 3\ndeclare $r\ndeclare %cells[128]\ndeclare %same[128]\n"
    "declare ~x := 0.5\ndeclare ~y := 2.0\ndeclare @s\ndeclare @t\nend on\non note\n";

// The first statement of the note callback of a script whose note callback
// is `body`; null (and the benchmark skipped) when it does not compile.
const MPrsStatement* compileStatement(benchmark::State& state, ScriptProcessor& processor, const std::string& body)
{
    processor.setOwner(0, 0);
    const std::string text = std::string(kDeclarations) + body + "\nend on\n";
    processor.CompileScript(text.c_str(), false, false);
    if (processor.errorText.text() && *processor.errorText.text()) {
        state.SkipWithError(processor.errorText.text());
        return nullptr;
    }
    for (const MPrsCallback* c = processor.callbacks; c; c = c->next)
        if (c->kind == 1 && c->body)
            return c->body;
    state.SkipWithError("no note callback");
    return nullptr;
}

void BM_EvaluateIntExpression(benchmark::State& state)
{
    ScriptProcessor processor(&bench::sharedEngine(1));
    const MPrsStatement* s =
        compileStatement(state, processor, "$r := ($a * 3 + $b - %cells[$b] mod 7) / ($b + 1) + sh_left($a, 2) .and. 255");
    if (s) {
        const auto* node = static_cast<const MPrsExpression*>(s->operands[0]);
        for (auto _ : state)
            benchmark::DoNotOptimize(processor.evaluateInt(node));
    }
    processor.release();
}
BENCHMARK(BM_EvaluateIntExpression);

void BM_EvaluateRealCondition(benchmark::State& state)
{
    ScriptProcessor processor(&bench::sharedEngine(1));
    const MPrsStatement* s = compileStatement(state, processor, "if (~x * ~y <= 1.0 and sqrt(~y) > ~x or $a = $b)\nend if");
    if (s) {
        const auto* node = static_cast<const MPrsExpression*>(s->operands[0]);
        for (auto _ : state)
            benchmark::DoNotOptimize(processor.evaluateCondition(node));
    }
    processor.release();
}
BENCHMARK(BM_EvaluateRealCondition);

void BM_EvaluateTextJoin(benchmark::State& state)
{
    ScriptProcessor processor(&bench::sharedEngine(1));
    const MPrsStatement* s = compileStatement(state, processor, "@t := @s & \" \" & $a & \"/\" & ~x * ~y & \"!\"");
    if (s) {
        char text[ScriptProcessor::kTextBytes];
        for (auto _ : state) {
            processor.evaluateString(s->textOperand1, text, sizeof text);
            benchmark::DoNotOptimize(text);
        }
    }
    processor.release();
}
BENCHMARK(BM_EvaluateTextJoin);

void BM_ArrayEqual128(benchmark::State& state)
{
    ScriptProcessor processor(&bench::sharedEngine(1));
    const MPrsStatement* s = compileStatement(state, processor, "if (array_equal(%cells, %same))\nend if");
    if (s) {
        const auto* node = static_cast<const MPrsExpression*>(s->operands[0]);
        for (auto _ : state)
            benchmark::DoNotOptimize(processor.evaluateCondition(node));
    }
    processor.release();
}
BENCHMARK(BM_ArrayEqual128);

} // namespace
