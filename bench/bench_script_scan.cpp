// The script language's two scanners: tokens per second over a generated
// script of about 1 MB (keywords, names, numbers, strings, comments and line
// continuations), and built-in name lookups per second.

#include "engine/script/script_scanner.h"
#include "engine/script/symbol_id_scanner.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

std::string generatedScript(size_t bytes)
{
    std::string script;
    int n = 0;
    while (script.size() < bytes) {
        const std::string i = std::to_string(n++);
        script += "{ callback " + i + " }\non note\n";
        script += "  declare $count" + i + " := 0FFh + " + i + "\n";
        script += "  declare ~ratio" + i + " := 1.5e3 / .25\n";
        script += "  if ($EVENT_VELOCITY > 64 and %CC[1] # " + i + ")\n";
        script += "    message(\"note \\\"" + i + "\\\" played\")\n";
        script += "    $count" + i + " := $count" + i + " + ...\n      sh_left(1, 4) mod 7\n";
        script += "  else\n    ignore_event($EVENT_ID)\n  end if\nend on\n";
    }
    return script;
}

void BM_ScanScript(benchmark::State& state)
{
    const std::string script = generatedScript(1 << 20);
    MIDIScanner scanner;
    int64_t tokens = 0;
    for (auto _ : state) {
        scanner.setSource(script.c_str());
        ScriptTokenValue value{};
        for (;;) {
            const int32_t code = scanner.scan(&value);
            if (code == kTokenEnd)
                break;
            if (code == kTokenStringLit)
                delete[] value.text;
            ++tokens;
        }
        scanner.freeNames();
    }
    state.SetItemsProcessed(tokens);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(script.size()));
}
BENCHMARK(BM_ScanScript)->Unit(benchmark::kMillisecond);

void BM_SymbolLookup(benchmark::State& state)
{
    const std::vector<std::string> names = {"$ENGINE_PAR_CUTOFF", "$EVENT_NOTE", "%CC", "~QV_MATH_PI", "$MARK_10",
        "$count", "$ENGINE_PAR_CUTOFFX", "$CONTROL_PAR_FILEPATH", "%GROUPS_AFFECTED", "@text",
        "$ENGINE_PAR_SENDLEVEL_SMOOTHED_7", "$engine_par_cutoff"};
    ScriptSymbolIDScanner scanner;
    int64_t sum = 0;
    for (auto _ : state)
        for (const std::string& name : names)
            sum += findBuiltInSymbolId(scanner, name.c_str());
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(names.size()));
}
BENCHMARK(BM_SymbolLookup);

} // namespace
