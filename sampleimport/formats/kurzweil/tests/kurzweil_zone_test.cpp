// Kurzweil layer rectangles translated into the target model, over files
// written from the byte layout: one program of one layer (its tag-9 and
// tag-64 segments, then envelope control, three envelopes and four DSP
// functions), sample objects and cells of the zone table set as the
// table's builder sets them.

#include "sampleimport/formats/kurzweil/kurzweil_zone.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/writer/wave_map.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::test {
namespace {

// Segments after the layer's tag-64 one, in this order.
constexpr int kKzControl = 0, kKzAmp = 1, kKzEnv2 = 2, kKzEnv3 = 3, kKzF1 = 4, kKzF2 = 5, kKzF4 = 7;
constexpr int kKzTags[8] = { 32, 33, 34, 35, 80, 81, 82, 83 };

struct KurzweilZoneFile {
    KurzweilBytes bytes;
    int32_t program = 0; // data position
    int32_t layer = 0;   // tag-9 segment
    int32_t sample[2] = {};

    int32_t params() const { return layer + 16; }
    int32_t seg(int k) const { return layer + 48 + 16 * k; }
    uint8_t& at(int32_t p) { return bytes[size_t(p)]; }
    void put32(int32_t p, uint32_t v) { kurzweilPut(bytes, size_t(p), v, 4); }
};

// Samples 200 and 201 named `names`, 1100 words long with a loop from 300.
KurzweilZoneFile kurzweilZoneFile(const std::string& first = "PIANO-L", const std::string& second = "PIANO-R")
{
    KurzweilFileBuilder b;
    KurzweilLayerSpec spec;
    spec.parameters = { { 4, 12 } }; // key tracking
    for (const int tag : kKzTags) {
        KurzweilBytes segment(16, 0);
        segment[0] = uint8_t(tag);
        spec.after.push_back(segment);
    }
    const std::size_t p = b.program(1, { spec });
    KurzweilSampleHeaderSpec header;
    header.period = 20833; // 48 kHz: no rate correction
    const std::size_t s0 = b.sample(200, { header });
    const std::size_t s1 = b.sample(201, { header });
    KurzweilZoneFile f;
    f.bytes = b.build();
    f.program = b.data(p);
    f.layer = b.layer(p, 0);
    f.sample[0] = b.data(s0);
    f.sample[1] = b.data(s1);
    for (int i = 0; i < 2; ++i) {
        const std::string& name = i == 0 ? first : second;
        for (std::size_t c = 0; c < 18; ++c)
            f.bytes[size_t(b.object(i == 0 ? s0 : s1)) + 10 + c] = c < name.size() ? uint8_t(name[c]) : ' ';
        const int32_t h = f.sample[i];
        f.put32(h + 20, 0);
        f.put32(h + 24, 0);
        f.put32(h + 28, 300);
        f.put32(h + 32, 1100);
    }
    f.at(f.seg(kKzControl) + 2) = 1; // the natural envelope
    return f;
}

class KurzweilZoneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        waves.Set(200, u"/out/piano-l.wav", u"PIANO", 200, u"");
        waves.Set(201, u"/out/piano-r.wav", u"PIANO", 201, u"");
    }

    // Fills the cells of the rectangle for `sampleId` (value 4: 1, the
    // layer's first keymap) and converts it.
    int32_t convert(KurzweilZoneFile& f, CZantrelStruct& zone, int32_t sampleId = 200, int32_t keymap = 1)
    {
        int32_t* cell = table.cell(0, 36, 0);
        const int32_t values[6] = { sampleId, f.layer, f.program, 3, keymap, f.program };
        std::copy(values, values + 6, cell);
        image = make(f.bytes);
        KurzweilRectangle r { 0, 36, 60, 0, 100 };
        return GetKurzweilParams2(zone, image, table, waves, r);
    }

    KurzweilZoneTable table;
    CWaveMap waves;
    ByteArray image;
};

TEST_F(KurzweilZoneTest, MonoPairsStereoSamplesAndMissingObjects)
{
    KurzweilZoneFile f = kurzweilZoneFile();
    CZantrelStruct left;
    EXPECT_EQ(convert(f, left, 200), 2);
    EXPECT_EQ(left.sample.channels, 2);
    EXPECT_EQ(left.pan, 0);
    EXPECT_EQ(left.sampleFile, u"/out/piano-l.wav");
    EXPECT_EQ(left.sample.name, u"PIANO");
    EXPECT_EQ(left.sample.csoIndex, 0);
    EXPECT_EQ(left.sample.lowKey, 36);
    EXPECT_EQ(left.sample.highKey, 60);
    EXPECT_EQ(left.sample.highVelocity, 100);
    CZantrelStruct right;
    EXPECT_EQ(convert(f, right, 201), 0);
    // The right one's number among the written samples is 1.
    CZantrelStruct again;
    waves.Set(201, u"/out/piano-r.wav", u"PIANO-R", 201, u"");
    EXPECT_EQ(convert(f, again, 201), 2);
    EXPECT_EQ(again.sample.channels, 1);
    EXPECT_EQ(again.sample.csoIndex, 1);

    // A stereo sample object plays from the first keymap only.
    f.at(f.sample[0] + 6) = 1;
    CZantrelStruct zone;
    EXPECT_EQ(convert(f, zone, 200, 0), 1);
    EXPECT_EQ(convert(f, zone, 200, 1), 2);
    EXPECT_EQ(zone.sample.channels, 2);
    // No object with the id, or a free cell: nothing.
    CZantrelStruct none;
    EXPECT_EQ(convert(f, none, 333), 1);
    table.Reset();
    EXPECT_EQ(GetKurzweilParams2(none, image, table, waves, KurzweilRectangle { 0, 36, 60, 0, 100 }), 1);
    EXPECT_EQ(GetKurzweilParams2(none, image, table, waves, KurzweilRectangle { 32, 36, 60, 0, 100 }), 1);
}

TEST_F(KurzweilZoneTest, LoopsPositionsAndTuning)
{
    struct Case {
        uint8_t loopByte;
        int32_t count, mode;
    };
    for (const Case& c : { Case { 0x80, 0, 0 }, Case { 0x81, 0, 7 }, Case { 0, 1, 2 }, Case { 1, 1, 8 },
             Case { 2, 1, 6 } }) {
        KurzweilZoneFile f = kurzweilZoneFile("SOLO", "");
        f.at(f.sample[0] + 13) = c.loopByte;
        CZantrelStruct zone;
        ASSERT_EQ(convert(f, zone), 2);
        EXPECT_EQ(zone.sample.loopCount, c.count) << int(c.loopByte);
        EXPECT_EQ(zone.sample.loopMode, c.mode) << int(c.loopByte);
    }

    // A start after the alternative start counts from it.
    KurzweilZoneFile f = kurzweilZoneFile("SOLO", "");
    f.put32(f.sample[0] + 20, 100);
    f.put32(f.sample[0] + 24, 50);
    // -150 cents: coarse -1, fine -50 (layout 3 has no entry tuning).
    f.at(f.params() + 2) = uint8_t(-1);
    f.at(f.params() + 19) = uint8_t(-50);
    CZantrelStruct zone;
    ASSERT_EQ(convert(f, zone), 2);
    EXPECT_EQ(zone.sample.sampleStart, 50);
    EXPECT_EQ(zone.sample.dataBytes, 2100);
    EXPECT_EQ(zone.sample.sampleEnd, 1050);
    EXPECT_EQ(zone.sample.loopStart, 249);
    EXPECT_EQ(zone.sample.loopEnd, 1049);
    EXPECT_EQ(zone.sample.coarseTune, -1);
    EXPECT_EQ(zone.sample.fineTune, -50);
    EXPECT_EQ(zone.sample.rootKey, 60);
    EXPECT_EQ(zone.sample.sampleRate, 48000);
    EXPECT_EQ(zone.keyTracking, 1);

    // A loop under 8 frames is no loop; the loop end is the last frame.
    f.put32(f.sample[0] + 28, 1095);
    ASSERT_EQ(convert(f, zone = CZantrelStruct {}), 2);
    EXPECT_EQ(zone.sample.loopCount, 0);
    EXPECT_EQ(zone.sample.loopStart, 0);
    EXPECT_EQ(zone.sample.loopEnd, 1049);
}

TEST_F(KurzweilZoneTest, FilterByAlgorithm)
{
    struct Case {
        int algorithm, type, resonance;
        int on, poles, kind, expectedResonance;
    };
    for (const Case& c : { Case { 26, 50, 0, 0, 2, 0, 0 }, Case { 1, 55, 60, 1, 4, 2, 0 }, Case { 1, 50, 60, 1, 4, 0, 127 },
             Case { 1, 54, -5, 1, 4, 1, 0 }, Case { 1, 99, 0, 0, 2, 0, 0 }, Case { 4, 2, 25, 1, 2, 0, 63 },
             Case { 4, 3, 25, 1, 2, 2, 0 }, Case { 12, 16, 0, 1, 2, 1, 0 }, Case { 9, 26, 0, 1, 2, 0, 0 },
             Case { 19, 69, 0, 1, 2, 0, 0 }, Case { 19, 15, 0, 0, 2, 0, 0 }, Case { 0, 7, 30, 1, 2, 0, 0 } }) {
        KurzweilZoneFile f = kurzweilZoneFile("SOLO", "");
        f.at(f.params() + 30) = uint8_t(c.algorithm);
        f.at(f.seg(kKzF1) + 1) = uint8_t(c.type);
        f.at(f.seg(kKzF1) + 2) = 9; // 440 Hz
        f.at(f.seg(kKzF1) + 5) = 20;
        f.at(f.seg(kKzF2) + 2) = uint8_t(c.resonance);
        CZantrelStruct zone;
        ASSERT_EQ(convert(f, zone), 2);
        EXPECT_EQ(zone.filterOn, c.on) << c.algorithm << "/" << c.type;
        EXPECT_EQ(zone.filterPoles, c.poles) << c.algorithm << "/" << c.type;
        EXPECT_EQ(zone.filterType, c.kind) << c.algorithm << "/" << c.type;
        EXPECT_EQ(zone.filterResonance, c.expectedResonance) << c.algorithm << "/" << c.type;
        if (c.on == 1) {
            EXPECT_EQ(zone.filterCutoff, 440);
            EXPECT_EQ(zone.velToFilter, 20);
        }
    }

    // The filter envelope from the third envelope, with its depth.
    KurzweilZoneFile f = kurzweilZoneFile("SOLO", "");
    f.at(f.params() + 30) = 0;
    f.at(f.seg(kKzF1) + 6) = 122;
    f.at(f.seg(kKzF1) + 7) = uint8_t(-30);
    f.at(f.seg(kKzEnv3) + 2) = 100;
    f.at(f.seg(kKzEnv3) + 3) = 10;
    CZantrelStruct zone;
    ASSERT_EQ(convert(f, zone), 2);
    EXPECT_EQ(zone.filterEnvIntensity, -30);
    EXPECT_EQ(zone.filterEnvOn, 1);
    EXPECT_EQ(zone.filterFlex, 1);
    EXPECT_EQ(zone.flexEnv[CZantrelStruct::kFilterEnv].levels[1], 127);
    EXPECT_EQ(zone.pitchFlex, 1);
    EXPECT_EQ(zone.flexEnv[CZantrelStruct::kPitchEnv].levels[1], 127);
}

TEST_F(KurzweilZoneTest, EnvelopesPanVoicesAndBend)
{
    KurzweilZoneFile f = kurzweilZoneFile("SOLO", "");
    // The layer's own amplitude envelope: a second attack segment of time
    // 0 holds the first attack's level.
    f.at(f.seg(kKzControl) + 2) = 0;
    const int32_t amp = f.seg(kKzAmp);
    f.at(amp + 2) = 100;
    f.at(amp + 3) = 10;
    f.at(amp + 4) = 50;
    f.at(amp + 5) = 0;
    f.at(amp + 8) = 80;
    f.at(f.seg(kKzF4) + 5) = 90;
    f.at(f.seg(kKzF4) + 15) = 0x30; // pan step 3 for the cell's index 1, mode 0
    f.at(f.program + 3) = 0x11;
    f.at(f.program + 4) = 96;
    f.at(f.layer + 9) = 0x80;
    CZantrelStruct zone;
    ASSERT_EQ(convert(f, zone), 2);
    EXPECT_EQ(zone.ampFlex, 1);
    const CEnv& env = zone.flexEnv[CZantrelStruct::kVolumeEnv];
    EXPECT_EQ(env.loopIndex, 4);
    EXPECT_EQ(env.endIndex, 7);
    EXPECT_EQ(env.levels[1], 127);
    EXPECT_EQ(env.levels[2], 127);
    EXPECT_EQ(zone.velToVolume, 90);
    EXPECT_EQ(zone.pan, 54);
    EXPECT_EQ(zone.maxVoices, 1);
    EXPECT_EQ(zone.monoMode, 1);
    EXPECT_EQ(zone.releaseTrigger, 1);
    EXPECT_FLOAT_EQ(zone.bendUp, KurzweilIndexToValue(96));
    EXPECT_FLOAT_EQ(zone.bendDown, zone.bendUp);
    EXPECT_EQ(zone.lfo1.retrigger, 0);

    // The natural envelope; a pan step of 8 is full right; pan mode 8
    // leaves the pan; poly with mono bit 0 only gives mode 2.
    f.at(f.seg(kKzControl) + 2) = 1;
    f.at(f.seg(kKzF4) + 15) = 0x80;
    f.at(f.program + 3) = 0x01;
    ASSERT_EQ(convert(f, zone = CZantrelStruct {}), 2);
    EXPECT_EQ(zone.ampFlex, 0);
    EXPECT_FLOAT_EQ(zone.ampDecay, 5.0f);
    EXPECT_FLOAT_EQ(zone.ampRelease, 0.4f);
    EXPECT_EQ(zone.pan, 127);
    EXPECT_EQ(zone.monoMode, 2);
    f.at(f.seg(kKzF4) + 15) = 0x38;
    ASSERT_EQ(convert(f, zone = CZantrelStruct {}), 2);
    EXPECT_EQ(zone.pan, 0);
}

TEST_F(KurzweilZoneTest, TheEntryWritesFilledZonesOnly)
{
    KurzweilZoneFile f = kurzweilZoneFile();
    CZantrelStruct unused;
    convert(f, unused); // fills the cell for sample 200
    RecordingWriter writer(RecordingWriter::recordings().emplace_back());
    const KurzweilRectangle r { 0, 36, 60, 0, 100 };
    EXPECT_EQ(AddKurzweilSample(writer, image, table, waves, r), 2);
    table.cell(0, 36, 0)[0] = 201; // the right half of the pair
    EXPECT_EQ(AddKurzweilSample(writer, image, table, waves, r), 1);
    EXPECT_EQ(RecordingWriter::recordings().back().zones.size(), 1u);
}

} // namespace
} // namespace morvex::test
