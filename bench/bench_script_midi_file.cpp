// mf_insert_file: a Standard MIDI file of 10,000 events (5,000 notes on four
// tracks) read into a script MIDI buffer, its note-offs paired and the new
// storage swapped in, per second.
#include "bench_engine.h"
#include "engine/midi/script_midi_object.h"
#include "engine/model/bank.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// The file, written once by the buffer's own export.
std::string tenThousandEventFile(BEngine& engine)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("bench_script_midi_" + std::to_string(::getpid()) + ".mid");
    BScriptMidiObject& buffer = *engine.scriptMidiBuffer(-1);
    engine.resetMidiBuffer(-1, false);
    engine.resizeMidiBuffer(-1, 5000, false);
    for (int32_t n = 0; n < 5000; ++n) {
        const uint32_t id = engine.insertMidiEvent(-1, n % 4, n * 240, 0x90, 36 + n % 48, 100);
        engine.setMidiEventValue(-1, int32_t(id), 24, 200);
    }
    buffer.saveMidiFile(path.string());
    engine.resetMidiBuffer(-1, false);
    return path.string();
}

void BM_InsertMidiFile(benchmark::State& state)
{
    BEngine& engine = bench::sharedEngine(1);
    const std::string file = tenThousandEventFile(engine);
    BScriptMidiObject& buffer = *engine.scriptMidiBuffer(-1);
    for (auto _ : state) {
        const bool loaded = buffer.loadMidiFile(engine, file, 0, 0, BScriptMidiObject::kReplace, false);
        benchmark::DoNotOptimize(loaded);
    }
    state.counters["records"] = double(buffer.liveCount());
    engine.resetMidiBuffer(-1, false);
    std::filesystem::remove(file);
}
BENCHMARK(BM_InsertMidiFile)->Unit(benchmark::kMicrosecond);

} // namespace
