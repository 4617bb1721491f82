// EOSToEXS over a generated EOS bank of 64 presets (two voices of two zones
// each; every fourth preset links the next one) and 16 samples of 2,000
// frames, into a writer that only counts what it receives: the bank read,
// the samples written as WAV files, the table-of-contents walk, the link
// walks and the translation of each zone.

#include "sampleimport/formats/emu_convert/emu_converters.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/sampler_objects.h"

#include "bench_counting_writer.h"
#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kEosPresets = 64;
constexpr int kEosSamples = 16;
constexpr int kEosFrames = 2000;

class EosPresetCounter : public bench::CountingWriter {
public:
    static inline int64_t presets = 0;
    static std::unique_ptr<morvex::CSampler> make() { return std::make_unique<EosPresetCounter>(); }
    int32_t AddParameters(const std::u16string&, const std::u16string&, int32_t, morvex::StringVector&) override
    {
        ++presets;
        return 2;
    }
};

struct EosBytes {
    std::vector<uint8_t> bytes;
    void be(size_t at, uint32_t value, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * (n - 1 - i)));
    }
    void le(size_t at, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    void name(size_t at, const std::string& text)
    {
        std::memset(&bytes[at], ' ', 16);
        std::memcpy(&bytes[at], text.data(), std::min<size_t>(text.size(), 16));
    }
};

// One chunk: tag, length, number and name, then `body` more bytes.
std::vector<uint8_t> eosChunk(const char* tag, int number, const std::string& name, size_t body)
{
    EosBytes c;
    c.bytes.assign(8 + body, 0);
    std::memcpy(c.bytes.data(), tag, 4);
    c.be(4, static_cast<uint32_t>(body), 4);
    c.be(8, static_cast<uint32_t>(number), 2);
    c.name(10, name);
    return c.bytes;
}

const std::filesystem::path& eosBank()
{
    static const std::filesystem::path path = [] {
        std::vector<std::vector<uint8_t>> chunks;
        for (int p = 0; p < kEosPresets; ++p) {
            const int voices = 2;
            std::vector<uint8_t> chunk = eosChunk("E4P1", p, "Preset " + std::to_string(p), 84 + voices * (284 + 44));
            chunk[29] = voices;
            for (int v = 0; v < voices; ++v) {
                const size_t voice = 92 + static_cast<size_t>(v) * (284 + 44);
                chunk[voice + 2] = 2;
                chunk[voice + 15] = 127;
                chunk[voice + 19] = 127;
                if (v == 0 && p % 4 == 0 && p + 1 < kEosPresets) {
                    chunk[voice + 24] = 1;
                    chunk[voice + 29] = static_cast<uint8_t>(p + 1);
                }
                for (int z = 0; z < 2; ++z) {
                    const size_t zone = voice + 284 + 22 * static_cast<size_t>(z);
                    chunk[zone] = static_cast<uint8_t>(z * 64);
                    chunk[zone + 3] = static_cast<uint8_t>(z * 64 + 63);
                    chunk[zone + 7] = 127;
                    chunk[zone + 9] = static_cast<uint8_t>(1 + (p + v + z) % kEosSamples);
                    chunk[zone + 12] = 60;
                }
            }
            chunks.push_back(std::move(chunk));
        }
        for (int s = 1; s <= kEosSamples; ++s) {
            EosBytes c;
            c.bytes = eosChunk("E3S1", s, "Sample " + std::to_string(s), 92 + 2 * kEosFrames);
            const uint32_t last = 92 + 2 * kEosFrames - 2;
            c.le(9 + 21, 92);
            c.le(9 + 25, 92);
            c.le(9 + 29, last);
            c.le(9 + 33, last);
            c.le(9 + 53, 44100);
            for (int f = 0; f < kEosFrames; ++f)
                c.bytes[100 + 2 * static_cast<size_t>(f) + 1] = static_cast<uint8_t>(f * s);
            chunks.push_back(std::move(c.bytes));
        }
        EosBytes bank;
        const size_t toc = 32 * chunks.size();
        bank.bytes.assign(20 + toc, 0);
        std::memcpy(bank.bytes.data(), "FORM", 4);
        std::memcpy(&bank.bytes[8], "E4B0TOC1", 8);
        bank.be(16, static_cast<uint32_t>(toc), 4);
        size_t offset = 20 + toc;
        for (size_t k = 0; k < chunks.size(); ++k) {
            const size_t entry = 20 + 32 * k;
            std::memcpy(&bank.bytes[entry], chunks[k].data(), 8);
            bank.be(entry + 8, static_cast<uint32_t>(offset), 4);
            std::memcpy(&bank.bytes[entry + 12], &chunks[k][8], 18);
            bank.bytes[entry + 31] = 0x55;
            offset += chunks[k].size();
        }
        for (const auto& chunk : chunks)
            bank.bytes.insert(bank.bytes.end(), chunk.begin(), chunk.end());
        bank.be(4, static_cast<uint32_t>(bank.bytes.size() - 8), 4);
        return bench::writeWorkFile("Presets.e4b", bank.bytes);
    }();
    return path;
}

void BM_EOSToEXS(benchmark::State& state)
{
    morvex::SetWriterFactory(&EosPresetCounter::make);
    EosPresetCounter::presets = 0;
    const std::filesystem::path out = bench::workFolder() / "eos";
    std::u16string source = eosBank().u16string();
    morvex::SamplerObjectPtr request = morvex::NewSamplerObject();
    request->name = morvex::DupWStr(u"Presets");
    std::u16string install = bench::workFolder().u16string();
    for (auto _ : state) {
        state.PauseTiming();
        // Sample files of an earlier round would be kept and the new ones
        // numbered: each round starts from an empty folder.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        bench::ConverterCall c;
        c.options.installFolder = install.data();
        int32_t typeCode = 222;
        int32_t parent = 0;
        uint8_t bulk = 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(morvex::EOSToEXS(nullptr, source, typeCode, c.location, parent, out.u16string(),
            out.u16string(), c.target, bulk, request.get(), nullptr, c.context, c.slots, &c.options, c.results,
            c.session));
    }
    if (EosPresetCounter::presets != static_cast<int64_t>(state.iterations()) * kEosPresets)
        state.SkipWithError("not every preset reached the writer");
    // The counters start again with each round's call.
    state.counters["zones per round"] = static_cast<double>(bench::CountingWriter::zones);
    state.counters["presets/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kEosPresets,
        benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kEosPresets);
    morvex::SetWriterFactory(nullptr);
}
BENCHMARK(BM_EOSToEXS)->Unit(benchmark::kMillisecond);

} // namespace
