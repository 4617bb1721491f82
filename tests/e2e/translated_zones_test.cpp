// One ESi voice, one EOS voice zone, one S3000 keygroup zone, one Ensoniq
// wave sample, one Roland partial, one SampleCell rectangle, one MPC pad
// layer, one GigaStudio dimension region and one HALion zone, each over a
// 440 Hz sine that sox writes (root key 69, tuned +50 cents in the source),
// translated through their entries into the real instrument writer, stored
// as a ".zqi", loaded as the program loads it and played: key 69 sounds at
// 440 Hz raised by 50 cents and key 81 an octave above (the MPC layer does
// not follow the keys: both at the tuned root).
// A MachFive keygroup, a Zorazid kit layer and a Kurzweil layer rectangle do
// the same; an NN-XT zone and an EXS24 zone (through the collecting entries)
// too; an LM-4 pad
// and a Drovane map entry, which carry no tuning, sound at 440 and 880 Hz.

#include "e2e_support.h"

#include "sampleimport/formats/akai/akai_values.h"
#include "sampleimport/formats/akai/akai_zone.h"
#include "sampleimport/formats/emu/e3_bank.h"
#include "sampleimport/formats/emu/eos_zone.h"
#include "sampleimport/formats/drovane/drovane_zone.h"
#include "sampleimport/formats/emu/esi_zone.h"
#include "sampleimport/formats/lm4/lm4_zone.h"
#include "sampleimport/formats/nnxt/nnxt_zone.h"
#include "sampleimport/formats/exs/exs_zone.h"
#include "sampleimport/formats/exs/tests/exs_builder.h"
#include "sampleimport/formats/giga/giga_zone.h"
#include "sampleimport/formats/kurzweil/kurzweil_zone.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/formats/machfive/machfive_zone.h"
#include "sampleimport/formats/zorazid/zorazid_cell.h"
#include "sampleimport/formats/halion/halion_chunks.h"
#include "sampleimport/formats/halion/halion_zone.h"
#include "sampleimport/formats/ensoniq/ensoniq_zone.h"
#include "sampleimport/formats/mpc/mpc_zone.h"
#include "sampleimport/formats/roland/roland_zone.h"
#include "sampleimport/formats/samplecell/samplecell_zone.h"
#include "sampleimport/support/numeric_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/samples/akai_text.h"
#include "sampleimport/support/byte_order.h"
#include "sampleimport/support/code_page.h"
#include "sampleimport/writer/wave_map.h"
#include "sampleimport/writer/zantrel_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using morvex::ByteArray;

constexpr uint32_t kZoneRate = 48000;
constexpr uint32_t kZoneBlock = 512;
constexpr int32_t kZoneFrames = 88200; // two seconds: the octave above plays one

class TranslatedZonesTest : public e2e::ProgramTest {
protected:
    void SetUp() override
    {
        e2e::ProgramTest::SetUp();
        tone = e2e::soxTone(dir / "tone.wav", 440.0, kZoneFrames, 44100);
        wideTone = morvex::Utf8ToWide(tone.string());
    }

    // The zone the entry hands to the writer stored as an instrument; the
    // frequencies of keys 69 and 81, each played for 0.8 s.
    std::vector<double> playedHz(const std::string& name, const std::function<int32_t(morvex::CSampler&)>& add)
    {
        morvex::CZantrel writer;
        EXPECT_EQ(add(writer), 2);
        morvex::StringVector results;
        const fs::path folder = dir / "instruments";
        EXPECT_EQ(writer.AddParameters(morvex::Utf8ToWide(folder.string()), morvex::Utf8ToWide(name), 1, results), 2);
        if (results.size() != 1)
            return {};
        const fs::path zqi = morvex::WideToUtf8(results.front());
        EXPECT_EQ(zqi.extension(), ".zqi");
        std::vector<double> hz;
        for (const int key : { 69, 81 }) {
            auto player = e2e::loadInstrument(zqi, kZoneRate, kZoneBlock);
            player->queueMidi(0, 0x90, uint8_t(key), 127);
            std::vector<float> out;
            while (out.size() < kZoneRate * 4 / 5) {
                player->process(kZoneBlock);
                out.insert(out.end(), player->output(0), player->output(0) + kZoneBlock);
            }
            hz.push_back(e2e::measureTone(out, kZoneRate).hz);
        }
        return hz;
    }

    void expectTuned(const std::vector<double>& hz, double octaveAbove = 2.0)
    {
        ASSERT_EQ(hz.size(), 2u);
        const double root = 440.0 * std::exp2(50.0 / 1200.0);
        EXPECT_NEAR(1200.0 * std::log2(hz[0] / root), 0.0, 1.0) << hz[0];
        EXPECT_NEAR(1200.0 * std::log2(hz[1] / (octaveAbove * root)), 0.0, 1.0) << hz[1];
    }

    // A sample position of the E-mu headers: frame f is 92 + 2f.
    static int32_t emuPosition(int32_t frame) { return 92 + 2 * frame; }

    fs::path tone;
    std::u16string wideTone;
};

TEST_F(TranslatedZonesTest, AnESiVoicePlaysAtItsRootAndTune)
{
    ByteArray image;
    image.Allocate(16000);
    image.CopyString(512, "EMU SI-32 v3", 12);
    morvex::E3BankLayout layout;
    morvex::GetE3BankLayout(image, layout);
    const int64_t preset = 12000, mode = 12100, voice = 12200, header = 15000;
    morvex::SetFourIntel(image, layout.sampleTable + 4 * 1, int32_t(header - layout.sampleArea + morvex::kEmuSampleTableBias));
    // Frames 0 .. 44099 (the header's end and loop points carry their
    // corrections), no loop.
    morvex::SetFourIntel(image, header + 21, emuPosition(0));
    morvex::SetFourIntel(image, header + 29, emuPosition(kZoneFrames - 1 + 3));
    morvex::SetFourIntel(image, header + 37, emuPosition(4));
    morvex::SetFourIntel(image, header + 45, emuPosition(kZoneFrames - 1 + 3));
    image[uint64_t(voice + 0)] = 69 - 21;
    image[uint64_t(voice + 1)] = 1;
    image[uint64_t(voice + 7)] = 127; // sustain at full level
    image[uint64_t(voice + 12)] = 255; // no filter
    image[uint64_t(voice + 40)] = 127; // 0 dB
    image[uint64_t(voice + 41)] = 32;  // 32 x 1.5625 = +50 cents
    image[uint64_t(voice + 44)] = 64;
    image[uint64_t(preset + 43)] = 2;
    morvex::CWaveMap waves;
    waves.Set(1, wideTone, u"TONE", 1, u"");
    morvex::ESiVoiceRef ref;
    ref.preset = preset;
    ref.groupModePos = mode;
    ref.voiceTableStart = voice;
    ref.keyLowIndex = 0;
    ref.keyHighIndex = 87;
    expectTuned(playedHz("ESi Tone",
        [&](morvex::CSampler& writer) { return morvex::AddESiSample(writer, image, waves, ref, layout); }));
}

TEST_F(TranslatedZonesTest, AnEOSVoiceZonePlaysAtItsRootAndTune)
{
    ByteArray image;
    image.Allocate(2400);
    image.CopyString(0, "FORM", 4);
    image.CopyString(8, "E4B0", 4);
    image.CopyString(12, "TOC1", 4);
    morvex::SetFourMotorola(image, 16, 32);
    image.CopyString(20, "E3S1", 4);
    const int64_t chunk = 2000, voice = 100, zone = voice + 284;
    morvex::SetFourMotorola(image, 28, int32_t(chunk));
    morvex::SetTwoMotorola(image, 32, 1);
    image.CopyString(uint64_t(chunk), "E3S1", 4);
    morvex::SetFourIntel(image, chunk + 30, emuPosition(0));
    morvex::SetFourIntel(image, chunk + 38, emuPosition(kZoneFrames - 1 + 3));
    morvex::SetFourIntel(image, chunk + 46, emuPosition(4));
    morvex::SetFourIntel(image, chunk + 54, emuPosition(kZoneFrames - 1 + 3));
    morvex::SetTwoMotorola(image, zone + 8, 1);
    image[uint64_t(zone + 12)] = 69;
    image[uint64_t(voice + 34)] = 32; // +50 cents
    image[uint64_t(voice + 56)] = 127; // no filter
    // Amplitude envelope: at once to full level, held there.
    for (int i = 0; i < 4; ++i)
        image[uint64_t(voice + 108 + 2 * i + 1)] = 127;
    morvex::CWaveMap waves;
    waves.Set(1, wideTone, u"TONE", 0, u"");
    morvex::EOSZoneRef ref;
    ref.voice = voice;
    ref.zone = zone;
    expectTuned(playedHz("EOS Tone",
        [&](morvex::CSampler& writer) { return morvex::AddEmuVoiceSample(writer, image, waves, ref); }));
}

TEST_F(TranslatedZonesTest, AnS3000KeygroupZonePlaysAtItsRootAndTune)
{
    ByteArray image;
    image.Allocate(8000);
    morvex::SetAkaiName(image, 0, u"TONE");
    image[16] = morvex::kAkaiS3000Sample;
    const int64_t program = 4000, keygroup = 4200, header = 5000;
    image[uint64_t(program + 25)] = 85; // loudness 0 dB
    image[uint64_t(program + 39)] = 2;
    morvex::SetTwoIntel(image, program + 65, 128); // 128 x 0.390625 = +50 cents
    image[uint64_t(keygroup + 3)] = 0;
    image[uint64_t(keygroup + 4)] = 127;
    image[uint64_t(keygroup + 7)] = 99;  // no filter
    image[uint64_t(keygroup + 14)] = 99; // sustain at full level
    image[uint64_t(keygroup + 34 + 13)] = 127;
    image[uint64_t(header + 2)] = 69;
    morvex::CWaveMap waves;
    waves.Set(0, wideTone, u"TONE", 0, u"");
    morvex::AkaiZoneRef ref;
    ref.programPos = program;
    ref.keygroupPos = keygroup;
    ref.sampleHeaderPos = header;
    ref.formatCode = morvex::kAkaiS3000Code;
    expectTuned(playedHz("Akai Tone", [&](morvex::CSampler& writer) {
        return morvex::AddAkaiProgramSample(writer, image, ref, waves, morvex::AkaiPartSettings {});
    }));
}

// NN-XT: a patch of one group and one zone record, collected and then
// handed to the writer as the NN-XT driver does.
TEST_F(TranslatedZonesTest, AnNNXTZonePlaysAtItsRootAndTune)
{
    const int64_t body = 12, groups = body + 22, records = groups + 7 + 9, zone = records;
    ByteArray patch;
    patch.Allocate(uint64_t(records + morvex::kNNXTZoneBytes + 1));
    patch.CopyString(0, "FORM", 4);
    patch.CopyString(8, "PTCH", 4);
    patch.CopyString(uint64_t(body), "BODY", 4);
    morvex::SetFourMotorola(patch, body + 4, int32_t(patch.size() - uint64_t(body) - 8));
    morvex::SetFourMotorola(patch, body + 18, 1);
    morvex::SetFourMotorola(patch, records - 4, 1);
    patch[uint64_t(groups)] = 16; // polyphony
    patch[uint64_t(zone + 5)] = 127;
    patch[uint64_t(zone + 7)] = 127;
    patch[uint64_t(zone + 8)] = 69;
    morvex::SetTwoMotorola(patch, zone + 9, 50); // +50 cents
    morvex::SetFourMotorola(patch, zone + 15, kZoneFrames - 1);
    patch[uint64_t(zone + 173)] = 2;
    morvex::SetTwoMotorola(patch, zone + 181, 100); // full key tracking
    for (const int64_t flag : { 201, 206, 211 })
        patch[uint64_t(zone + flag)] = 1; // no delay, attack or hold
    morvex::NNXTZoneRef ref;
    ref.samplePath = wideTone;
    ref.sampleName = u"TONE";
    ref.groupTablePos = groups;
    ref.zonePos = zone;
    expectTuned(playedHz("NNXT Tone", [&](morvex::CSampler& writer) {
        morvex::NNXTZoneList zones;
        if (morvex::CollectNNXTSample(zones, patch, ref) != 2 || zones.size() != 1)
            return 1;
        return writer.AddSample(*zones.front());
    }));
}

// Keys 69 and 81 at 440 Hz and 880 Hz, for sources that carry no tuning.
void expectUntuned(const std::vector<double>& hz)
{
    ASSERT_EQ(hz.size(), 2u);
    EXPECT_NEAR(1200.0 * std::log2(hz[0] / 440.0), 0.0, 1.0) << hz[0];
    EXPECT_NEAR(1200.0 * std::log2(hz[1] / 880.0), 0.0, 1.0) << hz[1];
}

TEST_F(TranslatedZonesTest, AnLM4PadPlaysAtItsRoot)
{
    morvex::CWaveMap waves;
    waves.Set(0, wideTone, u"tone", 0, wideTone);
    const morvex::StringVector fields { u"1", u"0", u"x", u"69", u"x", u"tone.wav", u"0", u"127", u"0", u"127",
        u"1.0", u"1.0", u"0", u"0", u"x" };
    expectUntuned(playedHz("LM4 Tone",
        [&](morvex::CSampler& writer) { return morvex::AddLM4Sample(writer, fields, waves); }));
}

// The entry names its sample in a folder that is not there; the sample of
// that name beside the map is the one played.
TEST_F(TranslatedZonesTest, ADrovaneMapEntryPlaysAtItsRoot)
{
    const auto four = [](std::vector<uint8_t>& b, int32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    };
    std::vector<uint8_t> header { 'M', 'A', 'P', '0' };
    four(header, 400);
    std::vector<uint8_t> entry;
    const std::string folder = "/elsewhere", name = "tone.wav";
    four(entry, int32_t(folder.size()));
    entry.insert(entry.end(), folder.begin(), folder.end());
    four(entry, int32_t(name.size()));
    entry.insert(entry.end(), name.begin(), name.end());
    four(entry, 0);
    four(entry, 28);
    for (const int32_t v : { kZoneFrames, 1, 44100, 0, 0, 69, 0 })
        four(entry, v);
    entry.insert(entry.end(), { 'e', 'n', 't', 'r' });
    // The mapping's values from the tag on: value i at tag + 4 + 4i.
    std::vector<int32_t> mapping(20, 0);
    mapping[3] = 127; // high key
    mapping[5] = 127; // high velocity
    mapping[6] = 69;  // root
    for (const int32_t v : mapping)
        four(entry, v);
    ByteArray entryBytes, headerBytes;
    entryBytes.Allocate(entry.size());
    entryBytes.CopyMem(0, entry.data(), entry.size());
    headerBytes.Allocate(header.size());
    headerBytes.CopyMem(0, header.data(), header.size());
    morvex::CWaveMap waves;
    morvex::DrovaneEntryRef ref;
    ref.mapFolder = morvex::Utf8ToWide(dir.path().string());
    expectUntuned(playedHz("Drovane Tone", [&](morvex::CSampler& writer) {
        return morvex::AddDrovaneMapSample(writer, entryBytes, headerBytes, waves, ref);
    }));
}

// EXS24: a big-endian file of one zone and the sample object that names
// the tone by its folder and file name; it has no parameter object, so the
// block's defaults apply. Collected, then handed to the writer.
TEST_F(TranslatedZonesTest, AnEXSZonePlaysAtItsRootAndTune)
{
    morvex::test::ExsBuilder exs(false, "SOBJ");
    exs.object(0, 40, 40);
    exs.put32(88, 1);
    exs.put32(96, 1);
    const int64_t zone = exs.object(1, 104, 104);
    const int64_t sample = exs.object(3, 336, 336);
    exs.text(sample + 164, tone.parent_path().string());
    exs.text(sample + 20, tone.filename().string());
    exs.bytes[size_t(zone + 15)] = 50; // +50 cents
    exs.bytes[size_t(zone + 85)] = 69;
    exs.bytes[size_t(zone + 91)] = 127;
    exs.bytes[size_t(zone + 94)] = 127;
    exs.put32(zone + 100, kZoneFrames - 1);
    const ByteArray file = exs.array();
    const morvex::CWaveMap waves;
    const morvex::EXSZoneRef ref { int32_t(zone), 0, int32_t(sample), -1 };
    expectTuned(playedHz("EXS Tone", [&](morvex::CSampler& writer) {
        morvex::ZoneList zones;
        if (morvex::CollectEXSSample(zones, file, waves, ref, morvex::CEXSParams {}) != 2 || zones.size() != 1)
            return 1;
        return writer.AddSample(*zones.front());
    }));
}

// MachFive: a program header, one keygroup and its sample reference naming
// the tone in the folder of extracted samples.
TEST_F(TranslatedZonesTest, AMachFiveKeygroupPlaysAtItsRootAndTune)
{
    ByteArray image;
    image.Allocate(3400);
    const int64_t keygroup = 2700, record = 3300;
    const auto putFloat = [&](int64_t at, float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        morvex::SetFourMotorola(image, at, int32_t(bits));
    };
    morvex::SetFourMotorola(image, 72, 2);
    morvex::SetFourMotorola(image, 80, 16);
    morvex::SetFourMotorola(image, keygroup + 8, 127);
    morvex::SetFourMotorola(image, keygroup + 16, 127);
    morvex::SetFourMotorola(image, keygroup + 20, 69);
    morvex::SetFourMotorola(image, keygroup + 44, 50); // +50 cents
    putFloat(keygroup + 72, 1.0f);
    putFloat(keygroup + 104, 20000.0f); // no filter
    putFloat(keygroup + 284, 1.0f); // full sustain
    putFloat(keygroup + 288, 0.3f);
    const std::string name = tone.filename().string();
    morvex::SetFourMotorola(image, record + 24, int32_t(name.size()));
    image.CopyString(uint64_t(record + 28), name.c_str(), int32_t(name.size()));
    morvex::MachFiveZoneRef ref;
    ref.sampleFolder = morvex::Utf8ToWide(tone.parent_path().string());
    ref.keygroupPos = keygroup;
    ref.sampleRecordPos = record;
    const ByteArray noPerformance;
    expectTuned(playedHz("MachFive Tone", [&](morvex::CSampler& writer) {
        return morvex::AddMachFiveSample(writer, image, noPerformance, ref);
    }));
}

// Zorazid: one kit cell of one layer; its pitch factor 2^(50/1200).
TEST_F(TranslatedZonesTest, AZorazidKitLayerPlaysAtItsRootAndTune)
{
    const std::u16string kit = morvex::Utf8ToWide(
        R"(<Kit><SampleSlot index="0" label="Tone" status="10" midiChannel="16" lowKey="0" highKey="127")"
        R"( rootKey="69" pitch="1.0293022366" volume="1" pan="0.5" vattack="0" vhold="0" vdecay="0" vsustain="127")"
        R"( vrelease="300"><Sample file="tone.wav" lowVelo="0" highVelo="127" layerVolume="1"/></SampleSlot></Kit>)");
    morvex::ZorazidLayerRef ref;
    ref.samplePath = wideTone;
    ref.cellCursor = morvex::InStr(kit, u"<SampleSlot index=") + 1;
    ref.layerCursor = morvex::InStr(kit, u"<Sample file=") + 1;
    expectTuned(playedHz("Zorazid Tone",
        [&](morvex::CSampler& writer) { return morvex::AddZorazidSample(writer, kit, ref); }));
}

// Kurzweil: a program of one layer and one sample object (48 kHz period, so
// no rate correction, root 69), its cell set as the zone table's builder
// sets it; +50 cents from the layer's fine tune.
TEST_F(TranslatedZonesTest, AKurzweilLayerPlaysAtItsRootAndTune)
{
    using morvex::test::KurzweilBytes;
    morvex::test::KurzweilFileBuilder b;
    morvex::test::KurzweilLayerSpec spec;
    spec.parameters = { { 4, 12 }, { 19, 50 } }; // key tracking, +50 cents
    for (const int tag : { 32, 33, 83 }) {
        KurzweilBytes segment(16, 0);
        segment[0] = uint8_t(tag);
        spec.after.push_back(segment);
    }
    spec.after[0][2] = 1; // the natural envelope
    const std::size_t program = b.program(1, { spec });
    morvex::test::KurzweilSampleHeaderSpec header;
    header.rootKey = 69;
    header.period = 20833;
    header.secondAddress = kZoneFrames; // the end
    const std::size_t sample = b.sample(200, { header });
    KurzweilBytes bytes = b.build();
    bytes[size_t(b.data(sample) + 13)] = 0x80; // no loop
    ByteArray image;
    image.Allocate(bytes.size());
    image.CopyMem(0, bytes.data(), bytes.size());
    auto table = std::make_unique<morvex::KurzweilZoneTable>();
    const int32_t values[6] = { 200, b.layer(program, 0), b.data(program), 3, 1, b.data(program) };
    std::copy(values, values + 6, table->cell(0, 0, 0));
    morvex::CWaveMap waves;
    waves.Set(200, wideTone, u"TONE", 200, u"");
    const morvex::KurzweilRectangle rectangle { 0, 0, 127, 0, 127 };
    expectTuned(playedHz("Kurzweil Tone", [&](morvex::CSampler& writer) {
        return morvex::AddKurzweilSample(writer, image, *table, waves, rectangle);
    }));
}

// ---- GigaStudio ----

TEST_F(TranslatedZonesTest, AGigaDimensionRegionPlaysAtItsRootAndTune)
{
    ByteArray image;
    image.Allocate(1000);
    const int64_t list = 100, region = 400, instrument = 600;
    image.CopyString(uint64_t(list), "LIST", 4);
    morvex::SetFourIntel(image, list + 4, 196);
    image.CopyString(uint64_t(instrument), "3ewg", 4);
    morvex::SetTwoIntel(image, instrument + 12, 0xFFFF); // no instrument attenuation
    image[uint64_t(list + 24)] = 69;
    morvex::SetTwoIntel(image, list + 26, 50);
    // At once to full level, held there, released after a second.
    morvex::SetFourIntel(image, list + 92, INT32_MIN);
    morvex::SetTwoIntel(image, list + 102, 1000);
    morvex::SetFourIntel(image, list + 144, 0x7FFFFFFF);
    morvex::CWaveMap waves;
    waves.Set(0, wideTone, u"TONE", 0, u"");
    morvex::GigaDimensionRegion ref;
    ref.listPos = list;
    ref.regionPos = region;
    ref.instrumentPos = instrument;
    ref.zoneInfo.csoIndex = 0;
    ref.zoneInfo.lowKey = 0;
    ref.zoneInfo.highKey = 127;
    ref.zoneInfo.lowVelocity = 0;
    ref.zoneInfo.highVelocity = 127;
    ref.zoneInfo.sampleEnd = kZoneFrames - 1;
    ref.startTrims = { 0 };
    expectTuned(playedHz("Giga Tone",
        [&](morvex::CSampler& writer) { return morvex::AddGigaSample(writer, image, ref, waves); }));
}

// ---- HALion ----

TEST_F(TranslatedZonesTest, AHALionZonePlaysAtItsRootAndTune)
{
    ByteArray image;
    image.Allocate(4000);
    const int64_t record = 100;
    morvex::SetFourMotorola(image, record + 8, 4112);
    const std::string path = tone.string();
    image.CopyString(uint64_t(record + 16), path.c_str(), path.size());
    const int64_t q = record + 16 + int64_t(path.size()) + 2; // path and an empty name
    const auto section = [&](int32_t n) { return morvex::GetHALionSection(image, q, 2, n); };
    const auto setDouble = [&](int64_t at, double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        for (int i = 0; i < 8; ++i)
            image[uint64_t(at + i)] = uint8_t(bits >> (56 - 8 * i));
    };
    const int64_t s0 = section(0), s5 = section(5), s6 = section(6);
    setDouble(s0, 1.0);       // unity volume
    setDouble(s0 + 8, 0.5);   // centre
    morvex::SetFourMotorola(image, s0 + 36, 9); // A in octave 0: key 69
    morvex::SetFloatMotorola(image, s0 + 48, 0.75f); // +50 cents
    morvex::SetFourMotorola(image, s0 + 52, 2); // key tracking on
    morvex::SetFloatMotorola(image, s5, 1.01f); // no filter
    setDouble(section(2) + 12, 1.0); // sustain at full level
    setDouble(s6 + 200, kZoneFrames - 1);
    morvex::SetTwoMotorola(image, s6 + 234, 127);
    morvex::SetTwoMotorola(image, s6 + 242, 127);
    morvex::CWaveMap waves;
    expectTuned(playedHz("HALion Tone",
        [&](morvex::CSampler& writer) { return morvex::AddHALionSample(writer, image, waves, record); }));
}

TEST_F(TranslatedZonesTest, AnEnsoniqWaveSamplePlaysAtItsRootAndTune)
{
    ByteArray image;
    image.Allocate(1400);
    const int64_t layer = 700, wave = 1000;
    image[550] = 2; // pressure routings kept as they are
    morvex::SetTwoMotorola(image, layer + 4, 1600);
    image[uint64_t(layer + 42)] = 127;
    // Amplitude envelope: points 1 .. 4 at full level at once.
    for (int i = 1; i < 5; ++i)
        image[uint64_t(wave + 126 + 4 + 6 * i)] = 127;
    image[uint64_t(wave + 190)] = 127; // no filter
    morvex::SetFourMotorolaLoops(image, wave + 248, kZoneFrames - 1, 0);
    morvex::CWaveMap waves;
    waves.Set(0, wideTone, u"TONE", 0, u"");
    morvex::EnsoniqZoneRef ref;
    ref.layerPos = layer;
    ref.wavePos = wave;
    ref.fileEntry = 0;
    ref.keyLow = 21;
    ref.keyHigh = 108;
    ref.rootKey = 69;
    ref.pitch = 50;
    expectTuned(playedHz("Ensoniq Tone",
        [&](morvex::CSampler& writer) { return morvex::AddEnsoniqSample(writer, image, waves, ref); }));
}

TEST_F(TranslatedZonesTest, ARolandPartialPlaysAtItsRootAndTune)
{
    ByteArray image;
    image.Allocate(4096);
    const int64_t patch = 100, tone = 400, partial = tone + 16, params = 4 * 512 + 48 * 3;
    morvex::SetFourIntel(image, 68, 4);
    morvex::SetTwoIntel(image, partial, 3);
    image[uint64_t(params + 45)] = 69;
    image[uint64_t(params + 36)] = 2; // no loop
    image[uint64_t(partial + 2)] = 8; // 8 x 12.5 = 100 % key follow
    image[uint64_t(partial + 3)] = 127;
    image[uint64_t(partial + 4)] = 64;
    image[uint64_t(partial + 6)] = 50;
    image[uint64_t(tone + 30)] = 127;
    image[uint64_t(patch + 19)] = 127;
    image[uint64_t(tone + 76)] = 127; // no filter
    image[uint64_t(patch + 27)] = 0xFF; // no controller crossfade
    for (int i = 100; i < 103; ++i)
        image[uint64_t(tone + i)] = 127; // amplitude levels held at full
    morvex::CWaveMap waves;
    waves.Set(0, wideTone, u"TONE", 3, u"");
    morvex::RolandZoneRef ref;
    ref.patchPos = patch;
    ref.tonePos = tone;
    ref.partialPos = partial;
    expectTuned(playedHz("Roland Tone",
        [&](morvex::CSampler& writer) { return morvex::AddRolandSample(writer, image, waves, ref); }));
}

TEST_F(TranslatedZonesTest, ASampleCellRectanglePlaysAtItsRootAndTune)
{
    ByteArray image;
    image.Allocate(2048);
    const int64_t region = 1000, key = 1100, param = 1200;
    std::vector<int32_t> table(size_t(8) * 128 * 128 * 6, 0);
    const int64_t cell = morvex::FlatIndex4(0, 0, 127, 0);
    table[size_t(cell)] = int32_t(region);
    table[size_t(cell + 1)] = int32_t(key);
    table[size_t(cell + 4)] = 0;
    morvex::SetTwoIntel(image, param + 20, 63);
    morvex::SetTwoIntel(image, region + 54, 50);
    morvex::SetFourIntel(image, region + 14, kZoneFrames);
    morvex::SetTwoIntel(image, key + 10, 99);
    morvex::SetTwoIntel(image, key + 16, 69);
    morvex::SetTwoIntel(image, param + 24, 1);
    morvex::SetTwoIntel(image, param + 54, 99);
    morvex::SetTwoIntel(image, param + 66, 240); // no filter
    morvex::SetTwoIntel(image, param + 116, 99);
    morvex::SetTwoIntel(image, param + 126, 99);
    morvex::CWaveMap waves;
    waves.Set(0, wideTone, u"TONE", 0, u"");
    morvex::SampleCellZoneRef ref;
    ref.keyLow = 0;
    ref.keyHigh = 127;
    ref.velocityLow = 0;
    ref.velocityHigh = 127;
    ref.paramPos = param;
    expectTuned(playedHz("SampleCell Tone", [&](morvex::CSampler& writer) {
        return morvex::AddSampleCellSample(writer, image, table, waves, ref);
    }));
}

TEST_F(TranslatedZonesTest, AnMPCPadLayerPlaysAtItsTuneOnEveryKey)
{
    ByteArray image;
    image.Allocate(600);
    const int64_t pad = 100, layer = 400;
    image.CopyString(uint64_t(layer), "TONE", 4);
    image[uint64_t(layer + 17)] = 100;
    image[uint64_t(layer + 22)] = 1; // not one-shot
    morvex::SetTwoIntel(image, layer + 20, 50);
    image[uint64_t(pad + 144)] = 50;
    image[21] = 1;
    morvex::CWaveMap waves;
    waves.Set(0, wideTone, u"TONE", 0, u"");
    morvex::MPCZoneRef ref;
    ref.padPos = pad;
    ref.layerPos = layer;
    // The sample's root key is the file's (sox writes none: 60); without
    // key tracking it plays at its own pitch.
    expectTuned(playedHz("MPC Tone",
                    [&](morvex::CSampler& writer) { return morvex::AddMPCSample(writer, image, waves, ref); }),
        1.0);
}

} // namespace
