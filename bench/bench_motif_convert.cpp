// MotifToEXS over a generated ".w7a" all file of 128 voices, each playing
// one of 16 user waveforms of two key banks (mono and stereo, 4,410 frames
// of 16 bits, written by the Motif tests' builder with sox), into a writer
// that only counts the zones: every voice listed, its waveforms and key
// banks listed from the wave file, every element translated and each of
// the 32 samples written once per run (the sample folder is emptied outside
// the timed span). Voices per second.

#include "sampleimport/formats/motif/motif_conversion.h"
#include "sampleimport/session/conversion_setup.h"

#include "bench_counting_writer.h"
#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace {

constexpr int kMotifVoices = 128;
constexpr int kMotifWaveforms = 16;

// The all file, built once; empty when the builder failed.
const std::filesystem::path& motifAllFile()
{
    static const std::filesystem::path path = []() -> std::filesystem::path {
        const std::filesystem::path folder = bench::workFolder() / "src";
        std::filesystem::create_directories(folder);
        std::string job = "{\"out\": \"" + (folder / "Bench.w7a").string() + "\", \"waveforms\": [";
        for (int w = 0; w < kMotifWaveforms; ++w)
            job += std::string(w ? ", " : "") + "{\"name\": \"Wave " + std::to_string(w)
                + "\", \"keybanks\": [{\"lo\": 0, \"hi\": 63, \"frames\": 4410, \"loop\": [100, 4000]}, "
                  "{\"lo\": 64, \"hi\": 127, \"frames\": 4410, \"stereo\": true}]}";
        job += "], \"voices\": [";
        for (int v = 0; v < kMotifVoices; ++v)
            job += std::string(v ? ", " : "") + "{\"name\": \"Voice " + std::to_string(v) + "\", \"slot\": "
                + std::to_string(v) + ", \"elements\": [{\"wave\": " + std::to_string(v % kMotifWaveforms) + "}]}";
        job += "]}";
        std::ofstream(folder / "job.json") << job;
        const std::string command = "python3 '" ZANTREL_SOURCE_DIR
                                    "/sampleimport/formats/motif/tests/data/motif_module_builder.py' '"
            + (folder / "job.json").string() + "'";
        if (std::system(command.c_str()) != 0)
            return {};
        return folder / "Bench.w7a";
    }();
    return path;
}

void BM_MotifToEXS(benchmark::State& state)
{
    const std::filesystem::path& file = motifAllFile();
    if (file.empty()) {
        state.SkipWithError("the Motif file builder failed");
        return;
    }
    morvex::SetWriterFactory(&bench::CountingWriter::make);
    const std::u16string out = (bench::workFolder() / "out").u16string();
    const std::filesystem::path samples = bench::workFolder() / "samples";
    std::u16string source = file.u16string();
    bool allZones = true;
    for (auto _ : state) {
        bench::ConverterCall c;
        morvex::SamplerObjectPtr request = morvex::NewSamplerObject();
        request->typeCode = 427;
        morvex::CSampler* writer = nullptr;
        uint8_t session = 1;
        benchmark::DoNotOptimize(morvex::MotifToEXS(nullptr, source, request.get(), out, samples.u16string(),
                                                    c.target, &writer, nullptr, c.context, c.slots, &c.options,
                                                    c.results, session));
        state.PauseTiming();
        delete writer;
        allZones = allZones && bench::CountingWriter::zones == 2 * kMotifVoices;
        std::error_code ec;
        std::filesystem::remove_all(samples, ec);
        state.ResumeTiming();
    }
    if (!allZones)
        state.SkipWithError("not every key bank of every voice reached the writer");
    state.counters["voices/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kMotifVoices,
                                                    benchmark::Counter::kIsRate);
    morvex::SetWriterFactory(nullptr);
}
BENCHMARK(BM_MotifToEXS)->Unit(benchmark::kMillisecond);

} // namespace
