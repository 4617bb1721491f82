// Evaluation speed of a Mod program: the modulate block of a shaped,
// smoothed modulation target, as the target generator writes it for a
// bipolar source with a table and an exponential smoothing time:
//
//   on modulate
//     if($b < -1.0e5)
//       $b := M
//     else
//       $a := (M) - $b
//       if(fabs($a) < 1.0e-5)
//         has_tail(0)
//       else
//         $b := $b + $a * H
//         has_tail(1)
//       end if
//     end if
//     $out := $in * (1.0 - (1.0 - $b) * $intensity)
//   end on
//
// with M = fcinv_flip(ftable($c, frange_uni($signal))) and a 129-entry
// table filled by the init block.
//
// And the control-thread work behind every target of a rebuilt group: the
// generation of its text from the target's settings, and the compile of
// that text, for a plain target, one shaped by a table and one smoothed.

#include "engine/modlang/mod_program.h"
#include "engine/memory/pool_mem.h"
#include "engine/modulation/target_program_text.h"
#include "engine/serialisation/blocks/mod_target.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <string_view>

namespace {

using P = ModProgram;

class SmoothedTableTarget : public ModProgramCompiler {
public:
    void compile(ModProgram& p, std::string_view) override
    {
        ModPStatement* init = p.makeTableDeclaration(P::kC);
        for (int i = 0; i <= 128; ++i) {
            const float x = float(i < 128 ? i : 127) / 127.0f;
            init = p.appendStatement(init, p.makeTableWrite(P::kC, p.makeConstant(float(i)),
                                                            p.makeConstant(x * x * (3.0f - 2.0f * x))));
        }
        p.setBlock(init, 'i');
        p.setBlock(p.makeAssign(P::kB, p.makeConstant(-1.0e6f)), 'n');

        const float smoothing = 1.0f - std::exp(-4.605170185988092f / (0.02f * 44100.0f / 32.0f));
        ModPStatement* calm = p.makeGate(p.makeConstant(0.0f));
        ModPStatement* moving =
            p.appendStatement(p.makeAssign(P::kB, p.makeBinary(read(p, P::kB),
                                                                p.makeBinary(read(p, P::kA), p.makeConstant(smoothing), '*'),
                                                                '+')),
                              p.makeGate(p.makeConstant(1.0f)));
        ModPStatement* follow = p.appendStatement(
            p.makeAssign(P::kA, p.makeBinary(shaped(p), read(p, P::kB), '-')),
            p.makeIf(p.makeBinary(p.makeUnary(read(p, P::kA), 'a'), p.makeConstant(1.0e-5f), '<'), calm, moving));
        ModPStatement* main =
            p.makeIf(p.makeBinary(read(p, P::kB), p.makeConstant(-1.0e5f), '<'), p.makeAssign(P::kB, shaped(p)), follow);
        ModPExpression* depth = p.makeBinary(p.makeBinary(p.makeConstant(1.0f), read(p, P::kB), '-'),
                                             read(p, P::kIntensity), '*');
        main = p.appendStatement(
            main, p.makeAssign(P::kOut, p.makeBinary(read(p, P::kIn),
                                                     p.makeBinary(p.makeConstant(1.0f), depth, '-'), '*')));
        p.setBlock(main, 'm');
    }

private:
    static ModPExpression* read(ModProgram& p, int reg) { return p.makeRegisterRead(reg); }
    static ModPExpression* shaped(ModProgram& p)
    {
        return p.makeUnary(p.makeTableLookup(P::kC, p.makeUnary(read(p, P::kSignal), 'u')), 'f');
    }
};

void BM_ModSmoothedTableLookup(benchmark::State& state)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.reserve(64 * 1024);
    SmoothedTableTarget compiler;
    ModProgram program(&pool);
    program.setCompiler(&compiler);
    if (program.compile("generated") != 0) {
        state.SkipWithError("compile failed");
        return;
    }
    program.start();
    program.run(P::kNote);
    program.setRegisterValue(P::kIn, 0.8f);
    float signal = -1.0f;
    for (auto _ : state) {
        signal += 0.001f;
        if (signal > 1.0f)
            signal = -1.0f;
        program.setRegisterValue(P::kSignal, signal);
        program.run(P::kModulate);
        benchmark::DoNotOptimize(program.registerWord(P::kOut));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ModSmoothedTableLookup);

// 0 plain: volume from a unipolar source; 1 table: volume through a table
// from a bipolar source; 2 smoothed: pan, 25 ms exponential.
BModTarget generatedTarget(int64_t kind, BTargetProgramSource& source)
{
    BModTarget target;
    target.destination = kind == 2 ? 3 : 2;
    if (kind == 1) {
        source.bipolar = true;
        BModTable* table = target.activateTable();
        for (int i = 0; table && i < BModTable::kSteps; ++i)
            table->values[i] = std::sin(float(i) * 0.05f);
    }
    if (kind == 2)
        target.smoothing = 25;
    return target;
}

const char* const kGeneratedKinds[] = {"plain", "table", "smoothed"};

void BM_ModGenerateText(benchmark::State& state)
{
    BTargetProgramSource source;
    const BModTarget target = generatedTarget(state.range(0), source);
    std::string text;
    for (auto _ : state) {
        text.clear();
        appendTargetProgramText(text, target, source);
        benchmark::DoNotOptimize(text.data());
    }
    state.SetLabel(kGeneratedKinds[state.range(0)]);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ModGenerateText)->DenseRange(0, 2);

void BM_ModCompileGenerated(benchmark::State& state)
{
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.reserve(64 * 1024);
    BTargetProgramSource source;
    std::string text;
    appendTargetProgramText(text, generatedTarget(state.range(0), source), source);
    for (auto _ : state) {
        auto program = std::make_unique<ModProgram>(&pool);
        if (program->compile(text.c_str()) != 0 || !program->block(P::kModulate)) {
            state.SkipWithError("the generated text did not compile");
            return;
        }
        benchmark::DoNotOptimize(program.get());
    }
    state.SetLabel(kGeneratedKinds[state.range(0)]);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ModCompileGenerated)->DenseRange(0, 2);

} // namespace
