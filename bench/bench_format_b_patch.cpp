// Loading a generation-1 instrument (format B): 2,000 zones in 2 groups,
// each zone naming its own sample file on disk, the text packed behind the
// 36-byte header. One iteration is what the loader does with such a file:
// the scan for missing samples, then the load into a fresh staged rack
// (each zone's file is looked up on disk; its audio comes from one shared
// sample item). Reported as zones per second and time per zone.

#include "bench_engine.h"
#include "bench_shared_sample.h"
#include "bench_work_folder.h"
#include "engine/files/patch_header.h"
#include "engine/model/program.h"
#include "engine/patchio/patch_staging.h"
#include "engine/patchio/textpatch/b_patch_parser.h"
#include "engine/serialisation/file_check.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int32_t kFormatBZones = 2000;

// The instrument file in the work folder, with its sample files; empty when
// it could not be written.
BPath formatBInstrument()
{
    static const BPath path = [] {
        const auto folder = bench::workFolder();
        if (folder.empty())
            return BPath();
        std::string text = "Instrument 0.80 \"bench\" 0 {\n  Settings { masterVolume = 0.5 midiChannel = 1 }\n";
        for (int g = 0; g < 2; ++g)
            text += "  Group 0.80 \"Group " + std::to_string(g) + "\" " + std::to_string(g)
                    + " {\n    Settings { volume = 1 pan = 0.5 keyTracking = yes }\n  }\n";
        char zone[512];
        for (int32_t z = 0; z < kFormatBZones; ++z) {
            const int key = z % 128;
            std::snprintf(zone, sizeof zone,
                          "  Zone 0.80 %d %d {\n"
                          "    Settings { lowKey = %d highKey = %d rootKey = %d lowVelocity = 1 highVelocity = 127 "
                          "zoneVolume = 1 zonePan = 0 sampleStart = 0 sampleEnd = 0 }\n"
                          "    Sample { file = \"Samples\\s%04d.wav\" }\n"
                          "    Loop 0.60 0 { loopStart = 1000 loopLength = 500 mode = until_end }\n  }\n",
                          z % 2, z, key, key, key, z);
            text += zone;
            std::ofstream(folder / "Samples" / ("s" + std::to_string(10000 + z).substr(1) + ".wav")) << "RIFF";
        }
        text += "}\n";
        std::string file(kPatchHeader1Size, '\0');
        for (int i = 0; i < 4; ++i)
            file[size_t(i)] = char(kPatchMagicInstrument >> (8 * i));
        file[PatchHeaderField::kVersion] = char(0x80);
        uLongf size = compressBound(uLong(text.size()));
        std::string packed(size, '\0');
        if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(text.data()),
                      uLong(text.size()), 6)
            != Z_OK)
            return BPath();
        packed.resize(size);
        std::ofstream(folder / "bench.zqi", std::ios::binary) << file << packed;
        BPath result;
        result.setText((folder / "bench.zqi").string(), BPath::kPosix);
        return result;
    }();
    return path;
}

void BM_FormatBInstrumentLoad(benchmark::State& state)
{
    std::filesystem::create_directories(bench::workFolder() / "Samples");
    const BPath path = formatBInstrument();
    if (path.isEmpty()) {
        state.SkipWithError("the instrument could not be written");
        return;
    }
    BEngine& engine = bench::sharedEngine(1);
    const bench::SharedSample loader;
    int64_t zones = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto staging = std::make_unique<BPatchStaging>(engine);
        BFormatBParser parser(staging->access());
        SER::UnresolvedFileSet missing;
        state.ResumeTiming();
        const int32_t scanned = parser.scan(path, missing, true);
        const int32_t loaded = parser.load(path, false, 0, -1, false, nullptr, false);
        state.PauseTiming();
        const BProgram* program = staging->rack().program(0);
        if (scanned != 0 || !missing.empty() || loaded != 0 || !program || program->zoneCount() != kFormatBZones) {
            state.SkipWithError("the instrument did not load");
            break;
        }
        zones += program->zoneCount();
        staging.reset();
        state.ResumeTiming();
    }
    state.counters["zones/s"] = benchmark::Counter(double(zones), benchmark::Counter::kIsRate);
    state.counters["s/zone"]
        = benchmark::Counter(double(zones), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FormatBInstrumentLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
