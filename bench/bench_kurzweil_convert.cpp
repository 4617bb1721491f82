// KurzweilToEXS over a generated object file of 200 programs (one or two
// layers each over two keymaps) and two samples, into a writer that only
// counts what it receives: the file read, the samples written as WAV files,
// the object walk, each program's zone table filled and cut into zones,
// and the translation of each zone.

#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/formats/kurzweil_convert/kurzweil_converter.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/sampler_objects.h"

#include "bench_counting_writer.h"
#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Times a whole conversion and checks that it did its full work. The source file is built once and
// reused, while the output folder is emptied before each round with the clock stopped. The
// converter makes its own writers through an installed factory, so the counts live in static
// members that the benchmark can read afterwards. The factory must be set before the first
// conversion and is cleared at the end.
constexpr int kKurzweilPrograms = 200;

// Counts one program for each AddParameters call. The counter is reset before the rounds and
// compared with the expected total after them.
class KurzweilProgramCounter : public bench::CountingWriter {
public:
    static inline int64_t programs = 0;
    static std::unique_ptr<morvex::CSampler> make() { return std::make_unique<KurzweilProgramCounter>(); }
    int32_t AddParameters(const std::u16string&, const std::u16string&, int32_t, morvex::StringVector&) override
    {
        ++programs;
        return 2;
    }
};

const std::filesystem::path& kurzweilFile()
{
    // The lambda runs on the first call alone; later calls answer the same path without writing
    // the file again.
    static const std::filesystem::path path = [] {
        using namespace morvex::test;
        KurzweilFileBuilder builder;
        for (int p = 0; p < kKurzweilPrograms; ++p) {
            KurzweilLayerSpec low;
            // Low keys run from 24 to 47. Odd programs get a second layer from 60 to 108, which
            // overlaps the first from 60 to 72, so their key ranges have to be cut: program 25 has
            // layers 25 to 72 and 60 to 108.
            low.lowKey = 24 + p % 24;
            low.highKey = 72;
            low.firstKeymap = 1;
            std::vector<KurzweilLayerSpec> layers { low };
            if (p % 2 == 1) {
                KurzweilLayerSpec high = low;
                high.lowKey = 60;
                high.highKey = 108;
                high.firstKeymap = 2;
                layers.push_back(high);
            }
            builder.program(p + 1, layers, "PROGRAM " + std::to_string(p));
        }
        builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
        builder.keymap(2, 201, 3, 2, kurzweilEntries(2, 0, 0));
        std::vector<uint16_t> words;
        for (int id = 200; id <= 201; ++id) {
            // Addresses count words in the one array shared by both samples. Sample 200 starts at
            // 0 and sample 201 at 2001, after 2000 values and a closing zero, which is the word
            // secondAddress points to.
            const auto base = static_cast<int32_t>(words.size());
            for (int k = 0; k < 2000; ++k)
                words.push_back(static_cast<uint16_t>(k * (id - 190)));
            words.push_back(0);
            KurzweilSampleHeaderSpec header;
            header.pitchAdjust = 6000;
            header.startAddress = base;
            header.firstAddress = base;
            header.secondAddress = base + 2000;
            header.loopAddress = base + 500;
            builder.sample(id, { header }, "SAMPLE " + std::to_string(id));
        }
        builder.setWords(words);
        const KurzweilBytes bytes = builder.build();
        return bench::writeWorkFile("Programs.krz", bytes);
    }();
    return path;
}

void BM_KurzweilToEXS(benchmark::State& state)
{
    morvex::SetWriterFactory(&KurzweilProgramCounter::make);
    KurzweilProgramCounter::programs = 0;
    const std::filesystem::path out = bench::workFolder() / "kurzweil";
    std::u16string source = kurzweilFile().u16string();
    morvex::SamplerObjectPtr request = morvex::NewSamplerObject();
    request->name = morvex::DupWStr(u"Programs.krz");
    std::u16string install = bench::workFolder().u16string();
    for (auto _ : state) {
        state.PauseTiming();
        // Sample files of an earlier round would be kept and the new ones
        // numbered: each round starts from an empty folder.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        bench::ConverterCall c;
        // The option holds a pointer into install, which therefore lives outside the loop and must
        // not be changed during it.
        c.options.installFolder = install.data();
        int32_t typeCode = morvex::kKurzweilSourceType;
        int32_t block = 0;
        uint8_t bulk = 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(morvex::KurzweilToEXS(nullptr, source, typeCode, block, c.location,
            out.u16string(), out.u16string(), c.target, bulk, request.get(), nullptr, c.context, c.slots,
            &c.options, c.results, c.session));
    }
    // A conversion that gives up early would look fast, so the run is reported as failed unless
    // each round delivered 200 programs.
    if (KurzweilProgramCounter::programs != static_cast<int64_t>(state.iterations()) * kKurzweilPrograms)
        state.SkipWithError("not every program reached the writer");
    state.counters["zones per round"] = static_cast<double>(bench::CountingWriter::zones);
    state.counters["programs/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kKurzweilPrograms, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kKurzweilPrograms);
    // Keeps a later benchmark in the same process from getting this counter as its writer.
    morvex::SetWriterFactory(nullptr);
}
BENCHMARK(BM_KurzweilToEXS)->Unit(benchmark::kMillisecond);

} // namespace
