// The import writer's text path: one zone's worth of value pairs appended to
// a document buffer, and an attribute edit in a document that is already
// written (each edit rebuilds the buffer); and whole conversions, from the
// zone writer to the stored file.

#include "bench/bench_work_folder.h"

#include "sampleimport/writer/xml_emitter.h"
#include "sampleimport/writer/zantrel_struct.h"
#include "sampleimport/writer/zantrel_writer.h"

#include "sampleimport/support/code_page.h"
#include "sampleimport/support/text_helpers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

namespace {

using morvex::CTextBuffer;

// 40 value pairs of floats, integers and booleans, as a zone of the
// instrument document has them.
void writeZone(CTextBuffer& buffer, int32_t index)
{
    morvex::OpenElement(buffer, u"Zone", index, u"", u"0.91", 0);
    for (int i = 0; i < 20; ++i)
        morvex::AddValueFloat(buffer, u"value", static_cast<float>(index) * 0.37f + static_cast<float>(i));
    for (int i = 0; i < 15; ++i)
        morvex::AddValue(buffer, u"number", morvex::IntToStr(index * 15 + i));
    for (int i = 0; i < 5; ++i)
        morvex::AddValue(buffer, u"flag", morvex::YesNo(i & 1));
    buffer.Append(u"</Zone>\r\n");
}

void BM_WriteZones(benchmark::State& state)
{
    const auto zones = static_cast<int32_t>(state.range(0));
    int64_t units = 0;
    for (auto _ : state) {
        CTextBuffer document;
        for (int32_t z = 0; z < zones; ++z)
            writeZone(document, z);
        units += document.Length();
        benchmark::DoNotOptimize(document.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * zones);
    state.SetBytesProcessed(units * 2);
}
BENCHMARK(BM_WriteZones)->Arg(1)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_SetAttrValue(benchmark::State& state)
{
    CTextBuffer document;
    document.Append(u"<Group index=\"0\" name=\"Group 1\" version=\"0.9\">\r\n");
    for (int32_t z = 0; z < static_cast<int32_t>(state.range(0)); ++z)
        writeZone(document, z);
    int32_t n = 0;
    for (auto _ : state) {
        morvex::SetAttrValueInt(document, u"index", ++n);
        benchmark::DoNotOptimize(document.Data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(document.Length()) * 2);
}
BENCHMARK(BM_SetAttrValue)->Arg(10)->Arg(1000)->Unit(benchmark::kMicrosecond);

// range(0) programs of 1,000 zones each (a key and velocity grid of one
// sample set, every zone in a group of its own before the merge), written
// as one instrument or bank: AddSample for every zone, AddParameters per
// program, WriteFile. Items are zones.
void BM_WriteInstrumentFile(benchmark::State& state)
{
    const auto programs = static_cast<int32_t>(state.range(0));
    constexpr int32_t kZones = 1000;
    const std::u16string folder = morvex::Utf8ToWide(bench::workFolder().string());
    std::vector<morvex::CZantrelStruct> zones(kZones);
    for (int32_t z = 0; z < kZones; ++z) {
        morvex::CZantrelStruct& zone = zones[static_cast<std::size_t>(z)];
        zone.sampleFile = folder + u"/Samples/Piano " + morvex::IntToStr(z) + u".wav";
        morvex::CWAVFileInfo& s = zone.sample;
        s.channels = 2;
        s.bitsPerSample = 24;
        s.sampleRate = 48000;
        s.dataBytes = 6 * 96000;
        s.sampleEnd = 96000;
        s.lowKey = s.highKey = s.rootKey = 21 + z % 88;
        s.lowVelocity = 1 + (z / 88) * 10;
        s.highVelocity = s.lowVelocity + 9;
        s.loopCount = 1;
        s.loopMode = 2;
        s.loopStart = 1000;
        s.loopEnd = 90000;
        zone.filterOn = 1;
        zone.filterEnvOn = 1;
        zone.filterSustain = 100;
        zone.Finalize();
    }
    for (auto _ : state) {
        morvex::CZantrel writer;
        morvex::StringVector results;
        for (int32_t p = 0; p < programs; ++p) {
            for (morvex::CZantrelStruct& zone : zones) {
                // The writer counts the bend range down in the model.
                zone.bendDown = 2.0f;
                writer.AddSample(zone);
            }
            writer.AddParameters(folder, u"Piano " + morvex::IntToStr(p), 0, results);
        }
        if (writer.WriteFile(folder, u"Piano", results) != 2)
            state.SkipWithError("the file was not written");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * programs * kZones);
}
BENCHMARK(BM_WriteInstrumentFile)->Arg(1)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
