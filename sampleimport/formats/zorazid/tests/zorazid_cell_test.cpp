// Zorazid kit cells translated into the target model from small kit texts:
// attributes found by forward searches from the cell's and the layer's
// cursor, the crossfade walk over the cell's layers and the modulation slots.

#include "sampleimport/formats/zorazid/zorazid_cell.h"
#include "sampleimport/samples/tests/looped_wav.h"
#include "sampleimport/samples/tests/recording_writer.h"
#include "sampleimport/support/tests/file_test_helpers.h"
#include "sampleimport/support/text_helpers.h"
#include "sampleimport/writer/mod_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace morvex::test {
namespace {

// Gives each test a temporary folder with one plain and one looped wave file. The file names
// inside the kit texts play no part in which is read, because the layer reference carries the
// path.
class ZorazidCellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The 44100 here returns in the loop test as a last frame of 44099.
        writePlainWav(dir / "plain.wav", 44100);
        writeLoopedWav(dir / "looped.wav", 1, 44100, 100, 900);
    }

    // The zone of layer `layer` (0-based) of cell `cellNo` of the kit.
    CZantrelStruct zone(const std::string& kit, int32_t cellNo, int32_t layer, const char* file = "plain.wav")
    {
        // The text must be stored before layerRef runs, since that searches the member and returns
        // cursors into it.
        text = Utf8ToWide(kit);
        ZorazidLayerRef ref = layerRef(cellNo, layer, file);
        CZantrelStruct z;
        EXPECT_EQ(GetZorazidCellParams(z, text, ref), 2);
        return z;
    }
    ZorazidLayerRef layerRef(int32_t cellNo, int32_t layer, const char* file)
    {
        ZorazidLayerRef ref;
        ref.samplePath = u16(dir / file);
        ref.waveMapIndex = 4;
        ref.cellNumber = cellNo;
        // Positions count from 1, so 0 makes the first search begin at the start of the text. Each
        // round resumes one past the last hit; cell 1 therefore takes two rounds.
        int32_t at = 0;
        for (int32_t i = 0; i <= cellNo; ++i)
            at = InStrFrom(at + 1, text, u"<SampleSlot index=");
        ref.cellCursor = at + 1;
        // Continues from the slot's marker, so layers are counted from within that cell. A layer
        // number beyond the cell's last would run on into the next cell.
        for (int32_t i = 0; i <= layer; ++i)
            at = InStrFrom(at + 1, text, u"<Sample file=");
        // Like the cell cursor, it stands one past the marker's start, so a forward search from
        // here meets this layer's own attributes first.
        ref.layerCursor = at + 1;
        return ref;
    }

    zt::TempDir dir;
    std::u16string text;
};

// The gaps in this kit are part of the tests. Cell 0 has no modSrc3, so a forward search reaches
// the 5 in cell 1, and cell 1 has no pan. Filling either gap changes the expected values below.
const char* const kKit = R"(<Kit>
<SampleSlot index="0" label="Kick" status="2330" muteGroup="3" midiChannel="0" lowKey="36" highKey="40" rootKey="36" pitch="2" volume="2" pan="0.5" vattack="10" vhold="0" vdecay="200" vsustain="100" vrelease="300" pamount="8" modSrc0="1" modDest0="1" modAmt0="50" modSrc1="3" modDest1="8" modAmt1="24" modSrc2="2" modDest2="2" modAmt2="-40" modDest3="7" modAmt3="30" modSrc4="6" modDest4="1" modAmt4="10" modSrc5="1" modDest5="13" modAmt5="10" modSrc6="1" modDest6="3" modAmt6="0">
<Sample file="a.wav" lowVelo="0" highVelo="80" layerVolume="0.5"/>
<Sample file="b.wav" lowVelo="60" highVelo="127" layerVolume="1"/>
</SampleSlot>
<SampleSlot index="1" label="Snare" status="0" muteGroup="0" midiChannel="16" lowKey="38" highKey="38" rootKey="38" pitch="0.5" volume="0.5" vattack="99" modSrc3="5">
<Sample file="c.wav" lowVelo="0" highVelo="127" layerVolume="0"/>
</SampleSlot>
</Kit>)";

TEST_F(ZorazidCellTest, CellAndLayerAttributes)
{
    // Status 2330: bits 1 (envelope), 3 (key tracking), 4 (reverse), 8
    // (pitch envelope) and 11 (crossfades).
    CZantrelStruct z = zone(kKit, 0, 0);
    EXPECT_EQ(z.sampleFile, u16(dir / "plain.wav"));
    EXPECT_EQ(z.sample.csoIndex, 4);
    EXPECT_EQ(z.groupName, u"Kick");
    // A mute group of 3 is kept, while 0, as in cell 1, means none and gives -1.
    EXPECT_EQ(z.exclusiveClass, 3);
    // Channels shift from 0-based to 1-based: 0 becomes 1 and 15 becomes 16, while 16 gives -1.
    EXPECT_EQ(z.midiChannel, 1);
    EXPECT_EQ(z.sample.lowKey, 36);
    EXPECT_EQ(z.sample.highKey, 40);
    EXPECT_EQ(z.sample.lowVelocity, 0);
    EXPECT_EQ(z.sample.highVelocity, 80);
    EXPECT_EQ(z.sample.rootKey, 36);
    // The pitch attribute is a frequency ratio: 2 is an octave up, 12 semitones, and cell 1's 0.5
    // is an octave down, -12.
    EXPECT_EQ(z.sample.coarseTune, 12);
    EXPECT_EQ(z.sample.fineTune, 0);
    EXPECT_EQ(z.keyTracking, 1);
    EXPECT_EQ(z.keyTrackingPercent, 100);
    EXPECT_EQ(z.reverse, 1);
    EXPECT_EQ(z.sample.loopCount, 0);
    // Volumes are linear gains: doubling gives 6 dB and halving -6 dB. The comparison is exact, so
    // an unrounded 6.02 would fail.
    EXPECT_DOUBLE_EQ(z.groupVolumeDb, 6.0);
    EXPECT_DOUBLE_EQ(z.zoneVolumeDb, -6.0);
    EXPECT_EQ(z.pan, 0);
    EXPECT_EQ(z.oneShot, 0);
    // The envelope times in the kit are milliseconds and the zone's are seconds: 10 becomes 0.01.
    EXPECT_FLOAT_EQ(z.ampAttack, 0.01f);
    EXPECT_FLOAT_EQ(z.ampDecay, 0.2f);
    EXPECT_EQ(z.ampSustain, 100);
    EXPECT_FLOAT_EQ(z.ampRelease, 0.3f);
    EXPECT_EQ(z.pitchEnvOn, 1);
    EXPECT_EQ(z.pitchEnvIntensity, 127);
    EXPECT_EQ(z.pitchSustain, 127);
    EXPECT_EQ(z.filterOn, 0);
    EXPECT_EQ(z.lfo1.waveform, 0);
    EXPECT_FLOAT_EQ(z.lfo1.frequency, 3.0f);

    // Modulation slots: velocity to volume 50 → 63, bend 24 → 12 both ways,
    // wheel to pan on -100..100; slot 3's source comes from the next cell
    // (key position to release); source 6, destination 13 and amount 0
    // change nothing.
    EXPECT_EQ(z.velToVolume, 63);
    EXPECT_FLOAT_EQ(z.bendUp, 12.0f);
    EXPECT_FLOAT_EQ(z.bendDown, 12.0f);
    // Of the seven slots only 2 and 3 end up in the list. Slots 0 and 1 go to the zone's own
    // velocity and bend fields, and the last three are dropped.
    ASSERT_EQ(z.modCount, 2);
    EXPECT_EQ(z.mods[0].source, kSourceModWheel);
    EXPECT_EQ(z.mods[0].target, kTargetPan);
    EXPECT_EQ(z.mods[0].amount, -40);
    EXPECT_EQ(z.mods[0].amountMin, -100);
    // Both ends count: -100 to 100 is 201 values.
    EXPECT_EQ(z.mods[0].amountSpan, 201);
    EXPECT_EQ(z.mods[1].source, kSourceKeyPosition);
    EXPECT_EQ(z.mods[1].target, kTargetEnvReleaseBase);
    EXPECT_EQ(z.mods[1].amount, 30);

    // Cell 1 has no "pan=": the later searches start from the kit's start,
    // so its envelope (status 0: none, a one-shot) would be cell 0's.
    z = zone(kKit, 1, 0);
    EXPECT_EQ(z.exclusiveClass, -1);
    EXPECT_EQ(z.midiChannel, -1);
    EXPECT_EQ(z.sample.coarseTune, -12);
    EXPECT_DOUBLE_EQ(z.groupVolumeDb, -6.0);
    // A gain of 0 has no finite decibel value, so -96 serves as the floor.
    EXPECT_DOUBLE_EQ(z.zoneVolumeDb, -96.0);
    // The absent pan acts like pan="0", which the next test also expects at -63.
    EXPECT_EQ(z.pan, -63);
    EXPECT_EQ(z.keyTracking, 0);
    EXPECT_EQ(z.keyTrackingPercent, 0);
    EXPECT_EQ(z.oneShot, 1);
    EXPECT_EQ(z.sample.loopMode, 1);
    EXPECT_EQ(z.sample.loopCount, 0);
    EXPECT_EQ(z.velToVolume, 63); // cell 0's slot, found from the kit's start
}

TEST_F(ZorazidCellTest, StatusLoopsPanAndChannel)
{
    struct Case {
        const char* cell;
        const char* file;
        int32_t loopCount, loopStart, loopEnd, pan, channel;
    };
    for (const Case& c : {
             // Status 1026 is 1024 + 2 and takes the loop from the cell: start 1000 plus length
             // 500 ends at 1500, but a count of 0 gives no loop. Status 66 is 64 + 2 and takes the
             // loop from the file: looped.wav brings its own 100 to 900, while plain.wav is looped
             // whole, 0 to 44099.
             Case { R"(status="1026" fxstart="1000" fxlength="500" fxcount="127" pan="1" midiChannel="15")", "plain.wav", 1,
                 1000, 1500, 63, 16 },
             Case { R"(status="1026" fxstart="1000" fxlength="500" fxcount="0" pan="0")", "plain.wav", 0, 0, 0, -63, 1 },
             Case { R"(status="66" pan="0.5")", "plain.wav", 1, 0, 44099, 0, 1 },
             Case { R"(status="66" pan="0.5")", "looped.wav", 1, 100, 900, 0, 1 },
         }) {
        const std::string kit = std::string("<SampleSlot index=\"0\" ") + c.cell
            + R"( vsustain="127"><Sample file="x" lowVelo="0" highVelo="127"/></SampleSlot>)";
        const CZantrelStruct z = zone(kit, 0, 0, c.file);
        EXPECT_EQ(z.sample.loopCount, c.loopCount) << c.cell;
        EXPECT_EQ(z.sample.loopFlag, c.loopCount) << c.cell;
        // Without a loop the zeros in the case are only placeholders, so mode and bounds are not
        // compared.
        if (c.loopCount > 0) {
            EXPECT_EQ(z.sample.loopMode, 2) << c.cell;
            EXPECT_EQ(z.sample.loopStart, c.loopStart) << c.cell;
            EXPECT_EQ(z.sample.loopEnd, c.loopEnd) << c.cell;
        }
        EXPECT_EQ(z.pan, c.pan) << c.cell;
        EXPECT_EQ(z.midiChannel, c.channel) << c.cell;
    }
}

TEST_F(ZorazidCellTest, CrossfadesWithTheCellsOwnLayers)
{
    const std::string kit = R"(<SampleSlot index="0" status="2050" pan="0.5">
<Sample file="a" lowVelo="0" highVelo="80"/><Sample file="b" lowVelo="60" highVelo="127"/>
</SampleSlot><SampleSlot index="1" status="2050" pan="0.5">
<Sample file="c" lowVelo="0" highVelo="80"/><Sample file="d" lowVelo="0" highVelo="127"/>
</SampleSlot><SampleSlot index="2" status="2050" pan="0.5">
<Sample file="e" lowVelo="70" highVelo="127"/></SampleSlot>
<SampleSlot index="3" status="2050" pan="0.5"><Sample file="f" lowVelo="0" highVelo="80"/><Sample file="g" lowVelo="60"/>
</SampleSlot>)";
    // Status 2050 is 2048 + 2, crossfades and envelope. The layers 0..80 and 60..127 overlap by 80
    // - 60 = 20, which becomes the lower layer's high fade and the upper layer's low fade.
    CZantrelStruct z = zone(kit, 0, 0);
    EXPECT_EQ(z.fadeHighVelo, 20);
    EXPECT_EQ(z.fadeLowVelo, 0);
    z = zone(kit, 0, 1);
    EXPECT_EQ(z.fadeLowVelo, 20);
    EXPECT_EQ(z.fadeHighVelo, 0);
    // A layer over the whole range sets nothing; the next cell's 70..127
    // layer is not one of this cell's.
    z = zone(kit, 1, 0);
    EXPECT_EQ(z.fadeLowVelo, 0);
    EXPECT_EQ(z.fadeHighVelo, 0);
    // A layer without a high value: the walk still ends.
    z = zone(kit, 3, 0);
    EXPECT_EQ(z.fadeHighVelo, 0);
}

TEST_F(ZorazidCellTest, TheEntryGroupsByCell)
{
    text = Utf8ToWide(kKit);
    // The writer fills a record in the shared recordings list; the one added here is the last,
    // which is why back() finds it below.
    RecordingWriter writer(RecordingWriter::recordings().emplace_back());
    EXPECT_EQ(AddZorazidSample(writer, text, layerRef(1, 0, "plain.wav")), 2);
    const WriterRecord& record = RecordingWriter::recordings().back();
    ASSERT_EQ(record.zones.size(), 1u);
    // The group index is the cell number from the reference, not a running count: this is the only
    // zone written and it still gets 1.
    EXPECT_EQ(record.zones[0].groupIndex, 1);
    EXPECT_EQ(record.zones[0].groupName, u"Snare");
}

} // namespace
} // namespace morvex::test
