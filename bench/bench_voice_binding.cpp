// Re-binding 64 playing voices of a group that did not change: the cost the
// audio thread pays per block when the voice re-binding request is served.

#include "bench_engine.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/modulation/cont_mod.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_binding.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

class PlainMod : public BContMod {};
using BenchMod = BContModWithTargets<PlainMod, 4>;

// The library may call this several times with growing iteration counts, and the engine is shared,
// so instrument 0 and its first group are reused when they exist.
void bindVoiceUnchanged(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    BProgram* program = engine.rack().program(0) ? engine.rack().program(0) : engine.rack().createInstrument(0);
    if (program->groupCount() == 0)
        program->addGroup(-1, nullptr, true);
    BGroup* group = program->group(0);
    for (int32_t position : {0, 1, 16, 17, 18, 20}) {
        BSoundObjSlot& slot = group->modulatorObjects[position];
        slot.create<BenchMod>();
        slot.object->ownerIndex = 1000 + position;
        slot.live = true;
    }
    // Runs after the six slots are filled, so that the size is worked out with them present.
    group->updateVoiceMemorySize(false);
    BPoolMemInstance<PMThreadSync::None> pool;
    pool.reserve(1 << 20);
    pool.setFixed(true);
    BVoiceCopyHooks hooks;
    std::vector<BVoice> voices(64);
    // This first, untimed binding is what makes the timed ones repeats: the group is not touched
    // in between.
    for (BVoice& voice : voices)
        group->bindVoice(voice, pool, hooks);
    for (auto _ : state)
        for (BVoice& voice : voices)
            benchmark::DoNotOptimize(group->bindVoice(voice, pool, hooks));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(voices.size()));
    // The group outlives this function but the pool and voices do not, so the voices are bound
    // once more with a per-voice size of 0 while the pool still exists. The next run works the
    // size out again.
    group->perVoiceMemory = 0;
    for (BVoice& voice : voices)
        group->bindVoice(voice, pool, hooks);
}
BENCHMARK(bindVoiceUnchanged);

} // namespace
