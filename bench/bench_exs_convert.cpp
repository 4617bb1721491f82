// EXSToEXS over a generated EXS24 instrument of 10,000 zones in 100 groups,
// with every sample referenced where the file says it is, into a writer that
// only counts what it receives: the reading, the output-group rework (a
// zone in eight on an output of its own, the key ranges split), the
// translation of each zone and the round-robin numbering.

#include "sampleimport/formats/exs/exs_converter.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include "bench_counting_writer.h"
#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kExsZones = 10'000;
constexpr int kExsGroups = 100;
constexpr int kExsSamples = 64;

class ExsImage {
public:
    size_t chunk(uint8_t kind, uint32_t payload)
    {
        const size_t at = bytes.size();
        bytes.resize(at + 84 + payload, 0);
        bytes[at] = 1;
        bytes[at + 3] = kind;
        put32(at + 4, payload);
        std::memcpy(&bytes[at + 16], "JBOS", 4);
        return at;
    }
    void put32(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    std::vector<uint8_t> bytes;
};

const std::filesystem::path& instrument()
{
    static const std::filesystem::path path = [] {
        ExsImage exs;
        exs.chunk(0, 40);
        exs.put32(88, kExsZones);
        exs.put32(92, kExsGroups);
        exs.put32(96, kExsSamples);
        exs.put32(100, 1);
        for (int z = 0; z < kExsZones; ++z) {
            const size_t at = exs.chunk(1, 120);
            const int group = z % kExsGroups;
            // Overlapping key ranges that start on one key, so that the
            // ranges are split.
            exs.bytes[at + 90] = static_cast<uint8_t>(24 + (z / kExsGroups) % 64);
            exs.bytes[at + 91] = static_cast<uint8_t>(24 + (z / kExsGroups) % 64 + z % 3);
            exs.bytes[at + 85] = 60;
            if (z % 8 == 0) {
                exs.bytes[at + 84] = 0x40;
                exs.bytes[at + 166] = static_cast<uint8_t>(1 + z % 3);
            }
            exs.put32(at + 172, static_cast<uint32_t>(group));
            exs.put32(at + 176, static_cast<uint32_t>(z % kExsSamples));
        }
        for (int g = 0; g < kExsGroups; ++g) {
            const size_t at = exs.chunk(2, 120);
            const std::string name = "Layer " + std::to_string(g);
            std::memcpy(&exs.bytes[at + 20], name.data(), name.size());
            exs.bytes[at + 90] = 127;
            // Four round robins in each layer of four groups; the first asks
            // for the key-range split.
            exs.bytes[at + 168] = 2;
            exs.bytes[at + 164] = static_cast<uint8_t>(g % 4 - 1);
        }
        for (int s = 0; s < kExsSamples; ++s) {
            const size_t at = exs.chunk(3, 336);
            const std::string name = "Piano " + std::to_string(s) + ".wav";
            std::memcpy(&exs.bytes[at + 20], name.data(), name.size());
            const std::string folder = (bench::workFolder() / "Samples").string();
            std::memcpy(&exs.bytes[at + 164], folder.data(), std::min<size_t>(folder.size(), 255));
        }
        exs.chunk(4, 304);
        return bench::writeWorkFile("Layers.exs", exs.bytes);
    }();
    return path;
}

void BM_EXSToEXS(benchmark::State& state)
{
    morvex::SetWriterFactory(&bench::CountingWriter::make);
    const std::u16string out = (bench::workFolder() / "out").u16string();
    std::u16string source = instrument().u16string();
    for (auto _ : state) {
        bench::ConverterCall c;
        benchmark::DoNotOptimize(morvex::EXSToEXS(nullptr, source, c.location, out, out, c.target, c.scratch, nullptr,
            c.context, c.slots, &c.options, c.results, c.session));
    }
    // The split ranges and the round-robin copies add zones to the file's.
    if (bench::CountingWriter::zones < kExsZones)
        state.SkipWithError("not every zone reached the writer");
    state.counters["written zones"] = static_cast<double>(bench::CountingWriter::zones);
    state.counters["samples"] = static_cast<double>(bench::CountingWriter::samples);
    state.counters["zones/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kExsZones,
        benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kExsZones);
    morvex::SetWriterFactory(nullptr);
}
BENCHMARK(BM_EXSToEXS)->Unit(benchmark::kMillisecond);

} // namespace
