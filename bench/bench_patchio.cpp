// The program tree records in memory: a multi of 64 instruments with 1,000
// zones each written into one memory stream and read back into the rack
// (every record of the tree, the zone records with their loops, envelopes,
// quick-browse data and sample records), reported as zone records per
// second (written plus read).

#include "bench_engine.h"
#include "bench_shared_sample.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/serialisation/context.h"
#include "engine/serialisation/serializable.h"
#include "varave/gp/stream.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int32_t kInstruments = 64;
constexpr int32_t kZones = 1000;

class MemoryStream : public QV::GP::MemoryStream {
public:
    MemoryStream()
    {
        memoryStorage().open(QV::GP::kModeReadWrite, 1 << 20, 2.0f);
        setByteOrder(QV::GP::Stream::kLittleEndian);
    }
};

void fillRack(BEngine& engine, BSamplePoolItem* item)
{
    for (int32_t slot = 0; slot < kInstruments; ++slot) {
        BProgram* p = engine.rack().createInstrument(slot * 128);
        p->addGroup(-1, nullptr, true);
        p->addGroup(-1, nullptr, true);
        for (int32_t z = 0; z < kZones; ++z) {
            BZone& zone = *p->zone(p->addZone(z % 2, nullptr));
            zone.lowKey = zone.highKey = int16_t(z % 128);
            zone.loops[0].mode = BLoop::kModeUntilEnd;
            zone.loops[0].loopLength = 500;
            zone.attachSample(item);
        }
    }
}

void BM_MultiZoneRecordsWriteAndRead(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    const bench::SharedSample loader;
    BSamplePoolItem* item = loader.item();
    fillRack(engine, item);

    for (auto _ : state) {
        MemoryStream stream;
        SER::WriteContext wc(&engine, BPath(), 0, 0, 0);
        SER::writeObjectChunk(stream, engine.rack(), wc);
        stream.storage()->seek(int64_t(0), QV::GP::kSeekStart);
        state.PauseTiming();
        engine.rack().reset();
        state.ResumeTiming();
        SER::ReadContext rc(&engine, BPath(), 0, 0, 0);
        rc.table1 = wc.table1;
        rc.table2 = wc.table2;
        rc.table3 = wc.table3;
        rc.extraValues = wc.extraValues;
        rc.timeStamps = wc.timeStamps;
        rc.sampleValues = wc.sampleValues;
        rc.fileStates.assign(wc.table2.size(), 1);
        SER::readObjectChunk(stream, engine.rack(), rc);
    }
    state.counters["zone records/s"]
        = benchmark::Counter(double(state.iterations()) * 2.0 * kInstruments * kZones, benchmark::Counter::kIsRate);

    for (int32_t slot = 0; slot < kInstruments; ++slot)
        engine.rack().slot(slot)->deleteAllPrograms();
}
BENCHMARK(BM_MultiZoneRecordsWriteAndRead)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
