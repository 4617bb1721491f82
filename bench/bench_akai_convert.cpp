// AkaiToEXS over a generated S3000 volume image of 100 programs (four
// keygroups of two zones each, one program per (channel, program number))
// and 16 samples of 1,000 frames: loading the image, writing the samples,
// the (channel, program number) walk and the translation of every zone,
// into a writer that only counts what it receives.

#include "sampleimport/formats/akai_convert/akai_converter.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/session/conversion_setup.h"
#include "sampleimport/support/smart_array.h"

#include "bench_counting_writer.h"
#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

namespace {

// These counts must keep each object inside its own 8,192-byte block and the block number inside
// one byte: samples plus programs may reach 253 at most, and a sample of 192 + 2 * frames bytes
// allows 4,000 frames. As set, one conversion has 100 * 4 * 2 = 800 zones.
constexpr int kAkaiBenchPrograms = 100;
constexpr int kAkaiBenchSamples = 16;
constexpr int kAkaiBenchKeygroups = 4;
constexpr int kAkaiBenchFrames = 1000;

// Counts the instruments closed as well.
class ProgramCountingWriter : public bench::CountingWriter {
public:
    // Static because the converter gets its writers through the factory, so the benchmark has no
    // instance to ask; the total runs across all writers until the benchmark resets it.
    static inline int64_t programs = 0;
    static std::unique_ptr<morvex::CSampler> make() { return std::make_unique<ProgramCountingWriter>(); }
    int32_t AddParameters(const std::u16string&, const std::u16string&, int32_t, morvex::StringVector&) override
    {
        ++programs;
        return 2;
    }
};

// Stores the value low byte first, whatever the host's byte order: 1,000 (0x3E8) becomes E8 03 00
// 00. The caller must have allocated all four bytes.
void put32(morvex::ByteArray& bytes, int64_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[static_cast<uint64_t>(at + i)] = static_cast<uint8_t>(value >> (8 * i));
}

const std::filesystem::path& volume()
{
    // Built on the first call only; later calls, including the library's repeated runs of the
    // benchmark, reuse the same file.
    static const std::filesystem::path path = [] {
        const int objects = kAkaiBenchSamples + kAkaiBenchPrograms;
        morvex::ByteArray image;
        // Two blocks come before the objects, then one for each: 118 * 8,192 = 966,656 bytes. The
        // 116 directory entries of 24 bytes take 2,784 bytes, well short of the first object at
        // 16,384.
        image.Allocate(static_cast<uint64_t>(2 + objects) * 8192);
        for (int e = 0; e < objects; ++e) {
            const bool sample = e < kAkaiBenchSamples;
            const int64_t entry = 24 * int64_t { e };
            const int64_t at = int64_t { 2 + e } * 8192;
            const std::u16string name = sample ? u"SAMPLE " + morvex::Utf8ToWide(std::to_string(e))
                                               : u"PROGRAM " + morvex::Utf8ToWide(std::to_string(e));
            morvex::SetAkaiName(image, entry, name);
            image[static_cast<uint64_t>(entry + 16)] = sample ? 0xF3 : 0xF0;
            const uint32_t size = sample ? 192 + 2 * kAkaiBenchFrames : 192 * (kAkaiBenchKeygroups + 1);
            // The size goes in low byte first: a sample's 2,192 (0x890) gives 90 08, a program's
            // 960 (0x3C0) gives C0 03.
            image[static_cast<uint64_t>(entry + 17)] = static_cast<uint8_t>(size);
            image[static_cast<uint64_t>(entry + 18)] = static_cast<uint8_t>(size >> 8);
            // Object e starts at block 2 + e, the same block `at` is computed from; the two must
            // change together.
            image[static_cast<uint64_t>(entry + 20)] = static_cast<uint8_t>(2 + e);
            morvex::SetAkaiName(image, at + 3, name);
            if (sample) {
                image[static_cast<uint64_t>(at)] = 3;
                image[static_cast<uint64_t>(at + 1)] = 1;
                image[static_cast<uint64_t>(at + 2)] = static_cast<uint8_t>(36 + e);
                image[static_cast<uint64_t>(at + 15)] = 0x80;
                image[static_cast<uint64_t>(at + 19)] = 2;
                put32(image, at + 26, kAkaiBenchFrames);
                put32(image, at + 34, kAkaiBenchFrames);
                image[static_cast<uint64_t>(at + 138)] = 0x44;
                image[static_cast<uint64_t>(at + 139)] = 0xAC;
                // Adding e shifts the pattern, so no two samples hold the same data: sample 0
                // starts 0, 7, 14 and sample 1 starts 1, 8, 15.
                for (int i = 0; i < 2 * kAkaiBenchFrames; ++i)
                    image[static_cast<uint64_t>(at + 192 + i)] = static_cast<uint8_t>(i * 7 + e);
                continue;
            }
            const int p = e - kAkaiBenchSamples;
            image[static_cast<uint64_t>(at)] = 1;
            // The quotient and remainder give every program its own pair: p = 37 gives 2 and 5,
            // the last one, p = 99, gives 6 and 3.
            image[static_cast<uint64_t>(at + 15)] = static_cast<uint8_t>(p / 16);
            image[static_cast<uint64_t>(at + 16)] = static_cast<uint8_t>(p % 16);
            image[static_cast<uint64_t>(at + 42)] = kAkaiBenchKeygroups;
            for (int k = 1; k <= kAkaiBenchKeygroups; ++k) {
                const int64_t keygroup = at + 192 * int64_t { k };
                image[static_cast<uint64_t>(keygroup)] = 2;
                // The keygroups split the keys without gap or overlap: 0-23, 24-47, 48-71 and
                // 72-95.
                image[static_cast<uint64_t>(keygroup + 3)] = static_cast<uint8_t>(24 * (k - 1));
                image[static_cast<uint64_t>(keygroup + 4)] = static_cast<uint8_t>(24 * k - 1);
                for (int z = 0; z < 2; ++z) {
                    const int64_t zone = keygroup + 34 + 24 * int64_t { z };
                    // The remainder keeps each name among the samples written above, and the two
                    // zones of a keygroup name different ones: p = 15, k = 1 gives SAMPLE 0 and
                    // SAMPLE 1.
                    morvex::SetAkaiName(image, zone,
                        u"SAMPLE " + morvex::Utf8ToWide(std::to_string((p + k + z) % kAkaiBenchSamples)));
                    // The zones divide the range at 64: 0-63 for the first, 64-127 for the second.
                    image[static_cast<uint64_t>(zone + 12)] = static_cast<uint8_t>(z * 64);
                    image[static_cast<uint64_t>(zone + 13)] = static_cast<uint8_t>(z == 0 ? 63 : 127);
                }
            }
        }
        return bench::writeWorkFile("Bench.ak1", image);
    }();
    return path;
}

void BM_AkaiToEXS(benchmark::State& state)
{
    morvex::SetWriterFactory(&ProgramCountingWriter::make);
    const std::u16string out = (bench::workFolder() / "out").u16string();
    const std::u16string install = (bench::workFolder() / "install").u16string();
    // Calling volume() here keeps the building and writing of the image out of the timed loop.
    std::u16string source = volume().u16string();
    // The library may call this function several times with different iteration counts, so the
    // total must start at zero for the check after the loop.
    ProgramCountingWriter::programs = 0;
    for (auto _ : state) {
        // A new call object for every iteration keeps one conversion's results out of the next;
        // making and destroying it is part of the measured time.
        bench::ConverterCall c;
        c.options.installFolder = const_cast<char16_t*>(install.c_str());
        int32_t type = 0;
        benchmark::DoNotOptimize(morvex::AkaiToEXS(nullptr, source, type, c.location, out, out, c.target, nullptr,
            c.context, c.slots, &c.options, c.results));
    }
    // Guards against timing a conversion that stopped early: 10 iterations must have counted
    // exactly 1,000 programs. SkipWithError doesn't return, so the lines below still run and the
    // factory is still reset.
    if (ProgramCountingWriter::programs != static_cast<int64_t>(state.iterations()) * kAkaiBenchPrograms)
        state.SkipWithError("not every program became an instrument");
    state.counters["zones per run"] = static_cast<double>(bench::CountingWriter::zones);
    state.counters["programs/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kAkaiBenchPrograms, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * kAkaiBenchPrograms);
    morvex::SetWriterFactory(nullptr);
}
BENCHMARK(BM_AkaiToEXS)->Unit(benchmark::kMillisecond);

} // namespace
