// EOS banks built from their byte layout and converted through the session
// entry: the presets chosen, their zones' keys, velocities and groups, the
// links followed, the files written.

#include "sampleimport/formats/emu_convert/tests/emu_convert_fixture.h"
#include "sampleimport/support/file_access.h"

#include <gtest/gtest.h>

namespace morvex::test {
namespace {

constexpr int32_t kE4bType = 222;

class EosConversion : public ConverterSession {
protected:
    // Builds "Bank.e4b" from `chunks` (emu_convert_banks.py EOS chunks).
    std::u16string bank(const std::string& chunks)
    {
        // The chunk text is pasted in unescaped, so it must be a complete JSON array. A failed
        // build leaves build() at its assertion but not this method: the path is still returned
        // and the test runs on with the failure already recorded.
        buildBanks(R"([{"kind": "bank", "out": "Bank.e4b", "eos": {"toc": true, "chunks": )" + chunks + "}}]");
        return u16(dataDir() / "Bank.e4b");
    }
    // The TOC position of the preset of `number` (entries at 20 + 32k of
    // the file).
    int32_t tocPosition(const std::u16string& path, int32_t number)
    {
        ByteArray bytes;
        EXPECT_TRUE(LoadFile(path, bytes));
        const auto be = [&](int64_t at, int n) {
            uint32_t v = 0;
            for (int i = 0; i < n; ++i)
                v = v << 8 | bytes[static_cast<uint64_t>(at + i)];
            return v;
        };
        // The four bytes at 16 give the table's length, and the bound lets whole entries through:
        // a length of 128 covers the entries at 20, 52, 84 and 116, the last ending at 148. The
        // tag 0x45345031 spells E4P1; it is compared along with the number because preset Lead and
        // sample One are both number 1.
        for (int64_t entry = 20; entry + 32 <= 20 + int64_t { be(16, 4) }; entry += 32)
            if (be(entry, 4) == 0x45345031u && static_cast<int16_t>(be(entry + 12, 2)) == number)
                return static_cast<int32_t>(be(entry + 8, 4));
        ADD_FAILURE() << "no preset " << number;
        return 0;
    }
};

// The numbers in zones are sample numbers, so Pad plays One and Lead plays Two. Presets and
// samples are numbered apart, which lets Lead and One share number 1.
const char* kTwoPresets = R"([
    {"tag": "E4P1", "number": 0, "name": "Pad", "voices": [{"zones": [1]}]},
    {"tag": "E4P1", "number": 1, "name": "Lead", "voices": [{"zones": [2]}]},
    {"tag": "E3S1", "number": 1, "name": "One", "frames": 40},
    {"tag": "E3S1", "number": 2, "name": "Two", "frames": 30}])";

TEST_F(EosConversion, AWholeBankWritesEveryPresetThenTheBank)
{
    const std::u16string path = bank(kTwoPresets);
    const Program program = convert(path, kE4bType, u"Bank");
    EXPECT_EQ(programNames(), (std::vector<std::u16string> { u"Pad", u"Lead" }));
    ASSERT_EQ(writers.log.programs.size(), 2u);
    EXPECT_EQ(writers.log.programs[0].writeNow, 1);
    // Each preset is stored as it closes; the bank's WriteFile comes last.
    EXPECT_EQ(writers.log.documents, (std::vector<std::u16string> { u"Pad", u"Lead", u"Bank" }));
    // Three documents were stored but two items are reported: the bank's own store adds neither an
    // item nor an instrument file.
    ASSERT_EQ(program.items.size(), 2u);
    // The helper sorts by file name, hence Lead before Pad although Pad was closed first.
    EXPECT_EQ(instrumentFiles(out()), (std::vector<std::string> { "Lead.zqi", "Pad.zqi" }));
    for (const Item& item : program.items)
        EXPECT_TRUE(std::filesystem::exists(item.path)) << item.path;
}

TEST_F(EosConversion, OnePresetsLocationConvertsThatPresetOnly)
{
    const std::u16string path = bank(kTwoPresets);
    // The location is the position held in the table entry, not the preset's number.
    const Program program = convert(path, kE4bType, u"Bank", tocPosition(path, 1));
    EXPECT_EQ(programNames(), (std::vector<std::u16string> { u"Lead" }));
    EXPECT_EQ(writers.log.documents, (std::vector<std::u16string> { u"Lead" })) << "no bank write";
    ASSERT_EQ(program.items.size(), 1u);
    EXPECT_TRUE(program.items[0].path.ends_with("/Lead.zqi")) << program.items[0].path;
}

TEST_F(EosConversion, ZonesOfMissingSamplesAreSkippedAndAPresetWithoutAnyWritesNoFile)
{
    // Samples 7 and 8 are not in the bank. Ghost is left with no zone at all, while Half loses its
    // first voice and keeps its second.
    const std::u16string path = bank(R"([
        {"tag": "E4P1", "number": 0, "name": "Ghost", "voices": [{"zones": [7, 8]}]},
        {"tag": "E4P1", "number": 1, "name": "Half", "voices": [{"zones": [7]}, {"zones": [1]}]},
        {"tag": "E3S1", "number": 1, "name": "One", "frames": 40}])");
    convert(path, kE4bType, u"Bank");
    ASSERT_EQ(programNames(), (std::vector<std::u16string> { u"Half" }));
    ASSERT_EQ(writers.log.programs[0].zones.size(), 1u);
    // The voice number counts the bank's voices, dropped ones included, so the surviving zone is
    // still Voice 2. C-2 to G8 is the full range of keys 0 to 127, with key 60 as C3.
    EXPECT_EQ(writers.log.programs[0].zones[0].group, u"Voice 2, C-2-G8");
    EXPECT_EQ(instrumentFiles(out()), (std::vector<std::string> { "Half.zqi" }));
}

TEST_F(EosConversion, KeyOffsetsAndLowVelocitiesShapeTheZones)
{
    const std::u16string path = bank(R"([
        {"tag": "E4P1", "number": 0, "name": "Keys", "voices": [
            {"zones": [1], "keys": [60, 72], "offset": 12},
            {"zones": [1], "vel": [2, 127]},
            {"zones": [1], "vel": [4, 100], "keys": [0, 10], "offset": 5}]},
        {"tag": "E3S1", "number": 1, "name": "One", "frames": 40}])");
    convert(path, kE4bType, u"Bank");
    ASSERT_EQ(writers.log.programs.size(), 1u);
    const std::vector<RecordedZone>& zones = writers.log.programs[0].zones;
    ASSERT_EQ(zones.size(), 3u);
    // The offset is subtracted from both ends: 60 - 12 = 48 and 72 - 12 = 60. The group name is
    // made from the shifted keys, 48 being C2.
    EXPECT_EQ(zones[0].lowKey, 48);
    EXPECT_EQ(zones[0].highKey, 60);
    EXPECT_EQ(zones[0].group, u"Voice 1, C2-C3");
    EXPECT_EQ(zones[1].lowVelocity, 0) << "velocity 2 is written as 0";
    EXPECT_EQ(zones[1].highVelocity, 127);
    EXPECT_EQ(zones[2].lowVelocity, 4);
    // 0 - 5 would be -5, so the low end stops at 0 while the high end still moves, 10 - 5 = 5.
    EXPECT_EQ(zones[2].lowKey, 0) << "held at key 0";
    EXPECT_EQ(zones[2].highKey, 5);
}

TEST_F(EosConversion, LinksAreFollowedOnceOverTheLinksWindow)
{
    // Stack and Layer link each other, which would never end if links back were followed. Layer's
    // own voice sets no keys or velocities in the job, so the window seen on its zone in Stack
    // must come from the link.
    const std::u16string path = bank(R"([
        {"tag": "E4P1", "number": 0, "name": "Stack", "voices": [
            {"link": 1, "keys": [36, 96], "vel": [10, 90]}, {"zones": [1]}]},
        {"tag": "E4P1", "number": 1, "name": "Layer", "voices": [{"link": 0}, {"zones": [2]}]},
        {"tag": "E4P1", "number": 2, "name": "Lonely", "voices": [{"link": 9}, {"zones": [1]}]},
        {"tag": "E3S1", "number": 1, "name": "One", "frames": 40},
        {"tag": "E3S1", "number": 2, "name": "Two", "frames": 30}])");
    convert(path, kE4bType, u"Bank");
    ASSERT_EQ(programNames(), (std::vector<std::u16string> { u"Stack", u"Layer", u"Lonely" }));
    const auto& stack = writers.log.programs[0].zones;
    ASSERT_EQ(stack.size(), 2u) << "the linked preset's link back is not followed";
    // The link is Stack's first voice, so the zone it brings in comes before Stack's own.
    EXPECT_EQ(stack[0].lowKey, 36);
    EXPECT_EQ(stack[0].highKey, 96);
    EXPECT_EQ(stack[0].lowVelocity, 10);
    EXPECT_EQ(stack[0].highVelocity, 90);
    EXPECT_TRUE(stack[0].sample.ends_with(u"Two.wav")) << WideToUtf8(stack[0].sample);
    EXPECT_EQ(stack[1].lowKey, 0);
    EXPECT_TRUE(stack[1].sample.ends_with(u"One.wav"));
    // Layer links Stack, whose own link back to Layer ends the walk.
    ASSERT_EQ(writers.log.programs[1].zones.size(), 2u);
    // Layer's first voice is the link, so Stack's zone stands here ahead of Layer's own.
    EXPECT_TRUE(writers.log.programs[1].zones[0].sample.ends_with(u"One.wav"));
    EXPECT_EQ(writers.log.programs[2].zones.size(), 1u) << "a link to no preset is not followed";
}

TEST_F(EosConversion, ABankThatCannotBeReadConvertsNothing)
{
    zt::writeFile(dataDir() / "Empty.e4b", std::string());
    const Program program = convert(u16(dataDir() / "Empty.e4b"), kE4bType, u"Empty");
    EXPECT_TRUE(program.items.empty());
    EXPECT_TRUE(writers.log.programs.empty());
    EXPECT_TRUE(instrumentFiles(out()).empty());
}

} // namespace
} // namespace morvex::test
