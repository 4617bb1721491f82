// The Kurzweil zone table: BuildKurzweilZoneTable over every program of a
// file of 100 programs and 500 keymaps (five layers a program, each with its
// own keymap), as the Kurzweil conversion fills it program by program: the
// table reset to -1, then filled. Half the keymaps name one sample for every
// key, half look each key up in eight velocity-zone tables of their own.
// A second benchmark times the reset alone.

#include "sampleimport/formats/kurzweil/kurzweil_objects.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/writer/wave_map.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using morvex::ByteArray;
using morvex::test::KurzweilBytes;
using morvex::test::KurzweilFileBuilder;
using morvex::test::KurzweilLayerSpec;

constexpr int kPrograms = 100;
constexpr int kLayersPerProgram = 5;
constexpr int kSamples = 100;

struct KurzweilBenchFile {
    ByteArray image;
    std::vector<int32_t> programs;
};

KurzweilBenchFile kurzweilBenchFile()
{
    KurzweilFileBuilder builder;
    std::vector<std::size_t> programObjects;
    for (int p = 0; p < kPrograms; ++p) {
        std::vector<KurzweilLayerSpec> layers(kLayersPerProgram);
        for (int l = 0; l < kLayersPerProgram; ++l) {
            layers[static_cast<std::size_t>(l)].lowKey = 12 + 20 * l;
            layers[static_cast<std::size_t>(l)].highKey = 40 + 20 * l;
            layers[static_cast<std::size_t>(l)].firstKeymap = 1 + p * kLayersPerProgram + l;
        }
        programObjects.push_back(builder.program(p + 1, layers));
    }
    // Eight tables of 128 entries of 4 bytes, each key naming its own sample.
    KurzweilBytes zoned;
    for (int k = 0; k < 8; ++k)
        for (std::size_t e = 0; e < 128; ++e) {
            KurzweilBytes entry(4, 0);
            morvex::test::kurzweilPut(entry, 1, 200 + static_cast<int>((e + 7 * static_cast<std::size_t>(k)) % kSamples), 2);
            zoned.insert(zoned.end(), entry.begin(), entry.end());
        }
    std::array<int, 8> pointers {};
    for (int k = 0; k < 8; ++k)
        pointers[static_cast<std::size_t>(k)] = 16 - 2 * k + 512 * k;
    for (int m = 1; m <= kPrograms * kLayersPerProgram; ++m) {
        if (m % 2)
            builder.keymap(m, 200 + m % kSamples, 3, 2, morvex::test::kurzweilEntries(2, 0, 0));
        else
            builder.keymap(m, 0, 7, 4, zoned, pointers);
    }
    for (int s = 0; s < kSamples; ++s)
        builder.sample(200 + s, { { 60, 0, 1000 * s, 1000 * s + 900, 22675 } });
    KurzweilBenchFile file;
    const KurzweilBytes bytes = builder.build();
    file.image.Allocate(bytes.size());
    file.image.CopyMem(0, bytes.data(), bytes.size());
    for (std::size_t object : programObjects)
        file.programs.push_back(builder.data(object));
    return file;
}

void BM_BuildKurzweilZoneTable(benchmark::State& state)
{
    const KurzweilBenchFile file = kurzweilBenchFile();
    morvex::CWaveMap extracted;
    for (int s = 0; s < kSamples; ++s)
        extracted.Set(200 + s, u"sample.wav", u"sample", 200 + s, u"");
    morvex::KurzweilZoneTable table;
    for (auto _ : state) {
        for (const int32_t program : file.programs) {
            table.Reset();
            uint8_t written = 0;
            uint8_t visited = 0;
            morvex::BuildKurzweilZoneTable(file.image, program, table, extracted, 198, written, visited);
            if (!written)
                state.SkipWithError("a program wrote no cells");
            benchmark::DoNotOptimize(table.values().data());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kPrograms);
    state.counters["programs/s"]
        = benchmark::Counter(double(state.iterations()) * kPrograms, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BuildKurzweilZoneTable)->Unit(benchmark::kMillisecond);

// The reset alone (12,582,912 bytes to -1), the share of the above that
// the table's size costs rather than the file's programs.
void BM_ResetKurzweilZoneTable(benchmark::State& state)
{
    morvex::KurzweilZoneTable table;
    for (auto _ : state) {
        table.Reset();
        benchmark::DoNotOptimize(table.values().data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ResetKurzweilZoneTable)->Unit(benchmark::kMillisecond);

} // namespace
