// Render-side engine operations under load.
//
// enforceVoiceLimits: calls per second for a new voice among 1,024 active
// voices of one instrument, half of them in one voice group; every limit
// is compared and walked. Arg 0: no limit is reached. Arg 1: the rack's
// limit is reached on every call and "kill oldest" with preferReleased
// picks a victim among the others (the victim's fade is undone after each
// call, so every call steals again).

#include "bench_engine.h"

#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/voice.h"
#include "engine/voices/voice_limits.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr int32_t kLimitVoices = 1024;

void enforceVoiceLimitsCalls(benchmark::State& state)
{
    const bool steal = state.range(0) != 0;
    bench::sharedPools();
    gPreferences.numCPUsInUse = 1;
    auto engine = std::make_unique<BEngine>();
    engine->resizeVoicePool(kLimitVoices);
    BBank& rack = engine->rack();
    BProgram* program = rack.createInstrument(0);
    program->addGroup(-1, nullptr, false);
    program->addGroup(-1, nullptr, false);
    BGroup* grouped = program->group(0);
    BGroup* plain = program->group(1);
    grouped->voiceGroup = 0;
    program->voiceLimits[0].maxNumVoices = 2 * kLimitVoices;
    program->voiceLimits[1].maxNumVoices = kLimitVoices;
    rack.voiceLimit.maxNumVoices = steal ? kLimitVoices - 1 : BBank::kMultiVoiceLimit;
    rack.voiceLimit.mode = BVoiceLimit::kKillOldest;
    rack.voiceLimit.preferReleased = true;

    BVoice* newest = nullptr;
    for (int32_t v = 0; v < kLimitVoices; ++v) {
        BVoice* voice = engine->voicePool.allocate();
        voice->reset();
        voice->address = 0;
        voice->group = v % 2 ? grouped : plain;
        voice->groupIndex = v % 2 ? 0 : 1;
        voice->key = v % 128;
        voice->age = (v * 7919) % 5000;
        voice->released = v % 3 == 0 ? 1 : 0;
        newest = voice;
    }
    engine->activeVoiceCount = kLimitVoices;

    int64_t stolen = 0;
    for (auto _ : state) {
        enforceVoiceLimits(*engine, *newest);
        if (steal) {
            for (BVoice* v = engine->voicePool.inUseHead(); v; v = v->tail.next)
                if (v->fadeState == BVoice::kFadingOut) {
                    v->fadeState = BVoice::kFadeNone;
                    ++stolen;
                    break;
                }
        }
        benchmark::ClobberMemory();
    }
    state.counters["calls_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stolen_per_call"] = double(stolen) / double(state.iterations());

    while (BVoice* voice = engine->voicePool.inUseHead())
        engine->voicePool.unlinkInUse(voice);
    program->reset();
    engine.reset();
}

} // namespace

BENCHMARK(enforceVoiceLimitsCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
