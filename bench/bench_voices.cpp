// The sample-frame readers under load: 64 voices of one zone read 512
// frames each per block, from a 16-bit sample in memory (mono or stereo) or
// from its compressed twin, at unity (whole frames copied), at ratio 1.5
// through the Lagrange reader and through the sinc reader, at a constant
// pitch or with a per-frame pitch (a vibrato of a few cents). Frames
// rendered per second count every voice's frames: it is the rate one voice
// is read at. The zone loops over the whole sample so the voices never end.

#include "bench_engine.h"

#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/render/render_context.h"
#include "engine/samples/compressed_sample_writer.h"
#include "engine/samples/sample_pool.h"
#include "engine/samples/sample_services.h"
#include "engine/samples/tests/sample_file_doubles.h"
#include "engine/streaming/tests/voice_render_harness.h"
#include "engine/voices/sample_frame_readers.h"
#include "engine/voices/voice.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr int32_t kVoices = 64;
constexpr int32_t kBlock = 512;
constexpr int32_t kFrames = 5 * 44100;

enum class Reader { unity, lagrange, sinc };
enum class Source { stereo, compressed, mono };

// A 16-bit sample of one sine per channel (mono or stereo), in memory.
BSamplePoolItem* makePcmSample(int32_t channels)
{
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath(channels == 1 ? "/bench/voices_mono.wav"
                                                                         : "/bench/voices.wav"));
    if (!sample || sample->createAudio(channels, 16, 44100.0, kFrames) != 0)
        return nullptr;
    auto* data = static_cast<int16_t*>(sample->audio.data());
    for (int32_t i = 0; i < kFrames; ++i) {
        data[channels * i] = int16_t(std::lround(16000.0 * std::sin(i * 0.0627)));
        if (channels == 2)
            data[2 * i + 1] = int16_t(std::lround(12000.0 * std::sin(i * 0.0941)));
    }
    return sample;
}

// The PCM sample's compressed twin, written to a file and read back whole.
BSamplePoolItem* makeCompressedSample(const BSamplePoolItem& pcm)
{
    // The writer reads the source's audio through the sample services.
    installSampleServices();
    const std::string path =
        (std::filesystem::temp_directory_path() / ("bench_voices_" + std::to_string(getpid()) + ".qcw")).string();
    if (writeCompressedSample(pcm, BPath(path.c_str())) != 0)
        return nullptr;
    static voicestest::TestSampleReader reader;
    BSamplePoolItem* sample = BSamplePoolItem::create(BPath(path.c_str()));
    BFile file;
    const bool ok = sample && file.open(BPath(path.c_str()), false, false) == BFileBase::kOk &&
                    (sample->fileKind = BSample::kKindCompressed, sample->loadData(file) == 0);
    std::filesystem::remove(path);
    return ok ? sample : nullptr;
}

void renderVoices(benchmark::State& state, Reader reader, Source from, bool modulated)
{
    const bool compressed = from == Source::compressed;
    // The pool (and its lock) first, so that it outlives the shared engine,
    // whose zones let go of their samples when it is destroyed at exit.
    samplePool();
    BEngine& engine = bench::sharedEngine(1);
    static BSamplePoolItem* pcm = makePcmSample(2);
    static BSamplePoolItem* twin = pcm ? makeCompressedSample(*pcm) : nullptr;
    static BSamplePoolItem* mono = makePcmSample(1);
    BSamplePoolItem* sample = compressed ? twin : from == Source::mono ? mono : pcm;
    if (!sample) {
        state.SkipWithError("the sample could not be made");
        return;
    }
    engine.setSampleRate(reader == Reader::unity ? 44100.0 : 29400.0);
    if (engine.voicePool.capacity() < kVoices)
        engine.resizeVoicePool(kVoices);
    if (engine.blockBuffers.size() < 4 * kVoices)
        engine.resizeBlockBufferRing(2 * kVoices);
    static voicestest::WindowClaimingStartServices windows;
    engine.setVoiceStartServices(&windows);

    // Instrument 0 plays the PCM sample, instrument 1 its twin, 2 the mono one.
    const int32_t address = int32_t(from);
    BProgram* program = engine.rack().program(address);
    if (!program) {
        program = engine.rack().createInstrument(address);
        program->addGroup(-1, nullptr, false);
        program->addZone(0, nullptr);
        BZone& zone = *program->zone(0);
        zone.rootKey = 60;
        // Purged for the loader: the sample stays as made.
        zone.purgedShared = true;
        zone.attachSample(sample);
        BLoop& loop = zone.loops[0];
        loop.loopStart = loop.workingStart = 0;
        loop.loopLength = loop.workingLength = kFrames;
        loop.loopCount = 0;
        loop.mode = BLoop::kModeUntilEnd;
    }

    // Quality 1 gives the voices sinc tables; 0 reads with Lagrange.
    program->group(0)->interpQuality = reader == Reader::sinc ? 1 : 0;

    BRenderContext context;
    // A vibrato of about ±5 cents, one multiplier per output frame.
    static float vibrato[kBlock];
    for (int32_t i = 0; i < kBlock; ++i)
        vibrato[i] = float(std::exp2(0.05 / 12.0 * std::sin(i * 0.0123)));
    if (modulated) {
        context.pitchPerFrame = vibrato;
        context.pitchPerFrameValid = 1;
    }
    BNoteRecord note;
    note.reset();
    note.address = address;
    note.key = 60;
    note.velocity = 127;
    int32_t started = 0;
    for (int32_t v = 0; v < kVoices; ++v)
        started += engine.startZoneVoice(address, 0, note) ? 1 : 0;
    if (started != kVoices) {
        state.SkipWithError("the voices did not start");
        return;
    }
    for (auto _ : state) {
        for (BVoice* voice = engine.voicePool.inUseHead(); voice; voice = voice->tail.next)
            benchmark::DoNotOptimize(renderSamplerVoice(engine, context, *voice, nullptr, nullptr, kBlock, nullptr));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kVoices * kBlock);
    while (BVoice* voice = engine.voicePool.inUseHead()) {
        voicestest::releaseVoiceWindows(*voice);
        engine.freeVoice(*voice);
    }
    engine.setVoiceStartServices(nullptr);
}

BENCHMARK_CAPTURE(renderVoices, unity_memory, Reader::unity, Source::stereo, false);
BENCHMARK_CAPTURE(renderVoices, lagrange_memory, Reader::lagrange, Source::stereo, false);
BENCHMARK_CAPTURE(renderVoices, sinc_memory, Reader::sinc, Source::stereo, false);
BENCHMARK_CAPTURE(renderVoices, unity_compressed, Reader::unity, Source::compressed, false);
BENCHMARK_CAPTURE(renderVoices, lagrange_compressed, Reader::lagrange, Source::compressed, false);
BENCHMARK_CAPTURE(renderVoices, sinc_compressed, Reader::sinc, Source::compressed, false);
// Mono, and both widths under a per-frame pitch (which leaves unity for the
// interpolating reader of the group's quality).
BENCHMARK_CAPTURE(renderVoices, unity_mono, Reader::unity, Source::mono, false);
BENCHMARK_CAPTURE(renderVoices, lagrange_mono, Reader::lagrange, Source::mono, false);
BENCHMARK_CAPTURE(renderVoices, sinc_mono, Reader::sinc, Source::mono, false);
BENCHMARK_CAPTURE(renderVoices, lagrange_modulated_mono, Reader::lagrange, Source::mono, true);
BENCHMARK_CAPTURE(renderVoices, lagrange_modulated_stereo, Reader::lagrange, Source::stereo, true);
BENCHMARK_CAPTURE(renderVoices, sinc_modulated_mono, Reader::sinc, Source::mono, true);
BENCHMARK_CAPTURE(renderVoices, sinc_modulated_stereo, Reader::sinc, Source::stereo, true);

} // namespace
