// The undo step every edit ends with: BEngine::instrumentChanged with
// recording on, for an instrument of 1,000 zones in two groups. Each call
// writes the whole instrument as a snapshot (a sound container) and hands it
// to the undo store: appended as a new step (kind 13), or, for a dragged
// control (kind 0 with the same values), in place of the last step. The
// history restarts every 64 appended steps outside the timing, so that the
// buffer file stays small. Reported: calls per second and the snapshot's
// bytes.

#include "bench_engine.h"
#include "bench_shared_sample.h"
#include "bench_work_folder.h"
#include "engine/files/undo_store.h"
#include "engine/model/bank.h"
#include "engine/model/program.h"
#include "engine/model/zone.h"
#include "offline_instrument.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int32_t kZones = 1000;
constexpr int32_t kAddress = 0;
constexpr int32_t kStepsPerHistory = 64;

void undoStep(benchmark::State& state, int32_t kind)
{
    // The program's own start-up: file types, the container item factory,
    // the XML and sound-converter subsystems the snapshot writer uses.
    zt::startProgramServices();
    BEngine& engine = bench::sharedEngine(1);
    BPath folder;
    folder.setText((bench::workFolder() / "undo").string(), BPath::kPosix);
    folder.markAsFolder();
    BUndoStore store(folder);
    engine.setUndoStore(&store);
    const bench::SharedSample loader;
    const bool savedDisable = gPreferences.disableUndo;
    gPreferences.disableUndo = false;

    BProgram* program = engine.rack().createInstrument(kAddress);
    program->addGroup(-1, nullptr, true);
    program->addGroup(-1, nullptr, true);
    for (int32_t z = 0; z < kZones; ++z) {
        BZone& zone = *program->zone(program->addZone(z % 2, nullptr));
        zone.lowKey = zone.highKey = int16_t(z % 128);
        zone.attachSample(loader.item());
    }
    engine.startUndoHistory(kAddress);
    if (!store.hasHistory(kAddress)) {
        state.SkipWithError("the history did not start");
        return;
    }

    for (auto _ : state) {
        if (store.undoStepCount(kAddress) >= kStepsPerHistory) {
            state.PauseTiming();
            engine.startUndoHistory(kAddress);
            state.ResumeTiming();
        }
        engine.instrumentChanged(kAddress, kind, 7, 1);
    }
    const auto step = store.undoStep(kAddress, 0);
    if (!step) {
        state.SkipWithError("nothing was recorded");
    } else {
        state.counters["snapshot_bytes"] = double(step->size);
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(step->size));
    }
    gPreferences.disableUndo = savedDisable;
    engine.rack().removeInstrument(kAddress);
    engine.setUndoStore(nullptr);
}

void BM_UndoStepAppended(benchmark::State& state) { undoStep(state, 13); }
void BM_UndoStepMerged(benchmark::State& state) { undoStep(state, 0); }

BENCHMARK(BM_UndoStepAppended)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UndoStepMerged)->Unit(benchmark::kMillisecond);

} // namespace
