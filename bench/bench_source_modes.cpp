// Source modes on the voice side: a voice's copy of its group's prototype
// made in place and dropped again (the copy a voice start makes), the
// per-sync parameter take-over of a playing copy, and the group's settings
// push into the prototype (control thread). Each runs over the seven mode
// classes; items per second count copies, syncs or pushes.
//
// Then the renders of the two hardware chains (pitch 1, 0.75 and per-frame
// modulated; mono and stereo), of the beat machine and of the three grain
// machines, through the render glue on an in-memory sample; items per
// second count output frames. Last the time machine pro on the Rubber Band
// kit at 48 kHz in blocks of 256 frames, both kinds: its voices_per_core
// counter is the voices one core renders in real time.

#include "bench_engine.h"
#include "engine/model/group_blocks.h"
#include "engine/model/sound_obj_slot.h"
#include "engine/sourcemodes/source_mode_factory.h"
#include "engine/sourcemodes/source_modes.h"

#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/sourcemodes/tm3_resource_manager.h"
#include "engine/render/render_context.h"
#include "engine/samples/slice_table.h"
#include "engine/voices/block_buffer_ring.h"
#include "engine/voices/modes/source_mode_render.h"
#include "engine/voices/voice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>
#include <cstdint>

namespace {

// Subtype numbers handed to BMachineBase::classIdFor; 3 is not among them. The position in this
// array is also the index of the matching slot in Prototypes and of the matching copy in
// BM_SourceModeCopySync.
constexpr std::array<int32_t, 7> kSubtypes = {1, 2, 4, 5, 6, 7, 8};
// Room for the largest of the seven mode classes.
constexpr std::size_t kLargestMode = std::max({sizeof(BToneMachine), sizeof(BTimeMachine), sizeof(BTimeMachine2),
                                               sizeof(BSlice), sizeof(BSP1200), sizeof(BMPC60),
                                               sizeof(BTimeMachine3)});

struct Prototypes {
    Prototypes()
    {
        bench::sharedPools();
        for (std::size_t i = 0; i < kSubtypes.size(); ++i) {
            createSourceModeObject(slots[i], BMachineBase::classIdFor(kSubtypes[i], false));
            slots[i].object->setSampleRate(44100.0f);
            slots[i].live = true;
        }
    }
    std::array<BSoundObjSlot, kSubtypes.size()> slots;
};

// Built on the first call and then shared by the copy, sync and push benchmarks, which call it
// ahead of their timed loops, so construction is not measured. BM_SourceModePush writes into these
// same objects, and its values stay in them for whatever runs afterwards.
Prototypes& prototypes()
{
    static Prototypes made;
    return made;
}

void BM_SourceModeVoiceCopy(benchmark::State& state)
{
    Prototypes& group = prototypes();
    // One buffer serves all seven classes because each copy is destroyed before the next one is
    // made.
    alignas(16) static unsigned char storage[kLargestMode];
    for (auto _ : state) {
        for (BSoundObjSlot& slot : group.slots) {
            BSoundObj* copy = slot.object->cloneInto(storage);
            copy->copyParameters(*slot.object);
            benchmark::DoNotOptimize(copy);
            // The copy lives in static storage, so its destructor is called by hand and nothing is
            // deleted. One timed item therefore covers the clone, the parameter copy and the
            // destruction.
            copy->~BSoundObj();
        }
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSubtypes.size()));
}
BENCHMARK(BM_SourceModeVoiceCopy);

void BM_SourceModeCopySync(benchmark::State& state)
{
    Prototypes& group = prototypes();
    // All seven copies stay alive through the timed loop, so each needs a buffer of its own.
    alignas(16) static unsigned char storage[kSubtypes.size()][kLargestMode];
    std::array<BSoundObj*, kSubtypes.size()> copies{};
    for (std::size_t i = 0; i < copies.size(); ++i)
        copies[i] = group.slots[i].object->cloneInto(storage[i]);
    for (auto _ : state) {
        for (std::size_t i = 0; i < copies.size(); ++i)
            copies[i]->copyParameters(*group.slots[i].object);
        // Makes the compiler treat the written parameters as observed, so the copying cannot be
        // dropped as dead stores.
        benchmark::ClobberMemory();
    }
    // The benchmark library may call this function several times, and each call builds new copies
    // in the same static bytes, so the old ones have to be ended first.
    for (BSoundObj* copy : copies)
        copy->~BSoundObj();
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSubtypes.size()));
}
BENCHMARK(BM_SourceModeCopySync);

void BM_SourceModePush(benchmark::State& state)
{
    Prototypes& group = prototypes();
    BParSrcMode block;
    block.smooth = 0.7f;
    block.grainLength = 12.0f;
    for (auto _ : state) {
        // Every pass pushes the same values, so from the second pass on the prototypes receive
        // nothing new.
        for (BSoundObjSlot& slot : group.slots)
            pushSourceModeParameters(*slot.object, block, 1.25f, 44100.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(kSubtypes.size()));
}
BENCHMARK(BM_SourceModePush);

} // namespace

namespace {

constexpr int32_t kRenderFrames = 512;
// 1,048,576 frames, about 23.8 seconds at 44,100 Hz, or 2,048 blocks of kRenderFrames.
constexpr int32_t kSampleFrames = 1 << 20;

// A voice reading an in-memory float sample with its two stream windows per
// channel, the mode it plays and the render context of thread 0.
struct ModeVoice {
    // When the sample cannot be made, sample is null and voice stays empty. Callers test voice
    // before they touch it, and run reports the error.
    explicit ModeVoice(int32_t channels)
    {
        bench::sharedPools();
        engine = &bench::sharedEngine(1);
        // BM_TimeMachineProRender moves its engine to 48,000 Hz and does not set it back, so every
        // rig sets the rate anew.
        engine->setSampleRate(44100.0);
        sample = BSamplePoolItem::create(BPath(channels == 1 ? "/bench/modes_mono.wav" : "/bench/modes.wav"));
        if (!sample || sample->createAudio(channels, 32, 44100.0, kSampleFrames) != 0) {
            sample = nullptr;
            return;
        }
        auto* data = static_cast<float*>(sample->audio.data());
        // The floats are interleaved: stereo frame 10 fills data[20] and data[21]. The channels
        // advance by 0.013 and 0.020 radians per frame, about 91 and 140 Hz at this rate, so they
        // carry different signals.
        for (int32_t i = 0; i < kSampleFrames; ++i)
            for (int32_t c = 0; c < channels; ++c)
                data[i * channels + c] = 0.4f * std::sin(float(i) * (0.013f + 0.007f * float(c)));
        // Sized once, before any address is taken: growing the vector later could move the windows
        // and leave the voice's pointers dangling.
        windows.resize(size_t(2 * channels));
        std::memset(static_cast<void*>(windows.data()), 0, windows.size() * sizeof(BBlockBuffer));
        voice = std::make_unique<BVoice>();
        voice->sample = sample;
        voice->stream.bind(engine, voice.get());
        voice->lookAhead.bind(engine, voice.get());
        voice->bufferChannels = channels;
        // The windows lie in channel order: channel 0 gets elements 0 and 1, channel 1 gets 2 and
        // 3.
        for (int32_t c = 0; c < channels; ++c)
            for (int32_t w = 0; w < 2; ++w)
                voice->blockBuffers[c][w] = &windows[size_t(2 * c + w)];
        context.threadIndex = 0;
        for (int32_t c = 0; c < BRenderContext::kScratchChannels; ++c)
            context.scratch[c] = engine->voiceBuffersB[0][c];
    }
    ~ModeVoice()
    {
        // This calls BVoice::reset, not the smart pointer's own reset. It runs while the sample
        // still exists, because the voice points to it; the voice object itself is freed later,
        // with the members.
        if (voice)
            voice->reset();
        if (sample)
            BSamplePoolItem::destroy(sample);
    }
    // Renders blocks until the state stops; the mode restarts near the
    // sample's end.
    void run(benchmark::State& state, BMachineBase& mode, int32_t subtype, const float* perFrame)
    {
        if (!sample) {
            state.SkipWithError("the sample could not be made");
            return;
        }
        // The voice gets a plain pointer: the mode belongs to the caller and has to outlive the
        // rendering.
        voice->sourceModeCopy = &mode;
        mode.start(0.0);
        // Every block is given the curve from its first value, so a curve needs at least
        // kRenderFrames entries. Null means no modulation, and the flag must agree with the
        // pointer.
        context.pitchPerFrame = perFrame;
        context.pitchPerFrameValid = perFrame ? 1 : 0;
        for (auto _ : state) {
            // The limit is 1,048,576 - 2,048 = 1,046,528, four blocks before the sample's end. A
            // nonzero fadeState also forces a restart and has to be cleared with it, or the mode
            // would restart ahead of every later block.
            if (mode.position() > double(kSampleFrames - 4 * kRenderFrames) || voice->fadeState != 0) {
                mode.start(0.0);
                voice->fadeState = 0;
            }
            playSourceModeVoice(*engine, context, *voice, subtype, nullptr, nullptr, kRenderFrames);
            benchmark::DoNotOptimize(engine->voiceBuffersA[0][0][kRenderFrames - 1]);
        }
        state.SetItemsProcessed(state.iterations() * kRenderFrames);
    }

    BEngine* engine = nullptr;
    BSamplePoolItem* sample = nullptr;
    std::unique_ptr<BVoice> voice;
    std::vector<BBlockBuffer> windows;
    BRenderContext context;
};

// The order matters: BM_VintageRender casts its "pitch" argument, 0 to 2, straight to this type.
enum class Pitch { unity, down, modulated };

template <class Machine>
void BM_VintageRender(benchmark::State& state)
{
    const int32_t channels = int32_t(state.range(0));
    const auto pitch = Pitch(state.range(1));
    ModeVoice rig(channels);
    // Modulated runs keep the factor at 1, so their pitch changes come from the curve alone.
    if (rig.voice)
        rig.voice->notePitchFactor = pitch == Pitch::down ? 0.75f : 1.0f;
    // Swings between 0.98 and 1.02. It is made once per machine class, ahead of the timed loop.
    static std::vector<float> wobble = [] {
        std::vector<float> v(1024);
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 1.0f + 0.02f * std::sin(float(i) * 0.01f);
        return v;
    }();
    Machine machine;
    machine.setSampleRate(44100.0f);
    // The subtype has to match the class of the mode passed beside it. The test tells only BMPC60
    // apart, so a further machine class would be played as kSP1200 until it gets its own case.
    rig.run(state, machine, std::is_same_v<Machine, BMPC60> ? BMachineBase::kMPC60 : BMachineBase::kSP1200,
            pitch == Pitch::modulated ? wobble.data() : nullptr);
}
BENCHMARK_TEMPLATE(BM_VintageRender, BMPC60)->ArgsProduct({{1, 2}, {0, 1, 2}})->ArgNames({"channels", "pitch"});
BENCHMARK_TEMPLATE(BM_VintageRender, BSP1200)->ArgsProduct({{1, 2}, {0, 1, 2}})->ArgNames({"channels", "pitch"});

void BM_BeatMachineRender(benchmark::State& state)
{
    ModeVoice rig(int32_t(state.range(0)));
    // 64 slices, a loop over the middle 32, endless.
    static SliceTable table;
    // 64 slices take 65 entries, because the last entry marks where the final slice ends.
    if (table.list.resizeList(65, kSampleFrames) != 0) {
        state.SkipWithError("the slice table could not be made");
        return;
    }
    // Each slice is 1,048,576 / 64 = 16,384 frames long, so entry 64 falls exactly on the sample's
    // end.
    for (int32_t i = 0; i <= 64; ++i)
        table.list.entries()[i] = BSliceEntry{i * (kSampleFrames / 64), float(i * (kSampleFrames / 64)), 0};
    table.loops[0].mode = BLoop::kModeUntilEnd;
    // Slices 16 to 47, which are frames 262,144 up to 786,432.
    table.loops[0].loopStart = 16;
    table.loops[0].loopLength = 32;
    table.loops[0].loopCount = 0;
    BSlice slice;
    slice.sourceData = &table;
    slice.setSpeed(1.3);
    rig.run(state, slice, BMachineBase::kBeatMachine, nullptr);
}
BENCHMARK(BM_BeatMachineRender)->Arg(1)->Arg(2)->ArgName("channels");

// The grain machines on markers every 2,000 frames (strength 1 on every
// fourth, 0.3 between), at speed 0.8 and pitch 1 or 0.75.
void BM_GrainMachineRender(benchmark::State& state)
{
    const auto subtype = int32_t(state.range(0));
    ModeVoice rig(int32_t(state.range(1)));
    static SliceTable table;
    constexpr int32_t kSpacing = 2000;
    constexpr int32_t kMarkers = kSampleFrames / kSpacing + 1;
    // The table is static: the first run fills it and the later ones reuse it.
    if (!table.isAllocated()) {
        if (table.list.resizeList(kMarkers + 1, kSampleFrames) != 0) {
            state.SkipWithError("the marker table could not be made");
            return;
        }
        for (int32_t i = 0; i <= kMarkers; ++i) {
            BSliceEntry& e = table.list.entries()[i];
            // Entry 524 lies at 1,048,000. Entry 525 would lie at 1,050,000, past the sample, and
            // is held at 1,048,576.
            e.position = std::min(i * kSpacing, kSampleFrames);
            e.value = float(e.position);
            setSliceEntryStrength(e, i % 4 == 0 ? 1.0f : 0.3f);
        }
    }
    if (rig.voice)
        rig.voice->notePitchFactor = state.range(2) ? 0.75f : 1.0f;
    BToneMachine tone;
    tone.filterSwitch = 1;
    BTimeMachine time;
    time.setGrainSizeMs(20.0f, 44100.0f);
    BTimeMachine2 time2;
    // All three machines are built in every run and one is picked by reference. Any subtype other
    // than the first two ends at time2, so a new argument value needs a branch here.
    BGrainMachine& machine = subtype == BMachineBase::kToneMachine ? static_cast<BGrainMachine&>(tone)
                             : subtype == BMachineBase::kTimeMachine ? static_cast<BGrainMachine&>(time)
                                                                      : time2;
    machine.setSampleRate(44100.0f);
    machine.sourceData = &table;
    machine.setSpeed(0.8);
    rig.run(state, machine, subtype, nullptr);
}
BENCHMARK(BM_GrainMachineRender)
    ->ArgsProduct({{BMachineBase::kToneMachine, BMachineBase::kTimeMachine, BMachineBase::kTimeMachine2}, {1, 2}, {0, 1}})
    ->ArgNames({"subtype", "channels", "pitched"});

void BM_TimeMachineProRender(benchmark::State& state)
{
    constexpr int32_t kProBlock = 256;
    constexpr double kProRate = 48000.0;
    const auto kind = int32_t(state.range(0));
    ModeVoice rig(2);
    if (!rig.voice) {
        state.SkipWithError("the sample could not be made");
        return;
    }
    // Replaces the 44,100 Hz that the rig's constructor has just set.
    rig.engine->setSampleRate(kProRate);
    BProgram* program = rig.engine->rack().program(0);
    if (!program)
        program = rig.engine->rack().createInstrument(0);
    TM3ResourceManager* manager = program ? program->resourceManager : nullptr;
    if (!manager) {
        state.SkipWithError("no instrument to hold the pool");
        return;
    }
    manager->setSampleRate(kProRate);
    // An active pool is kept, so a later run on the same program does not allocate again.
    if (!manager->isActive() && !manager->allocateBuffers(2)) {
        state.SkipWithError("the pool could not be made");
        return;
    }
    manager->setVoiceCount(kind, 1);
    rig.voice->program = program;
    BTimeMachine3 pro;
    pro.setSampleRate(float(kProRate));
    // The kind is set before attachVoice and is the one setVoiceCount provided for. isReady then
    // tells whether a voice was obtained.
    pro.processorKind = kind;
    pro.setSpeed(0.8);
    pro.attachVoice(*rig.voice);
    if (!pro.isReady()) {
        state.SkipWithError("no time-stretch voice");
        return;
    }
    rig.voice->sourceModeCopy = &pro;
    pro.start(0.0);
    for (auto _ : state) {
        if (pro.finished() || rig.voice->fadeState != 0) {
            pro.start(0.0);
            rig.voice->fadeState = 0;
        }
        playSourceModeVoice(*rig.engine, rig.context, *rig.voice, BMachineBase::kTimeMachinePro, nullptr, nullptr,
                            kProBlock);
        benchmark::DoNotOptimize(rig.engine->voiceBuffersA[0][0][kProBlock - 1]);
    }
    pro.releaseVoiceResources();
    // The mode is declared after the rig and so is destroyed first. Clearing the pointer keeps the
    // rig's destructor from resetting a voice that still refers to it.
    rig.voice->sourceModeCopy = nullptr;
    const double frames = double(state.iterations()) * kProBlock;
    state.SetItemsProcessed(int64_t(frames));
    // Frames divided by the rate are seconds of audio, and kIsRate divides them by the measured
    // time. For example, 1,000 blocks are 256,000 frames or 5.33 seconds; rendered in 0.1 seconds
    // they give about 53 voices.
    state.counters["voices_per_core"] = benchmark::Counter(frames / kProRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TimeMachineProRender)->Arg(0)->Arg(1)->ArgName("kind");

} // namespace
