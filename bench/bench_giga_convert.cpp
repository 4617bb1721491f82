// GigaToEXS over a generated version-3 GigaStudio file of one instrument
// with 500 regions (each split by a 2-bit velocity dimension, so 2,000
// dimension regions) over 200 mono 16-bit samples of 4,410 frames, into a
// writer that only counts the zones: the samples written as WAV files (or
// found from an earlier run), then every region and dimension region
// translated.

#include "sampleimport/formats/giga/giga_converter.h"
#include "sampleimport/session/conversion_setup.h"

#include "bench_counting_writer.h"
#include "bench_work_folder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Regions times dimension regions gives the 2,000 zones checked at the end of a run. The 200
// samples are shared among them, ten zones to each.
constexpr int kGigaRegions = 500;
constexpr int kGigaSamples = 200;
constexpr int kGigaFrames = 4410;
constexpr int kGigaDimensionRegions = 4;

using Bytes = std::vector<uint8_t>;

// Stores the low byte first and overwrites in place, so `b` must already reach `at + 2` bytes:
// 0x1234 becomes 34 12. Bits above the lowest 16 are dropped.
void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}
// A RIFF chunk: four tag characters, the payload size, then the payload. An odd payload gets a
// zero byte that the size field leaves out, so 3 bytes are stored with size 3 but take up 12 in
// all. Callers that add up offsets must use the returned length.
Bytes chunk(const char* tag, const Bytes& payload)
{
    Bytes out(8);
    std::copy(tag, tag + 4, out.begin());
    put32(out, 4, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() % 2 != 0)
        out.push_back(0);
    return out;
}
// The four-character type is part of the payload, so the size field counts it. The parts come from
// `chunk` or `list` and are already padded to even lengths.
Bytes list(const char* type, const std::vector<Bytes>& parts)
{
    Bytes payload(type, type + 4);
    for (const Bytes& p : parts)
        payload.insert(payload.end(), p.begin(), p.end());
    return chunk("LIST", payload);
}
// The terminating zero is stored and counted: "w0" makes a 3-byte payload plus one pad byte.
Bytes name(const std::string& text)
{
    Bytes inam(text.begin(), text.end());
    inam.push_back(0);
    return list("INFO", { chunk("INAM", inam) });
}

Bytes wave(int s)
{
    Bytes fmt(16);
    // Plain PCM, one channel. The byte rate 88,200 is 44,100 frames of 2 bytes, and the frame size
    // 2 follows from 16 bits; these fields have to agree.
    put16(fmt, 0, 1);
    put16(fmt, 2, 1);
    put32(fmt, 4, 44100);
    put32(fmt, 8, 88200);
    put16(fmt, 12, 2);
    put16(fmt, 14, 16);
    Bytes data(2 * kGigaFrames);
    // A ramp that is steeper for higher `s`, so the samples differ. The mask keeps values within 0
    // to 32,767: for sample 0, frame 885 holds 32,745 and frame 886 wraps to 14.
    for (int i = 0; i < kGigaFrames; ++i)
        put16(data, 2 * static_cast<size_t>(i), static_cast<uint32_t>((i * (s + 1) * 37) & 0x7FFF));
    // Offset 12 is the root key, 60. The loop count at offset 28 stays zero, so the sample has no
    // loop.
    Bytes smpl(60);
    put32(smpl, 12, 60);
    Bytes gix(4);
    return list("wave", { chunk("fmt ", fmt), name("w" + std::to_string(s)), chunk("data", data), chunk("smpl", smpl),
                            chunk("3gix", gix) });
}

Bytes region(int r)
{
    // A count, eight 8-byte dimension records from offset 4, then 256 sample indices from offset
    // 68. Only the first record is filled; its 2 bits give the 4 splits that the count states.
    Bytes link(4 + 8 * 8 + 4 * 256);
    put32(link, 0, kGigaDimensionRegions);
    link[4] = 0x82;
    link[5] = 2;
    put32(link, 8, 4);
    // Indices run on from region to region and wrap at 200: region 0 takes samples 0 to 3, region
    // 49 takes 196 to 199, region 50 starts at 0 again. Slots past the fourth hold 0xFFFFFFFF.
    for (int k = 0; k < 256; ++k)
        put32(link, 68 + 4 * static_cast<size_t>(k), k < kGigaDimensionRegions
            ? static_cast<uint32_t>((r * kGigaDimensionRegions + k) % kGigaSamples) : 0xFFFFFFFFu);
    std::vector<Bytes> lists;
    for (int k = 0; k < kGigaDimensionRegions; ++k) {
        Bytes wsmp(36);
        put32(wsmp, 0, 20);
        put16(wsmp, 4, 60);
        Bytes ewa(148);
        ewa[173 - 64] = 64;
        // The offsets are written less 64, giving 109 and 140, within the 148 bytes. The value
        // stored here is the split's upper velocity: 31, 63, 95 and 127.
        ewa[204 - 64] = static_cast<uint8_t>(32 * (k + 1) - 1);
        lists.push_back(list("3ewl", { chunk("wsmp", wsmp), chunk("3ewa", ewa) }));
    }
    Bytes rgnh(12);
    // Each region covers a single key, low equal to high. With 500 regions the keys repeat, so
    // region 128 is on key 0 again.
    const int key = r % 128;
    put16(rgnh, 0, static_cast<uint32_t>(key));
    put16(rgnh, 2, static_cast<uint32_t>(key));
    put16(rgnh, 6, 127);
    return list("rgn ", { chunk("rgnh", rgnh), chunk("wlnk", Bytes(12)), chunk("3lnk", link), list("3prg", lists) });
}

// The static is initialised on the first call, so the file is generated once per process and both
// benchmarks read the same one.
const std::filesystem::path& gigFile()
{
    static const std::filesystem::path path = [] {
        std::vector<Bytes> regions;
        for (int r = 0; r < kGigaRegions; ++r)
            regions.push_back(region(r));
        Bytes insh(12);
        put32(insh, 0, kGigaRegions);
        Bytes ewg(12);
        put16(ewg, 4, 0xFFFF);
        put16(ewg, 8, 2);
        const Bytes instrument = list("ins ", { chunk("insh", insh), list("lrgn", regions), name("Bench"), chunk("3ewg", ewg) });
        std::vector<Bytes> waves;
        Bytes table(8 + 8 * kGigaSamples);
        put32(table, 0, 8);
        put32(table, 4, kGigaSamples);
        uint32_t offset = 0;
        for (int s = 0; s < kGigaSamples; ++s) {
            waves.push_back(wave(s));
            // The offset goes in the second word of the 8-byte entry and counts from the first
            // wave in the list. It advances by whole chunk lengths, header and padding included:
            // sample 0 is at 0, sample 1 at 8,968.
            put32(table, 8 + 8 * static_cast<size_t>(s) + 4, offset);
            offset += static_cast<uint32_t>(waves.back().size());
        }
        Bytes vers(8);
        put16(vers, 2, 3);
        Bytes colh(4);
        put32(colh, 0, 1);
        Bytes group(64, 0);
        group[0] = 'G';
        // `chunk` adds only the tag and size, so the form type has to lead the body.
        Bytes body { 'D', 'L', 'S', ' ' };
        for (const Bytes& part : { chunk("vers", vers), chunk("colh", colh), list("lins", { instrument }),
                 list("3gri", { list("3gnl", { chunk("3gnm", group) }) }), chunk("ptbl", table), list("wvpl", waves) })
            body.insert(body.end(), part.begin(), part.end());
        Bytes file = chunk("RIFF", body);
        const std::filesystem::path out = bench::workFolder() / "Bench.gig";
        // The temporary stream closes at the end of this statement, so the file is flushed before
        // its path is handed out.
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        return out;
    }();
    return path;
}

// `rewrite`: every sample written afresh in each iteration (the sample
// folder is emptied outside the timed span); else the files of the first
// iteration are found and checked, which leaves the regions' share.
void runGigaToEXS(benchmark::State& state, bool rewrite)
{
    morvex::SetWriterFactory(&bench::CountingWriter::make);
    // Separate folders keep the rewriting run from deleting the samples that the other run wants
    // to find.
    const std::filesystem::path samples = bench::workFolder() / (rewrite ? "samples" : "kept");
    const std::u16string out = (bench::workFolder() / "out").u16string();
    // Called before the loop, so generating the file is not timed.
    std::u16string source = gigFile().u16string();
    // The three slots the dispatcher makes for a .gig, with room for texts.
    std::vector<char16_t> texts(3 * 256);
    super_private_interface_to_sample_import_lib::CProgressInfo slots[3] {};
    for (int i = 0; i < 3; ++i) {
        slots[i].text = texts.data() + 256 * i;
        slots[i].active = 1;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (rewrite)
            std::filesystem::remove_all(samples);
        bench::ConverterCall c;
        c.slots = slots;
        c.context.slotCount = 3;
        c.context.textCapacity = 256;
        morvex::ByteArray instruments;
        int32_t noSubfolder = 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(morvex::GigaToEXS(nullptr, source, out, samples.u16string(), instruments,
            noSubfolder, c.location, c.target, &c.options, nullptr, c.context, c.slots, c.results));
    }
    // Compared with the zones of one conversion, 2,000, not with a sum over the iterations.
    if (bench::CountingWriter::zones != kGigaRegions * kGigaDimensionRegions)
        state.SkipWithError("not every dimension region reached the writer");
    const double iterations = static_cast<double>(state.iterations());
    state.counters["regions/s"] = benchmark::Counter(iterations * kGigaRegions, benchmark::Counter::kIsRate);
    // 200 × 2 × 4,410 bytes is 1.764 MB per iteration, counted in both modes, even when the
    // samples are only found.
    state.counters["sample MB/s"] = benchmark::Counter(
        iterations * kGigaSamples * 2.0 * kGigaFrames / 1e6, benchmark::Counter::kIsRate);
    morvex::SetWriterFactory(nullptr);
}

void BM_GigaToEXS(benchmark::State& state) { runGigaToEXS(state, true); }
BENCHMARK(BM_GigaToEXS)->Unit(benchmark::kMillisecond);

// If the kept folder starts out empty, the first iteration writes the samples, and that time is
// included.
void BM_GigaToEXSSamplesFound(benchmark::State& state) { runGigaToEXS(state, false); }
BENCHMARK(BM_GigaToEXSSamplesFound)->Unit(benchmark::kMillisecond);

} // namespace
