// Compiling a script slot: compilations per second of a generated script of
// 5,000 lines (declarations, functions with arithmetic, conditions, loops,
// selects, messages and waits, callbacks that call them), through the
// engine's scanner, the parser and every build operation, with the slot
// reset before each compilation as the engine's refreshes do.

#include "bench/bench_engine.h"
#include "engine/script/script_processor.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Generates one large script in memory and compiles it repeatedly with a single processor. The
// generator writes the init callback first, then functions that use only the variables declared
// there, and last a note callback that calls each function. The text is built once, before the
// timed loop, so string building is not measured.
constexpr int kLines = 5000;

std::string generatedScript()
{
    std::string script = "on init\n";
    int lines = 1;
    for (int i = 0; i < 40; ++i) {
        const std::string n = std::to_string(i);
        script += "declare $v" + n + " := " + n + " * 3 + 1\ndeclare %a" + n + "[8] := (1, 2, 3)\n";
        lines += 2;
    }
    script += "declare ~r := 1.5\ndeclare @s\nend on\n";
    lines += 3;
    int function = 0;
    // Collected while the functions are written and put into the note callback afterwards, so
    // every function is defined before its call.
    std::string calls;
    // Stops short of the limit to leave room for the note callback, which grows by one call line
    // per function; 37 functions are written, f0 to f36.
    while (lines < kLines - 120) {
        const std::string f = std::to_string(function++);
        script += "function f" + f + "\n";
        ++lines;
        for (int i = 0; i < 8; ++i) {
            // `function` has already been incremented, so f0 starts with $v1 and %a3. The modulo
            // keeps names within the 40 declared of each kind, and i % 8 below stays within the 8
            // cells.
            const std::string v = "$v" + std::to_string((function + i) % 40);
            const std::string a = "%a" + std::to_string((function * 3 + i) % 40);
            script += v + " := " + v + " * 2 + " + a + "[" + std::to_string(i % 8) + "] mod 7 - abs(" + v + ")\n";
            script += "if (" + v + " > 10 and not (" + v + " = 3) or in_range(" + v + ", 1, 5))\n";
            script += "  " + a + "[1] := sh_left(" + v + ", 2) .or. 1\n";
            script += "else\n  inc(" + v + ")\nend if\n";
            script += "while (" + v + " < 100)\n  " + v + " := " + v + " + 17\nend while\n";
            script += "select (" + v + " mod 4)\n  case 0\n    @s := \"zero\" & " + v + "\n"
                      "  case 1 to 3\n    ~r := ~r * 2.0 + int_to_real(" + v + ")\nend select\n";
            lines += 16;
        }
        script += "end function\n";
        ++lines;
        calls += "call f" + f + "\n";
    }
    script += "on note\n" + calls + "message(\"note \" & $EVENT_NOTE)\nwait(1000)\nend on\n";
    lines += 4 + function;
    while (lines < kLines) {
        script += "\n";
        ++lines;
    }
    return script;
}

void BM_CompileScript(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    const std::string script = generatedScript();
    ScriptProcessor processor(&engine);
    processor.setOwner(0, 0);
    for (auto _ : state) {
        processor.reset();
        processor.CompileScript(script.c_str(), false, false);
        // The error text may be null or empty after a successful compilation, so both are tested.
        // A failure ends the loop but still reaches the release below.
        if (processor.errorText.text() && *processor.errorText.text()) {
            state.SkipWithError(processor.errorText.text());
            break;
        }
    }
    processor.release();
    state.SetItemsProcessed(int64_t(state.iterations()));
    // kIsRate divides the total by the elapsed time.
    state.counters["lines/s"] =
        benchmark::Counter(double(kLines) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompileScript)->Unit(benchmark::kMillisecond);

} // namespace
