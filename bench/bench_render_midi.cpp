// The engine playing MIDI offline, as a host renders a song to a file: the
// instrument's process call in synchronous render mode, one render thread,
// 48 kHz, 512-frame blocks.
//
// As a Google Benchmark: blocks per second of a built instrument (eight
// sine zones written by sox, looped while the key is held) playing 64 and 256 notes struck on every
// beat at 120 bpm, each held one beat; "x_realtime" is seconds of audio
// rendered per second of wall time.
//
// As a plain program:
//     bench_render_midi --render FILE.mid (--instrument FILE | --zones MAP) [--voices N]
// loads an instrument file, or builds one from a zone map (one zone per
// line, tab-separated: sample file, low key, high key, low velocity, high
// velocity, root key, tuning in cents, loop mode off/continuous/release,
// loop start, loop end, the loop frames relative to the sample's start,
// the end exclusive; "#" starts a comment line; a relative sample path is
// relative to the map's folder), renders the whole file plus one second for
// the release tails, and prints the wall time of the blocks and the
// real-time factor. Every sample an instrument zone plays is brought into
// memory before the first block, so no block waits for a sample load and
// the render time counts none.
//
//     bench_render_midi --convert FILE --out FOLDER [--preset NAME] [--import-library PATH]
// converts a foreign sampler file (a SoundFont bank, ...) into instrument
// files as the program's batch conversion does: through the import library
// (morvex64.so beside the program, where the build links it, or PATH), which
// the engine's first start loads, into FOLDER; with --preset only the item of
// that name the library lists inside the file. Prints one line
// "converted: FILE" per instrument written. (The render mode converts
// nothing and loads no import library.)
//
// Both modes start their engine with the FFT planner's knowledge the
// program ships loaded first, so the start does not measure the morph
// effect's transforms (whatever the user's settings hold).

#include "bench_engine.h"
#include "bench_work_folder.h"

#include "engine/effects/dyx_fft_workspace.h"
#include "engine/memory/heap_mem.h"
#include "engine/paths/path.h"
#include "engine/import/sample_import_library.h"
#include "engine/import/sample_import_session.h"
#include "engine/instrument/instrument.h"
#include "engine/midi/midi_file.h"
#include "engine/model/bank.h"
#include "engine/model/group.h"
#include "engine/model/program.h"
#include "engine/model/sample.h"
#include "engine/model/zone.h"
#include "engine/filters/filter_base.h"
#include "engine/serialisation/blocks/par_internal_mod.h"
#include "engine/serialisation/blocks/par_fx.h"
#include "engine/patchio/patch_loading.h"

#include "instrument_builder.h"
#include "offline_instrument.h"
#include "offline_midi_player.h"

#include "varave/gp/file_name.h"

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kBlockFrames = 512;
constexpr int32_t kAddress = 0; // the instrument plays from slot 0, program 0
constexpr double kTailSeconds = 1.0;

// ---------------------------------------------------------------- zone map

bool parseLoopMode(const std::string& word, zt::BuiltLoopMode& mode)
{
    if (word == "off")
        mode = zt::BuiltLoopMode::off;
    else if (word == "continuous")
        mode = zt::BuiltLoopMode::continuous;
    else if (word == "release")
        mode = zt::BuiltLoopMode::untilRelease;
    else
        return false;
    return true;
}

// The zone map at `path` as a recipe; false with `error` naming the line.
bool readZoneMap(const fs::path& path, zt::InstrumentRecipe& recipe, std::string& error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot open the zone map " + path.string();
        return false;
    }
    recipe.name = path.stem().string();
    // The 4-point Lagrange reader, the engine's nearest to the 4-point
    // interpolation other players use by default.
    recipe.interpolationQuality = 0;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');)
            fields.push_back(field);
        zt::BuiltZone zone;
        long long numbers[9] = {};
        bool ok = fields.size() == 10 && parseLoopMode(fields[7], zone.loopMode);
        for (size_t i = 1; ok && i < fields.size(); ++i) {
            if (i == 7)
                continue;
            char* end = nullptr;
            numbers[i - 1] = std::strtoll(fields[i].c_str(), &end, 10);
            ok = !fields[i].empty() && *end == '\0';
        }
        if (!ok) {
            error = path.string() + ":" + std::to_string(number) +
                    ": expected sample, low key, high key, low velocity, high velocity, root key, "
                    "tuning, loop mode, loop start, loop end";
            return false;
        }
        zone.sampleFile = fields[0];
        if (zone.sampleFile.is_relative())
            zone.sampleFile = path.parent_path() / zone.sampleFile;
        zone.lowKey = int32_t(numbers[0]);
        zone.highKey = int32_t(numbers[1]);
        zone.lowVelocity = int32_t(numbers[2]);
        zone.highVelocity = int32_t(numbers[3]);
        zone.rootKey = int32_t(numbers[4]);
        zone.tuneSemitones = double(numbers[5]) / 100.0;
        if (zone.loopMode != zt::BuiltLoopMode::off) {
            zone.loopStart = int32_t(numbers[7]);
            zone.loopLength = int32_t(numbers[8] - numbers[7]);
        }
        recipe.zones.push_back(zone);
    }
    if (recipe.zones.empty()) {
        error = "the zone map " + path.string() + " has no zone";
        return false;
    }
    return true;
}

// Brings every zone's sample into memory (the load a first block would
// otherwise make); answers the zones whose sample is still not resident.
int32_t loadEverySample(BProgram& program)
{
    int32_t missing = 0;
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        BZone* zone = program.zone(z);
        if (!zone || !zone->sample)
            continue;
        if (!zone->sample->audioInMemory())
            zone->sample->updateLoadStateLocked();
        missing += zone->sample->audioInMemory() ? 0 : 1;
    }
    return missing;
}

// One line per zone with the settings its group plays: the AHDSR envelope
// that drives the volume (ms, sustain as a level 0 .. 1; "none" without
// one) and the cutoff of the group's first filter (Hz; "off" without a
// filter, "on" for one without a cutoff in Hz), for the comparison script
// to set beside the SoundFont's.
void printZoneSettings(const BProgram& program)
{
    for (int32_t z = 0; z < program.zoneCount(); ++z) {
        const BZone* zone = program.zone(z);
        const BGroup* group = zone ? program.group(zone->groupIndex) : nullptr;
        if (!group)
            continue;
        const BParEnv_AHDSR* envelope = nullptr;
        for (int32_t m = 0; m < BGroup::kInternalModulators && !envelope; ++m) {
            const BParInternalMod* mod = group->internalModulators.slot(m);
            if (!mod || mod->bypass || mod->type != BParInternalMod::kEnvelope || mod->envelope.type != BParEnv::kAHDSR)
                continue;
            for (int32_t t = 0; t < std::clamp(mod->targetCount, 0, BParModBase::kMaxTargets); ++t)
                if (mod->targets[t].destination == 2) // volume
                    envelope = &mod->envelope.ahdsr;
        }
        float cutoff = 0.0f;
        bool filtered = false;
        for (int32_t e = 0; e < BGroup::kInsertEffects && !filtered; ++e) {
            const BParFX* fx = group->insertEffects.slot(e);
            if (!fx || fx->bypass || fx->type != BParFX::kFilter || fx->filter.type == 0)
                continue;
            filtered = true;
            const auto* filter = dynamic_cast<const BFilterBase*>(group->effectObjects[e].object);
            cutoff = filter ? filter->displayCutoffHz() : 0.0f;
        }
        std::printf("zone %d: keys %d-%d velocities %d-%d", z, zone->lowKey, zone->highKey, zone->lowVelocity,
                    zone->highVelocity);
        if (envelope)
            std::printf(" attack %.1f hold %.1f decay %.1f sustain %.4f release %.1f", envelope->attack,
                        envelope->hold, envelope->decay, envelope->sustain, envelope->release);
        else
            std::printf(" envelope none");
        if (cutoff > 0.0f)
            std::printf(" cutoff %.0f\n", cutoff);
        else
            std::printf(filtered ? " cutoff on\n" : " cutoff off\n"); // a filter without a cutoff in Hz
    }
}

// Readies the loaded instruments for the MIDI files: at least `voices`
// voices (the pool, their block buffers, a stereo voice taking two
// channels, and their DSP memory grown beyond what the load planned), the
// voice limits of the multi and of each instrument's slot and program
// raised to as many (an instrument allows 32 by default, which would
// silently drop notes of a denser file), and each slot listening on its
// channel (1 .. 16; 0: every channel). A new rack already plays into the
// output block. False when the voices' memory cannot be had.
struct SlotToPlay {
    int32_t address = kAddress;
    int32_t channel = 0;
};

bool prepareToPlay(zt::OfflineInstrument& offline, int32_t voices, const std::vector<SlotToPlay>& slots)
{
    BInstrument& instrument = offline.instrument();
    BBank& rack = instrument.rack();
    rack.voiceLimit.maxNumVoices = std::max(rack.voiceLimit.maxNumVoices, voices);
    for (const SlotToPlay& s : slots) {
        if (BProgramContainer* slot = rack.slot(s.address / BProgramContainer::kPrograms))
            slot->voiceLimit.maxNumVoices = std::max(slot->voiceLimit.maxNumVoices, voices);
        if (BProgram* program = rack.program(s.address))
            program->voiceLimits[0].maxNumVoices = std::max(program->voiceLimits[0].maxNumVoices, voices);
        rack.midiChannel[s.address / BProgramContainer::kPrograms] = s.channel;
    }
    // The voices' DSP memory is sized from the limits just raised.
    return instrument.resizeVoicePool(std::max(instrument.voicePool.capacity(), voices)) &&
           instrument.resizeBlockBufferRing(2 * voices) && instrument.resizeVoiceDspMemory();
}

// ------------------------------------------------------------- render mode

struct RenderOptions {
    std::string midi;
    std::string instrument;
    std::string zones;
    // --channel N FILE: the instrument file MIDI channel N (1 .. 16) plays,
    // each in a slot of its own.
    std::vector<std::pair<int32_t, std::string>> channels;
    int32_t voices = 256;
};

int usage(const char* message)
{
    std::fprintf(stderr,
                 "bench_render_midi: %s\n"
                 "usage: bench_render_midi --render FILE.mid (--instrument FILE | --zones MAP | --channel N FILE ...)\n"
                 "                         [--voices N]\n"
                 "       bench_render_midi --convert FILE --out FOLDER [--preset NAME] [--import-library PATH]\n",
                 message);
    return 2;
}

// ------------------------------------------------------------ convert mode

struct ConvertOptions {
    std::string source;
    std::string out;
    std::string preset;
    std::string library;
};

int collectListed(const MorvexWrapperData* items, int count, void* user)
{
    for (int i = 0; items != nullptr && i < count; ++i)
        static_cast<std::vector<MorvexWrapperData>*>(user)->push_back(items[i]);
    return 1;
}

int collectConverted(const MorvexWrapperData* items, int count, void* user)
{
    for (int i = 0; items != nullptr && i < count; ++i)
        if (items[i].typeCode == 271 || items[i].typeCode == 272)
            static_cast<std::vector<std::string>*>(user)->push_back(items[i].sourcePath);
    return 1;
}

int convertMode(const ConvertOptions& options)
{
    bench::sharedPools();
    zt::startProgramServices();
    if (!options.library.empty())
        setSampleImportLibraryPath(options.library);
    // The first engine's start loads the import library.
    zt::OfflineInstrument offline(kRate, kBlockFrames);
    if (!sampleImportEntryPoint()) {
        std::fprintf(stderr, "bench_render_midi: cannot load the import library %s\n",
                     sampleImportLibraryPath().c_str());
        return 1;
    }
    BPath source;
    source.setText(options.source.c_str(), BPath::kPosix);
    MorvexWrapperData item;
    if (!source.exists() || !source.isForeignSamplerFile(item)) {
        std::fprintf(stderr, "bench_render_midi: %s is no file the import library converts\n",
                     options.source.c_str());
        return 1;
    }
    if (!options.preset.empty()) {
        // The item of that name among what the library lists inside the
        // file (a bank's presets, ...).
        std::vector<MorvexWrapperData> listed;
        item.translate = 0;
        RunSampleImport(item, SampleImportFlags(), nullptr, nullptr, collectListed, &listed);
        const auto named = std::find_if(listed.begin(), listed.end(), [&](const MorvexWrapperData& entry) {
            return entry.displayName == options.preset;
        });
        if (named == listed.end()) {
            std::fprintf(stderr, "bench_render_midi: %s lists no item named %s\n", options.source.c_str(),
                         options.preset.c_str());
            return 1;
        }
        item = *named;
    }
    item.translate = 1;
    // The library joins a folder and a name with the separator the folder
    // shows, a backslash when it shows none ("out" gave "out\NAME.zqi"): an
    // absolute folder keeps every path it reports in this system's form.
    const std::string out = std::filesystem::absolute(options.out).lexically_normal().string();
    item.destProgramPath = out;
    item.destSamplePath = out;
    SampleImportFlags flags;
    flags.batch = true;
    std::vector<std::string> converted;
    RunSampleImport(item, flags, nullptr, nullptr, collectConverted, &converted);
    for (const std::string& file : converted)
        std::printf("converted: %s\n", file.c_str());
    if (converted.empty()) {
        std::fprintf(stderr, "bench_render_midi: the import library wrote no instrument of %s\n",
                     options.source.c_str());
        return 1;
    }
    return 0;
}

// The process's resident memory now (VmRSS) in MiB, from /proc; 0 when
// unknown.
double residentMiB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

// One channel of a block into the output check: the peak magnitude so far,
// returned, and the FNV-1a hash over the samples' bits. A function of its own
// with no call inside, so both run in registers: inline in the render's
// loop, the peak lived across the channel look-ups' calls and was stored and
// loaded again at every sample, which doubled the check's time.
[[gnu::noinline]] float checkChannel(const float* channel, uint32_t frames, float peak, uint64_t& hash)
{
    uint64_t running = hash;
    for (uint32_t i = 0; i < frames; ++i) {
        const float sample = channel[i];
        peak = std::max(peak, std::fabs(sample));
        running = (running ^ std::bit_cast<uint32_t>(sample)) * 0x100000001B3ull;
    }
    hash = running;
    return peak;
}

int renderMode(const RenderOptions& options)
{
    using Clock = std::chrono::steady_clock;
    // Where the peak memory goes: the resident size after each stage.
    std::vector<std::pair<const char*, double>> memory{{"start", residentMiB()}};
    bench::sharedPools();
    memory.emplace_back("global pools", residentMiB());
    gPreferences.numCPUsInUse = 1; // one render thread: the caller's
    // The render plays instrument files only: the engine's start loads no
    // import library (its code and its load would count in the figures).
    setSampleImportLibraryIncluded(false);
    zt::startProgramServices();
    memory.emplace_back("program services", residentMiB());
    zt::OfflineInstrument offline(kRate, kBlockFrames);
    memory.emplace_back("engine", residentMiB());
    BInstrument& instrument = offline.instrument();

    const auto loadStart = Clock::now();
    std::string error;
    // What plays: one instrument in slot 0 on every channel, or one slot
    // per channel given.
    std::vector<SlotToPlay> slots;
    std::vector<std::pair<std::string, SlotToPlay>> files;
    if (!options.instrument.empty())
        files.push_back({options.instrument, SlotToPlay{}});
    for (const auto& [channel, file] : options.channels)
        files.push_back({file, SlotToPlay{(channel - 1) * BProgramContainer::kPrograms, channel}});
    for (const auto& [file, slot] : files) {
        BPath path;
        path.setText(file.c_str(), BPath::kPosix);
        const int result = LoadPatchFile(instrument, slot.address, -1, path, true, false, true, false, false, nullptr);
        if (result != PatchLoadResult::kLoaded) {
            std::fprintf(stderr, "bench_render_midi: cannot load %s (result %d)\n", file.c_str(), result);
            return 1;
        }
        slots.push_back(slot);
    }
    if (!options.zones.empty()) {
        zt::InstrumentRecipe recipe;
        if (!readZoneMap(options.zones, recipe, error) || !zt::buildInstrument(instrument, recipe, kAddress, error)) {
            std::fprintf(stderr, "bench_render_midi: %s\n", error.c_str());
            return 1;
        }
        slots.push_back(SlotToPlay{});
    }
    std::vector<BProgram*> programs;
    for (const SlotToPlay& slot : slots) {
        BProgram* loaded = instrument.rack().program(slot.address);
        if (!loaded) {
            std::fprintf(stderr, "bench_render_midi: no instrument at address %d after the load\n", slot.address);
            return 1;
        }
        programs.push_back(loaded);
    }
    BProgram* program = programs.front();
    memory.emplace_back("instrument", residentMiB());
    if (!prepareToPlay(offline, options.voices, slots)) {
        std::fprintf(stderr, "bench_render_midi: no memory for %d voices\n", options.voices);
        return 1;
    }
    memory.emplace_back("voices", residentMiB());
    int32_t notResident = 0, zoneCount = 0;
    for (BProgram* loaded : programs) {
        notResident += loadEverySample(*loaded);
        zoneCount += loaded->zoneCount();
    }
    memory.emplace_back("samples", residentMiB());
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();

    // The render plays the timed messages alone: the parsed file (a list
    // node for every event) is freed before it, and its pages go back to
    // the system, so the file's size does not count in the render's memory.
    int64_t endFrame = 0;
    std::vector<zt::TimedMidiMessage> messages;
    {
        QV::MEDIA::MidiFile file;
        if (!file.readFile(QV::GP::FileName(options.midi))) {
            std::fprintf(stderr, "bench_render_midi: %s is not a readable Standard MIDI file\n",
                         options.midi.c_str());
            return 1;
        }
        messages = zt::midiFileFrames(file, double(kRate), endFrame);
    }
    returnFreeHeapPages();
    const size_t messageCount = messages.size();
    const int64_t totalFrames = endFrame + int64_t(kTailSeconds * kRate);
    zt::OfflineMidiPlayer player(offline, std::move(messages), totalFrames, kBlockFrames);

    if (programs.size() == 1)
        printZoneSettings(*program);
    std::printf("instrument: %d zones in %zu slots, loaded in %.3f s (not counted); %s\n", zoneCount,
                programs.size(), loadSeconds,
                notResident == 0
                    ? "every sample in memory before the first block: no block loads a sample"
                    : "some samples are not in memory: their load in the first blocks counts as render time");
    std::printf("midi: %s, %zu messages, %.3f s of music + %.1f s tail\n", options.midi.c_str(), messageCount,
                double(endFrame) / kRate, kTailSeconds);
    static const char* const kQualities[] = {"normal (4-point Lagrange)", "high (windowed sinc)",
                                             "ultra (windowed sinc)"};
    const BGroup* group = program->group(0);
    const int32_t quality = group ? std::clamp(group->interpQuality, 0, 2) : 0;
    std::printf("engine: %u Hz, %u-frame blocks, one render thread, %d voices, synchronous render mode, "
                "interpolation %s\n",
                kRate, kBlockFrames, instrument.voicePool.capacity(), kQualities[quality]);
    // Only the blocks are timed; the level check between them is not.
    double renderSeconds = 0.0;
    int64_t blocks = 0;
    float peak = 0.0f;
    // FNV-1a over the output's sample bits: two renders that print the same
    // hash wrote the same samples.
    uint64_t hash = 0xCBF29CE484222325ull;
    int32_t mostVoices = 0;
    // Voice frames: the voices playing at each block's end times the
    // block's frames (a voice that ends in a block counts for all of it).
    int64_t voiceFrames = 0;
    for (;;) {
        const auto blockStart = Clock::now();
        const uint32_t frames = player.renderBlock();
        renderSeconds += std::chrono::duration<double>(Clock::now() - blockStart).count();
        if (frames == 0)
            break;
        ++blocks;
        mostVoices = std::max(mostVoices, instrument.activeVoiceCount);
        voiceFrames += int64_t(instrument.activeVoiceCount) * frames;
        // The check counts in the process's CPU time: one look-up of each
        // channel per block, not per sample.
        for (uint32_t c = 0; c < 2; ++c)
            peak = checkChannel(offline.output(c), frames, peak, hash);
    }
    const double audioSeconds = double(player.position()) / kRate;
    std::printf("render: %.6f s for %.3f s of audio (%lld blocks), real-time factor %.5f "
                "(render time / audio time; %.1f times faster than real time)\n",
                renderSeconds, audioSeconds, static_cast<long long>(blocks), renderSeconds / audioSeconds,
                audioSeconds / renderSeconds);
    std::printf("voices: at most %d playing at a block's end; %.3f voice-seconds (the voices playing at each "
                "block's end times its length)\n",
                mostVoices, double(voiceFrames) / kRate);
    memory.emplace_back("render", residentMiB());
    std::printf("memory (resident MiB, growth):");
    for (size_t i = 0; i < memory.size(); ++i)
        std::printf(" %s %.1f (+%.1f)%s", memory[i].first, memory[i].second,
                    memory[i].second - (i ? memory[i - 1].second : 0.0), i + 1 < memory.size() ? "," : "\n");
    if (peak > 0.0f)
        std::printf("output peak: %.1f dBFS\n", 20.0 * std::log10(double(peak)));
    else
        std::printf("output peak: silence\n");
    std::printf("output hash: %016llx\n", static_cast<unsigned long long>(hash));
    return 0;
}

// ----------------------------------------------------------- the benchmark

// Eight looped sine zones over the keyboard, written by sox into the
// benchmark's work folder (once), as the instrument at `address`; null with
// `error` when sox cannot write them.
BProgram* buildSineInstrument(BInstrument& instrument, std::string& error, int32_t address = kAddress)
{
    const fs::path& folder = bench::workFolder();
    if (folder.empty()) {
        error = "no work folder";
        return nullptr;
    }
    zt::InstrumentRecipe recipe;
    recipe.name = "sines";
    for (int32_t z = 0; z < 8; ++z) {
        zt::BuiltZone zone;
        zone.rootKey = 30 + z * 10;
        zone.lowKey = z == 0 ? 0 : zone.rootKey - 5;
        zone.highKey = z == 7 ? 127 : zone.rootKey + 4;
        const double hz = 440.0 * std::pow(2.0, (zone.rootKey - 69) / 12.0);
        zone.sampleFile = folder / ("sine" + std::to_string(z) + ".wav");
        const std::string command = "sox -q -n -r 44100 -b 16 '" + zone.sampleFile.string() + "' synth 1 sine " +
                                    std::to_string(hz) + " vol 0.5";
        if (!fs::exists(zone.sampleFile) && std::system(command.c_str()) != 0) {
            error = "sox could not write the sample files";
            return nullptr;
        }
        // Looped while held; after the release the voice plays to the end
        // and stops (the instrument has no envelope that would end it).
        zone.loopMode = zt::BuiltLoopMode::untilRelease;
        zone.loopStart = 4410;
        zone.loopLength = 44100 - 8820;
        recipe.zones.push_back(zone);
    }
    BProgram* program = zt::buildInstrument(instrument, recipe, address, error);
    if (program)
        loadEverySample(*program);
    return program;
}

// `notes` notes on every beat at 120 bpm for 30 s, each held one beat: note
// i on channel i % 16, keys 24 + 5 × (i / 16).
std::vector<zt::TimedMidiMessage> chordsOnEveryBeat(int32_t notes, int64_t& endFrame)
{
    constexpr int64_t kBeatFrames = kRate / 2;
    constexpr int32_t kBeats = 60;
    std::vector<zt::TimedMidiMessage> out;
    for (int32_t beat = 0; beat < kBeats; ++beat) {
        for (int32_t i = 0; i < notes; ++i)
            out.push_back({beat * kBeatFrames, uint8_t(0x90 | (i % 16)), uint8_t(24 + 5 * (i / 16)), 100});
        for (int32_t i = 0; i < notes; ++i)
            out.push_back({(beat + 1) * kBeatFrames - 1, uint8_t(0x80 | (i % 16)), uint8_t(24 + 5 * (i / 16)), 0});
    }
    endFrame = kBeats * kBeatFrames;
    return out;
}

void renderBlocks(benchmark::State& state)
{
    const int32_t notes = int32_t(state.range(0));
    bench::sharedPools();
    gPreferences.numCPUsInUse = 1;
    zt::startProgramServices();
    zt::OfflineInstrument offline(kRate, kBlockFrames);
    std::string error;
    if (!buildSineInstrument(offline.instrument(), error) || !prepareToPlay(offline, 1024, {SlotToPlay{}})) {
        state.SkipWithError(error.empty() ? "no memory for the voices" : error.c_str());
        return;
    }
    int64_t endFrame = 0;
    const std::vector<zt::TimedMidiMessage> messages = chordsOnEveryBeat(notes, endFrame);
    auto player = std::make_unique<zt::OfflineMidiPlayer>(offline, messages, endFrame, kBlockFrames);
    int64_t frames = 0;
    for (auto _ : state) {
        if (player->done()) {
            state.PauseTiming();
            player = std::make_unique<zt::OfflineMidiPlayer>(offline, messages, endFrame, kBlockFrames);
            state.ResumeTiming();
        }
        frames += player->renderBlock();
        benchmark::DoNotOptimize(offline.output(0));
    }
    state.counters["x_realtime"] = benchmark::Counter(double(frames) / kRate, benchmark::Counter::kIsRate);
    state.counters["blocks/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(renderBlocks)->ArgName("notes")->Arg(64)->Arg(256)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The fixed cost of rack slots that hold an instrument and play no note: the
// sine instrument in each of `slots` slots (0: an empty rack, the engine's
// own cost per block), each slot having played one short note that has
// ended, then one block per iteration and no MIDI. "slot_time" is the time
// of a block per slot; a slot's own cost is the difference to the empty
// rack's block, divided by the slots.
void renderIdleSlots(benchmark::State& state)
{
    const int32_t slots = int32_t(state.range(0));
    bench::sharedPools();
    gPreferences.numCPUsInUse = 1;
    zt::startProgramServices();
    zt::OfflineInstrument offline(kRate, kBlockFrames);
    std::string error;
    std::vector<SlotToPlay> playing;
    for (int32_t s = 0; s < slots; ++s) {
        const SlotToPlay slot{s * BProgramContainer::kPrograms, s % 16 + 1};
        if (!buildSineInstrument(offline.instrument(), error, slot.address)) {
            state.SkipWithError(error.c_str());
            return;
        }
        playing.push_back(slot);
    }
    if (!prepareToPlay(offline, 256, playing)) {
        state.SkipWithError("no memory for the voices");
        return;
    }
    // One note on each slot's channel, released after a tenth of a second:
    // the sample plays on to its end (one second), then the slot is silent.
    std::vector<zt::TimedMidiMessage> notes;
    for (const SlotToPlay& slot : playing)
        notes.push_back({0, uint8_t(0x90 | (slot.channel - 1)), 60, 100});
    for (const SlotToPlay& slot : playing)
        notes.push_back({kRate / 10, uint8_t(0x80 | (slot.channel - 1)), 60, 0});
    // Long enough never to end inside a run of the benchmark.
    zt::OfflineMidiPlayer player(offline, std::move(notes), int64_t(1) << 40, kBlockFrames);
    while (player.position() < 2 * int64_t(kRate))
        player.renderBlock();
    if (offline.instrument().activeVoiceCount != 0) {
        state.SkipWithError("a voice still plays");
        return;
    }
    for (auto _ : state) {
        player.renderBlock();
        benchmark::DoNotOptimize(offline.output(0));
    }
    state.counters["slot_time"] = benchmark::Counter(double(state.iterations()) * std::max(slots, 1),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

BENCHMARK(renderIdleSlots)->ArgName("slots")->Arg(0)->Arg(16)->Arg(64)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Knowledge foreign to this processor leaves the planner measuring.
    (void)fftwf_import_wisdom_from_string(DyxFftWorkspace::shippedWisdom());
    const bool convert = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--convert") == 0; });
    if (convert) {
        ConvertOptions options;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const bool hasValue = i + 1 < argc;
            if (arg == "--convert" && hasValue)
                options.source = argv[++i];
            else if (arg == "--out" && hasValue)
                options.out = argv[++i];
            else if (arg == "--preset" && hasValue)
                options.preset = argv[++i];
            else if (arg == "--import-library" && hasValue)
                options.library = argv[++i];
            else
                return usage(("unknown or incomplete argument " + arg).c_str());
        }
        if (options.source.empty() || options.out.empty())
            return usage("--convert needs a file and --out a folder");
        return convertMode(options);
    }
    const bool render = std::any_of(argv + 1, argv + argc, [](const char* a) { return std::strcmp(a, "--render") == 0; });
    if (render) {
        RenderOptions options;
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const bool hasValue = i + 1 < argc;
            if (arg == "--render" && hasValue)
                options.midi = argv[++i];
            else if (arg == "--instrument" && hasValue)
                options.instrument = argv[++i];
            else if (arg == "--zones" && hasValue)
                options.zones = argv[++i];
            else if (arg == "--voices" && hasValue)
                options.voices = std::atoi(argv[++i]);
            else if (arg == "--channel" && i + 2 < argc) {
                const int32_t channel = std::atoi(argv[i + 1]);
                if (channel < 1 || channel > 16)
                    return usage("--channel needs a MIDI channel 1 .. 16 and an instrument file");
                options.channels.push_back({channel, argv[i + 2]});
                i += 2;
            } else
                return usage(("unknown or incomplete argument " + arg).c_str());
        }
        if (options.midi.empty())
            return usage("--render needs a MIDI file");
        if (int(!options.instrument.empty()) + int(!options.zones.empty()) + int(!options.channels.empty()) != 1)
            return usage("give one of --instrument, --zones and --channel");
        if (options.voices < 1)
            return usage("--voices needs a count of 1 or more");
        return renderMode(options);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
