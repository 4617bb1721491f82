// Emulator III family and Emax II banks built from their byte layout and
// converted through the session entry: the presets chosen, the runs of the
// key map, the links, the samples that lie outside the bank, and the copy
// left in the temporary folder.

#include "sampleimport/formats/emu_convert/emu_converters.h"
#include "sampleimport/formats/emu_convert/tests/emu_convert_fixture.h"
#include "sampleimport/support/file_access.h"
#include "sampleimport/support/source_listing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace morvex::test {
namespace {

constexpr int32_t kEsiType = 209;
constexpr int32_t kE3bType = 276;
constexpr int32_t kDiskBank = 40;
constexpr int32_t kDiskEmaxPreset = 48;
// The emu_builder disk defaults: data from sector 6, blocks of 64 sectors.
constexpr int32_t kFirstBankSector = 6;

class EsiConversion : public ConverterSession {
protected:
    // Counts the .wav files at any depth under the output folder. A folder that was never made
    // counts as 0; without that test the directory iterator would throw.
    int sampleFiles() const
    {
        int count = 0;
        if (std::filesystem::exists(out()))
            for (const auto& entry : std::filesystem::recursive_directory_iterator(out()))
                count += entry.is_regular_file() && entry.path().extension() == ".wav";
        return count;
    }
    // An ".esi" image (with its header) of an Emulator 3X bank.
    std::u16string esi(const std::string& name, const std::string& e3)
    {
        // Both arguments are pasted into the job list unescaped, so e3 must be a whole JSON object
        // and the name must need no escaping. The efe flag is what adds the header; the Bells job
        // below leaves it out and gets a bare bank.
        buildBanks(R"([{"kind": "bank", "out": ")" + name + R"(", "efe": true, "e3": )" + e3 + "}]");
        return u16(dataDir() / name);
    }
    // The image position where preset `index` of a 3X image starts.
    int32_t presetStart(const std::u16string& path, int32_t index)
    {
        // Finds the start through the converter's own layout and preset list instead of a fixed
        // position. The index is that of the table entry, empty entries counted: in kThreePresets
        // Organ is 2, not 1.
        ByteArray image;
        EXPECT_TRUE(LoadFile(path, image));
        E3BankLayout layout;
        GetE3BankLayout(image, layout);
        for (const ESiPresetEntry& p : ListESiPresets(image, layout))
            if (p.index == index)
                return static_cast<int32_t>(p.start);
        ADD_FAILURE() << "no preset " << index;
        return 0;
    }
};

// Three table entries, the middle one not above its predecessor.
const char* kThreePresets = R"({"type": "3X", "presets": [
    {"name": "Piano", "zones": [[255, 0]], "voices": [1]}, null,
    {"name": "Organ", "zones": [[255, 0]], "voices": [2]}],
    "samples": [{"name": "S1", "frames": 20}, {"name": "S2", "frames": 12}]})";

TEST_F(EsiConversion, EveryPresentPresetGetsItsOwnFile)
{
    const Program program = convert(esi("Bank.esi", kThreePresets), kEsiType, u"Bank");
    EXPECT_EQ(programNames(), (std::vector<std::u16string> { u"Piano", u"Organ" }));
    EXPECT_EQ(instrumentFiles(out()), (std::vector<std::string> { "Organ.zqi", "Piano.zqi" }));
    EXPECT_EQ(program.items.size(), 2u);
    // One file for S1 and one for S2, each used by a single preset.
    EXPECT_EQ(sampleFiles(), 2);
}

TEST_F(EsiConversion, ALocationConvertsThePresetStartingThere)
{
    const std::u16string path = esi("Bank.esi", kThreePresets);
    convert(path, kEsiType, u"Bank", presetStart(path, 2));
    EXPECT_EQ(programNames(), (std::vector<std::u16string> { u"Organ" }));
}

TEST_F(EsiConversion, ABankFileWithoutHeaderGainsOneWithItsNameAndItsCopyIsReplaced)
{
    buildBanks(std::string(R"([{"kind": "bank", "out": "Bells.e3b", "e3": )") + kThreePresets + "}]");
    const std::u16string path = u16(dataDir() / "Bells.e3b");
    // The request is named Chimes and the file Bells, so the two sources of a name can be told
    // apart: the copy's file name follows the request, the name in its header follows the file.
    convert(path, kE3bType, u"Chimes");
    EXPECT_EQ(programNames(), (std::vector<std::u16string> { u"Piano", u"Organ" }));
    ByteArray file, copy;
    ASSERT_TRUE(LoadFile(path, file));
    ASSERT_TRUE(LoadFile(u16(tempFolder() / "Chimes.esi"), copy));
    ASSERT_EQ(copy.size(), file.size() + 512);
    // Six characters are compared, so the zero after the five letters is checked too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.data()), 6), std::string("Bells\0", 6));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.data()) + 512, 11), "EMULATOR 3X");
    // A second conversion leaves one copy, not two in a row.
    convert(path, kE3bType, u"Chimes");
    ASSERT_TRUE(LoadFile(u16(tempFolder() / "Chimes.esi"), copy));
    EXPECT_EQ(copy.size(), file.size() + 512);
}

TEST_F(EsiConversion, AnEm1FilesEmaxBankBehindItsTextLineConverts)
{
    // The string is raw, so the escaped line end reaches the JSON parser as written and becomes a
    // real one there. The middle preset is null, so two of the three entries convert.
    buildBanks(R"([{"kind": "bank", "out": "Vintage.em1", "line": "EMAX II BANK FILE\n", "emax": {
        "presets": [{"name": "PIANO", "voices": [0]}, null, {"name": "BASS", "voices": [1]}],
        "samples": [{"frames": 20}, {"frames": 12}]}}])");
    const Program program = convert(u16(dataDir() / "Vintage.em1"), kEmaxBankFileType, u"Vintage");
    EXPECT_EQ(programNames(), (std::vector<std::u16string> { u"PIANO", u"BASS" }));
    EXPECT_EQ(program.items.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_regular_file(tempFolder() / "Vintage.emx"));
}

TEST_F(EsiConversion, EosAndUnknownBanksAreRefusedBeforeAnySample)
{
    for (const char* text : { "FORM", "NOT A BANK" }) {
        SCOPED_TRACE(text);
        // A zeroed file with the signature at 512, right behind the header, where a 3X bank has
        // its EMULATOR text. Replacing as many characters as the text has keeps the size at 2048.
        std::string bytes(2048, '\0');
        bytes.replace(512, std::string(text).size(), text);
        zt::writeFile(dataDir() / "Odd.esi", bytes);
        const Program program = convert(u16(dataDir() / "Odd.esi"), kEsiType, u"Odd");
        EXPECT_TRUE(program.items.empty());
        EXPECT_EQ(sampleFiles(), 0);
        EXPECT_TRUE(writers.log.programs.empty());
    }
}

TEST_F(EsiConversion, KeyRunsGiveOneZonePerRunAndLayer)
{
    // Preset 0: every key on entry 0, whose layer 1 plays nothing. Preset 1:
    // keys alternating between entries 0 and 1, each with both layers.
    std::ostringstream alternating;
    // The map reads 0, 1, 0, 1 and so on, so no two neighbouring keys share an entry and no run is
    // longer than one key.
    for (int k = 0; k < 88; ++k)
        alternating << (k ? ", " : "") << k % 2;
    const std::u16string path = esi("Runs.esi", R"({"type": "3X", "presets": [
        {"name": "Whole", "zones": [[255, 0]], "voices": [1]},
        {"name": "Steps", "zones": [[1, 0], [0, 1]], "voices": [1, 2], "keymap": [)" + alternating.str() + R"(]}],
        "samples": [{"name": "S1", "frames": 20}, {"name": "S2", "frames": 12}]})");
    convert(path, kEsiType, u"Runs");
    ASSERT_EQ(writers.log.programs.size(), 2u);
    const auto& whole = writers.log.programs[0].zones;
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0].lowKey, 21) << "key index 0 is key 21";
    EXPECT_EQ(whole[0].highKey, 108);
    const auto& steps = writers.log.programs[1].zones;
    // 88 runs of one key times 2 layers make 176 zones. The assertion also guards the indexes 0
    // and 175 read below.
    ASSERT_EQ(steps.size(), 176u);
    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(steps[i].lowKey, steps[i].highKey) << i;
    EXPECT_EQ(steps[0].lowKey, 21);
    EXPECT_EQ(steps[175].lowKey, 108);
}

TEST_F(EsiConversion, LinksAreFollowedOnceAndTheirZonesMakeTheLinkingPresetsFile)
{
    // A key map of 88 entries of -1 puts no key on any zone entry, so Front has a voice but no
    // zone of its own.
    std::string none = "[";
    for (int k = 0; k < 88; ++k)
        none += k ? ", -1" : "-1";
    none += "]";
    // Self links to itself; Front has no keys of its own and links Self;
    // After follows it with one zone of its own.
    const std::u16string path = esi("Links.esi", R"({"type": "3X", "presets": [
        {"name": "Self", "link": 1, "zones": [[255, 0]], "voices": [1]},
        {"name": "Front", "link": 1, "zones": [[255, 0]], "voices": [2], "keymap": )" + none + R"(},
        {"name": "After", "zones": [[255, 0]], "voices": [2]}],
        "samples": [{"name": "S1", "frames": 20}, {"name": "S2", "frames": 12}]})");
    // Links are numbered from 1: link 1 is the first table entry, Self, for both presets that use
    // it.
    convert(path, kEsiType, u"Links");
    ASSERT_EQ(programNames(), (std::vector<std::u16string> { u"Self", u"Front", u"After" }));
    EXPECT_EQ(writers.log.programs[0].zones.size(), 1u) << "a self link converts once";
    ASSERT_EQ(writers.log.programs[1].zones.size(), 1u);
    // S1 is Self's sample, while Front's own voice names S2, so this zone must have come through
    // the link.
    EXPECT_TRUE(writers.log.programs[1].zones[0].sample.ends_with(u"S1.wav"));
    ASSERT_EQ(writers.log.programs[2].zones.size(), 1u) << "no zone of a linked preset strays into the next file";
    EXPECT_TRUE(writers.log.programs[2].zones[0].sample.ends_with(u"S2.wav"));
}

TEST_F(EsiConversion, SamplesOutsideTheBankWriteNoFile)
{
    const std::u16string path = esi("Outside.esi", R"({"type": "3X", "presets": [
        {"name": "Gone", "zones": [[255, 0]], "voices": [1]}],
        "samples": [{"name": "S1", "frames": 20}], "table": {"1": 4194303}})");
    ByteArray image;
    ASSERT_TRUE(LoadFile(path, image));
    // Indexes 0 to 2 all get a file name, so a missing name cannot be why the preset yields
    // nothing; the sample's position is what remains.
    CWaveMap map;
    for (int32_t i = 0; i < 3; ++i)
        map.InsertOne(i, CWaveMap::kName, u"/x.wav");
    CZantrel writer;
    E3BankLayout layout;
    GetE3BankLayout(image, layout);
    // The list of presets already seen starts with preset 0, the one being converted.
    std::vector<int32_t> visited { 0 };
    bool content = false;
    // The return value is 2 although no zone came out, so a caller has to look at content to learn
    // whether there is something to store.
    EXPECT_EQ(ESiPresetToEXS(image, writer, ListESiPresets(image, layout).at(0).start, layout, visited, content, map,
                             0),
              2);
    EXPECT_FALSE(content);
    convert(path, kEsiType, u"Outside");
    EXPECT_TRUE(writers.log.programs.empty());
    EXPECT_TRUE(instrumentFiles(out()).empty());
}

TEST_F(EsiConversion, DiskBanksConvertEveryPresetButAnEmaxPresetRequestConvertsItsOwn)
{
    buildBanks(std::string(R"([{"kind": "disk", "out": "emu.img", "e": 0, "blocks": 4, "objects": [
        {"name": "KEYS", "blocks": [1], "e3": )") + kThreePresets + R"(},
        {"name": "EMAX", "blocks": [2], "emax": {"presets": [{"name": "PIANO", "voices": [0]}, null,
            {"name": "BASS", "voices": [1]}], "samples": [{"frames": 20}, {"frames": 12}]}}]}])");
    const std::u16string disk = u"{" + u16(dataDir() / "emu.img") + u"}";
    // KEYS lies in block 1, which begins at sector 6. For this type the offset is the bank's
    // sector and picks no single preset, so both come out.
    convert(disk + u"\\KEYS", kDiskBank, u"KEYS", kFirstBankSector);
    EXPECT_EQ(programNames(), (std::vector<std::u16string> { u"Piano", u"Organ" }));
    // The record runs on through the whole test, so the first conversion's programs are dropped
    // before the second.
    writers.log.programs.clear();
    // Here the offset is 0 and the bank's place goes in part: block 2 begins one block of 64
    // sectors later, at 6 + 64 = 70.
    convert(disk + u"\\BASS", kDiskEmaxPreset, u"BASS", 0, kFirstBankSector + 64);
    EXPECT_EQ(programNames(), (std::vector<std::u16string> { u"BASS" }));
}

} // namespace
} // namespace morvex::test
