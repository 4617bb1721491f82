// Render-side engine operations under load.
//
// enforceVoiceLimits: calls per second for a new voice among 1,024 active
// voices of one instrument, half of them in one voice group; every limit
// is compared and walked. Arg 0: no limit is reached. Arg 1: the rack's
// limit is reached on every call and "kill oldest" with preferReleased
// picks a victim among the others (the victim's fade is undone after each
// call, so every call steals again).
//
// StreamRequestExecute: stream requests carried out per second from a file
// the system has cached (see below).

#include "bench_engine.h"
#include "bench_wav.h"
#include "bench_work_folder.h"

#include "engine/files/byte_order.h"
#include "engine/paths/path.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/streaming/stream_region.h"
#include "engine/streaming/stream_request_execute.h"
#include "engine/voices/voice.h"
#include "engine/voices/voice_limits.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int32_t kLimitVoices = 1024;

void enforceVoiceLimitsCalls(benchmark::State& state)
{
    const bool steal = state.range(0) != 0;
    bench::sharedPools();
    gPreferences.numCPUsInUse = 1;
    auto engine = std::make_unique<BEngine>();
    engine->resizeVoicePool(kLimitVoices);
    BBank& rack = engine->rack();
    BProgram* program = rack.createInstrument(0);
    program->addGroup(-1, nullptr, false);
    program->addGroup(-1, nullptr, false);
    BGroup* grouped = program->group(0);
    BGroup* plain = program->group(1);
    grouped->voiceGroup = 0;
    program->voiceLimits[0].maxNumVoices = 2 * kLimitVoices;
    program->voiceLimits[1].maxNumVoices = kLimitVoices;
    rack.voiceLimit.maxNumVoices = steal ? kLimitVoices - 1 : BBank::kMultiVoiceLimit;
    rack.voiceLimit.mode = BVoiceLimit::kKillOldest;
    rack.voiceLimit.preferReleased = true;

    BVoice* newest = nullptr;
    for (int32_t v = 0; v < kLimitVoices; ++v) {
        BVoice* voice = engine->voicePool.allocate();
        voice->reset();
        voice->address = 0;
        voice->group = v % 2 ? grouped : plain;
        voice->groupIndex = v % 2 ? 0 : 1;
        voice->key = v % 128;
        voice->age = (v * 7919) % 5000;
        voice->released = v % 3 == 0 ? 1 : 0;
        newest = voice;
    }
    engine->activeVoiceCount = kLimitVoices;

    int64_t stolen = 0;
    for (auto _ : state) {
        enforceVoiceLimits(*engine, *newest);
        if (steal) {
            for (BVoice* v = engine->voicePool.inUseHead(); v; v = v->tail.next)
                if (v->fadeState == BVoice::kFadingOut) {
                    v->fadeState = BVoice::kFadeNone;
                    ++stolen;
                    break;
                }
        }
        benchmark::ClobberMemory();
    }
    state.counters["calls_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["stolen_per_call"] = double(stolen) / double(state.iterations());

    while (BVoice* voice = engine->voicePool.inUseHead())
        engine->voicePool.unlinkInUse(voice);
    program->reset();
    engine.reset();
}

} // namespace

BENCHMARK(enforceVoiceLimitsCalls)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// --- Stream requests ---------------------------------------------------------
// One stream request after another from a file the system has cached: each
// load reads a region of a streamed 16-bit stereo WAV (range 0: blocks per
// region) with one aligned read into a pool buffer and points its block
// pointers, each unload clears them and frees the buffer, as "Disk" does
// when voices claim and release regions. Items per second count loads; bytes
// per second the regions' bytes.

namespace {

// A WAV of `frames` frames of 16-bit stereo noise with the 44-byte header.
std::filesystem::path streamedWavFile(int32_t frames)
{
    const std::filesystem::path path = bench::workFolder() / ("stream-" + std::to_string(frames) + ".wav");
    if (std::filesystem::exists(path))
        return path;
    std::vector<uint8_t> bytes = bench::stereoWavImage(frames);
    std::mt19937 random(3);
    for (size_t i = 44; i < bytes.size(); ++i)
        bytes[i] = uint8_t(random());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

void streamRequestExecuteCalls(benchmark::State& state)
{
    bench::sharedPools();
    {
        const int32_t regionBlocks = int32_t(state.range(0));
        BSample sample(BPath(streamedWavFile(60 * 44100).string().c_str()), BSample::kKindWav);
        sample.playback.preloadSize = regionBlocks * BSample::kBlockFrames * 4;
        if (sample.load() != 0 || !sample.isStreamed() || sample.regionCount < 2) {
            state.SkipWithError("the streamed sample did not load");
        } else {
            int32_t next = 0;
            int64_t bytes = 0;
            for (auto _ : state) {
                StreamRegion* region;
                do {
                    region = &sample.regions[next];
                    next = next + 1 == sample.regionCount ? 0 : next + 1;
                } while (region->resident);
                StreamRegion& r = *region;
                r.claimCount.store(1, std::memory_order_relaxed);
                StreamRequestExecute(r);
                benchmark::DoNotOptimize(sample.blockData(r.firstBlock, BSample::kPlaybackAccess));
                bytes += r.dataBytes;
                r.claimCount.store(0, std::memory_order_relaxed);
                StreamRequestExecute(r);
            }
            state.SetItemsProcessed(int64_t(state.iterations()));
            state.SetBytesProcessed(bytes);
            if (streamingStatistics().readError.load() != 0)
                state.SkipWithError("a read failed");
        }
    }
}
BENCHMARK(streamRequestExecuteCalls)->Arg(8)->Arg(32)->Arg(128);

} // namespace
