// The Kurzweil converter over object files written from the byte layout
// (kurzweil_builder.h): the rectangles cut from each program's zone table,
// layers in order, one instrument per program in object order, a single
// program at its location, and the sources it refuses.

#include "sampleimport/formats/akai_convert/tests/akai_convert_support.h"
#include "sampleimport/formats/kurzweil/tests/kurzweil_builder.h"
#include "sampleimport/formats/kurzweil_convert/kurzweil_converter.h"

#include <array>
#include <tuple>

namespace morvex::test {
namespace {

// keys, velocities and the sample file's name of one zone.
using KzZone = std::tuple<int, int, int, int, std::string>;

// A builder whose samples carry real words (60 frames each).
class KzFile {
public:
    void sample(int id, const std::string& name)
    {
        const auto base = static_cast<int32_t>(words_.size());
        for (int k = 0; k < 60; ++k)
            words_.push_back(static_cast<uint16_t>(id * 16 + k));
        words_.push_back(0);
        KurzweilSampleHeaderSpec h;
        h.rootKey = 60;
        h.pitchAdjust = 6000;
        h.startAddress = base;
        h.firstAddress = base;
        h.secondAddress = base + 60;
        h.loopAddress = base + 21;
        builder.sample(id, { h }, name);
    }
    KurzweilBytes build()
    {
        builder.setWords(words_);
        return builder.build();
    }
    KurzweilFileBuilder builder;

private:
    std::vector<uint16_t> words_;
};

KurzweilLayerSpec kzLayer(int lowKey, int highKey, int keymap)
{
    KurzweilLayerSpec layer;
    layer.lowKey = lowKey;
    layer.highKey = highKey;
    layer.firstKeymap = keymap;
    return layer;
}

class KurzweilConverter : public AkaiConvertTest {
protected:
    // Each conversion writes into a fresh sample folder: the extraction
    // never replaces a file, so a second run would number its names.
    int32_t convert(const fs::path& source, int32_t location = 0, int32_t target = 271)
    {
        fs::remove_all(dir / "samples");
        fs::create_directories(dir / "samples");
        std::u16string path = akaiWide(source);
        int32_t type = kKurzweilSourceType, block = 0;
        uint8_t bulk = 0, session = 1;
        return KurzweilToEXS(nullptr, path, type, block, location, akaiWide(dir / "out"), akaiWide(dir / "samples"),
            target, bulk, nullptr, nullptr, progress.context, progress.slots, &options, results, session);
    }
    fs::path save(const KurzweilBytes& bytes, const std::string& name = "Bank.krz")
    {
        zt::writeFile(dir / name, std::string(bytes.begin(), bytes.end()));
        return dir / name;
    }
    static std::vector<KzZone> zonesOf(const ClosedInstrument& instrument)
    {
        std::vector<KzZone> zones;
        for (const CZantrelStruct& zone : instrument.zones)
            zones.emplace_back(zone.sample.lowKey, zone.sample.highKey, zone.sample.lowVelocity,
                zone.sample.highVelocity, fs::path(akaiNarrow(zone.sampleFile)).stem().string());
        return zones;
    }
};

TEST_F(KurzweilConverter, RectanglesOfOneProgram)
{
    // Eight velocity tables of 128 entries: zones 0-3 name sample 200,
    // zones 4-7 sample 201 (velocity 64 starts zone 4).
    KurzweilBytes tables;
    std::array<int, 8> pointers {};
    for (int k = 0; k < 8; ++k) {
        const KurzweilBytes one = kurzweilEntries(2, 0, k < 4 ? 200 : 201);
        tables.insert(tables.end(), one.begin(), one.end());
        pointers[std::size_t(k)] = 16 - 2 * k + 256 * k;
    }
    const struct {
        const char* name;
        bool split;
        std::vector<KzZone> zones;
    } cases[] = {
        { "one sample on every velocity", false, { { 36, 59, 0, 127, "ONE" } } },
        { "a sample change at velocity 64", true, { { 36, 59, 0, 63, "ONE" }, { 36, 59, 64, 127, "TWO" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KeepingWriter::records.clear();
        KzFile file;
        file.builder.program(1, { kzLayer(36, 59, 1) }, "GRAND");
        if (c.split)
            file.builder.keymap(1, 0, 3, 2, tables, pointers);
        else
            file.builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
        file.sample(200, "ONE");
        file.sample(201, "TWO");
        ASSERT_EQ(convert(save(file.build())), 2);
        ASSERT_EQ(made().closed.size(), 1u);
        EXPECT_EQ(made().sourceType, kKurzweilSourceType);
        EXPECT_EQ(made().closed[0].name, "GRAND");
        EXPECT_EQ(made().closed[0].writeNow, 1);
        EXPECT_EQ(zonesOf(made().closed[0]), c.zones);
    }
}

TEST_F(KurzweilConverter, LayerZeroBeforeLayerOne)
{
    // Layer 1 overlaps layer 0, so it takes the table's second slot: its
    // zones come after layer 0's although they start at a lower key.
    KzFile file;
    file.builder.program(1, { kzLayer(48, 59, 1), kzLayer(36, 59, 2) }, "DUO");
    file.builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
    file.builder.keymap(2, 201, 3, 2, kurzweilEntries(2, 0, 0));
    file.sample(200, "ONE");
    file.sample(201, "TWO");
    ASSERT_EQ(convert(save(file.build())), 2);
    ASSERT_EQ(made().closed.size(), 1u);
    EXPECT_EQ(zonesOf(made().closed[0]),
        (std::vector<KzZone> { { 48, 59, 0, 127, "ONE" }, { 36, 59, 0, 127, "TWO" } }));
}

TEST_F(KurzweilConverter, OneInstrumentPerProgramInObjectOrderOrTheOneAtTheLocation)
{
    KzFile file;
    const std::size_t first = file.builder.program(3, { kzLayer(36, 59, 1) }, "ZEBRA");
    const std::size_t second = file.builder.program(1, { kzLayer(60, 71, 1) }, "APPLE/..");
    file.builder.program(2, { kzLayer(72, 83, 1) }, "MANGO");
    // A program without layers writes no file.
    file.builder.program(4, {}, "EMPTY");
    file.builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
    file.sample(200, "ONE");
    const KurzweilBytes bytes = file.build();
    const fs::path source = save(bytes);
    ASSERT_EQ(convert(source), 2);
    const ConvertRecord& all = made();
    ASSERT_EQ(all.closed.size(), 3u);
    EXPECT_EQ(all.closed[0].name, "ZEBRA");
    EXPECT_EQ(all.closed[2].name, "MANGO");
    // A program name becomes a file name in the destination folder.
    EXPECT_EQ(all.closed[1].name.find('/'), std::string::npos);
    EXPECT_EQ(std::get<0>(zonesOf(all.closed[1])[0]), 60);
    EXPECT_EQ(fs::path(all.closed[0].folder).lexically_normal(), (dir / "out" / "").lexically_normal());
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(resultNames()[0], "ZEBRA");
    EXPECT_TRUE(fs::exists(dir / "out" / "ZEBRA.zqi"));
    EXPECT_TRUE(fs::exists(dir / "samples" / "ONE.wav")) << "the samples are written beside";

    // A location converts the program object there only.
    results.clear();
    ASSERT_EQ(convert(source, file.builder.object(second)), 2);
    ASSERT_EQ(made().closed.size(), 1u);
    EXPECT_EQ(zonesOf(made().closed[0]), (std::vector<KzZone> { { 60, 71, 0, 127, "ONE" } }));
    results.clear();
    ASSERT_EQ(convert(source, file.builder.object(first)), 2);
    EXPECT_EQ(made().closed.at(0).name, "ZEBRA");
    // A location past the image converts nothing.
    results.clear();
    ASSERT_EQ(convert(source, static_cast<int32_t>(bytes.size()) + 100), 2);
    EXPECT_TRUE(made().closed.empty());
}

TEST_F(KurzweilConverter, SourcesItRefuses)
{
    KzFile file;
    file.builder.program(1, { kzLayer(36, 59, 1) }, "GRAND");
    file.builder.keymap(1, 200, 3, 2, kurzweilEntries(2, 0, 0));
    file.sample(200, "ONE");
    const fs::path source = save(file.build());
    // Another target writes nothing.
    EXPECT_EQ(convert(source, 0, 272), 1);
    EXPECT_TRUE(KeepingWriter::records.empty());
    // A file that cannot be read is a failure, not an empty success.
    EXPECT_EQ(convert(dir / "missing.krz"), 1);
    // An object on a disk that cannot be read likewise.
    std::u16string disk = u"{" + akaiWide(dir / "none.img") + u"}\\BANK.krz";
    int32_t type = 241, block = 0, location = 0;
    uint8_t bulk = 0, session = 1;
    int32_t target = 271;
    EXPECT_EQ(KurzweilToEXS(nullptr, disk, type, block, location, akaiWide(dir / "out"), akaiWide(dir / "samples"),
                  target, bulk, nullptr, nullptr, progress.context, progress.slots, &options, results, session),
        1);
    EXPECT_TRUE(results.empty());
    // A file without samples: the sample step's answer.
    KzFile bare;
    bare.builder.program(1, { kzLayer(36, 59, 1) }, "BARE");
    EXPECT_EQ(convert(save(bare.build(), "Bare.krz")), 1);
    EXPECT_EQ(BuiltInConverters().kurzweilToEXS, &KurzweilToEXS);
}

} // namespace
} // namespace morvex::test
