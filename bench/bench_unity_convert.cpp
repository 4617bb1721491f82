// UnityToEXS over a bank of 32 programs (two multisample oscillators each,
// eight multisamples of 16 zones, 16 samples), written by the Unity module
// tests' builder (python3 struct), into a writer that only counts what it
// receives: the bank walk, the sample extraction and the translation of
// each zone.

#include "sampleimport/formats/unity/unity_module.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/source_listing.h"

#include "bench_counting_writer.h"
#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// Both counts also feed the expected total after the timing loop, so the bank text and that check
// change together.
constexpr int kUnityPrograms = 32;
constexpr int kUnityZonesPerMultisample = 16;

// Builds the bank on the first call and keeps the path for the rest of the process. A failed build
// is kept as well: the empty path comes back on each later call, with no second try.
const std::filesystem::path& unityBank()
{
    static const std::filesystem::path path = [] {
        const std::filesystem::path json = bench::workFolder() / "bank.json";
        const std::filesystem::path bank = bench::workFolder() / "Bench.uds";
        std::string text = "{\"stored\": 3, \"programs\": [";
        // The multisample numbers count from 1 and wrap at 8. Program 6 gets 7 and, from (6 + 3) %
        // 8 + 1, 2; the offset of 3 means the two oscillators of a program never share a
        // multisample.
        for (int p = 0; p < kUnityPrograms; ++p)
            text += std::string(p ? ", " : "") + "{\"name\": \"Program " + std::to_string(p) + "\", \"osc\": [{\"ms\": "
                + std::to_string(p % 8 + 1) + "}, {\"ms\": " + std::to_string((p + 3) % 8 + 1)
                + "}], \"routings\": [[9, 1, 1.0], [10, 200, 1.0], [1, 114, 1.0]], \"modulators\": [{\"tag\": "
                  "\"enve\"}, {\"tag\": \"enve\"}, {\"tag\": \"LFO\", \"wave\": 2}], \"filters\": [{\"on\": 1, "
                  "\"type\": 3, \"osc1\": 1, \"cutoff\": 900.0}, {}]}";
        text += "], \"multisamples\": [";
        for (int m = 0; m < 8; ++m) {
            text += std::string(m ? ", " : "") + "{\"zones\": [";
            // Sixteen zones in a row modulo 16 touch each of the 16 samples once, starting two
            // samples later per multisample: for m = 7 the first zone takes sample 15 and the
            // third wraps to 1. Key ranges step by 8, so zone 2 has low 16 and high 24.
            for (int z = 0; z < kUnityZonesPerMultisample; ++z)
                text += std::string(z ? ", " : "") + "{\"sample\": " + std::to_string((m * 2 + z) % 16 + 1)
                    + ", \"low\": " + std::to_string(z * 8) + ", \"high\": " + std::to_string(z * 8 + 8) + "}";
            text += "]}";
        }
        text += "], \"samples\": [";
        for (int s = 0; s < 16; ++s)
            text += std::string(s ? ", " : "") + "{\"name\": \"Sample " + std::to_string(s) + "\", \"frames\": 2000}";
        text += "]}";
        // The unnamed stream is closed at the end of this statement, so the whole text is on disk
        // before the builder is started to read it.
        std::ofstream(json) << text;
        // The single quotes keep paths with spaces in one piece for the shell, and the redirect
        // keeps the builder's output out of the benchmark report.
        const std::string command = "python3 '" + std::string(ZANTREL_SOURCE_DIR)
            + "/sampleimport/formats/unity/tests/data/make_unity.py' '" + json.string() + "' '" + bank.string()
            + "' > /dev/null";
        if (std::system(command.c_str()) != 0)
            return std::filesystem::path();
        return bank;
    }();
    return path;
}

void BM_UnityToEXS(benchmark::State& state)
{
    // Leaves before the writer factory and the listing are replaced, so there is nothing to put
    // back here.
    if (unityBank().empty()) {
        state.SkipWithError("the bank builder (python3) failed");
        return;
    }
    morvex::SetWriterFactory(&bench::CountingWriter::make);
    const morvex::ListingFunction previous = morvex::SetListing(morvex::ListingRoute::unity, morvex::ListUnity);
    const std::filesystem::path out = bench::workFolder() / "unity";
    std::u16string source = unityBank().u16string();
    int64_t zones = 0;
    for (auto _ : state) {
        // Emptying the folder and setting up a fresh call object stay outside the timing.
        state.PauseTiming();
        // Sample files of an earlier round would be kept and the new ones
        // numbered: each round starts from an empty folder.
        std::filesystem::remove_all(out);
        std::filesystem::create_directories(out);
        bench::ConverterCall c;
        int32_t typeCode = 275;
        state.ResumeTiming();
        benchmark::DoNotOptimize(morvex::UnityToEXS(nullptr, source, typeCode, c.location, out.u16string(),
            out.u16string(), c.target, nullptr, c.context, c.slots, &c.options, c.results, c.session));
        zones += bench::CountingWriter::zones;
    }
    // Zones are counted once per oscillator that plays them, not once per zone in the bank: 32
    // programs x 2 oscillators x 16 zones = 1,024 per round, so 10 rounds must give 10,240. A
    // conversion that drops zones is thus reported as an error and not as a fast result.
    if (zones != static_cast<int64_t>(state.iterations()) * kUnityPrograms * 2 * kUnityZonesPerMultisample)
        state.SkipWithError("not every zone reached the writer");
    state.counters["zones/s"] = benchmark::Counter(static_cast<double>(zones), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(zones);
    // Both hooks are process-wide, so they are put back for whatever runs after this.
    morvex::SetListing(morvex::ListingRoute::unity, previous);
    morvex::SetWriterFactory(nullptr);
}
BENCHMARK(BM_UnityToEXS)->Unit(benchmark::kMillisecond);

} // namespace
