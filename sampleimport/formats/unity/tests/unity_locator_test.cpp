// Unity DS-1 banks and programs built from their element layout: the
// walker's selectors, the version rules, the tag tables, the resynchronised
// effect positions, the program name, the sample-index table and the
// modulation-source lookup; and walks over damaged lengths that must stop.

#include "sampleimport/formats/unity/tests/unity_builder.h"
#include "sampleimport/formats/unity/unity_locator.h"
#include "sampleimport/support/tests/byte_array_helpers.h"
#include "sampleimport/support/tests/file_test_helpers.h"

#include "testsupport/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace morvex {
namespace {

using test::UnityBankLayout;
using test::UnityProgramLayout;
using test::UnityZone;

// Fixture for the lookups that take a file path instead of a byte array: put() writes the built
// bytes to a file in the test's folder and returns the path as the UTF-16 text those calls expect.
class UnityFiles : public ::testing::Test {
protected:
    std::u16string put(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        const std::filesystem::path file = folder_ / name;
        zt::writeFile(file, bytes);
        return test::u16(file);
    }
    // GoogleTest constructs a new fixture for each TEST_F, so every test has its own folder
    // object. Within one test, reusing a name replaces the file, as the version loop does with
    // "v.uds".
    zt::TempDir folder_;
};

TEST(UnityLocator, ProgramSelectorsFollowTheElementChain)
{
    // The version changes the fixed block and the element lengths, so one wrong length shifts
    // every later position. For the name "Lead", osc1 lies at 84 in version 1 (12 + 56 + 8 + 8),
    // at 620 in version 3 and at 624 in versions 2 and 4.
    for (int version : { 1, 2, 3, 4 }) {
        SCOPED_TRACE(version);
        UnityProgramLayout layout;
        const ByteArray program = test::make(test::unityProgram("Lead", version, 3, { "enve", "LFO", "rand" },
                                                                { "comp", "chor", "pitc" }, { "reve", "dist" },
                                                                layout, { { { 4 } }, { { 5 }, { 6 } } }));
        int32_t v = version;
        // The path is empty because the program's bytes are passed directly. The bank tests do the
        // reverse, with an empty array and a path.
        const auto loc = [&](int32_t selector) { return GetUnityLoc(program, selector, kUnityBankType, v, u""); };
        EXPECT_EQ(loc(kUnityOsc1), layout.osc1);
        EXPECT_EQ(loc(kUnityOsc2), layout.osc2);
        EXPECT_EQ(loc(kUnityBlock1), layout.block1);
        EXPECT_EQ(loc(kUnityBlock2), layout.block2);
        EXPECT_EQ(loc(kUnityEntryCount), 3);
        EXPECT_EQ(loc(kUnityModCount), 3);
        EXPECT_EQ(loc(kUnityEntry + 2), layout.entries[2]);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(loc(kUnityModulator + i), layout.modulators[i]) << i;
            EXPECT_EQ(loc(kUnityEffect + i), layout.effects[i]) << i;
        }
        EXPECT_EQ(loc(kUnitySecondEffect + 1), layout.second[1]);
        // For a lone program the end is the byte behind its last effect. Four bytes and the
        // multisample count follow, so the first multisample record starts 8 bytes later.
        EXPECT_EQ(loc(kUnityProgramEnd), layout.end);
        EXPECT_EQ(loc(kUnityMultisample + 1), layout.multisamples[1]);
        // Selectors the walk never meets, and another type.
        EXPECT_EQ(loc(7), 0);
        // Modulators are numbered from 0, so index 3 is one past the last of three and gives 0,
        // the same answer as for an unknown selector.
        EXPECT_EQ(loc(kUnityModulator + 3), 0);
        EXPECT_EQ(GetUnityLoc(program, kUnityOsc1, 0, v, u""), 0);
    }
}

TEST(UnityLocator, TagTablesCompareWholeTexts)
{
    EXPECT_EQ(GetUnityModLen(u"LFO", 1), 46);
    EXPECT_EQ(GetUnityModLen(u"LFO", 4), 54);
    // A three-letter tag is stored with a zero as its fourth byte, so the text to look up is "LFO"
    // without padding. A trailing space or another letter case must not match.
    EXPECT_EQ(GetUnityModLen(u"LFO ", 4), 0);
    EXPECT_EQ(GetUnityModLen(u"lfo", 4), 0);
    EXPECT_EQ(GetUnityModLen(u"enve", 2), 56);
    EXPECT_EQ(GetUnityModLen(u"ramp", 2), 30);
    EXPECT_EQ(GetUnityEffectLen(u"reve"), 48);
    EXPECT_EQ(GetUnityEffectLen(u"mtch"), 80);
    EXPECT_EQ(GetUnityEffectLen(u"comp "), 0);
    EXPECT_EQ(GetUnityObjLen(u"pan"), 12);
    EXPECT_EQ(GetUnityObjLen(u"pan "), 0);
    // Each table has its own spelling and lengths: "lfo" is known here but not to GetUnityModLen,
    // and "LFO" is 54 there for version 4 but 50 in GetUnityBlockLen. They can't be swapped for
    // one another.
    EXPECT_EQ(GetUnityObjLen(u"lfo"), 52);
    EXPECT_EQ(GetUnityObjLen(u"oms2"), 8);
    EXPECT_EQ(GetUnityObjLen(u"pfin"), 10);
    // Two tags joined by a bar must not match, which a plain substring search in a joined list of
    // tags could let through.
    EXPECT_EQ(GetUnityObjLen(u"inse|modu"), 0);
    EXPECT_EQ(GetUnityBlockLen(u"LFO", 2), 50);
    EXPECT_EQ(GetUnityBlockLen(u"lfo", 2), 0);
    EXPECT_EQ(GetUnityBlockLen(u"osci", 1), 72);
    EXPECT_EQ(GetUnityBlockLen(u"osci", 0), 82);
    EXPECT_EQ(GetUnityBlockLen(u"reve", 3), 90);
    EXPECT_EQ(GetUnityBlockLen(u"msam", 3), 0);
    EXPECT_EQ(GetUnityBlockLen(u"zone", 3), 0);
}

TEST(UnityLocator, SecondListReverbIsFortyBytes)
{
    // Two reverbs in each list: the first list steps 48, the second 40.
    UnityProgramLayout layout;
    const ByteArray program
        = test::make(test::unityProgram("R", 4, 0, {}, { "reve", "reve" }, { "reve", "reve" }, layout));
    int32_t v = 4;
    // This checks the builder itself, so that the lookup below is compared with a layout known to
    // have the intended step.
    EXPECT_EQ(layout.effects[1] - layout.effects[0], 48);
    EXPECT_EQ(GetUnityLoc(program, kUnityEffect + 1, kUnityBankType, v, u""), layout.effects[1]);
    EXPECT_EQ(layout.second[1] - layout.second[0], 40);
    EXPECT_EQ(GetUnityLoc(program, kUnitySecondEffect + 1, kUnityBankType, v, u""), layout.second[1]);
}

TEST(UnityLocator, EffectPositionsMoveBackOntoATag)
{
    ByteArray data;
    data.Allocate(64);
    data.CopyString(20, "comp");
    // The search goes both ways: from 17 it moves 3 bytes on to the tag at 20, and from 25 it
    // moves 5 bytes back.
    EXPECT_EQ(AdjustUnityEffectCtr(data, 17), 20);
    EXPECT_EQ(AdjustUnityEffectCtr(data, 25), 20);
    // "list" with "msam" 8 bytes behind it: 8 bytes before the "list".
    ByteArray lists;
    lists.Allocate(64);
    lists.CopyString(30, "list");
    lists.CopyString(38, "msam");
    // In a bank 8 bytes separate the last program from the next list, so 30 - 8 = 22 is where that
    // program would end.
    EXPECT_EQ(AdjustUnityEffectCtr(lists, 26), 22);
    // Nothing within reach: unchanged.
    ByteArray empty;
    empty.Allocate(64);
    EXPECT_EQ(AdjustUnityEffectCtr(empty, 30), 30);
    EXPECT_EQ(NextUnityChunkLoc(lists, 30), 38);
}

TEST_F(UnityFiles, HeaderVersionsAndTheBankTag)
{
    struct Case {
        int stored;
        bool ewbr;
        int version;
    };
    // The stored number is not the version: 3 and 4 change places, and an "EWBR" element makes it
    // version 2 whatever number is stored.
    for (const Case c : { Case { 1, false, 1 }, Case { 4, false, 3 }, Case { 3, false, 4 }, Case { 2, true, 2 },
                          Case { 4, true, 2 } }) {
        SCOPED_TRACE(c.stored);
        UnityBankLayout layout;
        const std::u16string path
            = put("v.uds", test::unityBank("bank", c.stored, c.ewbr, { "One", "Two" }, { { { 1 } } }, { 4 }, layout));
        int32_t position = 0, version = 0, type = 0;
        EXPECT_EQ(GetUnityNumInst(path, position, version, type), 2);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(type, kUnityBankType);
        // The position is that of the first program, behind the list's tag and count: 26 in
        // version 1, where the list starts at 18, and 52 in the others.
        EXPECT_EQ(position, layout.programs[0]);
    }
    UnityBankLayout layout;
    const std::u16string bank = put("b.uds", test::unityBank("ubnk", 3, false, { "One" }, {}, {}, layout));
    int32_t position = 0, version = 0, type = 0;
    EXPECT_EQ(GetUnityNumInst(bank, position, version, type), 0);
    EXPECT_EQ(type, 0);
    // The type 0 from the rejected header goes straight into the next call, which then finds
    // nothing even though the path names an existing file.
    EXPECT_EQ(GetUnityLoc(ByteArray(), kUnityOsc1, type, version, bank), 0);
}

TEST_F(UnityFiles, ProgramsMultisamplesAndSamplesOfTheFile)
{
    UnityBankLayout layout;
    const std::u16string path = put("p.uds", test::unityBank("bank", 3, false, { "Piano ", "Organ", "Bass" },
                                                             { { { 7 }, { 3 } }, { { 7 } } }, { 10, 3 }, layout));
    int32_t version = 0;
    EXPECT_EQ(GetUnityProgramLoc(path, 0, version, 0), layout.programs[0]);
    EXPECT_EQ(GetUnityProgramLoc(path, 2, version, 0), layout.programs[2]);
    // With a start position other than 0, index 0 means the program behind the one at that
    // position, not that program itself.
    EXPECT_EQ(GetUnityProgramLoc(path, 0, version, static_cast<int32_t>(layout.programs[1])), layout.programs[2]);
    EXPECT_EQ(version, 4);
    // An index more than one past the count gives the first program.
    EXPECT_EQ(GetUnityProgramLoc(path, 9, version, 0), layout.programs[0]);

    ByteArray none;
    // For a whole bank the result is the "list" tag of the multisample list, 8 bytes behind the
    // last program, not the end of that program.
    EXPECT_EQ(GetUnityLoc(none, kUnityProgramEnd, kUnityBankType, version, path), layout.programsEnd + 8);
    EXPECT_EQ(GetUnityLoc(none, kUnityMultisample + 1, kUnityBankType, version, path), layout.multisamples[1]);
    EXPECT_EQ(GetUnityLoc(none, kUnitySample + 1, kUnityBankType, version, path), layout.samples[1]);
    // The length counts from the position passed in, here just behind the "msam" tag. The record
    // has 30 fixed bytes and two zones of 82, so 194 - 4 = 190.
    EXPECT_EQ(GetUnityMultisampleLen(path, kUnityBankType, static_cast<int32_t>(layout.multisamples[0] + 4), 4),
              layout.multisamples[1] - layout.multisamples[0] - 4);
    // Another type and a missing file both give a negative length, so a caller has to test the
    // sign before using it.
    EXPECT_EQ(GetUnityMultisampleLen(path, 270, 100, 4), -100);
    EXPECT_EQ(GetUnityMultisampleLen(test::u16(folder_ / "missing.uds"), kUnityBankType, 100, 4), -100);

    std::u16string name = u"old";
    // The tag, the length and the six name bytes make 14. "Organ" gives 14 as well, since its five
    // letters are padded to even. The trailing space of "Piano " is dropped from the returned
    // name.
    EXPECT_EQ(FindUnityHeader(path, version, 0, name), layout.programs[0] + 14);
    EXPECT_EQ(name, u"Piano");
    EXPECT_EQ(FindUnityHeader(path, version, 1, name), layout.programs[1] + 14);
    EXPECT_EQ(name, u"Organ");
    // The oscillator section: behind the fixed block and its counted block.
    EXPECT_EQ(FindUnityOsc(path, 0), layout.programs[0] + 14 + 596 + 8);

    std::vector<int32_t> table;
    // The zones name samples 7, 3 and 7, so there are two distinct ones. Indices follow ascending
    // sample number, not order of appearance: 3 gets 0 and 7 gets 1.
    EXPECT_EQ(GetUnitySampleIndexOffset(path, 0, 4, kUnityBankType, table), 2);
    ASSERT_EQ(table.size(), 10000u);
    EXPECT_EQ(table[3], 0);
    EXPECT_EQ(table[7], 1);
}

TEST_F(UnityFiles, SampleNumbersOutsideTheTableAreSkipped)
{
    UnityBankLayout layout;
    // The table has 10000 entries, so 12000 and -4 have no place in it. Only 2 and 9 are counted,
    // and the skipped numbers leave no gap in the indices.
    const std::u16string path
        = put("s.uds", test::unityBank("bank", 3, false, { "A" }, { { { 12000 }, { 9 }, { -4 }, { 2 } } }, {}, layout));
    std::vector<int32_t> table;
    EXPECT_EQ(GetUnitySampleIndexOffset(path, 0, 4, kUnityBankType, table), 2);
    ASSERT_EQ(table.size(), 10000u);
    EXPECT_EQ(table[2], 0);
    EXPECT_EQ(table[9], 1);
}

TEST_F(UnityFiles, DamagedCountsAndLengthsStopTheWalks)
{
    // A program list claiming two billion programs, and a multisample whose
    // zone count is huge: the walks end at the file's end.
    UnityBankLayout layout;
    std::vector<uint8_t> bytes
        = test::unityBank("bank", 3, false, { "A" }, { { { 1 } } }, { 2 }, layout);
    test::UnityBytes edit { bytes };
    edit.putFour(layout.programs[0] - 4, 0x7FFFFFFF);
    // The zone count follows the tag (4), the counted name "Keys" (8), 10 zero bytes and the
    // "list" tag (4). In version 1 it would be at 22.
    const int64_t zoneCount = layout.multisamples[0] + 26;
    edit.putFour(zoneCount, 0x7FFFFFFF);
    const std::u16string path = put("d.uds", edit.bytes);
    ByteArray none;
    int32_t version = 0;
    EXPECT_GT(GetUnityLoc(none, kUnityProgramEnd, kUnityBankType, version, path), 0);
    EXPECT_EQ(GetUnityLoc(none, kUnitySample + 5, kUnityBankType, version, path), 0);
    std::vector<int32_t> table;
    // The result is 2 although the one zone built here names only sample 1: a false zone count may
    // change the result, but must not keep the walk going.
    EXPECT_EQ(GetUnitySampleIndexOffset(path, 0, 4, kUnityBankType, table), 2);

    // A program whose modulator of unknown kind has no length: the rest of
    // the list cannot be located.
    UnityProgramLayout programLayout;
    std::vector<uint8_t> program
        = test::unityProgram("P", 4, 0, { "enve", "enve" }, { "comp" }, {}, programLayout);
    // The list's count still says two modulators, so the 0 below comes from the unknown length and
    // not from an index past the end.
    std::memcpy(program.data() + programLayout.modulators[0], "zzzz", 4);
    const ByteArray data = test::make(program);
    EXPECT_EQ(GetUnityLoc(data, kUnityModulator + 1, kUnityBankType, version, u""), 0);
    // A huge row count and odd lengths never read outside the data.
    std::vector<uint8_t> rows = test::unityProgram("P", 4, 0, {}, {}, {}, programLayout);
    test::UnityBytes rowEdit { rows };
    rowEdit.putFour(programLayout.block2 + 53 + 4, 0x7FFFFFFF);
    const ByteArray rowData = test::make(rowEdit.bytes);
    // The count is returned as stored, without a check against the data, so callers must bound it
    // themselves. At 16 bytes a row it spans about 34 billion bytes, more than an int32_t can
    // hold.
    EXPECT_EQ(GetUnityLoc(rowData, kUnityEntryCount, kUnityBankType, version, u""), 0x7FFFFFFF);
    EXPECT_EQ(GetUnityLoc(rowData, kUnityModulator, kUnityBankType, version, u""), 0);
}

// A matrix row: source and destination ids and a double amount.
void putRow(std::vector<uint8_t>& bytes, int64_t row, int16_t source, int16_t destination, double amount)
{
    // The ids are big-endian, so destination 260 is stored as 1, 4. The row's first four bytes
    // stay as they were.
    bytes[row + 4] = static_cast<uint8_t>(source >> 8);
    bytes[row + 5] = static_cast<uint8_t>(source);
    bytes[row + 6] = static_cast<uint8_t>(destination >> 8);
    bytes[row + 7] = static_cast<uint8_t>(destination);
    uint64_t bits = 0;
    // Copying the double into an integer lets the shifts below write the highest byte first,
    // whatever the byte order of the host.
    std::memcpy(&bits, &amount, 8);
    for (int i = 0; i < 8; ++i)
        bytes[row + 8 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
}

TEST(UnityModSource, RowsRouteSourcesAndModulators)
{
    UnityProgramLayout layout;
    std::vector<uint8_t> bytes
        = test::unityProgram("M", 4, 4, { "enve", "LFO", "rand", "LFO" }, {}, {}, layout);
    putRow(bytes, layout.entries[0], 3, 166, 0.75);  // below 1: never counts
    // Same source and destination as the row before, but this one counts: the limit applies to the
    // magnitude, so -1.0 passes where 0.75 does not.
    putRow(bytes, layout.entries[1], 3, 166, -1.0);
    putRow(bytes, layout.entries[2], 12, 260, 2.0);  // modulator 3, the second LFO
    putRow(bytes, layout.entries[3], 2, 320, 1.0);
    const ByteArray program = test::make(bytes);

    struct Case {
        int32_t kind, base, index, result, amount;
    };
    // Amounts are scaled by 127: -1.0 gives -127 and 2.0 gives 254, while a search without a match
    // leaves 127. Base 150 with index 2 reaches destination 166, base 250 with index 2 reaches
    // 260, and base 320 matches 320 itself even with index 9. The LFO kind returns its modulator's
    // position instead of 1; the envelope kind finds nothing, as the row at 260 comes from an LFO.
    for (const Case c : {
             Case { 3, 150, 2, 1, -127 },
             Case { 3, 150, 1, 0, 127 },
             Case { 2, 320, 9, 1, 127 },
             Case { kUnityLfoKind, 250, 2, static_cast<int32_t>(layout.modulators[3]), 254 },
             Case { kUnityEnvelopeKind, 250, 2, 0, 127 },
         }) {
        SCOPED_TRACE(c.kind);
        int32_t amount = 99, matrix = 0, rows = 0, area = 0, count = 0;
        EXPECT_EQ(FindUnityModSource(program, kUnityBankType, 4, c.kind, c.base, amount, c.index, matrix, rows, area,
                                     count),
                  c.result);
        EXPECT_EQ(amount, c.amount);
        // The matrix and modulator positions and both counts are filled in even when no row
        // matches.
        EXPECT_EQ(matrix, layout.entries[0]);
        EXPECT_EQ(rows, 4);
        EXPECT_EQ(area, layout.modulators[0]);
        EXPECT_EQ(count, 4);
    }
    // No "ramp" in the area: 0 without looking at the rows.
    int32_t amount = 99, matrix = 0, rows = 0, area = 0, count = 0;
    EXPECT_EQ(FindUnityModSource(program, kUnityBankType, 4, kUnityRampKind, 250, amount, 2, matrix, rows, area, count),
              0);
    // Here the amount is 0, unlike the 127 after a search of the rows without a match. The preset
    // 99 shows that it is written in both cases.
    EXPECT_EQ(amount, 0);
}

} // namespace
} // namespace morvex
