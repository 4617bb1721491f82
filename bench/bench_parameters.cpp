// Lookups of the two name maps in both directions, as the serialisation makes
// one per stored tag or target, the value conversions of the parameter
// getter: normalised positions (kind 2) and display texts (kind 3) over
// every described tag, and the getter itself over the 512 parameters a host
// automates, and the setter's writes of one target row on the engine thread.

#include "bench_engine.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/parameters/get_engine_parameter.h"
#include "engine/parameters/modulation_destinations.h"
#include "engine/parameters/par_value_request.h"
#include "engine/parameters/parameter_write_services.h"
#include "engine/parameters/set_engine_parameter.h"
#include "engine/parameters/parameter_name_maps.h"

#include "engine/serialisation/blocks/par_fx.h"
#include "engine/serialisation/blocks/par_internal_mod.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Holds the inputs of the four lookup benchmarks. names[i] belongs to tags[i] and keys[i] to
// ids[i], because each pair is pushed together, and the strings are copies, so the loops need no
// lookup to get their inputs.
struct Maps {
    Maps()
    {
        // Both maps have to exist before the scans below, which fill the lists by querying them.
        buildParameterNameMap();
        buildModulationTargetKeyMap();
        for (BParTag tag = 0; tag < 6000; ++tag) {
            // A tag without a name returns null and is left out, so the timed loops see named tags
            // alone and gaps in the range cost nothing.
            if (const char* name = parameterNameFromTag(tag)) {
                names.emplace_back(name);
                tags.push_back(tag);
            }
        }
        // The bound is inclusive here, as kLastModDestination is itself a valid id, unlike the
        // exclusive 6000 above.
        for (BModDestination id = 0; id <= kLastModDestination; ++id) {
            if (const char* key = modulationTargetKey(id)) {
                keys.emplace_back(key);
                ids.push_back(id);
            }
        }
    }
    // Tears the maps down in the reverse of the order in which they were built.
    ~Maps()
    {
        destroyModulationTargetKeyMap();
        destroyParameterNameMap();
    }
    std::vector<std::string> names;
    std::vector<BParTag> tags;
    std::vector<std::string> keys;
    std::vector<BModDestination> ids;
};

Maps& maps()
{
    // Built on the first call and kept until the program exits, so the benchmarks share one set of
    // maps. They call this ahead of their loops, which keeps the build out of the measured time.
    static Maps m;
    return m;
}

void BM_ParameterTagFromName(benchmark::State& state)
{
    const auto& names = maps().names;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parameterTagFromName(names[i].c_str()));
        // Steps through the list and wraps without a division: with 3 names, i runs 0, 1, 2, 0.
        // The list must hold at least one entry, as names[0] is read before any comparison with
        // the size.
        i = i + 1 == names.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterTagFromName);

void BM_ParameterNameFromTag(benchmark::State& state)
{
    const auto& tags = maps().tags;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(parameterNameFromTag(tags[i]));
        i = i + 1 == tags.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParameterNameFromTag);

void BM_ResolveModulationTargetKey(benchmark::State& state)
{
    const auto& keys = maps().keys;
    std::size_t i = 0;
    for (auto _ : state) {
        // The two outputs are set afresh in each iteration, so no lookup starts from the result of
        // the one before.
        BModDestination id = 0;
        bool normalForm = false;
        benchmark::DoNotOptimize(resolveModulationTargetKey(keys[i].c_str(), id, normalForm));
        // The resolved id is consumed as well as the return value, so the compiler can't treat the
        // output as unused.
        benchmark::DoNotOptimize(id);
        i = i + 1 == keys.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResolveModulationTargetKey);

void BM_ModulationTargetKey(benchmark::State& state)
{
    const auto& ids = maps().ids;
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(modulationTargetKey(ids[i]));
        i = i + 1 == ids.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModulationTargetKey);

// Every described tag in turn, at a mid-range physical value.
void convertAll(benchmark::State& state, int32_t kind)
{
    // requests[i] and values[i] describe the same tag. Both are filled before the loop, so that
    // only convert() is timed, not the building of a request or the descriptor lookup.
    std::vector<BParValueRequest> requests;
    std::vector<float> values;
    for (BParTag tag = 0; tag < kParDescriptorCount; ++tag) {
        if (const BParDescriptor* d = describedParameter(tag)) {
            requests.push_back(BParValueRequest::forTag(tag, kind, 120.0f));
            // The value is derived from the normalised position 0.37 through the tag's own
            // descriptor, which puts it in that parameter's physical range whatever its unit.
            values.push_back(d->toPhysical(0.37f));
        }
    }
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(requests[i].convert(values[i], nullptr));
        i = i + 1 == requests.size() ? 0 : i + 1;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ConvertNormalised(benchmark::State& state) { convertAll(state, BParValueRequest::kNormalised); }
BENCHMARK(BM_ConvertNormalised);

void BM_ConvertText(benchmark::State& state) { convertAll(state, BParValueRequest::kText); }
BENCHMARK(BM_ConvertText);

// An instrument as a host automates one: four groups with eight filters and
// sixteen LFOs each, eight compressors on the insert chain and eight delays
// on the send slots; 512 parameters spread over all of them.
struct AutomatedInstrument {
    // The arguments of one getter call. column is the slot index of the effect or modulator, and
    // groupIndex is -1 for reads that address the instrument rather than one of its groups.
    struct Read {
        BParTag tag;
        int32_t column, groupIndex, selector;
    };
    // Differs from the 5 * 128 of the setter benchmark, which asks for the shared engine with the
    // same argument, so the two instruments don't claim one address.
    static constexpr int32_t kAddress = 2 * 128;
    static constexpr size_t kParameters = 512;

    AutomatedInstrument() : engine(bench::sharedEngine(1))
    {
        BProgram* program = engine.rack().createInstrument(kAddress);
        for (int32_t g = 0; g < 4; ++g) {
            program->addGroup(-1, nullptr, false);
            // Relies on the groups being appended in order, so that the one just added has index
            // g.
            BGroup* group = program->group(g);
            for (int32_t c = 0; c < 8; ++c) {
                BParFX* fx = group->insertEffects.resetSlot(c);
                fx->type = BParFX::kFilter;
                fx->filter.type = 14;
            }
            for (int32_t m = 0; m < 16; ++m) {
                BParInternalMod* lfo = group->internalModulators.resetSlot(m);
                lfo->type = BParInternalMod::kLFO;
                // The count and the first row are set together: one target is in use, and
                // targets[0] is the row that the reads with selector 0 go to.
                lfo->targetCount = 1;
                lfo->targets[0].destination = 24;
            }
            // Each group adds 3 + 8 * 3 + 16 * 5 = 107 reads, which makes 428 for the four.
            for (BParTag tag : {294, 295, 296})
                reads.push_back({tag, 0, g, -1});
            for (int32_t c = 0; c < 8; ++c)
                for (BParTag tag : {16, 20, 21})
                    reads.push_back({tag, c, g, -1});
            for (int32_t m = 0; m < 16; ++m)
                for (BParTag tag : {352, 332, 333, 347, 348})
                    reads.push_back({tag, m, g, 0});
        }
        for (int32_t c = 0; c < 8; ++c) {
            program->insertBus.effectBlocks.resetSlot(c)->type = BParFX::kCompressor;
            program->sendBlocks.resetSlot(c)->type = BParFX::kDelay;
            // The insert chain is read with selector 1 and the send slots with selector 0, both
            // with group -1. The eight columns add 8 * (4 + 4) = 64 reads, for 492 so far.
            for (BParTag tag : {146, 147, 148, 149})
                reads.push_back({tag, c, -1, 1});
            for (BParTag tag : {279, 280, 281, 282})
                reads.push_back({tag, c, -1, 0});
        }
        for (BParTag tag : {294, 295, 296, 305, 306, 308, 309, 310, 311})
            reads.push_back({tag, 0, -1, -1});
        // The nine reads above bring the list to 501, so this repeats the first 11 entries to
        // reach 512. The list grows while i advances, so it would go on correctly even if it had
        // to repeat more than one full round.
        for (size_t i = 0; reads.size() < kParameters; ++i)
            reads.push_back(reads[i]);
        // Changes nothing while the lists above give at most 512 reads. If they grow past that, it
        // cuts the surplus, so the item count reported by readAutomated stays true.
        reads.resize(kParameters);
    }

    BEngine& engine;
    std::vector<Read> reads;
};

// Reads per second of the 512 parameters, each read once per iteration.
void readAutomated(benchmark::State& state, int32_t kind)
{
    // Static because the library may call a benchmark function several times to settle the
    // iteration count. The instrument is created once and serves both the normalised and the text
    // reads.
    static AutomatedInstrument instrument;
    for (auto _ : state) {
        for (const AutomatedInstrument::Read& r : instrument.reads)
            benchmark::DoNotOptimize(GetEngineParameter(instrument.engine, AutomatedInstrument::kAddress, r.tag,
                                                        kind, r.column, r.groupIndex, r.selector));
    }
    // One iteration is a full pass over the list, so 1000 iterations report 512000 items. The cast
    // keeps the product in 64 bits.
    state.SetItemsProcessed(state.iterations() * int64_t(AutomatedInstrument::kParameters));
}

void BM_GetEngineParameterNormalised(benchmark::State& state) { readAutomated(state, BParValueRequest::kNormalised); }
BENCHMARK(BM_GetEngineParameterNormalised);

void BM_GetEngineParameterText(benchmark::State& state) { readAutomated(state, BParValueRequest::kText); }
BENCHMARK(BM_GetEngineParameterText);

} // namespace

namespace {

// The setter's cost alone: the re-sync a write asks for is counted, not run,
// so that no object is rebuilt.
struct CountedResync final : BParameterWriteServices {
    // Ignores the group and the flags, leaving the instrument as it was set up, so later writes
    // meet the same state as the first.
    void syncGroup(BEngine&, BGroup&, bool, bool, bool, bool) override { ++count; }
    int64_t count = 0;
};

// Script writes of a target row's intensity (tag 352) on the engine thread,
// over 16 modulators of 4 groups.
void BM_SetEngineParameterIntensity(benchmark::State& state)
{
    constexpr int32_t kAddress = 5 * 128;
    BEngine& engine = bench::sharedEngine(1);
    BProgram* program = engine.rack().createInstrument(kAddress);
    // Leaves before the loop after reporting the error, as there is no instrument to write to. The
    // services aren't installed yet at this point, so nothing has to be undone.
    if (!program) {
        state.SkipWithError("no instrument");
        return;
    }
    for (int32_t g = 0; g < 4; ++g) {
        // A negative result means that no group was added, and program->group(g) below must not be
        // used then.
        if (program->addGroup(-1, nullptr, true) < 0) {
            state.SkipWithError("no group");
            return;
        }
        for (int32_t m = 0; m < 16; ++m) {
            BParInternalMod* mod = program->group(g)->internalModulators.resetSlot(m);
            mod->type = BParInternalMod::kLFO;
            mod->targetCount = 1;
            mod->targets[0].destination = 5;
        }
    }
    CountedResync resync;
    // The engine keeps a pointer to a local object, so it has to be cleared before this function
    // returns. An early return added after this line would need to clear it too.
    engine.setParameterWriteServices(&resync);
    engine.jobQueue().beginProcess();
    float value = 0.0f;
    int64_t writes = 0;
    for (auto _ : state) {
        for (int32_t g = 0; g < 4; ++g)
            for (int32_t m = 0; m < 16; ++m) {
                // Raises the value before each write and restarts at 0 once it has reached 1, so
                // consecutive writes differ. The first pass writes about 0.001 to 0.064 and the
                // second starts near 0.065, so a given modulator also gets a new value from pass
                // to pass.
                value = value < 1.0f ? value + 0.001f : 0.0f;
                SetEngineParameter(engine, kAddress, 352, BParValueRequest::kNormalised, &value, m, g, 0, true, true,
                                   true);
            }
        // 4 groups times 16 modulators; this must follow the bounds of the two loops above, or the
        // reported rate is wrong.
        writes += 64;
    }
    // Detaches resync while it is still alive; the engine is shared and outlasts this function.
    engine.setParameterWriteServices(nullptr);
    state.SetItemsProcessed(writes);
    // Makes the count an observed result, so the increments can't be dropped as unused.
    benchmark::DoNotOptimize(resync.count);
}
BENCHMARK(BM_SetEngineParameterIntensity);

} // namespace
