// The import writer's text path: one zone's worth of value pairs appended to
// a document buffer, and an attribute edit in a document that is already
// written (each edit rebuilds the buffer).

#include "sampleimport/writer/xml_emitter.h"

#include "sampleimport/support/text_helpers.h"

#include <benchmark/benchmark.h>

#include <cstdint>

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

} // namespace
