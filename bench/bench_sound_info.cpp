// Sound-info documents read and written (about 2 KB each), and attribute-set
// normalisation of ten words: the content database runs these per file when
// it indexes a library.
#include "sound/sound_info_document.h"
#include "sound/soundconverter/sound_converter.h"

#include "varave/gp/stream.h"
#include "varave/qvxml/init_xml.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

using namespace QV;
using namespace QV::SND;

void startLayers()
{
    static const bool started = [] {
        XML::initXmlSubsystem(XML::kXmlInterfaceVersion, XML::kXmlBuildWord);
        initSoundConverter(kSoundConverterInterfaceVersion, 0xF0002);
        return true;
    }();
    (void)started;
}

SoundInfo sampleInfo()
{
    SoundInfo info;
    info.name = "Concert Grand Piano, close microphones";
    info.vendor = "Vendor Name";
    info.author = "Sound Designer";
    info.comment = std::string(400, 'c');
    info.inputs = "0";
    info.outputs = "2";
    info.color = "blue";
    info.setBanks({ "Keys", "Pianos" });
    info.setModules({ "Engine", "Player", "Reverb" });
    info.setComponents({ "Reverb" });
    for (const char* word : { "Instrument", "Piano/Keys", "Grand Piano", "Acoustic", "Bright", "Warm", "Layered",
             "Sustained", "Long Release", "Percussive", "Jazz", "Pop", "Rock", "Chord", "Dry" })
        info.setUserValue(word, "value of " + std::string(word));
    return info;
}

std::string writtenBytes(const SoundInfo& info)
{
    GP::MemoryStream stream;
    stream.memoryStorage().open(GP::kModeReadWrite, 4096, 1.0f);
    writeSoundInfo(info, stream);
    return std::string(reinterpret_cast<const char*>(stream.memoryStorage().data()),
                       size_t(stream.memoryStorage().position()));
}

void BM_ReadSoundInfo(benchmark::State& state)
{
    startLayers();
    std::string bytes = writtenBytes(sampleInfo());
    SoundInfo info;
    for (auto _ : state) {
        GP::MemoryStream stream;
        stream.memoryStorage().openExternal(GP::kModeRead, bytes.data(), bytes.size());
        benchmark::DoNotOptimize(readSoundInfo(info, stream, uint32_t(bytes.size())));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
    state.counters["document_bytes"] = double(bytes.size());
}
BENCHMARK(BM_ReadSoundInfo);

void BM_WriteSoundInfo(benchmark::State& state)
{
    startLayers();
    const SoundInfo info = sampleInfo();
    GP::MemoryStream stream;
    stream.memoryStorage().open(GP::kModeReadWrite, 4096, 1.0f);
    for (auto _ : state) {
        stream.memoryStorage().seek(int64_t(0), GP::kSeekStart);
        benchmark::DoNotOptimize(writeSoundInfo(info, stream));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteSoundInfo);

void BM_NormalizeAttributeSet(benchmark::State& state)
{
    startLayers();
    const AttributeSet source { "Instrument", "Grand Piano", "Electric Piano", "Warm", "Bright", "Rock", "Acoustic",
        "Tempo-synced", "Synth Lead", "Other" };
    AttributeSet target;
    for (auto _ : state) {
        benchmark::DoNotOptimize(normalizeAttributeSet(source, target));
        benchmark::DoNotOptimize(target.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NormalizeAttributeSet);

} // namespace
