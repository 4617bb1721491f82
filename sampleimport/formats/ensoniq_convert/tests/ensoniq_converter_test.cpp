// The Ensoniq converter over instruments written from the byte layout
// (ensoniq_builder.h): patch selects, the wave numbers a key range may
// name, the names of the waves, the instrument's name and folders, and a
// disk instrument read from an image.

#include "sampleimport/formats/akai_convert/tests/akai_convert_support.h"
#include "sampleimport/formats/ensoniq/tests/ensoniq_builder.h"
#include "sampleimport/formats/ensoniq_convert/ensoniq_converter.h"
#include "sampleimport/support/sampler_objects.h"
#include "sampleimport/support/text_helpers.h"

#include <tuple>

namespace morvex::test {
namespace {

// keys, the patch select a zone plays for (-1: any) and its sample's name.
using EnsZone = std::tuple<int, int, int, std::string>;

EnsoniqWaveSpec ensWave(int number, const std::string& name)
{
    EnsoniqWaveSpec wave;
    wave.number = number;
    for (int i = 0; i < 12; ++i)
        wave.header[10 + i] = uint8_t(i < int(name.size()) ? name[size_t(i)] : ' ');
    const int id = 2112 + 64 * number;
    wave.header[4] = uint8_t(id >> 8);
    wave.header[5] = uint8_t(id);
    wave.header[170] = 60;
    wave.header[238] = 0;
    wave.header[272] = 1;
    for (const int at : { 240, 248, 256, 264 })
        for (int i = 0; i < 8; ++i)
            wave.header[at + i] = 0;
    wave.header[248 + 2] = 1; // ends at word 128
    for (int k = 0; k < 200; ++k)
        wave.data.push_back(uint8_t(k)), wave.data.push_back(uint8_t(k * 7));
    return wave;
}

class EnsoniqConverter : public AkaiConvertTest {
protected:
    int32_t convert(const fs::path& source, const std::string& name, uint8_t bulk = 0, int32_t block = 0)
    {
        std::u16string path = akaiWide(source);
        return convertPath(path, name, bulk, block);
    }
    int32_t convertPath(std::u16string path, const std::string& name, uint8_t bulk = 0, int32_t block = 0)
    {
        SamplerObjectPtr request = NewSamplerObject();
        request->name = DupWStr(Utf8ToWide(name));
        int32_t type = 192, target = 271;
        uint8_t session = 1;
        return EnsoniqToEXS(nullptr, path, type, block, akaiWide(dir / "out"), akaiWide(dir / "samples"), target,
            bulk, request.get(), nullptr, progress.context, progress.slots, &options, results, session);
    }
    fs::path save(const EnsoniqBytes& bytes, const std::string& name = "Inst.efe")
    {
        zt::writeFile(dir / name, std::string(bytes.begin(), bytes.end()));
        return dir / name;
    }
    static std::vector<EnsZone> zonesOf(const ClosedInstrument& instrument)
    {
        std::vector<EnsZone> zones;
        for (const CZantrelStruct& zone : instrument.zones)
            zones.emplace_back(zone.sample.lowKey, zone.sample.highKey,
                zone.ctlCount > 0 && zone.ctlNumbers[0] == 70 ? zone.ctlLows[0] / 32 : -1,
                akaiNarrow(zone.sample.name));
        return zones;
    }
};

TEST_F(EnsoniqConverter, PatchSelectsAndKeyRanges)
{
    const struct {
        const char* name;
        std::array<uint8_t, 4> masks;
        std::vector<EnsZone> zones;
    } cases[] = {
        // Both layers in select 0 only: any controller value.
        { "one select", { 0x03, 0, 0, 0 },
            { { 21 + 10, 21 + 20, -1, "LOW" }, { 21 + 30, 21 + 40, -1, "HIGH" } } },
        // Layer 0 in selects 0 and 2, layer 1 in select 2: layer 0's zones
        // twice, each pass with its select.
        { "two selects", { 0x01, 0, 0x03, 0 },
            { { 31, 41, 0, "LOW" }, { 31, 41, 2, "LOW" }, { 51, 61, 2, "HIGH" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepingWriter::records.clear();
        fs::remove_all(dir / "samples");
        EnsoniqInstrumentBuilder builder;
        builder.selectMasks = c.masks;
        EnsoniqLayerSpec low;
        low.number = 0;
        low.play(1, 10, 20);
        // A key-table byte of 128 or more at a range's start adds no zone.
        low.play(130, 50, 55);
        EnsoniqLayerSpec high;
        high.number = 1;
        high.play(2, 30, 40);
        builder.layer(low);
        builder.layer(high);
        builder.wave(ensWave(1, "LOW"));
        builder.wave(ensWave(2, "HIGH"));
        ASSERT_EQ(convert(save(builder.image()), "Strings.efe"), 2);
        ASSERT_EQ(made().closed.size(), 1u);
        EXPECT_EQ(made().sourceType, kEnsoniqSourceType);
        EXPECT_EQ(made().closed[0].name, "Strings");
        EXPECT_EQ(zonesOf(made().closed[0]), c.zones);
    }
}

TEST_F(EnsoniqConverter, WaveNames)
{
    CWaveMap map;
    for (int32_t j = 0; j < 10; ++j)
        map.Set(j, u"/s/" + IntToStr(j) + u".wav", u"W" + IntToStr(j), j, u"");
    map.InsertOne(7, CWaveMap::kName2, u"UNNAMED 07");
    for (const int32_t j : { 2, 4, 5 })
        map.InsertOne(j, CWaveMap::kName2, u"SAME");
    NameEnsoniqWaves(map, u"ABCDEFGHIJKLM");
    EXPECT_EQ(map.Get(7, CWaveMap::kName2), u"ABCDEFGHIJK 7");
    EXPECT_EQ(map.Get(2, CWaveMap::kName2), u"SAME");
    const std::u16string fourth = map.Get(4, CWaveMap::kName2), fifth = map.Get(5, CWaveMap::kName2);
    EXPECT_NE(fourth, fifth);
    EXPECT_EQ(fourth.size(), 13u);
    EXPECT_EQ(fifth.size(), 13u);
    EXPECT_EQ(fourth.substr(0, 4), u"SAME");
}

TEST_F(EnsoniqConverter, NamesAndFolders)
{
    EnsoniqInstrumentBuilder builder;
    EnsoniqLayerSpec layer;
    layer.play(1, 0, 87);
    builder.layer(layer);
    builder.wave(ensWave(1, "ONE"));
    const fs::path source = save(builder.image());
    const struct {
        const char* request;
        int perInstrument;
        uint8_t bulk;
        const char* instrument; // folder below "out" and name
        const char* samples;    // folder below "samples"
    } cases[] = {
        { "Brass.EFE", 0, 0, "Brass", "" },
        { "Brass.efa", 0, 0, "Brass.efa", "" },
        { "Brass.efe", 1, 0, "Brass.efe/Brass", "Brass" },
        // From a disk walker: the walker chose the instrument's folder.
        { "Brass", 1, 1, "Brass", "Brass" },
        { "Brass", 0, 1, "Brass", "Brass" },
        // A name that is a path stays inside the destination.
        { "../Up", 1, 0, ".._Up/.._Up", ".._Up" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "samples");
        KeepingWriter::records.clear();
        options.folderPerInstrument = c.perInstrument;
        ASSERT_EQ(convert(source, c.request, c.bulk), 2);
        const ClosedInstrument& made0 = made().closed.at(0);
        const fs::path file = fs::path(made0.folder) / (made0.name + ".zqi");
        EXPECT_EQ(fs::relative(file, dir / "out").string(), std::string(c.instrument) + ".zqi");
        const fs::path sample = akaiNarrow(made0.zones.at(0).sampleFile);
        EXPECT_EQ(fs::relative(sample.parent_path(), dir / "samples").lexically_normal().string(),
            std::string(*c.samples ? c.samples : "."));
    }
}

TEST_F(EnsoniqConverter, RefusedSourcesAndTheDispatcherEntry)
{
    // No wave sample written: nothing else is.
    EnsoniqInstrumentBuilder empty;
    EnsoniqLayerSpec layer;
    layer.play(1, 0, 87);
    empty.layer(layer);
    EXPECT_EQ(convert(save(empty.image(), "Empty.efe"), "Empty"), 1);
    EXPECT_TRUE(made().closed.empty());
    EXPECT_TRUE(results.empty());
    // A disk instrument that cannot be read.
    EXPECT_EQ(convertPath(u"{" + akaiWide(dir / "none.ede") + u"}\\PIANO", "PIANO"), 1);
    EXPECT_EQ(BuiltInConverters().ensoniqToEXS, &EnsoniqToEXS);
}

} // namespace
} // namespace morvex::test
