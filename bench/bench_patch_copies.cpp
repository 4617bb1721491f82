// Group copy and paste: a group of 2,000 zones exported into a packed copy
// block (records, file table, FastLZ) and pasted into another instrument
// (check, unpack, file table, records, after-read fix-ups), reported as
// zones per second through the whole copy and paste.

#include "bench_engine.h"
#include "bench_shared_sample.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/patchio/patch_copies.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kZones = 2000;
constexpr int32_t kSource = 0;
constexpr int32_t kTarget = 128;

void BM_GroupCopyAndPaste(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    const bench::SharedSample loader;
    BSamplePoolItem* item = loader.item();

    BProgram* source = engine.rack().createInstrument(kSource);
    source->addGroup(-1, nullptr, true);
    for (int32_t z = 0; z < kZones; ++z) {
        BZone& zone = *source->zone(source->addZone(0, nullptr));
        zone.lowKey = zone.highKey = int16_t(z % 128);
        zone.attachSample(item);
    }

    std::vector<uint8_t> block;
    int64_t pasted = 0;
    for (auto _ : state) {
        state.PauseTiming();
        BProgram* target = engine.rack().createInstrument(kTarget);
        target->addGroup(-1, nullptr, true);
        state.ResumeTiming();
        const uint32_t size = SER::exportGroupCopy(engine, kSource, 0, block, false);
        const int32_t result = SER::importGroupCopy(engine, kTarget, 0, block.data(), size);
        if (size == 0 || result != 0 || target->zoneCount() != kZones) {
            state.SkipWithError("the group copy did not arrive whole");
            break;
        }
        pasted += target->zoneCount();
    }
    state.counters["zones/s"] = benchmark::Counter(double(pasted), benchmark::Counter::kIsRate);
    state.counters["block bytes"] = double(block.size());

    engine.rack().slot(kSource / 128)->deleteAllPrograms();
    engine.rack().slot(kTarget / 128)->deleteAllPrograms();
}
BENCHMARK(BM_GroupCopyAndPaste)->Unit(benchmark::kMillisecond);

} // namespace
