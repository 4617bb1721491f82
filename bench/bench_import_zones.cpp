// The zone translation entries of the E-mu, Akai, Ensoniq, Roland,
// SampleCell and MPC conversions: ESi voices, EOS voice zones (with 24
// patch cords each), S3000 keygroup zones, .akp zones, Ensoniq wave
// samples, Roland partials, SampleCell rectangles and MPC pad layers, 10,000
// generated zones per run into a writer that only counts them, and
// GigaStudio dimension regions, 5,000 per run. Items per second are zones
// per second.

#include "sampleimport/formats/akai/akai_zone.h"
#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/eos_zone.h"
#include "sampleimport/formats/emu/esi_zone.h"
#include "sampleimport/formats/giga/giga_zone.h"
#include "sampleimport/formats/ensoniq/ensoniq_zone.h"
#include "sampleimport/formats/mpc/mpc_zone.h"
#include "sampleimport/formats/roland/roland_zone.h"
#include "sampleimport/formats/samplecell/samplecell_zone.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

namespace {

using morvex::ByteArray;

constexpr int kZones = 10000;

class CountingWriter : public morvex::CSampler {
public:
    void SetTargetType(const int32_t*) override {}
    int32_t AddParameters(const std::u16string&, const std::u16string&, int32_t, morvex::StringVector&) override
    {
        return 2;
    }
    int32_t AddSample(morvex::CZantrelStruct&) override { return ++zones, 2; }
    int32_t WriteFile(const std::u16string&, const std::u16string&, morvex::StringVector&) override { return 2; }
    int32_t AddWaveMap(const morvex::CWaveMap&) override { return 0; }
    int32_t AddWave(const std::u16string&, const std::u16string&, const std::u16string&) override { return 0; }
    int32_t GetCount() override { return zones; }
    void SetSamplesByIndex(const uint8_t*) override {}
    uint8_t GetSamplesByIndex() override { return 0; }
    void SetSourceFileType(const int32_t*) override {}
    uint8_t SetOptions(const morvex::CImportOptions*) override { return 0; }
    int32_t zones = 0;
};

// `count` random bytes from `at`, a third of them non-zero.
void scatter(ByteArray& bytes, int64_t at, int count, std::mt19937& random)
{
    for (int i = 0; i < count; ++i)
        bytes[uint64_t(at + i)] = random() % 3 == 0 ? uint8_t(random()) : 0;
}

// kZones calls of `add` (zone number z) per run.
template <typename Add> void runZones(benchmark::State& state, const Add& add)
{
    for (auto _ : state) {
        for (int z = 0; z < kZones; ++z)
            benchmark::DoNotOptimize(add(z));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kZones);
}

void BM_ESiVoices(benchmark::State& state)
{
    ByteArray image;
    image.Allocate(16000 + 48 * 64);
    image.CopyString(512, "EMU SI-32 v3", 12);
    morvex::E3BankLayout layout;
    morvex::GetE3BankLayout(image, layout);
    morvex::SetFourIntel(image, layout.sampleTable + 4, 15000 - layout.sampleArea + morvex::kEmuSampleTableBias);
    std::mt19937 random(168);
    const int64_t voices = 16000;
    for (int v = 0; v < 64; ++v) {
        scatter(image, voices + 48 * v, 48, random);
        image[uint64_t(voices + 48 * v + 1)] = 1;
        image[uint64_t(voices + 48 * v + 2)] = 0;
    }
    scatter(image, 12000, 44, random);
    morvex::CWaveMap waves;
    waves.Set(1, u"/samples/one.wav", u"ONE", 1, u"");
    CountingWriter writer;
    runZones(state, [&](int z) {
        morvex::ESiVoiceRef ref;
        ref.preset = 12000;
        ref.groupModePos = 12100;
        ref.voiceTableStart = voices;
        ref.voiceIndex = z % 64;
        ref.keyLowIndex = z % 40;
        ref.keyHighIndex = z % 40 + 10;
        return morvex::AddESiSample(writer, image, waves, ref, layout);
    });
}
BENCHMARK(BM_ESiVoices)->Unit(benchmark::kMillisecond);

void BM_EOSVoiceZones(benchmark::State& state)
{
    ByteArray image;
    image.Allocate(2400 + 306 * 64);
    image.CopyString(0, "FORM", 4);
    image.CopyString(8, "E4B0", 4);
    image.CopyString(12, "TOC1", 4);
    morvex::SetFourMotorola(image, 16, 32);
    image.CopyString(20, "E3S1", 4);
    morvex::SetFourMotorola(image, 28, 2000);
    morvex::SetTwoMotorola(image, 32, 1);
    image.CopyString(2000, "E3S1", 4);
    std::mt19937 random(168);
    const int64_t voices = 2400;
    for (int v = 0; v < 64; ++v) {
        const int64_t at = voices + 306 * v;
        scatter(image, at, 306, random);
        for (int k = 0; k < 24; ++k) {
            image[uint64_t(at + 188 + 4 * k)] = uint8_t(random() % 110);
            image[uint64_t(at + 189 + 4 * k)] = uint8_t(random() % 192);
            image[uint64_t(at + 190 + 4 * k)] = uint8_t(random());
        }
        morvex::SetTwoMotorola(image, at + 284 + 8, 1);
    }
    morvex::CWaveMap waves;
    waves.Set(1, u"/samples/one.wav", u"ONE", 1, u"");
    CountingWriter writer;
    runZones(state, [&](int z) {
        morvex::EOSZoneRef ref;
        ref.voice = voices + 306 * (z % 64);
        ref.zone = ref.voice + 284;
        return morvex::AddEmuVoiceSample(writer, image, waves, ref);
    });
}
BENCHMARK(BM_EOSVoiceZones)->Unit(benchmark::kMillisecond);

void BM_S3000KeygroupZones(benchmark::State& state)
{
    ByteArray image;
    image.Allocate(4000 + 192 * 64 + 200);
    std::mt19937 random(168);
    scatter(image, 3500, 113, random);
    for (int k = 0; k < 64; ++k)
        scatter(image, 4000 + 192 * k, 161, random);
    morvex::CWaveMap waves;
    waves.Set(0, u"/samples/missing.wav", u"ONE", 0, u"");
    CountingWriter writer;
    runZones(state, [&](int z) {
        morvex::AkaiZoneRef ref;
        ref.programPos = 3500;
        ref.keygroupPos = 4000 + 192 * (z % 64);
        ref.zoneNumber = z % 4;
        ref.sampleHeaderPos = 3000;
        ref.formatCode = morvex::kAkaiS3000Code;
        return morvex::AddAkaiProgramSample(writer, image, ref, waves, morvex::AkaiPartSettings {});
    });
}
BENCHMARK(BM_S3000KeygroupZones)->Unit(benchmark::kMillisecond);

void BM_AkpZones(benchmark::State& state)
{
    ByteArray image;
    image.Allocate(1024);
    image.CopyString(0, "RIFF", 4);
    image.CopyString(8, "APRG", 4);
    int64_t size = 12;
    std::mt19937 random(168);
    const auto chunk = [&](const char* tag, int32_t length) {
        const int64_t at = size;
        image.CopyString(uint64_t(at), tag, 4);
        morvex::SetFourIntel(image, at + 4, length);
        scatter(image, at + 8, length, random);
        size += 8 + length;
        return at;
    };
    chunk("prg ", 6);
    chunk("out ", 8);
    chunk("tune", 24);
    chunk("lfo ", 12);
    chunk("lfo ", 12);
    const int64_t mods = chunk("mods", 38);
    for (int i = 13; i < 46; i += 2)
        image[uint64_t(mods + i)] = uint8_t(random() % 15);
    const int64_t keygroup = chunk("kgrp", 0);
    chunk("kloc", 16);
    for (int i = 0; i < 3; ++i)
        chunk("env ", 12);
    chunk("filt", 10);
    for (int i = 0; i < 4; ++i)
        chunk("zone", 46);
    morvex::SetFourIntel(image, keygroup + 4, int32_t(size - keygroup - 8));
    image[uint64_t(keygroup + 20)] = 0;
    image[uint64_t(keygroup + 21)] = 127;
    image[12 + 13] = 0;
    image[uint64_t(keygroup + 29)] = 0;
    morvex::CWaveMap waves;
    waves.Set(0, u"/samples/missing.wav", u"ONE", 0, u"/samples/missing.wav");
    CountingWriter writer;
    runZones(state, [&](int z) {
        morvex::AkaiZoneRef ref;
        ref.keygroupPos = keygroup;
        ref.zoneNumber = z % 4;
        ref.formatCode = morvex::kAkaiProgramFileCode;
        return morvex::AddAkaiProgramSample(writer, image, ref, waves, morvex::AkaiPartSettings {});
    });
}
BENCHMARK(BM_AkpZones)->Unit(benchmark::kMillisecond);

// ---- GigaStudio ----

// A generated .gig image of 5,000 regions, one dimension region each (a
// 196-byte list of random parameters), every one through AddGigaSample.
void BM_GigaDimensionRegions(benchmark::State& state)
{
    constexpr int kRegions = 5000;
    constexpr int64_t kList = 196, kFirst = 64, kRegion = 16, kInstrument = 40;
    ByteArray image;
    image.Allocate(uint64_t(kFirst + kList * kRegions));
    image.CopyString(kInstrument, "3ewg", 4);
    morvex::SetTwoIntel(image, kInstrument + 12, 0xFFFF);
    std::mt19937 random(170);
    for (int r = 0; r < kRegions; ++r) {
        const int64_t at = kFirst + kList * r;
        scatter(image, at + 8, int(kList - 8), random);
        image.CopyString(uint64_t(at), "LIST", 4);
        morvex::SetFourIntel(image, at + 4, int32_t(kList));
    }
    morvex::CWaveMap waves;
    waves.Set(0, u"/samples/one.wav", u"ONE", 0, u"");
    morvex::GigaDimensionRegion region;
    region.regionPos = kRegion;
    region.instrumentPos = kInstrument;
    region.zoneInfo.csoIndex = 0;
    region.zoneInfo.lowKey = 0;
    region.zoneInfo.highKey = 127;
    region.zoneInfo.lowVelocity = 0;
    region.zoneInfo.highVelocity = 127;
    region.zoneInfo.sampleEnd = 44100;
    region.startTrims = { 0 };
    region.types = { 11, 134 };
    region.splitCounts = { 4, 4 };
    region.zoneCounts = { 4, 4 };
    region.lows = { 32, 64 };
    region.highs = { 63, 95 };
    CountingWriter writer;
    for (auto _ : state) {
        for (int r = 0; r < kRegions; ++r) {
            region.listPos = kFirst + kList * r;
            benchmark::DoNotOptimize(morvex::AddGigaSample(writer, image, region, waves));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kRegions);
}
BENCHMARK(BM_GigaDimensionRegions)->Unit(benchmark::kMillisecond);

void BM_EnsoniqWaveSamples(benchmark::State& state)
{
    // 64 layer and wave-sample records after the instrument header.
    ByteArray image;
    image.Allocate(1024 + 64 * (48 + 288));
    std::mt19937 random(169);
    scatter(image, 512, 100, random);
    for (int v = 0; v < 64; ++v) {
        const int64_t layer = 1024 + 336 * v;
        scatter(image, layer, 336, random);
        image[uint64_t(layer + 40)] = 0;
        image[uint64_t(layer + 42)] = 127;
    }
    morvex::CWaveMap waves;
    waves.Set(0, u"/samples/one.wav", u"ONE", 0, u"");
    CountingWriter writer;
    runZones(state, [&](int z) {
        morvex::EnsoniqZoneRef ref;
        ref.layerPos = 1024 + 336 * (z % 64);
        ref.wavePos = ref.layerPos + 48;
        ref.keyLow = 21 + z % 40;
        ref.keyHigh = ref.keyLow + 10;
        ref.rootKey = 60;
        ref.patchSelect = z % 5 - 1;
        return morvex::AddEnsoniqSample(writer, image, waves, ref);
    });
}
BENCHMARK(BM_EnsoniqWaveSamples)->Unit(benchmark::kMillisecond);

void BM_RolandPartials(benchmark::State& state)
{
    // 64 tones with their partials, the patch, the parameter table from block 8.
    ByteArray image;
    image.Allocate(8 * 512 + 48 * 64);
    morvex::SetFourIntel(image, 68, 8);
    std::mt19937 random(169);
    scatter(image, 100, 250, random);
    for (int t = 0; t < 16; ++t)
        scatter(image, 400 + 128 * t, 128, random);
    for (int t = 0; t < 16; ++t)
        for (int p = 0; p < 4; ++p)
            morvex::SetTwoIntel(image, 400 + 128 * t + 16 * (p + 1), (t * 4 + p) % 64);
    scatter(image, 8 * 512, 48 * 64, random);
    morvex::CWaveMap waves;
    for (int i = 0; i < 64; ++i)
        waves.Set(i, u"/samples/missing.wav", u"ONE", i, u"");
    CountingWriter writer;
    runZones(state, [&](int z) {
        morvex::RolandZoneRef ref;
        ref.patchPos = 100;
        ref.tonePos = 400 + 128 * (z % 16);
        ref.partialPos = ref.tonePos + 16 * (1 + z / 16 % 4);
        ref.keyLowIndex = z % 40;
        ref.keyHighIndex = z % 40 + 10;
        return morvex::AddRolandSample(writer, image, waves, ref);
    });
}
BENCHMARK(BM_RolandPartials)->Unit(benchmark::kMillisecond);

void BM_SampleCellRectangles(benchmark::State& state)
{
    ByteArray image;
    image.Allocate(2048);
    image.CopyString(512, "FORM", 4);
    std::mt19937 random(169);
    scatter(image, 600, 1400, random);
    std::vector<int32_t> table(size_t(8) * 128 * 128 * 6, 0);
    for (int key = 0; key < 128; ++key) {
        const int64_t cell = morvex::FlatIndex4(0, key, 127, 0);
        table[size_t(cell)] = 600 + 4 * (key % 32);
        table[size_t(cell + 1)] = 800 + 2 * (key % 32);
        table[size_t(cell + 4)] = 0;
    }
    morvex::CWaveMap waves;
    waves.Set(0, u"/samples/missing.wav", u"ONE", 0, u"");
    CountingWriter writer;
    runZones(state, [&](int z) {
        morvex::SampleCellZoneRef ref;
        ref.keyLow = z % 128;
        ref.keyHigh = ref.keyLow;
        ref.velocityHigh = 127;
        ref.paramPos = 1000 + 2 * (z % 64);
        return morvex::AddSampleCellSample(writer, image, table, waves, ref);
    });
}
BENCHMARK(BM_SampleCellRectangles)->Unit(benchmark::kMillisecond);

void BM_MPCPadLayers(benchmark::State& state)
{
    // Pad layers name a small sample file that exists (the converter
    // refuses missing ones), so each zone also reads its description.
    const std::filesystem::path wav = std::filesystem::temp_directory_path() / "zantrel_bench_mpc_one.wav";
    {
        const unsigned char header[44] = { 'R', 'I', 'F', 'F', 36 + 200, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't',
            ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 200,
            0, 0, 0 };
        std::ofstream out(wav, std::ios::binary);
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.write(std::string(200, '\0').data(), 200);
    }
    ByteArray image;
    image.Allocate(400 + 64 * 164 + 64);
    std::mt19937 random(169);
    for (int p = 0; p < 64; ++p) {
        const int64_t pad = 400 + 164 * p;
        scatter(image, pad, 164, random);
        image.CopyString(uint64_t(pad + 145), "ONE", 4);
    }
    morvex::CWaveMap waves;
    waves.Set(0, morvex::Utf8ToWide(wav.string()), u"ONE", 0, u"");
    CountingWriter writer;
    runZones(state, [&](int z) {
        morvex::MPCZoneRef ref;
        ref.padPos = 400 + 164 * (z % 64);
        ref.layerPos = ref.padPos + 145;
        ref.keyLow = ref.keyHigh = 36 + z % 16;
        return morvex::AddMPCSample(writer, image, waves, ref);
    });
    std::filesystem::remove(wav);
}
BENCHMARK(BM_MPCPadLayers)->Unit(benchmark::kMillisecond);

} // namespace
