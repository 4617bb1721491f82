// The zone translation entries of the E-mu, Akai, Ensoniq, Roland,
// SampleCell and MPC conversions: ESi voices, EOS voice zones (with 24
// patch cords each), S3000 keygroup zones, .akp zones, Ensoniq wave
// samples, Roland partials, SampleCell rectangles, MPC pad layers, EXS24
// zones (collected), MachFive keygroups, Zorazid kit layers and Kurzweil
// layer rectangles, 10,000 generated zones per run into a writer that only
// counts them, and GigaStudio dimension regions, 5,000 per run. Items per
// second are zones per second.

#include "sampleimport/formats/akai/akai_zone.h"
#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/eos_zone.h"
#include "sampleimport/formats/emu/esi_zone.h"
#include "sampleimport/formats/exs/exs_zone.h"
#include "sampleimport/formats/giga/giga_zone.h"
#include "sampleimport/formats/kurzweil/kurzweil_zone.h"
#include "sampleimport/formats/machfive/machfive_zone.h"
#include "sampleimport/formats/zorazid/zorazid_cell.h"
#include "sampleimport/formats/ensoniq/ensoniq_zone.h"
#include "sampleimport/formats/mpc/mpc_zone.h"
#include "sampleimport/formats/roland/roland_zone.h"
#include "sampleimport/formats/samplecell/samplecell_zone.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/writer/sampler.h"
#include "sampleimport/writer/wave_map.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <random>
#include <vector>

namespace {

using morvex::ByteArray;

// Times single zone translations on synthetic input. Each benchmark builds its image or text in
// memory before the timed loop; random content comes from generators with fixed seeds, so repeated
// runs see the same bytes. Fields that need a particular value are written over the random ones,
// and the loop then passes record positions to one converter entry. runZones drives that loop
// except for GigaStudio, which has its own region count. Zone numbers far exceed the records
// built, so the number is taken modulo the record count and records come round again. A
// CountingWriter receives the results and lives as long as its benchmark.
constexpr int kZones = 10000;

// Answers each call with a fixed value and keeps nothing it is handed, so the measured time is
// that of the translation and not of storing zones. The count runs on over the iterations of a
// benchmark, since the writer is created once before the loop.
class CountingWriter : public morvex::CSampler {
public:
    void SetTargetType(const int32_t*) override {}
    int32_t AddParameters(const std::u16string&, const std::u16string&, int32_t, morvex::StringVector&) override
    {
        return 2;
    }
    // The comma operator counts first and then yields 2: the tenth call leaves zones at 10 and
    // still answers 2.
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
    // The zero branch writes too, so whatever stood in the range is lost: fields with fixed values
    // must be set after the call or lie outside the range. A non-zero pick draws two numbers and a
    // zero one draws one, so changing a count or the order of calls shifts the random content that
    // follows from the same generator. The range must lie inside the allocated array.
    for (int i = 0; i < count; ++i)
        bytes[uint64_t(at + i)] = random() % 3 == 0 ? uint8_t(random()) : 0;
}

// kZones calls of `add` (zone number z) per run.
template <typename Add> void runZones(benchmark::State& state, const Add& add)
{
    // DoNotOptimize keeps the compiler from dropping a call whose result is not used otherwise.
    for (auto _ : state) {
        for (int z = 0; z < kZones; ++z)
            benchmark::DoNotOptimize(add(z));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kZones);
}

// 64 voice records of 48 bytes start at 16000 and end with the image at 19072. The preset record
// at 12000 and the sample position 15000 lie below them, so scattering the voices cannot touch
// either.
void BM_ESiVoices(benchmark::State& state)
{
    ByteArray image;
    image.Allocate(16000 + 48 * 64);
    image.CopyString(512, "EMU SI-32 v3", 12);
    // The layout is derived from the image, so the signature at 512 must already be there, and the
    // sample table entry can be written only once the layout is known. The entry holds position
    // 15000 relative to the sample area, plus the table's bias.
    morvex::E3BankLayout layout;
    morvex::GetE3BankLayout(image, layout);
    morvex::SetFourIntel(image, layout.sampleTable + 4, 15000 - layout.sampleArea + morvex::kEmuSampleTableBias);
    std::mt19937 random(168);
    const int64_t voices = 16000;
    for (int v = 0; v < 64; ++v) {
        scatter(image, voices + 48 * v, 48, random);
        // Set after the scatter: read low byte first, bytes 1 and 2 give 1, the number under which
        // the wave is registered below.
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
        // Voice and key range wrap at different counts, so their pairing repeats after 320 zones.
        // Zone 70 takes voice 6 with key indexes 30 to 40.
        ref.voiceIndex = z % 64;
        ref.keyLowIndex = z % 40;
        ref.keyHighIndex = z % 40 + 10;
        return morvex::AddESiSample(writer, image, waves, ref, layout);
    });
}
BENCHMARK(BM_ESiVoices)->Unit(benchmark::kMillisecond);

// A voice takes 306 bytes: 284 for the voice itself, the last 96 of them holding the 24 cords,
// then 22 for its single zone.
void BM_EOSVoiceZones(benchmark::State& state)
{
    ByteArray image;
    image.Allocate(2400 + 306 * 64);
    image.CopyString(0, "FORM", 4);
    image.CopyString(8, "E4B0", 4);
    image.CopyString(12, "TOC1", 4);
    // The contents chunk is 32 bytes long, one entry: its tag at 20, the sample's position 2000 at
    // 28 and its number 1 at 32. The same tag is repeated at 2000, where the entry points.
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
        // Scatter leaves about two thirds of the bytes zero, so the cords are filled again with
        // denser values: below 110 in the first byte, below 192 in the second, the full byte range
        // in the third. The fourth keeps its scattered value. The last cord starts at 280, just
        // before the zone at 284.
        for (int k = 0; k < 24; ++k) {
            image[uint64_t(at + 188 + 4 * k)] = uint8_t(random() % 110);
            image[uint64_t(at + 189 + 4 * k)] = uint8_t(random() % 192);
            image[uint64_t(at + 190 + 4 * k)] = uint8_t(random());
        }
        // Sample number 1 at offset 8 of the zone, matching both the contents entry and the wave
        // map. It has to follow the scatter, which covers the whole record.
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

// Keygroups lie 192 bytes apart from 4000, and the first 161 bytes of each are randomised. The
// program record at 3500 takes 113 bytes and ends well before them.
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
        // Since 4 divides 64, a keygroup meets the same zone number each time it comes round:
        // keygroup 5 goes with zone 1, in zones 5, 69 and 133 alike.
        ref.keygroupPos = 4000 + 192 * (z % 64);
        ref.zoneNumber = z % 4;
        ref.sampleHeaderPos = 3000;
        ref.formatCode = morvex::kAkaiS3000Code;
        return morvex::AddAkaiProgramSample(writer, image, ref, waves, morvex::AkaiPartSettings {});
    });
}
BENCHMARK(BM_S3000KeygroupZones)->Unit(benchmark::kMillisecond);

// One keygroup with four zones serves the whole run. The chunks are appended one after another,
// and the fixed fields are patched at the end through the positions that were kept.
void BM_AkpZones(benchmark::State& state)
{
    ByteArray image;
    image.Allocate(1024);
    image.CopyString(0, "RIFF", 4);
    image.CopyString(8, "APRG", 4);
    int64_t size = 12;
    std::mt19937 random(168);
    // Appends a chunk at the running end and answers where its tag starts; the payload begins 8
    // bytes later. The first chunk goes to 12, and with its 6 payload bytes the next one lands at
    // 26. The end reached must stay below the 1024 bytes allocated.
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
    // Touches every second byte from payload byte 5 to payload byte 37, the last of the chunk, and
    // holds these 17 values to 0 to 14.
    for (int i = 13; i < 46; i += 2)
        image[uint64_t(mods + i)] = uint8_t(random() % 15);
    // Started with length 0 because the chunks that follow belong inside it and their total is not
    // known yet.
    const int64_t keygroup = chunk("kgrp", 0);
    chunk("kloc", 16);
    for (int i = 0; i < 3; ++i)
        chunk("env ", 12);
    chunk("filt", 10);
    for (int i = 0; i < 4; ++i)
        chunk("zone", 46);
    // The keygroup starts at 160 and the last zone chunk ends at 486, so the length becomes 318,
    // the sum of the nested chunks with their headers.
    morvex::SetFourIntel(image, keygroup + 4, int32_t(size - keygroup - 8));
    // Offsets 20, 21 and 29 from the keygroup are payload bytes 4, 5 and 13 of the kloc chunk,
    // which holds only while kloc comes first in the keygroup. The byte at 12 + 13 is the last one
    // of the prg payload.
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
        // The stored length is the full 196 bytes of the list, its 8 header bytes included.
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
    // The vectors belong together by index: entry 0 is type 11 with four splits and the range 32
    // to 63, entry 1 is type 134 with four splits and 64 to 95. Four equal parts of 0 to 127 are
    // 32 wide, so these are the second part and the third. Keep their lengths equal when adding an
    // entry.
    region.types = { 11, 134 };
    region.splitCounts = { 4, 4 };
    region.zoneCounts = { 4, 4 };
    region.lows = { 32, 64 };
    region.highs = { 63, 95 };
    CountingWriter writer;
    for (auto _ : state) {
        for (int r = 0; r < kRegions; ++r) {
            // The one field that changes between calls: region 2 has its list at 456.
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
        // Set after the scatter, which covers the 48-byte layer and the 288-byte wave sample
        // behind it, so that offsets 40 and 42 hold the full span 0 to 127 instead of random
        // limits.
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
        // Low keys run from 21 to 60 and high keys from 31 to 70. The patch selection cycles
        // through -1, 0, 1, 2 and 3.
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
    // Names block 8, which at 512 bytes a block is 4096, where the 64 parameter records of 48
    // bytes are scattered below.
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
        // The tone changes with each zone and the partial after every 16, so 64 zones visit each
        // pair once. Zone 37 takes tone 5 at 1040 and its partial 2 at 1088.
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
    // A flat table of six values per cell, zero where nothing is set. Cells are filled at velocity
    // 127 alone, the high velocity that the zones below ask for.
    std::vector<int32_t> table(size_t(8) * 128 * 128 * 6, 0);
    for (int key = 0; key < 128; ++key) {
        const int64_t cell = morvex::FlatIndex4(0, key, 127, 0);
        // Both values are image positions inside the scattered bytes from 600 to 1999, as is
        // paramPos below. Key 40 gets 632 and 816, the same as key 8.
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
        // A complete WAV header for 16-bit mono at 44,100 Hz: 0x44 0xAC is the rate with its low
        // byte first, and 88,200 bytes per second follow. The RIFF length 236 and the data length
        // 200 both fit one byte, so a larger sample needs the next bytes too.
        const unsigned char header[44] = { 'R', 'I', 'F', 'F', 36 + 200, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't',
            ' ', 16, 0, 0, 0, 1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 200,
            0, 0, 0 };
        // The inner block ends the stream's life, so the file is flushed and closed before the
        // first zone is translated.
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
        // Length 4 takes in the literal's terminating zero, which parts the name from the random
        // bytes after it. The name equals the one in the wave map entry below.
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
    // Runs after the timed loop, since the zones read the file up to the last call.
    std::filesystem::remove(wav);
}
BENCHMARK(BM_MPCPadLayers)->Unit(benchmark::kMillisecond);

// 64 zone objects with one group, their sample objects and a parameter
// object, big-endian; each zone is collected and handed to the writer.
void BM_EXSZones(benchmark::State& state)
{
    constexpr int kObjects = 64;
    constexpr int64_t kZone = 188, kGroup = 184, kSample = 420;
    // Objects are packed without gaps, and each size is an 84-byte header plus its payload: 188 is
    // 84 + 104, 184 is 84 + 100, 420 is 84 + 336. The first zone follows the file's opening
    // object, at 84 + 40 = 124. The sizes here and the payloads given to object must change
    // together.
    const int64_t zones = 124, group = zones + kObjects * kZone, samples = group + kGroup,
                  params = samples + kObjects * kSample;
    ByteArray file;
    file.Allocate(uint64_t(params + 388));
    std::mt19937 random(170);
    const auto object = [&](int64_t at, int kind, int32_t payload) {
        file[uint64_t(at + 3)] = uint8_t(kind);
        morvex::SetFourMotorola(file, at + 4, payload);
        file.CopyString(uint64_t(at + 16), "SOBJ", 4);
    };
    object(0, 0, 40);
    for (int i = 0; i < kObjects; ++i) {
        object(zones + i * kZone, 1, 104);
        scatter(file, zones + i * kZone + 84, 104, random);
        object(samples + i * kSample, 3, 336);
        file.CopyString(uint64_t(samples + i * kSample + 164), "/nowhere", 8);
        file.CopyString(uint64_t(samples + i * kSample + 20), "zone.wav", 8);
    }
    object(group, 2, 100);
    scatter(file, group + 84, 100, random);
    object(params, 4, 304);
    file[uint64_t(params + 88)] = 96;
    const morvex::CWaveMap waves;
    const morvex::CEXSParams block;
    CountingWriter writer;
    runZones(state, [&](int z) {
        const int i = z % kObjects;
        // Odd zones carry the group and even ones pass 0, so both cases are timed. Zone 65 uses
        // object 1: zone at 312, group at 12156, sample at 12760.
        const morvex::EXSZoneRef ref { int32_t(zones + i * kZone), i % 2 ? int32_t(group) : 0,
            int32_t(samples + i * kSample), 0 };
        // A new list for each call, so front() is the zone just collected; it relies on the
        // collecting step having added one. Building and freeing the list is part of the measured
        // time.
        morvex::ZoneList list;
        morvex::CollectEXSSample(list, file, waves, ref, block);
        return writer.AddSample(*list.front());
    });
}
BENCHMARK(BM_EXSZones)->Unit(benchmark::kMillisecond);

// 64 keygroups of random values, each with its sample reference.
void BM_MachFiveKeygroups(benchmark::State& state)
{
    constexpr int kGroups = 64;
    constexpr int64_t kFirst = 2700, kStride = 640;
    ByteArray image;
    image.Allocate(uint64_t(kFirst + kGroups * kStride));
    std::mt19937 random(171);
    scatter(image, 0, 2700, random);
    for (int i = 0; i < kGroups; ++i) {
        const int64_t k = kFirst + i * kStride;
        scatter(image, k, 600, random);
        // The sample reference follows the 600 random bytes: the text length at 24 and the text at
        // 28. Its 8 characters end at 636, inside the stride of 640.
        morvex::SetFourMotorola(image, k + 600 + 24, 8);
        image.CopyString(uint64_t(k + 600 + 28), "zone.wav", 8);
    }
    const ByteArray noPerformance;
    CountingWriter writer;
    runZones(state, [&](int z) {
        morvex::MachFiveZoneRef ref;
        ref.sampleFolder = u"/nowhere";
        ref.keygroupPos = kFirst + (z % kGroups) * kStride;
        ref.sampleRecordPos = ref.keygroupPos + 600;
        return morvex::AddMachFiveSample(writer, image, noPerformance, ref);
    });
}
BENCHMARK(BM_MachFiveKeygroups)->Unit(benchmark::kMillisecond);

// A kit of 64 cells of two layers each, with crossfades and modulation
// slots; every layer of every cell in turn.
void BM_ZorazidKitLayers(benchmark::State& state)
{
    constexpr int kCells = 64;
    std::u16string kit = u"<Kit>";
    for (int c = 0; c < kCells; ++c) {
        kit += u"<SampleSlot index=\"" + morvex::Utf8ToWide(std::to_string(c))
            + u"\" label=\"Cell\" status=\"3418\" muteGroup=\"2\" lowKey=\"36\" highKey=\"40\" rootKey=\"36\""
              u" pitch=\"1.5\" volume=\"0.7\" pan=\"0.3\" vattack=\"5\" vdecay=\"300\" vsustain=\"90\""
              u" vrelease=\"200\" pamount=\"2\" modSrc0=\"1\" modDest0=\"1\" modAmt0=\"70\" modSrc1=\"2\""
              u" modDest1=\"8\" modAmt1=\"-20\"><Sample file=\"a.wav\" lowVelo=\"0\" highVelo=\"90\""
              u" layerVolume=\"0.5\"/><Sample file=\"b.wav\" lowVelo=\"70\" highVelo=\"127\" layerVolume=\"2\"/>"
              u"</SampleSlot>";
    }
    kit += u"</Kit>";
    std::vector<morvex::ZorazidLayerRef> layers;
    // Collects the cursors before timing, so the searches are not measured. A search answers 0
    // when nothing is left, which ends the loop, and starting at at + 1 keeps it from finding the
    // same cell again.
    for (int32_t at = morvex::InStr(kit, u"<SampleSlot index="); at != 0;
         at = morvex::InStrFrom(at + 1, kit, u"<SampleSlot index=")) {
        // Relies on each cell holding exactly two samples: the loop counts to 2 and does not check
        // l for 0.
        for (int32_t l = morvex::InStrFrom(at, kit, u"<Sample file="), n = 0; n < 2;
             l = morvex::InStrFrom(l + 1, kit, u"<Sample file="), ++n) {
            morvex::ZorazidLayerRef ref;
            ref.samplePath = u"/nowhere/zone.wav";
            ref.cellCursor = at + 1;
            ref.layerCursor = l + 1;
            // Taken before the layer is added: sizes 4 and 5 both give cell 2.
            ref.cellNumber = int32_t(layers.size() / 2);
            layers.push_back(ref);
        }
    }
    CountingWriter writer;
    runZones(state, [&](int z) { return morvex::AddZorazidSample(writer, kit, layers[size_t(z) % layers.size()]); });
}
BENCHMARK(BM_ZorazidKitLayers)->Unit(benchmark::kMillisecond);

// One program of one layer (every segment, random parameters) over 64
// sample objects; rectangles across the zone table's first slot.
void BM_KurzweilLayerRectangles(benchmark::State& state)
{
    constexpr int kSamples = 64;
    std::mt19937 random(169);
    std::vector<uint8_t> program(16 + 16 + 32 + 8 * 16 + 2, 0);
    program[0] = 8;
    program[2] = 1;
    program[16] = 9;
    program[32] = 64;
    const uint8_t tags[8] = { 32, 33, 34, 35, 80, 81, 82, 83 };
    for (int s = 0; s < 8; ++s) {
        // Eight segments of 16 bytes from 64 on, each a tag byte and 15 random ones. The last ends
        // at 192, leaving two zero bytes at the end of the program.
        program[size_t(64 + 16 * s)] = tags[s];
        for (int i = 1; i < 16; ++i)
            program[size_t(64 + 16 * s + i)] = uint8_t(random());
    }
    std::vector<uint8_t> bytes { 'P', 'R', 'A', 'M' };
    bytes.resize(32, 0);
    // Appends an object with a 28-byte header and answers the position of its data. It works with
    // offsets, because growing the vector may move its storage.
    const auto object = [&](int type, int id, const std::vector<uint8_t>& data) {
        const size_t at = bytes.size();
        bytes.resize(at + 28 + data.size(), 0);
        // The length covers the header, and is stored negated with the high byte first. The
        // 194-byte program gives -222, written as FF FF FF 22.
        const int32_t length = -int32_t(28 + data.size());
        for (int i = 0; i < 4; ++i)
            bytes[at + size_t(i)] = uint8_t(uint32_t(length) >> (24 - 8 * i));
        // Ids above 255 spill into the type byte: sample 263 is stored as 0x99 and 7.
        bytes[at + 4] = uint8_t(type | (id >> 8));
        bytes[at + 5] = uint8_t(id);
        bytes[at + 9] = 20;
        std::copy(data.begin(), data.end(), bytes.begin() + std::ptrdiff_t(at + 28));
        return int32_t(at + 28);
    };
    const int32_t data = object(0x90, 1, program);
    for (int s = 0; s < kSamples; ++s) {
        std::vector<uint8_t> sample(48, 0);
        for (size_t i = 12; i < 48; ++i)
            sample[i] = uint8_t(random());
        sample[6] = 0;
        object(0x98, 200 + s, sample);
    }
    // The size field is written before the 64 zero bytes are added, so it counts the header and
    // the objects alone, 5118 bytes.
    for (int i = 0; i < 4; ++i)
        bytes[size_t(4 + i)] = uint8_t(uint32_t(bytes.size()) >> (24 - 8 * i));
    bytes.resize(bytes.size() + 64, 0);
    ByteArray image;
    image.Allocate(bytes.size());
    image.CopyMem(0, bytes.data(), bytes.size());
    morvex::CWaveMap waves;
    for (int s = 0; s < kSamples; ++s)
        waves.Set(200 + s, u"/nowhere/zone.wav", u"ZONE", 200 + s, u"");
    auto table = std::make_unique<morvex::KurzweilZoneTable>();
    for (int key = 0; key < 128; ++key) {
        // The six values of a cell: the sample id, the program's second segment at data + 16, its
        // start, 3, 1 and the start again. Ids wrap after 64 keys, so key 70 gets sample 206. The
        // ids must match those of the objects and of the wave map.
        const int32_t values[6] = { 200 + key % kSamples, data + 16, data, 3, 1, data };
        std::copy(values, values + 6, table->cell(0, key, 0));
    }
    CountingWriter writer;
    runZones(state, [&](int z) {
        const int key = z % 128;
        // One key wide over velocities 0 to 127; zone 200 becomes key 72.
        const morvex::KurzweilRectangle rectangle { 0, key, key, 0, 127 };
        return morvex::AddKurzweilSample(writer, image, *table, waves, rectangle);
    });
}
BENCHMARK(BM_KurzweilLayerRectangles)->Unit(benchmark::kMillisecond);

} // namespace
