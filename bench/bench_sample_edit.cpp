// The sample editor's in-place processing: normalising the whole of a 60 s
// stereo 16-bit sample as the editor runs it (BEngine::processSampleRange),
// which reads the working copy, scales it, writes it as a new WAV file
// beside the old one and reloads it into the zone. Items per second are
// frames per second. And the wave editor's overview of that sample at
// 1,000 columns. The files live in the benchmark's work folder.

#include "bench_engine.h"
#include "bench_wav.h"
#include "bench_work_folder.h"

#include "engine/files/byte_order.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_peak_cache.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int32_t kEditFrames = 60 * 44100;

// A stereo 16-bit WAV file of a sine at half scale.
std::filesystem::path writeEditSource()
{
    const std::filesystem::path path = bench::workFolder() / "long.wav";
    std::vector<uint8_t> bytes = bench::stereoWavImage(kEditFrames);
    uint8_t* h = bytes.data();
    for (int32_t f = 0; f < kEditFrames; ++f) {
        const auto v = uint16_t(int16_t(16384.0 * std::sin(double(f) * 0.0627)));
        engine_bytes::store16(h + 44 + 4 * size_t(f), v);
        engine_bytes::store16(h + 46 + 4 * size_t(f), v);
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return std::filesystem::exists(path) ? path : std::filesystem::path();
}

void BM_NormaliseSixtySecondsStereo(benchmark::State& state)
{
    // The pool (and its lock) first, so that it outlives the shared engine.
    samplePool();
    BEngine& engine = bench::sharedEngine(1);
    installSampleServices();
    const std::filesystem::path source = writeEditSource();
    BProgram* program = engine.rack().createInstrument(0);
    if (source.empty()) {
        state.SkipWithError("the sample could not be written");
        return;
    }
    if (!program || program->addGroup(-1, nullptr, false) != 0 || program->addZone(0, nullptr) != 0 ||
        engine.exchangeZoneSample(0, 0, BPath(source.string().c_str()), 0, false) != 0) {
        state.SkipWithError("no zone plays the sample");
        return;
    }
    BZone& zone = *program->zone(0);
    for (auto _ : state) {
        zone.editorState.selectionStart = 0;
        zone.editorState.selectionLength = zone.sample->playback.frameCount;
        benchmark::DoNotOptimize(engine.processSampleRange(0, 0, 3));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kEditFrames));
    program->reset();
    clearSampleFrameCache();
    installSampleServices(false);
}
BENCHMARK(BM_NormaliseSixtySecondsStereo)->Unit(benchmark::kMillisecond);

// The wave editor's overview of the whole sample at 1,000 columns (from the
// peak blocks); a new caller tag each time, so that the request cache never
// answers. Argument 0: a new view of a sample shown before (its peak blocks
// cached); 1: the first view (the peak blocks built each time).
void BM_WaveformOverviewThousandColumns(benchmark::State& state)
{
    samplePool();
    BEngine& engine = bench::sharedEngine(1);
    installSampleServices();
    const std::filesystem::path source = writeEditSource();
    BProgram* program = engine.rack().createInstrument(128);
    if (source.empty() || !program || program->addGroup(-1, nullptr, false) != 0 ||
        program->addZone(0, nullptr) != 0 ||
        engine.exchangeZoneSample(128, 0, BPath(source.string().c_str()), 0, false) != 0) {
        state.SkipWithError("no zone plays the sample");
        return;
    }
    std::vector<float> pairs(2 * 1000 * 2);
    BWaveformOverviewRequest request;
    request.address = 128;
    request.zone = 0;
    request.columns = 1000;
    request.pairs = pairs.data();
    const bool firstView = state.range(0) != 0;
    for (auto _ : state) {
        ++request.callerTag;
        if (firstView)
            clearSamplePeakBlocks();
        benchmark::DoNotOptimize(engine.readWaveformOverview(request));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kEditFrames));
    program->reset();
    clearSampleFrameCache();
    installSampleServices(false);
}
BENCHMARK(BM_WaveformOverviewThousandColumns)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
