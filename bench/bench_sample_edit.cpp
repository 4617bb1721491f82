// The sample editor's in-place processing: normalising the whole of a 60 s
// stereo 16-bit sample as the editor runs it (BEngine::processSampleRange),
// which reads the working copy, scales it, writes it as a new WAV file
// beside the old one and reloads it into the zone. Items per second are
// frames per second. The files live in the benchmark's work folder.

#include "bench_engine.h"
#include "bench_work_folder.h"

#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/samples/sample_frame_cache.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"
#include "engine/samples/wav_sample_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace {

constexpr int32_t kEditFrames = 60 * 44100;

// A stereo sine at half scale, written by the engine's WAV writer.
std::filesystem::path writeEditSource()
{
    const std::filesystem::path path = bench::workFolder() / "long.wav";
    BSample sample(BPath(), BSample::kKindWav);
    if (sample.createAudio(2, 16, 44100.0, kEditFrames) != BSample::kOk)
        return {};
    auto* data = static_cast<int16_t*>(sample.audio.data());
    for (int32_t f = 0; f < kEditFrames; ++f)
        data[2 * f] = data[2 * f + 1] = int16_t(16384.0 * std::sin(double(f) * 0.0627));
    if (writeWavSample(sample, BPath(path.string().c_str()), 0, nullptr, false) != WavSampleFormat::kOk)
        return {};
    return path;
}

void BM_NormaliseSixtySecondsStereo(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    installSampleServices();
    const std::filesystem::path source = writeEditSource();
    BProgram* program = engine.rack().createInstrument(0);
    if (source.empty() || !program || program->addGroup(-1, nullptr, false) != 0 ||
        program->addZone(0, nullptr) != 0 ||
        engine.exchangeZoneSample(0, 0, BPath(source.string().c_str()), 0, false) != 0) {
        state.SkipWithError("no sample to edit");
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

} // namespace
