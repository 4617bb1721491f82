// Running compiled scripts: note callbacks of 100 statements (assignments
// with arithmetic on variables and array cells, conditions, selects, text
// joins) per second, and while-loop iterations per second, through the
// statement executor and the evaluators as the audio thread runs them.

#include "bench/bench_engine.h"
#include "engine/script/parse_tree.h"
#include "engine/script/script_event.h"
#include "engine/script/script_processor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kStatements = 100;

// A note callback of exactly kStatements executed statements.
std::string noteCallbackScript()
{
    std::string script = "on init\ndeclare $a\ndeclare $b := 3\ndeclare %cells[16]\ndeclare @s\nend on\n"
                         "on note\n";
    int statements = 0;
    for (int i = 0; statements < kStatements; ++i) {
        const std::string n = std::to_string(i % 16);
        switch (i % 5) {
        case 0:
            script += "$a := $a * 3 + $b - %cells[" + n + "] mod 7\n";
            statements += 1;
            break;
        case 1:
            script += "%cells[" + n + "] := sh_left($a, 2) .and. 255\n";
            statements += 1;
            break;
        case 2:
            // The if and the one branch it takes.
            script += "if ($a > $b and %cells[" + n + "] # 3)\ninc($b)\nelse\ndec($b)\nend if\n";
            statements += 2;
            break;
        case 3:
            script += "select ($a mod 4)\ncase 0 to 1\n$b := $b + 1\ncase 2 to 3\n$b := $b - 1\ncase -3 to -1\n"
                      "$b := -$b\nend select\n";
            statements += 2;
            break;
        default:
            script += "@s := \"n\" & $a & \"/\" & $b\n";
            statements += 1;
            break;
        }
    }
    return script + "end on\n";
}

void compileOrSkip(benchmark::State& state, ScriptProcessor& processor, const std::string& text)
{
    processor.reset();
    processor.CompileScript(text.c_str(), false, false);
    if (processor.errorText.text() && *processor.errorText.text())
        state.SkipWithError(processor.errorText.text());
}

MPrsStatement* noteBody(const ScriptProcessor& processor)
{
    for (MPrsCallback* c = processor.callbacks; c; c = c->next)
        if (c->kind == 1)
            return c->body;
    return nullptr;
}

// Starts a note callback's run as the callback entry does.
void startRun(ScriptProcessor& processor, EngineEvent& event, uint32_t id)
{
    processor.currentEvent = &event;
    processor.currentCallbackType = 1;
    processor.currentCallbackId = id;
    processor.mayWait = 1;
    processor.runFlags = 1;
    processor.callDepth = 0;
}

// Runs the note callback of `script` once per iteration, as the callback
// entry would for a note; `items` counts what one run does.
void runNoteCallbacks(benchmark::State& state, const std::string& script, int64_t items)
{
    BEngine& engine = bench::sharedEngine(1);
    ScriptProcessor processor(&engine);
    processor.setOwner(0, 0);
    compileOrSkip(state, processor, script);
    MPrsStatement* body = noteBody(processor);
    EngineEvent event{};
    uint32_t id = 0;
    for (auto _ : state) {
        startRun(processor, event, ++id);
        benchmark::DoNotOptimize(processor.execute(body, nullptr));
    }
    processor.release();
    state.SetItemsProcessed(int64_t(state.iterations()) * items);
}

void BM_NoteCallback100Statements(benchmark::State& state)
{
    runNoteCallbacks(state, noteCallbackScript(), 1);
    state.counters["statements/s"] =
        benchmark::Counter(double(kStatements) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NoteCallback100Statements);

// Items: loop iterations.
void BM_WhileIterations(benchmark::State& state)
{
    runNoteCallbacks(state,
                     "on init\ndeclare $i\ndeclare $sum\nend on\n"
                     "on note\n$i := 0\nwhile ($i < 10000)\n$sum := $sum + $i\ninc($i)\nend while\nend on\n",
                     10000);
}
BENCHMARK(BM_WhileIterations)->Unit(benchmark::kMicrosecond);

} // namespace
