// SFZToEXS over a generated instrument of 10,000 regions, with every sample
// referenced where the text says it is, into a writer that only counts what
// it receives: the reading, both passes over the regions, the translation
// of each region into a zone and the ranking of random round robins.

#include "sampleimport/formats/sfz/sfz_conversion.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/path_helpers.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include "bench_counting_writer.h"
#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr int kRegions = 10'000;

// A layered instrument: groups of 16 regions with shared envelopes, regions
// with note names, velocity layers, controller ranges, random round robins,
// a flexible envelope or a numbered LFO on some.
const std::filesystem::path& instrument()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path file = bench::workFolder() / "Layers.sfz";
        std::string text = "<control> default_path=Samples/\n<global> amp_veltrack=80 ampeg_release=0.5\n";
        static const char* const kNotes[] = { "c", "c#", "d", "eb", "e", "f", "f#", "g", "ab", "a", "bb", "b" };
        for (int n = 0; n < kRegions; ++n) {
            if (n % 16 == 0)
                text += "<group> group_label=Layer " + std::to_string(n / 16) +
                        " fil_type=lpf_2p cutoff=8000 fileg_depth=1200 fileg_attack=0.01 pitchlfo_freq=5\n";
            const std::string note = std::string(kNotes[n % 12]) + std::to_string(1 + n % 7);
            text += "<region> sample=Piano " + note + " v" + std::to_string(n % 8) + ".wav lokey=" + note +
                    " hikey=" + note + " pitch_keycenter=" + note + " lovel=" + std::to_string(n % 8 * 16) +
                    " hivel=" + std::to_string(n % 8 * 16 + 15) + " hirand=" + std::to_string((n % 4 + 1) * 0.25) +
                    " tune=-3 volume=-6.5 pan=10 locc64=64 loop_mode=loop_continuous loop_start=100 loop_end=9000";
            if (n % 5 == 0)
                text += " eg1_amplitude=100 eg1_time0=0 eg1_level0=0 eg1_time1=0.2 eg1_level1=1 eg1_time2=1 "
                        "eg1_level2=0.3 eg1_sustain=2";
            if (n % 7 == 0)
                text += " lfo2_cutoff=600 lfo2_freq=4 cutoff_cc1=1200";
            text += "\n";
        }
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }();
    return path;
}

void BM_SFZToEXS(benchmark::State& state)
{
    morvex::SetWriterFactory(&bench::CountingWriter::make);
    morvex::SetAppPathOverride((bench::workFolder() / "bin" / "zantrel").u16string());
    const std::u16string out = (bench::workFolder() / "out").u16string();
    std::u16string source = instrument().u16string();
    for (auto _ : state) {
        bench::ConverterCall c;
        int32_t type = 345;
        benchmark::DoNotOptimize(morvex::SFZToEXS(nullptr, source, type, c.location, out, out, c.target, nullptr,
                                                  c.context, c.slots, &c.options, c.results, c.session));
    }
    if (bench::CountingWriter::zones != kRegions)
        state.SkipWithError("not every region became a zone");
    state.counters["samples"] = static_cast<double>(bench::CountingWriter::samples);
    state.SetItemsProcessed(state.iterations() * kRegions);
    morvex::SetWriterFactory(nullptr);
}
BENCHMARK(BM_SFZToEXS)->Unit(benchmark::kMillisecond);

} // namespace
